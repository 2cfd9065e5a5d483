#pragma once
// What is selected in one gallery: the selection itself lives in the
// gallery's asset handler; this part changes it for clicks, rubber bands and
// arrow keys, keeps the marked list and the selection text in step with it,
// and remembers what a drag into the grid asked for (copy or move, the files
// to select and the file to scroll to after the next update).
//
// Owned by its gallery (QVGallery::GetSelection) and used on the
// user-interface thread only. It is handed the place where the gallery keeps
// its asset handler, the grid it scrolls and the status line it updates.

#include <QRect>
#include <memory>
#include <vector>

#include "nimb/NimbFile.h"

class QVAsset;
class QVAssetHandler;
class QVGalleryGrid;
class QVGalleryStatusLine;

class QVGallerySelectionModel {
public:
    QVGallerySelectionModel(QVAssetHandler* const& handler, QVGalleryGrid& grid,
                            QVGalleryStatusLine& statusLine);
    ~QVGallerySelectionModel();
    QVGallerySelectionModel(const QVGallerySelectionModel&) = delete;
    QVGallerySelectionModel& operator=(const QVGallerySelectionModel&) = delete;

    // The selected assets that are not placeholders, in selection order.
    std::vector<QVAsset*> CollectSelected() const;
    bool IsSelected(const QVAsset* asset) const;
    void ClickSelect(QVAsset* asset, bool extend);
    void SetSelected(bool select, QVAsset* asset);
    // Selects the cells the band (grid coordinates) touches, deselects the others.
    void SelectInRect(const QRect& band);
    // Qt key codes (Tab, Left, Right, Up, Down).
    void HandleArrowKey(int32_t key, bool shift, bool alt);
    void DeselectAll();
    void ToggleSelectAll();
    // False without a handler.
    bool SelectAll();

    bool IsDropCopy() const { return iDropCopies; }
    void SetDropCopy(bool copy) { iDropCopies = copy; }
    void SetAnchor(int32_t index) { iAnchor = index; }

    // What the next delayed update selects and scrolls to (files a drop
    // brought in); each file becomes an asset only then.
    void SetRevealFile(NimbPtr<NimbFile> file);
    void AddFileToSelect(NimbPtr<NimbFile> file);
    void ClearFilesToSelect();
    void ApplyPendingFiles();

private:
    QVAssetHandler* Handler() const;
    // The marked list and the selection text follow the selection.
    void Changed();

    QVAssetHandler* const& iHandler;  // the gallery's
    QVGalleryGrid& iGrid;
    QVGalleryStatusLine& iStatusLine;
    int32_t iAnchor = -1;
    bool iDropCopies = false;
    std::unique_ptr<std::vector<NimbPtr<NimbFile>>> iFilesToSelect;
    NimbPtr<NimbFile> iRevealFile;
};
