#include "editor/QVDateView.h"

#include "editor/QVEntry.h"
#include "editor/QVEntryModel.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_CLASS(QVDateView, QVFieldsView)

QVDateView::QVDateView() : iOwnFields(std::make_unique<QVDateFields>()) {}
QVDateView::~QVDateView() { FreeMembersOnce(); }

NimbErr QVDateView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err =
        InitFieldsFromStream(stream, {"iDayTextField", "iMonthTextField", "iYearTextField"});
    if (err != kNoErr) return err;
    iOwnFields = std::make_unique<QVDateFields>();
    SetZeroDayAllowed(true);
    return stream.GetError();
}

void QVDateView::FreeMembers() {
    iOwnFields.reset();
    QVFieldsView::FreeMembers();
}

QVDateFields& QVDateView::Fields() {
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    if (model && model->GetDateFields()) return *model->GetDateFields();
    return *iOwnFields;
}

const QVDateFields& QVDateView::Fields() const { return const_cast<QVDateView*>(this)->Fields(); }

void QVDateView::SetEntry(QVEntry* entry) {
    iEntry = entry;
    Fields().SetZeroAllowed(iZeroDayAllowed);
    UpdateFields();
}

void QVDateView::SetZeroDayAllowed(bool allowed) {
    iZeroDayAllowed = allowed;
    if (iOwnFields) iOwnFields->SetZeroAllowed(allowed);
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

void QVDateView::UpdateFields() {
    const QVDateFields& fields = Fields();
    for (const QVDateFields::Field field :
         {QVDateFields::kDay, QVDateFields::kMonth, QVDateFields::kYear})
        if (iTextFields[field]) iTextFields[field]->SetText(fields.GetFieldText(field));
}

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

bool QVDateView::ParseDay(const NimbWString& text) {
    return Fields().Type(QVDateFields::kDay, text, text.size()).changed;
}

bool QVDateView::ParseMonth(const NimbWString& text) {
    return Fields().Type(QVDateFields::kMonth, text, text.size()).changed;
}

bool QVDateView::ParseYear(NimbWString& text) {
    if (NimbTextField* year = iTextFields[QVDateFields::kYear]) text = year->GetText();
    return Fields().Type(QVDateFields::kYear, text, text.size()).changed;
}

bool QVDateView::HandleEntered(QVDateFields::Field field, NimbMessage& message) {
    if (!AcceptsEntering(message)) return false;
    NimbTextField* view = iTextFields[field];
    // What the field shows is what counts, even when it was set from outside.
    const NimbWString text = view ? view->GetText() : Fields().GetFieldText(field);
    bool beep = false;
    bool changed = false;
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    if (model && model->GetDateFields()) {
        const QVDateFields::Typed typed = model->TypeDateField(field, text, text.size());
        changed = model->EnterDateField(field, beep) || typed.changed;
    } else {
        changed = iOwnFields->Type(field, text, text.size()).changed;
        changed = iOwnFields->Enter(field, beep) || changed;
    }
    if (field == QVDateFields::kYear) beep = false;
    UpdateFields();
    ScheduleCheck();
    if (changed) CommitToEntry();
    if (beep) NimbSystem::Beep();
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
    const auto field = QVDateFields::Field(index);
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    const QVDateFields::Typed typed = model && model->GetDateFields()
                                          ? model->TypeDateField(field, text, caret)
                                          : iOwnFields->Type(field, text, caret);
    return {typed.text, typed.caret, typed.changed, typed.refused};
}

bool QVDateView::ValidateDate() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    if (QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr)
        message = model->NameInMessage(message);
    if (!message.isEmpty()) NimbAlert::Stop(message);
    return false;
}
