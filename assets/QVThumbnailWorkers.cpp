#include "assets/QVThumbnailWorkers.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "assets/QVDecodeBudget.h"
#include "assets/QVDecodeEstimate.h"
#include "assets/QVDecodeRoom.h"
#include "assets/QVImageFileReader.h"
#include "assets/QVPsdThumbnail.h"
#include "assets/QVQuickTimeMgr.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFile.h"

namespace {
// The nice value of a worker thread: the window's thread always comes first.
constexpr int kWorkerNice = 19;

// Qt's lowest priority changes nothing under Linux's normal scheduler; the
// nice value of the thread itself does (it is per thread there).
void LowerThisThread() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kWorkerNice);
}

enum JobState : int { kWaiting, kTaken, kCancelled };

QMutex& HookLock() {
    static QMutex lock;
    return lock;
}

QVThumbnailWorkers::DecodeHook& Hook() {
    static QVThumbnailWorkers::DecodeHook hook;
    return hook;
}

void CallHook(const QString& path) {
    QMutexLocker lock(&HookLock());
    if (Hook()) Hook()(path);
}
}  // namespace

struct QVThumbnailWorkers::Job {
    std::atomic<int> state{kWaiting};
};

QVThumbnailWorkers::QVThumbnailWorkers(int32_t workers, Receiver receiver)
    : iReceiver(std::move(receiver)),
      iWorkerCount(WorkerCountFor(workers)),
      iPool(std::make_unique<QThreadPool>()),
      iContext(std::make_unique<QObject>()) {
    iPool->setMaxThreadCount(iWorkerCount);
    // Decoding must never take the processor from the window.
    iPool->setThreadPriority(QThread::LowestPriority);
}

QVThumbnailWorkers::~QVThumbnailWorkers() {
    CancelAll();
    iPool->waitForDone();
    // Pictures posted but not yet handed over go with the context.
    iContext.reset();
}

int32_t QVThumbnailWorkers::WorkerCountFor(int32_t setting) {
    const int32_t cores = std::max(1, QThread::idealThreadCount());
    return setting <= 0 ? cores : std::min(setting, cores);
}

QVThumbnailWorkers::JobId QVThumbnailWorkers::Submit(const QString& path, const QSize& box) {
    const JobId id = iNextId++;
    auto job = std::make_shared<Job>();
    iJobs.emplace(id, job);
    QObject* context = iContext.get();
    iPool->start([this, job, id, path, box, context] {
        int expected = kWaiting;
        if (!job->state.compare_exchange_strong(expected, kTaken)) return;
        LowerThisThread();
        QImage picture;
        const NimbErr err = DecodeFitted(path, box, picture);
        // `this` is only touched on the pool's thread, through the context,
        // which the destructor deletes after the last worker has ended.
        QMetaObject::invokeMethod(
            context, [this, id, picture, err] { Deliver(id, picture, err); }, Qt::QueuedConnection);
    });
    return id;
}

bool QVThumbnailWorkers::Cancel(JobId id) {
    auto found = iJobs.find(id);
    if (found == iJobs.end()) return false;
    int expected = kWaiting;
    const bool stopped = found->second->state.compare_exchange_strong(expected, kCancelled);
    // A taken job's picture is dropped when it arrives.
    iJobs.erase(found);
    return stopped;
}

void QVThumbnailWorkers::CancelAll() {
    for (auto& [id, job] : iJobs) {
        int expected = kWaiting;
        (void)job->state.compare_exchange_strong(expected, kCancelled);
    }
    iJobs.clear();
}

void QVThumbnailWorkers::Deliver(JobId id, const QImage& picture, NimbErr err) {
    if (iJobs.erase(id) == 0) return;  // cancelled while it was decoded
    if (iReceiver) iReceiver(id, picture, err);
}

NimbErr QVThumbnailWorkers::DecodeFitted(const QString& path, const QSize& box, QImage& picture) {
    picture = QImage();
    if (path.isEmpty() || !NimbFile(path).Exists()) return kErrFileNotFound;
    CallHook(path);
    const NimbErr cannotImport = ToNimbErr(QVQuickTimeMgr::kErrCannotImport);
    if (box.isEmpty()) return cannotImport;
    // Qt has no reader for Photoshop documents.
    if (QVPsdThumbnail::IsPsd(path)) return QVPsdThumbnail::DecodeFitted(path, box, picture);
    QImageReader reader;
    QVDecodeEstimate estimate;
    QVFileIdentity version;
    if (NimbErr err = QVImageFileReader::Open(path, reader, &estimate, &version); err != kNoErr)
        return err == kErrTooComplex ? err : cannotImport;
    // A version the decoder failed on is not decoded again.
    using Stage = QVImageFileReader::Stage;
    if (QVImageFileReader::FailedBefore(version, Stage::kPixels)) return cannotImport;
    // Orientation is applied by the caller from the Exif record, never twice.
    reader.setAutoTransform(false);
    // Asked before the decoder reads the header: one that failed on it names
    // no format any more, and its failure would go unnoted.
    const QByteArray format = reader.format();
    // The size from the header this program read where it read one: a
    // picture over the budget never reaches its decoder, not even for that.
    const QSize natural = estimate.GetSize().isValid() ? estimate.GetSize() : reader.size();
    // A format the reader knows, whose header its decoder could not read.
    const auto headerFailed = [&] {
        if (!format.isEmpty() && !reader.size().isValid())
            QVImageFileReader::NoteFailed(path, version, Stage::kHeader);
        return cannotImport;
    };
    if (!natural.isValid() || natural.isEmpty()) return headerFailed();
    QVSize fitted;
    QVQuickTimeMgr::FitSize({float(natural.width()), float(natural.height())},
                            {float(box.width()), float(box.height())}, fitted);
    const QSize size(int(fitted.width), int(fitted.height));
    if (size.isEmpty()) return cannotImport;
    uint64_t bytes = 0;
    if (QString why;
        QVDecodeBudget::CheckDecode(estimate, natural, format, size, bytes, why) != kNoErr) {
        QVDecodeBudget::Note(path, why);
        return kErrTooComplex;
    }
    if (!reader.canRead() || reader.size() != natural) return headerFailed();
    reader.setScaledSize(size);
    // Held until the picture has its final size and format: the decoded
    // picture and the copies on the way are what the estimate counted.
    const QVDecodeRoom room(bytes);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        QVImageFileReader::NoteFailed(path, version, Stage::kPixels);
        return cannotImport;
    }
    if (decoded.size() != size)
        decoded = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The format every thumbnail of the program has.
    picture = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return picture.isNull() ? kErrMemFull : kNoErr;
}

void QVThumbnailWorkers::SetDecodeHook(DecodeHook hook) {
    QMutexLocker lock(&HookLock());
    Hook() = std::move(hook);
}
