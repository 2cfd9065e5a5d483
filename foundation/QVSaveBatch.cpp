#include "foundation/QVSaveBatch.h"

#include <fcntl.h>

#include <QFile>
#include <cerrno>
#include <system_error>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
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
    if (!iCloser.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(iCloseMutex);
        iCloserStop = true;
    }
    iCloseWake.notify_one();
    iCloser.join();
}

void QVSaveBatch::CloseLater(int fd) {
    if (fd < 0) return;
    if (iOuter) {
        iOuter->CloseLater(fd);
        return;
    }
    if (!iCloser.joinable()) {
        try {
            iCloser = std::thread(&QVSaveBatch::CloserLoop, this);
        } catch (const std::system_error&) {
            QVFileLayer::Get().Close(fd);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(iCloseMutex);
        iToClose.push_back(fd);
    }
    iCloseWake.notify_one();
}

void QVSaveBatch::CloserLoop() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    while (true) {
        iCloseWake.wait(lock, [this] { return iCloserStop || !iToClose.empty(); });
        if (iToClose.empty()) return;  // stopped, nothing left
        std::vector<int> batch;
        batch.swap(iToClose);
        iClosing = true;
        lock.unlock();
        for (int fd : batch) QVFileLayer::Get().Close(fd);
        lock.lock();
        iClosing = false;
        iCloseDone.notify_all();
    }
}

void QVSaveBatch::WaitForCloses() {
    std::unique_lock<std::mutex> lock(iCloseMutex);
    iCloseDone.wait(lock, [this] { return iToClose.empty() && !iClosing; });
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
