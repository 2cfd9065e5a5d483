/*
 * Builds a gallery's context menu anew each time and pops it up at a right-click. Install ties the
 * grid's widget to ShowAt, which settles the selection, has Build fill a fresh menu and shows it;
 * Fill is the second way in, for a menu that arrives with a message. Build picks the items by
 * whether anything is marked in the current list. No item acts by itself: it carries a command
 * code and, for most, the handler to send it to.
 */
#include "gallery/QVGalleryContextMenu.h"

#include <QWidget>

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
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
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
    // AppendItem may give no item, so the tick is set only on one that exists. An unticked item is
    // left as it was created.
    NimbMenuItem* item = menu.AppendItem(Localized(text), command, target);
    if (item && checked) item->SetChecked(true);
}

// The stored descriptions, listed by the description manager itself.
void AddDescriptionItems(NimbMenu& menu) {
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        descriptions->BuildDescriptionMenu(menu);
}

// Asks the handler itself by sending it the command as an enable query, so the menu and the
// command share one rule. It relies on the handler returning before it acts on a query. A null
// handler counts as disabled, which spares callers the test.
bool IsEnabledAt(NimbMessageHandler* handler, uint32_t command) {
    if (!handler) return false;
    NimbMessage query(command, nullptr, handler);
    query.SetEnableQuery(true);
    return handler->HandleMessage(query);
}

// The grid's items: print, cell size, sort order, information lines, encodings.
void AddGridItems(const QVGallery& gallery, NimbMenu& menu, NimbMessageHandler* chain) {
    const int32_t diaType = gallery.GetDiaType();
    const QVAssetHandler* handler = gallery.GetAssetHandler();
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    // Print is left out altogether when it is not available. The other grid items are added
    // regardless, and ShowAt leaves their state to UpdateEnabling.
    if (IsEnabledAt(chain, QVPrintMgr::kCmdPrint))
        AddItem(menu, "$$$/Print...=Print...", QVPrintMgr::kCmdPrint, chain);
    AddSeparator(menu);
    AddItem(menu, "$$$/Small Size=Small Size", QVGalleryWin::kCmdSmall, chain, diaType == 0);
    AddItem(menu, "$$$/Normal Size=Normal Size", QVGalleryWin::kCmdNormal, chain, diaType == 1);
    AddItem(menu, "$$$/Large Size=Large Size", QVGalleryWin::kCmdLarge, chain, diaType == 2);
    AddSeparator(menu);
    // Without a list the kind is -1, which equals none of the sort constants (1 to 6), so no sort
    // item is ticked.
    const int32_t sort = handler ? handler->GetSortKind() : -1;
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
    AddItem(menu, "$$$/ContextMenuGalleryByIPTCInfo=By IPTC Info", QVAssetHandler::kCmdSortCaption,
            chain, sort == kSortByCaption);
    if (assets) {
        AddSeparator(menu);
        // The submenu is filled before it is attached, and its title is read before the move,
        // after which titles must not be used. If no holder item was made, the submenu is simply
        // destroyed at the end of the block.
        auto titles = MakeNimb<NimbMenu>();
        (void)titles->InitMenu(Localized("$$$/Title=Title"));
        assets->BuildInfoColumnMenu(titles.get());
        NimbMenuItem* holder = menu.AppendItem(titles->GetTitle(), 0);
        if (holder) holder->SetSubmenu(std::move(titles));
    }
    AddSeparator(menu);
    // Reading and writing have separate settings, so one item of each pair can be ticked. A
    // setting that matches neither constant of its pair leaves both items unticked. These items
    // are given no target of their own.
    const int32_t read = QVAnpaInfo::GetReadEncoding();
    const int32_t write = QVAnpaInfo::GetWriteEncoding();
    AddItem(menu, "$$$/Read in Western Mac=Read in Western Mac", QVGallery::kCmdReadMac, nullptr,
            read == kReadMacEncoding);
    AddItem(menu, "$$$/Read in Western Win=Read in Western Win", QVGallery::kCmdReadWin, nullptr,
            read == kReadWinEncoding);
    AddSeparator(menu);
    AddItem(menu, "$$$/Write in Western Mac=Write in Western Mac", QVGallery::kCmdWriteMac, nullptr,
            write == kWriteMacEncoding);
    AddItem(menu, "$$$/Write in Western Win=Write in Western Win", QVGallery::kCmdWriteWin, nullptr,
            write == kWriteWinEncoding);
}

// The marked items': descriptions, opening, thumbnails.
void AddMarkedItems(NimbMenu& menu, NimbMessageHandler* chain) {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    AddDescriptionItems(menu);
    // Goes straight to the editor manager and not down the chain, so it is left out when there is
    // no manager.
    if (editors)
        (void)menu.AppendItem(Localized("$$$/Insert Last=Insert Last") + QStringLiteral("…"),
                              QVEditor::kMsgInsertLast, editors);
    AddSeparator(menu);
    // When the chain brings these two to the gallery, they end in OpenSelectedItems and
    // RevealSelectedItems, which work on the selected items.
    AddItem(menu, "$$$/Open in Finder=Show in File Manager", QVEditor::kMsgOpenFile, chain);
    AddItem(menu, "$$$/Reveal Original=Reveal Original", QVEditor::kMsgRevealOriginal, chain);
    AddSeparator(menu);
    AddItem(menu, "$$$/Rotate Thumbnails clockwise=Rotate Thumbnails clockwise",
            QVEditor::kCmdRotateRight, chain);
    AddItem(menu, "$$$/Rotate Thumbnails anticlockwise=Rotate Thumbnails anticlockwise",
            QVEditor::kCmdRotateLeft, chain);
    AddItem(menu, "$$$/Recreate Thumbnails=Recreate Thumbnails", QVEditor::kCmdRecreateThumbnails,
            chain);
}

}  // namespace

namespace QVGalleryContextMenu {

void Install(QVGallery& gallery) {
    QVGalleryView* view = gallery.GetGalleryView();
    QWidget* widget = view ? view->GetWidget() : nullptr;
    // Without a view or its widget nothing is connected, so Install has to run after the view has
    // its widget.
    if (!widget) return;
    // Cells pass the right-click on to the grid, which pops up the gallery's menu.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Qt sends this signal only under the policy set above. The widget is the context object, so
    // the connection ends with it; the gallery is captured by address and must live as long as the
    // widget can send the signal. A second Install on the same widget would connect twice and pop
    // up two menus.
    QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                     [owner = &gallery](const QPoint& point) { ShowAt(*owner, point); });
}

bool Fill(QVGallery& gallery, NimbMessage& message) {
    // The payload is a pointer to the caller's menu pointer, and both levels may be null. False
    // then tells the sender that nothing was added.
    NimbMenu** menu = message.GetPayload<NimbMenu*>();
    if (!menu || !*menu) return false;
    Build(gallery, **menu);
    return true;
}

void Build(QVGallery& gallery, NimbMenu& menu) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    // The marks are asked of the asset manager's current list and not of the gallery's own
    // handler. No manager or no current list counts as nothing marked, which gives the grid's
    // items.
    QVAssetHandler* current = assets ? assets->GetCurrentHandler() : nullptr;
    const bool marked = current && current->GetMarkedCount() > 0;
    // Commands without an owner of their own go down the chain from the window.
    NimbMessageHandler* chain = gallery.GetGalleryWindow();
    if (!marked) AddGridItems(gallery, menu, chain);
    // These two items stand in both forms of the menu, each only if its manager says it is
    // available. The assets pointer may be null here, as IsEnabledAt answers false for it.
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (editors && IsEnabledAt(editors, QVAssetMgr::kMsgEditMarked))
        AddItem(menu, "$$$/Description...=Description...", QVAssetMgr::kMsgEditMarked, editors);
    if (IsEnabledAt(assets, QVAssetMgr::kMsgPrintCaptions))
        AddItem(menu, "$$$/Print Captions...=Print Captions...", QVAssetMgr::kMsgPrintCaptions,
                assets);
    if (marked) AddMarkedItems(menu, chain);
    AddSeparator(menu);
    // Sent to the gallery directly, whose HandleRecursive turns this same button. The tick
    // therefore shows the state before the command.
    const NimbControl* recursive = gallery.GetRecursiveButton();
    AddItem(menu, "$$$/Toggle recursive scan=Toggle recursive scan", QVGallery::kCmdToggleRecursive,
            &gallery, recursive && recursive->GetValue() != 0);
}

void ShowAt(QVGallery& gallery, const QPoint& pointInGrid) {
    QVGalleryView* view = gallery.GetGalleryView();
    if (!view || !view->GetWidget()) return;
    // A right-click on a cell outside the selection selects that cell first.
    QVGallerySelectionModel& selection = gallery.GetSelection();
    // The frames tested are those of the cells' containers, in the grid's coordinates like the
    // point. The first hit ends the search. A click on a selected cell keeps a selection of
    // several items whole, and one beside all cells changes nothing.
    for (QVDiaView* cell : gallery.GetGrid().GetCells()) {
        QVAsset* asset = cell->GetAsset();
        NimbView* container = cell->GetSuperview();
        if (!asset || !container || !container->GetFrame().contains(pointInGrid)) continue;
        if (!selection.IsSelected(asset)) selection.ClickSelect(asset, false);
        break;
    }
    NimbMenu menu;
    (void)menu.InitMenu({});
    // Comes after the selection is settled, since Build chooses the items by what is marked.
    // Enabling is worked out once all items are in.
    Build(gallery, menu);
    menu.UpdateEnabling();
    // An empty menu is not shown. The point is relative to the widget and has to be turned into
    // screen coordinates for the pop-up.
    if (menu.CountItems() > 0) (void)menu.PopUp(view->GetWidget()->mapToGlobal(pointInGrid));
}

}  // namespace QVGalleryContextMenu
