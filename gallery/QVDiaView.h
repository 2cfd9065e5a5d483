#pragma once
// One cell of a gallery grid: the thumbnail of one asset, with title lines
// under it that show the asset manager's visible information columns.
//
// A cell is built from the module "ModuleNewDiaView" 'GADV' (NewCell does it):
// its outer view (iAllContainingSuperView) holds the cell itself, which draws
// the picture, and the title superview with the first title line
// (iReferenceTitle). The gallery places the outer view in its cell superview,
// sizes it (GetCellSize) and lets the cell build its other title lines.
//
// The cell counts as one user of its asset. It shows its own share of the
// asset's thumbnail (the pixels are shared, not copied), so the asset may
// replace or free its picture while a repaint is pending: the cell draws what
// it was given until it is told of the new one. Cells never read or make
// thumbnails while they are given an asset: they queue jobs for the thumbnail
// worker and show no picture until it delivers one. Pictures are QImages, so
// a worker thread may make them; cells take them on the UI thread only.
//
// While deferred drawing is on (after a click on a cell was released) and the
// worker runs, a cell that is asked to draw queues itself instead; the worker
// draws it at idle time.
//
// Object resource members after the picture view's: iTitleSuperView,
// iAllContainingSuperView, iReferenceTitle (references).

#include <QPoint>
#include <QRegion>
#include <QSize>
#include <vector>

#include "nimb/gui/NimbPictureView.h"

class NimbPixMap;
class QVAsset;
class QVDiaTitle;
class QVDigView;
class QVGallery;

class QVDiaView : public NimbPictureView {
    NIMB_DECLARE_CLASS(QVDiaView)
public:
    // The least height of one title line, and the space around the title area.
    static constexpr int32_t kMinTitleLineHeight = 13;
    static constexpr int32_t kTitleAreaPadding = 4;
    // Pixels the mouse must travel before a press becomes a drag.
    static constexpr int32_t kDragThreshold = 3;
    // Selected cells are drawn with each colour channel multiplied by this.
    static constexpr double kSelectedShade = 0.77;
    // Where cells that show nothing are put.
    static constexpr int32_t kOutOfSight = -1000;
    static constexpr int32_t kDiaTypeCount = 3;

    QVDiaView();
    ~QVDiaView() override;

    // Thumbnail edge of a cell type: 82, 114 or 202 for types 0, 1, 2 (other
    // types are clamped into that range).
    static QSize GetThumbnailSize(int32_t diaType);
    // Height of one title line: the full line height of the titles' font
    // (ascent, descent and the row between), at least kMinTitleLineHeight, so
    // descenders and underscores stay inside the line.
    static int32_t GetTitleLineHeight();
    // Cell size for a type and a number of visible information columns:
    // as wide as the thumbnail; as tall when there is no column, else
    // thumbnail + (line height x columns + 4) + 4.
    static QSize GetCellSize(int32_t diaType, int32_t visibleColumns);
    // Program-wide: whether cells may defer their drawing to the worker.
    static void SetDeferDrawing(bool defer);
    static bool GetDeferDrawing();
    // Builds a cell from "ModuleNewDiaView" 'GADV': the outer view comes out
    // of the module (the caller owns it), the module goes. Null (and no outer
    // view) when the resource cannot be built.
    static QVDiaView* NewCell(NimbPtr<NimbView>& outContainer);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool CanAcceptDrag(const NimbDragItem& item) override;
    bool ReceiveDrop(const NimbDragItem& item, const QPoint& point) override;
    // A folder cell and a cell of the gallery the drag started in frame
    // themselves; over any other cell the grid shows where the drop goes.
    void DragHover(bool over) override;
    void Draw(QPainter& painter, const QRect& area) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;
    bool MouseDrag(const QPoint& point, uint32_t modifiers) override;
    bool MouseUp(const QPoint& point, uint32_t modifiers) override;
    QCursor GetCursorAt(const QPoint& point) override;
    // The same as SetThumbnailPicture without redraw.
    void SetPicture(NimbPixMap* picture) override;

    virtual void DrawContent(QPainter& painter, const QRect& area);
    virtual void DrawEmpty(QPainter& painter, const QRect& area);
    // The caption-status icon at the bottom-left corner of the drawn picture.
    virtual void DrawCaptionStatus(QPainter& painter, const QSize& drawnPicture);
    // The frame a cell without a picture shows in the picture's place;
    // answers its size (the caption mark goes at its lower left corner).
    QSize DrawPlaceholder(QPainter& painter);
    // A hook for a badge the asset supplies; none does, so nothing is drawn.
    virtual void DrawAssetBadge(QPainter& painter);
    // A point of this cell in the grid view's coordinates.
    virtual QPoint ConvertToGalleryView(const QPoint& point);
    virtual void MoveOutOfSight();
    // The union of the frames (in the cell superview) of the cells that show
    // selected assets.
    virtual QRegion GetDragRegion();
    // Posts 'UpHa' to the cell once; it then asks the handler to update.
    virtual void PostHandlerUpdate();
    virtual void SetExtraMarkA(bool on);
    virtual void SetExtraMarkB(bool on);
    virtual NimbView* GetAllContainingSuperView() const { return iAllContainingSuperView; }
    virtual void SetDeferAllowed(bool allowed) { iDeferAllowed = allowed; }
    virtual bool IsDeferAllowed() const { return iDeferAllowed; }
    // The cell has an asset, the press came within the double-click time of
    // the last one and at exactly the same point. Remembers tick and point.
    virtual bool IsDoubleClick(const QPoint& point);
    virtual void OpenOnDoubleClick(uint32_t modifiers);
    virtual void ShowCaptionInHelpLine();
    // The caption as the status line shows it: one line, elided to the
    // field's width (whole when there is no field).
    static NimbWString HelpLineText(const NimbWString& caption, NimbView* field);
    // Redraws the cell and its title lines with their selection colours.
    virtual void UpdateAppearance();
    virtual void SetGallery(QVGallery* gallery);
    virtual QVGallery* GetGallery() const { return iGallery; }
    virtual QVAsset* GetAsset() const { return iAsset; }
    // Null: no asset. Queues a load job when the asset has no thumbnail yet.
    virtual void SetAsset(QVAsset* asset);
    // The cell shows a share of the picture (the asset's; null: none); a
    // thumbnail smaller than the cell asks the worker for a bigger one.
    virtual void SetThumbnailPicture(NimbPixMap* picture, bool redraw);
    // A thumbnail the worker just made from the image: shown and redrawn,
    // never sent back for a bigger one.
    virtual void SetMadePicture(NimbPixMap* picture);
    // Shows the asset's thumbnail, making one (or a bigger one) when asked.
    virtual void ShowThumbnail(bool create, bool redraw);
    // Makes one title line per visible information column (line 0 is
    // iReferenceTitle) and lays out picture and titles in the outer view.
    virtual void BuildTitles();
    // The alternative layout: titles in an overlay under the picture.
    virtual void BuildTitleLines();
    virtual void UpdateOverlay();
    virtual NimbView* GetTitleSuperView() const { return iTitleSuperView; }
    virtual void UpdateTitles(bool redraw);
    // Null out of range.
    virtual QVDiaTitle* GetTitleAt(int32_t index) const;
    virtual int32_t GetTitleCount() const { return int32_t(iTitles.size()); }
    virtual void ShowDropHighlight();
    virtual void HideDropHighlight();
    virtual void DrawDropHighlight(bool show);
    virtual bool IsDropHighlightShown() const { return iDropHighlight; }

    // The cell's background, darkened when its asset is selected and nothing
    // is being printed.
    QColor GetCellColor() const;
    // The thumbnail edge of the gallery's cell type (type 1 without gallery).
    QSize GetGalleryThumbnailSize() const;
    bool IsPictureTheAssets() const { return iPictureIsAssets; }
    bool IsPressedOnAsset() const { return iPressedOnAsset; }

    // Shared with the title lines: the selection rules of a released click.
    void SelectOnRelease(uint32_t modifiers);
    // The drop of items of the same gallery onto this cell: reorders them.
    bool ReorderDrop(const NimbDragItem& item);
    // The folder a drop onto this cell goes into: the cell's folder item,
    // unless it is one of the dragged ones; empty for any other cell.
    NimbWString DropFolder() const;

private:
    static QColor Darken(const QColor& color);
    void StartSelectionDrag();
    void UpdateOverlayGeometry();

    NimbView* iTitleSuperView = nullptr;          // in the outer view
    NimbView* iAllContainingSuperView = nullptr;  // owned by its superview or the taker
    QVDiaTitle* iReferenceTitle = nullptr;        // in the title superview
    QVGallery* iGallery = nullptr;
    std::vector<QVDiaTitle*> iTitles;  // line 0 first; the views own them
    QVDigView* iOverlay = nullptr;     // in the gallery's cell superview
    QVAsset* iAsset = nullptr;         // one user counted
    uint32_t iLastClickTick = 0;
    QPoint iLastClickPoint{-1, -1};
    QPoint iPressPoint;
    bool iHasClick = false;
    bool iPictureIsAssets = false;
    bool iPressedOnAsset = false;
    bool iSelectionChangedByPress = false;
    bool iDragging = false;
    bool iUpdatePosted = false;
    bool iInternalDrag = false;
    bool iDeferAllowed = true;
    bool iDropHighlight = false;
    bool iExtraMarkA = false;
    bool iExtraMarkB = false;
};
