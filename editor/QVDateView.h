#pragma once
// The entry view of a date field: three small fields for day, month and
// year laid over the entry's text field. Typing keeps digits only; leaving a
// field completes a missing month and year from today and beeps at an
// impossible day or month; once the focus has left all three fields the date
// is checked ("Invalid Date"). The value goes to the entry as CCYYMMDD.
//
// The date itself lives in the owner entry's model, so the entry, its undo
// and its save see one value; a view without entry keeps its own.
//
// Object resource members after the box view's: iDayTextField,
// iMonthTextField, iYearTextField (text fields), iPrintText (static text);
// all references. The fields send 'Lida', 'Limo', 'Liye' as they change.

#include <memory>

#include "editor/QVDateFields.h"
#include "nimb/gui/NimbBoxView.h"

class NimbStaticText;
class NimbTextField;
class QVEntry;

class QVDateView : public NimbBoxView {
    NIMB_DECLARE_CLASS(QVDateView)
public:
    static constexpr uint32_t kCmdDayEntered = FourCC("APda");
    static constexpr uint32_t kCmdMonthEntered = FourCC("APmo");
    static constexpr uint32_t kCmdYearEntered = FourCC("APye");
    static constexpr uint32_t kCmdCheck = FourCC("CHda");
    static constexpr uint32_t kCmdDayTyped = FourCC("Lida");
    static constexpr uint32_t kCmdMonthTyped = FourCC("Limo");
    static constexpr uint32_t kCmdYearTyped = FourCC("Liye");

    QVDateView();
    ~QVDateView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void SetEntry(QVEntry* entry);
    virtual NimbTextField* GetDayField() const { return iDayTextField; }
    virtual NimbTextField* GetMonthField() const { return iMonthTextField; }
    virtual NimbTextField* GetYearField() const { return iYearTextField; }
    virtual NimbView* GetExtraView() const;
    virtual void CommitToEntry();
    virtual void AttachToEntry();
    virtual void Detach();
    virtual NimbWString DigitsOnly(const NimbWString& text, qsizetype max) const;
    virtual bool HasFocus();
    virtual void UpdateFields();
    virtual void SetToday();
    virtual void SetFromText(const NimbWString& text);
    virtual bool HandleDayEntered(NimbMessage& message);
    virtual bool HandleMonthEntered(NimbMessage& message);
    virtual bool HandleYearEntered(NimbMessage& message);
    virtual bool HandleFieldTyping(NimbMessage& message);
    virtual bool ParseDay(const NimbWString& text);
    virtual bool ParseMonth(const NimbWString& text);
    virtual bool ParseYear(NimbWString& text);
    virtual void SetFromIptcDate(const NimbWString& text);
    virtual NimbWString GetIptcDate() const;
    virtual NimbWString GetDisplayText() const;
    virtual QVDate* GetDate();
    virtual bool ValidateDate();
    virtual void ScheduleCheck();
    virtual NimbWString GetExifDate() const;

    QVEntry* GetEntry() const { return iEntry; }
    bool IsCheckPending() const { return iCheckPending; }
    // Day and month 0 (an unknown day) are accepted while this is on.
    void SetZeroDayAllowed(bool allowed);
    // The field that changed focus: leaving one of the three "enters" it.
    void FieldLeft(NimbTextField* field);

private:
    QVDateFields& Fields();
    const QVDateFields& Fields() const;
    // Marks the owner entry's editor modified and lets the entry announce it.
    void MarkEntryChanged();
    bool HandleEntered(QVDateFields::Field field, NimbMessage& message);
    void InstallFieldWatchers();

    NimbTextField* iDayTextField = nullptr;
    NimbTextField* iMonthTextField = nullptr;
    NimbTextField* iYearTextField = nullptr;
    NimbStaticText* iPrintText = nullptr;
    QVEntry* iEntry = nullptr;
    std::unique_ptr<QVDateFields> iOwnFields;
    bool iCheckPending = false;
    bool iBeingFreed = false;
    bool iZeroDayAllowed = true;
    bool iWatching = false;
};
