#include "foundation/QVSaveBatch.h"

#include <fcntl.h>

#include <QFile>
#include <cerrno>
#include <system_error>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbFileName.h"

namespace {
// Each thread saves its own files; a batch opened on one thread never
// decides how another thread's saves flush.
thread_local QVSaveBatch* tCurrent = nullptr;
}  // namespace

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
    std::unique_lock<std::mutex> lock(iCloseMutex);
    // One on its way is no later than one made here, and the thread puts
    // it before any close.
    iCloseDone.wait(
        lock, [&] { return !SpareIsFor(folder, &layer) || (!iSpareWanted && !iSpareMaking); });
    if (iSpareFd < 0 || !SpareIsFor(folder, &layer)) return -1;
    const int fd = iSpareFd;
    iSpareFd = -1;
    return fd;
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
        iCloseWake.wait(lock, [this] { return iCloserStop || iSpareWanted || !iToClose.empty(); });
        // The next save waits for its file sooner than anyone waits for a
        // close: one close at a time, and the spare between any two.
        if (iSpareWanted && !iCloserStop) {
            MakeSpare(lock);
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
    iCloseDone.wait(lock, [this] { return iToClose.empty() && !iClosing && !iSpareMaking; });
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
    WaitForCloses();
    NimbErr result = kNoErr;
    for (const QString& folder : iFolders) {
        if (SyncFolder(folder) == kNoErr) continue;
        iUnconfirmed.append(folder);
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
