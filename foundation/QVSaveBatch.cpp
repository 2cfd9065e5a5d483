#include "foundation/QVSaveBatch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbFileName.h"

namespace {
// Each thread saves its own files; a batch opened on one thread never
// decides how another thread's saves flush.
thread_local QVSaveBatch* tCurrent = nullptr;
thread_local QVSaveBatch::CommitMayWait* tMayWait = nullptr;
}  // namespace

struct QVSaveBatch::CommitMayWait::Held {
    std::unique_ptr<QVSafeRewrite> rewrite;
    int64_t bytes = 0;
    std::vector<CommitMayWait::Outcome> then;
    bool settled = false;
    NimbErr result = kNoErr;
    // Copied from the rewrite before it goes: each outcome hears its own.
    QVFileIdentity written;
};

QVSaveBatch::GroupScope::GroupScope(QVSaveBatch& batch) : iBatch(batch.iOuter ? nullptr : &batch) {
    if (iBatch) ++iBatch->iGroupScopes;
}

struct QVSaveBatch::Group {
    std::vector<std::shared_ptr<CommitMayWait::Held>> held;
    std::vector<NimbErr> results;
    // Folders whose flush failed: their renames stay for Finish to report.
    QStringList unflushed;
    std::thread thread;
    std::atomic<bool> done{false};
};

QVSaveBatch::GroupScope::~GroupScope() {
    if (!iBatch || --iBatch->iGroupScopes > 0) return;
    QVSaveBatch& batch = *iBatch;
    if (batch.iGroupUnderWay && batch.iGroupUnderWay->done.load(std::memory_order_acquire))
        (void)batch.SettleGroup();
    if (batch.iDiskFull) {
        (void)batch.CommitGroup();
    } else if (batch.iHeld.size() >= GroupFiles() || batch.iHeldBytes >= kGroupBytes) {
        // One group under way at a time: the next waits for the one before.
        (void)batch.SettleGroup();
        batch.StartGroup();
    }
}

size_t QVSaveBatch::GroupFiles() {
    static const size_t files = [] {
        // Room for the program's own descriptors besides the group's.
        constexpr rlim_t kKeptFree = 256;
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return size_t(1);
        if (limit.rlim_cur == RLIM_INFINITY) return kGroupFiles;
        if (limit.rlim_cur <= kKeptFree + 3) return size_t(1);
        return std::min(kGroupFiles, size_t((limit.rlim_cur - kKeptFree) / 3));
    }();
    return files;
}

QVSaveBatch::CommitMayWait::CommitMayWait() : iPrevious(tMayWait) { tMayWait = this; }

QVSaveBatch::CommitMayWait::~CommitMayWait() { tMayWait = iPrevious; }

void QVSaveBatch::CommitMayWait::Then(Outcome then) {
    if (!iHeld) return;
    if (iHeld->settled)
        then(iHeld->result, iHeld->written);
    else
        iHeld->then.push_back(std::move(then));
}

bool QVSaveBatch::MayHoldCommit() const {
    return !iOuter && iGroupScopes > 0 && tMayWait && !tMayWait->iHeld && !iDiskFull &&
           !iCommittingGroup;
}

void QVSaveBatch::HoldCommit(std::unique_ptr<QVSafeRewrite> rewrite, int64_t bytes) {
    auto held = std::make_shared<CommitMayWait::Held>();
    held->rewrite = std::move(rewrite);
    held->bytes = bytes;
    iHeldBytes += bytes;
    iHeld.push_back(held);
    if (tMayWait) tMayWait->iHeld = std::move(held);
}

bool QVSaveBatch::HoldsCommitOf(const QVFileIdentity& original) const {
    if (iOuter) return iOuter->HoldsCommitOf(original);
    const auto same = [&original](const auto& held) {
        return held->rewrite && held->rewrite->GetOriginalIdentity().IsSameFile(original);
    };
    // A group under way only reads the identities it was handed.
    return std::any_of(iHeld.begin(), iHeld.end(), same) ||
           (iGroupUnderWay &&
            std::any_of(iGroupUnderWay->held.begin(), iGroupUnderWay->held.end(), same));
}

bool QVSaveBatch::IsHoldingCommits() const {
    return iOuter ? iOuter->IsHoldingCommits() : !iHeld.empty() || !!iGroupUnderWay;
}

void QVSaveBatch::NoteDiskFull() {
    if (iOuter) {
        iOuter->NoteDiskFull();
        return;
    }
    iDiskFull = true;
}

void QVSaveBatch::MakeRoom() {
    if (iOuter) {
        iOuter->MakeRoom();
        return;
    }
    // Held commits keep an old and a new copy each; committed, the old ones
    // go, but only with their last close.
    iDiskFull = true;
    (void)CommitGroup();
    WaitForQueuedCloses();
}

NimbErr QVSaveBatch::CommitGroup() {
    if (iOuter) return iOuter->CommitGroup();
    if (iCommittingGroup) return kNoErr;
    iCommittingGroup = true;
    NimbErr first = SettleGroup();
    if (!iHeld.empty()) {
        StartGroup();
        const NimbErr err = SettleGroup();
        if (first == kNoErr) first = err;
    }
    iCommittingGroup = false;
    return first;
}

void QVSaveBatch::StartGroup() {
    if (iHeld.empty()) return;
    // A new file keeps its lock while any descriptor of it is open: none
    // of the helper's may outlive the group's renames.
    WaitForWritebacks();
    auto group = std::make_unique<Group>();
    group->held.swap(iHeld);
    iHeldBytes = 0;
    Group& running = *group;
    iGroupUnderWay = std::move(group);
    try {
        running.thread = std::thread([&running] { RunGroup(running); });
    } catch (const std::system_error&) {
        RunGroup(running);
    }
}

void QVSaveBatch::RunGroup(Group& group) {
    // Every new file's content first, one flush after the other: on a
    // journaled file system the first one's commit carries the others.
    group.results.reserve(group.held.size());
    for (const auto& held : group.held) group.results.push_back(held->rewrite->FlushTemp());
    // Then each is named just before its own rename, so a kill leaves at
    // most one named temporary file.
    QStringList folders;
    for (size_t i = 0; i < group.held.size(); ++i) {
        QVSafeRewrite& rewrite = *group.held[i]->rewrite;
        group.results[i] = rewrite.FinishCommit(group.results[i], QVSafeRewrite::Finish::kInGroup);
        if (group.results[i] != kNoErr) continue;
        const QString folder = GetParentPathW(rewrite.GetTargetPath());
        if (!folders.contains(folder)) folders.append(folder);
    }
    // No caller hears of its save before the new names are on disk.
    for (const QString& folder : folders)
        if (SyncFolder(folder) != kNoErr) group.unflushed.append(folder);
    // A rename into a folder that could not be flushed is done but not
    // confirmed: each of its pictures hears so, as a single save would.
    for (size_t i = 0; i < group.held.size() && !group.unflushed.isEmpty(); ++i) {
        if (group.results[i] != kNoErr) continue;
        if (group.unflushed.contains(GetParentPathW(group.held[i]->rewrite->GetTargetPath())))
            group.results[i] = kErrSavedNotConfirmed;
    }
    group.done.store(true, std::memory_order_release);
}

NimbErr QVSaveBatch::SettleGroup() {
    if (!iGroupUnderWay) return kNoErr;
    std::unique_ptr<Group> group = std::move(iGroupUnderWay);
    if (group->thread.joinable()) group->thread.join();
    // A folder that could not be flushed is unconfirmed for Finish too,
    // whatever a later flush of it answers; Finish flushes it once more for
    // the renames that follow.
    for (const QString& folder : group->unflushed) {
        if (!iFolders.contains(folder)) iFolders.append(folder);
        if (!iUnconfirmed.contains(folder)) iUnconfirmed.append(folder);
        iGroupUnconfirmed = true;
    }
    NimbErr first = kNoErr;
    for (size_t i = 0; i < group->held.size(); ++i) {
        CommitMayWait::Held& held = *group->held[i];
        const NimbErr err = group->results[i];
        const bool failed = err != kNoErr && err != kErrSavedNotConfirmed;
        if (first == kNoErr && failed) first = err;
        if (err == kErrDiskFull) iDiskFull = true;
        if (failed) iFailures.push_back({held.rewrite->GetTargetPath(), err});
        if (!failed) held.written = held.rewrite->GetCommittedIdentity();
        held.rewrite.reset();
        held.settled = true;
        held.result = err;
    }
    // Told in order, each after all of the group's renames and flushes.
    for (const auto& heldOne : group->held) {
        CommitMayWait::Held& held = *heldOne;
        std::vector<CommitMayWait::Outcome> then;
        then.swap(held.then);
        for (const auto& one : then) one(held.result, held.written);
    }
    return first;
}

QVSaveBatch::QVSaveBatch() : iOuter(tCurrent) {
    if (!iOuter) tCurrent = this;
}

QVSaveBatch::~QVSaveBatch() {
    if (iOuter) return;
    // A caller that returned early still gets its renames flushed.
    (void)Finish();
    tCurrent = nullptr;
    if (iCloser.joinable()) {
        {
            std::lock_guard<std::mutex> lock(iCloseMutex);
            iCloserStop = true;
        }
        iCloseWake.notify_one();
        iCloser.join();
    }
    // Never named: its last close leaves nothing behind.
    if (iSpareFd >= 0) QVFileLayer::Get().Close(iSpareFd);
}

bool QVSaveBatch::StartHelper() {
    if (iCloser.joinable()) return true;
    try {
        iCloser = std::thread(&QVSaveBatch::HelperLoop, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void QVSaveBatch::AfterRename(std::span<const int> replaced, const QString& folder,
                              const QVFileLayer& layer) {
    if (iOuter) {
        iOuter->AfterRename(replaced, folder, layer);
        return;
    }
    if (!StartHelper()) {
        for (const int fd : replaced)
            if (fd >= 0) QVFileLayer::Get().Close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(iCloseMutex);
        for (const int fd : replaced)
            if (fd >= 0) iToClose.push_back(fd);
        if (!folder.isEmpty()) AskSpare(folder, layer);
    }
    iCloseWake.notify_one();
}

int QVSaveBatch::TakeSpareTemp(const QString& folder, const QVFileLayer& layer) {
    if (iOuter) return iOuter->TakeSpareTemp(folder, layer);
    // No rename asks for the next one while commits are held: this take does.
    const bool askNext = iGroupScopes > 0 && !iDiskFull && StartHelper();
    std::unique_lock<std::mutex> lock(iCloseMutex);
    // One on its way is no later than one made here, and the thread puts
    // it before any close.
    iCloseDone.wait(
        lock, [&] { return !SpareIsFor(folder, &layer) || (!iSpareWanted && !iSpareMaking); });
    const int fd = SpareIsFor(folder, &layer) ? std::exchange(iSpareFd, -1) : -1;
    if (askNext) {
        AskSpare(folder, layer);
        lock.unlock();
        iCloseWake.notify_one();
    }
    return fd;
}

bool QVSaveBatch::StartWritebackOf(int fd, const QVFileLayer& layer) {
    if (iOuter) return iOuter->StartWritebackOf(fd, layer);
    if (!StartHelper()) return false;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    {
        std::lock_guard<std::mutex> lock(iCloseMutex);
        iToStart.emplace_back(own, &layer);
    }
    iCloseWake.notify_one();
    return true;
}

void QVSaveBatch::AskSpare(const QString& folder, const QVFileLayer& layer) {
    if (SpareIsFor(folder, &layer) && (iSpareFd >= 0 || iSpareWanted)) return;
    if (iSpareFd >= 0) {
        iToClose.push_back(iSpareFd);
        iSpareFd = -1;
    }
    iSpareFolder = folder;
    iSpareLayer = &layer;
    iSpareWanted = true;
}

bool QVSaveBatch::SpareIsFor(const QString& folder, const QVFileLayer* layer) const {
    return iSpareLayer == layer && iSpareFolder == folder;
}

void QVSaveBatch::MakeSpare(std::unique_lock<std::mutex>& lock) {
    const QString folder = iSpareFolder;
    const QVFileLayer* layer = iSpareLayer;
    iSpareWanted = false;
    iSpareMaking = true;
    lock.unlock();
    // Only through the layer the save asked with, while it is the one in
    // use: a layer a test took away is never reached. A failure is the
    // rewrite's to meet and report when it makes its own.
    QVFileLayer& current = QVFileLayer::Get();
    const int fd = &current == layer ? QVSafeRewrite::OpenUnnamedTemp(current, folder) : -1;
    lock.lock();
    if (fd >= 0) {
        // Asked for elsewhere meanwhile, or the batch is done: not wanted.
        if (iSpareFd >= 0 || !SpareIsFor(folder, layer))
            current.Close(fd);
        else
            iSpareFd = fd;
    }
    iSpareMaking = false;
    iCloseDone.notify_all();
}

void QVSaveBatch::HelperLoop() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    while (true) {
        iCloseWake.wait(lock, [this] {
            return iCloserStop || iSpareWanted || !iToClose.empty() || !iToStart.empty();
        });
        // The next save waits for its file sooner than anyone waits for a
        // close: one close at a time, and the spare between any two. A
        // writeback started early shortens its group's flush, so it goes
        // before the closes.
        if (iSpareWanted && !iCloserStop) {
            MakeSpare(lock);
            continue;
        }
        if (!iToStart.empty()) {
            const auto [fd, layer] = iToStart.front();
            iToStart.erase(iToStart.begin());
            iStarting = true;
            lock.unlock();
            // Only through the layer the save asked with, while it is the
            // one in use, as for the spare.
            QVFileLayer& current = QVFileLayer::Get();
            if (&current == layer) (void)current.StartWriteback(fd);
            ::close(fd);
            lock.lock();
            iStarting = false;
            if (iToStart.empty()) iCloseDone.notify_all();
            continue;
        }
        if (iToClose.empty()) {
            if (iCloserStop) return;
            continue;
        }
        const int fd = iToClose.back();
        iToClose.pop_back();
        iClosing = true;
        lock.unlock();
        QVFileLayer::Get().Close(fd);
        lock.lock();
        iClosing = false;
        if (iToClose.empty()) iCloseDone.notify_all();
    }
}

void QVSaveBatch::WaitForQueuedCloses() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    iCloseDone.wait(lock, [this] { return iToClose.empty() && !iClosing; });
}

void QVSaveBatch::WaitForWritebacks() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    iCloseDone.wait(lock, [this] { return iToStart.empty() && !iStarting; });
}

void QVSaveBatch::WaitForCloses() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    // The batch is done: no spare is wanted any more, and one made goes.
    iSpareWanted = false;
    iSpareFolder.clear();
    if (iSpareFd >= 0) {
        iToClose.push_back(iSpareFd);
        iSpareFd = -1;
        iCloseWake.notify_one();
    }
    iCloseDone.wait(lock, [this] {
        return iToClose.empty() && !iClosing && !iSpareMaking && iToStart.empty() && !iStarting;
    });
}

QVSaveBatch* QVSaveBatch::Current() { return tCurrent; }

void QVSaveBatch::NoteRenamedInto(const QString& folder) {
    if (iOuter) {
        iOuter->NoteRenamedInto(folder);
        return;
    }
    if (!iFolders.contains(folder)) iFolders.append(folder);
}

void QVSaveBatch::NoteFailure(const QString& path, NimbErr err) {
    if (iOuter) {
        iOuter->NoteFailure(path, err);
        return;
    }
    iFailures.push_back({path, err});
}

const std::vector<QVSaveBatch::Failure>& QVSaveBatch::GetFailures() const {
    return iOuter ? iOuter->GetFailures() : iFailures;
}

NimbErr QVSaveBatch::Finish() {
    if (iOuter) return kNoErr;
    (void)CommitGroup();
    WaitForCloses();
    NimbErr result = std::exchange(iGroupUnconfirmed, false) ? kErrSavedNotConfirmed : kNoErr;
    for (const QString& folder : iFolders) {
        if (SyncFolder(folder) == kNoErr) continue;
        if (!iUnconfirmed.contains(folder)) iUnconfirmed.append(folder);
        result = kErrSavedNotConfirmed;
    }
    iFolders.clear();
    return result;
}

NimbErr QVSaveBatch::SyncFolder(const QString& folder) {
    QVFileLayer& layer = QVFileLayer::Get();
    const int fd = layer.Open(NimbFileName::Encode(folder).constData(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return QVErrFromErrno(errno);
    const int rc = layer.Sync(fd);
    const int error = errno;
    layer.Close(fd);
    return rc == 0 ? kNoErr : QVErrFromErrno(error);
}
