#pragma once
// The one thumbnail worker. Cells never read or make thumbnails while they are
// being filled: they queue a job here, and the worker works the queues off in
// small steps as one of the application's idle tasks (on the user-interface
// thread), so a window stays responsive while a large folder fills in.
//
// Three queues, each holding an item at most once (appended at the end, taken
// from the front):
//   redraw  cells whose drawing was deferred (not held: a cell cancels its
//           job when it goes away)
//   load    assets whose stored or embedded thumbnail is to be read
//   create  assets whose thumbnail is to be made from the image
// A queued asset counts the queue as one of its users until it is taken out.
//
// One step runs up to kRedrawJobsPerStep redraw jobs; else load jobs until one
// succeeds; else create jobs until one succeeds. A job for an asset that no
// gallery cell or editor shows any more fails and is dropped.
//
// The worker is created on first use and deleted at quit with every other
// worker (QVThread::StopAll); its queued items go with it.

#include <deque>

#include "foundation/QVThread.h"

class QVAsset;
class QVDiaView;

class QVThreadDrawThumbnails : public QVThread {
    NIMB_DECLARE_CLASS(QVThreadDrawThumbnails)
public:
    static constexpr uint32_t kMsgExamine = FourCC("exam");
    static constexpr int32_t kRedrawJobsPerStep = 10;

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
    // The view leaves the redraw queue, the asset the load and create queues.
    // Never makes the worker.
    static void CancelJobs(QVDiaView* view, QVAsset* asset);

    // Registers as an idle task (no operating-system thread).
    NimbErr Init() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // Always true: the worker stays registered while it lives.
    bool Step() override;

    virtual const std::deque<QVDiaView*>& GetRedrawQueue() const { return iRedrawQueue; }
    virtual const std::deque<QVAsset*>& GetLoadQueue() const { return iLoadQueue; }
    virtual const std::deque<QVAsset*>& GetCreateQueue() const { return iCreateQueue; }

    // Each answers whether the job counts as done.
    virtual bool DoRedrawJob(QVDiaView* view);
    virtual bool DoLoadJob(QVAsset* asset);
    virtual bool DoCreateJob(QVAsset* asset);

private:
    static void AddAsset(std::deque<QVAsset*>& queue, QVAsset* asset);
    static void RemoveAsset(std::deque<QVAsset*>& queue, QVAsset* asset);
    // Takes assets from the front until one job succeeds or the queue is empty.
    void RunAssetQueue(std::deque<QVAsset*>& queue, bool (QVThreadDrawThumbnails::*job)(QVAsset*));
    void ReleaseQueue(std::deque<QVAsset*>& queue);

    std::deque<QVDiaView*> iRedrawQueue;  // not held
    std::deque<QVAsset*> iLoadQueue;      // each a user of its asset
    std::deque<QVAsset*> iCreateQueue;    // each a user of its asset
};
