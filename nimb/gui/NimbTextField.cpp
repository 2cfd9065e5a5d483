/*
 * Wraps a QLineEdit whose text is the field's only copy, read and written through the widget. The
 * length limit and the masking are kept as members too, so they can be set before the widget
 * exists and are applied when it is made. Edit commands arrive through HandleMessage, which either
 * answers whether a command is possible or carries it out.
 */
#include "nimb/gui/NimbTextField.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbTextField, NimbControl)

namespace {
// QLineEdit's own limit, which also stands for "none".
constexpr int32_t kNoLimit = 32767;
}  // namespace

NimbTextField::NimbTextField() = default;
NimbTextField::~NimbTextField() { FreeMembersOnce(); }

QWidget* NimbTextField::MakeWidget() {
    auto* edit = new QLineEdit();
    edit->setMaxLength(iMaxLength);
    edit->setEchoMode(iPassword ? QLineEdit::Password : QLineEdit::Normal);
    // textEdited stays silent on setText, so SetText does not send the command.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { (void)SendCommand(); });
    return edit;
}

NimbErr NimbTextField::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    // A left-out length stays 0, which SetMaxLength takes as no limit.
    int32_t maxLength = 0;
    bool password = false;
    (void)ReadOptionalInt32(stream, "iMaxLength", maxLength);
    (void)ReadOptionalBool(stream, "iPassword", password);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetMaxLength(maxLength);
    SetPassword(password);
    return kNoErr;
}

bool NimbTextField::HandleMessage(NimbMessage& message) {
    // PeekWidget is used so that a passing message does not make the widget; without one there is
    // no text to edit and the base class answers.
    auto* edit = qobject_cast<QLineEdit*>(PeekWidget());
    if (!edit) return NimbControl::HandleMessage(message);
    // For a query the result means "can be done now" and nothing changes; otherwise true means the
    // command was handled.
    const bool query = message.IsEnableQuery();
    const bool writable = !edit->isReadOnly() && edit->isEnabled();
    const bool shown = edit->echoMode() == QLineEdit::Normal;
    switch (message.GetCode()) {
        case kCmdCut:
            if (query) return writable && shown && edit->hasSelectedText();
            edit->cut();
            return true;
        case kCmdCopy:
            if (query) return shown && edit->hasSelectedText();
            edit->copy();
            return true;
        case kCmdPaste:
            if (query) return writable && !QApplication::clipboard()->text().isEmpty();
            edit->paste();
            return true;
        case kCmdClear:
            // Delete stays possible in a masked field, since nothing reaches the clipboard.
            // Without a selection del() would take the character after the cursor, so the query
            // asks for one.
            if (query) return writable && edit->hasSelectedText();
            edit->del();
            return true;
        case kCmdSelectAll:
            if (query) return !edit->text().isEmpty();
            edit->selectAll();
            return true;
        default:
            return NimbControl::HandleMessage(message);
    }
}

NimbWString NimbTextField::GetText() {
    auto* edit = static_cast<QLineEdit*>(GetWidget());
    return edit ? edit->text() : NimbWString();
}

// The text lives in the widget, which GetText may have to make, so const is cast away.
NimbWString NimbTextField::GetTitle() const { return const_cast<NimbTextField*>(this)->GetText(); }

void NimbTextField::SetText(const NimbWString& text) {
    if (auto* edit = static_cast<QLineEdit*>(GetWidget())) {
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }
}

// A line edit lays out its text, and so loads the fonts, as it is made: the
// settings wait for the widget rather than make it (a field in a window
// nobody opens costs nothing).
void NimbTextField::SetPassword(bool masked) {
    iPassword = masked;
    if (auto* edit = static_cast<QLineEdit*>(PeekWidget()))
        edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

bool NimbTextField::IsPassword() const { return iPassword; }

void NimbTextField::SetMaxLength(int32_t length) {
    // Lengths of 0, -5 and 40000 all become 32767, while 20 stays 20. Text already longer than the
    // new limit is cut by the line edit.
    iMaxLength = length <= 0 || length > kNoLimit ? kNoLimit : length;
    if (auto* edit = static_cast<QLineEdit*>(PeekWidget())) edit->setMaxLength(iMaxLength);
}

void NimbTextField::SelectAll() {
    if (auto* edit = static_cast<QLineEdit*>(GetWidget())) edit->selectAll();
}

void NimbTextField::TypeText(const NimbWString& text) {
    if (auto* edit = static_cast<QLineEdit*>(GetWidget())) {
        edit->insert(text);
        (void)SendCommand();
    }
}
