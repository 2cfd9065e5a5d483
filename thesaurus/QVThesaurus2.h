#pragma once
// The thesaurus module: the tree of terms with synonyms, its window (the
// browser of the entries, the edit panel, the apply buttons and popup), its
// files and the lock of the shared file.
//
// It never writes into a field itself: an apply sends 'ATdc' down the
// application's target chain with the module as the command's text source
// (QVApplyTextSource); the receiver asks GetApplyText with its own list
// separator. The module is created by the application's start-up and is the
// instance from Start until it is freed.
//
// Ownership: the module owns the root entry (and so the tree), the lock and
// the kept file-level records; the window and its views belong to the module
// as objects of its resource, and so do the search panel and the selection
// dialog once they are made. The module watches its tree and tells both
// before an entry leaves it.
//
// Object resource members after the module's, each may be left out (a
// module without window works on its tree and files alone): iWindow,
// iThesaurusView, iTextField, iRecursiveButton, iDisableButton,
// iSynonymsTextField, iEditSuperview, iPasswordSuperview, iSearchChapterView
// (the search panel goes there), iSearchNote,
// iChooseKeywordsWindow, iChooseKeywordsTextFieldItem,
// iChooseKeywordsTextFieldPath, iChooseKeywordsTextFieldChildren,
// iChooseKeywordsTextFieldSynonyms.

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "editor/QVApplyTextSource.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbModule.h"
#include "thesaurus/QVThesaurusCodes.h"
#include "thesaurus/QVThesaurusLimits.h"
#include "thesaurus/QVThesaurusLock.h"
#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusText.h"

class NimbCheckBox;
class NimbMenu;
class NimbMenuItem;
class NimbMessage;
class NimbMessageHandler;
class NimbStaticText;
class NimbTextField;
class NimbView;
class NimbWindow;
class QVThesaurusReceiver;
class QVThesaurusSearchHandler;
class QVThesaurusSelectionDialog;
class QVBrowserView;
class QVThesaurusLoader;

class QVThesaurus2 : public NimbModule,
                     public QVApplyTextSource,
                     public QVThesaurusObj::Observer,
                     public QVThesaurusCodes {
    NIMB_DECLARE_CLASS(QVThesaurus2)
public:
    static constexpr const char* kModuleName = "Thesaurus2";
    static constexpr uint32_t kModuleCode = FourCC("brow");
    // The module bit of the Find & Replace plug-in, which brings the search panel.
    static constexpr uint32_t kFindReplaceModule = 0x200;
    // Clipboard type of copied entries: the binary form.
    static constexpr const char* kClipboardType = "application/x-quorvel-thesaurus";

    // Apply modes of GetApplyText.
    enum ApplyMode : int32_t {
        kModeSelection = 0,
        kModePath = 2,
        kModePathWithSelection = 3,
        kModeChildren = 4,
        kModeSynonyms = 6,
        kModeSelectionDialog = 9,
    };
    enum class Format { kBinary, kText, kXml };

    QVThesaurus2();
    ~QVThesaurus2() override;

    // The module; null while none exists.
    static QVThesaurus2* GetInstance();
    // Where the local file lives (the settings folder); the application sets
    // it before the first load.
    static void SetLocalFolder(const QString& folder);
    static QString GetLocalFolder();
    // Asks for the thesaurus password; nullopt when cancelled. Tests set it.
    using PasswordPrompt = std::function<std::optional<QString>()>;
    static void SetPasswordPrompt(PasswordPrompt prompt);
    // Asks through the prompt (a password dialog unless one is set).
    static std::optional<QString> AskPassword();
    // The encoding of a text import or export; nullopt when cancelled.
    using EncodingChooser = std::function<std::optional<QVThesaurusText::Encoding>(bool import)>;
    static void SetEncodingChooser(EncodingChooser chooser);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // ---- Applying ----
    NimbWString GetApplyText(const NimbWString& separator) override;
    // Makes an entry override the browser selection for the next apply; null clears.
    virtual void SetApplyEntry(QVThesaurusObj* entry) { iApplyEntry = entry; }
    void SetApplyMode(int32_t mode) { iApplyMode = mode; }
    virtual bool CanApply();
    virtual bool HasApplyReceiver();
    // An apply command ('Ap01'...); answers the last send's answer.
    virtual bool HandleApply(uint32_t code);
    // Whether the code is one of the apply table ('Ap01'-'Ap04', 'Ap06'-'Ap10').
    static bool IsApplyCommand(uint32_t code);
    // Appends to a menu being built the enabled ones of "Apply", "Apply with
    // Path", "Apply with Children", "Apply with Synonyms" and "Open Selection
    // Dialog...", sent to `target` (which answers their enabling); answers
    // whether any of the last four was added.
    bool AddApplyMenuItems(NimbMenu& menu, NimbMessageHandler* target);

    // ---- The tree and the selection ----
    QVThesaurusObj* GetRoot() const { return iRootEntry.get(); }
    // The entry the path of child indices leads to from the root; an empty
    // path is the root, an index out of range no entry.
    QVThesaurusObj* EntryAtPath(const std::vector<int>& path) const;
    static std::vector<int> PathOf(const QVThesaurusObj* entry);
    // The selected entry (the root when the selection is empty).
    virtual QVThesaurusObj* GetSelectedEntry() const;
    virtual void SelectEntry(const QVThesaurusObj* entry);
    const std::vector<int>& GetSelectionPath() const { return iSelection; }
    void SetSelectionPath(const std::vector<int>& path);
    virtual void RefreshView();

    // ---- Editing (on the selected entry) ----
    bool IsEditingAllowed() const { return iEditingAllowed; }
    // Whether the lock rule lets edits through: with the shared folder in use
    // only while the lock is held.
    bool LockAllows() const;
    // Editing is off while the load runs: the tree is not there yet.
    bool CanEdit() const { return iEditingAllowed && LockAllows() && !IsLoading(); }
    virtual void AddEntryFromTitle(const QString& title);
    virtual void DeleteSelectedEntry();
    virtual void UpdateSelectedEntry(const QString& title, bool disabled);
    virtual void ApplySynonymsField(const QString& text);
    virtual void SortSelectedEntry(bool ascending);
    virtual void RemoveSelectedEntry();
    virtual void RenameSelectedEntry(const QString& title);
    virtual bool MsgCopy();
    virtual bool MsgCut();
    virtual bool MsgPaste();
    virtual void UpdateEditFields();
    virtual void UpdateEditEnabling();
    virtual void ShowPasswordPanel();
    virtual void ShowEditPanel();
    // Asks for the thesaurus password and shows the edit panel when it is right.
    virtual bool UnlockEditing();

    // ---- Files ----
    QString GetLocalFile() const;
    // The shared file, or empty when the shared folder is not in use or is
    // missing (then the user is told).
    QString GetSharedFile(bool tell = true);
    // Start-up load ('THio'): with the shared folder in use, the shared file
    // is copied over the local one (once it parsed) unless the local file was
    // changed since the two were last the same (then the user is asked when
    // the shared one changed as well); then the local file (binary only) is
    // read into the root. The files are read on a thread of their own: the
    // tree comes in when the load ends, and until then the window says that
    // it is loading and editing is off.
    virtual void LoadThesaurus();
    bool IsLoading() const;
    // Waits for a running load and takes its tree in (telling what failed);
    // false when none was running. Every command that needs the whole tree
    // (apply, lock, save, import, reload) calls it first.
    bool FinishLoad();
    // 'THeo': the whole tree into the local file, when it was changed; over
    // the version that was read, asking before it replaces one another
    // instance of the program saved since. A failed save warns and keeps the
    // modified flag.
    [[nodiscard]] virtual NimbErr SaveLocal();
    // 'THsa': saves the local file (when changed), then, with the lock held,
    // the shared one (when it lacks what the local file holds).
    [[nodiscard]] NimbErr MsgSave() override;
    // Whether Save has anything to do: unsaved changes, or a local file the
    // shared folder (in use) has not received yet.
    bool CanSave() const;
    bool IsNotShared() const { return iNotShared; }
    // Reloads after asking when the tree has unsaved changes; false when the
    // user kept them.
    virtual bool ReloadThesaurus();
    [[nodiscard]] virtual NimbErr ExportTo(const QString& path, Format format,
                                           QVThesaurusText::Encoding encoding);
    // Reads a binary, XML or text file into the selected entry (the content
    // decides; text asks for its encoding). The thesaurus's kept file-level
    // records stay those of the thesaurus.
    [[nodiscard]] virtual NimbErr ImportFrom(const QString& path);
    const std::vector<QVThesaurusRecord>& GetOtherRecords() const { return iOtherRecords; }

    // ---- The shared-file lock ----
    // Takes the lock; tells the user who holds it when refused.
    virtual bool LockSharedFile();
    virtual void UnlockSharedFile();
    bool IsLockHeld() const { return iLock && iLock->IsHeld(); }
    virtual void OpenEditArea();
    virtual void CloseEditArea();

    // ---- The window ----
    virtual NimbWindow* GetWindow() const { return iWindow; }
    virtual void ShowWindow();
    // Places the search panel when the Find & Replace module is enabled; the
    // search chapter shows its note meanwhile.
    virtual void AddSearchPanel();
    // 'BVtk' (Tab in the browser): into the search panel's text field.
    virtual void FocusSearchField();
    virtual void ReadViewState();
    virtual void WriteViewState();
    QVBrowserView* GetThesaurusView() const { return iThesaurusView; }
    NimbTextField* GetTitleField() const { return iTextField; }
    NimbTextField* GetSynonymsField() const { return iSynonymsTextField; }
    NimbCheckBox* GetRecursiveButton() const { return iRecursiveButton; }
    NimbCheckBox* GetDisableButton() const { return iDisableButton; }
    NimbView* GetEditPanel() const { return iEditSuperview; }
    NimbView* GetPasswordPanel() const { return iPasswordSuperview; }
    NimbStaticText* GetSearchNote() const { return iSearchNote; }
    NimbWindow* GetChooseKeywordsWindow() const { return iChooseKeywordsWindow; }
    NimbTextField* GetChooseKeywordsField(int32_t mode) const;
    // The choose-keywords window's Add buttons: the text of the mode they
    // name goes to the focused field.
    virtual bool HandleAddButton(uint32_t code);

    // ---- The search panel and the selection dialog ----
    QVThesaurusSearchHandler* GetSearchHandler() const { return iSearchHandler; }
    NimbView* GetSearchChapterView() const { return iSearchChapterView; }
    // The selection dialog, made on first use; null when it cannot be built.
    virtual QVThesaurusSelectionDialog* CreateSelectionDialog();
    QVThesaurusSelectionDialog* GetSelectionDialog() const { return iSelectionDialog; }
    // Shows the selection dialog for the entries (made when missing).
    virtual void ShowSelectionDialog(std::vector<QVThesaurusObj*> entries);

    // Menus: items as (text, command); a zero command is a separator.
    using MenuItems = std::vector<std::pair<QString, uint32_t>>;
    // The apply popup of the "Apply" timed button, every item always.
    static MenuItems ApplyMenuItems();
    // The import and export popup.
    static MenuItems ExchangeMenuItems();
    // The browser's context menu: the enabled apply items, then the editing
    // and file commands while editing is allowed.
    MenuItems ContextMenuItems();
    // The encoding of a text import or export, remembered per direction;
    // nullopt when cancelled.
    std::optional<QVThesaurusText::Encoding> ChooseEncoding(bool import);

    // Sends an apply message ('ATdc') to where the text is meant to go: the
    // application's target, or the last view outside the thesaurus's own
    // windows while the target lies in them.
    bool SendToReceiver(NimbMessage& message);

    // Tree changes: whatever holds entries lets go of them in time.
    void EntryRemoving(QVThesaurusObj& entry) override;
    void ChildrenReordered(QVThesaurusObj& entry) override;

private:
    bool HandleEditCommand(NimbMessage& message);
    // 'ItDe' and 'ItRe': on the browser's item, else on the selection.
    bool HandleBrowserEdit(NimbMessage& message);
    bool HandleSearchCommand(NimbMessage& message);
    // Frees the search panel and the selection dialog before the tree goes.
    void FreeSearchAndDialog();
    // The module, its panels and the views of its windows.
    bool IsOwnHandler(const NimbMessageHandler* handler) const;
    bool HandleFileCommand(NimbMessage& message);
    bool HandleWindowCommand(NimbMessage& message);
    bool QueryEditCommand(uint32_t code) const;
    // Shows a menu of items at the pointer; the chosen one is sent to the module.
    void ShowMenu(const MenuItems& items);
    // Appends the items to a menu being built; they send to the module.
    void FillMenu(NimbMenu& menu, const MenuItems& items);
    // Answers the browser's 'BITC', 'BITF' and 'Bgda' about its query path.
    void AnswerBrowser(uint32_t code, NimbObject* sender);
    // The entry a browser command names: from the browser the item at its
    // query path, else the selected entry.
    QVThesaurusObj* BrowserSubject(NimbObject* sender) const;
    // Sends 'ATdc' once in `mode`; answers whether a receiver took it.
    bool SendApply(int32_t mode);
    void SelectAfterChange(QVThesaurusObj* entry);
    // kNoErr also when there is nothing to copy (no lock, nothing unshared).
    [[nodiscard]] NimbErr SaveShared();
    // Whether the load takes the shared file (true) or keeps the local one;
    // sets iNotShared.
    bool ChooseSharedOrLocal(const QString& local, const QString& shared);
    // Both files changed since they were last the same: true when the user
    // takes the shared one.
    static bool AskTakeShared(const QString& shared);
    // A shared file written since the last exchange (and not already seen)
    // comes in when nothing here is unshared, else after the user's yes;
    // false when the user keeps this computer's thesaurus (it then replaces
    // that version at the next save).
    bool TakeInSharedChanges();
    void ShowLoading(bool loading);
    // Tells that an import or paste would nest deeper than the limit.
    void TellTooDeep(const QString& what);
    void TellOverLimit(const QString& path, const QVThesaurusLimits::Breach& breach);
    // Reads the open file into `target`, a block at a time; `outBreach`
    // names a cap of QVThesaurusLimits the file passes (kErrTooLarge).
    NimbErr ImportFile(int fd, uint64_t size, QVThesaurusObj& target,
                       QVThesaurusLimits::Breach& outBreach);
    bool ExportWithDialog(Format format);
    bool ImportWithDialog();
    void WarnSaveFailed(const QString& path, NimbErr err);
    bool IsRecursiveSort() const;
    // The entry an apply works on: the one set for it, else the selection.
    QVThesaurusObj* ApplySubject() const { return iApplyEntry ? iApplyEntry : GetSelectedEntry(); }
    // The separator of the synonyms field and of the text form: the setting,
    // ", " while it is empty.
    static QString SynonymSeparator();

    std::unique_ptr<QVThesaurusObj> iRootEntry;
    std::vector<QVThesaurusRecord> iOtherRecords;
    std::vector<int> iSelection;
    QVThesaurusObj* iApplyEntry = nullptr;  // not owned
    int32_t iApplyMode = kModeSelection;
    bool iEditingAllowed = true;
    bool iFolded = false;
    std::unique_ptr<QVThesaurusLock> iLock;
    std::unique_ptr<QVThesaurusLoader> iLoader;
    // The local file's version the tree was read from or last saved as.
    QVFileIdentity iLocalIdentity;
    // The local file holds what the shared file (in use) has not received.
    bool iNotShared = false;
    // The edit area asked for the lock while the load was running.
    bool iLockAfterLoad = false;
    // The next load takes the shared file without asking.
    bool iTakeSharedNext = false;
    // The stamp of a shared version the user chose to replace.
    QByteArray iSharedSeen;
    QIcon iFolderIcon;  // shown in the browser for entries with children

    NimbWindow* iWindow = nullptr;
    // The window's entry in the Window menu ('AEth'), so it opens without an
    // editor; both owned by that menu.
    NimbMenuItem* iMenuItem = nullptr;
    NimbMenuItem* iMenuSeparator = nullptr;
    QVBrowserView* iThesaurusView = nullptr;
    NimbTextField* iTextField = nullptr;
    NimbCheckBox* iRecursiveButton = nullptr;
    NimbCheckBox* iDisableButton = nullptr;
    NimbTextField* iSynonymsTextField = nullptr;
    NimbView* iEditSuperview = nullptr;
    NimbView* iPasswordSuperview = nullptr;
    NimbView* iSearchChapterView = nullptr;
    NimbStaticText* iSearchNote = nullptr;
    QVThesaurusSearchHandler* iSearchHandler = nullptr;      // in the object list
    QVThesaurusSelectionDialog* iSelectionDialog = nullptr;  // in the object list
    std::unique_ptr<QVThesaurusReceiver> iReceiver;
    NimbWindow* iChooseKeywordsWindow = nullptr;
    NimbTextField* iChooseKeywordsTextFieldItem = nullptr;
    NimbTextField* iChooseKeywordsTextFieldPath = nullptr;
    NimbTextField* iChooseKeywordsTextFieldChildren = nullptr;
    NimbTextField* iChooseKeywordsTextFieldSynonyms = nullptr;
};
