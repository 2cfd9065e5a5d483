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

#include "editor/QVFieldTriplet.h"
#include "editor/QVFieldsView.h"
#include "editor/QVTimeFields.h"

class NimbTextField;
class QVEntry;

class QVTimeView : public QVFieldsView {
    NIMB_DECLARE_CLASS(QVTimeView)
public:
    static constexpr uint32_t kCmdHourEntered = kCmdFieldEntered[QVTimeFields::kHour];
    static constexpr uint32_t kCmdMinuteEntered = kCmdFieldEntered[QVTimeFields::kMinute];
    static constexpr uint32_t kCmdSecondEntered = kCmdFieldEntered[QVTimeFields::kSecond];
    static constexpr uint32_t kCmdHourTyped = kCmdFieldTyped[QVTimeFields::kHour];
    static constexpr uint32_t kCmdMinuteTyped = kCmdFieldTyped[QVTimeFields::kMinute];
    static constexpr uint32_t kCmdSecondTyped = kCmdFieldTyped[QVTimeFields::kSecond];

    QVTimeView();
    ~QVTimeView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    virtual void SetEntry(QVEntry* entry);
    virtual NimbTextField* GetHourField() const { return iTextFields[QVTimeFields::kHour]; }
    virtual NimbTextField* GetMinuteField() const { return iTextFields[QVTimeFields::kMinute]; }
    virtual NimbTextField* GetSecondField() const { return iTextFields[QVTimeFields::kSecond]; }
    void UpdateFields() override;
    virtual void SetNow();
    virtual void SetFromText(const NimbWString& text);
    virtual bool HandleHourEntered(NimbMessage& message);
    virtual bool HandleMinuteEntered(NimbMessage& message);
    virtual bool HandleSecondEntered(NimbMessage& message);
    virtual bool ParseHour(const NimbWString& text);
    virtual bool ParseMinute(const NimbWString& text);
    virtual bool ParseSecond(const NimbWString& text);
    virtual NimbWString GetText() const;
    virtual void SetFromCompactText(const NimbWString& text);
    virtual NimbWString GetCompactText() const;
    virtual NimbWString GetDisplayText() const;
    virtual QVTime* GetTime();
    virtual bool ValidateTime();

    // Kept for subclasses; an hour of 0 is an ordinary hour here.
    void SetZeroAllowed(bool allowed);

private:
    QVTimeFields& Fields() { return iTriplet.Fields(iEntry); }
    const QVTimeFields& Fields() const { return iTriplet.Fields(iEntry); }
    bool HandleEntered(QVTimeFields::Field field, NimbMessage& message);
    void EnterField(int index, NimbMessage& message) override;
    void CheckValue() override;
    FieldTyping TypeField(int index, const NimbWString& text, qsizetype caret) override;
    NimbWString GetEntryText() const override;

    QVFieldTriplet<QVTimeFields> iTriplet;
    bool iZeroAllowed = true;
};
