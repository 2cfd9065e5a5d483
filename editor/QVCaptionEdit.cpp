#include "editor/QVCaptionEdit.h"

#include "editor/QVApplyTextSource.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(QVCaptionEdit, NimbModule)

namespace {
QVCaptionEdit* gInstance = nullptr;
}  // namespace

QVCaptionEdit::QVCaptionEdit() = default;

QVCaptionEdit::~QVCaptionEdit() {
    FreeMembersOnce();
    if (gInstance == this) gInstance = nullptr;
}

QVCaptionEdit* QVCaptionEdit::GetInstance() { return gInstance; }

NimbErr QVCaptionEdit::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iTextView", iTextView);
    if (stream.NextMemberName() == "iWindow") (void)stream.ReadReferenceAs("iWindow", iWindow);
    iEntry = nullptr;
    if (stream.GetError() != kNoErr) return stream.GetError();
    gInstance = this;
    return kNoErr;
}

void QVCaptionEdit::FreeMembers() {
    if (gInstance == this) gInstance = nullptr;
    iTextView = nullptr;
    iWindow = nullptr;
    iEntry = nullptr;
    NimbModule::FreeMembers();
}

bool QVCaptionEdit::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case NimbMessageHandler::kCmdPlaceholder:
            return true;
        case QVEntry::kCmdApplyThesaurus:
            return HandleApplyThesaurus(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

bool QVCaptionEdit::HandleApplyThesaurus(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iTextView) return true;
    QVEntryControl* definition = iEntry ? iEntry->GetDefinition() : nullptr;
    const NimbWString separator =
        definition ? definition->GetListSeparator() : QStringLiteral(", ");
    // The text is asked with the owner entry's separator, the one it inserts by.
    const NimbWString term = QVApplyTextSource::TextFrom(message, separator);
    if (term.isEmpty()) return true;
    NimbWString text = GetText();
    if (!text.isEmpty() && !text.endsWith(separator)) text += separator;
    SetText(text + term);
    return true;
}

NimbWString QVCaptionEdit::GetText() const {
    return iTextView ? iTextView->GetText() : NimbWString();
}

void QVCaptionEdit::SetText(const NimbWString& text) {
    if (iTextView) iTextView->SetText(text);
}

void QVCaptionEdit::SetTitle(const NimbWString& title) {
    if (iWindow && !title.isEmpty()) iWindow->SetTitle(title);
}

int32_t QVCaptionEdit::RunModal() {
    NimbWindow* window = iWindow ? iWindow : FindObject<NimbWindow>();
    if (!window) return NimbWindow::kResultCancel;
    if (iTextView) iTextView->Focus();
    return window->RunModal();
}
