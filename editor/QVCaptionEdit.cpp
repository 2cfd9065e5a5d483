#include "editor/QVCaptionEdit.h"

#include <QWidget>
#include <span>

#include "editor/QVApplyTextSource.h"
#include "editor/QVEditorStatusLine.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbSystem.h"
#include "nimb/NimbWholeFile.h"
#include "nimb/gui/NimbCursor.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(QVCaptionEdit, NimbModule)

namespace {

QVCaptionEdit* gInstance = nullptr;

// The temporary file of an export starts so; the cleaner of stale temporary
// files knows the name.
constexpr char kExportTempBase[] = "QVTempTXT";
static_assert(NimbWholeFile::IsTempName(kExportTempBase), "the cleaner must know the name");

// Line ends as the text view keeps them: one LF each.
NimbWString WithNewlines(NimbWString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Why an import failed, naming the file: the size gets its own words (the
// code's would speak of a caption that does not fit into a picture).
NimbWString ImportFailureText(NimbErr err, const NimbFile& file) {
    if (err == kErrTooLarge)
        return NimbLocalizer::Localize(
                   "$$$/QVCaptionEdit_ImportTooLarge=\u201C^0\u201D was not imported: a caption "
                   "text file may hold at most 1 MiB.")
            .replace(QStringLiteral("^0"), file.GetName());
    const NimbWString words = ErrorReasonText(err);
    return NimbLocalizer::Localize(
               "$$$/QVCaptionEdit_ImportFailed=\u201C^0\u201D could not be imported: ^1.")
        .replace(QStringLiteral("^0"), file.GetName())
        .replace(QStringLiteral("^1"), words.isEmpty() ? ErrorCodeText(err) : words);
}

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

NimbErr QVCaptionEdit::Start() {
    const NimbErr err = NimbModule::Start();
    if (iWindow && !iWindow->GetNextHandler()) iWindow->SetNextHandler(this);
    // Smaller than built, the window would cut off its buttons; larger, the
    // buttons keep to its bottom edge (iMoveV).
    if (QWidget* top = iWindow ? iWindow->GetTopLevel() : nullptr) top->setMinimumSize(top->size());
    return err;
}

void QVCaptionEdit::FreeMembers() {
    if (iWindow && iWindow->GetNextHandler() == this) iWindow->SetNextHandler(nullptr);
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
        case kCmdImport:
            return HandleImport(message);
        case kCmdExport:
            return HandleExport(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

bool QVCaptionEdit::HandleApplyThesaurus(NimbMessage& message) {
    // Only a window that edits a field takes terms: one without (a macro
    // file's text) is no caption.
    if (!iTextView || !iEntry) return false;
    if (message.IsEnableQuery()) return true;
    QVEntryControl* definition = iEntry->GetDefinition();
    const NimbWString separator =
        definition ? definition->GetListSeparator() : QStringLiteral(", ");
    // The text is asked with the owner entry's separator, the one it inserts by.
    const NimbWString term = QVApplyTextSource::TextFrom(message, separator);
    if (term.isEmpty()) return true;
    const NimbWString before = GetText();
    NimbWString text = before;
    if (!text.isEmpty() && !text.endsWith(separator)) text += separator;
    // The owner field's limits hold here too; a term cut short is another word.
    if (const QVEntryModel* model = iEntry->GetModel();
        model && !model->FitsWhole(text, term, before)) {
        NimbSystem::Beep();
        QVEditorStatusLine::Show(GetWindow(), model->WholeRefusal(text, term, before));
        return true;
    }
    SetText(text + term);
    return true;
}

bool QVCaptionEdit::HandleImport(NimbMessage& message) {
    // A text shown for reading only takes no file.
    if (message.IsEnableQuery()) return iTextView && !iTextView->IsReadOnly();
    if (!iTextView || iTextView->IsReadOnly()) return true;
    NimbPtr<NimbFile> file =
        NimbFileDialog::ChooseOpenFile(NimbLocalizer::Localize("$$$/Import from:=Import from:"));
    if (!file) return true;
    QByteArray bytes;
    NimbErr err = kNoErr;
    {
        NimbCursor::WatchGuard watch;
        // Only a regular file is opened (a FIFO would never answer), and its
        // size is judged before a byte is read.
        err = NimbWholeFile::ReadRegular(file->GetPath(), kMaxImportBytes, bytes);
    }
    if (err != kNoErr) {
        NimbAlert::Stop(ImportFailureText(err, *file));
        return true;
    }
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    SetText(WithNewlines(TextFileToUnicode(view, QVAnpaInfo::GetReadEncoding())));
    return true;
}

bool QVCaptionEdit::HandleExport(NimbMessage& message) {
    if (message.IsEnableQuery()) return iTextView != nullptr;
    if (!iTextView) return true;
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseSaveFile(
        NimbLocalizer::Localize("$$$/Save as:=Save as:"),
        NimbLocalizer::Localize("$$$/QVCaptionEdit_MsgExport_FileName=Caption.txt"));
    if (!file) return true;
    const NimbString utf8 = UTF8FromWString(GetText());
    NimbErr err = kNoErr;
    {
        NimbCursor::WatchGuard watch;
        err = QVSafeRewrite::ReplaceWhole(
            file->GetPath(),
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()),
            kExportTempBase, ".txt");
    }
    if (err == kErrSavedNotConfirmed)
        ReportSaveUnconfirmed(file.get());
    else
        (void)ReportSaveFailure(err, file.get(), {});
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
