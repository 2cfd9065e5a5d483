#include "gallery/QVThreadDrawThumbnails.h"

#include <QWidget>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVThreadDrawThumbnails, QVThread)

namespace {
QVThreadDrawThumbnails* gInstance = nullptr;

// The gallery cell of `gallery` that shows the asset, when the gallery is open.
QVDiaView* CellOf(QVGallery* gallery, const QVAsset* asset) {
    return gallery ? gallery->FindDiaView(asset) : nullptr;
}

bool IsOpenGalleryCell(const QVDiaView* view) {
    if (QVAssetMgr* manager = QVAssetMgr::GetInstance()) return manager->IsGalleryCell(view);
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (gallery && gallery->HasDiaView(view)) return true;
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
}  // namespace

QVThreadDrawThumbnails::QVThreadDrawThumbnails() = default;
QVThreadDrawThumbnails::~QVThreadDrawThumbnails() {
    if (gInstance == this) gInstance = nullptr;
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
}

void QVThreadDrawThumbnails::RemoveRedrawJob(QVDiaView* view) {
    if (!view || !gInstance) return;
    auto& queue = gInstance->iRedrawQueue;
    queue.erase(std::remove(queue.begin(), queue.end(), view), queue.end());
}

void QVThreadDrawThumbnails::AddLoadJob(QVAsset* asset) {
    if (!asset) return;
    if (QVThreadDrawThumbnails* worker = GetInstance()) AddAsset(worker->iLoadQueue, asset);
}

void QVThreadDrawThumbnails::RemoveLoadJob(QVAsset* asset) {
    if (asset && gInstance) RemoveAsset(gInstance->iLoadQueue, asset);
}

void QVThreadDrawThumbnails::AddCreateJob(QVAsset* asset) {
    if (!asset) return;
    if (QVThreadDrawThumbnails* worker = GetInstance()) AddAsset(worker->iCreateQueue, asset);
}

void QVThreadDrawThumbnails::RemoveCreateJob(QVAsset* asset) {
    if (asset && gInstance) RemoveAsset(gInstance->iCreateQueue, asset);
}

void QVThreadDrawThumbnails::CancelJobs(QVDiaView* view, QVAsset* asset) {
    RemoveRedrawJob(view);
    RemoveLoadJob(asset);
    RemoveCreateJob(asset);
}

// --- stepping -------------------------------------------------------------------

bool QVThreadDrawThumbnails::Step() {
    if (!iRedrawQueue.empty()) {
        for (int32_t n = 0; n < kRedrawJobsPerStep && !iRedrawQueue.empty(); ++n) {
            QVDiaView* view = iRedrawQueue.front();
            iRedrawQueue.pop_front();
            (void)DoRedrawJob(view);
        }
    } else if (!iLoadQueue.empty()) {
        RunAssetQueue(iLoadQueue, &QVThreadDrawThumbnails::DoLoadJob);
    } else if (!iCreateQueue.empty()) {
        RunAssetQueue(iCreateQueue, &QVThreadDrawThumbnails::DoCreateJob);
    }
    return true;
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
    if (asset->LoadThumbnail()) {
        Deliver(asset, false);
    } else if (QVGalleryPrefs::GetCreateThumbnails()) {
        AddAsset(iCreateQueue, asset);
    }
    return true;
}

bool QVThreadDrawThumbnails::DoCreateJob(QVAsset* asset) {
    QVSize size;
    if (!asset || !IsShown(asset, &size)) return false;
    if (size.width <= 0 || size.height <= 0) return false;
    // The cells let go of the current thumbnail first: making a new one
    // replaces (and frees) it.
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (QVDiaView* cell = CellOf(gallery, asset)) cell->SetThumbnailPicture(nullptr, false);
    (void)asset->LoadThumbnailOfSize(size);
    Deliver(asset, true);
    return true;
}
