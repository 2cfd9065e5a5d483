// The printing of the gallery's cells as contact sheets, one grid of cells a page.

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "formats/QVAnpaInfo.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "shell/QVPrintMgr.h"

// --- printing --------------------------------------------------------------------------------

bool QVGallery::MsgPrint(bool query) {
    // The query only reports whether printing is possible. The real call also refuses while a job
    // is running, because a nested job would take the page's grid for the screen's and later
    // restore the wrong one.
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbView* cells = iGrid->GetCellSuperview();
    if (query) return printer && cells && iHandler;
    if (!printer || !cells || !iHandler || iPrinting) return false;
    return PrintContactSheets(*printer);
}

int32_t QVGallery::CellsPerPrintPage() const {
    // At least 1, so the page count can be divided by it even for a grid with no columns or rows.
    return std::max(iGrid->GetColumns() * iGrid->GetRows(), 1);
}

// Borrows the gallery's own cells for the job: it reshapes the grid to the page, lets the printer
// ask for sheets through HandlePrintRequest, then puts the screen's grid, frame and colour back
// whether or not printing worked.
bool QVGallery::PrintContactSheets(QVPrintMgr& printer) {
    double pageWidth = 0, pageHeight = 0;
    printer.GetPageSize(pageWidth, pageHeight);
    constexpr int32_t kGap = QVGalleryGrid::kCellGap;
    const QSize cell = iGrid->GetCellSize();
    const int stepX = cell.width() + kGap;
    const int stepY = cell.height() + kGap;
    // A page too small for one cell with a gap on both sides is refused here, before any state has
    // changed.
    if (pageWidth < stepX + kGap || pageHeight < stepY + kGap) return false;

    // What the screen showed comes back after the job.
    const QVGalleryGrid::Shape screen = iGrid->GetShape();
    NimbView* cells = iGrid->GetCellSuperview();
    const QRect frame = cells->GetFrame();
    const QColor background = cells->GetBackgroundColor();
    iPrinting = true;
    // One gap is taken off first because n cells need n steps plus a closing gap. With a gap of 10
    // and cells 120 wide, a page 800 wide gives 790 / 130, so 6 columns.
    iGrid->SetShape({std::max(1, int((pageWidth - kGap) / stepX)),
                     std::max(1, int((pageHeight - kGap) / stepY)), 0, false});
    cells->SetSize(int(pageWidth), int(pageHeight));
    cells->SetBackgroundColor(Qt::white);
    // Each sheet loads its cells' thumbnails before it is drawn: the gallery
    // keeps only those of the screens around the one shown.
    iLoadThumbnailsForPrinting = true;
    iPrintedWithoutPicture.clear();
    RebuildCells();
    PrepareCellsForPrinting();
    AssignCells();

    printer.SetModule(this);
    printer.SetUseWindowTitle(false);
    printer.SetTitle(iTitle);
    const bool printed = printer.PrintView(cells, false);

    iPrinting = false;
    iGrid->SetShape(screen);
    cells->SetBackgroundColor(background);
    cells->SetFrame(frame);
    iGrid->RequestRebuild();
    Redraw(true);
    // The names gathered sheet by sheet are reported once, after the screen is restored.
    QVEditorMgr::ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    iPrintedWithoutPicture.clear();
    return printed;
}

// The flag works as a latch: once LoadThumbnails returns false, the remaining sheets of this job
// return at the first line.
void QVGallery::LoadThumbnailsForSheet() {
    if (!iLoadThumbnailsForPrinting) return;
    const bool create = QVGalleryPrefs::GetCreateThumbnails();
    // Stop in the progress window leaves the later sheets as they are.
    iLoadThumbnailsForPrinting = LoadThumbnails(create);
    // With thumbnail creation switched off, missing pictures are expected and not reported.
    if (!iLoadThumbnailsForPrinting || !create) return;
    for (QVDiaView* cell : iGrid->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (asset && !asset->IsFolder() && !asset->IsRemoved() && !cell->GetPicture())
            iPrintedWithoutPicture << asset->GetName();
    }
}

// Answers go back through the printer's setters; the return value is false in every case. Requests
// outside a running job are ignored.
bool QVGallery::HandlePrintRequest(NimbMessage& message) {
    auto* printer = dynamic_cast<QVPrintMgr*>(message.GetSender());
    if (!printer || !iPrinting) return false;
    const int32_t perPage = CellsPerPrintPage();
    const int32_t count = iHandler ? iHandler->GetCount() : 0;
    switch (message.GetCode()) {
        case QVPrintMgr::kMsgTitle:
            printer->SetTitle(iTitle);
            return false;
        case QVPrintMgr::kMsgCount:
            // An empty gallery still prints one (empty) sheet.
            printer->SetPageCount(std::max((count + perPage - 1) / perPage, 1));
            return false;
        case QVPrintMgr::kMsgRect:
            // Page indexes start at 0, so with 20 cells a page, index 2 starts at item 40. The
            // cells must have their assets before the thumbnails are loaded, since missing
            // pictures are looked up per cell.
            iGrid->SetFirstIndex(perPage * printer->GetPageIndex());
            AssignCells();
            // Only the last sheet can be partly filled: 45 items at 20 a page leave 15 cells over
            // on the third.
            if (printer->GetPageIndex() + 1 == printer->GetPageCount()) ClearEmptyCells();
            LoadThumbnailsForSheet();
            printer->SetPageRect(
                QRectF(QPointF(0, 0), QSizeF(iGrid->GetCellSuperview()->GetSize())));
            return false;
        default:
            return false;
    }
}
