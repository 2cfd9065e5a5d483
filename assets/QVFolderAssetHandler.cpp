#include "assets/QVFolderAssetHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <exception>
#include <utility>

#include "assets/QVAsset.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVHFSFilterPrefs.h"
#include "assets/QVSidecarListing.h"
#include "assets/QVThumbnailMgr.h"
#include "formats/QVFormatSettings.h"
#include "foundation/FQFolderScanner.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVTempCleaner.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSystem.h"

NIMB_DEFINE_CLASS(QVFolderAssetHandler, QVAssetHandler)

namespace {

constexpr int64_t kTicksPerSecond = 60;

bool IsScannerNotice(uint32_t code) {
    switch (code) {
        case FQFolderScanner::kMsgScanStart:
        case FQFolderScanner::kMsgNextObject:
        case FQFolderScanner::kMsgImport:
        case FQFolderScanner::kMsgNewScanObj:
        case FQFolderScanner::kMsgNewFolder:
        case FQFolderScanner::kMsgNewFile:
        case FQFolderScanner::kMsgScanStop:
            return true;
        default:
            return false;
    }
}

}  // namespace

QVFolderAssetHandler::QVFolderAssetHandler() = default;
QVFolderAssetHandler::~QVFolderAssetHandler() = default;

void QVFolderAssetHandler::ResetScanState() {
    iLastScanTick = 0;
    iIncludeSubfolders = false;
    iTimeSignature = 0;
    iNameSignature = 0;
    iChangePending = false;
}

NimbErr QVFolderAssetHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVAssetHandler::InitFromStream(stream);
    iFolder.reset();
    ResetScanState();
    iTypeCode = kTypeFolder;
    if (NimbApplication* app = NimbApplication::GetApplication()) app->AddIdler(this);
    return err;
}

void QVFolderAssetHandler::InitWithFolder(NimbPtr<NimbFile> folder) {
    (void)Init();
    iFolder = std::move(folder);
    iTypeCode = kTypeFolder;
    ResetScanState();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->AddIdler(this);
}

void QVFolderAssetHandler::FreeMembers() {
    QVPathWatcher::Unwatch(this);
    for (QVAsset* asset : std::exchange(iChangedSinceRead, {})) (void)asset->Release();
    DropSidecarListing();
    iFolder.reset();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->RemoveIdler(this);
    QVAssetHandler::FreeMembers();
}

bool QVFolderAssetHandler::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    if (IsScannerNotice(code)) return true;
    if (code == QVAsset::kMsgFileChanged) {
        if (message.IsEnableQuery()) return false;
        iLastScanTick = 0;
        iTimeSignature = 0;
        iNameSignature = 0;
        Update();
        return true;
    }
    return QVAssetHandler::HandleMessage(message);
}

void QVFolderAssetHandler::SetFolder(NimbPtr<NimbFile> folder) {
    iFolder = std::move(folder);
    RemoveAll();
    Update();
}

NimbWString QVFolderAssetHandler::GetName() const { return GetFileName(iFolder.get()); }

void QVFolderAssetHandler::SetIncludeSubfolders(bool include) {
    if (include == iIncludeSubfolders) return;
    iIncludeSubfolders = include;
    Update();
}

void QVFolderAssetHandler::SetFolderAndIncludeSubfolders(NimbPtr<NimbFile> folder, bool include) {
    iFolder = std::move(folder);
    RemoveAll();
    iIncludeSubfolders = include;
    Update();
}

bool QVFolderAssetHandler::IsExcluded(const NimbFile* file) const {
    if (iIncludeSubfolders && IsFolder(file)) return true;
    // A save's temporary file (or what a killed one left) is no picture to
    // open and caption.
    if (file && QVTempCleaner::IsTempItemName(NimbFileName::Encode(file->GetName()).toStdString()))
        return true;
    return QVHFSFilterPrefs::IsFiltered(file);
}

namespace {
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kNsPerMs = 1000000;

// The name itself, not what a link names (lstat); false when nothing has it.
// A scan lists folder by folder: each name is looked up in the folder held
// open, which spares the system walking the whole path for every file.
class NameLooker {
public:
    NameLooker() = default;
    NameLooker(const NameLooker&) = delete;
    NameLooker& operator=(const NameLooker&) = delete;
    ~NameLooker() { Close(); }

    bool LookAt(const NimbWString& path, struct stat& st) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0 || slash + 1 == path.size())
            return !path.isEmpty() && ::lstat(NimbFileName::Encode(path).constData(), &st) == 0;
        const QStringView folder = QStringView(path).first(slash);
        if (iFolderFd < 0 || folder != iFolder) {
            Close();
            iFolder = folder.toString();
            iFolderFd = ::open(NimbFileName::Encode(iFolder).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const QByteArray name = NimbFileName::Encode(path.sliced(slash + 1));
        if (iFolderFd >= 0)
            return ::fstatat(iFolderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        return ::lstat(NimbFileName::Encode(path).constData(), &st) == 0;
    }

private:
    void Close() {
        if (iFolderFd >= 0) ::close(iFolderFd);
        iFolderFd = -1;
    }

    NimbWString iFolder;
    int iFolderFd = -1;
};
}  // namespace

bool QVFolderAssetHandler::ScanFolder(NimbList& found, uint64_t& timeSignature,
                                      int32_t& nameSignature) {
    if (!iFolder) return true;
    auto scanner = MakeNimb<FQFolderScanner>();
    if (scanner->InitWithFolder(iFolder.get(), this, this, false, iIncludeSubfolders, false) !=
        kNoErr)
        return true;
    try {
        (void)scanner->Scan();
    } catch (const std::exception&) {
        // A walk that fails halfway still shows what it collected.
    }
    iScannedFolders = QStringList{iFolder->GetPath()};
    NameLooker names;
    const int32_t count = scanner->GetScanObjCount();
    for (int32_t i = 0; i < count; ++i) {
        FQFolderScanObj* entry = scanner->GetScanObj(i);
        const NimbFile* file = entry ? entry->GetFile() : nullptr;
        if (!file) continue;
        // One look at each name answers whether it is a link, whether it is
        // still there and its time for the signature: a folder of thousands
        // is not asked the same three times.
        struct stat st {};
        if (!names.LookAt(file->GetPath(), st)) continue;
        // The walked subfolders: linked ones are listed but not walked.
        if (iIncludeSubfolders && S_ISDIR(st.st_mode) &&
            iScannedFolders.size() < kMaxWatchedFolders)
            iScannedFolders << file->GetPath();
        // A link lists its target under the target's own path.
        NimbPtr<NimbFile> target = S_ISLNK(st.st_mode) ? ResolveShortcut(file) : nullptr;
        if (target) {
            file = target.get();
            if (!names.LookAt(file->GetPath(), st)) continue;
        }
        if (IsExcluded(file)) continue;
        QVAsset* asset = QVAsset::GetAssetForFileCopy(*file);
        asset->Retain();
        found.Append(asset);
        // Rewritten since it was read, in place too (a copy over it keeps the
        // name and the file, which the folder's watch may not report).
        if (const QVFileIdentity now(st); asset->IsFileChangedSinceRead(true, &now)) {
            asset->Retain();
            iChangedSinceRead.push_back(asset);
        }
        nameSignature += int32_t(asset->GetName().size());
        timeSignature +=
            uint64_t(st.st_mtim.tv_sec) * kMsPerSecond + uint64_t(st.st_mtim.tv_nsec) / kNsPerMs;
    }
    // What killed saves left in the folders and in their caches goes the
    // first time the program looks at them (a running save holds its lock
    // and keeps its file).
    for (const QString& folder : iScannedFolders) {
        QVTempCleaner::RemoveStaleTempsOnce(folder);
        for (const char* cache :
             {QVThumbnailMgr::kCacheFolderName, QVFormatSettings::kDumpFolderName})
            QVTempCleaner::RemoveStaleTempsOnce(QDir(folder).filePath(QLatin1String(cache)));
    }
    return true;
}

void QVFolderAssetHandler::Update() {
    if (!AreUpdatesEnabled()) {
        iLastScanTick = 0;
        return;
    }
    NimbList found;
    uint64_t timeSignature = 0;
    int32_t nameSignature = 0;
    // Changes reported until now are in this scan.
    iChangePending = false;
    iScannedFolders.clear();
    DropSidecarListing();
    const bool completed = ScanFolder(found, timeSignature, nameSignature);
    // Listed once the watch is in place, so that every change after the
    // listing is reported and withdraws it; unwatched folders keep none.
    if (WatchFolders(iScannedFolders)) iSidecarListing = QVSidecarListing::Take(iScannedFolders);
    bool replaced = false;
    if (completed) {
        // The count shown before the last replacement is not compared: it
        // differs from the current one after every change, which would make
        // the scan after a change replace an unchanged list once more.
        const int32_t shown = GetCount() - CountRemovedItems();
        const bool changed = found.GetCount() != shown || timeSignature != iTimeSignature ||
                             nameSignature != iNameSignature || !AllExist();
        if (changed) {
            SetItems(&found);
            iTimeSignature = timeSignature;
            iNameSignature = nameSignature;
            replaced = true;
        }
    }
    // Assets that no list took over go here.
    for (NimbObject* item : found) (void)static_cast<QVAsset*>(item)->Release();
    found.RemoveAll();
    iLastScanTick = NimbSystem::GetTicks();
    if (replaced) BroadcastHandlerChanged();
    ReadChangedAgain();
}

void QVFolderAssetHandler::ReadChangedAgain() {
    // Taken first: what the notices set off may scan again.
    const std::vector<QVAsset*> changed = std::exchange(iChangedSinceRead, {});
    for (QVAsset* asset : changed) {
        (void)asset->ReadAgain();
        (void)asset->Release();
    }
}

bool QVFolderAssetHandler::WatchFolders(const QStringList& folders) {
    // A watch that the system refuses leaves the interval scans.
    // A gallery shows the pictures: one rewritten in place is read again too.
    return QVPathWatcher::Watch(
        this, folders, [this](const QString&) { NoteChange(); },
        QVPathWatcher::Events::kEntriesAndWrites);
}

void QVFolderAssetHandler::DropSidecarListing() {
    // Withdrawn, not only let go: a read holding it in scope stops trusting it.
    if (iSidecarListing) iSidecarListing->Withdraw();
    iSidecarListing.reset();
}

void QVFolderAssetHandler::NoteChange() {
    DropSidecarListing();
    if (iChangePending) return;
    iChangePending = true;
    iChangeTick = NimbSystem::GetTicks();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->WakeIdler(this);
}

bool QVFolderAssetHandler::Idle() {
    NimbApplication* app = NimbApplication::GetApplication();
    if (app && app->GetState() == NimbApplication::kStateCommandsDisabled) return true;
    // Unsigned distances: right across the wrap of the tick count.
    const uint32_t now = NimbSystem::GetTicks();
    if (iChangePending && now - iChangeTick >= kChangeSettleTicks) {
        Update();
        return true;
    }
    const int32_t interval = QVAssetSettings::Get().updateInterval;
    if (interval <= 0) return true;
    const uint32_t elapsed = now - iLastScanTick;
    if (int64_t(elapsed) > int64_t(interval) * kTicksPerSecond) Update();
    return true;
}

NimbIdleTime QVFolderAssetHandler::GetNextIdleTime() {
    const uint32_t now = NimbSystem::GetTicks();
    int64_t ticks = NimbIdleTime::kNever;
    if (iChangePending) {
        const uint32_t waited = now - iChangeTick;
        ticks = waited >= kChangeSettleTicks ? 0 : int64_t(kChangeSettleTicks - waited);
    }
    if (const int32_t interval = QVAssetSettings::Get().updateInterval; interval > 0) {
        // The scan comes on the first tick past the interval.
        const int64_t due = int64_t(interval) * kTicksPerSecond + 1 - int64_t(now - iLastScanTick);
        const int64_t left = std::max<int64_t>(due, 0);
        ticks = ticks < 0 ? left : std::min(ticks, left);
    }
    if (ticks < 0) return NimbIdleTime::WhenWoken();
    // While commands are disabled nothing is scanned: ask again a settle later.
    NimbApplication* app = NimbApplication::GetApplication();
    if (ticks == 0 && app && app->GetState() == NimbApplication::kStateCommandsDisabled)
        ticks = kChangeSettleTicks;
    return ticks == 0 ? NimbIdleTime::Now() : NimbIdleTime::AtTick(now + uint32_t(ticks));
}
