#include "gallery/QVGalleryContactSheets.h"

#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVPrintMgr.h"

QVGalleryContactSheets::QVGalleryContactSheets(QVGallery& gallery) : iGallery(gallery) {}
QVGalleryContactSheets::~QVGalleryContactSheets() = default;

bool QVGalleryContactSheets::Print(bool query) {
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbView* cells = iGallery.GetGrid().GetCellSuperview();
    const bool hasList = iGallery.GetAssetHandler() != nullptr;
    if (query) return printer && cells && hasList;
    if (!printer || !cells || !hasList || iPrinting) return false;
    return PrintSheets(*printer);
}

int32_t QVGalleryContactSheets::CellsPerSheet() const {
    const QVGalleryGrid& grid = iGallery.GetGrid();
    return std::max(grid.GetColumns() * grid.GetRows(), 1);
}

bool QVGalleryContactSheets::PrintSheets(QVPrintMgr& printer) {
    QVGalleryGrid& grid = iGallery.GetGrid();
    double pageWidth = 0, pageHeight = 0;
    printer.GetPageSize(pageWidth, pageHeight);
    constexpr int32_t kGap = QVGalleryGrid::kCellGap;
    const QSize cell = grid.GetCellSize();
    const int stepX = cell.width() + kGap;
    const int stepY = cell.height() + kGap;
    if (pageWidth < stepX + kGap || pageHeight < stepY + kGap) return false;

    // What the screen showed comes back after the job.
    const QVGalleryGrid::Shape screen = grid.GetShape();
    NimbView* cells = grid.GetCellSuperview();
    const QRect frame = cells->GetFrame();
    const QColor background = cells->GetBackgroundColor();
    iPrinting = true;
    grid.SetShape({std::max(1, int((pageWidth - kGap) / stepX)),
                   std::max(1, int((pageHeight - kGap) / stepY)), 0, false});
    cells->SetSize(int(pageWidth), int(pageHeight));
    cells->SetBackgroundColor(Qt::white);
    // Each sheet loads its cells' thumbnails before it is drawn: the gallery
    // keeps only those of the screens around the one shown.
    iLoadThumbnails = true;
    iPrintedWithoutPicture.clear();
    iGallery.RebuildCells();
    iGallery.PrepareCellsForPrinting();
    iGallery.AssignCells();

    printer.SetModule(&iGallery);
    printer.SetUseWindowTitle(false);
    printer.SetTitle(iGallery.GetTitle());
    const bool printed = printer.PrintView(cells, false);

    iPrinting = false;
    grid.SetShape(screen);
    cells->SetBackgroundColor(background);
    cells->SetFrame(frame);
    grid.RequestRebuild();
    iGallery.Redraw(true);
    QVEditorMgr::ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    iPrintedWithoutPicture.clear();
    return printed;
}

void QVGalleryContactSheets::LoadThumbnailsForSheet() {
    if (!iLoadThumbnails) return;
    const bool create = QVGalleryPrefs::GetCreateThumbnails();
    // Stop in the progress window leaves the later sheets as they are.
    iLoadThumbnails = iGallery.LoadThumbnails(create);
    if (!iLoadThumbnails || !create) return;
    for (QVDiaView* cell : iGallery.GetGrid().GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (asset && !asset->IsFolder() && !asset->IsRemoved() && !cell->GetPicture())
            iPrintedWithoutPicture << asset->GetName();
    }
}

bool QVGalleryContactSheets::HandleRequest(NimbMessage& message) {
    auto* printer = dynamic_cast<QVPrintMgr*>(message.GetSender());
    if (!printer || !iPrinting) return false;
    const int32_t perPage = CellsPerSheet();
    const QVAssetHandler* handler = iGallery.GetAssetHandler();
    const int32_t count = handler ? handler->GetCount() : 0;
    switch (message.GetCode()) {
        case QVPrintMgr::kMsgTitle:
            printer->SetTitle(iGallery.GetTitle());
            return false;
        case QVPrintMgr::kMsgCount:
            // An empty gallery still prints one (empty) sheet.
            printer->SetPageCount(std::max((count + perPage - 1) / perPage, 1));
            return false;
        case QVPrintMgr::kMsgRect:
            iGallery.GetGrid().SetFirstIndex(perPage * printer->GetPageIndex());
            iGallery.AssignCells();
            if (printer->GetPageIndex() + 1 == printer->GetPageCount()) iGallery.ClearEmptyCells();
            LoadThumbnailsForSheet();
            printer->SetPageRect(
                QRectF(QPointF(0, 0), QSizeF(iGallery.GetGrid().GetCellSuperview()->GetSize())));
            return false;
        default:
            return false;
    }
}
