/*
 * Divides a gallery window between the folder pane, the grid with its scroll bar and the status
 * line, and shows, hides and resizes the pane. The pane's views have to be handed over before
 * Start, which notes the measures the views come with. From then on a command, a drag or a stored
 * preference changes a few fields and ends in LayOutParts, which works the frames out anew from
 * those fields and the window's size. GetChromeSize adds up the same measures, so a new part
 * beside the grid needs a place in both.
 */
#include "gallery/QVGalleryLayout.h"

#include <QMenuBar>
#include <algorithm>
#include <cmath>

#include "assets/QVAssetHandler.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGalleryCodes.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPaneHandle.h"
#include "gallery/QVGalleryStatusLine.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/QVSplitView50.h"

namespace {

// The status line and the scroll bar of the window, in pixels.
constexpr int kStatusHeight = 20;
constexpr int kSliderWidth = 16;

// The pane's width as a share of the window's, the favourites' share of the pane's height, and
// whether the favourites show. A renamed key would no longer find what an earlier run stored.
const char* const kSplitPercentKey = "Gallery_SplitViewPercent";
const char* const kFavoritesPercentKey = "Gallery_FavoriteSplitViewPercent";
const char* const kFavoritesVisibleKey = "Gallery_FavoriteSplitViewVisible";

// Null without an application; the split state is then neither read nor written.
NimbPrefSpace* PrefStore() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

}  // namespace

// The references in Needs follow the gallery's own fields, so the window and the check box may
// still be null here and the methods test them when they run.
QVGalleryLayout::QVGalleryLayout(Needs needs) : iNeeds(std::move(needs)) {}
QVGalleryLayout::~QVGalleryLayout() = default;

void QVGalleryLayout::SetPaneViews(NimbView* browserSplitView, NimbView* favoritesSplitView) {
    iBrowserSplitView = browserSplitView;
    iFavoritesSplitView = favoritesSplitView;
}

void QVGalleryLayout::Start() {
    NimbView* cells = iNeeds.grid.GetCellSuperview();
    iGalleryPart = cells ? cells->GetSuperview() : nullptr;
    // A part that is the window itself is dropped, because LayOutGridPart would otherwise move and
    // shrink the whole window to make room for the pane.
    if (iGalleryPart == iNeeds.window) iGalleryPart = nullptr;
    // Read before the first layout and kept from then on, so the rows above the grid keep the
    // height they came with.
    if (cells) iGridTop = cells->GetFrame().y();
    if (iBrowserSplitView) iBrowserPaneWidth = std::max(iBrowserSplitView->GetFrame().width(), 80);
    NimbCheckBox* showBrowser = iNeeds.showBrowserButton;
    iBrowserShown = showBrowser && showBrowser->IsChecked();
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        split->SetPercent(1.0f - iFavoritesPercent);
    InstallPaneHandle();
    LayOutParts();
}

bool QVGalleryLayout::ShowsFolder() const {
    return iNeeds.handler && iNeeds.handler->GetTypeCode() == QVAssetHandler::kTypeFolder;
}

// The check box may be ticked in a gallery that has no pane, so the flag counts only together with
// the view.
bool QVGalleryLayout::IsBrowserShown() const { return iBrowserShown && iBrowserSplitView; }

void QVGalleryLayout::SetBrowserShown(bool shown) {
    // Compares what is shown before and after, so asking twice for the same state does not widen
    // the window twice.
    const bool was = IsBrowserShown();
    iBrowserShown = shown;
    QVGalleryWin* window = iNeeds.window;
    if (!iBrowserSplitView || !window || was == IsBrowserShown()) {
        LayOutParts();
        return;
    }
    // The gallery part keeps its size: the window grows or shrinks by the pane.
    const QSize size = window->GetSize();
    // With a pane of 220 a window 900 wide grows to 1120 and later returns to 900. Fitting to
    // whole cells is off meanwhile, as a rounded width would change the grid's share.
    const int delta = shown ? iBrowserPaneWidth : -iBrowserPaneWidth;
    const bool fit = window->GetFitToGrid();
    window->SetFitToGrid(false);
    window->SetSize(std::max(size.width() + delta, 100), size.height());
    window->SetFitToGrid(fit);
    LayOutParts();
}

bool QVGalleryLayout::HandleShowBrowser(bool query) {
    if (query) {
        // An enable query only answers: it never hides or shows anything.
        return ShowsFolder();
    }
    if (!iBrowserSplitView) return false;
    NimbCheckBox* button = iNeeds.showBrowserButton;
    const bool show = button && button->IsChecked() && ShowsFolder();
    QVFileBrowserViewHandler* browser = iNeeds.fileBrowser;
    // ShowsFolder has already found the handler not null when show is true. The browser gets its
    // folder before the pane appears.
    if (browser && show && iNeeds.handler->GetFolder())
        browser->SetCurrentFolderFile(*iNeeds.handler->GetFolder());
    SetBrowserShown(show);
    if (iNeeds.fitWindow) iNeeds.fitWindow();
    return false;
}

bool QVGalleryLayout::HandlePaneCommand(NimbMessage& message) {
    const bool query = message.IsEnableQuery();
    NimbCheckBox* button = iNeeds.showBrowserButton;
    switch (message.GetCode()) {
        case QVGalleryCodes::kCmdFavorites:
            if (query) return true;
            ToggleFavorites();
            return true;
        case QVGalleryCodes::kCmdToggleBrowser:
            // HandleShowBrowser reads the wanted state from the check box, so a toggle flips the
            // box first; a query must leave it alone.
            if (!query && button) {
                button->SetChecked(!button->IsChecked());
                button->Refresh();
            }
            return HandleShowBrowser(query);
        case QVGalleryCodes::kCmdShowBrowser:
            return HandleShowBrowser(query);
        case QVFileBrowserViewHandler::kMsgIsVisible:
            if (QVFileBrowserViewHandler* browser = iNeeds.fileBrowser; browser && button)
                browser->SetVisible(button->IsChecked());
            return false;
        default:
            return false;
    }
}

void QVGalleryLayout::ToggleFavorites() {
    iFavoritesShown = !iFavoritesShown;
    LayOutParts();
}

void QVGalleryLayout::ReadSplitState() {
    if (!iBrowserSplitView) return;
    NimbPrefSpace* store = PrefStore();
    if (!store) return;
    QVGalleryWin* window = iNeeds.window;
    if (store->HasKey(kSplitPercentKey) && window) {
        // The share is taken of the present window width: 0.25 of 1000 gives 250, while a stored
        // 0.01 is raised to 0.05, gives 50 and ends at the least width of 80. Start sets the width
        // from the view's frame, so a width read before Start would be replaced.
        const float percent = std::clamp(store->GetFloat(kSplitPercentKey), 0.05f, 0.6f);
        iBrowserPaneWidth = std::max(80, int(std::lround(window->GetSize().width() * percent)));
    }
    if (store->HasKey(kFavoritesPercentKey))
        iFavoritesPercent = std::clamp(store->GetFloat(kFavoritesPercentKey), 0.05f, 0.95f);
    // The tree takes what the favourites leave.
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        split->SetPercent(1.0f - iFavoritesPercent);
    if (store->HasKey(kFavoritesVisibleKey))
        iFavoritesShown = store->GetBool(kFavoritesVisibleKey, iFavoritesShown);
    LayOutParts();
}

void QVGalleryLayout::WriteSplitState() {
    if (!iBrowserSplitView) return;
    NimbPrefSpace* store = PrefStore();
    if (!store) return;
    // The split view holds the share the user dragged it to, so it is fetched before storing; 0.65
    // for the tree leaves 0.35 for the favourites.
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        iFavoritesPercent = 1.0f - split->GetPercent();
    QVGalleryWin* window = iNeeds.window;
    const int width = window ? std::max(window->GetSize().width(), 1) : 1;
    store->SetFloat(kSplitPercentKey, std::clamp(float(iBrowserPaneWidth) / width, 0.05f, 0.6f));
    store->SetFloat(kFavoritesPercentKey, iFavoritesPercent);
    store->SetBool(kFavoritesVisibleKey, iFavoritesShown);
}

void QVGalleryLayout::LayOutParts() {
    QVGalleryWin* window = iNeeds.window;
    // Should setting a frame lead back here, the flag ends the inner call and the running pass
    // finishes alone.
    if (!window || iLayingOut) return;
    iLayingOut = true;
    // The views lie below the window's menu bar.
    const QSize size = window->GetSize() - QSize(0, MenuBarHeight());
    // The grid side keeps 100 pixels: a pane of 220 gets 150 in a window 250 wide, and none at 100
    // or less. The wanted width stays in iBrowserPaneWidth, so the pane regains it when the window
    // widens.
    const int paneWidth =
        IsBrowserShown() ? std::max(std::min(iBrowserPaneWidth, size.width() - 100), 0) : 0;
    LayOutPane(size, paneWidth);
    LayOutGridPart(size, paneWidth);
    // The path button of the window stays at its top right corner.
    if (NimbButton* path = window->GetPathButton())
        path->MoveTo(std::max(size.width() - QVPopupWindow::kPathButtonWidth - 2, 0), 2);
    iLayingOut = false;
}

void QVGalleryLayout::LayOutPane(const QSize& size, int paneWidth) {
    if (iBrowserSplitView) {
        iBrowserSplitView->SetVisible(paneWidth > 0);
        if (paneWidth > 0) {
            iBrowserSplitView->SetFrame(QRect(0, 0, paneWidth, size.height()));
            if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView)) {
                // The splitter shares the pane between tree and favourites as the user dragged it.
                if (iFavoritesSplitView) iFavoritesSplitView->SetVisible(iFavoritesShown);
                split->LayOut(QSize(paneWidth, size.height()));
            } else if (iFavoritesSplitView) {
                // At a height of 600 and a share of 0.35 the favourites take the lowest 210 pixels
                // and the tree the 390 above them.
                const int favHeight =
                    iFavoritesShown ? int(std::lround(size.height() * iFavoritesPercent)) : 0;
                iFavoritesSplitView->SetVisible(iFavoritesShown);
                QVFileBrowserViewHandler* browser = iNeeds.fileBrowser;
                if (NimbView* tree = browser ? browser->GetFinderView() : nullptr)
                    tree->SetFrame(QRect(0, 0, paneWidth, size.height() - favHeight));
                if (iFavoritesShown)
                    iFavoritesSplitView->SetFrame(
                        QRect(0, size.height() - favHeight, paneWidth, favHeight));
            }
        }
    }
    // The handle covers the pane's last 5 pixels, x 215 to 219 for a pane of 220. The QPointer
    // turns null once Qt deletes the handle with its parent.
    if (iPaneHandle) {
        iPaneHandle->setVisible(paneWidth > 0);
        // Over the pane's edge, above the pane and the grid.
        iPaneHandle->setGeometry(std::max(paneWidth - QVGalleryPaneHandle::kWidth, 0), 0,
                                 QVGalleryPaneHandle::kWidth, size.height());
        iPaneHandle->raise();
    }
}

void QVGalleryLayout::LayOutGridPart(const QSize& size, int paneWidth) {
    // The part itself moves right by the pane's width, so the frames below count from the part's
    // left edge and start at 0.
    if (iGalleryPart)
        iGalleryPart->SetFrame(QRect(paneWidth, 0, size.width() - paneWidth, size.height()));
    const int width = size.width() - paneWidth;
    const int gridTop = iGridTop;
    // A height of 600 with the grid top at 40 leaves 540 for the cells and puts the status line at
    // 580.
    const int gridHeight = std::max(size.height() - gridTop - kStatusHeight, 1);
    if (NimbView* cells = iNeeds.grid.GetCellSuperview())
        cells->SetFrame(QRect(0, gridTop, std::max(width - kSliderWidth, 1), gridHeight));
    if (NimbControl* slider = iNeeds.grid.GetSlider())
        slider->SetFrame(
            QRect(std::max(width - kSliderWidth, 0), gridTop, kSliderWidth, gridHeight));
    const int statusTop = size.height() - kStatusHeight;
    // At a width of 800 this is 200: the count ends at 200, the selection runs from 200 to 400,
    // and the caption takes the rest up to 796.
    const int third = std::max(width / 4, 60);
    if (NimbStaticText* count = iNeeds.statusLine.GetCountField())
        count->SetFrame(QRect(4, statusTop, third - 4, kStatusHeight));
    if (NimbStaticText* selection = iNeeds.statusLine.GetSelectionField())
        selection->SetFrame(QRect(third, statusTop, third, kStatusHeight));
    if (NimbStaticText* caption = iNeeds.statusLine.GetCaptionField())
        caption->SetFrame(
            QRect(2 * third, statusTop, std::max(width - 2 * third - 4, 1), kStatusHeight));
}

void QVGalleryLayout::InstallPaneHandle() {
    QWidget* pane = iBrowserSplitView ? iBrowserSplitView->GetWidget() : nullptr;
    if (!pane || !pane->parentWidget() || iPaneHandle) return;
    // The handle reports its left edge, but the pane ends at the handle's right edge, so its width
    // is added: 215 becomes a pane of 220. The callbacks capture this layout, which must live as
    // long as the handle takes mouse events.
    iPaneHandle = new QVGalleryPaneHandle(
        pane->parentWidget(), [this](int x) { DragPaneEdge(x + QVGalleryPaneHandle::kWidth); },
        [this] {
            if (iNeeds.redraw) iNeeds.redraw();
        });
}

void QVGalleryLayout::DragPaneEdge(int x) {
    QVGalleryWin* window = iNeeds.window;
    if (!window || !IsBrowserShown()) return;
    // The pane keeps room for its tree; the grid keeps room for a cell.
    const int most =
        std::max(window->GetSize().width() - iNeeds.grid.GetCellSize().width() - 40, 80);
    // A window of 1000 with cells of 150 lets the pane reach 810. The floor of 80 in the upper
    // bound keeps it from dropping below the lower one, which std::clamp requires.
    iBrowserPaneWidth = std::clamp(x, 80, most);
    LayOutParts();
}

QSize QVGalleryLayout::GetChromeSize() const {
    // What the window holds besides the cell area: the browser pane, the
    // scroll bar, the toolbar rows above the grid and the status line.
    if (!iNeeds.window) return QSize(0, 0);
    // A pane of 220 and the scroll bar make 236 across; a menu bar of 22, a grid top of 40 and the
    // status line make 82 down.
    const int pane = IsBrowserShown() ? iBrowserPaneWidth : 0;
    return QSize(pane + (iNeeds.grid.GetSlider() ? kSliderWidth : 0),
                 MenuBarHeight() + iGridTop + kStatusHeight);
}

int32_t QVGalleryLayout::MenuBarHeight() const {
    QVGalleryWin* window = iNeeds.window;
    QWidget* widget = window ? window->GetWidget() : nullptr;
    const QMenuBar* bar =
        widget ? widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Asks isHidden because Qt calls a child of a window not yet shown invisible, and its bar
    // would then be left out of the height.
    if (!bar || bar->isHidden()) return 0;
    // A menu bar may wrap into more rows in a narrow window, so its height depends on the width;
    // the size hint serves when Qt gives no such height.
    const int forWidth = bar->heightForWidth(widget->width());
    return forWidth > 0 ? forWidth : bar->sizeHint().height();
}
