#pragma once
// The description manager: the folder "Clipboards" in the settings folder,
// the descriptions stored in it, the special ones (standard, last,
// multi-edit, temporary copies, the automatic-insert choice) with their
// paths in the preferences, the menus that list descriptions and the
// operations of the description list (add, copy, rename, set standard,
// delete, new folder).
//
// Ownership: the manager holds one reference to every description it loaded
// (its sorted list) and gives it back when the description is deleted or the
// manager goes; users that keep a description take their own reference
// (QVClipboard::Retain). Temporary descriptions are the exception: the caller
// of NewTempClipboard holds the only reference, and the last release deletes
// the file.
//
// Several copies of the program may share the folder: a description is
// saved against the version of its file it read, and a command whose save
// finds another version there asks whether to replace it.

#include <sys/types.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "editor/QVClipboardCodes.h"
#include "nimb/NimbMessageHandler.h"

class NimbMenu;
class NimbMenuItem;
class NimbView;
class NimbPrefSpace;
class QVClipboard;
class QVClipboardListWin;

class QVClipboardMgr : public NimbMessageHandler, public QVClipboardCodes {
    NIMB_DECLARE_CLASS(QVClipboardMgr)
public:
    // What a description command carries: the description to apply, held by
    // a reference for as long as the message lives.
    class DescriptionPayload {
    public:
        explicit DescriptionPayload(QVClipboard* description = nullptr);
        DescriptionPayload(const DescriptionPayload& other);
        DescriptionPayload& operator=(const DescriptionPayload& other);
        ~DescriptionPayload();
        QVClipboard* description = nullptr;

    private:
        bool iCounted = false;
    };

    // One row of a description listing: a folder holds its children.
    struct ListedItem {
        NimbWString name;
        NimbWString path;
        bool folder = false;
        std::vector<ListedItem> children;
    };

    // Fixed file names (never localised: a translation would lose the file).
    static constexpr const char* kFolderName = "Clipboards";
    static constexpr const char* kStandardName = "Default";
    static constexpr const char* kLastName = ".Last Description";
    static constexpr const char* kMultiEditName = ".Multi Edit";
    static constexpr const char* kTempName = ".temp";

    static constexpr const char* kPrefStandardPath = "QVClipboardMgr_DefaultClipboardPath_W";
    static constexpr const char* kPrefMultiEditPath = "QVClipboardMgr_MultiEditPath_W";
    static constexpr const char* kPrefAutoInsertPath = "QVClipboardMgr_AutoInsertPath_W";
    static constexpr const char* kPrefAutoInsertIndex = "AnpaEditor_AutoInsertIdx";

    // The commands of the description list window.
    // Sent by the list window's name field; nothing: rename the selected description.
    static constexpr uint32_t kMsgRename = FourCC("NaCh");
    // Sent by the list window's text field; nothing: store the changed text.
    static constexpr uint32_t kMsgDescriptionChanged = FourCC("DeCh");
    // Sent by the list window's Remove button; nothing.
    static constexpr uint32_t kMsgRemove = FourCC("Srem");
    // Sent by the list window's Edit button; nothing.
    static constexpr uint32_t kMsgEdit = FourCC("Sred");
    // Sent by the list window's New Folder button; nothing.
    static constexpr uint32_t kMsgNewFolder = FourCC("SrnF");
    // Sent by the list window's New button; nothing: add, or copy the selected one.
    static constexpr uint32_t kMsgAddOrCopy = FourCC("Srne");
    // Sent by the list window's Default box; nothing.
    static constexpr uint32_t kMsgSetDefault = FourCC("Supd");
    // Sent by no one here; nothing: rebuild the list with nothing selected.
    static constexpr uint32_t kMsgSync = FourCC("Sync");

    QVClipboardMgr();
    ~QVClipboardMgr() override;

    static QVClipboardMgr* GetInstance();

    NimbErr Init() override;
    // Built from the editor manager's resource: becomes the instance and
    // reads its paths as Init does.
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // ---- description commands ----
    // The description a command carries (its payload, or the path of the
    // description menu item that sent it), or null.
    static QVClipboard* GetDescriptionOf(NimbMessage& message);
    static void SetDescriptionOn(NimbMessage& message, QVClipboard* description);

    // ---- preferences ----
    // Older keys it finds are removed from the store.
    virtual void ReadPrefs(NimbPrefSpace& store);
    virtual void WritePrefs(NimbPrefSpace& store) const;

    // ---- the folder ----
    // A test or the application may point the folder elsewhere before use.
    virtual void SetFolderPath(const NimbWString& path);
    // "Clipboards" in the settings folder, created when missing.
    virtual NimbWString GetFolderPath();
    // The descriptions and folders under `folder`, sorted, dot-names left
    // out: what menus and the description list show. Links are never
    // followed, a folder is listed once (by device and inode) and at most
    // kMaxListDepth levels deep; empty files and anything but regular files
    // and folders are left out.
    virtual std::vector<ListedItem> ListDescriptions(const NimbWString& folder);
    static constexpr int kMaxListDepth = 16;

    // ---- descriptions ----
    virtual QVClipboard* FindLoadedClipboard(const NimbWString& path) const;
    // The loaded description of the path, else the file read as one; null for
    // a folder, a missing file or a file that is not a description.
    virtual QVClipboard* GetClipboardForFile(const NimbWString& path);
    virtual void RemoveLoaded(QVClipboard* description);
    // Whether the manager holds the description (and so it is safe to use).
    virtual bool Knows(const QVClipboard* description) const;

    virtual NimbWString GetStandardPath();
    virtual void SetStandardPath(const NimbWString& path);
    virtual QVClipboard* GetStandardClipboard();
    virtual QVClipboard* GetLastClipboard();
    virtual NimbWString GetMultiEditPath() const { return iMultiEditPath; }
    virtual void SetMultiEditPath(const NimbWString& path) { iMultiEditPath = path; }
    virtual QVClipboard* GetMultiEditClipboard();
    // A new temporary description (a copy of the source when given), with
    // one reference for the caller.
    virtual QVClipboard* NewTempClipboard(QVClipboard* source);
    virtual NimbWString GetAutoInsertPath() const { return iAutoInsertPath; }
    virtual void SetAutoInsertPath(const NimbWString& path) { iAutoInsertPath = path; }
    // The description of the automatic insert: the last description while
    // the index is 0.
    virtual QVClipboard* GetAutoInsertClipboard();
    virtual int32_t GetAutoInsertIndex() const { return iAutoInsertIndex; }
    virtual void SetAutoInsertIndex(int32_t index) { iAutoInsertIndex = index; }
    virtual void SetAutoInsertClipboard(QVClipboard* description);
    virtual bool IsLast(const QVClipboard* description) const;
    virtual bool IsStandard(const QVClipboard* description);

    // A typed name is one path component: no separator, no "..", no NUL and
    // no leading "." (those names are the program's own). kErrParam else.
    [[nodiscard]] static NimbErr CheckTypedName(const NimbWString& name);
    // Asks for the name of a new description; false when cancelled or empty.
    virtual bool AskClipboardName(NimbWString& outName);
    // A new description under that typed name in the folder (made unique),
    // written at once; null (and a message shown) when refused or failed.
    virtual QVClipboard* NewClipboardAtPath(const NimbWString& name);
    virtual NimbWString GetName(const QVClipboard* description) const;
    // Writes the description; kErrParam for one the manager does not hold.
    // When another writer changed its file since it was read, the user is
    // asked whether this version replaces that one; kErrUserCancelled when
    // not (the description then shows the other version).
    [[nodiscard]] virtual NimbErr Save(QVClipboard* description, bool showInList);

    // ---- the operations of the description list ----
    // The selection: a description, a folder, or nothing.
    virtual void ShowSelection(const NimbWString& path);
    virtual QVClipboard* GetCurrent() const { return iCurrent; }
    virtual NimbWString GetCurrentFolder() const { return iCurrentFolder; }
    // Add (nothing selected: a new description; with `name` when given) or
    // copy of the current description under `name`. The new path in outPath.
    [[nodiscard]] virtual NimbErr AddOrCopy(const NimbWString& name, NimbWString& outPath);
    [[nodiscard]] virtual NimbErr NewFolder(NimbWString& outPath);
    [[nodiscard]] virtual NimbErr Rename(const NimbWString& newName, NimbWString& outPath);
    [[nodiscard]] virtual NimbErr SetCurrentAsStandard();
    [[nodiscard]] virtual NimbErr SetCurrentDescriptionText(const NimbWString& text);
    // kErrPermission for the standard description; a non-empty folder only
    // goes when `confirmed`.
    [[nodiscard]] virtual NimbErr DeleteCurrent(bool confirmed);
    // The failure of a list operation in words (the one place they are shown).
    static void ReportFailure(NimbErr err, const NimbWString& what);

    // ---- menus ----
    virtual NimbMenu* GetMenu() const { return iMenu; }
    virtual void SetMenu(NimbMenu* menu) { iMenu = menu; }
    // Appends the descriptions of a folder to a menu: folders as submenus,
    // descriptions as items sending 'clip' to `target` (the manager when
    // null) with their path attached. The gallery's context menu uses it.
    virtual void AddDescriptionItems(NimbMenu& menu, const NimbWString& folder,
                                     NimbMessageHandler* target = nullptr);
    virtual void BuildDescriptionMenu(NimbMenu& menu);
    virtual void RebuildMenu();
    virtual void ShowInList(const NimbWString& path);
    // What the flyout lists: an editor's apply menu begins with "Insert Last"
    // and a separator; a plug-in's task window chooses a description only.
    enum class FlyoutItems { kDescriptionsOnly, kInsertLastFirst };
    // The flyout of descriptions under the button; the chosen one goes to
    // `target` as a 'clip' command, "Insert Last" as 'AEil' to `target` alone.
    virtual void ShowClipboardFlyout(NimbView* button, NimbMessageHandler* target,
                                     FlyoutItems items = FlyoutItems::kDescriptionsOnly);
    virtual void FocusNameField() {}

    // The description list window ('APea'), made on first use; null where
    // no widgets can exist.
    virtual QVClipboardListWin* OpenList();
    QVClipboardListWin* GetListWindow() const { return iListWin; }

    // Test hook: the name the next AskClipboardName answers (empty: cancel).
    using NameAsker = std::function<bool(NimbWString& outName)>;
    static void SetNameAsker(NameAsker asker);

private:
    void ListFolder(const NimbWString& folder, int depth, std::set<std::pair<dev_t, ino_t>>& listed,
                    std::vector<ListedItem>& outItems);
    void AddListedItems(NimbMenu& menu, const std::vector<ListedItem>& items,
                        NimbMessageHandler* target);
    // Save for a command of the user: asks when another writer got there first.
    [[nodiscard]] NimbErr SaveOrAsk(QVClipboard* description);
    QVClipboard* Adopt(QVClipboard* description);
    QVClipboard* Special(const NimbWString& path, bool standard, bool last, bool multiEdit);
    NimbWString InFolder(const NimbWString& name);
    // Follows a rename of `from` to `to` (a file or a folder) in the loaded
    // list and the three stored paths.
    void FollowRename(const NimbWString& from, const NimbWString& to);
    void Detach(QVClipboard* description);
    void SortLoaded();
    bool IsInsideFolder(const NimbWString& path);
    // Where Add and New Folder put what they make: beside the current
    // description, else in the selected folder, else in the top folder.
    NimbWString FolderForNew();
    void SetCurrent(QVClipboard* description);
    // One handler per command of the description list; each answers an
    // enable query without acting and reports its own failures.
    bool HandleRename(NimbMessage& message);
    bool HandleDescriptionChanged(NimbMessage& message);
    bool HandleRemove(NimbMessage& message);
    bool HandleEdit(NimbMessage& message);
    bool HandleNewFolder(NimbMessage& message);
    bool HandleAddOrCopy(NimbMessage& message);
    bool HandleSetDefault(NimbMessage& message);
    bool HandleSync(NimbMessage& message);
    // 'clip' from a description menu item: the item's text on an enable
    // query, then the editor manager inserts or opens the description.
    bool HandleClip(NimbMessage& message);
    NimbWString ClipItemText(QVClipboard* description);
    // The texts the window's fields hold; empty without a window.
    NimbWString NameFieldText() const;
    NimbWString DescriptionFieldText() const;

    NimbMenu* iMenu = nullptr;
    int32_t iMenuBaseCount = -1;
    std::vector<QVClipboard*> iLoaded;  // one reference each, sorted by path
    QVClipboard* iCurrent = nullptr;    // one reference
    NimbWString iFolderPath;
    NimbWString iCurrentFolder;
    NimbWString iStandardPath;
    NimbWString iMultiEditPath;
    NimbWString iAutoInsertPath;
    int32_t iAutoInsertIndex = 0;
    QVClipboardListWin* iListWin = nullptr;  // owned
};
