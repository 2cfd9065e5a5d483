#pragma once
// A gallery: the module object of one thumbnail window over one asset handler
// (a folder's, or a plain handler filled by a search). It owns the window,
// builds the grid of cells, keeps the status texts, answers the gallery
// commands, follows the file-change notifications of browsers and other
// galleries, trashes files and starts the thumbnail work.
//
// Every open gallery is in one static list; the static open operations are
// the only way the rest of the program opens galleries. The handler's
// listener is its gallery.
//
// Its virtual operations, and their order, are fixed: callers outside the
// gallery reach them through the class table. The gallery's work is done by
// parts it owns, each keeping its own state: the status line
// (QVGalleryStatusLine), the grid of cells and its scroll bar
// (QVGalleryGrid), the places of the window's parts (QVGalleryLayout), the
// selection (QVGallerySelectionModel), the thumbnails
// (QVGalleryThumbnailKeeper) and the printing of contact sheets
// (QVGalleryContactSheets). Each part is handed, when it is made, the
// gallery's fields it reads and the parts it calls, and calls them directly;
// only a redraw of the whole window, the fit of the window to whole cells,
// the size of the window's other parts and the grid's note that its cells
// show other assets (the thumbnails kept follow it) go through the gallery,
// as functions it hands over. The context menu (QVGalleryContextMenu) and the
// answers to file notices and the trash (QVGalleryFileNotices) keep nothing:
// they are functions over the gallery. The operations that only hand a call
// to a part are for callers outside gallery/; inside it, the cells, the grid
// view and the window take the part from the accessors (GetGrid, ...).
//
// Object resource members after the module's, in this order (references):
//   iWindow, iSlider, iDiaSuperview, iDiaCountTextField, iSelCountTextField,
//   iCaptionTextField, iGalleryView, iRecursiveButton, and, only when the
//   application builds galleries with the file browser: iBrowserSplitView,
//   iShowBrowserButton, iFileBrowser, iFavoritesSplitView. The gallery reads
//   them and hands the slider and the cell superview to its grid, the three
//   text fields to its status line and the split views to its layout.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <memory>
#include <vector>

#include "assets/QVAssetGallery.h"
#include "gallery/QVGalleryCodes.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbModule.h"

class NimbCheckBox;
class NimbControl;
class NimbList;
class NimbMenu;
class NimbStaticText;
class NimbView;
class QVAsset;
class QVAssetHandler;
class QVDiaView;
class QVFileBrowserViewHandler;
class QVGalleryView;
class QVGalleryContactSheets;
class QVGalleryGrid;
class QVGalleryLayout;
class QVGallerySelectionModel;
class QVGalleryStatusLine;
class QVGalleryThumbnailKeeper;
class QVGalleryWin;

class QVGallery : public NimbModule, public QVAssetGallery, public QVGalleryCodes {
    NIMB_DECLARE_CLASS(QVGallery)
public:
    // Resources the gallery is built from (both stored under kModuleCode).
    static constexpr const char* kModuleName = "QVGalleryModule";
    static constexpr const char* kModuleWithBrowserName = "QVGalleryWithBrowserModule";
    static constexpr uint32_t kModuleCode = FourCC("QVGA");

    // Commands of the gallery.
    static constexpr uint32_t kCmdBackground = FourCC("BgCo");
    static constexpr uint32_t kCmdUpdateAll = FourCC("QVUp");
    static constexpr uint32_t kCmdCleanUp = FourCC("Clen");
    // Posted by the gallery to itself; nothing: lay out once.
    static constexpr uint32_t kMsgDelayedUpdate = FourCC("DUpd");
    // Posted by the gallery to itself; nothing: show the folder chosen.
    static constexpr uint32_t kMsgSwitchFolder = FourCC("Dsfa");
    static constexpr uint32_t kCmdInvertSelection = FourCC("SSIV");
    static constexpr uint32_t kCmdScroll = FourCC("gasc");
    static constexpr uint32_t kCmdRecursive = FourCC("recu");

    QVGallery();
    ~QVGallery() override;

    // --- opening galleries (user-interface thread) -------------------------
    // The gallery showing the handler (updated, refreshed, brought to the
    // front), or a new one; null when the window could not be built.
    static QVGallery* OpenGallery(QVAssetHandler* handler);
    // Opens a folder in a gallery: the one showing it already, else a new one
    // (scanned, added to the recent folders). Takes the file object.
    static QVGallery* OpenFolder(NimbPtr<NimbFile> folder);
    // The same with a copy; the caller keeps its object.
    static QVGallery* OpenFolderCopy(const NimbFile& folder);
    // Asks for a folder and opens it; nothing when cancelled.
    static void ChooseFolder();
    static QVGallery* FindGalleryOfFolder(const NimbFile& folder);
    static QVGallery* FindGalleryOfHandler(const QVAssetHandler* handler);
    // The open galleries, oldest first (empty before the first one).
    static const std::vector<QVGallery*>& GetGalleries();
    static int32_t CountGalleries();
    // Null outside the range.
    static QVGallery* GetGalleryAt(int32_t index);
    static void CloseAllGalleries();
    // The gallery whose cells started the running drag (null when none).
    static void SetDragSource(QVGallery* gallery);
    static QVGallery* GetDragSource();

    // --- object life cycle ---------------------------------------------------
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    // Lays the window out once every object of the resource is complete.
    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    virtual bool MsgSelectAll(bool query);
    virtual bool MsgPrint(bool query);

    // --- handler, window, title --------------------------------------------
    QVAssetHandler* GetAssetHandler() const override;
    // Counts as one user of the new handler and lets go of the old one.
    virtual void SetAssetHandler(QVAssetHandler* handler);
    virtual QVGalleryWin* GetGalleryWindow() const { return iWindow; }
    virtual NimbView* GetDiaSuperview() const;
    // 0 small, 1 medium, 2 large.
    int32_t GetDiaType() const override;
    virtual void SetDiaType(int32_t type);
    void UpdateLayout() override;
    virtual void SetTitle(const NimbWString& title);
    virtual NimbWString GetTitle() const { return iTitle; }

    // --- folders ---------------------------------------------------------------
    // Takes the folder: the handler lists it instead.
    virtual void ShowFolder(NimbPtr<NimbFile> folder);
    virtual void ShowFolderLater(NimbPtr<NimbFile> folder);
    virtual void ChangeFolder(const NimbFile& folder);
    virtual void ChangeFolderAndReveal(const NimbFile& folder);
    virtual void OpenParentFolder(bool inPlace);
    virtual void ShowBrowserSelection();

    virtual NimbControl* GetSlider() const;
    virtual QVGalleryView* GetGalleryView() const { return iGalleryView; }
    virtual void FocusGalleryView();
    virtual void DeleteLater();
    virtual void UpdateHandler();
    virtual void PostHandlerUpdate();

    // --- redrawing ---------------------------------------------------------
    virtual void SetForceRedraw(bool force) { iForceRedraw = force; }
    virtual void Redraw(bool force);
    void Refresh(bool force) override;
    virtual void PostDelayedUpdate();
    // The same as PostDelayedUpdate (what an asset handler calls).
    void PostUpdate() override;
    void FitWindow() override;
    virtual void LimitSizeToScreen(QSize& size);
    void UpdateSelectionText() override;
    void RedrawAsset(QVAsset* asset) override;
    void RedrawAssets(const NimbList& assets) override;
    virtual void PlaceWindow();

    // --- opening items -------------------------------------------------------
    virtual void OpenSelection();
    virtual void OpenSelectedItems();
    virtual void RevealSelectedItems();

    // --- selection -----------------------------------------------------------
    virtual void SetSelected(bool select, QVAsset* asset);
    virtual void ClickSelect(QVAsset* asset, bool extend);
    virtual void DeselectAll();
    virtual void ToggleSelectAll();
    virtual bool IsAssetSelected(const QVAsset* asset) const;

    // --- thumbnails ------------------------------------------------------------
    // False when the user stopped it.
    virtual bool LoadThumbnails(bool createMissing);
    // False when the user stopped it; every file that failed is reported.
    virtual bool SaveThumbnails();
    // Thumbnails kept compressed for saving (each a user of its asset).
    int32_t GetParkedThumbnailCount() const;

    // --- trash and file notifications ----------------------------------------
    // Moves the selected items to the trash, asking first when confirm is set.
    virtual void TrashSelection(bool confirm);
    virtual bool HandleFileChanged(NimbMessage& message);
    virtual void PurgeRemoved();
    // 'cMMS': appends the gallery's items to the menu the message carries
    // (payload NimbMenu*).
    virtual bool FillContextMenu(NimbMessage& message);
    // The items of the context menu: for the grid when nothing is marked,
    // for the marked items otherwise.
    virtual void BuildContextMenu(NimbMenu& menu);

    // --- cells and grid --------------------------------------------------------
    // The cell that shows the asset, or null.
    virtual QVDiaView* FindDiaView(const QVAsset* asset) const;
    // Whether the view is one of the cells; its position in outIndex.
    bool HasDiaView(const NimbObject* view, int32_t* outIndex = nullptr) const override;
    bool ShowsAsset(const QVAsset* asset) const override { return FindDiaView(asset) != nullptr; }
    bool IsInFrontWindow() const override;
    // First index plus the cell's position (the cell count when not a cell).
    virtual int32_t GetCellIndex(const QVDiaView* cell) const;
    // Cell rectangle of an asset index in the cell superview.
    virtual QRect GetCellRect(int32_t index) const;
    // Fits a proposed window size to whole cells.
    virtual void ComputeGrid(QSize& size);

    // --- scrolling ---------------------------------------------------------------
    // Answer how far the content moved (0 when no whole row).
    virtual int32_t ScrollRowDown();
    virtual int32_t ScrollRowUp();
    virtual void UpdateSlider();
    virtual void ScrollToAsset(QVAsset* asset);
    // Qt key codes (Page Up/Down, Home, End, Up, Down).
    virtual void HandleScrollKey(int32_t key);

    // --- state the views and tests read --------------------------------------------
    int32_t GetColumns() const;
    int32_t GetRows() const;
    int32_t GetFirstIndex() const;
    const std::vector<QVDiaView*>& GetCells() const;
    QVFileBrowserViewHandler* GetFileBrowser() const { return iFileBrowser; }
    NimbStaticText* GetCountTextField() const;
    NimbStaticText* GetSelectionTextField() const;
    NimbStaticText* GetCaptionTextField() const;
    NimbControl* GetRecursiveButton() const { return iRecursiveButton; }
    NimbCheckBox* GetShowBrowserButton() const { return iShowBrowserButton; }
    bool IsPrinting() const;
    QVGallerySelectionModel& GetSelection() const { return *iSelection; }
    // Whether the folder pane is shown beside the grid.
    bool IsBrowserShown() const;
    bool AreFavoritesShown() const;
    QVGalleryGrid& GetGrid() const { return *iGrid; }
    QVGalleryLayout& GetLayout() const { return *iLayout; }
    QVGalleryThumbnailKeeper& GetThumbnails() const { return *iThumbnails; }
    QVGalleryStatusLine& GetStatusLine() const { return *iStatusLine; }

    // The folder of a folder handler, else null.
    NimbFile* GetShownFolder() const;
    bool IsFolderHandler() const;

protected:
    // Opens the editor on the asset (through the editor manager).
    virtual void OpenEditorFor(QVAsset* asset);

    QVGalleryWin* iWindow = nullptr;  // owned by the module
    QVGalleryView* iGalleryView = nullptr;
    NimbControl* iRecursiveButton = nullptr;
    NimbCheckBox* iShowBrowserButton = nullptr;
    QVFileBrowserViewHandler* iFileBrowser = nullptr;

    QVAssetHandler* iHandler = nullptr;  // one user counted
    int32_t iDiaType = 0;
    bool iUpdatePosted = false;
    bool iDeletePosted = false;
    bool iFolderSwitchPosted = false;
    NimbWString iTitle;
    bool iForceRedraw = false;
    NimbPtr<NimbFile> iPendingFolder;
    // The parts, each made after those it is handed.
    const std::unique_ptr<QVGalleryStatusLine> iStatusLine;
    const std::unique_ptr<QVGalleryGrid> iGrid;
    const std::unique_ptr<QVGalleryLayout> iLayout;
    const std::unique_ptr<QVGallerySelectionModel> iSelection;
    const std::unique_ptr<QVGalleryThumbnailKeeper> iThumbnails;
    const std::unique_ptr<QVGalleryContactSheets> iContactSheets;
};
