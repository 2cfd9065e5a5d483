#pragma once
// The thumbnails of one gallery: loading them for the cells, making,
// remaking, turning and writing them into their files, and keeping memory
// bounded. Decoded thumbnails are kept only for the cells in view and a
// margin of screens before and after them; the others are let go (one that
// still has to be written into its file is parked as JPEG until the gallery
// saves thumbnails) and remade when they come into view again.
//
// Owned by its gallery (QVGallery::GetThumbnails) and used on the
// user-interface thread only. It is handed the places where the gallery keeps
// its asset handler and cell size, the grid whose cells it fills and the
// selection it works on.

#include <QByteArray>
#include <QStringList>
#include <unordered_map>
#include <vector>

class QVAsset;
class QVDiaView;
class QVAssetHandler;
class QVGalleryGrid;
class QVGallerySelectionModel;

class QVGalleryThumbnailKeeper {
public:
    // Screens of thumbnails kept on each side of the cells in view.
    static constexpr int32_t kDefaultMarginScreens = 3;
    static void SetMarginScreens(int32_t screens);
    static int32_t GetMarginScreens();

    QVGalleryThumbnailKeeper(QVAssetHandler* const& handler, const int32_t& diaType,
                             QVGalleryGrid& grid, const QVGallerySelectionModel& selection);
    ~QVGalleryThumbnailKeeper();
    QVGalleryThumbnailKeeper(const QVGalleryThumbnailKeeper&) = delete;
    QVGalleryThumbnailKeeper& operator=(const QVGalleryThumbnailKeeper&) = delete;

    // False when the user stopped it.
    bool LoadThumbnails(bool createMissing);
    void CreateThumbnailsAndPreviews();
    void RecreateThumbnails();
    // direction 0 anticlockwise, 1 clockwise.
    void RotateThumbnails(int32_t direction);
    // False when the user stopped it; every file that failed is reported.
    bool SaveThumbnails();
    void TrimThumbnails();

    // Thumbnails kept compressed for saving (each a user of its asset).
    int32_t GetParkedCount() const { return int32_t(iParked.size()); }
    // Gives a parked thumbnail back to its asset (still to be written) when
    // the asset has none; answers whether it did.
    bool RestoreParked(QVAsset* asset);
    bool HasParked(const QVAsset* asset) const;
    // At close: the thumbnail jobs of the gallery's cells are cancelled and
    // the parked thumbnails let go.
    void LetGo();

    // The assets a user looks at next, in the order their thumbnails are
    // wanted: the screen after the cells in view, the one after that, then
    // the screen before, never beyond the margin of kept thumbnails (what is
    // made for them is not let go at once). Folders and placeholders
    // included; none while printing. The handler keeps the assets.
    std::vector<QVAsset*> GetAssetsAhead() const;
    // Whether the asset is among them; looks at those screens only.
    bool IsAhead(const QVAsset* asset) const;

private:
    // False when the thumbnail could not be compressed (it then stays).
    bool Park(QVAsset* asset);
    // Brings the cell of the asset into view when it is not; null when none shows it.
    QVDiaView* ShowCellOf(QVAsset* asset, int32_t firstIndex);

    QVAssetHandler* const& iHandler;  // the gallery's
    const int32_t& iDiaType;          // the gallery's
    QVGalleryGrid& iGrid;
    const QVGallerySelectionModel& iSelection;
    // Thumbnails made here and not yet written into their files, let go of
    // while out of view: kept as JPEG until SaveThumbnails writes them.
    std::unordered_map<QVAsset*, QByteArray> iParked;
};
