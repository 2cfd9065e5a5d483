#include "editor/QVDateView.h"

#include <QEvent>
#include <QLineEdit>

#include "editor/QVEntry.h"
#include "editor/QVEntryFilter.h"
#include "editor/QVEntryModel.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_CLASS(QVDateView, NimbBoxView)

namespace {

// The application state while it quits: the fields take no more input then.
constexpr int32_t kStateQuitting = 4;

bool Quitting() {
    const NimbApplication* app = NimbApplication::GetApplication();
    return app && app->GetState() == kStateQuitting;
}

// Leaving one of the three fields counts as entering it.
class DateFieldWatcher : public QObject {
public:
    DateFieldWatcher(QVDateView* view, NimbTextField* field, QObject* parent)
        : QObject(parent), iView(view), iField(field) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) iView->FieldLeft(iField);
        return QObject::eventFilter(watched, event);
    }

private:
    QVDateView* iView;
    NimbTextField* iField;
};

}  // namespace

QVDateView::QVDateView() : iOwnFields(std::make_unique<QVDateFields>()) {}
QVDateView::~QVDateView() { FreeMembersOnce(); }

NimbErr QVDateView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbBoxView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iDayTextField", iDayTextField);
    (void)stream.ReadReferenceAs("iMonthTextField", iMonthTextField);
    (void)stream.ReadReferenceAs("iYearTextField", iYearTextField);
    (void)stream.ReadReferenceAs("iPrintText", iPrintText);
    iOwnFields = std::make_unique<QVDateFields>();
    iEntry = nullptr;
    iCheckPending = iBeingFreed = false;
    SetZeroDayAllowed(true);
    return stream.GetError();
}

NimbErr QVDateView::FinishCreate() {
    const NimbErr err = NimbBoxView::FinishCreate();
    InstallFieldWatchers();
    return err;
}

void QVDateView::InstallFieldWatchers() {
    if (iWatching) return;
    iWatching = true;
    for (NimbTextField* field : {iDayTextField, iMonthTextField, iYearTextField})
        if (field && field->GetWidget())
            field->GetWidget()->installEventFilter(
                new DateFieldWatcher(this, field, field->GetWidget()));
}

void QVDateView::FreeMembers() {
    iBeingFreed = true;
    if (iCheckPending) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iCheckPending = false;
    iOwnFields.reset();
    if (iPrintText && !iPrintText->GetSuperview()) iPrintText->Dispose();
    iPrintText = nullptr;
    iDayTextField = iMonthTextField = iYearTextField = nullptr;
    iEntry = nullptr;
    NimbBoxView::FreeMembers();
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

NimbView* QVDateView::GetExtraView() const { return iPrintText; }

bool QVDateView::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdDayEntered:
            (void)HandleDayEntered(message);
            return false;
        case kCmdMonthEntered:
            (void)HandleMonthEntered(message);
            return false;
        case kCmdYearEntered:
            (void)HandleYearEntered(message);
            return false;
        case kCmdCheck:
            if (message.IsEnableQuery()) return false;
            if (!HasFocus()) (void)ValidateDate();
            iCheckPending = false;
            return false;
        case kCmdDayTyped:
        case kCmdMonthTyped:
        case kCmdYearTyped:
            return HandleFieldTyping(message);
        default:
            return NimbBoxView::HandleMessage(message);
    }
}

void QVDateView::CommitToEntry() {
    if (!iEntry) return;
    QVEntryValueSpec spec = iEntry->GetValueSpec();
    spec.kind = 0;
    spec.kindText = GetIptcDate();
    iEntry->SetValueSpec(spec);
}

void QVDateView::AttachToEntry() {
    if (iEntry && GetSuperview() != iEntry) {
        Detach();
        iEntry->AddSubview(NimbPtr<NimbView>(this));
    }
}

void QVDateView::Detach() {
    if (NimbView* parent = GetSuperview()) (void)parent->RemoveSubview(this).release();
}

NimbWString QVDateView::DigitsOnly(const NimbWString& text, qsizetype max) const {
    return QVEntryFilter::DigitsOnly(text, max);
}

bool QVDateView::HasFocus() {
    for (NimbTextField* field : {iDayTextField, iMonthTextField, iYearTextField})
        if (field && field->HasFocus()) return true;
    return false;
}

void QVDateView::UpdateFields() {
    const QVDateFields& fields = Fields();
    if (iDayTextField) iDayTextField->SetText(fields.GetFieldText(QVDateFields::kDay));
    if (iMonthTextField) iMonthTextField->SetText(fields.GetFieldText(QVDateFields::kMonth));
    if (iYearTextField) iYearTextField->SetText(fields.GetFieldText(QVDateFields::kYear));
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
    if (iYearTextField) text = iYearTextField->GetText();
    return Fields().Type(QVDateFields::kYear, text, text.size()).changed;
}

void QVDateView::FieldLeft(NimbTextField* field) {
    if (iBeingFreed) return;
    const uint32_t code = field == iDayTextField     ? kCmdDayEntered
                          : field == iMonthTextField ? kCmdMonthEntered
                                                     : kCmdYearEntered;
    NimbMessage message(code, field, this);
    (void)HandleMessage(message);
}

bool QVDateView::HandleEntered(QVDateFields::Field field, NimbMessage& message) {
    if (iBeingFreed || Quitting() || message.IsEnableQuery()) return false;
    NimbTextField* view = field == QVDateFields::kDay     ? iDayTextField
                          : field == QVDateFields::kMonth ? iMonthTextField
                                                          : iYearTextField;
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

bool QVDateView::HandleFieldTyping(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    auto* fieldView = dynamic_cast<NimbTextField*>(message.GetSender());
    if (!fieldView) return false;
    const QVDateFields::Field field = fieldView == iDayTextField     ? QVDateFields::kDay
                                      : fieldView == iMonthTextField ? QVDateFields::kMonth
                                                                     : QVDateFields::kYear;
    auto* edit = qobject_cast<QLineEdit*>(fieldView->GetWidget());
    const qsizetype caret = edit ? edit->cursorPosition() : 0;
    const NimbWString text = fieldView->GetText();
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    const QVDateFields::Typed typed = model && model->GetDateFields()
                                          ? model->TypeDateField(field, text, caret)
                                          : iOwnFields->Type(field, text, caret);
    if (typed.text != text) fieldView->SetText(typed.text);
    if (edit) edit->setCursorPosition(int(typed.caret));
    if (typed.changed) CommitToEntry();
    if (iEntry && (!iEntry->GetEditor() || iEntry->IsSettingsMode()))
        iEntry->ShowValueKindStyle(iEntry->GetValueSpec().kind);
    return true;
}

bool QVDateView::ValidateDate() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    if (!message.isEmpty()) NimbAlert::Stop(message);
    return false;
}

void QVDateView::ScheduleCheck() {
    if (iCheckPending) return;
    iCheckPending = true;
    NimbMessage::Post(this, this, kCmdCheck);
}
