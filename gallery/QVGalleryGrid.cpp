/*
 * Lays out a gallery's assets as a scrolling grid of reusable cells. The state everything follows
 * is iFirstIndex, the list index of the first cell: keys and ScrollToAsset change it directly,
 * while slider and scroll bar change iSliderValue, a fraction from 0 to 1 that ScrollToSlider
 * turns into an index. UpdateGrid sets the row and column counts, BuildCells makes views for them,
 * AssignCells fills those views, and UpdateSlider brings slider and bar back in line. The grid
 * reaches its owner through iNeeds, whose callbacks may be unset.
 */
#include "gallery/QVGalleryGrid.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/gui/NimbControl.h"

namespace {

// The scroll bar widget inside the slider view: made on first use.
QScrollBar* ScrollBarOf(NimbControl* slider) {
    if (!slider) return nullptr;
    QWidget* host = slider->GetWidget();
    if (!host) return nullptr;
    // Finds the bar an earlier call made, so repeated calls return the same one. Layout and bar
    // are children of the host and go with it.
    if (auto* bar = host->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QScrollBar(Qt::Vertical, host);
    layout->addWidget(bar);
    return bar;
}

}  // namespace

QVGalleryGrid::QVGalleryGrid(Needs needs) : iNeeds(std::move(needs)) {}
QVGalleryGrid::~QVGalleryGrid() = default;

void QVGalleryGrid::SetViews(NimbView* cellSuperview, NimbControl* slider) {
    iCellSuperview = cellSuperview;
    iSlider = slider;
}

void QVGalleryGrid::ConnectScrollBar(NimbMessageHandler* commandTarget) {
    if (!iSlider) return;
    iSlider->SetCommandTarget(commandTarget);
    QScrollBar* bar = ScrollBarOf(iSlider);
    if (!bar) return;
    // The bar lies beside the cells, not around them: the wheel over the
    // cells reaches it through their superview.
    if (iCellSuperview) iCellSuperview->SetWheelScrollBar(bar);
    // UpdateSlider sets qvUpdating while it writes range and value, and signals from that time are
    // dropped here; otherwise an update would come back as a scroll. The bar counts in rows: with
    // 10 hidden rows, a value of 5 becomes 0.5.
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this, bar](int value) {
        if (bar->property("qvUpdating").toBool()) return;
        const int hidden = bar->maximum();
        SetSliderValue(hidden > 0 ? double(value) / hidden : 0.0);
        ScrollToSlider();
    });
}

void QVGalleryGrid::DetachCells() {
    if (iSlider) iSlider->SetCommandTarget(nullptr);
    // The cells point at the gallery; they go with the window.
    for (QVDiaView* cell : iCells) cell->SetGallery(nullptr);
    iCells.clear();
}

// Takes the values unchecked. AssignCells snaps the first index later, except while printing, and
// BuildCells notices a new shape by comparing it with the built counts.
void QVGalleryGrid::SetShape(const Shape& shape) {
    iColumns = shape.columns;
    iRows = shape.rows;
    iFirstIndex = shape.first;
    iFitting = shape.fitting;
}

int32_t QVGalleryGrid::AssetCount() const {
    const QVAssetHandler* handler = iNeeds.handler;
    return handler ? handler->GetCount() : 0;
}

// --- cells ----------------------------------------------------------------------------

int32_t QVGalleryGrid::VisibleLineCount() const {
    const QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    // The count goes into the cell size, which is why BuildCells also rebuilds when it changes.
    return mgr ? mgr->GetVisibleColumnCount() : 0;
}

QSize QVGalleryGrid::GetCellSize() const {
    return QVDiaView::GetCellSize(iNeeds.diaType, VisibleLineCount());
}

bool QVGalleryGrid::UseNearestCells() const {
    const QVGalleryWin* window = iNeeds.window;
    return !iPrinting && iFitting && !(window && window->IsZoomed());
}

void QVGalleryGrid::ComputeGridForSize(const QSize& windowSize, bool nearest, int32_t* outColumns,
                                       int32_t* outRows, QSize* outSize) const {
    const QSize chrome = iNeeds.chromeSize ? iNeeds.chromeSize() : QSize(0, 0);
    const QSize cell = GetCellSize();
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int contentW = windowSize.width() - chrome.width();
    const int contentH = windowSize.height() - chrome.height();
    // With a gap of 10, a step of 110 and 510 of content width, (510 - 10) / 110 gives 4 whole
    // columns; nearest adds half a step, and 555 / 110 gives 5. The count is at least 1, however
    // small the window.
    const int columns =
        std::max(1, (contentW - kCellGap + (nearest ? stepX / 2 : 0)) / std::max(stepX, 1));
    const int rows =
        std::max(1, (contentH - kCellGap + (nearest ? stepY / 2 : 0)) / std::max(stepY, 1));
    if (outColumns) *outColumns = columns;
    if (outRows) *outRows = rows;
    // The window size that holds exactly these cells, with one gap more than there are cells each
    // way. Five columns of the example need 110 * 5 + 10 = 560, plus the chrome.
    if (outSize)
        *outSize = QSize(stepX * columns + kCellGap + chrome.width(),
                         stepY * rows + kCellGap + chrome.height());
}

void QVGalleryGrid::UpdateGrid() {
    QVGalleryWin* window = iNeeds.window;
    if (!window) return;
    // The cells that fit the window as it is. The nearest count is for
    // proposing a size of whole cells; a window the user sized otherwise
    // (the window system has the last word) would get a column cut by the
    // scroll bar.
    ComputeGridForSize(window->GetSize(), false, &iColumns, &iRows, nullptr);
}

void QVGalleryGrid::BuildCells() {
    const int32_t lines = VisibleLineCount();
    // Cells are kept as long as shape and line count match what was built. An empty list forces
    // another try, for instance after an earlier call found no superview.
    if (!iRebuildCells && iRows == iBuiltRows && iColumns == iBuiltColumns &&
        lines == iBuiltLineCount && !iCells.empty())
        return;
    iRebuildCells = false;
    // The plain pointers go first, because the views they point at sit in the containers removed
    // below.
    iCells.clear();
    if (!iCellSuperview) return;
    while (!iCellSuperview->GetSubviews().empty())
        (void)iCellSuperview->RemoveSubview(iCellSuperview->GetSubviews().back());
    const QSize cell = GetCellSize();
    for (int32_t row = 0; row < iRows; ++row) {
        for (int32_t column = 0; column < iColumns; ++column) {
            NimbPtr<NimbView> container;
            QVDiaView* dia = QVDiaView::NewCell(container);
            if (!dia || !container) {
                qWarning("QVGallery: a gallery cell could not be built");
                // Ends the outer loop together with the inner one; the cells built so far stay in
                // use.
                row = iRows;
                break;
            }
            dia->SetGallery(iNeeds.cellOwner);
            dia->SetPicture(nullptr);
            container->MoveTo(kCellGap + column * (cell.width() + kCellGap),
                              kCellGap + row * (cell.height() + kCellGap));
            container->SetSize(cell.width(), cell.height());
            iCellSuperview->AddSubview(std::move(container));
            dia->BuildTitles();
            iCells.push_back(dia);
        }
    }
    iCellSuperview->Refresh();
    iBuiltRows = iRows;
    iBuiltColumns = iColumns;
    iBuiltLineCount = lines;
}

void QVGalleryGrid::RebuildCells() {
    RequestRebuild();
    BuildCells();
}

void QVGalleryGrid::ClearCells() {
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset()) cell->SetAsset(nullptr);
}

void QVGalleryGrid::AssignCells() {
    // On screen the first index is brought to a valid row start before use; while printing it is
    // taken as it stands.
    if (!iPrinting) SnapFirstIndex();
    QVAssetHandler* handler = iNeeds.handler;
    const int32_t count = handler ? handler->GetCount() : 0;
    NimbView* content = iCellSuperview;
    // Updates are held back while the cells change. The earlier state is put back rather than
    // plain true, because ScrollToSlider calls this with updates already off and wants them to
    // stay off.
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    for (size_t i = 0; i < iCells.size(); ++i) {
        QVDiaView* cell = iCells[i];
        const int32_t index = iFirstIndex + int32_t(i);
        // Cells beyond the end get null. With 23 items, 12 cells and first index 12, the last cell
        // stands for index 23 and stays empty.
        QVAsset* asset = index < count ? handler->GetItem(index) : nullptr;
        if (asset != cell->GetAsset()) cell->SetAsset(asset);
        // Past the folder's last item the grid shows its own background: no empty cells.
        if (NimbView* box = cell->GetAllContainingSuperView()) box->SetVisible(asset != nullptr);
        cell->UpdateAppearance();
    }
    if (content) (void)content->SetUpdatesEnabled(wasEnabled);
    if (iNeeds.cellsAssigned) iNeeds.cellsAssigned();
    // The screens ahead moved with the cells.
    QVThreadDrawThumbnails::LookAhead();
}

QVDiaView* QVGalleryGrid::FindDiaView(const QVAsset* asset) const {
    // Empty cells hold null too, so without this test a null asset would match the first of them.
    if (!asset) return nullptr;
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset() == asset) return cell;
    return nullptr;
}

bool QVGalleryGrid::HasDiaView(const NimbObject* view, int32_t* outIndex) const {
    // Only addresses are compared, so any object may be asked about. When nothing matches,
    // outIndex is left alone, which GetCellIndex relies on.
    for (size_t i = 0; i < iCells.size(); ++i) {
        if (iCells[i] == view) {
            if (outIndex) *outIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

int32_t QVGalleryGrid::GetCellIndex(const QVDiaView* cell) const {
    // Starts one past the last cell, so an unknown cell gets an index just beyond the visible
    // ones: 24 for 12 cells and first index 12.
    int32_t position = int32_t(iCells.size());
    (void)HasDiaView(cell, &position);
    return iFirstIndex + position;
}

void QVGalleryGrid::PrepareCellsForPrinting() {
    for (QVDiaView* cell : iCells) {
        cell->SetBackgroundColor(Qt::white);
        cell->Refresh();
    }
}

void QVGalleryGrid::ClearEmptyCells() {
    for (QVDiaView* cell : iCells)
        if (!cell->GetAsset()) cell->MoveOutOfSight();
}

QRect QVGalleryGrid::GetCellRect(int32_t index) const {
    const QSize cell = GetCellSize();
    const int32_t columns = std::max(iColumns, 1);
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int x = stepX * (index % columns) + kCellGap;
    // The position is relative to the scrolled view. With 4 columns and first index 4, item 9 lies
    // in column 1 and list row 2, which is row 1 on screen; items above the view get a negative y.
    const int y = stepY * (index / columns) + kCellGap - stepY * (iFirstIndex / columns);
    return QRect(QPoint(x, y), cell);
}

// --- scrolling ----------------------------------------------------------------------------

int32_t QVGalleryGrid::HiddenRows() const {
    const int32_t columns = std::max(iColumns, 1);
    // Rounds the row count up: 23 items in 4 columns make 26 / 4 = 6 rows, and with 3 on screen 3
    // are hidden. The result is negative when there is room to spare, so callers that need a count
    // clamp it at 0.
    return (AssetCount() + columns - 1) / columns - iRows;
}

void QVGalleryGrid::SetSliderValue(double value) { iSliderValue = std::clamp(value, 0.0, 1.0); }

void QVGalleryGrid::UpdateSlider() {
    const int32_t hidden = HiddenRows();
    const int32_t count = AssetCount();
    const int32_t columns = std::max(iColumns, 1);
    if (hidden > 0) {
        SnapFirstIndex();
        // Steps and value are fractions of the hidden rows. With 4 hidden, 3 shown, 4 columns and
        // first index 4, the line step is 0.25, the page step 0.75 and the value 0.25.
        iSliderLineStep = 1.0 / hidden;
        iSliderPageStep = double(iRows) / hidden;
        SetSliderValue(double(iFirstIndex / columns) / hidden);
    } else {
        iSliderLineStep = 0.0;
        iSliderPageStep = 0.0;
        SetSliderValue(0.0);
    }
    const bool enabled = iRows * columns < count;
    if (!iSlider) return;
    // The slider control holds whole thousandths, which HandleSliderCommand divides by 1000 again.
    iSlider->SetValue(int32_t(std::lround(iSliderValue * 1000)));
    iSlider->SetEnabled(enabled);
    if (QScrollBar* bar = ScrollBarOf(iSlider)) {
        // Set before setRange, since a narrower range can change the bar's value and send the
        // signal by itself.
        bar->setProperty("qvUpdating", true);
        bar->setRange(0, std::max(hidden, 0));
        bar->setPageStep(std::max(iRows, 1));
        bar->setSingleStep(1);
        bar->setValue(iFirstIndex / columns);
        bar->setEnabled(enabled);
        bar->setProperty("qvUpdating", false);
    }
    iSlider->Refresh();
}

void QVGalleryGrid::ScrollToSlider() {
    const int32_t columns = std::max(iColumns, 1);
    // With 10 hidden rows, 4 columns and a value of 0.5 this gives 20. A value of 0.55 gives 22,
    // inside a row, and AssignCells then snaps it back to 20.
    const int32_t first = int32_t(std::max(0, HiddenRows()) * iSliderValue * columns);
    if (first == iFirstIndex) return;
    iFirstIndex = first;
    NimbView* content = iCellSuperview;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    // AssignCells skips SetAsset for a cell whose asset is unchanged, so the cells are emptied
    // first to have all of them set anew.
    ClearCells();
    AssignCells();
    if (content) {
        (void)content->SetUpdatesEnabled(wasEnabled);
        content->Refresh();
    }
    // Moves slider and bar to the row that was really reached after snapping.
    UpdateSlider();
}

void QVGalleryGrid::SnapFirstIndex() {
    const int32_t columns = std::max(iColumns, 1);
    // Drops to the start of the row, then limits it to the last full screen and to 0. With 4
    // columns and 3 hidden rows, 22 becomes 20 and then 12. The lower limit comes last and also
    // catches the negative index that paging up can leave.
    iFirstIndex = columns * (iFirstIndex / columns);
    iFirstIndex = std::min(iFirstIndex, columns * std::max(0, HiddenRows()));
    iFirstIndex = std::max(iFirstIndex, 0);
}

void QVGalleryGrid::ScrollToAsset(QVAsset* asset) {
    QVAssetHandler* handler = iNeeds.handler;
    if (!handler || !asset) return;
    const int32_t index = handler->IndexOf(asset);
    if (index < 0) return;
    const int32_t columns = std::max(iColumns, 1);
    const int32_t visible = columns * std::max(iRows, 1);
    // The loops below move by whole rows, so the columns stay aligned and the view shifts no
    // further than needed. With 4 columns, 3 rows and first index 0, item 14 moves the first index
    // to 4, which shows 4 to 15.
    const int32_t old = iFirstIndex;
    while (index >= iFirstIndex + visible) iFirstIndex += columns;
    while (index < iFirstIndex) iFirstIndex -= columns;
    if (index < iFirstIndex || index >= iFirstIndex + visible) iFirstIndex = index;
    if (iFirstIndex != old) Redraw();
}

void QVGalleryGrid::HandleScrollKey(int32_t key) {
    const int32_t columns = std::max(iColumns, 1);
    const int32_t old = iFirstIndex;
    switch (key) {
        case Qt::Key_PageUp:
            iFirstIndex -= iRows * columns;
            break;
        case Qt::Key_PageDown:
            iFirstIndex += iRows * columns;
            break;
        case Qt::Key_End:
            // Deliberately too far: SnapFirstIndex below brings the last item's index back to the
            // start of the last full screen. In an empty list the -1 ends as 0.
            iFirstIndex = AssetCount() - 1;
            break;
        case Qt::Key_Home:
            iFirstIndex = 0;
            break;
        case Qt::Key_Up:
            iFirstIndex -= columns;
            break;
        case Qt::Key_Down:
            iFirstIndex += columns;
            break;
        default:
            return;
    }
    SnapFirstIndex();
    // At either end the snapped index equals the old one, and nothing is redrawn.
    if (iFirstIndex != old) Redraw();
}

bool QVGalleryGrid::HandleSliderCommand(bool query) {
    // A query only asks whether the command is available, so it must not scroll.
    if (query) return true;
    if (iSlider) SetSliderValue(iSlider->GetValue() / 1000.0);
    ScrollToSlider();
    return true;
}

void QVGalleryGrid::Redraw() {
    if (iNeeds.redraw) iNeeds.redraw();
}

bool QVGalleryGrid::CanScrollUp() const { return iSliderValue > 0.0; }
// The value is 0 when everything fits, so the hidden rows have to be checked as well.
bool QVGalleryGrid::CanScrollDown() const { return iSliderValue < 1.0 && HiddenRows() > 0; }

int32_t QVGalleryGrid::ScrollRowDown() {
    const double before = iSliderValue;
    SetSliderValue(iSliderValue + iSliderLineStep);
    // True when the value moved by a full line step and was not cut off at 1; the 1e-9 allows for
    // rounding. From 0.9 with a step of 0.25 it moves only 0.1, so the result is 0. This is worked
    // out before ScrollToSlider, which may write value and step again.
    const bool whole = iSliderLineStep > 0 && iSliderValue - before >= iSliderLineStep - 1e-9;
    ScrollToSlider();
    return whole ? -(GetCellSize().height() + kCellGap) : 0;
}

int32_t QVGalleryGrid::ScrollRowUp() {
    const double before = iSliderValue;
    SetSliderValue(iSliderValue - iSliderLineStep);
    // The mirror case, cut off at 0; the returned height is positive here and negative when
    // scrolling down.
    const bool whole = iSliderLineStep > 0 && before - iSliderValue >= iSliderLineStep - 1e-9;
    ScrollToSlider();
    return whole ? GetCellSize().height() + kCellGap : 0;
}
