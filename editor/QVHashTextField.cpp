/*
 * Turns key events of a line edit into completions taken from a popup's item texts, and font menu
 * commands into one font message. An event filter passes each key press to HandleKeyDown before
 * the line edit acts on it, so the completion is worked out later, when the posted kCmdUpdate
 * reaches HandleMessage. UpdateCompletion then looks up the match and has the one shared
 * completion view shown or hidden. That view and its owner are file-wide state: a field has to
 * take the view out of the previous owner before adding it to itself, and give it up before it is
 * freed.
 */
#include "editor/QVHashTextField.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "editor/QVEntry.h"
#include "editor/QVPopup.h"
#include "editor/QVTypeAhead.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbFont.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(QVHashTextField, NimbTextField)

namespace {

// The style bit a Font menu style item turns on or off.
uint32_t StyleBitOf(uint32_t command) {
    switch (command) {
        case QVHashTextField::kCmdFontBold:
            return NimbFont::kStyleBold;
        case QVHashTextField::kCmdFontItalic:
            return NimbFont::kStyleItalic;
        case QVHashTextField::kCmdFontUnderline:
            return NimbFont::kStyleUnderline;
        case QVHashTextField::kCmdFontStrikeout:
            return NimbFont::kStyleStrikeout;
        default:
            return 0;
    }
}

// The completion view is one for all fields: it moves into whichever field
// completes. It lives as long as any field does, so it never outlives the
// widgets it is laid into.
NimbView* gCompletionView = nullptr;
// The field that shows the completion view now, or null. ShowCompletion sets it, and
// HideCompletion or FreeMembers clears it, so it does not point at a freed field.
QVHashTextField* gCompletionOwner = nullptr;
int32_t gLiveFields = 0;
// Set at the first attempt to load the view, so a failed load is not repeated for each new field.
bool gCompletionTried = false;
bool gTypeAheadEnabled = false;

// Hands the line edit's keys and focus changes to the field.
class FieldEventFilter : public QObject {
public:
    // The widget is the filter's QObject parent and deletes it, so the filter may still run after
    // the field is freed; HandleKeyDown and FocusLeft check IsFreed for that reason.
    FieldEventFilter(QVHashTextField* field, QObject* parent) : QObject(parent), iField(field) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            uint32_t modifiers = 0;
            if (key->modifiers() & Qt::ShiftModifier) modifiers |= 0x2;
            if (key->modifiers() & Qt::ControlModifier) modifiers |= 0x1;
            // Returning true keeps the key from the line edit. Focus changes below are only
            // observed and still reach it.
            if (iField->HandleKeyDown(key->key(), modifiers, key->text())) return true;
        } else if (event->type() == QEvent::FocusOut) {
            iField->FocusLeft();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QVHashTextField* iField;
};

// Null when the view's widget is missing or is no QLineEdit; callers test for it.
QLineEdit* EditOf(NimbView* view) { return qobject_cast<QLineEdit*>(view->GetWidget()); }

}  // namespace

QVHashTextField::QVHashTextField() { ++gLiveFields; }

QVHashTextField::~QVHashTextField() {
    FreeMembersOnce();
    // FreeMembersOnce comes first so that the view is out of this field's subviews before the last
    // field disposes of it. The globals are cleared before Dispose, so a field created later loads
    // a new view.
    if (--gLiveFields == 0 && gCompletionView) {
        NimbView* view = gCompletionView;
        gCompletionView = nullptr;
        gCompletionTried = false;
        view->Dispose();
    }
}

NimbErr QVHashTextField::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbTextField::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbObject* popup = nullptr;
    // The member is read only if it comes next in the stream, so a resource without it leaves the
    // popup null. An object of another type also ends up as null through the cast.
    if (stream.NextMemberName() == "iPopup") err = stream.ReadReference("iPopup", popup);
    iPopup = dynamic_cast<QVPopup*>(popup);
    iCompletionIndex = -1;
    iTypeAhead = true;
    iUpdatePosted = false;
    iSavedSelStart = iSavedSelEnd = -1;
    iReceivingDrop = false;
    return err;
}

NimbErr QVHashTextField::FinishCreate() {
    const NimbErr err = NimbTextField::FinishCreate();
    if (!gCompletionView && !gCompletionTried) {
        gCompletionTried = true;
        gCompletionView = CreateCompletionView();
    }
    return err;
}

void QVHashTextField::FreeMembers() {
    // A kCmdUpdate still in the queue is addressed to this field and must not arrive once it is
    // freed.
    if (iUpdatePosted) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iUpdatePosted = false;
    // Has to run before the base class frees its members, while the shared view can still be
    // detached from this field.
    HideCompletion();
    if (gCompletionOwner == this) gCompletionOwner = nullptr;
    iPopup = nullptr;
    iPreviousKeyView = iNextKeyView = nullptr;
    NimbTextField::FreeMembers();
}

QWidget* QVHashTextField::MakeWidget() {
    QWidget* widget = NimbTextField::MakeWidget();
    widget->installEventFilter(new FieldEventFilter(this, widget));
    return widget;
}

// Loads the view from its module and returns it without an owner; the caller keeps it in
// gCompletionView. The root may be a window, whose first subview is taken, or the view itself.
// Either way it is detached first, because the module reference ends with this method.
NimbView* QVHashTextField::CreateCompletionView() {
    NimbPtr<NimbModule> module = NimbModule::Load("ModuleHash", FourCC("HASH"));
    if (!module) return nullptr;
    NimbView* root = dynamic_cast<NimbView*>(module->GetRootObject());
    if (!root) return nullptr;
    NimbPtr<NimbView> view;
    if (auto* window = dynamic_cast<NimbWindow*>(root)) {
        if (window->GetSubviews().empty()) return nullptr;
        view = window->RemoveSubview(window->GetSubviews().front());
    } else {
        NimbPtr<NimbObject> object = module->TakeObject(root);
        if (!object) return nullptr;
        view.reset(static_cast<NimbView*>(object.release()));
    }
    // Clicks on the completion go through to what lies beneath it, so the user can still place the
    // caret there.
    if (view && view->GetWidget())
        view->GetWidget()->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view.release();
}

NimbView* QVHashTextField::GetCompletionView() { return gCompletionView; }

void QVHashTextField::SetTypeAheadEnabled(bool on) { gTypeAheadEnabled = on; }
bool QVHashTextField::IsTypeAheadEnabled() { return gTypeAheadEnabled; }

void QVHashTextField::GetSavedSelection(qsizetype& outStart, qsizetype& outEnd) const {
    outStart = iSavedSelStart;
    outEnd = iSavedSelEnd;
}

// Without a selection both ends are the caret position, and without a line edit both are 0. With
// "cd" selected in "abcdef" the result is 2 and 4.
void QVHashTextField::GetSelection(qsizetype& outStart, qsizetype& outEnd) {
    QLineEdit* edit = EditOf(this);
    if (!edit) {
        outStart = outEnd = 0;
        return;
    }
    if (edit->hasSelectedText()) {
        outStart = edit->selectionStart();
        outEnd = outStart + edit->selectedText().size();
    } else {
        outStart = outEnd = edit->cursorPosition();
    }
}

void QVHashTextField::SetSelection(qsizetype start, qsizetype end) {
    QLineEdit* edit = EditOf(this);
    if (!edit) return;
    const qsizetype length = edit->text().size();
    // The start is limited first because it is the lower bound for the end. In a text of 5
    // characters, 3 to 9 selects 3 to 5, while 4 to 2 becomes a plain caret at 4.
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, start, length);
    if (end > start)
        edit->setSelection(int(start), int(end - start));
    else
        edit->setCursorPosition(int(start));
}

qsizetype QVHashTextField::GetCaret() {
    QLineEdit* edit = EditOf(this);
    return edit ? edit->cursorPosition() : 0;
}

void QVHashTextField::SetReadOnly(bool readOnly) {
    if (QLineEdit* edit = EditOf(this)) edit->setReadOnly(readOnly);
}

bool QVHashTextField::HandleKeyDown(int32_t key, uint32_t modifiers, const NimbWString& text) {
    (void)text;
    if (IsFreed()) return false;
    // The line edit has not handled the key yet, so this is the selection as it was before the
    // key. The update is posted, not run here, for the same reason: the text does not contain the
    // new character yet.
    GetSelection(iSavedSelStart, iSavedSelEnd);
    RequestUpdate();
    const bool shift = (modifiers & 0x2) != 0;
    const bool moves = key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!moves || shift) return false;
    // Return inserts nothing; both move on to the next field.
    if (iNextKeyView) {
        iNextKeyView->Focus();
    } else if (QWidget* widget = GetWidget()) {
        // The focus chain is a ring, so coming back to the own widget ends the search. If no other
        // widget accepts Tab, the focus stays and FocusLeft is called directly, so the exit is
        // still reported.
        QWidget* next = widget->nextInFocusChain();
        while (next && next != widget && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        if (next && next != widget)
            next->setFocus(Qt::TabFocusReason);
        else
            FocusLeft();
    }
    return true;
}

void QVHashTextField::FocusLeft() {
    // A widget that goes away loses its focus too; that is no leaving.
    if (IsFreed()) return;
    // Goes straight to the command target if there is one, otherwise up the chain.
    NimbMessage message(QVEntry::kCmdFieldExit, this, GetCommandTarget());
    if (GetCommandTarget())
        (void)GetCommandTarget()->HandleMessage(message);
    else
        (void)SendUpChain(message);
}

bool QVHashTextField::ReceiveDrop(const NimbDragItem& item, const QPoint& point) {
    // Set only while the base class handles the drop, so code called from there can tell a drop
    // from typing.
    iReceivingDrop = true;
    const bool taken = NimbTextField::ReceiveDrop(item, point);
    iReceivingDrop = false;
    return taken;
}

void QVHashTextField::RequestUpdate() {
    if (iUpdatePosted) return;
    iUpdatePosted = true;
    NimbMessage::Post(this, this, kCmdUpdate);
}

bool QVHashTextField::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdUpdate:
            if (message.IsEnableQuery()) return true;
            // Cleared before the work, so a request made during UpdateCompletion posts a new
            // message. An enable query leaves the flag alone, as the real message is still to
            // come.
            iUpdatePosted = false;
            UpdateCompletion();
            return true;
        case kCmdFontName:
        case kCmdFontSize:
        case kCmdFontPlain:
        case kCmdFontBold:
        case kCmdFontItalic:
        case kCmdFontUnderline:
        case kCmdFontStrikeout:
            return HandleFontMenuCommand(message);
        case kCmdFontLibrary: {
            bool taken = NimbTextField::HandleMessage(message);
            if (message.IsEnableQuery()) return taken;
            // The field shows the chosen font itself, also outside an editor.
            if (const NimbFont* chosen = message.GetPayload<NimbFont>()) {
                SetFont(*chosen);
                taken = true;
            }
            // The editor applies a font change to all its entries.
            NimbWindow* window = GetWindow();
            if (!window) return taken;
            // The caller's message is reused with another code for the window, and gets its own
            // code back before returning.
            message.SetCode(QVEntry::kCmdFontChange);
            const bool applied = window->HandleMessage(message);
            message.SetCode(kCmdFontLibrary);
            return taken || applied;
        }
        default:
            return NimbTextField::HandleMessage(message);
    }
}

// Starts from the field's present font and changes one property, then sends the whole font through
// HandleMessage as kCmdFontLibrary. That case does not lead back here, so the recursion is one
// level deep.
bool QVHashTextField::HandleFontMenuCommand(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbMenuItem* const* item = message.GetPayload<NimbMenuItem*>();
    const NimbWString itemText = item && *item ? (*item)->GetText() : NimbWString();
    NimbFont font = GetFont();
    switch (message.GetCode()) {
        case kCmdFontName:
            if (itemText.isEmpty()) return false;
            font.SetFamily(itemText);
            break;
        case kCmdFontSize: {
            bool isNumber = false;
            // " 12 " gives 12; a text that is no number, or "0", leaves the font as it is and the
            // command unhandled.
            const int32_t size = itemText.trimmed().toInt(&isNumber);
            if (!isNumber || size <= 0) return false;
            font.SetSize(size);
            break;
        }
        case kCmdFontPlain:
            font.SetStyle(NimbFont::kStylePlain);
            break;
        default: {
            const uint32_t bit = StyleBitOf(message.GetCode());
            // Exclusive or flips just this bit: bold italic becomes italic when Bold is chosen,
            // and bold italic again the next time.
            font.SetStyle(font.GetStyle() ^ bit);
            break;
        }
    }
    NimbMessage change(kCmdFontLibrary, message.GetSender(), this);
    change.SetPayload(font);
    return HandleMessage(change);
}

NimbWString QVHashTextField::GetCompletionText() const {
    // The view's title may belong to another field, so it counts only while this field is the
    // owner.
    if (!gCompletionView || gCompletionOwner != this || iCompletionIndex < 0) return {};
    return gCompletionView->GetTitle();
}

void QVHashTextField::UpdateCompletion() {
    if (!iPopup || !gCompletionView) return;
    const NimbWString typed = GetText();
    qsizetype start = 0, end = 0;
    GetSelection(start, end);
    // The end of the selection serves as the caret position for the search.
    const QVTypeAhead::Completion found = QVTypeAhead::Find(iPopup->GetEntryTexts(), typed, end);
    iCompletionIndex = found.index;
    if (found.rest.isEmpty()) {
        iCompletionIndex = -1;
        HideCompletion();
    } else {
        gCompletionView->SetTitle(found.rest);
        ShowCompletion();
    }
    Refresh();
}

void QVHashTextField::GetCaretPoint(QPoint& outPoint) {
    QLineEdit* edit = EditOf(this);
    outPoint = QPoint(0, 0);
    if (!edit) return;
    // The caret's place after the typed text; the text margins stand in for
    // the system caret.
    const QFontMetrics metrics(edit->font());
    const int x = metrics.horizontalAdvance(edit->text().left(edit->cursorPosition())) + 4;
    // ShowCompletion adds 3 to this height: a field 22 high gives -3 and a top of 0, one 18 high
    // gives -2 and a top of 1.
    outPoint = QPoint(x, GetSize().height() > 20 ? -3 : -2);
}

void QVHashTextField::MatchCompletionFont() {
    if (gCompletionView) gCompletionView->SetFont(GetFont());
}

void QVHashTextField::ShowCompletion() {
    if (!gCompletionView) return;
    QPoint caret;
    GetCaretPoint(caret);
    const QSize size = GetSize();
    // What is left right of the caret, less a margin of 4: a field 200 wide with the caret at 54
    // leaves 142. It stops at 0 when the text fills the field.
    const int width = std::max(0, size.width() - caret.x() - 4);
    if (gCompletionView->GetSuperview() != this) {
        // The previous owner has to release the view before AddSubview takes it over, or two
        // fields would own it.
        if (gCompletionOwner) gCompletionOwner->HideCompletion();
        MatchCompletionFont();
        AddSubview(NimbPtr<NimbView>(gCompletionView));
    }
    // The vertical offset keeps the rest on the typed text's base line.
    gCompletionView->SetFrame(QRect(caret.x(), std::max(0, caret.y() + 3), width, size.height()));
    gCompletionView->Show();
    gCompletionOwner = this;
}

void QVHashTextField::HideCompletion() {
    // Releasing the returned pointer keeps the shared view alive for the next field; otherwise it
    // would go with the pointer.
    if (gCompletionView && gCompletionView->GetSuperview() == this)
        (void)RemoveSubview(gCompletionView).release();
    if (gCompletionOwner == this) gCompletionOwner = nullptr;
}

void QVHashTextField::AcceptCompletion() {
    if (iCompletionIndex == -1 || !iPopup) return;
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        iCompletionIndex = -1;
        HideCompletion();
        Refresh();
        return;
    }
    // The index is copied because the field's state is reset before the popup is told. If
    // ChooseEntry calls back into the field, no completion is left to be accepted a second time.
    const int32_t index = iCompletionIndex;
    SetText(NimbWString());
    iCompletionIndex = -1;
    HideCompletion();
    iPopup->ChooseEntry(index);
}
