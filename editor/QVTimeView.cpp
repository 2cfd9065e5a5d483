/*
 * Connects the three text fields on screen with the time model behind them. Fields() picks the
 * model by iEntry, so nearly everything here depends on the entry set last. Typing goes through
 * TypeField to the triplet; leaving a field goes from EnterField through the handler for that part
 * to HandleEntered, which completes the time and reports the change and the beep. Changes made
 * from code alter the model first and then call UpdateFields to show it.
 */
#include "editor/QVTimeView.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(QVTimeView, QVFieldsView)

QVTimeView::QVTimeView() = default;
QVTimeView::~QVTimeView() { FreeMembersOnce(); }

NimbErr QVTimeView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err =
        InitFieldsFromStream(stream, {"iHourTextField", "iMinutesTextField", "iSecondsTextField"});
    if (err != kNoErr) return err;
    iTriplet.Renew();
    SetZeroAllowed(true);
    return stream.GetError();
}

void QVTimeView::FreeMembers() {
    iTriplet.Drop();
    QVFieldsView::FreeMembers();
}

void QVTimeView::SetEntry(QVEntry* entry) {
    // Must be set before the update, which shows the model belonging to this entry.
    iEntry = entry;
    UpdateFields();
}

void QVTimeView::SetZeroAllowed(bool allowed) {
    iZeroAllowed = allowed;
    // The time fields know no unknown part; the flag only changes the beep.
}

// The index follows the order of QVTimeFields::Field. Calling the virtual handlers lets a subclass
// change what happens for a single part.
void QVTimeView::EnterField(int index, NimbMessage& message) {
    switch (index) {
        case QVTimeFields::kHour:
            (void)HandleHourEntered(message);
            break;
        case QVTimeFields::kMinute:
            (void)HandleMinuteEntered(message);
            break;
        default:
            (void)HandleSecondEntered(message);
            break;
    }
}

void QVTimeView::CheckValue() { (void)ValidateTime(); }

NimbWString QVTimeView::GetEntryText() const { return GetCompactText(); }

void QVTimeView::UpdateFields() { iTriplet.Show(iTextFields, iEntry); }

void QVTimeView::SetNow() {
    Fields().SetNow();
    UpdateFields();
}

void QVTimeView::SetFromText(const NimbWString& text) {
    Fields().SetFromText(text);
    UpdateFields();
}

void QVTimeView::SetFromCompactText(const NimbWString& text) { SetFromText(text); }

NimbWString QVTimeView::GetText() const { return Fields().GetText(); }
NimbWString QVTimeView::GetCompactText() const { return Fields().GetText(); }
NimbWString QVTimeView::GetDisplayText() const { return Fields().GetTime().GetDisplayText(); }
// Points into the model of the current entry, so it should be fetched again after SetEntry.
QVTime* QVTimeView::GetTime() { return &Fields().GetTime(); }

// Like its two siblings, takes the text as if typed with the caret at its end. It changes the
// model without refreshing the fields on screen, and answers false for a refused text too.
bool QVTimeView::ParseHour(const NimbWString& text) {
    return Fields().Type(QVTimeFields::kHour, text, text.size()).changed;
}

bool QVTimeView::ParseMinute(const NimbWString& text) {
    return Fields().Type(QVTimeFields::kMinute, text, text.size()).changed;
}

bool QVTimeView::ParseSecond(const NimbWString& text) {
    return Fields().Type(QVTimeFields::kSecond, text, text.size()).changed;
}

bool QVTimeView::HandleEntered(QVTimeFields::Field field, NimbMessage& message) {
    // A message that is not accepted changes nothing and is answered as not handled.
    if (!AcceptsEntering(message)) return false;
    bool beep = false;
    const bool changed = iTriplet.Enter(iEntry, iTextFields, field, beep);
    if (field == QVTimeFields::kSecond) beep = false;
    // With zero disallowed, an hour or minute of 0 beeps as well. The test has to come after
    // entering, because it compares with the two-digit form "00" that QVTimeFields::Enter writes
    // for a 0.
    if (!iZeroAllowed && field != QVTimeFields::kSecond &&
        Fields().GetFieldText(field) == QLatin1String("00"))
        beep = true;
    FinishEntering(changed, beep);
    return true;
}

bool QVTimeView::HandleHourEntered(NimbMessage& message) {
    return HandleEntered(QVTimeFields::kHour, message);
}
bool QVTimeView::HandleMinuteEntered(NimbMessage& message) {
    return HandleEntered(QVTimeFields::kMinute, message);
}
bool QVTimeView::HandleSecondEntered(NimbMessage& message) {
    return HandleEntered(QVTimeFields::kSecond, message);
}

QVFieldsView::FieldTyping QVTimeView::TypeField(int index, const NimbWString& text,
                                                qsizetype caret) {
    // The cast relies on the base numbering its fields as hour, minute, second. Dropped characters
    // need no place in the answer, since QVTimeFields::Type already counts them as a change.
    const QVTimeFields::Typed typed =
        iTriplet.Type(iEntry, QVTimeFields::Field(index), text, caret);
    return {typed.text, typed.caret, typed.changed, typed.refused};
}

bool QVTimeView::ValidateTime() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    // An hour of 0 with the rest unset is no time yet while zero is allowed.
    if (iZeroAllowed && Fields().GetTime().GetHour() == 0 && !Fields().GetTime().IsValid() &&
        message.isEmpty())
        return false;
    // An unset time gets here with an empty message, a partly set or impossible one with the error
    // text; both answer false.
    iTriplet.Tell(iEntry, message);
    return false;
}
