#include "nimb/gui/NimbTextView.h"

#include <QPlainTextEdit>

#include "nimb/NimbClassRecord.h"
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

NimbWString NimbTextView::GetText() {
    auto* edit = static_cast<QPlainTextEdit*>(GetWidget());
    return edit ? edit->toPlainText() : NimbWString();
}

void NimbTextView::SetText(const NimbWString& text) {
    if (auto* edit = static_cast<QPlainTextEdit*>(GetWidget())) edit->setPlainText(text);
}

void NimbTextView::SetReadOnly(bool readOnly) {
    if (auto* edit = static_cast<QPlainTextEdit*>(GetWidget())) edit->setReadOnly(readOnly);
}
