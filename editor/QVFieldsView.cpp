/*
 * Runs the input cycle of three small text fields that edit one entry's value. An event filter on
 * each field's widget reports lost focus to FieldLeft, whose message HandleMessage turns into the
 * subclass's EnterField. Typing goes to HandleFieldTyping, which lets the subclass's TypeField
 * judge the text and writes the outcome back into the field. Changed values reach the entry
 * through CommitToEntry, while the check is posted as a message, so it runs once the focus has had
 * time to move to a neighbouring field. iBeingFreed stops entering during teardown, and
 * iCheckPending keeps ScheduleCheck from posting a second check.
 */
#include "editor/QVFieldsView.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include "editor/QVEntry.h"
#include "editor/QVEntryFilter.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_ABSTRACT_CLASS(QVFieldsView, NimbBoxView)

namespace {

// The application state while it quits: the fields take no more input then.
constexpr int32_t kStateQuitting = 4;

bool Quitting() {
    const NimbApplication* app = NimbApplication::GetApplication();
    return app && app->GetState() == kStateQuitting;
}

// Leaving one of the three fields counts as entering it. A click that brings
// the focus into a field selects the field's text once the button is up, as
// the tab key does: a caret put inside a filled year made typed digits land
// between the old ones.
class FieldWatcher : public QObject {
public:
    FieldWatcher(QVFieldsView* view, NimbTextField* field, QObject* parent)
        : QObject(parent), iView(view), iField(field) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusOut:
                // Dropped before the field is entered, so a button release that arrives after the
                // focus has gone selects nothing.
                iClickedIn = false;
                iView->FieldLeft(iField);
                break;
            case QEvent::FocusIn:
                iClickedIn = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
                break;
            case QEvent::MouseButtonRelease:
                if (iClickedIn) {
                    // Cleared at the first release, so a later click in the field that already has
                    // the focus just places the caret.
                    iClickedIn = false;
                    // A drag that chose part of the text keeps its choice.
                    auto* edit = qobject_cast<QLineEdit*>(watched);
                    if (edit && !edit->hasSelectedText()) edit->selectAll();
                }
                break;
            default:
                break;
        }
        // The base answers false, so the widget still gets the event and handles focus and mouse
        // as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    QVFieldsView* iView;
    NimbTextField* iField;
    bool iClickedIn = false;
};

}  // namespace

NimbErr QVFieldsView::InitFieldsFromStream(NimbObjStream& stream,
                                           const std::array<const char*, 3>& fieldNames) {
    NimbErr err = NimbBoxView::InitFromStream(stream);
    if (err != kNoErr) return err;
    // A reference that cannot be read does not fail the view; HasFocus and InstallFieldWatchers
    // skip null fields.
    for (size_t i = 0; i < fieldNames.size(); ++i)
        (void)stream.ReadReferenceAs(fieldNames[i], iTextFields[i]);
    (void)stream.ReadReferenceAs("iPrintText", iPrintText);
    iEntry = nullptr;
    iCheckPending = iBeingFreed = false;
    return kNoErr;
}

NimbErr QVFieldsView::FinishCreate() {
    const NimbErr err = NimbBoxView::FinishCreate();
    InstallFieldWatchers();
    return err;
}

void QVFieldsView::InstallFieldWatchers() {
    if (iWatching) return;
    // Set on the first call and not reset, so a field's widget must exist by then to be watched.
    iWatching = true;
    // Each watcher is a child of the widget it watches, so Qt deletes it together with that
    // widget.
    for (NimbTextField* field : iTextFields)
        if (field && field->GetWidget())
            field->GetWidget()->installEventFilter(
                new FieldWatcher(this, field, field->GetWidget()));
}

void QVFieldsView::FreeMembers() {
    // Set first, because taking the fields down can move the focus, and FieldLeft must then return
    // before it reaches the subclass.
    iBeingFreed = true;
    // A posted check names this view as its receiver, so it has to leave the queue before the view
    // is gone.
    if (iCheckPending) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iCheckPending = false;
    // Only an adopted print text is this view's; otherwise its window frees it.
    iPrintText = nullptr;
    iOwnedExtra.reset();
    iTextFields.fill(nullptr);
    iEntry = nullptr;
    NimbBoxView::FreeMembers();
}

NimbView* QVFieldsView::GetExtraView() const { return iPrintText; }

void QVFieldsView::AdoptExtraView(NimbPtr<NimbView> extra) { iOwnedExtra = std::move(extra); }

bool QVFieldsView::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    // The position of the code in the array is the field index that EnterField receives: the
    // second code enters field 1.
    for (int i = 0; i < int(kCmdFieldEntered.size()); ++i) {
        if (code == kCmdFieldEntered[size_t(i)]) {
            EnterField(i, message);
            return false;
        }
    }
    if (code == kCmdCheck) {
        if (message.IsEnableQuery()) return false;
        // With the focus still in one of the three fields the check is skipped, not postponed;
        // entering that field later schedules a new one.
        if (!HasFocus()) CheckValue();
        // Cleared only after CheckValue, so a ScheduleCheck call made while the check runs posts
        // nothing.
        iCheckPending = false;
        return false;
    }
    for (const uint32_t typed : kCmdFieldTyped)
        if (code == typed) return HandleFieldTyping(message);
    return NimbBoxView::HandleMessage(message);
}

void QVFieldsView::CommitToEntry() {
    if (!iEntry) return;
    // The spec is read, changed and written back whole, so its other settings survive; only the
    // kind and its text are replaced.
    QVEntryValueSpec spec = iEntry->GetValueSpec();
    spec.kind = 0;
    spec.kindText = GetEntryText();
    iEntry->SetValueSpec(spec);
}

void QVFieldsView::AttachToEntry() {
    if (iEntry && GetSuperview() != iEntry) {
        // The old parent must give the view up first, since the new pointer made from this takes
        // ownership and two owners would free it twice.
        Detach();
        iEntry->AddSubview(NimbPtr<NimbView>(this));
    }
}

void QVFieldsView::Detach() {
    // The release keeps the view alive without an owner, so whoever detaches it has to hand it to
    // a new parent or free it.
    if (NimbView* parent = GetSuperview()) (void)parent->RemoveSubview(this).release();
}

NimbWString QVFieldsView::DigitsOnly(const NimbWString& text, qsizetype max) const {
    return QVEntryFilter::DigitsOnly(text, max);
}

bool QVFieldsView::HasFocus() {
    for (NimbTextField* field : iTextFields)
        if (field && field->HasFocus()) return true;
    return false;
}

int QVFieldsView::FieldIndex(const NimbTextField* field) const {
    return field == iTextFields[0] ? 0 : field == iTextFields[1] ? 1 : 2;
}

bool QVFieldsView::AcceptsEntering(const NimbMessage& message) const {
    return !iBeingFreed && !Quitting() && !message.IsEnableQuery();
}

void QVFieldsView::FinishEntering(bool changed, bool beep) {
    UpdateFields();
    // Scheduled even when nothing changed, so a value that was already wrong is checked again when
    // its field is left.
    ScheduleCheck();
    if (changed) CommitToEntry();
    if (beep) NimbSystem::Beep();
}

void QVFieldsView::FieldLeft(NimbTextField* field) {
    if (iBeingFreed) return;
    // Handled at once rather than posted, so the value is up to date before the focus change goes
    // on.
    NimbMessage message(kCmdFieldEntered[size_t(FieldIndex(field))], field, this);
    (void)HandleMessage(message);
}

void QVFieldsView::CancelCheck() {
    if (iCheckPending) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iCheckPending = false;
}

void QVFieldsView::ScheduleCheck() {
    if (iCheckPending) return;
    iCheckPending = true;
    NimbMessage::Post(this, this, kCmdCheck);
}

bool QVFieldsView::HandleFieldTyping(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    auto* fieldView = dynamic_cast<NimbTextField*>(message.GetSender());
    if (!fieldView) return false;
    auto* edit = qobject_cast<QLineEdit*>(fieldView->GetWidget());
    const qsizetype caret = edit ? edit->cursorPosition() : 0;
    const NimbWString text = fieldView->GetText();
    const FieldTyping typed = TypeField(FieldIndex(fieldView), text, caret);
    // The text is written only when TypeField altered it, and the caret is set afterwards because
    // QLineEdit moves it to the end when its text is replaced.
    if (typed.text != text) fieldView->SetText(typed.text);
    if (edit) edit->setCursorPosition(int(typed.caret));
    if (typed.refused) NimbSystem::Beep();
    if (typed.changed) CommitToEntry();
    // An entry inside an editor that is not in settings mode is left out. The kind is read after
    // the commit, which may just have set it to 0.
    if (iEntry && (!iEntry->GetEditor() || iEntry->IsSettingsMode()))
        iEntry->ShowValueKindStyle(iEntry->GetValueSpec().kind);
    return true;
}
