// "Replace All in Files": every match replaced in a hidden working editor,
// each changed picture saved by the road of the user's own save (compulsory
// fields, the editor delegate's checks, the writers), and one report of what
// was saved and what was not.

#include "foundation/QVSaveBatch.h"
#include "modules/tessily/QVTessily.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbTextField.h"

bool QVTessily::ReplaceAllInFiles(NimbMessage& message) {
    if (message.IsEnableQuery()) {
        if (!CanFindNext() && !CanFind()) return false;
        const QVPluginHost* host = QVPluginHost::Get();
        return host && host->IsGalleryInFront(host->GetFrontPictures());
    }
    if (!AskReplaceInFiles()) return true;
    const bool started = StartTimer();
    StartSearch();
    iRequest.filesMode = true;
    iRequest.replace = true;
    const NimbWString quote = NimbLocalizer::Localize("$$$/Tessily_Hyphen=\"");
    iResultTitle =
        quote + iRequest.searchText + quote +
        NimbLocalizer::Localize("$$$/Tessily_GalleryTitleReplaceAll=Gallery Title Replace All") +
        NimbLocalizer::Localize("$$$/Tessily_Space_Hyphen= \"") + iRequest.replacement + quote;
    iFilesReport = FilesReport();
    iWorkingChanged = false;
    iWorkingCut.clear();
    if (QVPluginHost* host = QVPluginHost::Get()) {
        // Each folder is flushed once after its renames, not once per picture;
        // the run's own batch joins this one.
        QVSaveBatch batch;
        iFilesRun = host->StartHiddenEditorRun();
        if (iFilesRun) {
            while (FindNextMatch()) (void)ReplaceFound();
            FinishWorkingPicture();
            if (QVEditor* working = Live(iWorkingEditor)) iFilesRun->Close(working);
            iFilesRun.reset();
        }
        if (batch.Finish() != kNoErr) ReportSaveUnconfirmed(nullptr);
    }
    iWorkingEditor = nullptr;
    iRequest.filesMode = false;
    iRequest.replace = false;
    ReleaseResult();
    if (started) StopProgress();
    ReportFiles();
    return true;
}

void QVTessily::FinishWorkingPicture() {
    QVPluginHost* host = QVPluginHost::Get();
    QVEditor* editor = Live(iWorkingEditor);
    QVAsset* asset = editor && host ? host->GetEditorPicture(*editor) : nullptr;
    const bool changed = iWorkingChanged;
    const NimbWString cut = iWorkingCut;
    iWorkingChanged = false;
    iWorkingCut.clear();
    // A picture without a replacement is not written.
    if (!asset || !changed) return;
    ++iFilesReport.changed;
    if (!iFilesRun) return;
    const QVSaveOutcome outcome = iFilesRun->Save(editor);
    const NimbWString name = asset->GetName();
    if (!outcome.Saved()) {
        // Named with the others not saved; a check that stopped the save
        // already said why. Its replacements are given up with it.
        iFilesReport.notSaved << (outcome.code == kErrUserCancelled
                                      ? name
                                      : FailedItemText(name, outcome.code, outcome.reason));
        host->SetEditorModified(*editor, false);
        return;
    }
    ++iFilesReport.saved;
    AddToResult(asset);
    NimbWString cutText = cut.trimmed();
    if (!outcome.cutFields.isEmpty())
        cutText += (cutText.isEmpty() ? QString() : QStringLiteral("\n")) +
                   TextsCutNoticeText(outcome.cutFields);
    if (!cutText.isEmpty()) iFilesReport.cut << name + QStringLiteral(": ") + cutText;
}

void QVTessily::ReportFiles() {
    NimbWString text;
    if (!iFilesReport.notSaved.isEmpty())
        text = FailureListText(SavedCountText(iFilesReport.saved, iFilesReport.changed),
                               iFilesReport.notSaved);
    if (!iFilesReport.cut.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += FailureListText(
            NimbLocalizer::Localize("$$$/Tessily_ReplacementsCut=Replacements cut to the "
                                    "limits of their fields:"),
            iFilesReport.cut);
    }
    if (!text.isEmpty()) NimbAlert::Caution(text);
    iFilesReport = FilesReport();
}
