/*
 * Wraps a QPlainTextEdit that holds the text, the selection and the read-only state, so the view
 * keeps no copies. HandleMessage serves the edit commands: a query reports whether the command
 * applies to the present selection and state, and any other message carries it out. Selections are
 * exchanged as character positions, clamped on the way in.
 */
#include "nimb/gui/NimbTextView.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbTextView, NimbView)

NimbTextView::NimbTextView() = default;
NimbTextView::~NimbTextView() { FreeMembersOnce(); }

QWidget* NimbTextView::MakeWidget() { return new QPlainTextEdit(); }

NimbErr NimbTextView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    bool readOnly = false;
    (void)ReadOptionalBool(stream, "iReadOnly", readOnly);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetReadOnly(readOnly);
    return kNoErr;
}

bool NimbTextView::HandleMessage(NimbMessage& message) {
    auto* edit = qobject_cast<QPlainTextEdit*>(GetWidget());
    if (!edit) return NimbView::HandleMessage(message);
    const bool query = message.IsEnableQuery();
    const bool writable = !edit->isReadOnly() && edit->isEnabled();
    const bool selected = edit->textCursor().hasSelection();
    switch (message.GetCode()) {
        case kCmdCut:
            if (query) return writable && selected;
            edit->cut();
            return true;
        case kCmdCopy:
            if (query) return selected;
            edit->copy();
            return true;
        case kCmdPaste:
            if (query) return writable && edit->canPaste();
            edit->paste();
            return true;
        case kCmdClear:
            if (query) return writable && selected;
            // textCursor() returns a copy, but removing text through it changes the shared
            // document, and the editor's own cursor follows. With nothing selected this does
            // nothing.
            edit->textCursor().removeSelectedText();
            return true;
        case kCmdSelectAll:
            if (query) return !edit->document()->isEmpty();
            edit->selectAll();
            return true;
        default:
            return NimbView::HandleMessage(message);
    }
}

NimbWString NimbTextView::GetText() {
    auto* edit = static_cast<QPlainTextEdit*>(GetWidget());
    return edit ? edit->toPlainText() : NimbWString();
}

void NimbTextView::SetText(const NimbWString& text) {
    // Replacing the whole text this way also clears the undo history.
    if (auto* edit = static_cast<QPlainTextEdit*>(GetWidget())) edit->setPlainText(text);
}

void NimbTextView::SetReadOnly(bool readOnly) {
    if (auto* edit = static_cast<QPlainTextEdit*>(GetWidget())) edit->setReadOnly(readOnly);
}

bool NimbTextView::IsReadOnly() {
    auto* edit = static_cast<QPlainTextEdit*>(GetWidget());
    return edit && edit->isReadOnly();
}

void NimbTextView::GetSelection(qsizetype& outStart, qsizetype& outEnd) {
    outStart = outEnd = 0;
    if (auto* edit = static_cast<QPlainTextEdit*>(GetWidget())) {
        const QTextCursor cursor = edit->textCursor();
        // The start is never after the end, whichever way the user dragged, so the side the caret
        // was on is not reported. Without a selection both are the caret's position.
        outStart = cursor.selectionStart();
        outEnd = cursor.selectionEnd();
    }
}

void NimbTextView::SetSelection(qsizetype start, qsizetype end) {
    auto* edit = static_cast<QPlainTextEdit*>(GetWidget());
    if (!edit) return;
    QTextCursor cursor = edit->textCursor();
    const qsizetype length = edit->toPlainText().size();
    // The first call moves anchor and caret together, the second moves the caret alone. In a text
    // of 10 characters, 4 and 99 select 4 to 10; 8 and 3 select 3 to 8 with the caret at 3.
    cursor.setPosition(int(std::clamp<qsizetype>(start, 0, length)));
    cursor.setPosition(int(std::clamp<qsizetype>(end, 0, length)), QTextCursor::KeepAnchor);
    // The changes were made to a copy of the cursor, so it has to be handed back to take effect.
    edit->setTextCursor(cursor);
}
