#pragma once
// The grid of one gallery: the cells in the cell superview, how many columns
// and rows of them fit, which asset the first cell shows, and the scroll bar
// beside them. The cells are subviews of the cell superview (the window owns
// them); the grid lists them and gives them their assets.
//
// Owned by its gallery and used on the user-interface thread only. The
// gallery hands it what it reads when it is made (Needs); the grid calls
// back only for the size of the window's other parts, a redraw of the whole
// window and the note that the cells show other assets.

#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class NimbControl;
class NimbMessageHandler;
class NimbObject;
class NimbView;
class QVAsset;
class QVAssetHandler;
class QVDiaView;
class QVGallery;
class QVGalleryWin;

class QVGalleryGrid {
public:
    // Margin before the first cell and between cells.
    static constexpr int32_t kCellGap = 8;

    // Columns, rows and first asset of the grid, kept while sheets are printed.
    struct Shape {
        int32_t columns = 1;
        int32_t rows = 1;
        int32_t first = 0;
        bool fitting = true;
    };

    // What the grid reads of its gallery. The references are the gallery's
    // own fields: they change when the gallery gets its window, another
    // list or another cell size.
    struct Needs {
        QVGallery* cellOwner;  // the gallery the cells answer to
        QVGalleryWin* const& window;
        QVAssetHandler* const& handler;
        const int32_t& diaType;  // 0 small, 1 medium, 2 large
        // The window's size minus the cell area's (the layout knows it).
        std::function<QSize()> chromeSize;
        // Lays out and redraws the whole window (the first cell moved).
        std::function<void()> redraw;
        // The cells show other assets now.
        std::function<void()> cellsAssigned;
    };

    explicit QVGalleryGrid(Needs needs);
    ~QVGalleryGrid();
    QVGalleryGrid(const QVGalleryGrid&) = delete;
    QVGalleryGrid& operator=(const QVGalleryGrid&) = delete;

    // The views of the gallery's resource: the cell superview and the slider
    // that holds the scroll bar. ConnectScrollBar lets the bar (and the wheel
    // over the cells) scroll the grid and sends the slider's command to the target.
    void SetViews(NimbView* cellSuperview, NimbControl* slider);
    void ConnectScrollBar(NimbMessageHandler* commandTarget);
    NimbView* GetCellSuperview() const { return iCellSuperview; }
    NimbControl* GetSlider() const { return iSlider; }
    // At close: the cells no longer know the gallery.
    void DetachCells();

    int32_t GetColumns() const { return iColumns; }
    int32_t GetRows() const { return iRows; }
    int32_t GetFirstIndex() const { return iFirstIndex; }
    void SetFirstIndex(int32_t index) { iFirstIndex = index; }
    const std::vector<QVDiaView*>& GetCells() const { return iCells; }
    Shape GetShape() const { return {iColumns, iRows, iFirstIndex, iFitting}; }
    void SetShape(const Shape& shape);
    bool IsFitting() const { return iFitting; }
    void SetFitting(bool fit) { iFitting = fit; }
    // The next BuildCells makes the cells again even when the shape is the same.
    void RequestRebuild() { iRebuildCells = true; }
    // While contact sheets are printed the grid keeps the sheet's shape.
    bool IsPrinting() const { return iPrinting; }
    void SetPrinting(bool printing) { iPrinting = printing; }

    // The cell size of the gallery's dia type with the visible information lines.
    QSize GetCellSize() const;
    // Columns, rows and the window size of whole cells for a window size;
    // with `nearest` the nearest count of cells, else the cells that fit.
    void ComputeGridForSize(const QSize& windowSize, bool nearest, int32_t* outColumns,
                            int32_t* outRows, QSize* outSize) const;
    // Whole cells nearest to the window's size, unless printing, zoomed or not fitting.
    bool UseNearestCells() const;
    void UpdateGrid();
    void BuildCells();
    // RequestRebuild, then BuildCells.
    void RebuildCells();
    void ClearCells();
    void AssignCells();
    QVDiaView* FindDiaView(const QVAsset* asset) const;
    bool HasDiaView(const NimbObject* view, int32_t* outIndex) const;
    int32_t GetCellIndex(const QVDiaView* cell) const;
    void PrepareCellsForPrinting();
    void ClearEmptyCells();
    QRect GetCellRect(int32_t index) const;

    // Scroll position 0..1 (the scroll bar mirrors it).
    double GetSliderValue() const { return iSliderValue; }
    void SetSliderValue(double value);
    bool CanScrollUp() const;
    bool CanScrollDown() const;
    int32_t ScrollRowDown();
    int32_t ScrollRowUp();
    void ScrollToSlider();
    void UpdateSlider();
    void SnapFirstIndex();
    void ScrollToAsset(QVAsset* asset);
    void HandleScrollKey(int32_t key);
    // The slider's command: the grid follows the slider's value.
    bool HandleSliderCommand(bool query);

private:
    void Redraw();
    int32_t VisibleLineCount() const;
    // Rows of assets below the visible ones (negative when all fit).
    int32_t HiddenRows() const;
    int32_t AssetCount() const;

    const Needs iNeeds;
    NimbView* iCellSuperview = nullptr;
    NimbControl* iSlider = nullptr;  // a subview of the window
    int32_t iColumns = 1;
    int32_t iRows = 1;
    int32_t iBuiltColumns = 0;
    int32_t iBuiltRows = 0;
    int32_t iBuiltLineCount = -1;
    std::vector<QVDiaView*> iCells;  // subviews of the cell superview, not owned here
    int32_t iFirstIndex = 0;
    bool iFitting = true;
    bool iRebuildCells = false;
    bool iPrinting = false;
    double iSliderValue = 0.0;
    double iSliderLineStep = 0.0;
    double iSliderPageStep = 0.0;
};
