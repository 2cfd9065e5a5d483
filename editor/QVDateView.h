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

#include "editor/QVDateFields.h"
#include "editor/QVFieldTriplet.h"
#include "editor/QVFieldsView.h"

class NimbTextField;
class QVEntry;

class QVDateView : public QVFieldsView {
    NIMB_DECLARE_CLASS(QVDateView)
public:
    static constexpr uint32_t kCmdDayEntered = kCmdFieldEntered[QVDateFields::kDay];
    static constexpr uint32_t kCmdMonthEntered = kCmdFieldEntered[QVDateFields::kMonth];
    static constexpr uint32_t kCmdYearEntered = kCmdFieldEntered[QVDateFields::kYear];
    static constexpr uint32_t kCmdDayTyped = kCmdFieldTyped[QVDateFields::kDay];
    static constexpr uint32_t kCmdMonthTyped = kCmdFieldTyped[QVDateFields::kMonth];
    static constexpr uint32_t kCmdYearTyped = kCmdFieldTyped[QVDateFields::kYear];

    QVDateView();
    ~QVDateView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    virtual void SetEntry(QVEntry* entry);
    virtual NimbTextField* GetDayField() const { return iTextFields[QVDateFields::kDay]; }
    virtual NimbTextField* GetMonthField() const { return iTextFields[QVDateFields::kMonth]; }
    virtual NimbTextField* GetYearField() const { return iTextFields[QVDateFields::kYear]; }
    void UpdateFields() override;
    virtual void SetToday();
    virtual void SetFromText(const NimbWString& text);
    virtual bool HandleDayEntered(NimbMessage& message);
    virtual bool HandleMonthEntered(NimbMessage& message);
    virtual bool HandleYearEntered(NimbMessage& message);
    virtual bool ParseDay(const NimbWString& text);
    virtual bool ParseMonth(const NimbWString& text);
    virtual bool ParseYear(NimbWString& text);
    virtual void SetFromIptcDate(const NimbWString& text);
    virtual NimbWString GetIptcDate() const;
    virtual NimbWString GetDisplayText() const;
    virtual QVDate* GetDate();
    virtual bool ValidateDate();
    virtual NimbWString GetExifDate() const;

    // Day and month 0 (an unknown day) are accepted while this is on.
    void SetZeroDayAllowed(bool allowed);

private:
    QVDateFields& Fields() { return iTriplet.Fields(iEntry); }
    const QVDateFields& Fields() const { return iTriplet.Fields(iEntry); }
    bool HandleEntered(QVDateFields::Field field, NimbMessage& message);
    void EnterField(int index, NimbMessage& message) override;
    void CheckValue() override;
    FieldTyping TypeField(int index, const NimbWString& text, qsizetype caret) override;
    NimbWString GetEntryText() const override;

    QVFieldTriplet<QVDateFields> iTriplet;
    bool iZeroDayAllowed = true;
};
