#pragma once
// The one thumbnail worker. Cells never read or make thumbnails while they are
// being filled: they queue a job here, and the worker works the queues off in
// small steps as one of the application's idle tasks (on the user-interface
// thread), so a window stays responsive while a large folder fills in. The
// expensive part, decoding an image into a thumbnail, runs on a pool of
// threads (QVThumbnailWorkers, one per core unless the gallery preferences
// ask for fewer): the worker hands the pool a file path and a size, and takes
// the finished picture back on the user-interface thread, where it becomes
// the asset's thumbnail and the cells' picture.
//
// Three queues, each holding an item at most once (appended at the end, taken
// from the front):
//   redraw  cells whose drawing was deferred (not held: a cell cancels its
//           job when it goes away)
//   load    assets whose stored or embedded thumbnail is to be read
//   create  assets whose thumbnail is to be made from the image
// A queued asset counts the queue as one of its users until it is taken out.
//
// One step runs up to kRedrawJobsPerStep redraw jobs; else load jobs for up to
// kLoadStepMilliseconds (at least one); else hands create jobs to the pool
// until kJobsPerWorker wait for each thread. Create jobs go to the pool in the
// order of their queue, so visible cells come first. A job for an asset that
// no gallery cell or editor shows any more fails and is dropped: before it is
// handed over, while it waits in the pool (it is cancelled and never decoded),
// and when its picture comes back (the picture is dropped).
//
// With all three queues empty, the room left in the pool goes to the assets
// the galleries show next (QVGalleryThumbnailKeeper::GetAssetsAhead), so the
// threads never wait for a page turn: each such asset first has its embedded
// thumbnail tried (that reading shares the load step's time), then is decoded
// at its gallery's cell size. Its picture becomes the asset's thumbnail without a
// cell; a cell that shows the asset later takes it at once. Such a job is
// kept while its asset is still ahead or shown, and an asset is never in the
// pool twice. An image the pool cannot decode is not handed over again while
// its asset stays ahead.
//
// The worker steps at every tick while it has work: queued jobs, create jobs
// the pool has room for, or assets ahead it has not looked at since the
// galleries last changed what they show (LookAhead). Otherwise it sleeps: a
// new job wakes it, and the pool's pictures come back as events of their own.
//
// The worker is created on first use and deleted at quit with every other
// worker (QVThread::StopAll); its queued items go with it.

#include <QImage>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "assets/QVGeometry.h"
#include "assets/QVThumbnailWorkers.h"
#include "foundation/QVThread.h"

class QObject;
class QVAsset;
class QVDiaView;

class QVThreadDrawThumbnails : public QVThread {
    NIMB_DECLARE_CLASS(QVThreadDrawThumbnails)
public:
    // Sent by no one here; answered false.
    static constexpr uint32_t kMsgExamine = FourCC("exam");
    static constexpr int32_t kRedrawJobsPerStep = 10;
    // Load jobs read a file's head on the user-interface thread: a step stops
    // starting new ones after this long, so a run-loop turn stays short.
    static constexpr int32_t kLoadStepMilliseconds = 8;
    // Create jobs handed to the pool at a time, per thread: enough that no
    // thread waits for the next idle step, few enough that jobs of cells that
    // scroll away are still cancellable.
    static constexpr int32_t kJobsPerWorker = 2;

    QVThreadDrawThumbnails();
    ~QVThreadDrawThumbnails() override;

    // The worker, made and started on first use. Null only when it could not
    // be started.
    static QVThreadDrawThumbnails* GetInstance();
    // The worker when it exists; never makes one.
    static QVThreadDrawThumbnails* PeekInstance();

    // Queue operations on the one worker; null arguments do nothing.
    static void AddRedrawJob(QVDiaView* view);
    static void RemoveRedrawJob(QVDiaView* view);
    static void AddLoadJob(QVAsset* asset);
    static void RemoveLoadJob(QVAsset* asset);
    static void AddCreateJob(QVAsset* asset);
    static void RemoveCreateJob(QVAsset* asset);
    // The view leaves the redraw queue, the asset the load and create queues
    // and the pool. Never makes the worker. A view that goes away also has the
    // pool's jobs checked soon after (its gallery may be closing).
    static void CancelJobs(QVDiaView* view, QVAsset* asset);
    // Cancels the pool's jobs for assets nothing shows any more.
    static void DropUnshownJobs();
    // What the galleries show, or show next, may have changed: the worker
    // looks again at its next step. Never makes the worker.
    static void LookAhead();

    // Registers as an idle task (no operating-system thread).
    NimbErr Init() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // Always true: the worker stays registered while it lives.
    bool Step() override;
    // Now while there is work to step through; else only when woken.
    NimbIdleTime GetNextIdleTime() override;

    virtual const std::deque<QVDiaView*>& GetRedrawQueue() const { return iRedrawQueue; }
    virtual const std::deque<QVAsset*>& GetLoadQueue() const { return iLoadQueue; }
    virtual const std::deque<QVAsset*>& GetCreateQueue() const { return iCreateQueue; }

    // Each answers whether the job counts as done.
    virtual bool DoRedrawJob(QVDiaView* view);
    virtual bool DoLoadJob(QVAsset* asset);
    virtual bool DoCreateJob(QVAsset* asset);

    // Jobs handed to the pool and not yet back (each a user of its asset).
    int32_t GetJobsInPool() const { return int32_t(iInPool.size()); }
    bool HasJobInPool(const QVAsset* asset) const;
    // The pool, when a create job has made it.
    const QVThumbnailWorkers* GetWorkers() const { return iWorkers.get(); }

private:
    struct PoolJob {
        QVAsset* asset = nullptr;  // one user counted
        QVSize size;
        bool ahead = false;  // for a screen not yet shown
    };

    // Hands create jobs to the pool while it has room.
    void FeedWorkers();
    // Fills the pool's room with jobs for the assets the galleries show next;
    // answers whether assets ahead are left to look at (the step's time for
    // reading embedded thumbnails ran out).
    bool FeedAhead();
    // Asks the run loop for a step.
    void Wake();
    // Jobs the pool takes before it is full (one setting of threads).
    int32_t GetPoolRoom() const;
    bool AreQueuesEmpty() const;
    // Whether a job's picture is still wanted without a cell.
    static bool IsAheadInAnyGallery(const QVAsset* asset);
    void NoteAheadFailure(QVAsset* asset);
    // Lets go of the failures whose assets are neither ahead nor shown any
    // more (with `all`, of every one): such an asset is tried again when it
    // comes back.
    void ReleaseAheadFailures(bool all);
    void RunLoadJobs();
    // False when the asset's thumbnail cannot be made on a worker thread
    // (folders, kinds the image decoder does not read): the job runs here.
    bool SubmitToWorkers(QVAsset* asset, const QVSize& size, bool ahead = false);
    void TakeFinished(QVThumbnailWorkers::JobId id, const QImage& picture, NimbErr err);
    void CancelPoolJobs(const QVAsset* asset);
    void CancelUnshownPoolJobs();
    void ScheduleSweep();
    void ReleasePool();

    static void AddAsset(std::deque<QVAsset*>& queue, QVAsset* asset);
    static void RemoveAsset(std::deque<QVAsset*>& queue, QVAsset* asset);
    // Takes assets from the front until one job succeeds or the queue is empty.
    void RunAssetQueue(std::deque<QVAsset*>& queue, bool (QVThreadDrawThumbnails::*job)(QVAsset*));
    void ReleaseQueue(std::deque<QVAsset*>& queue);

    std::deque<QVDiaView*> iRedrawQueue;  // not held
    std::deque<QVAsset*> iLoadQueue;      // each a user of its asset
    std::deque<QVAsset*> iCreateQueue;    // each a user of its asset
    std::unique_ptr<QVThumbnailWorkers> iWorkers;
    std::unordered_map<QVThumbnailWorkers::JobId, PoolJob> iInPool;
    // Assets ahead whose image the pool could not decode: not handed over
    // again while they stay ahead (each a user of its asset).
    std::vector<QVAsset*> iAheadFailed;
    // Time spent reading embedded thumbnails for assets ahead since the last
    // step, pictures taken back in between included.
    qint64 iAheadLoadNs = 0;
    // The assets ahead are to be looked at: the galleries changed, queued
    // jobs were done, or the last look ran out of time.
    bool iAheadPending = true;
    // Receives the delayed check after cells went away.
    std::unique_ptr<QObject> iSweepContext;
    bool iSweepScheduled = false;
};
