/*
 * Stands for one file as a shared object: it passes questions to a supplier made on first demand
 * and keeps several of the answers. Kept facts have stale flags and kept pictures have tried and
 * modified flags, which decide when the supplier is asked again and when a picture may be dropped.
 * Assets made for files sit in one registry ordered by path, so a path leads to one asset and a
 * change of path must move its entry. Two counts keep an asset alive. Saves, an idle watch and
 * posted messages lead to broadcasts that tell listeners to ask anew.
 */
#include "assets/QVAsset.h"

#include "assets/QVAssetComparator.h"
#include "assets/QVAssetEditors.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVEmptySupplier.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSidecarMemo.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/FQSortedList.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVShell.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/NimbText.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVAsset, NimbMessageHandler)

namespace {

// Made on first use and kept to the end of the program; neither owns assets.
FQSortedList* gRegistry = nullptr;
// Carries a wanted path into a registry search, so that FindAsset need not build an asset for the
// file just to look it up.
QVAsset* gProbe = nullptr;
// One asset's watch step at a time (a check may pump events).
bool gIdleBusy = false;

// A function-local static exists as soon as the first caller asks, whatever the order of static
// initialisation. While it holds nothing, GetSupplier uses the program's own maker.
QVAsset::SupplierFactory& Factory() {
    static QVAsset::SupplierFactory factory;
    return factory;
}

// Without the application services a switch counts as off.
bool SwitchOn(const char* name) {
    QVAppServices* app = QVAppServices::Get();
    return app && app->IsSwitchOn(name);
}

void CheckMemory() {
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) mgr->CheckMemory();
}

// Compares instead of subtracting, so values far apart cannot overflow: Sign(5, 9) is -1, Sign(9,
// 5) is 1 and equal values give 0.
int32_t Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

QVAsset::QVAsset() = default;
QVAsset::~QVAsset() = default;

FQSortedList& QVAsset::Registry() {
    if (!gRegistry) {
        auto comparator = MakeNimb<QVAssetComparator>();
        (void)comparator->InitWithSortKind(kSortPath);
        gRegistry = new FQSortedList();
        (void)gRegistry->InitWithComparatorAndMode(comparator.release(), 0);
    }
    return *gRegistry;
}

// Sets both counts to zero, so it must run before anyone holds the asset. It also marks the asset
// as registered; the probe and the placeholder take that back afterwards.
NimbErr QVAsset::Init() {
    NimbErr err = NimbMessageHandler::Init();
    iSupplier.reset();
    iUserCount = 0;
    iRetainCount = 0;
    iRegistered = true;
    iWatchStartTick = 0;
    iRemoveIdlePosted = iSupplierChangePosted = iFileChangePosted = false;
    // Must come before the two lines below, since it reads iOwnsFile and iFile to decide whether
    // there is a file to dispose of.
    DeleteOwnedFile();
    iFile = nullptr;
    iOwnsFile = true;
    iPath.clear();
    iOrientation = -1;
    iOrientationKnown = false;
    iDifferingChecks = 0;
    iIndex = -1;
    iWatchedModificationTime = QDateTime();
    (void)Registry();
    InvalidateInfo();
    iThumbnail.reset();
    iThumbnailCreationFailed = iEmbeddedThumbnailTried = iThumbnailModified = false;
    iPreview.reset();
    iPreviewOfSizeTried = iPreviewTried = iPreviewModified = false;
    iSavingAs = false;
    ClearSaveKind();
    return err;
}

NimbErr QVAsset::InitFromStream(NimbObjStream& stream) {
    if (NimbErr err = NimbMessageHandler::InitFromStream(stream); err != kNoErr) return err;
    return Init();
}

// The watch and the posted messages go first, because either could call back into an asset half
// taken apart. The registry is left while iPath is still there to search by, and only then do the
// supplier and the file go.
void QVAsset::FreeMembers() {
    StopWatchingFile();
    if (iRemoveIdlePosted || iSupplierChangePosted || iFileChangePosted)
        NimbMessageQueue::Get().RemovePostedMessages(this);
    if (iSupplier) (void)iSupplier->CloseFile();
    // The pointer is tested rather than calling Registry(), which would make a registry only to
    // leave it.
    if (iRegistered && gRegistry) LeaveRegistry();
    iSupplier.reset();
    DeleteOwnedFile();
    iFile = nullptr;
    iThumbnail.reset();
    iPreview.reset();
    NimbMessageHandler::FreeMembers();
}

void QVAsset::LeaveRegistry() {
    // Found by its path in the ordered registry rather than by a search from
    // the front; a path that changed without the registry hearing of it falls
    // back to the search.
    // A folder's assets leave last first, in the registry's order: most are
    // its last entry, spared the comparisons of a search.
    const int32_t last = gRegistry->GetCount() - 1;
    if (last >= 0 && gRegistry->GetItem(last) == this) {
        (void)gRegistry->RemoveAt(last);
        return;
    }
    NimbObject* found = nullptr;
    // The search goes by path and may answer a different asset, so the index is used only when the
    // very same object was found.
    const int32_t index = gRegistry->FindIndex(static_cast<const NimbObject*>(this), &found);
    if (found == this) {
        (void)gRegistry->RemoveAt(index);
    } else {
        (void)gRegistry->Remove(this);
    }
}

// The member is cleared before Dispose, so nothing reached from there finds a file that is going
// away. A file that is not owned stays in iFile; the callers overwrite it next.
void QVAsset::DeleteOwnedFile() {
    if (iOwnsFile && iFile) {
        NimbFile* file = iFile;
        iFile = nullptr;
        file->Dispose();
    }
}

// Overwrites the old pointer without disposing of it, so DeleteOwnedFile has to come first.
// Another file object for the same path leaves the registry alone.
void QVAsset::SetFileObject(NimbFile* file, bool owns) {
    iOwnsFile = owns;
    iFile = file;
    const NimbWString path = file ? GetFilePathW(file, true) : NimbWString();
    if (path == iPath) return;
    // An empty old path means there is no entry to move yet. Going from nothing to "a.jpg" leaves
    // the insertion to GetAssetForFile; going from "a.jpg" to "b.jpg" moves the entry, after iPath
    // has its new value.
    const bool moved = !iPath.isEmpty();
    iPath = path;
    // The registry is ordered by path; a new asset is inserted by its maker.
    if (moved && iRegistered && gRegistry) gRegistry->Reposition(this);
}

void QVAsset::SetFile(NimbPtr<NimbFile> file) {
    // The Init below would zero the counts and drop the supplier, so it is left to an asset that
    // has neither file nor supplier. Neither branch tells the listeners.
    if (iFile || iSupplier) {
        // An asset in use that gets another file (a save under a new name,
        // possibly from inside its own supplier): keep the supplier, the
        // holders and the registry entry; only the file and its facts change.
        ReplaceFile(file.release(), true, false);
        InvalidateInfo();
        return;
    }
    (void)Init();
    SetFileObject(file.release(), true);
}

void QVAsset::SetFileCopy(const NimbFile& file) { SetFile(file.Clone()); }

// --- messages -------------------------------------------------------------

bool QVAsset::HandleMessage(NimbMessage& message) {
    // The posted flags are cleared before the work they announce, so a listener that causes
    // another change during it can post the next message.
    switch (message.GetCode()) {
        case kMsgBroadcastFile:
            iFileChangePosted = false;
            BroadcastFileChanged();
            return true;
        case kMsgRemoveIdle:
            iRemoveIdlePosted = false;
            StopWatchingFile();
            return false;
        case kMsgSupplierChanged:
            iSupplierChangePosted = false;
            return ResetSupplier(message);
        default:
            // The supplier is offered other messages first, but none is made just to be asked.
            if (iSupplier && iSupplier->HandleMessage(message)) return true;
            return NimbMessageHandler::HandleMessage(message);
    }
}

QVSaveOutcome QVAsset::Save() {
    QVAssetSupplier* supplier = GetSupplier();
    if (!supplier) return QVSaveOutcome::Failed(kErrParam);
    // The check before the save and the save look the sidecar up once.
    const QVSidecarMemo::SaveScope sidecarOnce;
    QVSaveOutcome outcome = supplier->Save();
    if (outcome.Saved()) iModificationDateStale = true;
    return outcome;
}

QVSaveOutcome QVAsset::SaveAs(NimbPtr<NimbFile> target) {
    QVAssetSupplier* supplier = GetSupplier();
    if (!supplier) return QVSaveOutcome::Failed(kErrParam);
    // Raised only around the supplier's call and lowered whatever the outcome. During that call
    // the asset's own file may be exchanged through SetFile.
    iSavingAs = true;
    QVSaveOutcome outcome = supplier->SaveAs(std::move(target));
    iSavingAs = false;
    if (outcome.Saved()) iModificationDateStale = iCreationDateStale = true;
    return outcome;
}

bool QVAsset::CanSave() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->CanSave();
}

bool QVAsset::CanSaveAs() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->CanSaveAs();
}

NimbErr QVAsset::MsgSave() { return Save().code; }
// This form has no target file to hand to SaveAs.
NimbErr QVAsset::MsgSaveAs() { return kErrUnsupported; }

bool QVAsset::NeedsXmpModuleToRead() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->NeedsXmpModuleToRead();
}

// Starts over on the same file: the old supplier is closed and dropped, and the next GetSupplier
// makes a new one. An enable query is answered with yes before anything is closed.
bool QVAsset::ResetSupplier(NimbMessage& message) {
    const bool wasOpen = IsFileOpen();
    if (message.IsEnableQuery()) return true;
    (void)CloseFile();
    // Cloned before ReplaceFile disposes of the owned file. It must also be a different object,
    // since ReplaceFile returns at once for the pointer it already has.
    NimbPtr<NimbFile> copy = CopyFile();
    iSupplier.reset();
    ReplaceFile(copy.release(), true, true);
    // OpenFile makes the new supplier on the way, so a file that was open is open again before the
    // second notice.
    if (wasOpen) (void)OpenFile();
    // The second notice may make a listener drop its last hold on the asset.
    Retain();
    BroadcastFileChanged();
    (void)Release();
    return true;
}

// Requests made before the message arrives collapse into one. FreeMembers reads the same flag to
// know that there are messages to take back.
void QVAsset::PostSupplierChanged() {
    if (iSupplierChangePosted) return;
    iSupplierChangePosted = true;
    NimbMessage::Post(this, this, kMsgSupplierChanged);
}

int32_t QVAsset::ComparePath(const QVAsset* other) const {
    return NimbText::CompareWithOption(iPath, other->iPath, 0);
}

// The orientation is not among these facts: it has a flag of its own, which ReadAgain resets.
void QVAsset::InvalidateInfo() {
    // The name is kept to be compared: a save leaves it as it was.
    iNameStale = iSizeStale = iPixelSizeStale = iModificationDateStale = iCreationDateStale = true;
    iModificationDate.clear();
    iCreationDate.clear();
    iSize = 0;
    iPixelSize = QVSize{0, 0};
    iPixelSizeError = kNoErr;
}

// A null answer means there is no file or no supplier could be made, and callers turn it into
// their own default. A failed attempt is not remembered, so the next call tries again. A
// placeholder has its supplier from the start and gets it here without a file.
QVAssetSupplier* QVAsset::GetSupplier() {
    if (iSupplier) return iSupplier.get();
    if (!iFile) return nullptr;
    // An installed factory replaces the usual choice completely: when it answers null, the
    // program's own maker is not tried.
    NimbPtr<QVAssetSupplier> supplier =
        Factory() ? Factory()(iFile) : QVAssetSupplier::NewSupplierForFile(iFile);
    if (!supplier) return nullptr;
    // The supplier works on a copy of its own, so it keeps owning it.
    supplier->SetAsset(this);
    iSupplier = std::move(supplier);
    return iSupplier.get();
}

int32_t QVAsset::AddDragFlavors(void* drag, void* first, void* second) {
    // The supplier's answer is dropped; the caller gets 0 with or without one.
    if (QVAssetSupplier* supplier = GetSupplier())
        (void)supplier->AddDragFlavors(drag, first, second);
    return 0;
}

// --- use counts -------------------------------------------------------------

bool QVAsset::RemoveUser() {
    --iUserCount;
    return DeleteIfUnused();
}

bool QVAsset::Release() {
    --iRetainCount;
    return DeleteIfUnused();
}

// Either count alone keeps the asset: with one user and one retain, RemoveUser answers false and
// the Release after it true. True means that Dispose was called, so the caller may not touch the
// asset again. A new asset has both counts at zero and stays until a hold is taken and dropped, so
// even a passing Retain and Release pair ends an asset nobody else holds.
bool QVAsset::DeleteIfUnused() {
    if (iUserCount != 0 || iRetainCount != 0) return false;
    Dispose();
    return true;
}

// --- file facts -------------------------------------------------------------

NimbErr QVAsset::OpenFile() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->OpenFile() : kErrFileNotFound;
}

NimbErr QVAsset::CloseFile() {
    QVAssetSupplier* supplier = GetSupplier();
    // With no supplier there is nothing to close, which counts as success, whereas OpenFile
    // reports a missing file.
    return supplier ? supplier->CloseFile() : kNoErr;
}

bool QVAsset::IsFileOpen() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsFileOpen();
}

void QVAsset::KeepName(NimbWString name) {
    // The same name keeps the text it had: one made anew while a run of
    // saves frees around it would hold that memory's pages after the run.
    if (name != iName) iName = std::move(name);
    iNameStale = false;
}

NimbWString QVAsset::GetName() {
    // An installed factory rules this shortcut out, since its suppliers may name files
    // differently. A supplier that already exists is asked below instead.
    if (iNameStale && !iSupplier && iFile && !Factory()) {
        // Every supplier the program makes for a file names it by the file:
        // a folder listed and sorted by name does not make (and look into the
        // files for) the suppliers of all its pictures before one is shown.
        KeepName(GetFileName(iFile));
    }
    if (iNameStale) {
        QVAssetSupplier* supplier = GetSupplier();
        // The empty answer is not kept: the flag stays up, and the name is asked for again at the
        // next call.
        if (!supplier) return {};
        KeepName(supplier->GetName());
    }
    return iName;
}

uint64_t QVAsset::GetFileSize() {
    if (iSizeStale) {
        QVAssetSupplier* supplier = GetSupplier();
        if (!supplier) return 0;
        NimbErr ignored = kNoErr;
        // The size counts as known even if the supplier reports an error, and is not asked for
        // again until InvalidateInfo.
        iSize = supplier->GetFileSize(ignored);
        iSizeStale = false;
    }
    return iSize;
}

NimbPtr<NimbFile> QVAsset::CopyFile() const { return iFile ? iFile->Clone() : nullptr; }

// Takes the file over when owns is set. Without the first test, passing the current file would
// dispose of the very object about to be stored. The registry entry has moved to the new path
// before the supplier gets its clone and before listeners hear of it.
void QVAsset::ReplaceFile(NimbFile* file, bool owns, bool notify) {
    if (file == iFile) return;
    DeleteOwnedFile();
    SetFileObject(file, owns);
    // The supplier keeps a copy of its own, so that neither side's file
    // object can outlive the other's.
    if (iSupplier) iSupplier->SetFile(file ? file->Clone() : nullptr, true);
    if (notify) BroadcastFileChanged();
}

// Listeners hear of this change from the message queue, not inside the call.
void QVAsset::ChangeFile(NimbFile* file, bool owns) {
    if (file == iFile) return;
    ReplaceFile(file, owns, false);
    // What was kept of the old file (its name first) goes now: whoever asks
    // before the posted notice arrives, as the titles after a Save As do,
    // learns the new file's.
    InvalidateInfo();
    PostFileChanged();
}

// The facts are marked stale before the broadcast, so a listener that asks during it gets new
// answers.
void QVAsset::BroadcastFileChanged() {
    InvalidateInfo();
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgFileChanged, this);
}

// Joined like PostSupplierChanged: five changes in a row give one broadcast when the queue gets to
// it.
void QVAsset::PostFileChanged() {
    if (iFileChangePosted) return;
    iFileChangePosted = true;
    NimbMessage::Post(this, this, kMsgBroadcastFile);
}

void QVAsset::BroadcastPictureChanged() {
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgPictureChanged, this);
}

NimbErr QVAsset::GetPixelSize(QVSize& outSize) {
    if (iPixelSizeStale) {
        QVAssetSupplier* supplier = GetSupplier();
        if (!supplier) {
            outSize = QVSize{0, 0};
            return kErrFileNotFound;
        }
        // The error is kept beside the size, so a file that cannot be measured gives the same
        // error again without another attempt until InvalidateInfo. The missing supplier above is
        // not kept.
        iPixelSizeError = supplier->GetPixelSize(iPixelSize);
        iPixelSizeStale = false;
    }
    outSize = iPixelSize;
    return iPixelSizeError;
}

int32_t QVAsset::GetBitDepth() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetBitDepth() : 0;
}

int32_t QVAsset::GetCompressionQuality() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetCompressionQuality() : 0;
}

bool QVAsset::IsFolder() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsFolder();
}

bool QVAsset::IsSameFile(QVAsset* other) {
    if (other == this) return true;
    if (!other) return false;
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsSameFile(other->GetSupplier());
}

bool QVAsset::Exists() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->Exists();
}

NimbErr QVAsset::OpenInDefaultApplication() {
    if (!iFile) return kErrParam;
    const NimbErr err = OpenWithShell(iFile);
    // The other program may change the file, so the watch begins here. It begins whatever the
    // shell answered; that error goes to the caller.
    StartWatchingFile();
    return err;
}

bool QVAsset::RevealOriginal() { return iFile && OpenContainingFolder(iFile) == kNoErr; }

void QVAsset::StartWatchingFile() {
    NimbApplication* app = NimbApplication::GetApplication();
    // A watch already running keeps its start tick and its reference time, so opening the file a
    // second time does not restart it.
    if (!app || app->IsIdler(this)) return;
    iDifferingChecks = 0;
    // The first check comes a while after the file was handed over, not at
    // the next idle call.
    iWatchStartTick = NimbSystem::GetTicks();
    iLastWatchCheckTick = iWatchStartTick;
    iFileEventSeen = false;
    WatchFileEvents();
    app->AddIdler(this);
    // The time that later checks compare with. It is not moved during a watch, so a watch reports
    // one change and then ends.
    iWatchedModificationTime = GetModificationTime();
}

// The callback only notes the event and wakes the idler; the file itself is checked in Idle. When
// no event watch can be set up, iWatchedByEvents is false and GetNextIdleTime falls back to
// polling.
void QVAsset::WatchFileEvents() {
    iWatchedByEvents =
        iFile && QVPathWatcher::Watch(this, {iFile->GetPath()}, [this](const QString&) {
            iFileEventSeen = true;
            if (NimbApplication* app = NimbApplication::GetApplication()) app->WakeIdler(this);
        });
}

// The callback given to the path watcher captures this asset, so the asset may not go while it is
// registered.
void QVAsset::StopWatchingFile() {
    QVPathWatcher::Unwatch(this);
    iWatchedByEvents = iFileEventSeen = false;
    if (NimbApplication* app = NimbApplication::GetApplication(); app && app->IsIdler(this))
        app->RemoveIdler(this);
}

bool QVAsset::Idle() {
    if (iRemoveIdlePosted || gIdleBusy) return true;
    gIdleBusy = true;
    // The check broadcasts, and a listener may then drop the last hold. After the Release below
    // the asset may be gone, so no member is read there and the answer is a constant.
    Retain();
    // Unsigned distance: right across the wrap of the tick count.
    const uint32_t now = NimbSystem::GetTicks();
    // A start at 0xFFFFFFF0 and a now of 0x10 give 0x20, that is 32 ticks.
    const uint32_t elapsed = now - iWatchStartTick;
    if (elapsed > kWatchDelayTicks) {
        iLastWatchCheckTick = now;
        if (CheckFileChanged()) {
            // The idler is taken off by the posted message rather than inside its own idle call.
            // Until then this flag makes Idle return at once.
            iRemoveIdlePosted = true;
            NimbMessage::Post(this, this, kMsgRemoveIdle);
        } else if (iDifferingChecks == 0 && iFileEventSeen) {
            // Reported, but the file is as it was. A file replaced by another
            // under its name is no longer watched by the system: watch it again.
            iFileEventSeen = false;
            WatchFileEvents();
        }
    }
    gIdleBusy = false;
    (void)Release();
    return true;
}

NimbIdleTime QVAsset::GetNextIdleTime() {
    // The watch ends with the posted leave.
    if (iRemoveIdlePosted) return NimbIdleTime::WhenWoken();
    // The answers mirror the tests in Idle, so the asset is woken when a step would do something;
    // a change to one method needs the same change in the other.
    const uint32_t now = NimbSystem::GetTicks();
    // Idle checks only when more than the delay has passed, hence the extra tick: started at tick
    // 100 with a delay of 50, waking at 150 would do nothing, and 151 is the first useful tick.
    if (now - iWatchStartTick <= kWatchDelayTicks)
        return NimbIdleTime::AtTick(iWatchStartTick + kWatchDelayTicks + 1);
    // A change is checked at every tick until it is reported.
    if (iDifferingChecks > 0 || iFileEventSeen) return NimbIdleTime::Now();
    if (iWatchedByEvents) return NimbIdleTime::WhenWoken();
    // Without event reports the file must be looked at from time to time, counted from the last
    // check.
    return NimbIdleTime::AtTick(iLastWatchCheckTick + kWatchPollTicks);
}

// True ends the watch, either because a change was reported or because there is no file or
// supplier left to ask.
bool QVAsset::CheckFileChanged() {
    if (!iFile) return true;
    QVAssetSupplier* supplier = GetSupplier();
    if (!supplier) return true;
    if (supplier->GetModificationTime() == iWatchedModificationTime) return false;
    // A new time must be seen at several checks before it is reported. The count starts at 0 and
    // the test includes the limit, so a limit of 2 would pass three differing checks in silence
    // and report at the fourth.
    if (iDifferingChecks <= kMaxQuietDifferingChecks) {
        ++iDifferingChecks;
        return false;
    }
    // Pictures with changes not yet written survive these two calls, unlike in ReadAgain, which
    // gives them up.
    ReleaseThumbnail();
    ReleasePreview();
    supplier->ReleaseAnpaInfo();
    supplier->ReleaseExifInfo();
    BroadcastFileChanged();
    return true;
}

bool QVAsset::IsFileChangedSinceRead(bool contentsOnly, const QVFileIdentity* now) const {
    // Without a supplier nothing was read.
    return iSupplier && iSupplier->IsFileChangedSinceRead(contentsOnly, now);
}

bool QVAsset::IsFileKnownAsRead() const { return iSupplier && iSupplier->IsFileKnownAsRead(); }

bool QVAsset::ReadAgain() {
    // False from here on up to the Retain means that nothing was touched. The member is tested
    // directly, so no supplier is made only to be dropped again. An asset open in an editor keeps
    // what the editor is working on.
    if (!iFile || (iSupplier && (iSupplier->IsRemoved() || iSupplier->IsFolder()))) return false;
    const QVAssetEditors* editors = QVAssetMgr::GetEditors();
    if (editors && editors->IsAssetInEditor(this)) return false;
    // The notice may make a listener drop its last hold on the asset.
    Retain();
    if (iSupplier) {
        const bool wasOpen = iSupplier->IsFileOpen();
        (void)iSupplier->CloseFile();
        // All it read goes with it; a save of it that waits for its group
        // is committed as it goes.
        iSupplier.reset();
        if (wasOpen) (void)OpenFile();
    }
    // Pictures made from the old file are worth nothing now, saved or not.
    iThumbnailModified = iPreviewModified = false;
    // Both calls leave a picture alone while its modified flag is up, so the flags had to be
    // cleared first.
    ReleaseThumbnail();
    ReleasePreview();
    // The release calls return before resetting these when there was no picture, so earlier
    // failures have to be forgotten here for the new file to be tried.
    iThumbnailCreationFailed = iEmbeddedThumbnailTried = false;
    iPreviewOfSizeTried = iPreviewTried = false;
    iOrientationKnown = false;
    iOrientation = -1;
    InvalidateInfo();
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgFileReadAgain, this);
    (void)Release();
    return true;
}

bool QVAsset::ReadAgainIfChanged(bool contentsOnly) {
    return IsFileChangedSinceRead(contentsOnly) && ReadAgain();
}

NimbWString QVAsset::GetCreationDateString() {
    if (iCreationDateStale) {
        QVAssetSupplier* supplier = GetSupplier();
        if (!supplier) return {};
        iCreationDate = supplier->GetCreationDateString();
        iCreationDateStale = false;
    }
    return iCreationDate;
}

NimbWString QVAsset::GetModificationDateString() {
    // Asked at every call: a save must show at once.
    QVAssetSupplier* supplier = GetSupplier();
    iModificationDate = supplier ? supplier->GetModificationDateString() : NimbWString();
    return iModificationDate;
}

QDateTime QVAsset::GetModificationTime() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetModificationTime() : QDateTime();
}

uint32_t QVAsset::GetTypeCode() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetTypeCode() : 0;
}

uint32_t QVAsset::GetCreatorCode() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetCreatorCode() : 0;
}

bool QVAsset::IsRemoved() {
    // Only a placeholder is born with a removed supplier; one made from a
    // file never is, so counting placeholders makes no supplier.
    return iSupplier && iSupplier->IsRemoved();
}

bool QVAsset::IsTiffFile() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsTiffFile();
}

bool QVAsset::IsJpegFile() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsJpegFile();
}

int32_t QVAsset::GetOrientation() {
    if (!iOrientationKnown) {
        QVAssetSupplier* supplier = GetSupplier();
        // The -1 is not kept, so a later call with a supplier asks again.
        if (!supplier) return -1;
        iOrientation = supplier->GetOrientation();
        iOrientationKnown = true;
    }
    return iOrientation;
}

// --- pictures -------------------------------------------------------------

NimbPtr<NimbPixMap> QVAsset::Upright(NimbPtr<NimbPixMap> picture) {
    // Pictures are held upright in memory and stored turned as the file's orientation has it.
    // WritePicture undoes this step before it writes.
    if (picture) QVQuickTimeMgr::RotateForOrientationInPlace(picture, GetOrientation());
    return picture;
}

NimbErr QVAsset::WritePicture(const NimbPixMap* picture, bool preview) {
    QVAssetSupplier* supplier = GetSupplier();
    if (!supplier) return kErrFileNotFound;
    NimbPtr<NimbPixMap> turned =
        QVQuickTimeMgr::RotateBackForOrientation(picture, GetOrientation());
    // When no turned copy comes back, the picture is written as it is. The copy must live until
    // the write is done, because this pointer may refer to it.
    const NimbPixMap* written = turned ? turned.get() : picture;
    return preview ? supplier->WritePreview(written) : supplier->WriteThumbnail(written);
}

NimbPixMap* QVAsset::LoadThumbnail() {
    // The file is asked once. With the switch on it is not asked at all, yet counts as tried, and
    // the caller gets the picture already held, if any.
    if (SwitchOn(kSwitchNoThumbnailStreaming) || iEmbeddedThumbnailTried) {
        iEmbeddedThumbnailTried = true;
        return iThumbnail.get();
    }
    if (QVAssetSupplier* supplier = GetSupplier()) {
        if (NimbPtr<NimbPixMap> picture = Upright(supplier->GetEmbeddedThumbnail())) {
            SetThumbnail(std::move(picture));
            iThumbnailModified = false;  // read from the file: nothing to write back
        }
    }
    // Also raised when the file held no thumbnail, so that it is not searched again until
    // ReadAgain, or a ReleaseThumbnail that drops a picture, clears the flag.
    iEmbeddedThumbnailTried = true;
    return iThumbnail.get();
}

NimbPixMap* QVAsset::LoadThumbnailOfSize(QVSize& size) {
    // Only a failure is remembered. After a success each call makes another thumbnail for the size
    // asked, and SetThumbnail marks it as modified, so SaveThumbnail will write it.
    if (iThumbnailCreationFailed) return iThumbnail.get();
    QVAssetSupplier* supplier = GetSupplier();
    NimbPtr<NimbPixMap> picture = supplier ? Upright(supplier->CreateThumbnail(size)) : nullptr;
    if (picture) {
        SetThumbnail(std::move(picture));
    } else {
        iThumbnailCreationFailed = true;
    }
    return iThumbnail.get();
}

void QVAsset::SetThumbnail(NimbPtr<NimbPixMap> picture) {
    // Without the release, the argument would free the object on return while iThumbnail still
    // pointed to it. Null meeting null also ends here.
    if (picture.get() == iThumbnail.get()) {
        (void)picture.release();  // the same object: already ours
        return;
    }
    iThumbnail = std::move(picture);
    iThumbnailModified = true;
}

NimbErr QVAsset::SaveThumbnail() {
    if (SwitchOn(kSwitchNoThumbnailStreaming) || !iThumbnailModified || !iThumbnail) return kNoErr;
    if (IsFolder()) return kNoErr;
    NimbErr err = WritePicture(iThumbnail.get(), false);
    // The modified flag stays up after an error, so a later save tries again and ReleaseThumbnail
    // keeps the picture meanwhile.
    if (err != kNoErr) return err;
    iThumbnailModified = false;
    return kNoErr;
}

// A modified picture is not in the file yet, so it is kept. Otherwise it goes and both flags are
// cleared, which lets the next load ask the supplier again.
void QVAsset::ReleaseThumbnail() {
    if (!iThumbnail || iThumbnailModified) return;
    iThumbnail.reset();
    iThumbnailCreationFailed = false;
    iEmbeddedThumbnailTried = false;
}

bool QVAsset::IsThumbnailValid() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsThumbnailValid(iThumbnail.get());
}

NimbPixMap* QVAsset::RotateThumbnail(bool clockwise) {
    CheckMemory();
    QVAssetSupplier* supplier = GetSupplier();
    if (supplier && iThumbnail) {
        // When the supplier answers null, the old picture stays as it was.
        if (NimbPtr<NimbPixMap> turned = supplier->RotateThumbnail(clockwise, iThumbnail.get()))
            SetThumbnail(std::move(turned));
    }
    return iThumbnail.get();
}

NimbPixMap* QVAsset::LoadPreview() {
    CheckMemory();
    if (iPreviewTried) return iPreview.get();
    // Raised before the supplier is asked, so a nested call during the reading gets what is there
    // instead of starting a second one.
    iPreviewTried = true;
    if (QVAssetSupplier* supplier = GetSupplier()) {
        if (NimbPtr<NimbPixMap> picture = Upright(supplier->GetPreview()))
            (void)SetPreview(std::move(picture));
    }
    return iPreview.get();
}

NimbPixMap* QVAsset::LoadPreviewOfSize(QVSize& size) {
    CheckMemory();
    // There is one attempt whatever the size: a second call with another size gets the first
    // preview until ReleasePreview drops it.
    if (iPreviewOfSizeTried) return iPreview.get();
    iPreviewOfSizeTried = true;
    if (QVAssetSupplier* supplier = GetSupplier()) {
        if (NimbPtr<NimbPixMap> picture = Upright(supplier->CreatePreview(size)))
            (void)SetPreview(std::move(picture));
    }
    return iPreview.get();
}

// Unlike SetThumbnail, this may write to the file at once when the settings ask for it. The answer
// is the result of that write alone; the picture has been taken over even when it is an error.
NimbErr QVAsset::SetPreview(NimbPtr<NimbPixMap> picture) {
    if (picture.get() == iPreview.get()) {
        (void)picture.release();
    } else {
        iPreview = std::move(picture);
        iPreviewModified = true;
    }
    return QVAssetSettings::Get().savePreviews ? SavePreview() : kNoErr;
}

NimbErr QVAsset::SavePreview() {
    if (!iPreviewModified || !iPreview) return kNoErr;
    if (IsFolder()) return kNoErr;
    NimbErr err = WritePicture(iPreview.get(), true);
    if (err != kNoErr) return err;
    iPreviewModified = false;
    return kNoErr;
}

// Follows the rule of ReleaseThumbnail; clearing both flags lets either way of loading a preview
// run again.
void QVAsset::ReleasePreview() {
    if (!iPreview || iPreviewModified) return;
    iPreview.reset();
    iPreviewOfSizeTried = false;
    iPreviewTried = false;
}

bool QVAsset::IsPreviewValid() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->IsPreviewValid(iPreview.get());
}

NimbPixMap* QVAsset::RotatePreview(bool clockwise) {
    CheckMemory();
    QVAssetSupplier* supplier = GetSupplier();
    if (supplier && iPreview) {
        // The supplier's thumbnail rotation is given the picture to turn, so it serves for a
        // preview as well.
        if (NimbPtr<NimbPixMap> turned = supplier->RotateThumbnail(clockwise, iPreview.get()))
            (void)SetPreview(std::move(turned));
    }
    return iPreview.get();
}

// --- caption and metadata ---------------------------------------------------

void QVAsset::ReadAnpaInfo(int32_t readingType, int32_t unused) {
    if (QVAssetSupplier* supplier = GetSupplier()) supplier->ReadAnpaInfo(readingType, unused);
}

QVAnpaInfo* QVAsset::GetAnpaInfo() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetAnpaInfo() : nullptr;
}

void QVAsset::ReloadAnpaInfo() {
    if (QVAssetSupplier* supplier = GetSupplier()) supplier->ReloadAnpaInfo();
}

NimbErr QVAsset::SaveAnpaInfo() {
    QVAssetSupplier* supplier = GetSupplier();
    const QVSidecarMemo::SaveScope sidecarOnce;
    return supplier ? supplier->SaveAnpaInfo() : kErrFileNotFound;
}

QVCaptionStatus QVAsset::GetCaptionStatus() {
    // The mark in the caption record comes first; the supplier's own status counts only when that
    // mark is absent.
    if (IsAnpaWrittenByQuorvel()) return QVCaptionStatus::kByQuorvel;
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetCaptionStatus() : QVCaptionStatus::kNone;
}

bool QVAsset::AnpaHasOnlyRecord13() {
    QVAnpaInfo* info = GetAnpaInfo();
    return info && info->HasOnlyRecord13();
}

bool QVAsset::IsAnpaWrittenByQuorvel() {
    QVAnpaInfo* info = GetAnpaInfo();
    return info && info->IsWrittenByQuorvel();
}

bool QVAsset::ReadAnpaFromIptc() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier && supplier->ReadAnpaFromIptc();
}

std::unique_ptr<QVAsset::Bytes> QVAsset::GetXmpPacket() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetXmpPacket() : nullptr;
}

// The stream is lent, while the packet above belongs to the caller. It should not be kept across
// calls that drop the supplier, such as ReadAgain.
QVAsset::Bytes* QVAsset::GetXmpStream() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetXmpStream() : nullptr;
}

void QVAsset::SetXmpStream(std::unique_ptr<Bytes> stream) {
    if (QVAssetSupplier* supplier = GetSupplier()) supplier->SetXmpStream(std::move(stream));
}

QVAsset::Bytes* QVAsset::GetExifStream() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetExifStream() : nullptr;
}

QVExifInfo* QVAsset::GetExifInfo() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetExifInfo() : nullptr;
}

NimbErr QVAsset::SaveExif() {
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->SaveExif() : kErrFileNotFound;
}

int32_t QVAsset::GetExifStatus() {
    // Ranks as in GetCaptionStatus: the program's own mark answers 2 before the supplier is asked,
    // and 0 stands for no supplier.
    if (IsExifWrittenByQuorvel()) return 2;
    QVAssetSupplier* supplier = GetSupplier();
    return supplier ? supplier->GetExifStatus() : 0;
}

QVMetaStreams* QVAsset::GetMetaStreams() const {
    // The cast is needed because the first question may have to make the supplier, which changes
    // the asset behind a const call.
    QVAssetSupplier* supplier = const_cast<QVAsset*>(this)->GetSupplier();
    return supplier ? supplier->GetMetaStreams() : nullptr;
}

void QVAsset::LoadMetaStreams() {
    if (QVAssetSupplier* supplier = GetSupplier()) supplier->LoadMetaStreams();
}

// --- save kind and request ----------------------------------------------------

void QVAsset::SetSavingIptc(bool savingIptc) {
    iSaveKindSet = true;
    iSavingIptc = savingIptc;
}

void QVAsset::ClearSaveKind() {
    // The second flag has a meaning only while the first is up, so FillSaveRequest asks
    // HasSaveKind before it looks at the kind.
    iSaveKindSet = false;
    iSavingIptc = true;
}

int32_t QVAsset::GetTypeForSaving() {
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    // No application or no preference store gives 0, the same as a preference that was not set.
    return store ? store->GetInt(kKeyTypeForSaving, 0) : 0;
}

void QVAsset::GetSaveRequest(QVSaveRequest& request) const {
    FillSaveRequest(request, GetTypeForSaving());
}

// Works in two layers: the save type sets all three actions, then the command chosen for this kind
// of save overrides some of them. An Exif-only save, for example, turns IPTC and XMP to keep and
// leaves the Exif action as the type had it. A mode that matches no case leaves the plan as it is.
void QVAsset::FillSaveRequest(QVSaveRequest& request, int32_t typeForSaving) const {
    const QVSaveRequest actions = QVSavePlan::ActionsForSaveType(typeForSaving);
    request.xmpAction = actions.xmpAction;
    request.exifAction = actions.exifAction;
    request.iptcAction = actions.iptcAction;
    if (!HasSaveKind()) return;
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (IsSavingIptc()) {
        const uint32_t mode = globals->GetIptcSaveMode();
        if (mode == QVAppGlobals::kCmdSaveIptcOnly) request.exifAction = kSaveActionKeep;
        if (mode == QVAppGlobals::kCmdSaveIptcRemoveExif) request.exifAction = kSaveActionRemove;
        return;
    }
    const uint32_t mode = globals->GetExifSaveMode();
    if (mode == QVAppGlobals::kCmdSaveExifOnly) {
        request.iptcAction = kSaveActionKeep;
        request.xmpAction = kSaveActionKeep;
    } else if (mode == QVAppGlobals::kCmdSaveExifAndIptc) {
        request.iptcAction = kSaveActionWrite;
        request.xmpAction = kSaveActionWrite;
    }
}

// --- registry -----------------------------------------------------------------

bool QVAsset::FindAsset(const NimbFile& file, QVAsset** outAsset) {
    FQSortedList& registry = Registry();
    if (!gProbe) {
        gProbe = new QVAsset();
        (void)gProbe->Init();
        // The probe is not in the registry, so it must not try to leave it or be moved within it.
        gProbe->SetRegistered(false);
    }
    // Only the path takes part in the registry's order.
    gProbe->iPath = GetFilePathW(&file, true);
    NimbObject* found = registry.Find(static_cast<const NimbObject*>(gProbe));
    gProbe->iPath.clear();
    // Set to null when nothing was found. The asset is answered without a hold on it.
    if (outAsset) *outAsset = static_cast<QVAsset*>(found);
    return found != nullptr;
}

// Takes no hold: a new asset comes back with both counts at zero, and a caller that keeps it has
// to retain it or become a user.
QVAsset* QVAsset::GetAssetForFile(NimbPtr<NimbFile> file) {
    if (!file) return nullptr;
    QVAsset* asset = nullptr;
    if (FindAsset(*file, &asset)) return asset;  // the caller's file object goes
    asset = new QVAsset();
    asset->SetFile(std::move(file));
    // Inserted only after SetFile, because the path decides its place.
    Registry().Insert(asset);
    return asset;
}

// The file is cloned only when a new asset is really needed.
QVAsset* QVAsset::GetAssetForFileCopy(const NimbFile& file) {
    QVAsset* asset = nullptr;
    if (FindAsset(file, &asset)) return asset;
    asset = new QVAsset();
    asset->SetFileCopy(file);
    Registry().Insert(asset);
    return asset;
}

// Makes a placeholder without a file. Its supplier is put in by hand, since GetSupplier makes none
// without a file, and it stays out of the registry, where it would have no path to be ordered by.
QVAsset* QVAsset::NewEmptyAsset() {
    auto asset = MakeNimb<QVAsset>();
    (void)asset->Init();
    asset->SetRegistered(false);
    auto supplier = MakeNimb<QVEmptySupplier>();
    (void)supplier->Init();
    supplier->SetAsset(asset.get());
    asset->iSupplier = std::move(supplier);
    return asset.release();
}

void QVAsset::ReleaseAllAnpaInfos() {
    const QVAssetEditors* editors = QVAssetMgr::GetEditors();
    // The notices are posted rather than broadcast during the walk, because a listener could drop
    // an asset and so change the registry being walked. Assets without a supplier have read no
    // caption and are skipped.
    for (NimbObject* item : Registry()) {
        auto* asset = static_cast<QVAsset*>(item);
        // An open editor keeps the record it shows and edits.
        if (!asset->iSupplier || (editors && editors->IsAssetInEditor(asset))) continue;
        asset->iSupplier->ReloadAnpaInfo();
        // What shows the caption shows it anew.
        asset->PostFileChanged();
    }
}

// The previous factory is answered so that the caller can put it back. Suppliers already made stay
// in use.
QVAsset::SupplierFactory QVAsset::InstallSupplierFactory(SupplierFactory factory) {
    SupplierFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}

int32_t QVAsset::CountRegisteredAssets() { return Registry().GetCount(); }

NimbPtr<FQSortedList> QVAsset::NewSortedAssetList(int32_t sortKind, uint16_t mode) {
    auto comparator = MakeNimb<QVAssetComparator>();
    (void)comparator->InitWithSortKind(sortKind);
    auto list = MakeNimb<FQSortedList>();
    (void)list->InitWithComparatorAndMode(comparator.release(), mode);
    return list;
}

// Asks the file object directly, so sorting by date makes no suppliers. A missing asset or file
// and an invalid time all give 0, which sorts them before files dated later than the start of
// 1970.
int64_t QVAsset::ReadFileTime(QVAsset* asset, bool creation) {
    const NimbFile* file = asset ? asset->GetFile() : nullptr;
    if (!file) return 0;
    const QDateTime time = creation ? file->GetCreationTime() : file->GetModificationTime();
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

NimbWString QVAsset::CaptionSortText(QVAsset* asset) {
    QVAnpaInfo* info = asset ? asset->GetAnpaInfo() : nullptr;
    return info ? info->GetCaption() : NimbWString();
}

// Both assets must be non-null, as most kinds call them directly. Sorting by size or caption may
// make the suppliers of both and have them read the files, while path, index and dates do without.
int32_t QVAsset::Compare(QVAsset* a, QVAsset* b, int32_t sortKind) {
    switch (sortKind) {
        case kSortSize:
            return Sign(int64_t(a->GetFileSize()), int64_t(b->GetFileSize()));
        case kSortName:
            return NimbText::CompareWithOption(a->GetName(), b->GetName(), 0);
        case kSortCreation:
        case kSortModification:
            return Sign(ReadFileTime(a, sortKind == kSortCreation),
                        ReadFileTime(b, sortKind == kSortCreation));
        case kSortCaption: {
            // The string comparison may answer any negative or positive number, so it is brought
            // down to -1, 0 or 1 as for the other kinds.
            const int32_t r = CaptionSortText(a).compare(CaptionSortText(b), Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        case kSortPath:
            return a->ComparePath(b);
        case kSortIndex:
            return Sign(a->GetIndex(), b->GetIndex());
        default:  // kSortType and unknown kinds order nothing
            return 0;
    }
}
