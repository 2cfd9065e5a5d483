#include "app/QVApp.h"

#include "foundation/QVThread.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbStream.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>

NIMB_DEFINE_CLASS(QVApp, NimbApplication)

namespace {
struct ModuleRow {
    uint32_t bit;
    const char* moduleName;  // null: the bit has no module object
    uint32_t code;
    const char* displayName;
};

constexpr uint32_t kMsgInit = FourCC("Init");
constexpr uint32_t kMsgOpenDocuments = FourCC("OpDE");
constexpr uint32_t kMsgIsCM = FourCC("IsCM");
constexpr uint32_t kMsgCloseAll = FourCC("CLSA");

constexpr const char* kMacroManagerName = "QVMacroManager";
constexpr uint32_t kMacroManagerCode = FourCC("macr");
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

QVApp::QVApp() = default;

// The base destructor would reach only the base's FreeMembers.
QVApp::~QVApp() { FreeMembersOnce(); }

void QVApp::SetQuitAfterStart(bool quit) { gQuitAfterStart = quit; }

QVApp* QVApp::GetQVApp() { return dynamic_cast<QVApp*>(NimbApplication::GetApplication()); }

NimbModule*& QVApp::Slot(uint32_t bit) { return iModules[std::countr_zero(bit) % kModuleBits]; }

NimbModule* const& QVApp::Slot(uint32_t bit) const {
    return iModules[std::countr_zero(bit) % kModuleBits];
}

NimbErr QVApp::InitFromStream(NimbObjStream& stream) {
    // The menu and password-dialog references come with the window side.
    return NimbApplication::InitFromStream(stream);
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
    return err;
}

void QVApp::FreeMembers() {
    if (iOpenDocumentsPending) (void)RemovePostedMessages(this);
    iOpenDocumentsPending = false;
    iDocumentQueue.clear();
    DeleteModules();
    if (iMacroManager) {
        iMacroManager->Dispose();
        iMacroManager = nullptr;
    }
    // The plug-ins' code goes last, once nothing they made is alive.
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
            return false;
        default:
            return NimbApplication::HandleMessage(message);
    }
}

NimbErr QVApp::StartUp() {
    const NimbErr err = NimbApplication::StartUp();
    iIsCM = false;
    // Before 'Init', so the plug-ins' classes and resources are there when
    // the module objects are made.
    LoadPlugins();
    QueueMessage(std::make_unique<NimbMessage>(kMsgInit, this, this));
    return err;
}

void QVApp::ShutDown() {
    // Workers first: a worker's step may still reach a module object.
    QVThread::StopAll();
    DeleteModules();
    iModuleLoader.StopAll();
    NimbApplication::ShutDown();
}

bool QVApp::HandleInit() {
    CreateModules(kAllModules);
    if (gQuitAfterStart) Quit();
    return true;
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
    iDocumentQueue.clear();
}

void QVApp::OpenNow(const NimbFile& document) {
    if (iDocumentOpener)
        iDocumentOpener(document);
    else
        qInfo() << "QVApp: no window side to open" << document.GetPath();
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
        iMacroManager = NimbModule::Create(kMacroManagerName, kMacroManagerCode, -1).release();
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

int32_t QVApp::CountModules(uint32_t flags) {
    return std::popcount(flags & kAllModules);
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

NimbPtr<NimbFile> QVApp::GetFeatureFolder(const NimbWString& name, bool create) {
    return FolderObject(QDir(GetSettingsFolder(create)->GetPath()).filePath(name), create);
}

NimbPtr<NimbFile> QVApp::GetModulesFolder(bool create) {
    const QString path = iModulesFolder.isEmpty()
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
        const QString log = QDir(GetSettingsFolder(true)->GetPath()).filePath(QLatin1String(kLogFolderName));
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
    const QString folder = QDir(file.GetParentPath()).filePath(QLatin1String(kDumpFolderName));
    if (!QDir().mkpath(folder)) return;
    const QString target = QDir(folder).filePath(imageName + QLatin1Char('.') + suffix);
    if (QFileInfo(target).isDir()) return;
    QFile::remove(target);
    (void)stream.SaveToFile(target, NimbStream::kDefaultType, NimbStream::kDefaultCreator);
}

// ---- Language ----

bool QVApp::IsGerman() const {
    return NimbLocalizer::Localize("$$$/QVApp_Language=English") == QLatin1String("German");
}

bool QVApp::IsEnglish() const {
    return NimbLocalizer::Localize("$$$/QVApp_Language") == QLatin1String("English");
}
