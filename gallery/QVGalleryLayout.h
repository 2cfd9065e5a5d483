#pragma once
// The places of a gallery window's parts: the folder pane (tree and
// favourites) at the left, the handle that sets its width, the grid and its
// scroll bar, and the status line under them; whether the pane and the
// favourites are shown, and how the pane's share is kept between runs.
//
// Owned by its gallery (QVGallery::GetLayout) and used on the user-interface
// thread only. The views belong to the window; the layout places them.

#include <QPointer>
#include <QSize>

class NimbMessage;
class NimbView;
class QVGallery;
class QVGalleryPaneHandle;

class QVGalleryLayout {
public:
    explicit QVGalleryLayout(QVGallery& gallery);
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
    // Height of the window's menu bar (0 without one).
    int32_t MenuBarHeight() const;
    void LayOutPane(const QSize& size, int paneWidth);
    void LayOutGridPart(const QSize& size, int paneWidth);

    QVGallery& iGallery;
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
