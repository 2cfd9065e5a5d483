#pragma once
// The entry view of a time field: three small fields for hour, minute and
// second laid over the entry's text field, built like the date view. Leaving
// the hour completes a missing minute and second from the clock, leaving the
// minute a missing second; an hour above 23 or a minute above 59 beeps; once
// the focus has left all three fields the time is checked ("Invalid Time").
// The value goes to the entry as hh:mm:ss.
//
// The time lives in the owner entry's model; a view without entry keeps its
// own.
//
// Object resource members after the box view's: iHourTextField,
// iMinutesTextField, iSecondsTextField (text fields), iPrintText (static
// text); all references. The fields send 'Lida', 'Limo', 'Liye' as they change.

#include <memory>

#include "editor/QVTimeFields.h"
#include "nimb/gui/NimbBoxView.h"

class NimbStaticText;
class NimbTextField;
class QVEntry;

class QVTimeView : public NimbBoxView {
    NIMB_DECLARE_CLASS(QVTimeView)
public:
    static constexpr uint32_t kCmdHourEntered = FourCC("APda");
    static constexpr uint32_t kCmdMinuteEntered = FourCC("APmo");
    static constexpr uint32_t kCmdSecondEntered = FourCC("APye");
    static constexpr uint32_t kCmdCheck = FourCC("CHda");
    static constexpr uint32_t kCmdHourTyped = FourCC("Lida");
    static constexpr uint32_t kCmdMinuteTyped = FourCC("Limo");
    static constexpr uint32_t kCmdSecondTyped = FourCC("Liye");

    QVTimeView();
    ~QVTimeView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void SetEntry(QVEntry* entry);
    virtual NimbTextField* GetHourField() const { return iHourTextField; }
    virtual NimbTextField* GetMinuteField() const { return iMinutesTextField; }
    virtual NimbTextField* GetSecondField() const { return iSecondsTextField; }
    virtual NimbView* GetExtraView() const;
    virtual void CommitToEntry();
    virtual void AttachToEntry();
    virtual void Detach();
    virtual NimbWString DigitsOnly(const NimbWString& text, qsizetype max) const;
    virtual bool HasFocus();
    virtual void UpdateFields();
    virtual void SetNow();
    virtual void SetFromText(const NimbWString& text);
    virtual bool HandleHourEntered(NimbMessage& message);
    virtual bool HandleMinuteEntered(NimbMessage& message);
    virtual bool HandleSecondEntered(NimbMessage& message);
    virtual bool HandleFieldTyping(NimbMessage& message);
    virtual bool ParseHour(const NimbWString& text);
    virtual bool ParseMinute(const NimbWString& text);
    virtual bool ParseSecond(const NimbWString& text);
    virtual NimbWString GetText() const;
    virtual void SetFromCompactText(const NimbWString& text);
    virtual NimbWString GetCompactText() const;
    virtual NimbWString GetDisplayText() const;
    virtual QVTime* GetTime();
    virtual bool ValidateTime();
    virtual void ScheduleCheck();

    QVEntry* GetEntry() const { return iEntry; }
    bool IsCheckPending() const { return iCheckPending; }
    // Kept for subclasses; an hour of 0 is an ordinary hour here.
    void SetZeroAllowed(bool allowed);
    // The field that changed focus: leaving one of the three "enters" it.
    void FieldLeft(NimbTextField* field);

private:
    QVTimeFields& Fields();
    const QVTimeFields& Fields() const;
    // Marks the owner entry's editor modified and lets the entry announce it.
    void MarkEntryChanged();
    bool HandleEntered(QVTimeFields::Field field, NimbMessage& message);
    void InstallFieldWatchers();

    NimbTextField* iHourTextField = nullptr;
    NimbTextField* iMinutesTextField = nullptr;
    NimbTextField* iSecondsTextField = nullptr;
    NimbStaticText* iPrintText = nullptr;
    QVEntry* iEntry = nullptr;
    std::unique_ptr<QVTimeFields> iOwnFields;
    bool iCheckPending = false;
    bool iBeingFreed = false;
    bool iZeroAllowed = true;
    bool iWatching = false;
};
