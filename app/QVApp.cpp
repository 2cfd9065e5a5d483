#include "app/QVApp.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <string>

#include "app/KPSplashWindow.h"
#include "app/QVBenchTrace.h"
#include "app/QVBuildGermanZString.h"
#include "app/QVMainWindow.h"
#include "app/QVMenuHelpers.h"
#include "app/QVUnitTest.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "editor/QVMacroManager.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVFormatSettings.h"
#include "foundation/FQFolderScanner.h"
#include "foundation/QVTempCleaner.h"
#include "foundation/QVThread.h"
#include "gallery/QVFavoritesViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbStream.h"
#include "nimb/gui/NimbGui.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVLibraryMessages.h"
#include "shell/QVLockPrefs.h"
#include "shell/QVPrefManager.h"
#include "shell/QVPrintMgr.h"
#include "thesaurus/QVThesaurus2.h"

NIMB_DEFINE_CLASS(QVApp, NimbApplication)

namespace {
struct ModuleRow {
    uint32_t bit;
    const char* moduleName;  // null: the bit has no module object
    uint32_t code;
    const char* displayName;
};

// Queued by QVApp to itself at start; nothing: finish starting.
constexpr uint32_t kMsgInit = FourCC("Init");
// Queued by QVApp to itself; nothing: open the documents waiting.
constexpr uint32_t kMsgOpenDocuments = FourCC("OpDE");
// Sent by no one here; answered with the flag.
constexpr uint32_t kMsgIsCM = FourCC("IsCM");
// Sent by QVApp to itself before quitting; nothing: may all close?
constexpr uint32_t kMsgCloseAll = FourCC("CLSA");
// Sent by QVApp to itself; nothing: may a recent item open now?
constexpr uint32_t kMsgOpen = FourCC("OPEN");
constexpr uint32_t kCmdRecentItem = FourCC("RcMe");
constexpr uint32_t kCmdFavoriteItem = FourCC("RcFa");

// Read encodings 4 Windows, 5 Mac Roman, 6 Unicode; write encodings 1, 2, 3.
struct EncodingCommand {
    uint32_t code;
    bool read;
    int32_t value;
};
constexpr EncodingCommand kEncodingCommands[] = {
    {QVGallery::kCmdReadWin, true, 4},   {QVGallery::kCmdReadMac, true, 5},
    {QVApp::kCmdReadUnicode, true, 6},   {QVGallery::kCmdWriteWin, false, 1},
    {QVGallery::kCmdWriteMac, false, 2}, {QVApp::kCmdWriteUnicode, false, 3},
};
constexpr uint32_t kCmdAcknowledgeUnicode = FourCC("AcUn");

// A lock-log entry stays one line, however long the text a module sends.
constexpr int kMaxLockLogEntry = 4096;

constexpr int kModuleBits = 12;

bool gQuitAfterStart = false;

// Bits in the order CreateModules makes them; Tessily comes last, after the
// macro manager, and only when the caller asked for it.
constexpr uint32_t kCreationOrder[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x400, 0x800};
constexpr uint32_t kDeletionOrder[] = {0x1,  0x2,  0x4,   0x8,   0x10, 0x20,
                                       0x40, 0x80, 0x200, 0x400, 0x800};

// A switch or dump name becomes one path component: nothing that could leave
// its folder.
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

constexpr ModuleRow kModuleTable[] = {
    {QVApp::kModuleFileSystem, "FileSystemModule", FourCC("FiSy"), "Workflow"},
    {QVApp::kModuleAppleScript, "AppleScriptModule", FourCC("AsMe"), "AppleScript"},
    {QVApp::kModulePortling, "PortlingModule", FourCC("PoLg"), "Portling"},
    {QVApp::kModuleVigilo, "VigiloModule", FourCC("ViGo"), "Vigilo"},
    {QVApp::kModuleKodak, "KodakModule", FourCC("Koda"), "Kodak"},
    {QVApp::kModuleDravel, "DravelModule", FourCC("DrVl"), "Dravel"},
    {QVApp::kModuleOstel, "OSTELModule", FourCC("Ostl"), "OSTEL"},
    {QVApp::kModuleBatchImport, "BatchImportModule", FourCC("BaIm"), "AutoImport"},
    {QVApp::kModuleCustomEditor, nullptr, 0, "CustomEditor"},
    {QVApp::kModuleTessily, "TessilyModule", FourCC("TeSy"), "Find && Replace"},
    {QVApp::kModuleXmp, "XmpModule", FourCC("xmpM"), "xmp"},
    {QVApp::kModuleExif, "ExifModule", FourCC("exif"), "Exif"},
};

const ModuleRow* FindRow(uint32_t bit) {
    for (const ModuleRow& row : kModuleTable)
        if (row.bit == bit) return &row;
    return nullptr;
}
}  // namespace

// Installed from the start, as the one application: tests build the
// application without running it.
QVApp::QVApp() {
    if (NimbApplication::GetApplication() == this) QVAppServices::Install(this);
    QVLibraryMessages::RouteToLog();
    // The about box and the version text read it from Qt.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
}

// The base destructor would reach only the base's FreeMembers.
QVApp::~QVApp() { FreeMembersOnce(); }

void QVApp::SetQuitAfterStart(bool quit) { gQuitAfterStart = quit; }

bool QVApp::IsUnattendedStart() {
    // The desktop session names a program it starts at log-in by this variable.
    return gQuitAfterStart || qEnvironmentVariableIsSet("DESKTOP_AUTOSTART_ID");
}

QVApp* QVApp::GetQVApp() { return dynamic_cast<QVApp*>(NimbApplication::GetApplication()); }

NimbModule*& QVApp::Slot(uint32_t bit) { return iModules[std::countr_zero(bit) % kModuleBits]; }

NimbModule* const& QVApp::Slot(uint32_t bit) const {
    return iModules[std::countr_zero(bit) % kModuleBits];
}

NimbErr QVApp::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbApplication::InitFromStream(stream);
    if (err != kNoErr) return err;
    // The application resource of a headless build may carry no menus.
    if (stream.NextMemberName() == "iTtileMenu") {
        (void)stream.ReadReferenceAs<NimbMenu>("iTtileMenu", iTtileMenu);
        (void)stream.ReadReferenceAs<NimbWindow>("iPasswordWin", iPasswordWin);
        (void)stream.ReadReferenceAs<NimbTextField>("iPasswordTextField", iPasswordTextField);
        (void)stream.ReadReferenceAs<NimbMenu>("iModulesMenu", iModulesMenu);
        (void)stream.ReadReferenceAs<NimbMenu>("iContentMenu", iContentMenu);
        (void)stream.ReadReferenceAs<NimbMenuItem>("iEditorSizeMenuItem", iEditorSizeMenuItem);
        err = stream.GetError();
    }
    iThesaurus = nullptr;
    iPortlingMenu = nullptr;
    iModuleItems = 0;
    return err;
}

NimbErr QVApp::FinishCreate() {
    const NimbErr err = NimbApplication::FinishCreate();
    iInitialized = false;
    iIsCM = false;
    iDocumentQueue.clear();
    iOpenDocumentsPending = false;
    iOpenDocumentsReposts = 0;
    iModuleFlags = 0;
    iSwitchCache.RemoveAll();
    if (iPasswordTextField) iPasswordTextField->SetPassword(true);
    for (auto& list : iRecentLists) list.clear();
    iRecentInUse = true;
    return err;
}

void QVApp::FreeMembers() {
    if (iOpenDocumentsPending) (void)RemovePostedMessages(this);
    iOpenDocumentsPending = false;
    iDocumentQueue.clear();
    for (NimbModule* window : iDocumentWindows) window->Dispose();
    iDocumentWindows.clear();
    if (iSplashModule) iSplashModule->Dispose();
    iSplashModule = nullptr;
    if (iMainWindowModule) iMainWindowModule->Dispose();
    iMainWindowModule = nullptr;
    if (iThesaurus) iThesaurus->Dispose();
    iThesaurus = nullptr;
    // Its menu goes first: the item must not outlive its target.
    if (NimbMenu* windowMenu = NimbMenu::GetWindowMenu(); windowMenu && iUnitTestMenu)
        windowMenu->DeleteItem(windowMenu->IndexOf(iUnitTestMenu));
    iUnitTestMenu = nullptr;
    if (iUnitTest) iUnitTest->Dispose();
    iUnitTest = nullptr;
    for (auto& list : iRecentLists) list.clear();
    DeleteModules();
    if (iMacroManager) {
        iMacroManager->Dispose();
        iMacroManager = nullptr;
    }
    // The plug-ins' code goes last, once nothing they made is alive: the
    // managers hold editors with the plug-ins' pages and entries, so they go
    // first here too, as in ShutDown (a program ended without it, such as a
    // tool's, still has them).
    FreeSingletons();
    iModuleLoader.StopAll();
    iModuleLoader.DeleteAll();
    iSwitchCache.RemoveAll();
    NimbApplication::FreeMembers();
}

bool QVApp::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgInit:
            if (message.IsEnableQuery()) return true;
            return HandleInit();
        case kMsgOpenDocuments:
            if (message.IsEnableQuery()) return true;
            OpenQueuedDocuments();
            return true;
        case kMsgIsCM:
            return iIsCM;
        case kMsgCloseAll:
            return CanCloseAll();
        case QVApp::kMsgQuit:
            if (!message.IsEnableQuery()) Quit();
            return true;
        case kMsgOpen:
            return GetState() != kStateCommandsDisabled;
        case kCmdAbout:
            return ShowAbout(message);
        case QVEntry::kCmdOpenThesaurus:
            if (QVThesaurus2* thesaurus = QVThesaurus2::GetInstance())
                return thesaurus->HandleMessage(message);
            return false;
        case kCmdModuleInfo:
            return ShowModuleInfo(message);
        case QVEntry::kCmdApplyThesaurus:
            // The open large-text window takes the text; without one, nothing does.
            if (QVCaptionEdit* text = QVCaptionEdit::GetInstance())
                return text->HandleMessage(message);
            return false;
        case kCmdAcknowledgeUnicode:
        case QVGallery::kCmdReadMac:
        case kCmdReadUnicode:
        case QVGallery::kCmdReadWin:
        case QVGallery::kCmdWriteMac:
        case kCmdWriteUnicode:
        case QVGallery::kCmdWriteWin:
            return HandleEncodingCommand(message);
        case FQFolderScanner::kMsgImport:
        case FQFolderScanner::kMsgNextObject:
        case FQFolderScanner::kMsgNewFile:
        case FQFolderScanner::kMsgNewFolder:
        case FQFolderScanner::kMsgNewScanObj:
        case FQFolderScanner::kMsgScanStop:
        case FQFolderScanner::kMsgScanStart:
        case kMsgAcknowledge:
            return true;
        case QVAssetMgr::kMsgPrintCaptions:
            if (QVEditorMgr* editors = QVEditorMgr::GetInstance())
                return editors->HandleMessage(message);
            return true;
        case QVAssetMgr::kMsgEditMarked:
            // Caption > Description... (Ctrl+D) from whichever window is in
            // front opens the marked pictures of the current gallery, as the
            // gallery's own item does by way of the asset manager.
            if (QVAssetMgr* assets = QVAssetMgr::GetInstance())
                return assets->HandleMessage(message);
            return false;
        case kCmdOpenFolder:
        case kCmdOpenPicture: {
            if (message.IsEnableQuery()) return GetState() != kStateCommandsDisabled;
            const bool folder = message.GetCode() == kCmdOpenFolder;
            NimbPtr<NimbFile> chosen =
                folder ? NimbFileDialog::ChooseFolder(
                             NimbLocalizer::Localize("$$$/Open Folder=Open Folder"))
                       : NimbFileDialog::ChooseOpenFile(
                             NimbLocalizer::Localize("$$$/Open Picture=Open Picture"));
            if (chosen) OpenDocument(chosen.get());
            return true;
        }
        case QVPrintMgr::kCmdPageSetup:
        case QVPrintMgr::kCmdPrintPreview:
            if (QVPrintMgr* printer = QVPrintMgr::GetInstance())
                return printer->HandleMessage(message);
            return true;
        case kCmdPreferences:
            return ShowPreferences(message);
        case kCmdFavoriteItem:
        case kCmdRecentItem:
            return HandleRecentCommand(message);
        case kCmdLocalize:
            return HandleLocalizeCommand(message);
        case kMsgLockLog:
            return AppendLockLog(message);
        case QVAppGlobals::kSizeCode01:
        case QVAppGlobals::kSizeCode05:
        case QVAppGlobals::kSizeCode10:
        case QVAppGlobals::kSizeCode15:
            return HandleDateModeCommand(message);
        case QVBuildGermanZString::kCmdConvert:
        case QVBuildGermanZString::kCmdMerge:
        case QVBuildGermanZString::kCmdByteOrder:
            return HandleStringTableCommand(message);
        default:
            return NimbApplication::HandleMessage(message);
    }
}

namespace {
// One key per entry: a path may hold any character, a line end too.
constexpr const char* kRecentListKeys[QVApp::kRecentListCount] = {"Recent_Folders", "Recent_Files",
                                                                  "Recent_Favorites"};
NimbString RecentEntryKey(int32_t list, int32_t entry) {
    return NimbString(kRecentListKeys[list]) + "_" + std::to_string(entry);
}

using RecentLists = std::array<std::vector<NimbPtr<NimbFile>>, QVApp::kRecentListCount>;

// The lists live in the preference space, which is saved when the program ends.
void WriteRecentLists(const RecentLists& lists, NimbPrefSpace* prefs) {
    if (!prefs) return;
    for (int32_t index = 0; index < QVApp::kRecentListCount; ++index) {
        const auto& list = lists[size_t(index)];
        for (int32_t entry = 0; entry < QVApp::kMaxRecentItems; ++entry) {
            if (entry < int32_t(list.size()))
                prefs->SetWString(RecentEntryKey(index, entry), list[size_t(entry)]->GetPath());
            else
                (void)prefs->Remove(RecentEntryKey(index, entry));
        }
    }
}

void ReadRecentLists(RecentLists& lists, const NimbPrefSpace& prefs) {
    for (int32_t index = 0; index < QVApp::kRecentListCount; ++index) {
        auto& list = lists[size_t(index)];
        list.clear();
        for (int32_t entry = 0; entry < QVApp::kMaxRecentItems; ++entry) {
            const NimbWString path = prefs.GetWString(RecentEntryKey(index, entry));
            // A hand-edited file may repeat an entry or leave one empty.
            const bool known = std::any_of(list.begin(), list.end(), [&](const auto& file) {
                return file->GetPath() == path;
            });
            if (!path.isEmpty() && !known) list.push_back(MakeNimb<NimbFile>(path));
        }
    }
}
}  // namespace

namespace {
// A GUI exists: windows, menus and dialogs can be shown.
bool HaveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

NimbErr QVApp::StartUp() {
    const NimbErr err = NimbApplication::StartUp();
    if (err != kNoErr) return err;
    // The file formats find the modules folder and write dumps only through these.
    QVFormatSettings::Set(
        {.modulesFolder =
             [] {
                 QVApp* app = GetQVApp();
                 NimbPtr<NimbFile> folder = app ? app->GetModulesFolder(true) : nullptr;
                 return folder ? folder->GetPath() : NimbWString();
             },
         .dumpObject =
             [](const NimbStream& dump, const NimbFile& file, const NimbString& name) {
                 if (QVApp* app = GetQVApp()) app->DumpObject(dump, file, name);
             }});
    const bool gui = HaveGui();
    if (gui) {
        NimbGui::Install();
        (void)QVBenchTrace::InstallIfAsked();
        // Closing the main window asks the editors first; Qt must not end the
        // program behind their back when the last window hides.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // The program's own texts; a text missing from the table shows its default.
    if (NimbLocalizer::Get().AddTableFile(QStringLiteral(":/StringTables"),
                                          QStringLiteral("Quorvel.zstrings")) != kNoErr)
        qWarning() << "The program's string table could not be read";
    if (NimbPrefSpace* prefs = GetPrefSpace()) {
        // What killed saves of the preference file left beside it.
        QVTempCleaner::RemoveStaleTempsOnce(QFileInfo(prefs->GetPath()).absolutePath());
        RemoveSettingsLeftovers();
        if (const NimbErr unread = prefs->GetLoadError(); unread != kNoErr) {
            const NimbWString text =
                PreferencesUnreadableText(unread, prefs->GetPath(), prefs->GetDamagedPath());
            // Nobody is there to close a box: the start must not wait for one.
            if (IsUnattendedStart())
                qWarning().noquote() << text;
            else
                NimbAlert::Caution(text);
        }
        QVPrefManager::LoadAll(*prefs);
        // The recent lists and favourites of the last run.
        if (iRecentInUse) {
            ReadRecentLists(iRecentLists, *prefs);
            RebuildRecentMenus();
            NimbBroadcaster::GetBroadcaster().Broadcast(
                QVFavoritesViewHandler::kMsgFavoritesChanged, this);
        }
    }
    // The asset, print and editor managers, built from their resources.
    BuildSingletons();
    if (QVAssetMgr* assets = QVAssetMgr::GetInstance(); assets && GetPrefSpace())
        assets->ReadPrefs(*GetPrefSpace());
    // The JPEG and TIFF decoders come with the image library's plug-ins, so
    // this rarely shows; it stays for an installation without them. The
    // check loads those two decoders only, not every image plug-in.
    if (QVQuickTimeMgr* images = QVQuickTimeMgr::GetInstance(); images && !images->IsAvailable())
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/QVAppQuickTimeNeededForThumbnailCreation=Quorvel needs QuickTime 2.5 or later for "
            "thumbnail creation."));
    if (!iThesaurus) {
        NimbWString settings;
        GetFolderPath(settings, true);
        QVThesaurus2::SetLocalFolder(settings);
        iThesaurus =
            NimbModule::Load(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode, -1).release();
    }
    iIsCM = false;
    if (gui) {
        if (!iMainWindowModule)
            iMainWindowModule =
                NimbModule::Create(QVMainWindow::kModuleName, QVMainWindow::kModuleCode, -1)
                    .release();
        if (NimbWindow* main = GetMainWindow()) {
            main->ReadPrefs();
            main->Show();
            main->BringToFront();
        }
        const uint32_t both = kModControl | kModShift;
        if ((GetModifiers() & both) != both) ShowSplash();
    }
    // A new read encoding reads the captions shown again (an open editor
    // keeps its text; the user is told to reopen it).
    QVAnpaInfo::SetReleaseAllRecordsHook(&QVAsset::ReleaseAllAnpaInfos);
    ReadEncodingPrefs();
    // Before 'Init', so the plug-ins' classes and resources are there when
    // the module objects are made.
    LoadPlugins();
    QueueMessage(std::make_unique<NimbMessage>(kMsgInit, this, this));
    // XMP is read and written without asking again; without the toolkit the
    // program goes on, and the user is told once, here.
    if (!InitXmpToolkit()) NimbAlert::Caution(XmpToolkitFailedText());
    return kNoErr;
}

void QVApp::ShowSplash() {
    KPSplashWindow* splash = KPSplashWindow::Create();
    if (!splash) return;
    iSplashModule = splash->GetModule();
    splash->Show();
    splash->BringToFront();
    // Start-up goes on while the splash shows; it goes after its time, or
    // with the application when the program ends sooner (the widget is the
    // timer's context, so the timer dies with the window).
    NimbModule* module = iSplashModule;
    QTimer::singleShot(kSplashTicks * 1000 / 60, splash->GetWidget(), [this, module] {
        if (iSplashModule != module) return;
        iSplashModule = nullptr;
        module->Dispose();
    });
}

void QVApp::FrontForStartQuestion() {
    if (NimbWindow* main = GetMainWindow()) main->BringToFront();
}

NimbWindow* QVApp::GetMainWindow() const {
    return iMainWindowModule ? iMainWindowModule->GetRootAs<NimbWindow>() : nullptr;
}

void QVApp::ShutDown() {
    QVAnpaInfo::SetReleaseAllRecordsHook(nullptr);
    NimbPrefSpace* prefs = GetPrefSpace();
    if (QVAssetMgr* assets = QVAssetMgr::GetInstance(); assets && prefs) assets->WritePrefs(*prefs);
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance(); descriptions && prefs)
        descriptions->WritePrefs(*prefs);
    if (iThesaurus) {
        (void)NimbMessage::Send(this, iThesaurus, QVThesaurus2::kMsgEndTitleEdit);
        (void)NimbMessage::Send(this, iThesaurus, QVThesaurus2::kMsgSaveSettings);
    }
    if (NimbModule* vigilo = GetVigiloModule())
        (void)NimbMessage::Send(this, vigilo, QVThesaurus2::kMsgSaveSettings);
    // Workers first: a worker's step may still reach a module object.
    QVThread::StopAll();
    // Galleries hold asset handlers of the asset manager: they go first.
    QVGallery::CloseAllGalleries();
    DeleteModules();
    FreeSingletons();
    iModuleLoader.StopAll();
    QVQuickTimeMgr::DeleteInstance();
    if (NimbWindow* main = GetMainWindow()) main->WritePrefs();
    // Quitting is the command that writes them: a failure is told here, once.
    // A file the start could not read was told about then and is left alone.
    if (prefs && !prefs->GetPath().isEmpty() && !prefs->IsUnreadKept())
        (void)ReportPreferencesNotSaved(prefs->Save(), prefs->GetPath());
    NimbApplication::ShutDown();
}

bool QVApp::HandleInit() {
    CreateModules(kAllModules);
    if (QVThesaurus2* thesaurus = QVThesaurus2::GetInstance()) thesaurus->AddSearchPanel();
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance())
        NimbMessage::Post(editors, editors, QVEditorMgr::kMsgReloadEditors);
    // Once the field columns are registered: the gallery's column menu and
    // the columns' visibility.
    if (QVAssetMgr* assets = QVAssetMgr::GetInstance())
        NimbMessage::Post(this, assets, QVAssetMgr::kMsgColumnsChanged);
    if (QVGallery::CountGalleries() == 0) OpenStartFolder();
    BuildStringTableMenu();
    BuildUnitTestMenu();
    BuildFontNameMenu();
    BuildModulesMenu();
    // After the documents of the command line, which are already queued.
    if (gQuitAfterStart) QueueMessage(std::make_unique<NimbMessage>(QVApp::kMsgQuit, this, this));
    if (QVBenchTrace* trace = QVBenchTrace::Get()) trace->NoteStartUpDone();
    return true;
}

void QVApp::OpenStartFolder() {
    // Documents handed over at start-up are what the user asked for: no
    // question on top of them. A run that only checks start-up asks nothing.
    if (!iDocumentQueue.empty() || gQuitAfterStart) return;
    switch (QVGalleryPrefs::GetShowStartFolder()) {
        case 0: {
            const NimbWString path = QVGalleryPrefs::GetStartFolder();
            if (path.isEmpty()) return;  // never chosen: nothing to complain about
            NimbFile folder(path);
            if (folder.IsFolder()) {
                OpenDocument(&folder);
                return;
            }
            FrontForStartQuestion();
            NimbAlert::Stop(NimbLocalizer::Localize(
                "$$$/Could not open startup folder. Check your Preferences.=Could not open "
                "startup folder. Check your Preferences."));
            return;
        }
        case 1:
            FrontForStartQuestion();
            if (NimbPtr<NimbFile> chosen = NimbFileDialog::ChooseFolder(
                    NimbLocalizer::Localize("$$$/Open Folder=Open Folder")))
                OpenDocument(chosen.get());
            return;
        default:
            return;
    }
}

int32_t QVApp::GetEditorCount() const {
    if (iEditorCount) return iEditorCount();
    const QVEditorMgr* editors = QVEditorMgr::GetInstance();
    return editors ? editors->GetEditorCount() : 0;
}

void QVApp::Quit() {
    if (iCloseAllEditors) {
        if (!iCloseAllEditors()) return;
    } else if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) {
        if (!editors->CloseAllEditors()) return;
    }
    (void)NimbMessage::Send(this, this, kMsgCloseAll);
    NimbApplication::Quit();
}

// ---- Documents ----

void QVApp::OpenDocument(NimbFile* file) {
    if (!file || file->GetPath().isEmpty()) return;
    NimbPtr<NimbFile> copy = file->Clone();
    if (iInitialized) {
        OpenNow(*copy);
        return;
    }
    iDocumentQueue.push_back(std::move(copy));
    if (!iOpenDocumentsPending) PostOpenDocuments();
}

void QVApp::PostOpenDocuments() {
    QueueMessage(std::make_unique<NimbMessage>(kMsgOpenDocuments, this, this));
    iOpenDocumentsPending = true;
}

void QVApp::OpenQueuedDocuments() {
    iOpenDocumentsPending = false;
    if (iInitialized) {
        while (!iDocumentQueue.empty()) {
            NimbPtr<NimbFile> document = std::move(iDocumentQueue.back());
            iDocumentQueue.pop_back();
            OpenNow(*document);
        }
        return;
    }
    if (iOpenDocumentsReposts < kMaxOpenDocumentsReposts) {
        ++iOpenDocumentsReposts;
        PostOpenDocuments();
        return;
    }
    // Start-up did not finish: the user learns which documents stay closed.
    QString names;
    for (auto it = iDocumentQueue.rbegin(); it != iDocumentQueue.rend(); ++it)
        names += QLatin1Char('\n') + (*it)->GetPath();
    iDocumentQueue.clear();
    if (!names.isEmpty())
        NimbAlert::Stop(NimbLocalizer::Localize(
                            "$$$/QVApp_StartUpNotFinished=Quorvel could not finish starting. "
                            "These documents were not opened:") +
                        names);
}

void QVApp::OpenNow(const NimbFile& document) {
    if (iDocumentOpener) {
        iDocumentOpener(document);
        return;
    }
    if (HaveGui()) {
        if (auto* main = dynamic_cast<QVMainWindow*>(GetMainWindow())) main->NoteDocument(document);
        if (document.IsFolder()) {
            (void)QVGallery::OpenFolderCopy(document);
            return;
        }
        if (QVEditorMgr::GetInstance()) {
            (void)QVEditorMgr::OpenEditorForFile(&document);
            return;
        }
        ShowDocumentWindow(document);
        return;
    }
    qInfo() << "QVApp: no window side to open" << document.GetPath();
}

void QVApp::ShowDocumentWindow(const NimbFile& document) {
    if (auto* main = dynamic_cast<QVMainWindow*>(GetMainWindow())) main->NoteDocument(document);
    AddRecentItem(document, -1);
    NimbPtr<NimbModule> module = NimbModule::Create("QVDocumentWindow", FourCC("DocW"), -1);
    NimbWindow* window = module ? module->GetRootAs<NimbWindow>() : nullptr;
    auto* list = window ? dynamic_cast<NimbListBox*>(window->FindSubview(FourCC("list"))) : nullptr;
    if (!list) return;
    window->SetTitle(document.GetPath());
    QFileInfoList entries;
    if (document.IsFolder())
        entries = QDir(document.GetPath())
                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                     QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    else
        entries.push_back(QFileInfo(document.GetPath()));
    const QLocale locale;
    list->SetRowCount(int32_t(entries.size()));
    for (int32_t row = 0; row < int32_t(entries.size()); ++row) {
        const QFileInfo& entry = entries[row];
        list->SetCellText(row, 0, entry.fileName());
        list->SetCellText(row, 1,
                          entry.isDir() ? QString() : locale.formattedDataSize(entry.size()));
        list->SetCellText(row, 2, locale.toString(entry.lastModified(), QLocale::ShortFormat));
    }
    window->Show();
    window->BringToFront();
    iDocumentWindows.push_back(module.release());
}

// ---- Modules ----

NimbModule* QVApp::GetModule(uint32_t bit) const {
    if (!std::has_single_bit(bit) || bit > kModuleExif) return nullptr;
    return Slot(bit);
}

void QVApp::SetSlot(uint32_t bit, NimbModule* module) {
    NimbModule*& slot = Slot(bit);
    if (slot == module) return;
    // Whoever set it handed it over; it stays owned until DeleteModules.
    if (slot) iReplacedModules.push_back(slot);
    slot = module;
}

void QVApp::SetKodakModule(NimbModule* module) { SetSlot(kModuleKodak, module); }
NimbModule* QVApp::GetKodakModule() const { return Slot(kModuleKodak); }
void QVApp::SetAppleScriptModule(NimbModule* module) { SetSlot(kModuleAppleScript, module); }
NimbModule* QVApp::GetAppleScriptModule() const { return Slot(kModuleAppleScript); }
void QVApp::SetVigiloModule(NimbModule* module) { SetSlot(kModuleVigilo, module); }
NimbModule* QVApp::GetVigiloModule() const { return Slot(kModuleVigilo); }
void QVApp::SetPortlingModule(NimbModule* module) { SetSlot(kModulePortling, module); }
NimbModule* QVApp::GetPortlingModule() const { return Slot(kModulePortling); }
NimbModule* QVApp::GetBatchImportModule() const { return Slot(kModuleBatchImport); }
NimbModule* QVApp::GetXmpModule() const { return Slot(kModuleXmp); }
NimbModule* QVApp::GetExifModule() const { return Slot(kModuleExif); }
NimbModule* QVApp::GetOstelModule() const { return Slot(kModuleOstel); }

void QVApp::CreateModules(uint32_t flags) {
    iModuleFlags = flags;
    const uint32_t adjusted = ForceExifModuleFlag(ForceXmpModuleFlag(flags));

    auto create = [this](uint32_t bit) {
        const ModuleRow* row = FindRow(bit);
        if (!row || !row->moduleName || Slot(bit)) return;
        NimbModule* made = NimbModule::Create(row->moduleName, row->code, -1).release();
        if (!made) return;  // not installed: the slot stays empty, nothing is reported
        // The module's Start may already have put itself in its slot.
        if (!Slot(bit))
            Slot(bit) = made;
        else if (Slot(bit) != made)
            iReplacedModules.push_back(made);
    };

    for (uint32_t bit : kCreationOrder)
        if (adjusted & bit) create(bit);
    if (!iMacroManager)
        iMacroManager =
            NimbModule::Create(QVMacroManager::kModuleName, QVMacroManager::kModuleCode, -1)
                .release();
    // Asked on the caller's flags: the adjustments above never add it.
    if (flags & kModuleTessily) create(kModuleTessily);

    iInitialized = true;
    iModuleLoader.StartAll();
    // The window side adds the thesaurus search panel and posts 'reEd' to the
    // editor manager from its HandleInit, once these exist.
}

void QVApp::DeleteModules() {
    for (uint32_t bit : kDeletionOrder) {
        NimbModule*& slot = Slot(bit);
        if (!slot) continue;
        NimbModule* module = slot;
        slot = nullptr;  // no accessor answers a module being freed
        module->Dispose();
    }
    std::vector<NimbModule*> replaced;
    replaced.swap(iReplacedModules);
    for (NimbModule* module : replaced) module->Dispose();
}

uint32_t QVApp::GetPresentModuleFlags() const {
    uint32_t present = 0;
    for (const ModuleRow& row : kModuleTable)
        if (Slot(row.bit)) present |= row.bit;
    return present;
}

int32_t QVApp::CountModules(uint32_t flags) { return std::popcount(flags & kAllModules); }

std::vector<NimbWString> QVApp::GetModuleDisplayNames(uint32_t flags) const {
    std::vector<NimbWString> names;
    for (int32_t i = 0; i < CountModules(flags); ++i)
        names.push_back(GetModuleDisplayName(i, flags));
    return names;
}

NimbWString QVApp::GetModuleDisplayName(int32_t index, uint32_t flags) {
    if (index < 0) return {};
    for (const ModuleRow& row : kModuleTable) {
        if (!(flags & row.bit)) continue;
        if (index-- == 0) return QString::fromUtf8(row.displayName);
    }
    return {};
}

void QVApp::LoadPlugins() {
    iModuleLoader.ReadFolder(GetModulesFolder(false)->GetPath());
    iModuleLoader.LoadAll();
    for (const QVModuleLoader::Plugin& plugin : iModuleLoader.GetPlugins())
        if (plugin.HasError()) qWarning().noquote() << "QVApp:" << plugin.error;
}

// ---- Folders ----

namespace {
NimbPtr<NimbFile> FolderObject(const NimbWString& path, bool create) {
    if (create) QDir().mkpath(path);
    return MakeNimb<NimbFile>(path);
}
}  // namespace

NimbPtr<NimbFile> QVApp::GetSettingsFolder(bool create) {
    const QString marker =
        QDir(GetApplicationFolder()).filePath(QLatin1String(kSharedSettingsMarker));
    if (QFileInfo(marker).exists() || QFileInfo(marker).isSymLink())
        return GetSharedSettingsFolder(create);
    return GetDefaultSettingsFolder(create);
}

NimbWString QVApp::GetSettingsFolderPath() {
    NimbPtr<NimbFile> folder = GetSettingsFolder(true);
    return folder ? folder->GetPath() : NimbWString();
}

NimbPtr<NimbFile> QVApp::GetDefaultSettingsFolder(bool create) {
    return FolderObject(QDir(GetDataFolder()).filePath(QLatin1String(kSettingsFolderName)), create);
}

NimbPtr<NimbFile> QVApp::GetSharedSettingsFolder(bool /*create*/) {
    const QString appFolder = QDir::cleanPath(GetApplicationFolder());
    const QString parent = QFileInfo(QFileInfo(appFolder).path()).path();
    const QString path = QDir(parent).filePath(QLatin1String(kSharedSettingsFolderName));
    // Made at every call, whatever the caller asked, as long as the parent is there.
    if (QFileInfo(parent).isDir()) QDir(parent).mkdir(QLatin1String(kSharedSettingsFolderName));
    return MakeNimb<NimbFile>(path);
}

void QVApp::GetFolderPath(NimbWString& outPath, bool create) {
    outPath = GetSettingsFolder(create)->GetPath();
}

void QVApp::RemoveSettingsLeftovers() {
    // What killed saves of descriptions, popup lists, macros, the thesaurus
    // and structures left there; only our own temporary names go, and each
    // store cleans its own folder again before it writes.
    const NimbPtr<NimbFile> settingsFolder = GetSettingsFolder(false);
    const QString settings = settingsFolder ? settingsFolder->GetPath() : QString();
    if (settings.isEmpty() || !QFileInfo(settings).isDir()) return;
    // Every depth: descriptions and popups may sit in folders of the user's
    // own. Links are not followed, and a nesting deeper than anyone makes by
    // hand is not walked.
    constexpr int kMaxSettingsDepth = 32;
    const auto clean = [](const auto& self, const QString& path, int depth) -> void {
        QVTempCleaner::RemoveStaleTempsOnce(path);
        if (depth >= kMaxSettingsDepth) return;
        const QDir folder(path);
        for (const QString& name :
             folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden))
            self(self, folder.filePath(name), depth + 1);
    };
    clean(clean, settings, 0);
}

NimbPtr<NimbFile> QVApp::GetFeatureFolder(const NimbWString& name, bool create) {
    return FolderObject(QDir(GetSettingsFolder(create)->GetPath()).filePath(name), create);
}

NimbPtr<NimbFile> QVApp::GetModulesFolder(bool create) {
    const QString path =
        iModulesFolder.isEmpty()
            ? QDir(GetApplicationFolder()).filePath(QLatin1String(kModulesFolderName))
            : iModulesFolder;
    return FolderObject(path, create);
}

// ---- Switches and dumps ----

bool QVApp::IsSwitchOn(const NimbString& name) {
    if (name == kAlwaysOnSwitch) return true;
    int32_t cached = 0;
    if (iSwitchCache.Lookup(name, cached)) return cached == 1;

    const QString component = QString::fromUtf8(name);
    bool on = false;
    if (IsPlainName(component)) {
        const QString log =
            QDir(GetSettingsFolder(true)->GetPath()).filePath(QLatin1String(kLogFolderName));
        const QFileInfo item(QDir(log).filePath(component));
        on = item.exists() || item.isSymLink();
    }
    iSwitchCache.Set(name, on ? 1 : 2);
    return on;
}

void QVApp::DumpObject(const NimbStream& stream, const NimbFile& file, const NimbString& name) {
    const QString suffix = QString::fromUtf8(name);
    const QString imageName = file.GetName();
    if (!IsPlainName(suffix) || imageName.isEmpty()) return;
    const QString folder =
        QDir(file.GetParentPath()).filePath(QLatin1String(QVFormatSettings::kDumpFolderName));
    // A link planted in place of the folder or the dump is never followed.
    if (QFileInfo(folder).isSymLink() || !QDir().mkpath(folder)) return;
    const QString target = QDir(folder).filePath(imageName + QLatin1Char('.') + suffix);
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir() && !targetInfo.isSymLink()) return;
    if (targetInfo.isSymLink()) QFile::remove(target);  // a link goes, not what it points to
    (void)stream.SaveToFile(target, NimbStream::kDefaultType, NimbStream::kDefaultCreator);
}

// ---- Language ----

bool QVApp::IsGerman() const {
    return NimbLocalizer::Localize("$$$/QVApp_Language=English") == QLatin1String("German");
}

bool QVApp::IsEnglish() const {
    return NimbLocalizer::Localize("$$$/QVApp_Language") == QLatin1String("English");
}

// ---- Commands ----

bool QVApp::ShowAbout(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    KPSplashWindow* about = KPSplashWindow::Create();
    if (!about) return true;
    NimbPtr<NimbModule> module(about->GetModule());
    (void)about->RunModal();
    return true;
}

bool QVApp::AppendLockLog(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    QString text;
    if (const NimbString* bytes = message.GetPayload<NimbString>())
        text = QString::fromLatin1(bytes->data(), qsizetype(bytes->size()));
    else if (const NimbWString* wide = message.GetPayload<NimbWString>())
        text = *wide;
    // One entry, one line: a text cannot forge further entries.
    QString clean;
    for (const QChar c : text.left(kMaxLockLogEntry))
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control) clean += c;
    const QString folder = GetFeatureFolder(QLatin1String(kLogFolderName), true)->GetPath();
    const QString path = QDir(folder).filePath(QLatin1String(kLockLogName));
    QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        qWarning().noquote() << "QVApp: the lock log is not a plain file:" << path;
        return true;
    }
    QFile file(path);
    const QByteArray line =
        (QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + clean + u'\n')
            .toUtf8();
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly) || file.write(line) != line.size() ||
        !file.flush())
        qWarning().noquote() << "QVApp: the lock log could not be written:" << path
                             << file.errorString();
    return true;
}

bool QVApp::ShowPreferences(NimbMessage& message) {
    if (message.IsEnableQuery()) return iInitialized && GetState() != kStateCommandsDisabled;
    if (QVLockPrefs::IsLocked() && !iUnlocked) {
        if (!PromptLockPassword()) return true;
        iUnlocked = true;
    }
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVPrefManager::kModuleName, QVPrefManager::kModuleCode, -1);
    if (auto* manager = dynamic_cast<QVPrefManager*>(module.get())) manager->Run();
    return true;
}

bool QVApp::PromptLockPassword() {
    if (!iPasswordWin || !iPasswordTextField) return false;
    for (;;) {
        iPasswordTextField->SetText({});
        iPasswordTextField->Focus();
        if (iPasswordWin->RunModal() != NimbWindow::kResultOK) return false;
        if (QVLockPrefs::CheckPassword(iPasswordTextField->GetText())) {
            iPasswordTextField->SetText({});
            return true;
        }
        NimbAlert::Caution(
            NimbLocalizer::Localize("$$$/Password wrong. Try again.=Password wrong. Try again."));
    }
}

void QVApp::NoteReopenImages() {
    if (GetEditorCount() > 0)
        NimbAlert::Note(NimbLocalizer::Localize(
            "$$$/Opened images have to be reopened.=Opened images have to be reopened."));
}

bool QVApp::HandleEncodingCommand(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    const EncodingCommand* command = nullptr;
    for (const EncodingCommand& c : kEncodingCommands)
        if (c.code == code) command = &c;
    if (message.IsEnableQuery()) {
        bool checked = false;
        if (code == kCmdAcknowledgeUnicode)
            checked = QVAnpaInfo::GetAcknowledgeUnicode();
        else if (command)
            checked = (command->read ? QVAnpaInfo::GetReadEncoding()
                                     : QVAnpaInfo::GetWriteEncoding()) == command->value;
        if (NimbMenuItem* item = NimbMenuItem::FromMessage(message)) item->SetChecked(checked);
        return true;
    }
    if (code == kCmdAcknowledgeUnicode)
        QVAnpaInfo::SetAcknowledgeUnicode(!QVAnpaInfo::GetAcknowledgeUnicode());
    else if (command && command->read)
        QVAnpaInfo::SetReadEncoding(command->value);
    else if (command)
        QVAnpaInfo::SetWriteEncoding(command->value);
    WriteEncodingPrefs();
    // Captions shown elsewhere are read anew at once; an open editor keeps
    // its text until the user reopens it.
    if (code == kCmdAcknowledgeUnicode || (command && command->read)) NoteReopenImages();
    return true;
}

void QVApp::ReadEncodingPrefs() {
    NimbPrefSpace* prefs = GetPrefSpace();
    if (!prefs) return;
    if (prefs->HasKey(kKeyReadEncoding))
        QVAnpaInfo::SetReadEncoding(prefs->GetInt(kKeyReadEncoding));
    if (prefs->HasKey(kKeyWriteEncoding))
        QVAnpaInfo::SetWriteEncoding(prefs->GetInt(kKeyWriteEncoding));
    if (prefs->HasKey(kKeyAcknowledgeUnicode))
        QVAnpaInfo::SetAcknowledgeUnicode(prefs->GetBool(kKeyAcknowledgeUnicode));
}

void QVApp::WriteEncodingPrefs() {
    NimbPrefSpace* prefs = GetPrefSpace();
    if (!prefs) return;
    prefs->SetInt(kKeyReadEncoding, QVAnpaInfo::GetReadEncoding());
    prefs->SetInt(kKeyWriteEncoding, QVAnpaInfo::GetWriteEncoding());
    prefs->SetBool(kKeyAcknowledgeUnicode, QVAnpaInfo::GetAcknowledgeUnicode());
}

bool QVApp::HandleDateModeCommand(NimbMessage& message) {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (!globals) return false;
    const uint32_t code = message.GetCode();
    if (message.IsEnableQuery()) {
        if (NimbMenuItem* item = NimbMenuItem::FromMessage(message))
            item->SetChecked(globals->GetDateMode() == code);
        return true;
    }
    if (globals->GetDateMode() == code) return true;
    globals->SetDateMode(code);
    QVPrefManager::SaveAll();
    NoteReopenImages();
    return true;
}

bool QVApp::HandleStringTableCommand(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    (void)QVBuildGermanZString::Run(message.GetCode());
    return true;
}

bool QVApp::HandleLocalizeCommand(NimbMessage& /*message*/) { return true; }

void QVApp::BroadcastCloseAll() {
    NimbBroadcaster::GetBroadcaster().Broadcast(QVEditorWin::kMsgCloseAll, this);
}

void QVApp::BuildStringTableMenu() {
    NimbMenu* windowMenu = NimbMenu::GetWindowMenu();
    if (!windowMenu || !IsSwitchOn("StringConvertions")) return;
    const NimbWString title = QStringLiteral("String Tables");
    for (int32_t i = 0; i < windowMenu->CountItems(); ++i)
        if (windowMenu->GetItem(i)->GetSubmenu() && windowMenu->GetItem(i)->GetText() == title)
            return;  // built already
    NimbMenu* menu = AppendSubmenu(title, windowMenu);
    menu->AppendItem(QStringLiteral("Convert Old Table") + EllipsisText(),
                     QVBuildGermanZString::kCmdConvert, this);
    menu->AppendItem(QStringLiteral("Merge German Table") + EllipsisText(),
                     QVBuildGermanZString::kCmdMerge, this);
    menu->AppendItem(QStringLiteral("Convert Byte Order") + EllipsisText(),
                     QVBuildGermanZString::kCmdByteOrder, this);
}

void QVApp::BuildUnitTestMenu() {
    NimbMenu* windowMenu = NimbMenu::GetWindowMenu();
    if (!windowMenu || iUnitTest) return;
    iUnitTest = MakeNimb<QVUnitTest>().release();
    (void)iUnitTest->Init();
    NimbBroadcaster::GetBroadcaster().Broadcast(QVUnitTest::kMsgMenusReady, this);
    if (!iUnitTest->IsMenuWanted()) return;
    iUnitTestMenu = AppendSubmenu(QStringLiteral("UnitTests"), windowMenu);
    iUnitTestMenu->AppendItem(QStringLiteral("Run all Tests"), QVUnitTest::kMsgRunAll, iUnitTest);
}

void QVApp::BuildFontNameMenu() {
    // The font families are known only where a GUI runs.
    if (iFontNameMenu || !iContentMenu || !HaveGui()) return;
    // The Font menu is the Content submenu that holds "Set Default Font".
    NimbMenu* fontMenu = nullptr;
    for (int32_t i = 0; i < iContentMenu->CountItems() && !fontMenu; ++i) {
        NimbMenu* submenu = iContentMenu->GetItem(i)->GetSubmenu();
        for (int32_t j = 0; submenu && j < submenu->CountItems(); ++j)
            if (submenu->GetItem(j)->GetCommand() == QVEditor::kMsgDefaultFont) fontMenu = submenu;
    }
    if (!fontMenu) return;
    NimbPtr<NimbMenu> names =
        NewSubmenu(NimbLocalizer::Localize("$$$/QVApp_Menu_FontName=Font Name"));
    // No target: the command goes to the focused field.
    for (const QString& family : QFontDatabase::families())
        names->AppendItem(family, QVHashTextField::kCmdFontName);
    auto item = MakeNimb<NimbMenuItem>();
    item->SetText(names->GetTitle());
    iFontNameMenu = names.get();
    item->SetSubmenu(std::move(names));
    fontMenu->InsertItem(std::move(item), 0);
}

void QVApp::RemoveReservedMenuItem() {
    if (!iContentMenu || !iEditorSizeMenuItem) return;
    const int32_t index = iContentMenu->IndexOf(iEditorSizeMenuItem);
    if (index < 0) return;
    iContentMenu->DeleteItem(index + 1);  // its separator
    iContentMenu->DeleteItem(index);
    iEditorSizeMenuItem = nullptr;
}

void QVApp::BuildModulesMenu() {
    if (!iModulesMenu || iModuleItems > 0) return;
    const std::vector<QVModuleLoader::Plugin>& plugins = iModuleLoader.GetPlugins();
    int32_t index = 0;
    for (const QVModuleLoader::Plugin& plugin : plugins) {
        NimbWString text = plugin.name.empty() ? QFileInfo(plugin.path).completeBaseName()
                                               : QString::fromStdString(plugin.name);
        if (plugin.HasError())
            text += NimbLocalizer::Localize("$$$/QVApp_Menu_ModuleNotLoaded= (not loaded)");
        auto item = MakeNimb<NimbMenuItem>();
        (void)item->InitItem(text, kCmdModuleInfo, this);
        iModulesMenu->InsertItem(std::move(item), index++);
    }
    // The modules' own submenus (Import/Export) follow after a separator.
    if (index > 0 && iModulesMenu->CountItems() > index)
        iModulesMenu->InsertItem(NewMenuSeparator(), index);
    iModuleItems = index;
}

bool QVApp::ShowModuleInfo(NimbMessage& message) {
    NimbMenuItem* item = NimbMenuItem::FromMessage(message);
    const int32_t index =
        item && item->GetMenu() == iModulesMenu ? iModulesMenu->IndexOf(item) : -1;
    const std::vector<QVModuleLoader::Plugin>& plugins = iModuleLoader.GetPlugins();
    if (index < 0 || index >= iModuleItems || size_t(index) >= plugins.size()) return false;
    if (message.IsEnableQuery()) return true;
    const QVModuleLoader::Plugin& plugin = plugins[size_t(index)];
    const NimbWString state = plugin.HasError()
                                  ? plugin.error
                                  : QString::fromLatin1(QVModuleLoader::StateName(plugin.state));
    NimbAlert::Note(item->GetText() + QStringLiteral("\n") + plugin.path + QStringLiteral("\n") +
                    state);
    return true;
}

NimbMenu* QVApp::GetPortlingMenu() {
    if (iPortlingMenu || !iModulesMenu) return iPortlingMenu;
    if (iModulesMenu->CountItems() > 0) iModulesMenu->AppendItem(NewMenuSeparator());
    iPortlingMenu = AppendSubmenu(QStringLiteral("Import/Export"), iModulesMenu);
    return iPortlingMenu;
}

// ---- Recent lists ----

int32_t QVApp::GetRecentListIndex(const NimbFile& file) const {
    return file.IsFolder() ? kRecentFolders : kRecentFiles;
}

const std::vector<NimbPtr<NimbFile>>* QVApp::GetRecentList(int32_t index) const {
    if (index < 0 || index >= kRecentListCount) return nullptr;
    return &iRecentLists[size_t(index)];
}

void QVApp::AddRecentItem(const NimbFile& file, int32_t index) {
    if (!iRecentInUse || file.GetPath().isEmpty()) return;
    if (index == -1) index = GetRecentListIndex(file);
    if (index < 0 || index >= kRecentListCount) return;
    auto& list = iRecentLists[size_t(index)];
    // Paths are compared exactly: two names that differ in case are two files here.
    std::erase_if(
        list, [&](const NimbPtr<NimbFile>& entry) { return entry->GetPath() == file.GetPath(); });
    list.insert(list.begin(), file.Clone());
    if (list.size() > size_t(kMaxRecentItems)) list.resize(size_t(kMaxRecentItems));
    WriteRecentLists(iRecentLists, GetPrefSpace());
    RebuildRecentMenus();
    if (index == kFavorites)
        NimbBroadcaster::GetBroadcaster().Broadcast(QVFavoritesViewHandler::kMsgFavoritesChanged,
                                                    this);
}

void QVApp::AddRecentPath(const NimbWString& path, int32_t index) {
    const NimbFile file(path);
    AddRecentItem(file, index);
}

bool QVApp::RemoveRecentEntry(const NimbFile& entry, bool isFavorite) {
    // Menu items carry copies: the entry is found by its path, in the
    // favourites for a favourite item, else in the first recent list holding it.
    const int32_t first = isFavorite ? kFavorites : kRecentFolders;
    const int32_t last = isFavorite ? kFavorites : kRecentFiles;
    for (int32_t index = first; index <= last; ++index) {
        auto& list = iRecentLists[size_t(index)];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)->GetPath() != entry.GetPath()) continue;
            list.erase(it);
            WriteRecentLists(iRecentLists, GetPrefSpace());
            RebuildRecentMenus();
            if (index == kFavorites)
                NimbBroadcaster::GetBroadcaster().Broadcast(
                    QVFavoritesViewHandler::kMsgFavoritesChanged, this);
            return true;
        }
    }
    return false;
}

namespace {
// The item itself or the outermost folder above it exists.
bool IsVolumePresent(const NimbFile& file) {
    if (file.Exists()) return true;
    const QStringList parts = QDir::cleanPath(file.GetPath()).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    return QFileInfo(QLatin1Char('/') + parts.front()).exists();
}
}  // namespace

bool QVApp::HandleRecentCommand(NimbMessage& message) {
    NimbMenuItem* item = NimbMenuItem::FromMessage(message);
    auto* data = item ? dynamic_cast<NimbFile*>(item->GetData()) : nullptr;
    // The resource's template item and the empty-list placeholder carry no file.
    if (message.IsEnableQuery()) return data != nullptr;
    if (!iRecentInUse || !NimbMessage::SendForResult(this, this, kMsgOpen)) return false;
    if (!data) return true;
    // The menu may be rebuilt while the document opens: work on a copy.
    NimbPtr<NimbFile> entry = data->Clone();
    if (entry->Exists()) {
        OpenDocument(entry.get());
        return true;
    }
    if (AskRemoveRecent(IsVolumePresent(*entry)))
        (void)RemoveRecentEntry(*entry, message.GetCode() == kCmdFavoriteItem);
    return true;
}

bool QVApp::AskRemoveRecent(bool volumePresent) {
    const NimbWString text = NimbLocalizer::Localize(
        volumePresent ? "$$$/QVApp_FolderDoesNotExistRemoveFromOpenRecent=The file/folder does not "
                        "exists. Should it be removed from the Opened Recent Menu?"
                      : "$$$/QVApp_VolumeIsNotMountedRemoveFromOpenRecent=The volume is not "
                        "mounted. Should it be removed from the Opened Recent Menu?");
    const NimbWString title =
        NimbLocalizer::Localize("$$$/QVApp_RemoveFromOpenRecent=Remove from Open Recent Menu");
    return NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning) ==
           NimbAlert::kAnswerYes;
}

void QVApp::OpenFavorite(int32_t index) {
    auto& favorites = iRecentLists[size_t(kFavorites)];
    if (index < 0 || index >= int32_t(favorites.size())) return;
    NimbPtr<NimbFile> entry = favorites[size_t(index)]->Clone();
    if (entry->Exists()) {
        OpenDocument(entry.get());
        return;
    }
    if (AskRemoveRecent(IsVolumePresent(*entry))) (void)RemoveRecentEntry(*entry, true);
}

void QVApp::RemoveFavorite(int32_t index) {
    auto& favorites = iRecentLists[size_t(kFavorites)];
    if (index < 0 || index >= int32_t(favorites.size())) return;
    const NimbPtr<NimbFile> entry = favorites[size_t(index)]->Clone();
    (void)RemoveRecentEntry(*entry, true);
}

void QVApp::RebuildRecentMenus() {
    NimbMenu* recent = FindRecentMenu();
    if (!recent) return;
    // The command that changed the lists may come from an item of this very
    // menu: the items are replaced once that command has returned. The Qt
    // menu is the timer's context, so a menu freed meanwhile cancels it.
    if (!QCoreApplication::instance() || !HaveGui()) {
        FillRecentMenu(*recent);
        return;
    }
    if (iRecentRebuildPending) return;
    iRecentRebuildPending = true;
    QTimer::singleShot(0, recent->GetQMenu(), [this, recent] {
        iRecentRebuildPending = false;
        FillRecentMenu(*recent);
    });
}

NimbMenu* QVApp::FindRecentMenu() const {
    NimbMenuBar* bar = NimbMenuBar::GetMenuBar();
    if (!bar) return nullptr;
    // The "Open Recent" submenu is the one whose items carry 'RcMe'.
    NimbMenu* recent = nullptr;
    for (int32_t i = 0; i < bar->CountItems() && !recent; ++i) {
        NimbMenu* menu = bar->GetItem(i)->GetSubmenu();
        for (int32_t j = 0; menu && j < menu->CountItems() && !recent; ++j) {
            NimbMenu* sub = menu->GetItem(j)->GetSubmenu();
            if (sub && (sub->FindItem(kCmdRecentItem) || sub->FindItem(kCmdFavoriteItem)))
                recent = sub;
        }
    }
    return recent;
}

void QVApp::FillRecentMenu(NimbMenu& menu) {
    NimbMenu* recent = &menu;
    recent->DeleteAllItems();
    auto addList = [&](int32_t index, uint32_t command) {
        const auto& list = iRecentLists[size_t(index)];
        if (list.empty()) return;
        if (recent->CountItems() > 0) recent->AppendItem(NewMenuSeparator());
        for (const NimbPtr<NimbFile>& entry : list) {
            NimbMenuItem* item = recent->AppendItem(entry->GetPath(), command);
            item->SetData(entry->Clone());
        }
    };
    addList(kRecentFolders, kCmdRecentItem);
    addList(kRecentFiles, kCmdRecentItem);
    addList(kFavorites, kCmdFavoriteItem);
    if (recent->CountItems() == 0) {
        // A disabled placeholder keeps the submenu findable and says why it is empty.
        NimbMenuItem* none = recent->AppendItem(
            NimbLocalizer::Localize("$$$/QVApp_NoRecentItems=(none)"), kCmdRecentItem);
        none->SetEnabled(false);
    }
}
