/*
 * Joins the three text fields on screen to the QVDateFields that hold the date. Fields() asks
 * iTriplet for the set that goes with iEntry, so the methods work on the entry current at the time
 * of the call. Typing comes in through TypeField, leaving a field through EnterField, which ends
 * in HandleEntered. Values set by the program go to Fields() first and are then shown by
 * UpdateFields.
 */
#include "editor/QVDateView.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_CLASS(QVDateView, QVFieldsView)

QVDateView::QVDateView() = default;
// In a base destructor, virtual calls no longer reach this class's FreeMembers, so the release is
// started here.
QVDateView::~QVDateView() { FreeMembersOnce(); }

NimbErr QVDateView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err =
        InitFieldsFromStream(stream, {"iDayTextField", "iMonthTextField", "iYearTextField"});
    if (err != kNoErr) return err;
    iTriplet.Renew();
    // Comes after Renew because it also hands the setting to the view's own fields, if Own() gives
    // any.
    SetZeroDayAllowed(true);
    return stream.GetError();
}

void QVDateView::FreeMembers() {
    iTriplet.Drop();
    QVFieldsView::FreeMembers();
}

// iEntry is changed first because Fields() chooses by it; the zero rule and the display then apply
// to the new entry's date.
void QVDateView::SetEntry(QVEntry* entry) {
    iEntry = entry;
    Fields().SetZeroAllowed(iZeroDayAllowed);
    UpdateFields();
}

// Remembered in iZeroDayAllowed because SetEntry hands it on to entries that come later.
void QVDateView::SetZeroDayAllowed(bool allowed) {
    iZeroDayAllowed = allowed;
    if (QVDateFields* own = iTriplet.Own()) own->SetZeroAllowed(allowed);
    if (iEntry) Fields().SetZeroAllowed(allowed);
}

void QVDateView::EnterField(int index, NimbMessage& message) {
    switch (index) {
        case QVDateFields::kDay:
            (void)HandleDayEntered(message);
            break;
        case QVDateFields::kMonth:
            (void)HandleMonthEntered(message);
            break;
        default:
            (void)HandleYearEntered(message);
            break;
    }
}

void QVDateView::CheckValue() { (void)ValidateDate(); }

NimbWString QVDateView::GetEntryText() const { return GetIptcDate(); }

void QVDateView::UpdateFields() { iTriplet.Show(iTextFields, iEntry); }

void QVDateView::SetToday() {
    Fields().SetToday();
    UpdateFields();
}

void QVDateView::SetFromText(const NimbWString& text) {
    Fields().SetFromText(text);
    UpdateFields();
}

void QVDateView::SetFromIptcDate(const NimbWString& text) {
    Fields().SetFromIptcDate(text);
    UpdateFields();
}

NimbWString QVDateView::GetIptcDate() const { return Fields().GetIptcDate(); }
NimbWString QVDateView::GetExifDate() const { return Fields().GetExifDate(); }
NimbWString QVDateView::GetDisplayText() const { return Fields().GetDisplayText(); }
QVDate* QVDateView::GetDate() { return &Fields().GetDate(); }

// Changes the model only: the text fields on screen stay as they are until UpdateFields.
bool QVDateView::ParseDay(const NimbWString& text) {
    return Fields().Type(QVDateFields::kDay, text, text.size()).changed;
}

bool QVDateView::ParseMonth(const NimbWString& text) {
    return Fields().Type(QVDateFields::kMonth, text, text.size()).changed;
}

bool QVDateView::ParseYear(NimbWString& text) {
    // The text on screen replaces the caller's string; without a year field the argument is parsed
    // as given.
    if (NimbTextField* year = iTextFields[QVDateFields::kYear]) text = year->GetText();
    return Fields().Type(QVDateFields::kYear, text, text.size()).changed;
}

// False means the message was not accepted and nothing was done. True does not say that the date
// changed; that goes to FinishEntering.
bool QVDateView::HandleEntered(QVDateFields::Field field, NimbMessage& message) {
    if (!AcceptsEntering(message)) return false;
    bool beep = false;
    const bool changed = iTriplet.Enter(iEntry, iTextFields, field, beep);
    if (field == QVDateFields::kYear) beep = false;
    FinishEntering(changed, beep);
    return true;
}

bool QVDateView::HandleDayEntered(NimbMessage& message) {
    return HandleEntered(QVDateFields::kDay, message);
}
bool QVDateView::HandleMonthEntered(NimbMessage& message) {
    return HandleEntered(QVDateFields::kMonth, message);
}
bool QVDateView::HandleYearEntered(NimbMessage& message) {
    return HandleEntered(QVDateFields::kYear, message);
}

QVFieldsView::FieldTyping QVDateView::TypeField(int index, const NimbWString& text,
                                                qsizetype caret) {
    // The index picks from arrays of three, so it has to be 0 to 2.
    const QVDateFields::Typed typed =
        iTriplet.Type(iEntry, QVDateFields::Field(index), text, caret);
    // Dropped characters are not passed on separately, as QVDateFields::Type already counts them
    // as a change.
    return {typed.text, typed.caret, typed.changed, typed.refused};
}

// An empty date or an allowed zero day answers false too, with an empty message that still goes to
// Tell, so false alone does not mean a bad date.
bool QVDateView::ValidateDate() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    iTriplet.Tell(iEntry, message);
    return false;
}
