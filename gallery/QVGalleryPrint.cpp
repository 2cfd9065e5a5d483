// The gallery's context menu and the printing of its cells as contact
// sheets, one grid of cells a page.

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

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// The text encodings the encoding items tick.
constexpr int32_t kReadMacEncoding = 5;
constexpr int32_t kReadWinEncoding = 4;
constexpr int32_t kWriteMacEncoding = 2;
constexpr int32_t kWriteWinEncoding = 1;
// Sort kinds of the asset handler, in the order of the sort items.
constexpr int32_t kSortByName = 2;
constexpr int32_t kSortBySize = 1;
constexpr int32_t kSortByType = 3;
constexpr int32_t kSortByCreation = 4;
constexpr int32_t kSortByModification = 5;
constexpr int32_t kSortByCaption = 6;

void AddSeparator(NimbMenu& menu) { (void)menu.AppendItem(QStringLiteral("-"), 0); }

void AddItem(NimbMenu& menu, const char* text, uint32_t command, NimbMessageHandler* target,
             bool checked = false) {
    NimbMenuItem* item = menu.AppendItem(Localized(text), command, target);
    if (item && checked) item->SetChecked(true);
}

// The stored descriptions, listed by the description manager itself.
void AddDescriptionItems(NimbMenu& menu) {
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        descriptions->BuildDescriptionMenu(menu);
}

bool IsEnabledAt(NimbMessageHandler* handler, uint32_t command) {
    if (!handler) return false;
    NimbMessage query(command, nullptr, handler);
    query.SetEnableQuery(true);
    return handler->HandleMessage(query);
}

}  // namespace

// --- context menu ------------------------------------------------------------------------

bool QVGallery::FillContextMenu(NimbMessage& message) {
    NimbMenu** menu = message.GetPayload<NimbMenu*>();
    if (!menu || !*menu) return false;
    BuildContextMenu(**menu);
    return true;
}

void QVGallery::BuildContextMenu(NimbMenu& menu) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* current = assets ? assets->GetCurrentHandler() : nullptr;
    const bool marked = current && current->GetMarkedCount() > 0;
    // Commands without an owner of their own go down the chain from the window.
    NimbMessageHandler* chain = iWindow;
    if (!marked) {
        if (IsEnabledAt(chain, QVPrintMgr::kCmdPrint))
            AddItem(menu, "$$$/Print...=Print...", QVPrintMgr::kCmdPrint, chain);
        AddSeparator(menu);
        AddItem(menu, "$$$/Small Size=Small Size", QVGalleryWin::kCmdSmall, chain, iDiaType == 0);
        AddItem(menu, "$$$/Normal Size=Normal Size", QVGalleryWin::kCmdNormal, chain,
                iDiaType == 1);
        AddItem(menu, "$$$/Large Size=Large Size", QVGalleryWin::kCmdLarge, chain, iDiaType == 2);
        AddSeparator(menu);
        const int32_t sort = iHandler ? iHandler->GetSortKind() : -1;
        AddItem(menu, "$$$/ContextMenuGalleryByName=By Name", QVAssetHandler::kCmdSortName, chain,
                sort == kSortByName);
        AddItem(menu, "$$$/ContextMenuGalleryByFileSize=By File Size", QVAssetHandler::kCmdSortSize,
                chain, sort == kSortBySize);
        AddItem(menu, "$$$/ContextMenuGalleryByFileType=By File Type", QVAssetHandler::kCmdSortType,
                chain, sort == kSortByType);
        AddItem(menu, "$$$/ContextMenuGalleryByCreationDate=By Creation Date",
                QVAssetHandler::kCmdSortCreated, chain, sort == kSortByCreation);
        AddItem(menu, "$$$/ContextMenuGalleryByModificationDate=By Modification Date",
                QVAssetHandler::kCmdSortModified, chain, sort == kSortByModification);
        AddItem(menu, "$$$/ContextMenuGalleryByIPTCInfo=By IPTC Info",
                QVAssetHandler::kCmdSortCaption, chain, sort == kSortByCaption);
        if (assets) {
            AddSeparator(menu);
            auto titles = MakeNimb<NimbMenu>();
            (void)titles->InitMenu(Localized("$$$/Title=Title"));
            assets->BuildInfoColumnMenu(titles.get());
            NimbMenuItem* holder = menu.AppendItem(titles->GetTitle(), 0);
            if (holder) holder->SetSubmenu(std::move(titles));
        }
        AddSeparator(menu);
        const int32_t read = QVAnpaInfo::GetReadEncoding();
        const int32_t write = QVAnpaInfo::GetWriteEncoding();
        AddItem(menu, "$$$/Read in Western Mac=Read in Western Mac", QVGallery::kCmdReadMac,
                nullptr, read == kReadMacEncoding);
        AddItem(menu, "$$$/Read in Western Win=Read in Western Win", QVGallery::kCmdReadWin,
                nullptr, read == kReadWinEncoding);
        AddSeparator(menu);
        AddItem(menu, "$$$/Write in Western Mac=Write in Western Mac", QVGallery::kCmdWriteMac,
                nullptr, write == kWriteMacEncoding);
        AddItem(menu, "$$$/Write in Western Win=Write in Western Win", QVGallery::kCmdWriteWin,
                nullptr, write == kWriteWinEncoding);
    }
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (editors && IsEnabledAt(editors, QVAssetMgr::kMsgEditMarked))
        AddItem(menu, "$$$/Description...=Description...", QVAssetMgr::kMsgEditMarked, editors);
    if (IsEnabledAt(assets, QVAssetMgr::kMsgPrintCaptions))
        AddItem(menu, "$$$/Print Captions...=Print Captions...", QVAssetMgr::kMsgPrintCaptions,
                assets);
    if (marked) {
        AddDescriptionItems(menu);
        if (editors)
            (void)menu.AppendItem(Localized("$$$/Insert Last=Insert Last") + QStringLiteral("…"),
                                  QVEditor::kMsgInsertLast, editors);
        AddSeparator(menu);
        AddItem(menu, "$$$/Open in Finder=Show in File Manager", QVEditor::kMsgOpenFile, chain);
        AddItem(menu, "$$$/Reveal Original=Reveal Original", QVEditor::kMsgRevealOriginal, chain);
        AddSeparator(menu);
        AddItem(menu, "$$$/Rotate Thumbnails clockwise=Rotate Thumbnails clockwise",
                QVEditor::kCmdRotateRight, chain);
        AddItem(menu, "$$$/Rotate Thumbnails anticlockwise=Rotate Thumbnails anticlockwise",
                QVEditor::kCmdRotateLeft, chain);
        AddItem(menu, "$$$/Recreate Thumbnails=Recreate Thumbnails",
                QVEditor::kCmdRecreateThumbnails, chain);
    }
    AddSeparator(menu);
    AddItem(menu, "$$$/Toggle recursive scan=Toggle recursive scan", kCmdToggleRecursive, this,
            iRecursiveButton && iRecursiveButton->GetValue() != 0);
}

void QVGallery::ShowContextMenuAt(const QPoint& pointInGrid) {
    if (!iGalleryView || !iGalleryView->GetWidget()) return;
    // A right-click on a cell outside the selection selects that cell first.
    for (QVDiaView* cell : iGrid->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        NimbView* container = cell->GetSuperview();
        if (!asset || !container || !container->GetFrame().contains(pointInGrid)) continue;
        if (!IsAssetSelected(asset)) ClickSelect(asset, false);
        break;
    }
    NimbMenu menu;
    (void)menu.InitMenu({});
    BuildContextMenu(menu);
    menu.UpdateEnabling();
    if (menu.CountItems() > 0)
        (void)menu.PopUp(iGalleryView->GetWidget()->mapToGlobal(pointInGrid));
}

void QVGallery::InstallContextMenu() {
    QWidget* widget = iGalleryView ? iGalleryView->GetWidget() : nullptr;
    if (!widget) return;
    // Cells pass the right-click on to the grid, which asks the gallery.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [this](const QPoint& point) { ShowContextMenuAt(point); });
}

// --- printing --------------------------------------------------------------------------------

bool QVGallery::MsgPrint(bool query) {
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbView* cells = iGrid->GetCellSuperview();
    if (query) return printer && cells && iHandler;
    if (!printer || !cells || !iHandler || iPrinting) return false;
    return PrintContactSheets(*printer);
}

int32_t QVGallery::CellsPerPrintPage() const {
    return std::max(iGrid->GetColumns() * iGrid->GetRows(), 1);
}

bool QVGallery::PrintContactSheets(QVPrintMgr& printer) {
    double pageWidth = 0, pageHeight = 0;
    printer.GetPageSize(pageWidth, pageHeight);
    constexpr int32_t kGap = QVGalleryGrid::kCellGap;
    const QSize cell = iGrid->GetCellSize();
    const int stepX = cell.width() + kGap;
    const int stepY = cell.height() + kGap;
    if (pageWidth < stepX + kGap || pageHeight < stepY + kGap) return false;

    // What the screen showed comes back after the job.
    const QVGalleryGrid::Shape screen = iGrid->GetShape();
    NimbView* cells = iGrid->GetCellSuperview();
    const QRect frame = cells->GetFrame();
    const QColor background = cells->GetBackgroundColor();
    iPrinting = true;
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
    QVEditorMgr::ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    iPrintedWithoutPicture.clear();
    return printed;
}

void QVGallery::LoadThumbnailsForSheet() {
    if (!iLoadThumbnailsForPrinting) return;
    const bool create = QVGalleryPrefs::GetCreateThumbnails();
    // Stop in the progress window leaves the later sheets as they are.
    iLoadThumbnailsForPrinting = LoadThumbnails(create);
    if (!iLoadThumbnailsForPrinting || !create) return;
    for (QVDiaView* cell : iGrid->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (asset && !asset->IsFolder() && !asset->IsRemoved() && !cell->GetPicture())
            iPrintedWithoutPicture << asset->GetName();
    }
}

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
            iGrid->SetFirstIndex(perPage * printer->GetPageIndex());
            AssignCells();
            if (printer->GetPageIndex() + 1 == printer->GetPageCount()) ClearEmptyCells();
            LoadThumbnailsForSheet();
            printer->SetPageRect(
                QRectF(QPointF(0, 0), QSizeF(iGrid->GetCellSuperview()->GetSize())));
            return false;
        default:
            return false;
    }
}
