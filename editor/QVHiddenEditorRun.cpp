#include "editor/QVHiddenEditorRun.h"

#include <QApplication>
#include <algorithm>
#include <utility>

#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVSaveLater.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVPopupFile.h"
#include "editor/QVSaveCommandOptions.h"
#include "foundation/QVFreedMemory.h"
#include "foundation/QVSaveBatch.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/FQProgressMgr.h"

namespace {

// How often, at most, the run lets the user's clicks (Stop) in.
constexpr int16_t kProgressEventSeconds = 3;

bool HasEditedEntry(QVEditor& editor) {
    const std::vector<QVEntry*>& entries = editor.GetEntryList();
    return std::any_of(entries.begin(), entries.end(), [](const QVEntry* entry) {
        return entry->GetFieldId() != QVEditorMgr::kPictureFieldId && entry->IsEdited();
    });
}

}  // namespace

QVHiddenEditorRun::QVHiddenEditorRun(QVEditorMgr& manager, const char* progressTitle,
                                     const char* progressText)
    : iManager(manager),
      iRemembered(QVEditor::SetRememberLastDescription(false)),
      iBatch(std::make_unique<QVSaveBatch>()) {
    ++sRunning;
    // Every picture's saved values are remembered in the popup files: their
    // folder is looked up once for the run.
    QVPopupFile::HoldFolder(true);
    // Without widgets (a tool, a headless caller) or without its resource
    // the run goes on without a window and cannot be stopped.
    if (!progressTitle || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    iProgress = FQProgressMgr::Create(kProgressEventSeconds);
    if (iProgress)
        iProgress->Begin(NimbLocalizer::Localize(progressTitle),
                         NimbLocalizer::Localize(progressText ? progressText : ""));
}

QVHiddenEditorRun::~QVHiddenEditorRun() {
    if (iProgress) iProgress->End();
    iProgress.reset();
    // A batch left without Finish still flushes its folders.
    iBatch.reset();
    DeleteOwnEditor();
    ReadNotSavedAgain();
    LetGoOfDone();
    (void)QVEditor::SetRememberLastDescription(iRemembered);
    QVPopupFile::HoldFolder(false);
    --sRunning;
}

bool QVHiddenEditorRun::Step(int32_t remaining, double fraction) {
    return !iProgress || iProgress->Update({}, remaining, fraction);
}

QVEditor* QVHiddenEditorRun::LiveEditor() const {
    if (!iEditor || iEditorAlive.expired() || iEditor->IsFreed()) return nullptr;
    for (int32_t i = 0; i < iManager.GetEditorCount(); ++i)
        if (iManager.GetEditor(i) == iEditor) return iEditor;
    return nullptr;
}

void QVHiddenEditorRun::DeleteOwnEditor() {
    if (QVEditor* editor = LiveEditor()) iManager.DeleteEditor(editor);
    iEditor = nullptr;
    iEditorAlive.reset();
    iEditorParked = false;
}

QVEditor* QVHiddenEditorRun::Open(QVAssetHandler* handler, QVAsset* asset) {
    if (asset && WasRefused(asset)) return nullptr;
    // A picture whose name leads nowhere now (removed, renamed away) is
    // refused as such; its record says nothing of any file.
    if (asset && asset->GetFile() && !asset->GetFile()->Exists()) {
        Refuse(asset, kErrFileNotFound, {});
        return nullptr;
    }
    // The run's change goes into what the file holds now, as in a fresh
    // start of the program: a picture another program changed since it was
    // read is read again first (no editor of the run shows it by now).
    if (asset) (void)asset->ReadAgainIfChanged(false);
    QVEditor* own = LiveEditor();
    QVEditor* editor = nullptr;
    const bool usersEditor = asset && iManager.FindEditorForAsset(asset);
    if (usersEditor || (asset && asset->IsFolder())) {
        // The manager's answer for a picture an editor shows, or for none.
        editor = iManager.CreateEditor(handler, asset, false);
    } else if (own && iEditorParked) {
        // Building an editor costs many times the save: the run's own, made
        // afresh when it was closed, takes picture after picture.
        editor = own;
        iEditorParked = false;
        editor->SetAssetHandler(handler);
        editor->SetAsset(asset);
        // An alert while the picture was set runs events that may close it.
        editor = LiveEditor();
    } else {
        editor = iManager.CreateEditor(handler, asset, false);
        if (editor && !own) {
            iEditor = editor;
            iEditorAlive = editor->GetLifeToken();
            iEditorParked = false;
            editor->SetHiddenRun(true);
        }
    }
    if (!editor) {
        if (asset) Refuse(asset, kNoErr, {});
        return nullptr;
    }
    if (const QVEditor::SetProblem problem = editor->GetSetProblem();
        problem.code != kNoErr && !usersEditor) {
        Refuse(asset, problem.code, problem.reason);
        Close(editor);
        return nullptr;
    }
    return editor;
}

namespace {

// By the file's path: the run holds no picture it refused.
NimbWString RefusalKey(const QVAsset* asset) {
    const NimbFile* file = asset ? asset->GetFile() : nullptr;
    return file ? file->GetPath() : NimbWString();
}

}  // namespace

bool QVHiddenEditorRun::WasRefused(const QVAsset* asset) const {
    const NimbWString key = RefusalKey(asset);
    return !key.isEmpty() && iRefused.contains(key);
}

void QVHiddenEditorRun::Refuse(QVAsset* asset, NimbErr code, const NimbWString& reason) {
    if (!asset || WasRefused(asset)) return;
    if (const NimbWString key = RefusalKey(asset); !key.isEmpty()) iRefused << key;
    const NimbWString name = asset->GetName();
    if (code == kNoErr) {
        iNotSaved << name;
        return;
    }
    const NimbWString words = reason.isEmpty() ? ErrorReasonText(code) : reason;
    iNotSaved << (words.isEmpty() ? FailedItemText(name, code)
                                  : QStringLiteral("%1 (%2)").arg(name, words));
}

QVSaveOutcome QVHiddenEditorRun::Save(QVEditor* editor) {
    QVAsset* asset = editor ? editor->GetAsset() : nullptr;
    if (!asset) return QVSaveOutcome::Failed(kErrParam);
    const NimbWString name = asset->GetName();
    // Nothing the run set differs from the values read, and the file is
    // known to be still the version they were read from: it holds them,
    // nothing to write. Anything short of that proof (a version never known,
    // a file that cannot be looked up, one changed since) goes to the save,
    // whose checks decide.
    if (!HasEditedEntry(*editor) && asset->IsFileKnownAsRead()) {
        ++iSaved;
        editor->SetModified(false);
        return {};
    }
    if (const NimbWString missing = MissingCompulsoryLine(*editor);
        !missing.isEmpty() && !ConfirmCompulsory({missing})) {
        iNotSaved << name;
        return QVSaveOutcome::Failed(kErrUserCancelled);
    }
    // The run asked the question; the delegate's checks run all the same.
    editor->SetCheckCompulsory(false);
    QVSaveCommandOptions options;
    options.skipChangedFiles = true;
    options.collectFailures = true;
    options.noStep = true;
    // The picture's commit may wait for its group: it is counted when the
    // outcome comes, after the rename (before Finish tells the run's result).
    const QVSaveBatch::GroupScope group(*iBatch);
    const QVSaveOutcome outcome = editor->SaveWithOptions(options);
    if (outcome.Pending()) {
        asset->Retain();
        outcome.later->Then([this, name, asset](QVSaveOutcome& later) {
            Count(name, *asset, later);
            // Let go of at the next picture's close or the run's end, where
            // no commit of the group is under way; the retain goes with it.
            iDone.push_back(asset);
        });
    } else {
        Count(name, *asset, outcome);
    }
    return outcome;
}

void QVHiddenEditorRun::Count(const NimbWString& name, QVAsset& asset,
                              const QVSaveOutcome& outcome) {
    if (outcome.Saved()) {
        ++iSaved;
        return;
    }
    if (outcome.ChangedByOther())
        iChangedByOther << name;
    else
        // A check that stopped the save already said why.
        iNotSaved << (outcome.code == kErrUserCancelled
                          ? name
                          : FailedItemText(name, outcome.code, outcome.reason));
    // The record holds the run's values, which the file does not: once no
    // editor shows it, the picture is read again.
    asset.Retain();
    iReadAgain.push_back(&asset);
}

void QVHiddenEditorRun::ReadNotSavedAgain() {
    // Taken first: a notice a read sends may end another save of the run.
    const std::vector<QVAsset*> pictures = std::exchange(iReadAgain, {});
    for (QVAsset* asset : pictures) {
        (void)asset->ReadAgain();
        (void)asset->Release();
    }
}

void QVHiddenEditorRun::Close(QVEditor* editor) {
    if (editor && editor == LiveEditor()) {
        // As a new editor until the next Open: it shows no picture, so
        // nothing keeps the one it leaves from being read again.
        editor->StartAfresh();
        iEditorParked = true;
    } else if (editor) {
        iManager.DeleteEditor(editor);
    }
    ReadNotSavedAgain();
    LetGoOfDone();
}

void QVHiddenEditorRun::OutcomeKnown(QVAsset* asset) {
    if (!asset) return;
    asset->Retain();
    iDone.push_back(asset);
    LetGoOfDone();
}

void QVHiddenEditorRun::LetGoOfDone() {
    // Taken first, as the pictures to read again: a notice may end another
    // save of the run.
    const std::vector<QVAsset*> pictures = std::exchange(iDone, {});
    for (QVAsset* asset : pictures) {
        QVRunReadRecords::LetGoOf(asset);
        (void)asset->Release();
    }
}

bool QVHiddenEditorRun::HasCompulsoryFields() const {
    for (int32_t i = 0; i < iManager.GetDefinitionCount(false); ++i)
        if (const QVEntryControl* definition = iManager.GetDefinitionAt(i, false);
            definition && definition->IsCompulsory())
            return true;
    return false;
}

NimbWString QVHiddenEditorRun::MissingCompulsoryLine(const QVEditor& editor) {
    const NimbWString fields = editor.GetSaveCommand().MissingCompulsoryFields();
    if (fields.isEmpty()) return {};
    QVAsset* asset = editor.GetAsset();
    return (asset ? asset->GetName() : NimbWString()) + QLatin1Char(':') + fields;
}

bool QVHiddenEditorRun::ConfirmCompulsory(const QStringList& pictures) {
    if (pictures.isEmpty()) return true;
    if (iCompulsory == Compulsory::kNotAsked) {
        const NimbWString heading = NimbLocalizer::Localize(
            "$$$/QVEditorMgr_CompulsoryInPictures=First complete following compulsory fields "
            "in these pictures, or save them anyway:");
        const bool anyway =
            NimbAlert::Ask(FailureListText(heading, pictures),
                           NimbLocalizer::Localize("$$$/QVEditor_SaveCompulsoryFieldsTitle=Save "
                                                   "Anyway?"),
                           NimbAlert::kButtonsYesNo,
                           NimbAlert::kIconWarning) == NimbAlert::kAnswerYes;
        iCompulsory = anyway ? Compulsory::kSaveAnyway : Compulsory::kStop;
    }
    return iCompulsory == Compulsory::kSaveAnyway;
}

void QVHiddenEditorRun::Finish(int32_t total, int32_t notReached) {
    if (iFinished) return;
    iFinished = true;
    if (iProgress) iProgress->End();
    iProgress.reset();
    if (iBatch->Finish() != kNoErr) ReportSaveUnconfirmed(nullptr);
    DeleteOwnEditor();
    ReadNotSavedAgain();
    LetGoOfDone();
    (void)ReportBatchSave(iSaved, total, iNotSaved, iChangedByOther, notReached);
}

QVRunReadRecords* QVRunReadRecords::sOutermost = nullptr;

QVRunReadRecords::QVRunReadRecords(const std::vector<QVAsset*>& pictures) {
    if (sOutermost) return;
    sOutermost = this;
    for (QVAsset* asset : pictures) {
        QVAssetSupplier* supplier = asset ? asset->GetSupplier() : nullptr;
        if (supplier) supplier->ReserveSaveNote();
        if (!supplier || supplier->HoldsReadRecords() || !iRead.insert(asset).second) continue;
        asset->Retain();
    }
}

QVRunReadRecords::~QVRunReadRecords() {
    if (sOutermost != this) return;
    sOutermost = nullptr;
    const std::unordered_set<QVAsset*> left = std::exchange(iRead, {});
    for (QVAsset* asset : left) {
        DropRecords(asset);
        (void)asset->Release();
    }
    // The allocator keeps the pages of what the road freed: a desk that
    // goes on for hours gets them back once the command has returned, not
    // at its end, and the user does not wait for it.
    QVFreedMemory::GiveBackAfterCommand();
}

void QVRunReadRecords::LetGoOf(QVAsset* asset) {
    if (sOutermost && asset) sOutermost->Release(asset, true);
}

void QVRunReadRecords::LetGoOfForNow(QVAsset* asset) {
    if (sOutermost && asset) sOutermost->Release(asset, false);
}

void QVRunReadRecords::KeepForRunOrLetGo(QVAsset* asset) {
    if (!sOutermost || !asset) return;
    // Only what this road read is counted: what was held before stays anyway.
    if (sOutermost->iKeptForRun < kKeptForRun && sOutermost->iRead.contains(asset)) {
        ++sOutermost->iKeptForRun;
        return;
    }
    sOutermost->Release(asset, false);
}

void QVRunReadRecords::Release(QVAsset* asset, bool done) {
    const auto found = iRead.find(asset);
    if (found == iRead.end()) return;
    DropRecords(asset);
    if (!done) return;
    iRead.erase(found);
    (void)asset->Release();
}

void QVRunReadRecords::DropRecords(QVAsset* asset) {
    // A picture an editor shows keeps everything.
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (editors && editors->FindEditorForAsset(asset)) return;
    if (QVAssetSupplier* supplier = asset->GetSupplier()) supplier->ReleaseReadRecords();
}
