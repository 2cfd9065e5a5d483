#pragma once
// The places of a gallery window's parts: the folder pane (tree and
// favourites) at the left, the handle that sets its width, the grid and its
// scroll bar, and the status line under them; whether the pane and the
// favourites are shown, and how the pane's share is kept between runs.
//
// Owned by its gallery (QVGallery::GetLayout) and used on the user-interface
// thread only. The views belong to the window; the layout places them. The
// gallery hands it what it reads when it is made (Needs); the layout calls
// back only to fit the window to whole cells and to redraw it.

#include <QPointer>
#include <QSize>
#include <functional>

class NimbCheckBox;
class NimbMessage;
class NimbView;
class QVAssetHandler;
class QVFileBrowserViewHandler;
class QVGalleryGrid;
class QVGalleryPaneHandle;
class QVGalleryStatusLine;
class QVGalleryWin;

class QVGalleryLayout {
public:
    // What the layout reads of its gallery. The references to pointers are
    // the gallery's own fields, filled from its resource after this is made.
    struct Needs {
        QVGalleryWin* const& window;
        NimbCheckBox* const& showBrowserButton;
        QVFileBrowserViewHandler* const& fileBrowser;
        QVAssetHandler* const& handler;
        // The cell superview, the slider and the cell size.
        const QVGalleryGrid& grid;
        // The three text fields of the status line.
        const QVGalleryStatusLine& statusLine;
        // Fits the window to whole cells.
        std::function<void()> fitWindow;
        // Lays out and redraws the whole window.
        std::function<void()> redraw;
    };

    explicit QVGalleryLayout(Needs needs);
    ~QVGalleryLayout();
    QVGalleryLayout(const QVGalleryLayout&) = delete;
    QVGalleryLayout& operator=(const QVGalleryLayout&) = delete;

    // The pane's views, only in the resource with the file browser.
    void SetPaneViews(NimbView* browserSplitView, NimbView* favoritesSplitView);
    // Once every view of the resource is complete: notes where the grid
    // starts and the pane's width, installs the pane's handle and lays out.
    void Start();

    // Places the pane, grid, scroll bar and status texts for the window's size.
    void LayOutParts();
    // Whether the folder pane is shown beside the grid.
    bool IsBrowserShown() const;
    // The window grows or shrinks by the pane: the grid keeps its size.
    void SetBrowserShown(bool shown);
    // The pane's commands: favourites, toggle and show the browser (an
    // enable query only answers), and the browser's question whether it is
    // visible.
    bool HandlePaneCommand(NimbMessage& message);
    bool AreFavoritesShown() const { return iFavoritesShown; }
    void ToggleFavorites();
    void ReadSplitState();
    void WriteSplitState();
    // The window's size minus the cell area's (pane, scroll bar, rows above
    // the grid, status line).
    QSize GetChromeSize() const;

private:
    // The handle the user drags to change the folder pane's width.
    void InstallPaneHandle();
    void DragPaneEdge(int x);
    bool HandleShowBrowser(bool query);
    // Whether the gallery lists a folder (a search's list has no folder to browse).
    bool ShowsFolder() const;
    // Height of the window's menu bar (0 without one).
    int32_t MenuBarHeight() const;
    void LayOutPane(const QSize& size, int paneWidth);
    void LayOutGridPart(const QSize& size, int paneWidth);

    const Needs iNeeds;
    NimbView* iBrowserSplitView = nullptr;
    NimbView* iFavoritesSplitView = nullptr;
    NimbView* iGalleryPart = nullptr;  // superview of the grid (null: the window)
    int32_t iGridTop = 0;
    bool iBrowserShown = false;
    int32_t iBrowserPaneWidth = 0;
    float iFavoritesPercent = 0.35f;
    bool iFavoritesShown = true;
    bool iLayingOut = false;
    QPointer<QVGalleryPaneHandle> iPaneHandle;  // a child of the window's widget
};
