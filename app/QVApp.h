#pragma once
// The application object: one module object per optional module, the queue of
// documents handed over before start-up has finished, the application's
// commands and recent lists, the settings folders, the debug switches and the
// dumps of the format code.
//
// With a GUI, start-up shows the main window with the menu bar of the
// application resource and the splash; galleries and editors hook in through
// the document opener and the editor hooks. The folders below reach it as
// QVAppServices, which it installs when it becomes the one application.

#include <array>
#include <functional>
#include <vector>

#include "nimb/NimbApplication.h"
#include "nimb/NimbDictionary.h"
#include "nimb/NimbFile.h"
#include "shell/QVAppServices.h"
#include "shell/QVModuleLoader.h"

class NimbMenu;
class NimbMenuItem;
class NimbModule;
class NimbStream;
class NimbTextField;
class NimbWindow;
class QVUnitTest;

class QVApp : public NimbApplication, public QVAppServices {
    NIMB_DECLARE_CLASS(QVApp)
public:
    // Sent by File > Exit, the main window's close or QVApp; nothing.
    static constexpr uint32_t kMsgQuit = FourCC("QUIT");
    // Commands of the application's menus.
    static constexpr uint32_t kCmdAbout = FourCC("ABUT");
    static constexpr uint32_t kCmdOpenFolder = FourCC("OFol");
    static constexpr uint32_t kCmdOpenPicture = FourCC("OPic");
    static constexpr uint32_t kCmdPreferences = FourCC("PREF");
    // The Unicode items of the encoding menus (the Western ones are QVGallery's).
    static constexpr uint32_t kCmdReadUnicode = FourCC("RUni");
    static constexpr uint32_t kCmdWriteUnicode = FourCC("WUni");
    // Answered true and nothing done.
    static constexpr uint32_t kCmdLocalize = FourCC("lcal");
    // Sent by no one here; answered true and nothing done, as the scanner's notices.
    static constexpr uint32_t kMsgAcknowledge = FourCC("shpd");
    // Sent by a module; carries a NimbString or NimbWString, one lock-log line.
    static constexpr uint32_t kMsgLockLog = FourCC("locs");
    // Module bits, in the order of the module table.
    static constexpr uint32_t kModuleFileSystem = 0x1;
    static constexpr uint32_t kModuleAppleScript = 0x2;
    // kModulePortling (0x4) is QVAppServices'.
    static constexpr uint32_t kModuleVigilo = 0x8;
    static constexpr uint32_t kModuleKodak = 0x10;
    static constexpr uint32_t kModuleDravel = 0x20;
    static constexpr uint32_t kModuleOstel = 0x40;
    static constexpr uint32_t kModuleBatchImport = 0x80;
    static constexpr uint32_t kModuleCustomEditor =
        0x100;  // no module object: custom masks allowed
    static constexpr uint32_t kModuleTessily = 0x200;
    static constexpr uint32_t kModuleXmp = 0x400;
    static constexpr uint32_t kModuleExif = 0x800;
    static constexpr uint32_t kAllModules = 0xFFF;

    // The project's version, as the build names it.
    static constexpr const char* kVersion = QV_PROJECT_VERSION;

    // 'OpDE' re-posts itself at most this often while start-up has not ended.
    static constexpr int32_t kMaxOpenDocumentsReposts = 10;

    static constexpr const char* kSettingsFolderName = "Settings";
    static constexpr const char* kSharedSettingsFolderName = "QuorvelSetting";
    static constexpr const char* kSharedSettingsMarker = "SettingsToPrefs";
    static constexpr const char* kModulesFolderName = "Modules";
    static constexpr const char* kLogFolderName = "Log";
    static constexpr const char* kAlwaysOnSwitch = "FolderTasks";
    static constexpr const char* kLockLogName = "CaptionLockFile.txt";

    // Recent lists: folders, files, favourite folders; newest first.
    static constexpr int32_t kRecentFolders = 0;
    static constexpr int32_t kRecentFiles = 1;
    static constexpr int32_t kFavorites = 2;
    static constexpr int32_t kRecentListCount = 3;
    static constexpr int32_t kMaxRecentItems = 7;

    // Encoding preference keys.
    static constexpr const char* kKeyReadEncoding = "QVEncoding_Read";
    static constexpr const char* kKeyWriteEncoding = "QVEncoding_Write";
    static constexpr const char* kKeyAcknowledgeUnicode = "QVEncoding_AcknowledgeUnicode";

    // The splash stays this many ticks at start-up.
    static constexpr int32_t kSplashTicks = 160;

    QVApp();
    ~QVApp() override;

    // The application object when it is a QVApp; null otherwise (tests of
    // other parts often run without one: treat that as switches off).
    static QVApp* GetQVApp();

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // Loads the plug-ins and queues 'Init'.
    NimbErr StartUp() override;
    // Stops the workers, deletes the module objects, then the base.
    void ShutDown() override;
    // The application keeps its own copy of the file object.
    void OpenDocument(NimbFile* file) override;
    // Asks the editors to close first; a refusal keeps the program running.
    void Quit() override;

    // ---- Commands ----
    virtual bool ShowAbout(NimbMessage& message);
    virtual bool AppendLockLog(NimbMessage& message);
    virtual bool ShowPreferences(NimbMessage& message);
    virtual bool HandleEncodingCommand(NimbMessage& message);
    virtual bool HandleDateModeCommand(NimbMessage& message);
    virtual bool HandleStringTableCommand(NimbMessage& message);
    virtual bool HandleLocalizeCommand(NimbMessage& message);
    void BroadcastCloseAll() override;
    virtual void ReadEncodingPrefs();
    virtual void WriteEncodingPrefs();
    // Runs the lock-password dialog until the right password or any ending
    // but "OK" (false).
    virtual bool PromptLockPassword();
    // Adds the "String Tables" developer menu when its switch is on.
    virtual void BuildStringTableMenu();
    // Adds the "UnitTests" developer menu to the window menu when its switch is on.
    void BuildUnitTestMenu();
    // Fills the "Font Name" submenu of the Content menu's Font menu with the
    // installed font families; its items reach the focused field.
    void BuildFontNameMenu();
    // The "Font Name" submenu; null before BuildFontNameMenu or without a Font menu.
    NimbMenu* GetFontNameMenu() const { return iFontNameMenu; }
    // Lists the plug-ins at the top of the Modules menu: a loaded one by its
    // name, one that could not load with a note; choosing one tells its file
    // and state ('MoIn').
    void BuildModulesMenu();
    static constexpr uint32_t kCmdModuleInfo = FourCC("MoIn");
    void RemoveReservedMenuItem() override;
    void NoteGalleryDrop() override {}
    virtual bool CanCloseAll() { return false; }
    bool IsUnlocked() const { return iUnlocked; }

    // Menus of the application resource; null when the resource had none.
    NimbMenu* GetGalleryMenu() const override { return iTtileMenu; }
    NimbMenu* GetModulesMenu() const override { return iModulesMenu; }
    // The "Import/Export" submenu of the modules menu, made on first use.
    NimbMenu* GetPortlingMenu() override;
    NimbWindow* GetPasswordWindow() const { return iPasswordWin; }
    NimbTextField* GetPasswordTextField() const { return iPasswordTextField; }
    // The window with the menu bar; null without a GUI.
    NimbWindow* GetMainWindow() const override;

    // ---- Recent lists ----
    // Index -1 stands for the list the item belongs in (GetRecentListIndex).
    void AddRecentItem(const NimbFile& file, int32_t index) override;
    virtual void AddRecentPath(const NimbWString& path, int32_t index);
    virtual void AddRecentPathAlt(const NimbWString& path, int32_t index) {
        AddRecentPath(path, index);
    }
    // 0 for a folder, 1 for anything else.
    virtual int32_t GetRecentListIndex(const NimbFile& file) const;
    // The list (owned by the application); null outside 0..2.
    const std::vector<NimbPtr<NimbFile>>* GetRecentList(int32_t index) const;
    const std::vector<NimbPtr<NimbFile>>* GetFavorites() const override {
        return GetRecentList(kFavorites);
    }
    void OpenFavorite(int32_t index) override;
    void RemoveFavorite(int32_t index) override;
    // Asks whether a missing recent item should leave its list; true on Yes.
    virtual bool AskRemoveRecent(bool volumePresent);
    // Rebuilds the "Open Recent" submenu from the lists (with a GUI, once the
    // current event has been handled).
    void RebuildRecentMenus();

    // ---- Editors ----
    // Tests stand in for the editor side: how many editors are open and
    // closing them all (false when one refuses).
    void SetEditorHooks(std::function<int32_t()> count, std::function<bool()> closeAll) {
        iEditorCount = std::move(count);
        iCloseAllEditors = std::move(closeAll);
    }
    // Without hooks the editor manager answers.
    int32_t GetEditorCount() const;

    // ---- Start-up and documents ----
    // 'Init': creates every module; answers true.
    virtual bool HandleInit();
    // 'OpDE': opens the queued documents once initialised (last first), else
    // re-posts itself up to kMaxOpenDocumentsReposts times; then the user is
    // told which documents could not be opened.
    virtual void OpenQueuedDocuments();
    bool IsInitialized() const { return iInitialized; }
    // How documents open: folders in a gallery, files in an editor. Tests
    // install their own; without one a folder opens in a gallery and a file in
    // an editor when there is a GUI, else the document is only logged.
    using DocumentOpener = std::function<void(const NimbFile& document)>;
    void SetDocumentOpener(DocumentOpener opener) { iDocumentOpener = std::move(opener); }
    // The documents waiting for the end of start-up (null when none).
    const std::vector<NimbPtr<NimbFile>>* GetQueuedDocuments() const {
        return iDocumentQueue.empty() ? nullptr : &iDocumentQueue;
    }
    bool IsOpenDocumentsPending() const { return iOpenDocumentsPending; }
    int32_t GetOpenDocumentsReposts() const { return iOpenDocumentsReposts; }
    // Quits once 'Init' has run (the program's --quit-after-start). Static:
    // the program asks before the application object exists.
    static void SetQuitAfterStart(bool quit);
    // Started with --quit-after-start or by the desktop session at log-in:
    // start-up problems go to the log, not into boxes nobody closes.
    static bool IsUnattendedStart();

    // ---- Modules ----
    // The application owns every module object it holds, whether created here
    // or handed over by a setter, and deletes them in DeleteModules. Setting
    // the object a slot already holds does nothing.
    virtual void SetKodakModule(NimbModule* module);
    virtual NimbModule* GetKodakModule() const;
    virtual void SetAppleScriptModule(NimbModule* module);
    virtual NimbModule* GetAppleScriptModule() const;
    void SetVigiloModule(NimbModule* module) override;
    NimbModule* GetVigiloModule() const override;
    void SetPortlingModule(NimbModule* module) override;
    virtual NimbModule* GetPortlingModule() const;
    virtual NimbModule* GetBatchImportModule() const;
    virtual NimbModule* GetXmpModule() const;
    NimbModule* GetExifModule() const override;
    virtual NimbModule* GetOstelModule() const;
    NimbModule* GetModule(uint32_t bit) const;
    NimbModule* GetMacroManager() const { return iMacroManager; }

    // Creates the module objects of the set bits whose slots are still empty
    // (the Xmp and Exif bits always), then marks the application initialised.
    virtual void CreateModules(uint32_t flags);
    // Deletes the module objects in table order; the macro manager stays.
    virtual void DeleteModules();
    static uint32_t ForceXmpModuleFlag(uint32_t flags) { return flags | kModuleXmp; }
    static uint32_t ForceExifModuleFlag(uint32_t flags) { return flags | kModuleExif; }
    // The flags as passed to CreateModules.
    uint32_t GetModuleFlags() const override { return iModuleFlags; }
    uint32_t GetPresentModuleFlags() const override;
    bool IsModuleEnabled(uint32_t bit) const { return (iModuleFlags & bit) != 0; }
    // The number of the twelve module bits set (in the stored flags when none given).
    int32_t CountModules() const { return CountModules(iModuleFlags); }
    static int32_t CountModules(uint32_t flags);
    // The display name of the index-th set bit in table order; empty when none.
    NimbWString GetModuleDisplayName(int32_t index) const {
        return GetModuleDisplayName(index, iModuleFlags);
    }
    static NimbWString GetModuleDisplayName(int32_t index, uint32_t flags);
    std::vector<NimbWString> GetModuleDisplayNames(uint32_t flags) const override;

    // The plug-ins ("*.Module" files of the Modules folder).
    void LoadPlugins();
    const QVModuleLoader& GetModuleLoader() const { return iModuleLoader; }

    // ---- Folders ----
    // Each returns a new file object the caller owns. `create` asks for the
    // folder to be made when missing; the object comes back either way, and
    // callers that need the folder test that it exists.
    virtual NimbPtr<NimbFile> GetSettingsFolder(bool create);
    virtual NimbPtr<NimbFile> GetDefaultSettingsFolder(bool create);
    // "QuorvelSetting" two folder levels above the program's folder; made at
    // every call when its parent exists.
    virtual NimbPtr<NimbFile> GetSharedSettingsFolder(bool create);
    // The path of GetSettingsFolder.
    virtual void GetFolderPath(NimbWString& outPath, bool create);
    NimbWString GetSettingsFolderPath() override;
    // A per-feature folder inside the settings folder ("Clipboards", "Popups",
    // "Log", "PortlingSettings", "FolderTasks").
    NimbPtr<NimbFile> GetFeatureFolder(const NimbWString& name, bool create) override;
    // Start-up: removes our stale temporary files from the settings folder
    // and every folder in it.
    void RemoveSettingsLeftovers();
    // "Modules" beside the program, unless a test pointed it elsewhere.
    virtual NimbPtr<NimbFile> GetModulesFolder(bool create);
    void SetModulesFolder(const NimbWString& folder) { iModulesFolder = folder; }

    // ---- Debug switches and dumps ----
    // On when a file or folder of that name exists in the "Log" folder; the
    // first answer is kept until the program ends. "FolderTasks" is always on.
    bool IsSwitchOn(const NimbString& name) override;
    // Writes the stream, from its start, to "<image folder>/dumping/<image
    // file name>.<name>", replacing an earlier dump. Failures leave no dump
    // and are not reported: dumps are a developer's aid.
    void DumpObject(const NimbStream& stream, const NimbFile& file,
                    const NimbString& name) override;

    // ---- Language ----
    bool IsGerman() const override;
    virtual bool IsEnglish() const;
    bool UseGalleryWithBrowser() const override { return true; }

    // The windows that list opened documents while no gallery or editor does.
    int32_t CountDocumentWindows() const { return int32_t(iDocumentWindows.size()); }

private:
    bool HandleRecentCommand(NimbMessage& message);
    bool ShowModuleInfo(NimbMessage& message);
    bool RemoveRecentEntry(const NimbFile& entry, bool isFavorite);
    NimbMenu* FindRecentMenu() const;
    void FillRecentMenu(NimbMenu& menu);
    void OpenStartFolder();
    void ShowDocumentWindow(const NimbFile& document);
    void ShowSplash();
    // Puts the main window in front for a question asked at start-up: the
    // splash, in front until its time is up, would take the box with it.
    void FrontForStartQuestion();
    void NoteReopenImages();
    NimbModule*& Slot(uint32_t bit);
    NimbModule* const& Slot(uint32_t bit) const;
    void SetSlot(uint32_t bit, NimbModule* module);
    void OpenNow(const NimbFile& document);
    void PostOpenDocuments();

    bool iInitialized = false;
    bool iIsCM = false;
    std::vector<NimbPtr<NimbFile>> iDocumentQueue;
    bool iOpenDocumentsPending = false;
    int32_t iOpenDocumentsReposts = 0;
    DocumentOpener iDocumentOpener;

    uint32_t iModuleFlags = 0;
    NimbModule* iModules[12] = {};        // owned; index = bit position
    NimbModule* iMacroManager = nullptr;  // owned by the application, never deleted before exit
    std::vector<NimbModule*> iReplacedModules;  // owned: objects a setter pushed out of a slot
    QVModuleLoader iModuleLoader;

    NimbDictionary<int32_t> iSwitchCache;  // 1 on, 2 off
    NimbWString iModulesFolder;

    // References into the application resource; the application's adopted
    // objects own them.
    NimbMenu* iTtileMenu = nullptr;
    NimbWindow* iPasswordWin = nullptr;
    NimbTextField* iPasswordTextField = nullptr;
    NimbMenu* iModulesMenu = nullptr;
    NimbMenu* iContentMenu = nullptr;
    NimbMenu* iFontNameMenu = nullptr;  // owned by its menu
    NimbMenuItem* iEditorSizeMenuItem = nullptr;
    NimbMenu* iPortlingMenu = nullptr;  // owned by iModulesMenu
    int32_t iModuleItems = 0;           // plug-in items at the top of iModulesMenu

    bool iUnlocked = false;
    bool iRecentInUse = false;
    bool iRecentRebuildPending = false;
    std::array<std::vector<NimbPtr<NimbFile>>, kRecentListCount> iRecentLists;

    std::function<int32_t()> iEditorCount;
    std::function<bool()> iCloseAllEditors;

    NimbModule* iThesaurus = nullptr;           // owned
    QVUnitTest* iUnitTest = nullptr;            // owned; the target of its menu's item
    NimbMenu* iUnitTestMenu = nullptr;          // in the window menu
    NimbModule* iMainWindowModule = nullptr;    // owned
    NimbModule* iSplashModule = nullptr;        // owned while the start-up splash shows
    std::vector<NimbModule*> iDocumentWindows;  // owned
};
