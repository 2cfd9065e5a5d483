#include "editor/QVTimeView.h"

#include "editor/QVEntry.h"
#include "editor/QVEntryModel.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_CLASS(QVTimeView, QVFieldsView)

QVTimeView::QVTimeView() : iOwnFields(std::make_unique<QVTimeFields>()) {}
QVTimeView::~QVTimeView() { FreeMembersOnce(); }

NimbErr QVTimeView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err =
        InitFieldsFromStream(stream, {"iHourTextField", "iMinutesTextField", "iSecondsTextField"});
    if (err != kNoErr) return err;
    iOwnFields = std::make_unique<QVTimeFields>();
    SetZeroAllowed(true);
    return stream.GetError();
}

void QVTimeView::FreeMembers() {
    iOwnFields.reset();
    QVFieldsView::FreeMembers();
}

QVTimeFields& QVTimeView::Fields() {
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    if (model && model->GetTimeFields()) return *model->GetTimeFields();
    return *iOwnFields;
}

const QVTimeFields& QVTimeView::Fields() const { return const_cast<QVTimeView*>(this)->Fields(); }

void QVTimeView::SetEntry(QVEntry* entry) {
    iEntry = entry;
    UpdateFields();
}

void QVTimeView::SetZeroAllowed(bool allowed) {
    iZeroAllowed = allowed;
    // The time fields know no unknown part; the flag only changes the beep.
}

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

void QVTimeView::UpdateFields() {
    const QVTimeFields& fields = Fields();
    for (const QVTimeFields::Field field :
         {QVTimeFields::kHour, QVTimeFields::kMinute, QVTimeFields::kSecond})
        if (iTextFields[field]) iTextFields[field]->SetText(fields.GetFieldText(field));
}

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
QVTime* QVTimeView::GetTime() { return &Fields().GetTime(); }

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
    if (!AcceptsEntering(message)) return false;
    NimbTextField* view = iTextFields[field];
    // What the field shows is what counts, even when it was set from outside.
    const NimbWString text = view ? view->GetText() : Fields().GetFieldText(field);
    bool beep = false;
    bool changed = false;
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    if (model && model->GetTimeFields()) {
        const QVTimeFields::Typed typed = model->TypeTimeField(field, text, text.size());
        changed = model->EnterTimeField(field, beep) || typed.changed;
    } else {
        changed = iOwnFields->Type(field, text, text.size()).changed;
        changed = iOwnFields->Enter(field, beep) || changed;
    }
    if (field == QVTimeFields::kSecond) beep = false;
    if (!iZeroAllowed && field != QVTimeFields::kSecond &&
        Fields().GetFieldText(field) == QLatin1String("00"))
        beep = true;
    UpdateFields();
    ScheduleCheck();
    if (changed) CommitToEntry();
    if (beep) NimbSystem::Beep();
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
    const auto field = QVTimeFields::Field(index);
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    const QVTimeFields::Typed typed = model && model->GetTimeFields()
                                          ? model->TypeTimeField(field, text, caret)
                                          : iOwnFields->Type(field, text, caret);
    return {typed.text, typed.caret, typed.changed, typed.refused};
}

bool QVTimeView::ValidateTime() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    // An hour of 0 with the rest unset is no time yet while zero is allowed.
    if (iZeroAllowed && Fields().GetTime().GetHour() == 0 && !Fields().GetTime().IsValid() &&
        message.isEmpty())
        return false;
    if (QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr)
        message = model->NameInMessage(message);
    if (!message.isEmpty()) NimbAlert::Stop(message);
    return false;
}
