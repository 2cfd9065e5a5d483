#pragma once
// The Ostel plug-in's module, made for one broadcaster's desk. When it
// starts, new image editors are built with its customer mask
// ("EditorMaskCustomModule" 'OSTL', field titles fixed by the mask) and it
// becomes the editors' delegate, answering their queries:
//   'DLrg'  the entries are bound: nothing to do;
//   'Dlas'  an image was shown, and
//   'DLws'  a save begins: the calendar week (field 27) follows the dates;
//   'DLcf'  the last check before a save: the broadcast time (field 14) and
//           the two broadcast dates (fields 11 and 26) must be right, else
//           the save stops with the field named. A check never changes a
//           value silently: only the time's plain completion ("9:30" to
//           "09:30") is applied.
//
// Its entries and date views reach it through GetInstance. While it lives
// it stays the delegate and its mask code stays set; when it goes it takes
// both along, so no editor asks a freed module or builds a mask whose
// classes left with the plug-in.

#include "nimb/NimbModule.h"

class QVDate;
class QVEditor;
class QVEntry;

class QVOSTELModule : public NimbModule {
    NIMB_DECLARE_CLASS(QVOSTELModule)
public:
    static constexpr const char* kModuleName = "OSTELModule";
    static constexpr uint32_t kModuleCode = FourCC("Ostl");
    // The customer mask's code (its module name is the editor manager's).
    static constexpr uint32_t kMaskCode = FourCC("OSTL");
    // The date popup of the date fields.
    static constexpr const char* kDateViewModuleName = "ostelDateViewModule";
    static constexpr uint32_t kDateViewModuleCode = FourCC("APdv");

    // Fields with a meaning of their own in the customer mask.
    static constexpr int32_t kFirstDateField = 11;
    static constexpr int32_t kTimeField = 14;
    static constexpr int32_t kSecondDateField = 26;
    static constexpr int32_t kWeekField = 27;
    static constexpr int32_t kDigitizedDateField = 65;

    // Broadcast dates lie from this year up to the current year plus
    // kYearsAhead (programmes are planned a little ahead).
    static constexpr int32_t kFirstYear = 1980;
    static constexpr int32_t kYearsAhead = 2;

    QVOSTELModule();
    ~QVOSTELModule() override;

    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    // ---- the delegate's answers, in slot order; each answers true but
    // CheckFields, whose answer decides whether the save goes on ----
    virtual bool HandleBeforeSave(NimbMessage& message);
    virtual bool HandleEntriesBound(NimbMessage& message);
    virtual bool HandleAssetSet(NimbMessage& message);
    virtual bool CheckFields(NimbMessage& message);
    // Field 27 shows "KW", the ISO week (two digits) and its year (four
    // digits) of the first filled date (11, else 26); empty when that date is
    // missing or no real date. Changed only when the text differs.
    virtual void FillCalendarWeek(QVEditor* editor);

    // The running module; null when the plug-in's module is not made.
    static QVOSTELModule* GetInstance();
    // FillCalendarWeek of the running module, or the rule itself without one.
    static void UpdateCalendarWeek(QVEditor* editor);
    // The rule of FillCalendarWeek.
    static void FillCalendarWeekOf(QVEditor* editor);
    // The check of 'DLcf' on one editor: false after telling the user.
    static bool CheckEditor(QVEditor* editor);
    // "KW" + week + year; empty for an invalid date.
    static NimbWString CalendarWeekText(const QVDate& date);
    static int32_t LastYear();
    static bool IsYearInRange(int32_t year);
    // "Das OSTEL Module erlaubt keine Werte die vor 1980 oder nach … liegen."
    static NimbWString YearRangeText();
    // The field's title as the user sees it (the mask fixes it).
    static NimbWString FieldTitle(const QVEntry* entry);

    // Registers the plug-in's object resources.
    [[nodiscard]] static NimbErr AddResources();
};
