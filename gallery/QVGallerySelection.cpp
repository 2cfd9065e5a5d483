/*
 * Turns clicks, rubber bands and keys into changes of the asset handler's selection, and opens or
 * reveals what is selected. The handler holds the selection; the gallery keeps no copy of its own.
 * Each method that changes it ends in SelectionChanged, which marks the new state and refreshes
 * the selection text. The opening methods first take a list from CollectSelected and then send it
 * to the editor, the shell or a folder view. Without a handler, the selection methods do nothing.
 */
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntryControl.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVShell.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSaveFailureText.h"

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

}  // namespace

// --- selection ----------------------------------------------------------------------------

std::vector<QVAsset*> QVGallery::CollectSelected() const {
    // The result is a separate list, so callers can loop over it while opening items changes the
    // selection. It holds plain pointers and takes no hold on the assets.
    std::vector<QVAsset*> selected;
    if (!iHandler) return selected;
    for (int32_t i = 0; i < iHandler->GetSelectedCount(); ++i)
        if (QVAsset* asset = iHandler->GetSelected(i)) selected.push_back(asset);
    return selected;
}

// Called once after a whole batch of changes, not per asset. The text is refreshed even when there
// is no handler.
void QVGallery::SelectionChanged() {
    if (iHandler) iHandler->MarkSelection();
    UpdateSelectionText();
}

// An extending click toggles one asset and leaves the others alone. A plain click passes true as
// Select's second argument, making the asset the whole selection.
void QVGallery::ClickSelect(QVAsset* asset, bool extend) {
    if (!asset || !iHandler) return;
    if (extend) {
        if (iHandler->IsSelected(asset))
            iHandler->Deselect(asset, true);
        else
            iHandler->Select(asset, false, true);
    } else {
        iHandler->Select(asset, true, true);
    }
    SelectionChanged();
}

// Sets a definite state, so repeating the call does not flip the asset back as an extending click
// would.
void QVGallery::SetSelected(bool select, QVAsset* asset) {
    if (!asset || !iHandler) return;
    if (select)
        iHandler->Select(asset, false, true);
    else
        iHandler->Deselect(asset, false);
    SelectionChanged();
}

// The band replaces the selection among items not removed: those it touches are selected, the
// others deselected. It walks the handler's whole list, not just the cells on screen.
void QVGallery::SelectInRect(const QRect& band) {
    if (!iHandler) return;
    // A band dragged up or left has negative width or height and would not intersect properly. One
    // from (200, 150) to (50, 40) is turned round to start at the upper left.
    const QRect normal = band.normalized();
    for (int32_t i = 0; i < iHandler->GetCount(); ++i) {
        QVAsset* asset = iHandler->GetItem(i);
        if (!asset || asset->IsRemoved()) continue;
        const bool inside = GetCellRect(i).intersects(normal);
        // Assets already in the right state are skipped, so the handler is called only for real
        // changes.
        if (inside == iHandler->IsSelected(asset)) continue;
        if (inside)
            iHandler->Select(asset, false, true);
        else
            iHandler->Deselect(asset, true);
    }
    SelectionChanged();
}

void QVGallery::DeselectAll() {
    if (!iHandler) return;
    iHandler->DeselectAll(true);
    SelectionChanged();
}

void QVGallery::ToggleSelectAll() {
    if (!iHandler) return;
    iHandler->ToggleSelectAll(true);
    SelectionChanged();
}

bool QVGallery::IsAssetSelected(const QVAsset* asset) const {
    return asset && iHandler && iHandler->IsSelected(asset);
}

void QVGallery::HandleArrowKey(int32_t key, bool shift, bool alt) {
    if (!iHandler) return;
    const int32_t selected = iHandler->GetSelectedCount();
    // The last entry in the handler's selection is the one the keys move from.
    QVAsset* current = selected > 0 ? iHandler->GetSelected(selected - 1) : nullptr;
    // With nothing selected, Up and Down scroll the view instead. This comes before the Alt test,
    // so it holds with Alt pressed too.
    if (!current && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        HandleScrollKey(key);
        return;
    }
    if (alt) return;
    // Up and Down move by a whole row, so the step must be at least 1. With 5 columns, Down from
    // item 7 aims at item 12.
    const int32_t columns = std::max(iColumns, 1);
    QVAsset* target = nullptr;
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Qt normally reports Shift+Tab as Key_Backtab, so either form goes backwards.
            target = (shift || key == Qt::Key_Backtab)
                         ? iHandler->PreviousAsset(current, true, true)
                         : iHandler->NextAsset(current, true, true);
            break;
        case Qt::Key_Left:
            target = iHandler->PreviousAsset(current, true, true);
            break;
        case Qt::Key_Right:
            target = iHandler->NextAsset(current, true, true);
            break;
        case Qt::Key_Up:
            target = iHandler->AssetBefore(current, columns, true, true);
            break;
        case Qt::Key_Down:
            target = iHandler->AssetAfter(current, columns, true, true);
            break;
        default:
            return;
    }
    // At the end of the list, a missing or unchanged target leaves the selection as it is. If
    // nothing was selected and no target was found, the first item is taken.
    if (target && target != current) {
        ClickSelect(target, false);
        ScrollToAsset(target);
    } else if (!current && !target) {
        if (QVAsset* first = iHandler->GetItem(0)) ClickSelect(first, false);
    }
}

// --- opening items ------------------------------------------------------------------------

void QVGallery::OpenEditorFor(QVAsset* asset) {
    // The handler is made current before the editor is shown. Only when there is no editor manager
    // is the edit broadcast instead; the result of ShowEditorFor is not looked at.
    if (!iHandler || !asset) return;
    // The marked images are what the editor steps through.
    iHandler->MakeCurrent();
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) {
        (void)editors->ShowEditorFor(iHandler, asset, true, false);
        return;
    }
    iHandler->BroadcastEdited();
}

void QVGallery::OpenSelection() {
    const std::vector<QVAsset*> selected = CollectSelected();
    std::vector<QVAsset*> images;
    // Folders and removed assets do not count, so one picture selected along with two folders
    // still opens the normal single editor.
    for (QVAsset* asset : selected)
        if (!asset->IsRemoved() && !asset->IsFolder()) images.push_back(asset);
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (images.size() == 1) {
        OpenEditorFor(images.front());
        return;
    }
    // Shared editing needs both managers; without them only the first picture opens, or nothing if
    // there is none.
    if (!editors || !descriptions) {
        if (!images.empty()) OpenEditorFor(images.front());
        return;
    }
    // Several pictures, or none, share one editor on a temporary copy of the
    // multi-edit description; its save writes into each of them (none: the
    // user fills a description to apply later).
    QVClipboard* multi = descriptions->GetMultiEditClipboard();
    QVClipboard* copy = descriptions->NewTempClipboard(multi);
    if (!copy) return;
    auto made = MakeNimb<QVAssetHandler>();
    // On failure the smart pointer still owns the handler and frees it, so only the description
    // copy has to be released by hand.
    if (made->Init() != kNoErr) {
        copy->Release();
        return;
    }
    QVAssetHandler* handler = made.release();
    // This reference keeps the handler alive while it is filled and handed over; it is dropped at
    // the end, even if no editor came up.
    handler->Retain();
    for (QVAsset* asset : images) handler->AddAsset(asset);
    // Every field starts as an empty plain text: nothing is inserted that
    // the user did not type.
    for (int32_t i = 0; i < editors->GetDefinitionCount(false); ++i) {
        const QVEntryControl* definition = editors->GetDefinitionAt(i, false);
        // The picture field is not blanked; it stays as the copy has it.
        if (!definition || definition->GetId() == QVEditorMgr::kPictureFieldId) continue;
        QVClipboard::Entry entry;
        int32_t record = -1, dataset = -1;
        definition->GetRecordAndDataset(record, dataset);
        (void)copy->FindEntry(record, dataset, entry);
        entry.kind = 0;
        entry.text.clear();
        (void)copy->PutEntry(entry);
    }
    if (QVEditor* editor = editors->EditDescription(copy)) {
        editor->SetMultipleFiles(true);
        editor->SetHandlerViewer(true);
        editor->SetAssetHandler(handler);
    }
    // The editor holds what it keeps.
    (void)handler->Release();
    copy->Release();
}

void QVGallery::OpenSelectedItems() {
    const std::vector<QVAsset*> selected = CollectSelected();
    QStringList refused;
    // One item that fails does not stop the rest. Refused files are collected by name for a single
    // report, while the result of opening a folder is ignored.
    for (QVAsset* asset : selected) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        if (asset->IsFolder()) {
            (void)OpenFolderCopy(*file);
            continue;
        }
        // The shell refuses programs and desktop entries: opening a picture's
        // neighbour never runs code.
        if (OpenWithShell(file) != kNoErr) refused << file->GetName();
    }
    (void)ReportFailureList(Localized("$$$/QVGallery_CannotOpen=These items could not be opened:"),
                            refused);
}

// A folder is opened itself; for a file, the folder that contains it is opened. Failures are not
// reported.
void QVGallery::RevealSelectedItems() {
    for (QVAsset* asset : CollectSelected()) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        if (asset->IsFolder())
            (void)OpenWithShell(file);
        else
            (void)OpenContainingFolder(file);
    }
}
