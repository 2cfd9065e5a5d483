#include "gallery/QVThreadDrawThumbnails.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <unordered_set>

#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPixMap.h"

NIMB_DEFINE_CLASS(QVThreadDrawThumbnails, QVThread)

namespace {
QVThreadDrawThumbnails* gInstance = nullptr;

// The gallery cell of `gallery` that shows the asset, when the gallery is open.
QVDiaView* CellOf(QVGallery* gallery, const QVAsset* asset) {
    return gallery ? gallery->GetGrid().FindDiaView(asset) : nullptr;
}

bool IsOpenGalleryCell(const QVDiaView* view) {
    if (QVAssetMgr* manager = QVAssetMgr::GetInstance()) return manager->IsGalleryCell(view);
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (gallery && gallery->GetGrid().HasDiaView(view, nullptr)) return true;
    return false;
}

// Whether an editor or a gallery cell shows the asset, and the thumbnail edge
// it needs (the largest of them).
bool IsShown(const QVAsset* asset, QVSize* outSize) {
    if (QVAssetMgr* manager = QVAssetMgr::GetInstance())
        return manager->GetEditorThumbnailSize(asset, outSize);
    bool shown = false;
    if (outSize) *outSize = QVSize{0, 0};
    for (QVGallery* gallery : QVGallery::GetGalleries()) {
        if (!CellOf(gallery, asset)) continue;
        shown = true;
        const QSize edge = QVDiaView::GetThumbnailSize(gallery->GetDiaType());
        if (outSize && edge.height() > outSize->height)
            *outSize = QVSize{float(edge.width()), float(edge.height())};
    }
    return shown;
}

// Every cell and editor that shows the asset takes its new thumbnail. A
// thumbnail just made from the image is as big as it gets: the cells must not
// ask for another one, however small it is.
void Deliver(QVAsset* asset, bool made) {
    for (QVGallery* gallery : QVGallery::GetGalleries()) {
        QVDiaView* cell = CellOf(gallery, asset);
        if (!cell) continue;
        if (made) {
            cell->SetMadePicture(asset->GetThumbnail());
        } else {
            cell->SetThumbnailPicture(asset->GetThumbnail(), true);
        }
    }
    if (QVAssetMgr* manager = QVAssetMgr::GetInstance()) manager->RefreshThumbnail(asset);
}

// The cells let go of the current thumbnail first: a new one replaces (and
// frees) it.
void ReleaseCellPictures(const QVAsset* asset) {
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (QVDiaView* cell = CellOf(gallery, asset)) cell->SetThumbnailPicture(nullptr, false);
}

// Answers for many assets whether a gallery shows them next: the screens
// ahead are gathered on the first question only, as each gathering scans
// them all.
class AheadAssets {
public:
    bool Contains(const QVAsset* asset) {
        if (!iGathered) {
            for (QVGallery* gallery : QVGallery::GetGalleries())
                for (QVAsset* ahead : gallery->GetThumbnails().GetAssetsAhead())
                    iAssets.insert(ahead);
            iGathered = true;
        }
        return iAssets.count(asset) != 0;
    }

private:
    std::unordered_set<const QVAsset*> iAssets;
    bool iGathered = false;
};

// The asset's thumbnail from a picture the pool decoded, turned upright.
void SetDecodedThumbnail(QVAsset* asset, const QImage& picture) {
    auto thumbnail = MakeNimb<NimbPixMap>(picture);
    QVQuickTimeMgr::RotateForOrientationInPlace(thumbnail, asset->GetOrientation());
    asset->SetThumbnail(std::move(thumbnail));
}
}  // namespace

QVThreadDrawThumbnails::QVThreadDrawThumbnails() = default;
QVThreadDrawThumbnails::~QVThreadDrawThumbnails() {
    if (gInstance == this) gInstance = nullptr;
    ReleasePool();
}

QVThreadDrawThumbnails* QVThreadDrawThumbnails::GetInstance() {
    if (gInstance) return gInstance;
    auto worker = MakeNimb<QVThreadDrawThumbnails>();
    if (worker->Init() != kNoErr) return nullptr;
    // From here the worker list holds it; StopAll deletes it at quit.
    gInstance = worker.release();
    return gInstance;
}

QVThreadDrawThumbnails* QVThreadDrawThumbnails::PeekInstance() { return gInstance; }

NimbErr QVThreadDrawThumbnails::Init() { return Start(true); }

void QVThreadDrawThumbnails::FreeMembers() {
    if (gInstance == this) gInstance = nullptr;
    iRedrawQueue.clear();
    // The queues are users of their assets; letting go may delete an asset
    // that nothing else shows.
    ReleaseQueue(iLoadQueue);
    ReleaseQueue(iCreateQueue);
    ReleasePool();
    QVThread::FreeMembers();
}

bool QVThreadDrawThumbnails::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kMsgExamine) return false;
    return QVThread::HandleMessage(message);
}

// --- queues -------------------------------------------------------------------

void QVThreadDrawThumbnails::AddAsset(std::deque<QVAsset*>& queue, QVAsset* asset) {
    if (std::find(queue.begin(), queue.end(), asset) != queue.end()) return;
    asset->AddUser();
    queue.push_back(asset);
}

void QVThreadDrawThumbnails::RemoveAsset(std::deque<QVAsset*>& queue, QVAsset* asset) {
    auto found = std::find(queue.begin(), queue.end(), asset);
    if (found == queue.end()) return;
    queue.erase(found);
    (void)asset->RemoveUser();
}

void QVThreadDrawThumbnails::ReleaseQueue(std::deque<QVAsset*>& queue) {
    std::deque<QVAsset*> items;
    items.swap(queue);
    for (QVAsset* asset : items) (void)asset->RemoveUser();
}

void QVThreadDrawThumbnails::AddRedrawJob(QVDiaView* view) {
    if (!view) return;
    QVThreadDrawThumbnails* worker = GetInstance();
    if (!worker) return;
    auto& queue = worker->iRedrawQueue;
    if (std::find(queue.begin(), queue.end(), view) == queue.end()) queue.push_back(view);
    worker->Wake();
}

void QVThreadDrawThumbnails::RemoveRedrawJob(QVDiaView* view) {
    if (!view || !gInstance) return;
    auto& queue = gInstance->iRedrawQueue;
    queue.erase(std::remove(queue.begin(), queue.end(), view), queue.end());
}

void QVThreadDrawThumbnails::AddLoadJob(QVAsset* asset) {
    if (!asset) return;
    if (QVThreadDrawThumbnails* worker = GetInstance()) {
        AddAsset(worker->iLoadQueue, asset);
        worker->Wake();
    }
}

void QVThreadDrawThumbnails::RemoveLoadJob(QVAsset* asset) {
    if (asset && gInstance) RemoveAsset(gInstance->iLoadQueue, asset);
}

void QVThreadDrawThumbnails::AddCreateJob(QVAsset* asset) {
    if (!asset) return;
    if (QVThreadDrawThumbnails* worker = GetInstance()) {
        AddAsset(worker->iCreateQueue, asset);
        worker->Wake();
    }
}

void QVThreadDrawThumbnails::RemoveCreateJob(QVAsset* asset) {
    if (!asset || !gInstance) return;
    RemoveAsset(gInstance->iCreateQueue, asset);
    gInstance->CancelPoolJobs(asset);
}

void QVThreadDrawThumbnails::CancelJobs(QVDiaView* view, QVAsset* asset) {
    RemoveRedrawJob(view);
    RemoveLoadJob(asset);
    RemoveCreateJob(asset);
    // The cell is still listed by its gallery while it goes: look again once
    // it has gone.
    if (view && gInstance) gInstance->ScheduleSweep();
}

void QVThreadDrawThumbnails::DropUnshownJobs() {
    if (gInstance) gInstance->CancelUnshownPoolJobs();
}

void QVThreadDrawThumbnails::LookAhead() {
    if (!gInstance) return;
    gInstance->iAheadPending = true;
    gInstance->Wake();
}

void QVThreadDrawThumbnails::Wake() {
    if (NimbApplication* app = NimbApplication::GetApplication()) app->WakeIdler(this);
}

// --- stepping -------------------------------------------------------------------

bool QVThreadDrawThumbnails::Step() {
    iAheadLoadNs = 0;
    CancelUnshownPoolJobs();
    if (!iRedrawQueue.empty()) {
        for (int32_t n = 0; n < kRedrawJobsPerStep && !iRedrawQueue.empty(); ++n) {
            QVDiaView* view = iRedrawQueue.front();
            iRedrawQueue.pop_front();
            (void)DoRedrawJob(view);
        }
    } else if (!iLoadQueue.empty()) {
        RunLoadJobs();
    } else if (!iCreateQueue.empty()) {
        FeedWorkers();
    } else {
        iAheadPending = FeedAhead();
        return true;
    }
    // The assets ahead come once the queues are done.
    iAheadPending = true;
    return true;
}

NimbIdleTime QVThreadDrawThumbnails::GetNextIdleTime() {
    // Create jobs wait for room in the pool; its pictures coming back make room.
    const bool canFeed = !iCreateQueue.empty() && GetPoolRoom() > 0;
    if (!iRedrawQueue.empty() || !iLoadQueue.empty() || canFeed) return NimbIdleTime::Now();
    if (iCreateQueue.empty() && iAheadPending && QVGalleryPrefs::GetCreateThumbnails() &&
        GetPoolRoom() > 0)
        return NimbIdleTime::Now();
    return NimbIdleTime::WhenWoken();
}

bool QVThreadDrawThumbnails::AreQueuesEmpty() const {
    return iRedrawQueue.empty() && iLoadQueue.empty() && iCreateQueue.empty();
}

void QVThreadDrawThumbnails::RunLoadJobs() {
    QElapsedTimer clock;
    clock.start();
    do {
        RunAssetQueue(iLoadQueue, &QVThreadDrawThumbnails::DoLoadJob);
    } while (!iLoadQueue.empty() && clock.elapsed() < kLoadStepMilliseconds);
}

void QVThreadDrawThumbnails::FeedWorkers() {
    const int32_t workers =
        QVThumbnailWorkers::WorkerCountFor(QVGalleryPrefs::GetThumbnailWorkers());
    // A changed setting takes effect once the pool has nothing left to do.
    if (iWorkers && iWorkers->GetWorkerCount() != workers && iInPool.empty()) iWorkers.reset();
    while (!iCreateQueue.empty() && GetPoolRoom() > 0) {
        QVAsset* asset = iCreateQueue.front();
        iCreateQueue.pop_front();
        // As in RunAssetQueue: the asset stays while its job runs.
        asset->Retain();
        (void)asset->RemoveUser();
        (void)DoCreateJob(asset);
        (void)asset->Release();
    }
}

int32_t QVThreadDrawThumbnails::GetPoolRoom() const {
    const int32_t workers =
        iWorkers ? iWorkers->GetWorkerCount()
                 : QVThumbnailWorkers::WorkerCountFor(QVGalleryPrefs::GetThumbnailWorkers());
    return workers * kJobsPerWorker - int32_t(iInPool.size());
}

bool QVThreadDrawThumbnails::FeedAhead() {
    // A full pool takes more once its pictures come back (TakeFinished).
    if (!QVGalleryPrefs::GetCreateThumbnails() || GetPoolRoom() <= 0) return false;
    const qint64 budgetNs = qint64(kLoadStepMilliseconds) * 1'000'000;
    for (QVGallery* gallery : QVGallery::GetGalleries()) {
        const QSize edge = QVDiaView::GetThumbnailSize(gallery->GetDiaType());
        const QVSize size{float(edge.width()), float(edge.height())};
        for (QVAsset* asset : gallery->GetThumbnails().GetAssetsAhead()) {
            if (asset->GetThumbnail() || asset->HasThumbnailCreationFailed() ||
                gallery->GetThumbnails().HasParked(asset) || HasJobInPool(asset) ||
                std::find(iAheadFailed.begin(), iAheadFailed.end(), asset) != iAheadFailed.end())
                continue;
            // A file's head is read here, on the user-interface thread, the
            // first time: that is what the budget bounds.
            if (iAheadLoadNs >= budgetNs) return true;
            QElapsedTimer clock;
            clock.start();
            const bool wanted =
                !asset->IsFolder() && !asset->IsRemoved() && !asset->LoadThumbnail();
            iAheadLoadNs += clock.nsecsElapsed();
            // Kinds the pool cannot decode wait until a cell shows them.
            if (wanted && SubmitToWorkers(asset, size, true) && GetPoolRoom() <= 0) return false;
        }
    }
    return false;
}

void QVThreadDrawThumbnails::RunAssetQueue(std::deque<QVAsset*>& queue,
                                           bool (QVThreadDrawThumbnails::*job)(QVAsset*)) {
    while (!queue.empty()) {
        QVAsset* asset = queue.front();
        queue.pop_front();
        // The queue's use is handed to a retain for the job, so the asset
        // cannot go while its job runs, and is released even when the job
        // deletes the last cell that showed it.
        asset->Retain();
        (void)asset->RemoveUser();
        const bool done = (this->*job)(asset);
        (void)asset->Release();
        if (done) return;
    }
}

bool QVThreadDrawThumbnails::DoRedrawJob(QVDiaView* view) {
    if (!view || !IsOpenGalleryCell(view)) return false;
    LockShared();
    // Drawn now, while deferring is off for it: a later paint would only
    // queue the cell again.
    view->SetDeferAllowed(false);
    if (QWidget* widget = view->GetWidget()) widget->repaint();
    view->SetDeferAllowed(true);
    UnlockShared();
    return true;
}

bool QVThreadDrawThumbnails::DoLoadJob(QVAsset* asset) {
    if (!asset || !IsShown(asset, nullptr)) return false;
    // A thumbnail a gallery let go of while it was out of view.
    for (QVGallery* gallery : QVGallery::GetGalleries()) {
        if (gallery->GetThumbnails().RestoreParked(asset)) {
            Deliver(asset, true);
            return true;
        }
    }
    if (asset->LoadThumbnail()) {
        Deliver(asset, false);
    } else if (HasJobInPool(asset)) {
        // Being made ahead: its picture goes to the cells when back.
    } else if (QVGalleryPrefs::GetCreateThumbnails()) {
        AddAsset(iCreateQueue, asset);
    }
    return true;
}

bool QVThreadDrawThumbnails::DoCreateJob(QVAsset* asset) {
    QVSize size;
    if (!asset || !IsShown(asset, &size)) return false;
    if (size.width <= 0 || size.height <= 0) return false;
    // Being made ahead: its picture goes to the cells when back.
    if (HasJobInPool(asset)) return true;
    if (SubmitToWorkers(asset, size)) return true;
    ReleaseCellPictures(asset);
    (void)asset->LoadThumbnailOfSize(size);
    Deliver(asset, true);
    return true;
}

// --- the pool -------------------------------------------------------------------

bool QVThreadDrawThumbnails::HasJobInPool(const QVAsset* asset) const {
    for (const auto& [id, job] : iInPool)
        if (job.asset == asset) return true;
    return false;
}

bool QVThreadDrawThumbnails::IsAheadInAnyGallery(const QVAsset* asset) {
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (gallery->GetThumbnails().IsAhead(asset)) return true;
    return false;
}

bool QVThreadDrawThumbnails::SubmitToWorkers(QVAsset* asset, const QVSize& size, bool ahead) {
    const NimbFile* file = asset->GetFile();
    if (!file || asset->IsFolder()) return false;
    const QString path = file->GetPath();
    // Sidecars and notes are never drawn from the image decoder.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (path.isEmpty() || suffix == QLatin1String("txt") || suffix == QLatin1String("xmp"))
        return false;
    if (!iWorkers) {
        iWorkers = std::make_unique<QVThumbnailWorkers>(
            QVGalleryPrefs::GetThumbnailWorkers(),
            [this](QVThumbnailWorkers::JobId id, const QImage& picture, NimbErr err) {
                TakeFinished(id, picture, err);
            });
    }
    const QVThumbnailWorkers::JobId id =
        iWorkers->Submit(path, QSize(int(size.width), int(size.height)));
    asset->AddUser();
    iInPool.emplace(id, PoolJob{asset, size, ahead});
    return true;
}

void QVThreadDrawThumbnails::TakeFinished(QVThumbnailWorkers::JobId id, const QImage& picture,
                                          NimbErr err) {
    auto found = iInPool.find(id);
    if (found == iInPool.end()) return;
    PoolJob job = found->second;
    iInPool.erase(found);
    QVAsset* asset = job.asset;
    asset->Retain();
    (void)asset->RemoveUser();
    const bool failed = err != kNoErr || picture.isNull();
    if (IsShown(asset, nullptr)) {
        ReleaseCellPictures(asset);
        if (failed) {
            // Made here after all: the asset learns that its image cannot be
            // decoded and does not ask again.
            (void)asset->LoadThumbnailOfSize(job.size);
        } else {
            SetDecodedThumbnail(asset, picture);
        }
        Deliver(asset, true);
    } else if (IsAheadInAnyGallery(asset)) {
        if (failed) {
            NoteAheadFailure(asset);
        } else if (!asset->GetThumbnail()) {
            // Kept for the cell that shows the asset soon.
            SetDecodedThumbnail(asset, picture);
        }
    }
    (void)asset->Release();
    // The thread that made this picture is free for the next job.
    FeedWorkers();
    if (AreQueuesEmpty()) iAheadPending = FeedAhead();
    Wake();
}

void QVThreadDrawThumbnails::NoteAheadFailure(QVAsset* asset) {
    if (std::find(iAheadFailed.begin(), iAheadFailed.end(), asset) != iAheadFailed.end()) return;
    asset->AddUser();
    iAheadFailed.push_back(asset);
}

void QVThreadDrawThumbnails::ReleaseAheadFailures(bool all) {
    std::vector<QVAsset*> gone;
    AheadAssets ahead;
    auto kept =
        std::partition(iAheadFailed.begin(), iAheadFailed.end(), [all, &ahead](QVAsset* asset) {
            return !all && (IsShown(asset, nullptr) || ahead.Contains(asset));
        });
    gone.assign(kept, iAheadFailed.end());
    iAheadFailed.erase(kept, iAheadFailed.end());
    // May delete an asset: nothing else holds it.
    for (QVAsset* asset : gone) (void)asset->RemoveUser();
}

void QVThreadDrawThumbnails::CancelPoolJobs(const QVAsset* asset) {
    for (auto it = iInPool.begin(); it != iInPool.end();) {
        if (it->second.asset != asset) {
            ++it;
            continue;
        }
        QVAsset* held = it->second.asset;
        if (iWorkers) (void)iWorkers->Cancel(it->first);
        it = iInPool.erase(it);
        (void)held->RemoveUser();
    }
}

void QVThreadDrawThumbnails::CancelUnshownPoolJobs() {
    std::vector<QVThumbnailWorkers::JobId> gone;
    AheadAssets ahead;
    for (const auto& [id, job] : iInPool)
        if (!IsShown(job.asset, nullptr) && !(job.ahead && ahead.Contains(job.asset)))
            gone.push_back(id);
    for (QVThumbnailWorkers::JobId id : gone) {
        auto found = iInPool.find(id);
        QVAsset* asset = found->second.asset;
        if (iWorkers) (void)iWorkers->Cancel(id);
        iInPool.erase(found);
        // May delete the asset: nothing else holds it.
        (void)asset->RemoveUser();
    }
    ReleaseAheadFailures(false);
}

void QVThreadDrawThumbnails::ScheduleSweep() {
    if (iSweepScheduled || iInPool.empty()) return;
    if (!iSweepContext) iSweepContext = std::make_unique<QObject>();
    iSweepScheduled = true;
    QTimer::singleShot(0, iSweepContext.get(), [this] {
        iSweepScheduled = false;
        CancelUnshownPoolJobs();
    });
}

void QVThreadDrawThumbnails::ReleasePool() {
    // No picture comes back after this, and no sweep runs.
    iWorkers.reset();
    iSweepContext.reset();
    iSweepScheduled = false;
    std::unordered_map<QVThumbnailWorkers::JobId, PoolJob> jobs;
    jobs.swap(iInPool);
    for (auto& [id, job] : jobs) (void)job.asset->RemoveUser();
    ReleaseAheadFailures(true);
}
