#pragma once
// The folder pane beside a gallery: a tree with one root row ("Computer",
// bound to an empty path), below it a row for the volume of each folder the
// gallery has shown (a volume row, once added, stays), and below each opened
// folder its folders and files (listed on demand). Following the gallery
// opens the rows down to the folder it shows and selects that folder.
// Selecting a row tells the gallery ('selC'), which then shows that folder;
// the gallery asks the pane to follow the folder it shows. The root and
// volume rows are never renamed, dragged or trashed.
//
// The pane renames, creates, moves, copies and trashes items (by its
// commands, its context menu and drag and drop) and tells the rest of the
// program exactly what was done: 'namC' for a rename, 'fimo' with the moved
// items, 'fico' with the target folder, 'fide' with the trashed items. It
// hears the same notices from everywhere (itself included) to stay current.
//
// Changes made by other programs come in through the one path watch
// (QVPathWatcher): every folder the pane has listed is followed, and a
// change lists that folder again once the event loop is free.
//
// A symbolic link is a row of its own that never opens: the pane neither
// descends through it (so a loop of links cannot run away) nor acts on what
// it points to; a rename, move, copy or trash of a link changes the link.
//
// Each command reports its failures itself, once, when it ends; the
// operations answer the code of the last failure (kNoErr when none).
// User-interface thread only.
//
// Object resource members after the handler's:
//   iFinderView  reference  the tree view
//   iTarget      reference  the gallery; receives 'selC' and 'isVi'

#include <QStringList>
#include <set>
#include <vector>

#include "nimb/NimbFile.h"
#include "nimb/gui/NimbFinderViewHandler.h"

class NimbFinderItem;
class NimbFinderView;

class QVFileBrowserViewHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVFileBrowserViewHandler)
public:
    // Sent by the file browser to its target; the sender is the browser.
    static constexpr uint32_t kMsgSelectionChanged = FourCC("selC");
    // Sent by the file browser to its target; nothing: is the browser shown?
    static constexpr uint32_t kMsgIsVisible = FourCC("isVi");
    static constexpr uint32_t kCmdNewFolder = FourCC("newF");
    static constexpr uint32_t kCmdAddToFavorites = FourCC("addF");
    static constexpr uint32_t kCmdTrash = FourCC("trsh");
    // Opens the in-place editor on the one selected row's name.
    static constexpr uint32_t kCmdRename = FourCC("brRn");
    // Posted by the file browser to itself when a listed folder changed on
    // disk; nothing (the folders wait in the browser).
    static constexpr uint32_t kMsgListedFolderChanged = FourCC("brCh");
    // The favourites are the application's third recent list.
    static constexpr int32_t kFavoritesList = 2;

    QVFileBrowserViewHandler();
    ~QVFileBrowserViewHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // --- what the tree asks ---------------------------------------------------------------
    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    NimbWString GetRowName(NimbFinderView& view, NimbFinderItem& row) override;
    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    // Folders before files and links, then names.
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    void SelectionChanged(NimbFinderView& view) override;
    void RequestRowChildren(NimbFinderView& view, NimbFinderItem& row) override;
    void DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) override;
    // Items are renamed, never the root or a volume.
    bool CanRenameRow(NimbFinderView& view, NimbFinderItem& row) override;
    bool RenameRow(NimbFinderView& view, NimbFinderItem& row, const NimbWString& name) override;
    bool CanDeleteRows(NimbFinderView& view) override;
    // Trashes the selected items after asking.
    void DeleteRows(NimbFinderView& view) override;
    void BuildContextMenu(NimbFinderView& view, NimbMenu& menu, NimbFinderItem* row) override;
    bool CanDragRows(NimbFinderView& view) override;
    void AddRowDragData(NimbFinderView& view, NimbDragItem& item) override;
    bool CanAcceptRowDrag(NimbFinderView& view, NimbFinderItem* row,
                          const NimbDragItem& item) override;
    // Moves the dropped items into the row's folder; copies them while the
    // copy key (Control) is held.
    bool DropOnRow(NimbFinderView& view, NimbFinderItem* row, const NimbDragItem& item) override;

    // --- following the gallery ------------------------------------------------------------
    // Opens the rows down to the folder and selects it (nothing when it is the one shown).
    virtual void SetCurrentFolderFile(const NimbFile& folder);
    virtual NimbWString GetCurrentFolder() const { return iCurrentFolder; }
    virtual int32_t GetSelectedCount() const;
    // Full path of the first selected row; empty when none.
    virtual NimbWString GetSelectedPath() const;
    virtual QStringList GetSelectedPaths() const;
    // Asks the gallery whether the pane is shown ('isVi').
    virtual bool IsVisible();
    virtual void SetVisible(bool visible) { iVisible = visible; }
    // The row of the path; null when the tree does not show it.
    NimbFinderItem* FindRow(const NimbWString& path) const;
    // Lists the row's folder again: gone items leave, new ones come, open
    // rows below are listed again too.
    void RefreshRow(NimbFinderItem& row);
    void RefreshFolder(const NimbWString& path);
    // Lists every listed folder again (View > Refresh).
    void RefreshAllRows();
    // The folders the pane follows for changes: those it has listed.
    QStringList GetWatchedFolders() const;
    static NimbWString GetRowPath(const NimbFinderItem& row);

    // --- file operations (each reports its own failures) -----------------------------------
    // Renames the item in its folder; `name` must be one path component.
    NimbErr RenameItem(const NimbWString& path, const NimbWString& name);
    // A "New Folder" (made unique) in the selected folder, else the top row's;
    // its path in outPath.
    NimbErr NewFolder(NimbWString* outPath = nullptr);
    NimbErr MoveItems(const QStringList& paths, const NimbWString& folder);
    NimbErr CopyItems(const QStringList& paths, const NimbWString& folder);
    // Moves the items to the trash, asking first when `confirm`.
    NimbErr TrashItems(const QStringList& paths, bool confirm);
    // Adds the one selected folder to the favourites.
    void AddSelectedToFavorites();
    // Folders open in a gallery, files with their application (never a program).
    void OpenSelected();
    void RevealSelected();

    NimbFinderView* GetFinderView() const { return iFinderView; }
    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    void SetFinderView(NimbFinderView* view);

private:
    enum class Transfer { kMove, kCopy };
    NimbErr TransferItems(const QStringList& paths, const NimbWString& folder, Transfer kind);
    // Whether the item may go on: nothing in the way, or what was there went
    // to the trash after the user said so. A failed trash lands in `failed`.
    bool MakeRoomFor(const NimbWString& source, const NimbWString& folder, QStringList& failed);
    // Adds the volumes the folders shown lie on and opens the way down.
    void Rebuild();
    // The row bound to the empty path; null before the first folder is shown.
    NimbFinderItem* GetRootRow() const;
    // The volume's row below the root row, added when missing.
    NimbFinderItem* AddVolumeRow(const NimbWString& volume);
    NimbFinderItem* RefreshCurrentVolume();
    // Lists and opens the rows from the volume down to the shown folder;
    // answers the shown folder's row (null when the disk no longer leads there).
    NimbFinderItem* OpenWayTo(NimbFinderItem& volume);
    // The path is the shown folder or one of the folders above it.
    bool IsOnTheWay(const NimbWString& path) const;
    // A name in a folder with what its listing tells of it (a row's kind).
    enum EntryKind : int32_t { kEntryUnknown = 0, kEntryFile, kEntryFolder, kEntryLink };
    struct ListedEntry {
        NimbWString path;
        EntryKind kind = kEntryUnknown;
    };
    static std::vector<ListedEntry> ListEntries(const NimbWString& folder);
    bool MayOpen(const NimbWString& path) const;
    bool MayOpen(const ListedEntry& entry) const;
    NimbPtr<NimbFinderItem> NewEntryRow(const ListedEntry& entry) const;
    bool SelectionHoldsVolume() const;
    // The one selected row when it may be renamed; null otherwise.
    NimbFinderItem* RenamableSelectedRow() const;
    // The root row or a volume row: never renamed, dragged or trashed.
    static bool IsFixedRow(const NimbFinderItem& row);
    void AddChildRows(NimbFinderItem& parent, const NimbWString& folder);
    bool HandleNotice(NimbMessage& message);
    // RefreshRow without following the folders again: it recurses.
    void ListAgain(NimbFinderItem& row);
    // Follows the listed folders (and only those) for changes.
    void WatchListedFolders();
    void ListedFolderChanged(const QString& path);
    void ListChangedFolders();

    NimbFinderView* iFinderView = nullptr;  // a view of the window
    NimbMessageHandler* iTarget = nullptr;  // the gallery
    NimbWString iCurrentFolder;
    bool iVisible = false;
    bool iRebuilding = false;
    // Folders changed on disk, listed again by the posted notice.
    std::set<NimbWString> iChangedFolders;
    bool iChangePosted = false;
};
