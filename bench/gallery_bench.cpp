// Opens a gallery over a folder of JPEGs the way the program does (offscreen
// window, the thumbnail worker as an idle task paced like the program's run
// loop: one round of idle work per tick, the decoding on the worker pool) and
// times it:
//
//   gallery_bench DIR [CELL_TYPE [WORKERS]]      (WORKERS 0: one per core)
//
// Prints on standard output:
//   shown_ms=X      until the gallery window is first shown
//   visible_ms=Y    until every cell of the first screen has its thumbnail
//   all_ms=Z        until every picture of the folder has had one: the gallery
//                   is paged down as soon as every cell in view shows its
//                   thumbnail (a user who has looked at a screen moves on; the
//                   thumbnail threads meanwhile make the next screens ahead)
//   longest_turn_ms=T  the longest turn of the run loop meanwhile (events,
//                   posted messages, idle work, a page-down)
//   peak_mb=M       the peak resident memory (VmHWM)
//   thumbnails=N    how many pictures got a thumbnail (N must be the file
//                   count, or the run did not do the work)
// With QV_GALLERY_GRAB=FILE.png the window's first screen is saved there.
// The gallery is closed without writing thumbnails into the files, so the
// inputs stay as they were for the next run.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "foundation/QVThread.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"

namespace {
// Nothing may wait for a user: every question gets its default answer.
int32_t NoUser(const NimbAlert::Request& request) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
    return NimbAlert::DismissedAnswer(request.buttons);
}

bool QueuesBusy() {
    const QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance();
    return worker && (!worker->GetRedrawQueue().empty() || !worker->GetLoadQueue().empty() ||
                      !worker->GetCreateQueue().empty());
}

bool PoolBusy() {
    const QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance();
    return worker && worker->GetJobsInPool() > 0;
}

qint64 gLongestTurnNs = 0;
// With QV_BENCH_LOG set, every turn over 50 ms is named on standard error.
const bool gLogTurns = qEnvironmentVariableIsSet("QV_BENCH_LOG");

void NoteTurn(const char* kind, qint64 ns) {
    gLongestTurnNs = std::max(gLongestTurnNs, ns);
    if (gLogTurns && ns > 50'000'000)
        std::fprintf(stderr, "turn %s %.1f ms\n", kind, double(ns) / 1e6);
}

// One turn of the program's run loop: events, posted messages, and the idle
// work once per tick. Only the work is timed: while the pool decodes and
// nothing else is to do, the loop sleeps as the program's would.
void Turn(uint32_t& lastTick) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    (void)NimbMessageQueue::Get().DeliverPending();
    const uint32_t now = NimbSystem::GetTicks();
    if (now != lastTick) {
        lastTick = now;
        (void)NimbIdleList::Get().RunIdlers();
    }
    NoteTurn("loop", clock.nsecsElapsed());
    if (!QueuesBusy() && NimbMessageQueue::Get().GetCount() == 0) QThread::msleep(1);
}

bool Busy() { return QueuesBusy() || PoolBusy() || NimbMessageQueue::Get().GetCount() > 0; }

// Whether every cell in view shows its asset's own picture.
bool ScreenComplete(const QVGallery* gallery) {
    for (const QVDiaView* cell : gallery->GetCells())
        if (cell->GetAsset() && (!cell->GetPicture() || !cell->IsPictureTheAssets())) return false;
    return true;
}

// Runs the loop until the screen is complete, or until nothing is left to do
// (a picture that cannot be made leaves its cell empty).
void RunUntilScreenComplete(const QVGallery* gallery, uint32_t& lastTick) {
    do {
        Turn(lastTick);
    } while (!ScreenComplete(gallery) && Busy());
}

// The pictures that have a thumbnail now; the gallery lets go of those far
// out of view, so the set grows as the pages go by.
void NoteThumbnails(QVAssetHandler* handler, std::set<QVAsset*>& seen) {
    for (int i = 0; i < handler->GetCount(); ++i)
        if (QVAsset* asset = handler->GetItem(i); asset && asset->GetThumbnail())
            seen.insert(asset);
}

double PeakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s DIR [CELL_TYPE [WORKERS]]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NimbAlert::SetAnswerer(NoUser);
    NimbPrefSpace store;
    store.SetInt(QVGalleryPrefs::kKeyDiaType, argc >= 3 ? std::atoi(argv[2]) : 1);
    store.SetInt(QVGalleryPrefs::kKeyThumbnailWorkers, argc >= 4 ? std::atoi(argv[3]) : 0);
    QVGalleryPrefs::LoadPrefs(store);
    auto manager = MakeNimb<QVAssetMgr>();
    if (manager->Init() != kNoErr || manager->FinishCreate() != kNoErr) return 1;

    QElapsedTimer clock;
    clock.start();
    uint32_t lastTick = 0;
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(QString::fromLocal8Bit(argv[1])));
    if (!gallery || !gallery->GetGalleryWindow()) {
        std::fprintf(stderr, "no gallery\n");
        return 1;
    }
    QWidget* window = gallery->GetGalleryWindow()->GetWidget();
    while (!window || !window->isVisible()) Turn(lastTick);
    Turn(lastTick);
    const qint64 shown = clock.elapsed();
    // Opening the window is one long turn on its own; the turns that count
    // are those while the folder fills.
    gLongestTurnNs = 0;

    RunUntilScreenComplete(gallery, lastTick);
    const qint64 visible = clock.elapsed();
    // A picture of the first screen, to look at what was timed.
    if (const QString grab = qEnvironmentVariable("QV_GALLERY_GRAB"); !grab.isEmpty())
        (void)window->grab().save(grab);

    QVAssetHandler* handler = gallery->GetAssetHandler();
    const size_t count = size_t(handler->GetCount());
    std::set<QVAsset*> seen;
    NoteThumbnails(handler, seen);
    // Every picture is in view on some screen, so the set is complete once the
    // last screen is; a screen that stays incomplete ends the run at the end.
    while (seen.size() < count) {
        const int32_t first = gallery->GetFirstIndex();
        QElapsedTimer page;
        page.start();
        gallery->HandleScrollKey(Qt::Key_PageDown);
        NoteTurn("page-down", page.nsecsElapsed());
        if (gallery->GetFirstIndex() == first) break;
        RunUntilScreenComplete(gallery, lastTick);
        NoteThumbnails(handler, seen);
    }
    const qint64 all = clock.elapsed();
    const int made = int(seen.size());
    std::printf(
        "shown_ms=%lld\nvisible_ms=%lld\nall_ms=%lld\nlongest_turn_ms=%.1f\npeak_mb=%.1f\n"
        "thumbnails=%d\n",
        (long long)shown, (long long)visible, (long long)all, double(gLongestTurnNs) / 1e6,
        PeakMegabytes(), made);
    std::fprintf(stderr, "assets %d, thumbnails %d, cells %d\n", int(count), made,
                 int(gallery->GetCells().size()));
    std::fflush(stdout);

    // The inputs are shared by every run: nothing is written into them.
    QVGalleryPrefs::SetSaveThumbnails(false);
    QVGallery::CloseAllGalleries();
    (void)NimbMessageQueue::Get().DeliverPending();
    QVThread::StopAll();
    manager.reset();
    return size_t(made) == count ? 0 : 1;
}
