/*
 * Carries out file work on QVGallery itself: it trashes the selection, purges removed assets and
 * answers notices about files changed, deleted, copied, moved or renamed. A notice handler first
 * turns down what it cannot answer by returning false; what concerns the gallery then ends in
 * UpdateHandler, in renewed cells or in a new folder for iHandler. HandleMoved builds on
 * HandleDeleted, and HandleRenamed can end in HandleFileChanged. An asset is held with AddUser
 * while it is taken out of the list or the cells, and the same method gives that hold back.
 */
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVFolderAssetHandler.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVRecycleBin.h"

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

}  // namespace

// --- trash ---------------------------------------------------------------------------------------

void QVGallery::TrashSelection(bool confirm) {
    if (!iHandler) return;
    const std::vector<QVAsset*> selected = iSelection->CollectSelected();
    if (selected.empty()) return;
    // One asset that is not yet removed is enough to bring up the question. A selection of
    // placeholders alone touches no file and is cleared without asking.
    const bool anyReal = std::any_of(selected.begin(), selected.end(),
                                     [](QVAsset* asset) { return !asset->IsRemoved(); });
    if (confirm && anyReal) {
        const NimbString text = NimbLocalizer::LocalizeCString(
            "$$$/Do you really want to trash the selected items ? (Command supresses the "
            "confirmation.)=Do you really want to trash the selected items? (Ctrl suppresses the "
            "confirmation.)");
        const NimbString title = NimbLocalizer::LocalizeCString("$$$/Trash them=Trash them");
        if (NimbAlert::AskCString(text.c_str(), title.c_str(), NimbAlert::kButtonsYesNo,
                                  NimbAlert::kIconQuestion) != NimbAlert::kAnswerYes)
            return;
    }
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    // Holds the assets that will leave the list, each with one user added in the loop. Whoever
    // takes an asset out of here must also call RemoveUser, as both failure branches do.
    std::vector<QVAsset*> toRemove;
    QStringList failed;
    for (QVAsset* asset : selected) {
        // Held while the trash is asked: a file-change notice may drop the handler's hold.
        asset->AddUser();
        toRemove.push_back(asset);
        // An asset already removed, or one without a file, skips the bin but stays in toRemove.
        // Selecting one such asset and one real file that is binned gives two removals and one
        // path in the notice.
        if (asset->IsRemoved()) continue;
        NimbFile* file = asset->GetFile();
        if (!file) continue;
        const NimbErr err = MoveToRecycleBin(file);
        if (err == kNoErr) {
            // The clone is released to the notice, which lives on past the removal of the asset
            // below.
            notice->AddPath(file->Clone().release());
        } else if (err != kErrUserCancelled) {
            failed << FailedItemText(file->GetName(), err);
            toRemove.pop_back();
            (void)asset->RemoveUser();
        } else {
            // Kept by the user's choice: nothing to report, nothing to remove.
            toRemove.pop_back();
            (void)asset->RemoveUser();
        }
    }
    // What went to the trash and the placeholders leave the list now; the
    // rescan that follows agrees with it.
    for (QVAsset* asset : toRemove) {
        (void)iHandler->RemoveAsset(asset);
        (void)asset->RemoveUser();
    }
    // Without any binned file there is nothing to tell the other listeners, so no notice is sent.
    if (notice->GetPathList() && notice->GetPathList()->GetCount() > 0) {
        // HandleDeleted returns false for a notice whose sender is this gallery, so the list is
        // not worked over a second time.
        notice->SetSender(this);
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    }
    notice.reset();
    (void)ReportFailureList(
        Localized("$$$/QVGallery_TrashFailed=These items could not be moved to the trash:"),
        failed);
    UpdateSelectionText();
    PostHandlerUpdate();
    PostDelayedUpdate();
}

void QVGallery::PurgeRemoved() {
    if (iHandler) iHandler->PurgeRemoved();
    Redraw(false);
}

// --- notifications -------------------------------------------------------------------------------

bool QVGallery::HandleFileChanged(NimbMessage& message) {
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    // Several galleries can hear the same notice; one that does not list the asset leaves it
    // unanswered.
    if (!asset || !iHandler || !iHandler->Contains(asset)) return false;
    // The cells let go of the asset for a moment and the handler may do so too, so this hold keeps
    // it until both are done.
    asset->AddUser();
    for (QVDiaView* cell : iGrid->GetCells()) {
        if (cell->GetAsset() != asset) continue;
        cell->SetAsset(nullptr);
        cell->SetAsset(asset);
        cell->UpdateAppearance();
    }
    // Comes after the cells are renewed, and the handler's answer is the result of the whole
    // method.
    const bool handled = iHandler->HandleMessage(message);
    (void)asset->RemoveUser();
    return handled;
}

bool QVGallery::AnyPathInShownFolder(const NimbList* paths) const {
    const NimbFile* folder = GetShownFolder();
    if (!folder || !paths) return false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        // The first match settles it, since callers only need to know whether an update is due.
        if (file && IsPathInFolder(folder->GetPath(), file->GetPath())) return true;
    }
    return false;
}

bool QVGallery::HandleDeleted(const QVBroadcastModifiedFiles& notice) {
    if (notice.GetSender() == this || !notice.GetPathList() || !iHandler) return false;
    const NimbList* paths = notice.GetPathList();
    // A folder gallery gets its list from the folder and is updated as a whole. Any other kind
    // goes on to the loop below, which takes out the deleted assets one by one.
    if (IsFolderHandler()) {
        if (AnyPathInShownFolder(paths)) UpdateHandler();
        return true;
    }
    bool removed = false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        if (!file) continue;
        QVAsset* asset = nullptr;
        if (!QVAsset::FindAsset(*file, &asset) || !asset) continue;
        asset->AddUser();
        // The call comes first in the expression so that it runs for each listed asset; with
        // removed in front, a second deleted file would stay in the list.
        if (iHandler->Contains(asset)) removed = iHandler->RemoveAsset(asset) || removed;
        (void)asset->RemoveUser();
    }
    if (removed) UpdateHandler();
    return true;
}

bool QVGallery::DestinationConcernsShownFolder(const QVBroadcastModifiedFiles& notice) const {
    const auto* destination = dynamic_cast<const NimbFile*>(notice.GetObject());
    const NimbFile* folder = GetShownFolder();
    if (!destination || !folder) return false;
    if (destination->IsSameFile(*folder)) return true;
    // For a handler of another kind the cast gives null, and only an exact match with the shown
    // folder counts.
    const auto* folderHandler = dynamic_cast<const QVFolderAssetHandler*>(iHandler);
    return folderHandler && folderHandler->IncludesSubfolders() &&
           IsPathInFolder(folder->GetPath(), destination->GetPath());
}

bool QVGallery::HandleCopied(const QVBroadcastModifiedFiles& notice) {
    // Copies this gallery made itself are left out here, whereas HandleMoved does not test the
    // sender before its destination check.
    if (!iFileBrowser || !IsFolderHandler() || notice.GetSender() == this) return false;
    if (DestinationConcernsShownFolder(notice)) UpdateHandler();
    return true;
}

bool QVGallery::HandleMoved(const QVBroadcastModifiedFiles& notice) {
    if (!iFileBrowser || !IsFolderHandler()) return false;
    // The destination is checked first, then the old paths go through HandleDeleted, whose answer
    // is dropped because the move counts as handled anyway.
    if (DestinationConcernsShownFolder(notice)) UpdateHandler();
    (void)HandleDeleted(notice);
    return true;
}

bool QVGallery::HandleRenamed(const QVBroadcastModifiedFiles& notice) {
    if (!iFileBrowser || !IsFolderHandler()) return false;
    const NimbFile* folder = GetShownFolder();
    if (!folder) return false;
    const NimbWString oldPath = notice.GetOldPath();
    const NimbWString shown = folder->GetPath();
    // The shown folder, or a folder above it, got a new name: the gallery
    // moves with it.
    const bool above = IsPathInFolder(oldPath, shown);
    if (IsSamePath(oldPath, shown) || above) {
        // For a folder above the shown one, the rest of the shown path is put after the new name:
        // C:/A renamed to C:/Better with C:/A/x/y shown gives C:/Better plus /x/y.
        const NimbWString newPath =
            above ? notice.GetNewPath() + shown.mid(oldPath.size()) : notice.GetNewPath();
        auto renamed = MakeNimb<NimbFile>(newPath);
        // The name must be taken before SetFolder, as the move leaves renamed without its object.
        const NimbWString name = renamed->GetName();
        iHandler->SetFolder(std::move(renamed));
        SetTitle(name);
        if (iWindow) iWindow->UpdateTargets(0);
        return true;
    }
    // A rename elsewhere is answered as handled without any work.
    if (!IsPathInFolder(shown, oldPath)) return true;
    const auto* folderHandler = dynamic_cast<const QVFolderAssetHandler*>(iHandler);
    // An item directly in the shown folder is always listed; one deeper down, such as sub/b.jpg,
    // only when the handler includes subfolders.
    const bool listed = (folderHandler && folderHandler->IncludesSubfolders()) ||
                        IsSamePath(GetParentPathW(oldPath), shown);
    if (!listed) return true;
    // An item renamed in the program keeps its asset, which has its new name
    // already: a rescan finds the same assets and may keep the list and the
    // cells as they were, so the cells and the list are renewed as for a
    // changed file.
    QVAsset* asset = nullptr;
    // The lookup goes by the new path, because the asset has taken its new name by now. If none is
    // found or the list lacks it, the update below reads the list again.
    if (QVAsset::FindAsset(NimbFile(notice.GetNewPath()), &asset) && asset &&
        iHandler->Contains(asset)) {
        NimbMessage changed(QVAsset::kMsgFileChanged, asset);
        return HandleFileChanged(changed);
    }
    UpdateHandler();
    return true;
}
