// Opens a gallery over a folder of JPEGs the way the program does (offscreen
// window, the thumbnail worker as an idle task paced like the program's run
// loop: one round of idle work per tick) and times it:
//
//   gallery_bench DIR [CELL_TYPE]
//
// Prints on standard output:
//   shown_ms=X      until the gallery window is first shown
//   visible_ms=Y    until every cell of the first screen has its thumbnail
//   all_ms=Z        until every picture of the folder has one (the gallery is
//                   paged down screen by screen, as a user scrolling through)
//   thumbnails=N    how many assets have a thumbnail at the end (N must be
//                   the file count, or the run did not do the work)
// With QV_GALLERY_GRAB=FILE.png the window's first screen is saved there.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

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

bool WorkerBusy() {
    const QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance();
    return worker && (!worker->GetRedrawQueue().empty() || !worker->GetLoadQueue().empty() ||
                      !worker->GetCreateQueue().empty());
}

// One turn of the program's run loop: events, posted messages, and the idle
// work once per tick.
void Turn(uint32_t& lastTick) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    (void)NimbMessageQueue::Get().DeliverPending();
    const uint32_t now = NimbSystem::GetTicks();
    if (now == lastTick) return;
    lastTick = now;
    (void)NimbIdleList::Get().RunIdlers();
}

void RunUntilIdle(uint32_t& lastTick) {
    do {
        Turn(lastTick);
    } while (WorkerBusy() || NimbMessageQueue::Get().GetCount() > 0);
}

int CountThumbnails(QVAssetHandler* handler) {
    int made = 0;
    for (int i = 0; i < handler->GetCount(); ++i)
        if (QVAsset* asset = handler->GetItem(i); asset && asset->GetThumbnail()) ++made;
    return made;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [CELL_TYPE]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NimbAlert::SetAnswerer(NoUser);
    NimbPrefSpace store;
    store.SetInt(QVGalleryPrefs::kKeyDiaType, argc == 3 ? std::atoi(argv[2]) : 1);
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

    RunUntilIdle(lastTick);
    const qint64 visible = clock.elapsed();
    // A picture of the first screen, to look at what was timed.
    if (const QString grab = qEnvironmentVariable("QV_GALLERY_GRAB"); !grab.isEmpty())
        (void)window->grab().save(grab);

    QVAssetHandler* handler = gallery->GetAssetHandler();
    int lastFirst = -1;
    while (gallery->GetFirstIndex() != lastFirst) {
        lastFirst = gallery->GetFirstIndex();
        gallery->HandleScrollKey(Qt::Key_PageDown);
        RunUntilIdle(lastTick);
    }
    const qint64 all = clock.elapsed();
    const int made = CountThumbnails(handler);
    std::printf("shown_ms=%lld\nvisible_ms=%lld\nall_ms=%lld\nthumbnails=%d\n", (long long)shown,
                (long long)visible, (long long)all, made);
    const int count = handler->GetCount();
    std::fprintf(stderr, "assets %d, thumbnails %d, cells %d\n", count, made,
                 int(gallery->GetCells().size()));
    std::fflush(stdout);

    QVGallery::CloseAllGalleries();
    (void)NimbMessageQueue::Get().DeliverPending();
    QVThread::StopAll();
    manager.reset();
    return made == count ? 0 : 1;
}
