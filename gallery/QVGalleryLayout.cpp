#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPaneHandle.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/QVSplitView50.h"

namespace {

// The status line and the scroll bar of the window, in pixels.
constexpr int kStatusHeight = 20;
constexpr int kSliderWidth = 16;

}  // namespace

// --- layout of the window's parts -----------------------------------------------------

bool QVGallery::IsBrowserShown() const { return iBrowserShown && iBrowserSplitView; }

void QVGallery::SetBrowserShown(bool shown) {
    const bool was = IsBrowserShown();
    iBrowserShown = shown;
    if (!iBrowserSplitView || !iWindow || was == IsBrowserShown()) {
        LayOutParts();
        return;
    }
    // The gallery part keeps its size: the window grows or shrinks by the pane.
    const QSize size = iWindow->GetSize();
    const int delta = shown ? iBrowserPaneWidth : -iBrowserPaneWidth;
    const bool fit = iWindow->GetFitToGrid();
    iWindow->SetFitToGrid(false);
    iWindow->SetSize(std::max(size.width() + delta, 100), size.height());
    iWindow->SetFitToGrid(fit);
    LayOutParts();
}

void QVGallery::LayOutParts() {
    if (!iWindow || iLayingOut) return;
    iLayingOut = true;
    // The views lie below the window's menu bar.
    const QSize size = iWindow->GetSize() - QSize(0, MenuBarHeight());
    const int paneWidth =
        IsBrowserShown() ? std::max(std::min(iBrowserPaneWidth, size.width() - 100), 0) : 0;
    if (iBrowserSplitView) {
        iBrowserSplitView->SetVisible(paneWidth > 0);
        if (paneWidth > 0) {
            iBrowserSplitView->SetFrame(QRect(0, 0, paneWidth, size.height()));
            if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView)) {
                // The splitter shares the pane between tree and favourites as the user dragged it.
                if (iFavoritesSplitView) iFavoritesSplitView->SetVisible(iFavoritesShown);
                split->LayOut(QSize(paneWidth, size.height()));
            } else if (iFavoritesSplitView) {
                const int favHeight =
                    iFavoritesShown ? int(std::lround(size.height() * iFavoritesPercent)) : 0;
                iFavoritesSplitView->SetVisible(iFavoritesShown);
                if (NimbView* tree = iFileBrowser ? iFileBrowser->GetFinderView() : nullptr)
                    tree->SetFrame(QRect(0, 0, paneWidth, size.height() - favHeight));
                if (iFavoritesShown)
                    iFavoritesSplitView->SetFrame(
                        QRect(0, size.height() - favHeight, paneWidth, favHeight));
            }
        }
    }
    if (iPaneHandle) {
        iPaneHandle->setVisible(paneWidth > 0);
        // Over the pane's edge, above the pane and the grid.
        iPaneHandle->setGeometry(std::max(paneWidth - QVGalleryPaneHandle::kWidth, 0), 0,
                                 QVGalleryPaneHandle::kWidth, size.height());
        iPaneHandle->raise();
    }
    {
        if (iGalleryPart)
            iGalleryPart->SetFrame(QRect(paneWidth, 0, size.width() - paneWidth, size.height()));
        const int width = size.width() - paneWidth;
        const int gridTop = iGridTop;
        const int gridHeight = std::max(size.height() - gridTop - kStatusHeight, 1);
        if (iDiaSuperview)
            iDiaSuperview->SetFrame(
                QRect(0, gridTop, std::max(width - kSliderWidth, 1), gridHeight));
        if (iSlider)
            iSlider->SetFrame(
                QRect(std::max(width - kSliderWidth, 0), gridTop, kSliderWidth, gridHeight));
        const int statusTop = size.height() - kStatusHeight;
        const int third = std::max(width / 4, 60);
        if (iDiaCountTextField)
            iDiaCountTextField->SetFrame(QRect(4, statusTop, third - 4, kStatusHeight));
        if (iSelCountTextField)
            iSelCountTextField->SetFrame(QRect(third, statusTop, third, kStatusHeight));
        if (iCaptionTextField)
            iCaptionTextField->SetFrame(
                QRect(2 * third, statusTop, std::max(width - 2 * third - 4, 1), kStatusHeight));
    }
    // The path button of the window stays at its top right corner.
    if (NimbButton* path = iWindow->GetPathButton())
        path->MoveTo(std::max(size.width() - QVPopupWindow::kPathButtonWidth - 2, 0), 2);
    iLayingOut = false;
}

void QVGallery::InstallPaneHandle() {
    QWidget* pane = iBrowserSplitView ? iBrowserSplitView->GetWidget() : nullptr;
    if (!pane || !pane->parentWidget() || iPaneHandle) return;
    iPaneHandle = new QVGalleryPaneHandle(
        pane->parentWidget(), [this](int x) { DragPaneEdge(x + QVGalleryPaneHandle::kWidth); },
        [this] { Redraw(true); });
}

void QVGallery::DragPaneEdge(int x) {
    if (!iWindow || !IsBrowserShown()) return;
    // The pane keeps room for its tree; the grid keeps room for a cell.
    const int most = std::max(iWindow->GetSize().width() - GetCellSize().width() - 40, 80);
    iBrowserPaneWidth = std::clamp(x, 80, most);
    LayOutParts();
}

QSize QVGallery::GetChromeSize() const {
    // What the window holds besides the cell area: the browser pane, the
    // scroll bar, the toolbar rows above the grid and the status line.
    if (!iWindow) return QSize(0, 0);
    const int pane = IsBrowserShown() ? iBrowserPaneWidth : 0;
    return QSize(pane + (iSlider ? kSliderWidth : 0), MenuBarHeight() + iGridTop + kStatusHeight);
}

int32_t QVGallery::MenuBarHeight() const {
    QWidget* widget = iWindow ? iWindow->GetWidget() : nullptr;
    const QMenuBar* bar =
        widget ? widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || bar->isHidden()) return 0;
    const int forWidth = bar->heightForWidth(widget->width());
    return forWidth > 0 ? forWidth : bar->sizeHint().height();
}

// --- redrawing and the grid ------------------------------------------------------------

int32_t QVGallery::VisibleLineCount() const {
    const QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    return mgr ? mgr->GetVisibleColumnCount() : 0;
}

QSize QVGallery::GetCellSize() const {
    return QVDiaView::GetCellSize(iDiaType, VisibleLineCount());
}

void QVGallery::Redraw(bool force) {
    // The sheets being printed keep their grid; the screen's comes back after the job.
    if (iPrinting) return;
    NimbView* content = iWindow;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    LayOutParts();
    UpdateGrid();
    BuildCells();
    if (content) {
        (void)content->SetUpdatesEnabled(wasEnabled);
        content->Refresh();
    }
    AssignCells();
    UpdateSelectionText();
    UpdateCountText();
    UpdateSlider();
    if ((force || iForceRedraw) && content) content->Refresh();
    iForceRedraw = false;
}

void QVGallery::Refresh(bool force) { Redraw(force); }

void QVGallery::PostDelayedUpdate() {
    if (iUpdatePosted) return;
    iUpdatePosted = true;
    NimbMessage::Post(this, this, kMsgDelayedUpdate);
}

void QVGallery::PostUpdate() { PostDelayedUpdate(); }

bool QVGallery::UseNearestCells() const {
    return !iPrinting && iFitting && !(iWindow && iWindow->IsZoomed());
}

void QVGallery::ComputeGridForSize(const QSize& windowSize, bool nearest, int32_t* outColumns,
                                   int32_t* outRows, QSize* outSize) {
    const QSize chrome = GetChromeSize();
    const QSize cell = GetCellSize();
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int contentW = windowSize.width() - chrome.width();
    const int contentH = windowSize.height() - chrome.height();
    const int columns =
        std::max(1, (contentW - kCellGap + (nearest ? stepX / 2 : 0)) / std::max(stepX, 1));
    const int rows =
        std::max(1, (contentH - kCellGap + (nearest ? stepY / 2 : 0)) / std::max(stepY, 1));
    if (outColumns) *outColumns = columns;
    if (outRows) *outRows = rows;
    if (outSize)
        *outSize = QSize(stepX * columns + kCellGap + chrome.width(),
                         stepY * rows + kCellGap + chrome.height());
}

void QVGallery::ComputeGrid(QSize& size) {
    QSize fitted;
    ComputeGridForSize(size, UseNearestCells(), nullptr, nullptr, &fitted);
    size = fitted;
}

void QVGallery::UpdateGrid() {
    if (!iWindow) return;
    ComputeGridForSize(iWindow->GetSize(), UseNearestCells(), &iColumns, &iRows, nullptr);
}

void QVGallery::FitWindow() {
    if (!iWindow) return;
    QSize size = iWindow->GetSize();
    if (iWindow->GetFitToGrid() && !iWindow->IsZoomed()) ComputeGrid(size);
    LimitSizeToScreen(size);
    iWindow->SetSize(size.width(), size.height());
}

void QVGallery::LimitSizeToScreen(QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (area.width() <= 0 || area.height() <= 0) return;
    if (size.width() > area.width() || size.height() > area.height()) {
        // Shrink by whole cells so the window stays inside the screen.
        QSize limited(std::min(size.width(), area.width()), std::min(size.height(), area.height()));
        QSize fitted;
        ComputeGridForSize(limited, false, nullptr, nullptr, &fitted);
        size =
            QSize(std::min(fitted.width(), area.width()), std::min(fitted.height(), area.height()));
    }
}

void QVGallery::BuildCells() {
    const int32_t lines = VisibleLineCount();
    if (!iRebuildCells && iRows == iBuiltRows && iColumns == iBuiltColumns &&
        lines == iBuiltLineCount && !iCells.empty())
        return;
    iRebuildCells = false;
    iCells.clear();
    if (!iDiaSuperview) return;
    while (!iDiaSuperview->GetSubviews().empty())
        (void)iDiaSuperview->RemoveSubview(iDiaSuperview->GetSubviews().back());
    const QSize cell = GetCellSize();
    for (int32_t row = 0; row < iRows; ++row) {
        for (int32_t column = 0; column < iColumns; ++column) {
            NimbPtr<NimbView> container;
            QVDiaView* dia = QVDiaView::NewCell(container);
            if (!dia || !container) {
                qWarning("QVGallery: a gallery cell could not be built");
                row = iRows;
                break;
            }
            dia->SetGallery(this);
            dia->SetPicture(nullptr);
            container->MoveTo(kCellGap + column * (cell.width() + kCellGap),
                              kCellGap + row * (cell.height() + kCellGap));
            container->SetSize(cell.width(), cell.height());
            iDiaSuperview->AddSubview(std::move(container));
            dia->BuildTitles();
            iCells.push_back(dia);
        }
    }
    iDiaSuperview->Refresh();
    iBuiltRows = iRows;
    iBuiltColumns = iColumns;
    iBuiltLineCount = lines;
}

void QVGallery::RebuildCells() {
    iRebuildCells = true;
    BuildCells();
}

void QVGallery::ClearCells() {
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset()) cell->SetAsset(nullptr);
}

void QVGallery::AssignCells() {
    if (!iPrinting) SnapFirstIndex();
    const int32_t count = iHandler ? iHandler->GetCount() : 0;
    NimbView* content = iDiaSuperview;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    for (size_t i = 0; i < iCells.size(); ++i) {
        QVDiaView* cell = iCells[i];
        const int32_t index = iFirstIndex + int32_t(i);
        QVAsset* asset = index < count ? iHandler->GetItem(index) : nullptr;
        if (asset != cell->GetAsset()) cell->SetAsset(asset);
        // Past the folder's last item the grid shows its own background: no empty cells.
        if (NimbView* box = cell->GetAllContainingSuperView()) box->SetVisible(asset != nullptr);
        cell->UpdateAppearance();
    }
    if (content) (void)content->SetUpdatesEnabled(wasEnabled);
    TrimThumbnails();
    // The screens ahead moved with the cells.
    QVThreadDrawThumbnails::LookAhead();
}

QVDiaView* QVGallery::FindDiaView(const QVAsset* asset) const {
    if (!asset) return nullptr;
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset() == asset) return cell;
    return nullptr;
}

bool QVGallery::HasDiaView(const NimbObject* view, int32_t* outIndex) const {
    for (size_t i = 0; i < iCells.size(); ++i) {
        if (iCells[i] == view) {
            if (outIndex) *outIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

int32_t QVGallery::GetCellIndex(const QVDiaView* cell) const {
    int32_t position = int32_t(iCells.size());
    (void)HasDiaView(cell, &position);
    return iFirstIndex + position;
}

void QVGallery::PrepareCellsForPrinting() {
    for (QVDiaView* cell : iCells) {
        cell->SetBackgroundColor(Qt::white);
        cell->Refresh();
    }
}

void QVGallery::ClearEmptyCells() {
    for (QVDiaView* cell : iCells)
        if (!cell->GetAsset()) cell->MoveOutOfSight();
}

QRect QVGallery::GetCellRect(int32_t index) const {
    const QSize cell = GetCellSize();
    const int32_t columns = std::max(iColumns, 1);
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int x = stepX * (index % columns) + kCellGap;
    const int y = stepY * (index / columns) + kCellGap - stepY * (iFirstIndex / columns);
    return QRect(QPoint(x, y), cell);
}
