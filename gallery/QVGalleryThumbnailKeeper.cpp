/*
 * Fills the grid's cells with thumbnails, makes, turns and saves them in batches, and bounds how
 * many decoded pictures stay in memory. The batch methods walk the whole list or the selection and
 * end early when the progress window's Update says so; those that write files gather errors and
 * report them once, after the loop. TrimThumbnails releases pictures far from the cells in view;
 * one not yet written is first compressed into iParked, from where SaveThumbnails fetches it back
 * through RestoreParked. An iParked entry holds one user of its asset, so whoever removes an entry
 * must also call RemoveUser. GetAssetsAhead works with the same margin as TrimThumbnails, so both
 * must change together.
 */
#include "gallery/QVGalleryThumbnailKeeper.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVThumbnailMgr.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVFileUtils.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/FQProgressMgr.h"

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// One margin for all galleries of the program, changed through SetMarginScreens. constinit
// guarantees that it has its value before any dynamic initialisation runs.
constinit int32_t gThumbnailMarginScreens = QVGalleryThumbnailKeeper::kDefaultMarginScreens;
// Parked thumbnails are written into the file later, as JPEG again: this
// quality keeps the second compression from showing.
constexpr int kParkedQuality = 95;

}  // namespace

namespace {

// A progress window for one batch; null when the resource is missing (the
// batch then runs without one and cannot be stopped).
NimbPtr<FQProgressMgr> BeginProgress(const char* title, const char* text) {
    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(3);
    if (progress) progress->Begin(Localized(title), Localized(text));
    return progress;
}

// Answers whether the batch may go on; without a window it always may. Callers ask before they
// touch an item, so a stop leaves finished items as they are and the current one unchanged.
bool StepProgress(FQProgressMgr* progress, int32_t remaining, double fraction) {
    return !progress || progress->Update({}, remaining, fraction);
}

// Takes the caller's pointer by reference and empties it, so the window is let go here. The saving
// methods call this before they report failures, which keeps the message from appearing while the
// window is still running.
void EndProgress(NimbPtr<FQProgressMgr>& progress) {
    if (progress) progress->End();
    progress.reset();
}

// One message naming every file that could not be written.
void ReportSaveFailures(const QStringList& failed) {
    (void)ReportFailureList(
        Localized("$$$/QVGalleryErrorSavingThumbnails=An error occurred while saving thumbnails:"),
        failed);
}

// Writes the pictures of one asset into its file. A file the user may not
// write (read-only, another user's, on read-only media) is passed over
// without a word and its pictures are no longer marked for writing, so that
// browsing such files never brings an alert nor a later attempt.
NimbErr WritePictures(QVAsset* asset, bool thumbnail, bool preview) {
    if (!QVThumbnailMgr::MayWriteIntoImage(asset->GetPath())) {
        asset->SetThumbnailModified(false);
        asset->SetPreviewModified(false);
        return kNoErr;
    }
    NimbErr err = kNoErr;
    if (thumbnail && asset->IsThumbnailModified()) err = asset->SaveThumbnail();
    if (preview && asset->IsPreviewModified()) {
        // The preview is tried even when the thumbnail failed, but its error counts only when the
        // thumbnail brought none: one file gives at most one line in the failure list.
        const NimbErr previewErr = asset->SavePreview();
        if (err == kNoErr) err = previewErr;
    }
    // The check of the path can pass and the write still be refused, so a protection error from
    // the save itself is treated the same way: both marks go and the caller sees success.
    if (QVThumbnailMgr::IsProtectionError(err)) {
        asset->SetThumbnailModified(false);
        asset->SetPreviewModified(false);
        return kNoErr;
    }
    return err;
}

}  // namespace

// The handler pointer and the cell size are kept as references to the gallery's own variables, so
// each call sees the list and size of that moment. Those variables must outlive this object.
QVGalleryThumbnailKeeper::QVGalleryThumbnailKeeper(QVAssetHandler* const& handler,
                                                   const int32_t& diaType, QVGalleryGrid& grid,
                                                   const QVGallerySelectionModel& selection)
    : iHandler(handler), iDiaType(diaType), iGrid(grid), iSelection(selection) {}
QVGalleryThumbnailKeeper::~QVGalleryThumbnailKeeper() = default;

// --- thumbnails ------------------------------------------------------------------------------

bool QVGalleryThumbnailKeeper::LoadThumbnails(bool createMissing) {
    const std::vector<QVDiaView*>& cells = iGrid.GetCells();
    // Only cells with an asset count as work. With 8 such cells and 2 of them done, the window is
    // told 6 remaining and a fraction of 0.25.
    int32_t n = 0;
    for (QVDiaView* cell : cells)
        if (cell->GetAsset()) ++n;
    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(3);
    if (progress) {
        progress->SetShowDelay(3);
        progress->Begin(Localized(createMissing ? "$$$/Creating Thumbnails=Creating Thumbnails"
                                                : "$$$/Loading Thumbnails=Loading Thumbnails"),
                        Localized("$$$/Remaining:=Remaining:"));
    }
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    bool stopped = false;
    int32_t done = 0;
    for (QVDiaView* cell : cells) {
        QVAsset* asset = cell->GetAsset();
        // An empty cell is moved away before the progress step, so it takes no part in the count.
        if (!asset) {
            cell->MoveOutOfSight();
            continue;
        }
        if (!StepProgress(progress.get(), n - done, n > 0 ? double(done) / n : 1.0)) {
            stopped = true;
            break;
        }
        ++done;
        NimbPixMap* picture = asset->GetThumbnail();
        if (!picture) picture = asset->LoadThumbnail();
        // A picture is too small only when both sides fall short. For an edge of 160 by 160, a
        // picture of 160 by 107 is kept, while one of 120 by 80 is made anew. When making yields
        // nothing, the cell gets what was there before, which may be null.
        if (createMissing && (!picture || (picture->GetWidth() < edge.width() &&
                                           picture->GetHeight() < edge.height()))) {
            QVSize size{float(edge.width()), float(edge.height())};
            if (NimbPixMap* made = asset->LoadThumbnailOfSize(size)) picture = made;
        }
        cell->SetPicture(picture);
    }
    EndProgress(progress);
    return !stopped;
}

// Scrolls only when no cell shows the asset yet: firstIndex becomes the first index in view, then
// the cells are assigned anew and the slider follows. The second search can still find nothing, so
// callers must test the result.
QVDiaView* QVGalleryThumbnailKeeper::ShowCellOf(QVAsset* asset, int32_t firstIndex) {
    QVDiaView* cell = iGrid.FindDiaView(asset);
    if (cell) return cell;
    iGrid.SetFirstIndex(firstIndex);
    iGrid.AssignCells();
    iGrid.UpdateSlider();
    return iGrid.FindDiaView(asset);
}

// Goes through the whole list as the two preferences ask: what an asset lacks is made, written
// into its file at once and then shown, so the grid follows the batch. A stop keeps whatever was
// written up to then.
void QVGalleryThumbnailKeeper::CreateThumbnailsAndPreviews() {
    QVAssetHandler* handler = iHandler;
    if (!handler) return;
    const bool thumbnails = QVGalleryPrefs::GetSaveThumbnails();
    const bool previews = QVGalleryPrefs::GetSavePreviews();
    const char* title = thumbnails && previews
                            ? "$$$/Creating Previews && Thumbnails=Creating Previews && Thumbnails"
                        : thumbnails ? "$$$/Creating Thumbnails=Creating Thumbnails"
                                     : "$$$/Creating Previews=Creating Previews";
    NimbPtr<FQProgressMgr> progress = BeginProgress(title, "$$$/Remaining:=Remaining:");
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    const int32_t previewEdge = QVGalleryPrefs::GetPreviewSize();
    const int32_t count = handler->GetCount();
    QStringList failed;
    // Files another program changed since they were read are skipped, and named.
    QStringList changed;
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / std::max(count, 1))) break;
        QVAsset* asset = handler->GetItem(i);
        // Removed assets stay in the list and are part of GetCount, so each loop over the list has
        // to pass over them itself.
        if (!asset || asset->IsRemoved() || asset->IsFolder()) continue;
        if (thumbnails && !asset->GetThumbnail()) {
            QVSize size{float(edge.width()), float(edge.height())};
            (void)asset->LoadThumbnailOfSize(size);
        }
        // LoadPreview gets the first chance; a preview is made at the size from the preferences
        // only when it yields none.
        if (previews && !asset->GetPreview() && !asset->LoadPreview()) {
            QVSize size{float(previewEdge), float(previewEdge)};
            (void)asset->LoadPreviewOfSize(size);
        }
        const NimbErr err = WritePictures(asset, thumbnails, previews);
        // Released asset by asset, so that the previews of a long list do not pile up in memory.
        if (previews) asset->ReleasePreview();
        // This error marks a file changed by another program; it goes into its own message and not
        // among the failures.
        if (err == kErrFileBusy)
            changed << asset->GetName();
        else if (err != kNoErr)
            failed << FailedItemText(asset->GetName(), err);
        if (QVDiaView* cell = ShowCellOf(asset, i)) cell->ShowThumbnail(true, true);
    }
    EndProgress(progress);
    iGrid.UpdateSlider();
    if (!failed.isEmpty()) ReportSaveFailures(failed);
    ReportSkippedChangedFiles(changed);
}

// Makes new thumbnails for the selected assets even where they have one already. No file is
// written here: pictures marked as modified wait for SaveThumbnails, or are parked by
// TrimThumbnails until then.
void QVGalleryThumbnailKeeper::RecreateThumbnails() {
    QVAssetHandler* handler = iHandler;
    if (!handler) return;
    // Collected once before the loop, which then works on its own list while ShowCellOf scrolls
    // the grid and reassigns the cells.
    const std::vector<QVAsset*> selected = iSelection.CollectSelected();
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Recreating thumbnails=Recreating thumbnails",
                      "$$$/Remaining thumbnails to be created=Remaining thumbnails to be created");
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    const int32_t count = int32_t(selected.size());
    for (int32_t i = 0; i < count; ++i) {
        // Inside the loop count is at least 1, so the division needs no guard.
        if (!StepProgress(progress.get(), count - i, double(i) / count)) break;
        QVAsset* asset = selected[size_t(i)];
        if (asset->IsRemoved()) continue;
        QVSize size{float(edge.width()), float(edge.height())};
        (void)asset->LoadThumbnailOfSize(size);
        // Should IndexOf answer a negative number, the grid would be scrolled to index 0 instead.
        QVDiaView* cell = ShowCellOf(asset, std::max(handler->IndexOf(asset), 0));
        if (cell) cell->ShowThumbnail(true, true);
    }
    EndProgress(progress);
}

// A direction other than 1 turns anticlockwise. In contrast to RecreateThumbnails the grid is not
// scrolled: a turned picture is handed to a cell only when one shows the asset already. Nothing is
// written into the files here.
void QVGalleryThumbnailKeeper::RotateThumbnails(int32_t direction) {
    const std::vector<QVAsset*> selected = iSelection.CollectSelected();
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Recreating thumbnails=Recreating thumbnails",
                      "$$$/Remaining thumbnails to be created=Remaining thumbnails to be created");
    const int32_t count = int32_t(selected.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / count)) break;
        QVAsset* asset = selected[size_t(i)];
        if (asset->IsRemoved() || asset->IsFolder()) continue;
        NimbPixMap* rotated = asset->RotateThumbnail(direction == 1);
        if (QVDiaView* cell = iGrid.FindDiaView(asset)) cell->SetThumbnailPicture(rotated, true);
    }
    EndProgress(progress);
}

// Works in two passes: the first collects the assets with something to write, so a window opens
// only when there is work and counts just those files; the second writes them. Failed files do not
// change the answer, which is false only after a stop.
bool QVGalleryThumbnailKeeper::SaveThumbnails() {
    QVAssetHandler* handler = iHandler;
    if (!handler) return true;
    const bool previews = QVGalleryPrefs::GetSavePreviews();
    std::vector<QVAsset*> modified;
    for (int32_t i = 0; i < handler->GetCount(); ++i) {
        QVAsset* asset = handler->GetItem(i);
        if (!asset || asset->IsRemoved() || asset->IsFolder()) continue;
        // Parking clears the modified mark, so parked assets have to be looked up in iParked as
        // well, or their pictures would never reach their files.
        if (asset->IsThumbnailModified() || (previews && asset->IsPreviewModified()) ||
            iParked.count(asset) != 0)
            modified.push_back(asset);
    }
    if (modified.empty()) return true;
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Saving Thumbnails=Saving Thumbnails", "$$$/Remaining:=Remaining:");
    QStringList failed;
    // Files another program changed since they were read are skipped, and named.
    QStringList changed;
    bool stopped = false;
    const int32_t count = int32_t(modified.size());
    for (int32_t i = 0; i < count; ++i) {
        // Assets not reached keep their marks and their parked entries, so the next save takes
        // them up again.
        if (!StepProgress(progress.get(), count - i, double(i) / count)) {
            stopped = true;
            break;
        }
        QVAsset* asset = modified[size_t(i)];
        // One parked thumbnail in memory at a time.
        const bool restored = RestoreParked(asset);
        // Must come after RestoreParked: only pictures marked as modified are written, and giving
        // the parked one back sets that mark again.
        const NimbErr err = WritePictures(asset, true, previews);
        // A picture brought back just for writing is let go again; one that was in memory before
        // stays there.
        if (restored) asset->ReleaseThumbnail();
        if (err == kErrFileBusy)
            changed << asset->GetName();
        else if (err != kNoErr)
            failed << FailedItemText(asset->GetName(), err);
    }
    EndProgress(progress);
    if (!failed.isEmpty()) ReportSaveFailures(failed);
    ReportSkippedChangedFiles(changed);
    return !stopped;
}

// --- memory bound ------------------------------------------------------------------

void QVGalleryThumbnailKeeper::SetMarginScreens(int32_t screens) {
    // A negative number counts as 0, which keeps only the screen in view and makes GetAssetsAhead
    // answer with an empty list. Nothing is released here; the new margin counts from the next
    // TrimThumbnails on.
    gThumbnailMarginScreens = std::max(0, screens);
}

int32_t QVGalleryThumbnailKeeper::GetMarginScreens() { return gThumbnailMarginScreens; }

void QVGalleryThumbnailKeeper::TrimThumbnails() {
    // Cells that now show other assets no longer want the old ones' pictures.
    QVThreadDrawThumbnails::DropUnshownJobs();
    // Printing loads every page's thumbnails on purpose.
    const std::vector<QVDiaView*>& cells = iGrid.GetCells();
    QVAssetHandler* handler = iHandler;
    if (!handler || cells.empty() || iGrid.IsPrinting()) return;
    const int32_t screen = int32_t(cells.size());
    const int32_t margin = gThumbnailMarginScreens * screen;
    // With 20 cells, a margin of 3 screens and first index 100, the indexes from 40 up to but not
    // including 180 are kept. Near the start of the list keepFrom turns negative, which simply
    // keeps everything from index 0.
    const int32_t keepFrom = iGrid.GetFirstIndex() - margin;
    const int32_t keepTo = iGrid.GetFirstIndex() + screen + margin;
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    const int32_t count = handler->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        if (i >= keepFrom && i < keepTo) continue;
        QVAsset* asset = handler->GetItem(i);
        if (!asset || !asset->GetThumbnail() || asset->IsFolder()) continue;
        // An editor or another gallery still shows it.
        if (manager ? manager->GetEditorThumbnailSize(asset, nullptr)
                    : iGrid.FindDiaView(asset) != nullptr)
            continue;
        // A thumbnail not yet written into its file (made or turned here)
        // is kept compressed; it comes back from there.
        if (asset->IsThumbnailModified() && !Park(asset)) continue;
        // Reached only when the picture has no unwritten change or a parked copy of it exists, so
        // letting it go loses no work.
        asset->ReleaseThumbnail();
    }
}

// Stores the thumbnail as JPEG in iParked and clears the modified mark; from then on the entry
// itself says that the picture is still to be written. The decoded picture stays until the caller
// releases it.
bool QVGalleryThumbnailKeeper::Park(QVAsset* asset) {
    const NimbPixMap* picture = asset->GetThumbnail();
    if (!picture || picture->IsNull()) return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, hence the plain RGB. A failed compression leaves before iParked
    // or the mark is touched, so the picture still counts as modified.
    if (!picture->GetImage()
             .convertToFormat(QImage::Format_RGB888)
             .save(&buffer, "JPEG", kParkedQuality))
        return false;
    auto [entry, added] = iParked.try_emplace(asset);
    // Parking the same asset again replaces the bytes but adds no second user, because
    // RestoreParked and LetGo give back exactly one for an entry.
    if (added) asset->AddUser();
    entry->second = std::move(jpeg);
    asset->SetThumbnailModified(false);
    return true;
}

// The entry is gone after this call whatever the answer. When the asset has a thumbnail of its
// own, that one wins and the parked bytes are dropped; when the JPEG cannot be decoded, the answer
// is false as well.
bool QVGalleryThumbnailKeeper::RestoreParked(QVAsset* asset) {
    auto found = iParked.find(asset);
    if (found == iParked.end()) return false;
    QImage image;
    // Has to happen before the erase below, which destroys the bytes that are read here.
    const bool decoded = !asset->GetThumbnail() && image.loadFromData(found->second, "JPEG");
    iParked.erase(found);
    (void)asset->RemoveUser();  // the handler still lists it
    if (!decoded) return false;
    // SetThumbnail marks it modified: it is to be written.
    asset->SetThumbnail(
        MakeNimb<NimbPixMap>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    return true;
}

bool QVGalleryThumbnailKeeper::HasParked(const QVAsset* asset) const {
    // The map is keyed by non-const pointers; the cast serves the lookup only and the asset is not
    // changed.
    return iParked.count(const_cast<QVAsset*>(asset)) != 0;
}

namespace {

struct IndexRange {
    int32_t from = 0;  // first index
    int32_t to = 0;    // past the last
};

// The screens a user reaches next from the one starting at `first`: paging on
// is likelier than paging back, and a margin of one screen keeps only the
// neighbours.
std::vector<IndexRange> ScreensAhead(int32_t first, int32_t screen, int32_t count, int32_t margin) {
    std::vector<IndexRange> ranges;
    auto add = [&](int32_t from) {
        // A screen that begins before the list is cut, not shifted: first index 5 with 20 cells
        // asks for -15 and gets the range 0 to 5, without repeating cells in view.
        const int32_t begin = std::max(from, 0);
        const int32_t end = std::min(from + screen, count);
        if (begin < end) ranges.push_back({begin, end});
    };
    // With first index 20, 20 cells, 50 items and margin 2 this gives 40 to 50 and then 0 to 20;
    // the screen from 60 lies past the end and is dropped.
    if (margin >= 1) add(first + screen);
    if (margin >= 2) add(first + 2 * screen);
    if (margin >= 1) add(first - screen);
    return ranges;
}

}  // namespace

// Worked out anew from the grid's position at each call, so a result kept by the caller is out of
// date once the grid scrolls or the list changes.
std::vector<QVAsset*> QVGalleryThumbnailKeeper::GetAssetsAhead() const {
    std::vector<QVAsset*> assets;
    const QVGalleryGrid& grid = iGrid;
    const std::vector<QVDiaView*>& cells = grid.GetCells();
    QVAssetHandler* handler = iHandler;
    if (!handler || cells.empty() || iGrid.IsPrinting()) return assets;
    for (const IndexRange& range : ScreensAhead(grid.GetFirstIndex(), int32_t(cells.size()),
                                                handler->GetCount(), gThumbnailMarginScreens))
        for (int32_t i = range.from; i < range.to; ++i)
            if (QVAsset* asset = handler->GetItem(i)) assets.push_back(asset);
    return assets;
}

// The asset is only compared by address and never read.
bool QVGalleryThumbnailKeeper::IsAhead(const QVAsset* asset) const {
    if (!asset) return false;
    const std::vector<QVAsset*> ahead = GetAssetsAhead();
    return std::find(ahead.begin(), ahead.end(), asset) != ahead.end();
}

// Parked pictures not saved by now are dropped, so SaveThumbnails has to run first when they are
// wanted. The destructor gives no users back, which is why this call is needed at close.
void QVGalleryThumbnailKeeper::LetGo() {
    QVThreadDrawThumbnails::DropUnshownJobs();
    std::unordered_map<QVAsset*, QByteArray> parked;
    // Emptied before the users are given back, so iParked holds no entry whose user is already
    // gone.
    parked.swap(iParked);
    for (auto& [asset, jpeg] : parked) (void)asset->RemoveUser();
}
