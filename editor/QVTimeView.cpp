#include "editor/QVTimeView.h"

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

NIMB_DEFINE_CLASS(QVTimeView, NimbBoxView)

namespace {

// The application state while it quits: the fields take no more input then.
constexpr int32_t kStateQuitting = 4;

bool Quitting() {
    const NimbApplication* app = NimbApplication::GetApplication();
    return app && app->GetState() == kStateQuitting;
}

// Leaving one of the three fields counts as entering it.
class TimeFieldWatcher : public QObject {
public:
    TimeFieldWatcher(QVTimeView* view, NimbTextField* field, QObject* parent)
        : QObject(parent), iView(view), iField(field) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) iView->FieldLeft(iField);
        return QObject::eventFilter(watched, event);
    }

private:
    QVTimeView* iView;
    NimbTextField* iField;
};

}  // namespace

QVTimeView::QVTimeView() : iOwnFields(std::make_unique<QVTimeFields>()) {}
QVTimeView::~QVTimeView() { FreeMembersOnce(); }

NimbErr QVTimeView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbBoxView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iHourTextField", iHourTextField);
    (void)stream.ReadReferenceAs("iMinutesTextField", iMinutesTextField);
    (void)stream.ReadReferenceAs("iSecondsTextField", iSecondsTextField);
    (void)stream.ReadReferenceAs("iPrintText", iPrintText);
    iOwnFields = std::make_unique<QVTimeFields>();
    iEntry = nullptr;
    iCheckPending = iBeingFreed = false;
    SetZeroAllowed(true);
    return stream.GetError();
}

NimbErr QVTimeView::FinishCreate() {
    const NimbErr err = NimbBoxView::FinishCreate();
    InstallFieldWatchers();
    return err;
}

void QVTimeView::InstallFieldWatchers() {
    if (iWatching) return;
    iWatching = true;
    for (NimbTextField* field : {iHourTextField, iMinutesTextField, iSecondsTextField})
        if (field && field->GetWidget())
            field->GetWidget()->installEventFilter(
                new TimeFieldWatcher(this, field, field->GetWidget()));
}

void QVTimeView::FreeMembers() {
    iBeingFreed = true;
    if (iCheckPending) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iCheckPending = false;
    iOwnFields.reset();
    if (iPrintText && !iPrintText->GetSuperview()) iPrintText->Dispose();
    iPrintText = nullptr;
    iHourTextField = iMinutesTextField = iSecondsTextField = nullptr;
    iEntry = nullptr;
    NimbBoxView::FreeMembers();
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

NimbView* QVTimeView::GetExtraView() const { return iPrintText; }

bool QVTimeView::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdHourEntered:
            (void)HandleHourEntered(message);
            return false;
        case kCmdMinuteEntered:
            (void)HandleMinuteEntered(message);
            return false;
        case kCmdSecondEntered:
            (void)HandleSecondEntered(message);
            return false;
        case kCmdCheck:
            if (message.IsEnableQuery()) return false;
            if (!HasFocus()) (void)ValidateTime();
            iCheckPending = false;
            return false;
        case kCmdHourTyped:
        case kCmdMinuteTyped:
        case kCmdSecondTyped:
            return HandleFieldTyping(message);
        default:
            return NimbBoxView::HandleMessage(message);
    }
}

void QVTimeView::CommitToEntry() {
    if (!iEntry) return;
    QVEntryValueSpec spec = iEntry->GetValueSpec();
    spec.kind = 0;
    spec.kindText = GetCompactText();
    iEntry->SetValueSpec(spec);
}

void QVTimeView::AttachToEntry() {
    if (iEntry && GetSuperview() != iEntry) {
        Detach();
        iEntry->AddSubview(NimbPtr<NimbView>(this));
    }
}

void QVTimeView::Detach() {
    if (NimbView* parent = GetSuperview()) (void)parent->RemoveSubview(this).release();
}

NimbWString QVTimeView::DigitsOnly(const NimbWString& text, qsizetype max) const {
    return QVEntryFilter::DigitsOnly(text, max);
}

bool QVTimeView::HasFocus() {
    for (NimbTextField* field : {iHourTextField, iMinutesTextField, iSecondsTextField})
        if (field && field->HasFocus()) return true;
    return false;
}

void QVTimeView::UpdateFields() {
    const QVTimeFields& fields = Fields();
    if (iHourTextField) iHourTextField->SetText(fields.GetFieldText(QVTimeFields::kHour));
    if (iMinutesTextField) iMinutesTextField->SetText(fields.GetFieldText(QVTimeFields::kMinute));
    if (iSecondsTextField) iSecondsTextField->SetText(fields.GetFieldText(QVTimeFields::kSecond));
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

void QVTimeView::FieldLeft(NimbTextField* field) {
    if (iBeingFreed) return;
    const uint32_t code = field == iHourTextField      ? kCmdHourEntered
                          : field == iMinutesTextField ? kCmdMinuteEntered
                                                       : kCmdSecondEntered;
    NimbMessage message(code, field, this);
    (void)HandleMessage(message);
}

bool QVTimeView::HandleEntered(QVTimeFields::Field field, NimbMessage& message) {
    if (iBeingFreed || Quitting() || message.IsEnableQuery()) return false;
    NimbTextField* view = field == QVTimeFields::kHour     ? iHourTextField
                          : field == QVTimeFields::kMinute ? iMinutesTextField
                                                           : iSecondsTextField;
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

bool QVTimeView::HandleFieldTyping(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    auto* fieldView = dynamic_cast<NimbTextField*>(message.GetSender());
    if (!fieldView) return false;
    const QVTimeFields::Field field = fieldView == iHourTextField      ? QVTimeFields::kHour
                                      : fieldView == iMinutesTextField ? QVTimeFields::kMinute
                                                                       : QVTimeFields::kSecond;
    auto* edit = qobject_cast<QLineEdit*>(fieldView->GetWidget());
    const qsizetype caret = edit ? edit->cursorPosition() : 0;
    const NimbWString text = fieldView->GetText();
    QVEntryModel* model = iEntry ? iEntry->GetModel() : nullptr;
    const QVTimeFields::Typed typed = model && model->GetTimeFields()
                                          ? model->TypeTimeField(field, text, caret)
                                          : iOwnFields->Type(field, text, caret);
    if (typed.text != text) fieldView->SetText(typed.text);
    if (edit) edit->setCursorPosition(int(typed.caret));
    if (typed.changed) CommitToEntry();
    if (iEntry && (!iEntry->GetEditor() || iEntry->IsSettingsMode()))
        iEntry->ShowValueKindStyle(iEntry->GetValueSpec().kind);
    return true;
}

bool QVTimeView::ValidateTime() {
    NimbWString message;
    if (Fields().Validate(&message)) return true;
    // An hour of 0 with the rest unset is no time yet while zero is allowed.
    if (iZeroAllowed && Fields().GetTime().GetHour() == 0 && !Fields().GetTime().IsValid() &&
        message.isEmpty())
        return false;
    if (!message.isEmpty()) NimbAlert::Stop(message);
    return false;
}

void QVTimeView::ScheduleCheck() {
    if (iCheckPending) return;
    iCheckPending = true;
    NimbMessage::Post(this, this, kCmdCheck);
}
