/*
 * Keeps a gallery in step with files that change on disk, and sends the gallery's selection to the
 * recycle bin. Listen registers the gallery with the broadcaster; a notice then comes in through
 * Route, which picks the handler by message code and sender type. A handler checks whether the
 * notice touches what the gallery shows, then renews cells, asks the gallery to update its asset
 * handler, or points that handler at a renamed folder. TrashSelection works the other way: it
 * changes files and list first, then broadcasts a deletion notice that carries the gallery as
 * sender, so that HandleDeleted can pass over its own.
 */
#include "gallery/QVGalleryFileNotices.h"

#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVFolderAssetHandler.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryStatusLine.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVRecycleBin.h"

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// The file notices every gallery follows.
constexpr uint32_t kListenedCodes[] = {QVAsset::kMsgFileChanged,
                                       QVAsset::kMsgFileReadAgain,
                                       QVBroadcastModifiedFiles::kMsgRenamed,
                                       QVBroadcastModifiedFiles::kMsgMoved,
                                       QVBroadcastModifiedFiles::kMsgDeleted,
                                       QVBroadcastModifiedFiles::kMsgCopied};

// A list entry that is not a NimbFile is passed over, and with no shown folder or no list the
// answer is no.
bool AnyPathInShownFolder(const QVGallery& gallery, const NimbList* paths) {
    const NimbFile* folder = gallery.GetShownFolder();
    if (!folder || !paths) return false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        if (file && IsPathInsideFolder(folder->GetPath(), file->GetPath())) return true;
    }
    return false;
}

// The destination of a copy or move is the shown folder, or inside it while
// subfolders are listed.
bool DestinationConcernsShownFolder(const QVGallery& gallery,
                                    const QVBroadcastModifiedFiles& notice) {
    // The notice carries the destination as its object, apart from the path list. An object of
    // another type fails the cast and counts as no concern.
    const auto* destination = dynamic_cast<const NimbFile*>(notice.GetObject());
    const NimbFile* folder = gallery.GetShownFolder();
    if (!destination || !folder) return false;
    if (destination->IsSameFile(*folder)) return true;
    const auto* folderHandler =
        dynamic_cast<const QVFolderAssetHandler*>(gallery.GetAssetHandler());
    // Equality with the shown folder is settled above, so what remains is a destination deeper
    // down, which matters only to a folder handler that lists subfolders.
    return folderHandler && folderHandler->IncludesSubfolders() &&
           IsPathInsideFolder(folder->GetPath(), destination->GetPath());
}

// The cells that show the asset show it anew: its picture, titles and
// caption mark as read now.
void RenewCells(QVGallery& gallery, QVAsset* asset) {
    for (QVDiaView* cell : gallery.GetGrid().GetCells()) {
        if (cell->GetAsset() != asset) continue;
        // Passing through null makes the cell let go of the asset, so the next call sets it afresh
        // rather than repeating what the cell already holds.
        cell->SetAsset(nullptr);
        cell->SetAsset(asset);
        cell->UpdateAppearance();
    }
}

}  // namespace

namespace QVGalleryFileNotices {

// Listen and StopListening both walk kListenedCodes, so a code added there is registered and
// removed alike. Route needs a branch for it as well, because its last line takes whatever is left
// over as a rename.
void Listen(QVGallery& gallery) {
    for (uint32_t code : kListenedCodes)
        NimbBroadcaster::GetBroadcaster().AddListener(code, &gallery);
}

void StopListening(QVGallery& gallery) {
    for (uint32_t code : kListenedCodes)
        NimbBroadcaster::GetBroadcaster().RemoveListener(code, &gallery);
}

bool Route(QVGallery& gallery, NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    const uint32_t code = message.GetCode();
    if (code == QVAsset::kMsgFileChanged) return HandleFileChanged(gallery, message);
    if (code == QVAsset::kMsgFileReadAgain) return HandleReadAgain(gallery, message);
    // Two senders are in play. For these codes the message's sender is the notice object itself,
    // while the notice's own GetSender tells who started the file work; HandleDeleted and
    // HandleCopied compare that one with the gallery.
    const auto* notice = dynamic_cast<QVBroadcastModifiedFiles*>(message.GetSender());
    if (!notice) return false;
    if (code == QVBroadcastModifiedFiles::kMsgCopied) return HandleCopied(gallery, *notice);
    if (code == QVBroadcastModifiedFiles::kMsgDeleted) return HandleDeleted(gallery, *notice);
    if (code == QVBroadcastModifiedFiles::kMsgMoved) return HandleMoved(gallery, *notice);
    return HandleRenamed(gallery, *notice);
}

// --- trash ---------------------------------------------------------------------------------------

void TrashSelection(QVGallery& gallery, bool confirm) {
    QVAssetHandler* handler = gallery.GetAssetHandler();
    if (!handler) return;
    const std::vector<QVAsset*> selected = gallery.GetSelection().CollectSelected();
    if (selected.empty()) return;
    // The question is asked only when a file is at stake. If three assets are selected and all are
    // removed already, anyReal is false and they leave the list unasked, even with confirm set.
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
    // Each asset in toRemove carries one AddUser from the loop, given back when it is popped or
    // after RemoveAsset below. Say five are selected: two reach the bin, one fails, one is
    // cancelled and one is a placeholder. Then toRemove ends with three assets, the notice holds
    // two paths and failed holds one line.
    std::vector<QVAsset*> toRemove;
    QStringList failed;
    for (QVAsset* asset : selected) {
        // Held while the trash is asked: a file-change notice may drop the handler's hold.
        asset->AddUser();
        // Entered before the outcome is known, so the two continues below leave the asset marked
        // for removal. It is the last entry at that moment, so pop_back in the failure branches
        // takes out exactly this one.
        toRemove.push_back(asset);
        if (asset->IsRemoved()) continue;
        NimbFile* file = asset->GetFile();
        if (!file) continue;
        const NimbErr err = MoveToRecycleBin(file);
        if (err == kNoErr) {
            // The notice gets a copy of its own, so its path does not depend on the asset that is
            // about to leave the list.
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
        (void)handler->RemoveAsset(asset);
        (void)asset->RemoveUser();
    }
    if (notice->GetPathList() && notice->GetPathList()->GetCount() > 0) {
        // Must be set before the broadcast, because HandleDeleted recognises the gallery's own
        // notice by this sender.
        notice->SetSender(&gallery);
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    }
    notice.reset();
    (void)ReportFailureList(
        Localized("$$$/QVGallery_TrashFailed=These items could not be moved to the trash:"),
        failed);
    gallery.GetStatusLine().UpdateSelectionText();
    gallery.PostHandlerUpdate();
    gallery.PostDelayedUpdate();
}

// --- notifications -------------------------------------------------------------------------------

bool HandleFileChanged(QVGallery& gallery, NimbMessage& message) {
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    QVAssetHandler* handler = gallery.GetAssetHandler();
    if (!asset || !handler || !handler->Contains(asset)) return false;
    // Held over both steps below, since emptying the cells and the handler's own work may each
    // drop a hold on the asset.
    asset->AddUser();
    RenewCells(gallery, asset);
    const bool handled = handler->HandleMessage(message);
    (void)asset->RemoveUser();
    return handled;
}

bool HandleReadAgain(QVGallery& gallery, NimbMessage& message) {
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    QVAssetHandler* handler = gallery.GetAssetHandler();
    if (!asset || !handler || !handler->Contains(asset)) return false;
    // The list stays as it is: the file kept its name.
    asset->AddUser();
    RenewCells(gallery, asset);
    (void)asset->RemoveUser();
    return true;
}

bool HandleDeleted(QVGallery& gallery, const QVBroadcastModifiedFiles& notice) {
    QVAssetHandler* handler = gallery.GetAssetHandler();
    // The gallery's own deletions need no answer: TrashSelection takes the assets out of the list
    // before it broadcasts.
    if (notice.GetSender() == &gallery || !notice.GetPathList() || !handler) return false;
    const NimbList* paths = notice.GetPathList();
    if (gallery.IsFolderHandler()) {
        // One path inside the folder is enough for an update of the whole list. The notice counts
        // as handled even when none is.
        if (AnyPathInShownFolder(gallery, paths)) gallery.UpdateHandler();
        return true;
    }
    bool removed = false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        if (!file) continue;
        QVAsset* asset = nullptr;
        if (!QVAsset::FindAsset(*file, &asset) || !asset) continue;
        asset->AddUser();
        // RemoveAsset stands before the "or" on purpose: the other way round, a first success
        // would short-circuit the call and leave the remaining assets in the list.
        if (handler->Contains(asset)) removed = handler->RemoveAsset(asset) || removed;
        (void)asset->RemoveUser();
    }
    if (removed) gallery.UpdateHandler();
    return true;
}

bool HandleCopied(QVGallery& gallery, const QVBroadcastModifiedFiles& notice) {
    // A copy leaves the originals where they are, so only the destination is looked at.
    if (!gallery.GetFileBrowser() || !gallery.IsFolderHandler() || notice.GetSender() == &gallery)
        return false;
    if (DestinationConcernsShownFolder(gallery, notice)) gallery.UpdateHandler();
    return true;
}

bool HandleMoved(QVGallery& gallery, const QVBroadcastModifiedFiles& notice) {
    if (!gallery.GetFileBrowser() || !gallery.IsFolderHandler()) return false;
    // A move is treated as an arrival at the destination and then as a deletion at the old place.
    // HandleDeleted tests the sender itself, so for a move this gallery started only the
    // destination counts.
    if (DestinationConcernsShownFolder(gallery, notice)) gallery.UpdateHandler();
    (void)HandleDeleted(gallery, notice);
    return true;
}

bool HandleRenamed(QVGallery& gallery, const QVBroadcastModifiedFiles& notice) {
    if (!gallery.GetFileBrowser() || !gallery.IsFolderHandler()) return false;
    const NimbFile* folder = gallery.GetShownFolder();
    if (!folder) return false;
    const NimbWString oldPath = notice.GetOldPath();
    const NimbWString shown = folder->GetPath();
    // The shown folder, or a folder above it, got a new name: the gallery
    // moves with it.
    const bool above = IsPathInsideFolder(oldPath, shown);
    if (IsSamePath(oldPath, shown) || above) {
        // The part of the shown path below the renamed folder is kept. With D:/Pics renamed to
        // D:/Photos and D:/Pics/2020/May shown, mid drops the first 7 characters and the result is
        // D:/Photos/2020/May.
        const NimbWString newPath =
            above ? notice.GetNewPath() + shown.mid(oldPath.size()) : notice.GetNewPath();
        auto renamed = MakeNimb<NimbFile>(newPath);
        // Read before the next line, which moves the file object away and leaves renamed empty.
        const NimbWString name = renamed->GetName();
        gallery.GetAssetHandler()->SetFolder(std::move(renamed));
        gallery.SetTitle(name);
        if (QVGalleryWin* window = gallery.GetGalleryWindow()) window->UpdateTargets(0);
        return true;
    }
    if (!IsPathInsideFolder(shown, oldPath)) return true;
    const auto* folderHandler =
        dynamic_cast<const QVFolderAssetHandler*>(gallery.GetAssetHandler());
    // With D:/Pics shown, D:/Pics/a.jpg is listed either way, but D:/Pics/sub/a.jpg has another
    // parent and is listed only when subfolders are included.
    const bool listed = (folderHandler && folderHandler->IncludesSubfolders()) ||
                        IsSamePath(GetParentPathW(oldPath), shown);
    if (!listed) return true;
    // An item renamed in the program keeps its asset, which has its new name
    // already: a rescan finds the same assets and may keep the list and the
    // cells as they were, so the cells and the list are renewed as for a
    // changed file.
    QVAsset* asset = nullptr;
    if (QVAsset::FindAsset(NimbFile(notice.GetNewPath()), &asset) && asset &&
        gallery.GetAssetHandler()->Contains(asset)) {
        // HandleFileChanged takes the asset from the message's sender, so a local message is
        // enough. It is passed on directly and not broadcast, so it reaches this gallery alone.
        NimbMessage changed(QVAsset::kMsgFileChanged, asset);
        return HandleFileChanged(gallery, changed);
    }
    gallery.UpdateHandler();
    return true;
}

}  // namespace QVGalleryFileNotices
