/*
 * Applies selection changes from the mouse, the keys and pending file requests to the asset
 * handler, using the grid for cell positions and scrolling. Direct changes end in Changed, which
 * marks the selection and updates the status line. Files to select or reveal can be named before a
 * handler exists; they wait until ApplyPendingFiles finds one and turns them into assets.
 */
#include "gallery/QVGallerySelectionModel.h"

#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryStatusLine.h"

// The handler is passed as a reference to a pointer, which may be null; the methods therefore
// fetch it through Handler() and test it on each call.
QVGallerySelectionModel::QVGallerySelectionModel(QVAssetHandler* const& handler,
                                                 QVGalleryGrid& grid,
                                                 QVGalleryStatusLine& statusLine)
    : iHandler(handler), iGrid(grid), iStatusLine(statusLine) {}
QVGallerySelectionModel::~QVGallerySelectionModel() = default;

QVAssetHandler* QVGallerySelectionModel::Handler() const { return iHandler; }

std::vector<QVAsset*> QVGallerySelectionModel::CollectSelected() const {
    std::vector<QVAsset*> selected;
    QVAssetHandler* handler = Handler();
    if (!handler) return selected;
    for (int32_t i = 0; i < handler->GetSelectedCount(); ++i)
        if (QVAsset* asset = handler->GetSelected(i)) selected.push_back(asset);
    return selected;
}

// The handler marks the selection before the status line is asked to update its text.
void QVGallerySelectionModel::Changed() {
    if (QVAssetHandler* handler = Handler()) handler->MarkSelection();
    iStatusLine.UpdateSelectionText();
}

bool QVGallerySelectionModel::IsSelected(const QVAsset* asset) const {
    QVAssetHandler* handler = Handler();
    return asset && handler && handler->IsSelected(asset);
}

// Only an extending click can deselect; a plain click on a selected asset keeps it selected and
// drops the others.
void QVGallerySelectionModel::ClickSelect(QVAsset* asset, bool extend) {
    QVAssetHandler* handler = Handler();
    if (!asset || !handler) return;
    if (extend) {
        if (handler->IsSelected(asset))
            handler->Deselect(asset, true);
        else
            handler->Select(asset, false, true);
    } else {
        handler->Select(asset, true, true);
    }
    Changed();
}

void QVGallerySelectionModel::SetSelected(bool select, QVAsset* asset) {
    QVAssetHandler* handler = Handler();
    if (!asset || !handler) return;
    if (select)
        handler->Select(asset, false, true);
    else
        handler->Deselect(asset, false);
    Changed();
}

void QVGallerySelectionModel::SelectInRect(const QRect& band) {
    QVAssetHandler* handler = Handler();
    if (!handler) return;
    // Normalizing makes bands dragged in any direction compare correctly with the cell rectangles.
    const QRect normal = band.normalized();
    for (int32_t i = 0; i < handler->GetCount(); ++i) {
        QVAsset* asset = handler->GetItem(i);
        // Removed assets are passed over, so the band neither selects nor deselects them.
        if (!asset || asset->IsRemoved()) continue;
        const bool inside = iGrid.GetCellRect(i).intersects(normal);
        if (inside == handler->IsSelected(asset)) continue;
        if (inside)
            handler->Select(asset, false, true);
        else
            handler->Deselect(asset, true);
    }
    Changed();
}

void QVGallerySelectionModel::DeselectAll() {
    QVAssetHandler* handler = Handler();
    if (!handler) return;
    handler->DeselectAll(true);
    Changed();
}

void QVGallerySelectionModel::ToggleSelectAll() {
    QVAssetHandler* handler = Handler();
    if (!handler) return;
    handler->ToggleSelectAll(true);
    Changed();
}

// False means only that there is no handler; an empty list still gives true.
bool QVGallerySelectionModel::SelectAll() {
    QVAssetHandler* handler = Handler();
    if (!handler) return false;
    handler->SelectAll(true);
    Changed();
    return true;
}

// Moves a single selection: Left, Right and Tab by one item, Up and Down by one row of the grid.
// The new item is also scrolled into view. Other keys change nothing.
void QVGallerySelectionModel::HandleArrowKey(int32_t key, bool shift, bool alt) {
    QVAssetHandler* handler = Handler();
    if (!handler) return;
    const int32_t selected = handler->GetSelectedCount();
    QVAsset* current = selected > 0 ? handler->GetSelected(selected - 1) : nullptr;
    // Without a selected item there is no row to start from, so these two keys scroll the grid,
    // whatever the state of Alt.
    if (!current && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        iGrid.HandleScrollKey(key);
        return;
    }
    if (alt) return;
    const int32_t columns = std::max(iGrid.GetColumns(), 1);
    QVAsset* target = nullptr;
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            target = (shift || key == Qt::Key_Backtab) ? handler->PreviousAsset(current, true, true)
                                                       : handler->NextAsset(current, true, true);
            break;
        case Qt::Key_Left:
            target = handler->PreviousAsset(current, true, true);
            break;
        case Qt::Key_Right:
            target = handler->NextAsset(current, true, true);
            break;
        case Qt::Key_Up:
            target = handler->AssetBefore(current, columns, true, true);
            break;
        case Qt::Key_Down:
            target = handler->AssetAfter(current, columns, true, true);
            break;
        default:
            return;
    }
    // Reaching the end yields no new target, and the current selection stays. The first item is
    // the fallback only when nothing was selected.
    if (target && target != current) {
        ClickSelect(target, false);
        iGrid.ScrollToAsset(target);
    } else if (!current && !target) {
        if (QVAsset* first = handler->GetItem(0)) ClickSelect(first, false);
    }
}

// Holds one file at a time: a later call replaces the earlier one, and null withdraws it.
void QVGallerySelectionModel::SetRevealFile(NimbPtr<NimbFile> file) {
    iRevealFile = std::move(file);
}

void QVGallerySelectionModel::AddFileToSelect(NimbPtr<NimbFile> file) {
    if (!file) return;
    // The list is created with its first file, so its existence alone means that a selection was
    // requested.
    if (!iFilesToSelect) iFilesToSelect = std::make_unique<std::vector<NimbPtr<NimbFile>>>();
    iFilesToSelect->push_back(std::move(file));
}

void QVGallerySelectionModel::ClearFilesToSelect() { iFilesToSelect.reset(); }

// Without a handler both requests stay pending for a later call. Selecting comes first and
// revealing second, and either can be present alone.
void QVGallerySelectionModel::ApplyPendingFiles() {
    QVAssetHandler* handler = Handler();
    if (iFilesToSelect && handler) {
        // The requested files replace the old selection, even if none of them turns out to be in
        // the list.
        DeselectAll();
        // Taking the list out of the member makes each request apply once; files added during the
        // loop would start a new list.
        std::unique_ptr<std::vector<NimbPtr<NimbFile>>> files = std::move(iFilesToSelect);
        for (NimbPtr<NimbFile>& file : *files) {
            QVAsset* asset = QVAsset::GetAssetForFile(std::move(file));
            if (!asset) continue;
            // The asset is held as a user while it is tested and selected, then let go. Files
            // whose asset is not in this handler are skipped.
            asset->AddUser();
            if (handler->Contains(asset)) handler->Select(asset, false, true);
            (void)asset->RemoveUser();
        }
        // DeselectAll has already marked the empty selection, so the filled one is marked again,
        // once for all files.
        handler->MarkSelection();
        iStatusLine.UpdateSelectionText();
    }
    // Revealing only scrolls; it does not select the asset.
    if (iRevealFile && handler) {
        QVAsset* asset = QVAsset::GetAssetForFile(std::move(iRevealFile));
        if (asset) {
            asset->AddUser();
            iGrid.ScrollToAsset(asset);
            (void)asset->RemoveUser();
        }
    }
}
