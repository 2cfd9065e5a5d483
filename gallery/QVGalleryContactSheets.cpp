/*
 * Borrows the gallery's on-screen grid to print its list, one page-sized grid of cells after the
 * other. Print checks that a job can start, then PrintSheets saves the grid's state, gives it the
 * page's shape and starts the print manager. During that call the manager's questions come back
 * through HandleRequest, which moves the grid to the asked sheet and loads its thumbnails. The
 * grid's printing flag ties the two halves together: requests are answered only while it is set.
 */
#include "gallery/QVGalleryContactSheets.h"

#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVPrintMgr.h"

QVGalleryContactSheets::QVGalleryContactSheets(Needs needs) : iNeeds(std::move(needs)) {}
QVGalleryContactSheets::~QVGalleryContactSheets() = default;

bool QVGalleryContactSheets::Print(bool query) {
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbView* cells = iNeeds.grid.GetCellSuperview();
    const bool hasList = iNeeds.handler != nullptr;
    if (query) return printer && cells && hasList;
    // A second job inside a running one would clear the grid's printing flag and the list of
    // missing pictures while the first still needs them.
    if (!printer || !cells || !hasList || iNeeds.grid.IsPrinting()) return false;
    return PrintSheets(*printer);
}

int32_t QVGalleryContactSheets::CellsPerSheet() const {
    const QVGalleryGrid& grid = iNeeds.grid;
    // Counts by the grid's present shape, so it gives a sheet's number only while the page's shape
    // is set. The lower bound of 1 keeps the division in HandleRequest from dividing by zero.
    return std::max(grid.GetColumns() * grid.GetRows(), 1);
}

bool QVGalleryContactSheets::PrintSheets(QVPrintMgr& printer) {
    QVGalleryGrid& grid = iNeeds.grid;
    double pageWidth = 0, pageHeight = 0;
    printer.GetPageSize(pageWidth, pageHeight);
    constexpr int32_t kGap = QVGalleryGrid::kCellGap;
    const QSize cell = grid.GetCellSize();
    const int stepX = cell.width() + kGap;
    const int stepY = cell.height() + kGap;
    // One cell needs a gap on both sides. With cells 100 wide and a gap of 10, say, the step is
    // 110 and the page must be at least 120 wide; a width of 450 then gives (450 - 10) / 110 = 4
    // columns.
    if (pageWidth < stepX + kGap || pageHeight < stepY + kGap) return false;

    // What the screen showed comes back after the job.
    const QVGalleryGrid::Shape screen = grid.GetShape();
    NimbView* cells = grid.GetCellSuperview();
    const QRect frame = cells->GetFrame();
    const QColor background = cells->GetBackgroundColor();
    grid.SetPrinting(true);
    grid.SetShape({std::max(1, int((pageWidth - kGap) / stepX)),
                   std::max(1, int((pageHeight - kGap) / stepY)), 0, false});
    cells->SetSize(int(pageWidth), int(pageHeight));
    cells->SetBackgroundColor(Qt::white);
    // Each sheet loads its cells' thumbnails before it is drawn: the gallery
    // keeps only those of the screens around the one shown.
    iLoadThumbnails = true;
    iPrintedWithoutPicture.clear();
    grid.RebuildCells();
    grid.PrepareCellsForPrinting();
    grid.AssignCells();

    printer.SetModule(&iNeeds.module);
    printer.SetUseWindowTitle(false);
    printer.SetTitle(iNeeds.title);
    const bool printed = printer.PrintView(cells, false);

    grid.SetPrinting(false);
    grid.SetShape(screen);
    cells->SetBackgroundColor(background);
    cells->SetFrame(frame);
    grid.RequestRebuild();
    if (iNeeds.redraw) iNeeds.redraw();
    QVEditorMgr::ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    iPrintedWithoutPicture.clear();
    return printed;
}

void QVGalleryContactSheets::LoadThumbnailsForSheet() {
    if (!iLoadThumbnails) return;
    const bool create = QVGalleryPrefs::GetCreateThumbnails();
    // Stop in the progress window leaves the later sheets as they are.
    iLoadThumbnails = iNeeds.thumbnails.LoadThumbnails(create);
    // Missing pictures are noted only if thumbnails were to be created and the loading was not
    // stopped; otherwise an empty cell is no failure.
    if (!iLoadThumbnails || !create) return;
    for (QVDiaView* cell : iNeeds.grid.GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (asset && !asset->IsFolder() && !asset->IsRemoved() && !cell->GetPicture())
            iPrintedWithoutPicture << asset->GetName();
    }
}

// The answers are written into the print manager itself; the return value is false in every case.
bool QVGalleryContactSheets::HandleRequest(NimbMessage& message) {
    auto* printer = dynamic_cast<QVPrintMgr*>(message.GetSender());
    if (!printer || !iNeeds.grid.IsPrinting()) return false;
    const int32_t perPage = CellsPerSheet();
    const QVAssetHandler* handler = iNeeds.handler;
    const int32_t count = handler ? handler->GetCount() : 0;
    switch (message.GetCode()) {
        case QVPrintMgr::kMsgTitle:
            printer->SetTitle(iNeeds.title);
            return false;
        // Rounds up: 25 items at 12 a sheet give (25 + 11) / 12 = 3 sheets.
        case QVPrintMgr::kMsgCount:
            // An empty gallery still prints one (empty) sheet.
            printer->SetPageCount(std::max((count + perPage - 1) / perPage, 1));
            return false;
        case QVPrintMgr::kMsgRect:
            // The page index counts from 0, so at 12 cells a sheet index 2 starts with item 24.
            iNeeds.grid.SetFirstIndex(perPage * printer->GetPageIndex());
            iNeeds.grid.AssignCells();
            if (printer->GetPageIndex() + 1 == printer->GetPageCount())
                iNeeds.grid.ClearEmptyCells();
            LoadThumbnailsForSheet();
            printer->SetPageRect(
                QRectF(QPointF(0, 0), QSizeF(iNeeds.grid.GetCellSuperview()->GetSize())));
            return false;
        default:
            return false;
    }
}
