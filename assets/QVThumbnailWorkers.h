#pragma once
// A pool of worker threads that decode images into fitted thumbnails.
//
// Ownership and threading: the pool is made, used and deleted on the
// user-interface thread. A worker sees only what a request carries (a file
// path, a box and the job's number); it never sees an asset or a cell, and it
// makes only QImages (never a QPixmap or a widget). Each finished picture is
// handed to the receiver through a queued call on the thread that made the
// pool, so the receiver runs there, one picture at a time.
//
// A job that is cancelled before a worker takes it is never decoded; one a
// worker already decodes runs to its end, and its picture is dropped. The
// destructor cancels what waits and waits for what runs; nothing is handed
// over after it.
//
// The threads run at the lowest priority the system gives; the pool keeps one
// per core unless the caller asks for fewer.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "nimb/NimbTypes.h"

class QObject;
class QThreadPool;

class QVThumbnailWorkers {
public:
    // A job's number; 0 is never given.
    using JobId = uint64_t;
    // Called on the pool's thread for each job that was not cancelled: the
    // picture (null when the file could not be decoded) and its error code.
    using Receiver = std::function<void(JobId id, const QImage& picture, NimbErr err)>;
    // Called on the worker's thread just before a file is decoded. For tests
    // that count decodes; it must be safe to call from several threads.
    using DecodeHook = std::function<void(const QString& path)>;

    // `workers` 0 or less: one per core.
    QVThumbnailWorkers(int32_t workers, Receiver receiver);
    ~QVThumbnailWorkers();
    QVThumbnailWorkers(const QVThumbnailWorkers&) = delete;
    QVThumbnailWorkers& operator=(const QVThumbnailWorkers&) = delete;

    // The number of threads for a setting: 0 or less is one per core, and
    // never more than there are cores.
    static int32_t WorkerCountFor(int32_t setting);

    // Queues the decoding of `path` fitted into `box` (both sides positive).
    JobId Submit(const QString& path, const QSize& box);
    // True when the job was still waiting: it will never be decoded. A job a
    // worker has taken, or one already handed over, answers false.
    bool Cancel(JobId id);
    void CancelAll();
    // Jobs submitted and neither handed over nor cancelled.
    int32_t GetPendingCount() const { return int32_t(iJobs.size()); }
    bool IsPending(JobId id) const { return iJobs.count(id) != 0; }
    int32_t GetWorkerCount() const { return iWorkerCount; }

    // Decodes `path` scaled to fit `box` (the decoder scales while it reads,
    // as far as the format allows) into a 32-bit premultiplied picture,
    // within the decode budget and once room for it is reserved
    // (QVDecodeRoom: a decode that does not fit beside those running waits).
    // A Photoshop document is drawn from its thumbnail (QVPsdThumbnail).
    // Thread-safe. Answers kNoErr, kErrFileNotFound, kErrTooComplex for a
    // picture over the budget (noted in the log), or the image decoder's
    // kErrCannotImport.
    [[nodiscard]] static NimbErr DecodeFitted(const QString& path, const QSize& box,
                                              QImage& picture);

    // Empty: no hook.
    static void SetDecodeHook(DecodeHook hook);

private:
    struct Job;
    void Deliver(JobId id, const QImage& picture, NimbErr err);

    Receiver iReceiver;
    int32_t iWorkerCount = 1;
    std::unique_ptr<QThreadPool> iPool;
    // Lives on the pool's thread: queued calls to it die with it.
    std::unique_ptr<QObject> iContext;
    std::unordered_map<JobId, std::shared_ptr<Job>> iJobs;
    JobId iNextId = 1;
};
