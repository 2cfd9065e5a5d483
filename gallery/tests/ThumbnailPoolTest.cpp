// Galleries over real folders with their thumbnails made on the worker
// threads: every cell in view gets its picture, jobs of cells that went away
// (scrolled or closed) are never decoded, the next screens are made ahead
// within the margin of kept thumbnails, and thumbnails far out of view are
// let go and come back without a second decode.

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "app/QVApp.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "foundation/QVThread.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbPictureView.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVDecodeGate.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

class ThumbnailPool : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        if (HasFatalFailure()) return;
        // Nothing is written into the pictures unless a test says so.
        QVGalleryPrefs::SetSaveThumbnails(false);
    }
    void TearDown() override {
        GalleryFixture::TearDown();
        QVGalleryThumbnailKeeper::SetMarginScreens(QVGalleryThumbnailKeeper::kDefaultMarginScreens);
    }

    void Pictures(int count) {
        for (int i = 0; i < count; ++i)
            iDir.Write(QString("pictures/p%1.jpg").arg(i, 3, 10, QChar('0')),
                       QVJpegBuilder().SetImage(120, 90, 85, uint32_t(i + 1)).Build());
    }

    // The files of the assets the cells show.
    static QSet<QString> ShownFiles(QVGallery* gallery) {
        QSet<QString> files;
        for (QVDiaView* cell : gallery->GetCells())
            if (QVAsset* asset = cell->GetAsset()) files << asset->GetFile()->GetPath();
        return files;
    }

    static int ThumbnailsInMemory(QVGallery* gallery) {
        int count = 0;
        QVAssetHandler* handler = gallery->GetAssetHandler();
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            if (handler->GetItem(i)->GetThumbnail()) ++count;
        return count;
    }

    // The program's idle task steps the worker on every turn, with nothing
    // queued too (that is when it looks ahead); SettleGallery steps only a
    // worker with something to do.
    static void SettleFromAnIdleStep() {
        if (QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance())
            (void)worker->Step();
        SettleGallery();
    }

    // A gallery over 120 pictures with one thread: its first screen is made
    // with nothing ahead, then the margin of one screen opens. Null when the
    // folder does not open.
    QVGallery* OpenWithTheMarginOpeningAfterTheFirstScreen() {
        Pictures(120);
        QVGalleryPrefs::SetThumbnailWorkers(1);
        QVGalleryThumbnailKeeper::SetMarginScreens(0);
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
        if (!gallery) return nullptr;
        SettleGallery();
        QVGalleryThumbnailKeeper::SetMarginScreens(1);
        return gallery;
    }

    // Steps the worker until it has handed at least `jobs` jobs to the pool; on a loaded machine
    // one step may hand over only one.
    static bool StepUntilAJobIsInThePool(int32_t jobs = 1) {
        for (int round = 0; round < 200; ++round) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
            QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance();
            if (worker && worker->GetJobsInPool() >= jobs) return true;
            if (worker) (void)worker->Step();
        }
        return false;
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(ThumbnailPool, EveryCellInViewGetsItsThumbnailDecodedOnce) {
    Pictures(12);
    QVDecodeGate gate;
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    SettleGallery();

    const QSet<QString> shown = ShownFiles(gallery);
    ASSERT_FALSE(shown.isEmpty());
    const QSize edge = QVDiaView::GetThumbnailSize(gallery->GetDiaType());
    for (QVDiaView* cell : gallery->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (!asset) continue;
        SCOPED_TRACE(qPrintable(asset->GetName()));
        ASSERT_NE(cell->GetPicture(), nullptr);
        ASSERT_NE(asset->GetThumbnail(), nullptr);
        EXPECT_TRUE(cell->IsPictureTheAssets());
        // 120 x 90 fitted into the cell's square.
        EXPECT_EQ(cell->GetPicture()->GetWidth(), edge.width());
        EXPECT_EQ(cell->GetPicture()->GetHeight(), edge.width() * 90 / 120);
    }
    // Each file in view once, nothing else.
    const QStringList decoded = gate.Decoded();
    EXPECT_EQ(decoded.size(), shown.size());
    EXPECT_EQ(QSet<QString>(decoded.begin(), decoded.end()), shown);
    EXPECT_EQ(QVThreadDrawThumbnails::PeekInstance()->GetJobsInPool(), 0);
}

TEST_F(ThumbnailPool, AClosedGalleryDecodesNoneOfTheFilesStillWaiting) {
    Pictures(12);
    QVGalleryPrefs::SetThumbnailWorkers(1);
    QVDecodeGate gate(/*closed=*/true);
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(StepUntilAJobIsInThePool());
    // The one thread holds the first job; the rest wait in the pool.
    ASSERT_TRUE(gate.WaitForDecodes(1));
    ASSERT_TRUE(StepUntilAJobIsInThePool(2));

    QVGallery::CloseAllGalleries();
    EXPECT_EQ(QVThreadDrawThumbnails::PeekInstance()->GetJobsInPool(), 0);
    gate.Open();
    SettleGallery();
    EXPECT_EQ(gate.Decoded().size(), 1);

    // A gallery closed before its first idle step decodes nothing at all.
    QVDecodeGate counter;
    (void)QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    QVGallery::CloseAllGalleries();
    SettleGallery();
    EXPECT_TRUE(counter.Decoded().isEmpty());
}

TEST_F(ThumbnailPool, AClosedGalleryDecodesNoneOfTheFilesWaitingAhead) {
    QVGallery* gallery = OpenWithTheMarginOpeningAfterTheFirstScreen();
    ASSERT_NE(gallery, nullptr);

    QVDecodeGate gate(/*closed=*/true);
    ASSERT_TRUE(StepUntilAJobIsInThePool());
    ASSERT_TRUE(gate.WaitForDecodes(1));
    ASSERT_TRUE(StepUntilAJobIsInThePool(2));
    EXPECT_FALSE(ShownFiles(gallery).contains(gate.Decoded().first())) << "a file ahead";

    QVGallery::CloseAllGalleries();
    EXPECT_EQ(QVThreadDrawThumbnails::PeekInstance()->GetJobsInPool(), 0);
    gate.Open();
    SettleGallery();
    EXPECT_EQ(gate.Decoded().size(), 1);
}

TEST_F(ThumbnailPool, ACellPagedToWhileItsPictureIsMadeAheadWaitsForThatPicture) {
    QVGallery* gallery = OpenWithTheMarginOpeningAfterTheFirstScreen();
    ASSERT_NE(gallery, nullptr);
    QVDecodeGate gate(/*closed=*/true);
    ASSERT_TRUE(StepUntilAJobIsInThePool());
    ASSERT_TRUE(gate.WaitForDecodes(1));

    gallery->HandleScrollKey(Qt::Key_PageDown);
    ASSERT_TRUE(ShownFiles(gallery).contains(gate.Decoded().first()));
    gate.Open();
    SettleFromAnIdleStep();

    // Each file once: the cells took the pictures made ahead.
    const QStringList decoded = gate.Decoded();
    EXPECT_EQ(QSet<QString>(decoded.begin(), decoded.end()).size(), decoded.size());
    for (QVDiaView* cell : gallery->GetCells()) {
        if (cell->GetAsset()) {
            EXPECT_NE(cell->GetPicture(), nullptr);
        }
    }
}

TEST_F(ThumbnailPool, JobsOfCellsScrolledAwayAreCancelledBeforeDecoding) {
    Pictures(120);
    QVGalleryPrefs::SetThumbnailWorkers(1);
    // The first screen becomes the one before: nothing is to be made ahead.
    QVGalleryThumbnailKeeper::SetMarginScreens(0);
    QVDecodeGate gate(/*closed=*/true);
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    const QSet<QString> firstScreen = ShownFiles(gallery);
    ASSERT_TRUE(StepUntilAJobIsInThePool());
    ASSERT_TRUE(gate.WaitForDecodes(1));

    gallery->HandleScrollKey(Qt::Key_PageDown);
    const QSet<QString> secondScreen = ShownFiles(gallery);
    ASSERT_FALSE(secondScreen.intersects(firstScreen)) << "the folder fills two screens";
    gate.Open();
    SettleGallery();

    // Of the first screen only the job the thread held was decoded; the
    // second screen was decoded whole.
    const QStringList decoded = gate.Decoded();
    const QSet<QString> decodedSet(decoded.begin(), decoded.end());
    EXPECT_EQ(decoded.size(), decodedSet.size());
    EXPECT_EQ(QSet<QString>(decodedSet).intersect(firstScreen).size(), 1);
    EXPECT_TRUE(decodedSet.contains(secondScreen));
    for (QVDiaView* cell : gallery->GetCells()) {
        if (cell->GetAsset()) {
            EXPECT_NE(cell->GetPicture(), nullptr);
        }
    }
}

TEST_F(ThumbnailPool, ThumbnailsOutsideTheMarginAreLetGoAndComeBackWithoutADecode) {
    // Made thumbnails are to be written into their files: they are kept
    // compressed while out of view.
    QVGalleryPrefs::SetSaveThumbnails(true);
    QVGalleryThumbnailKeeper::SetMarginScreens(1);
    Pictures(150);
    QVDecodeGate gate;
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    SettleGallery();
    const int screen = int(gallery->GetCells().size());
    const int count = gallery->GetAssetHandler()->GetCount();
    ASSERT_GT(count, 4 * screen) << "the folder must fill more than the kept screens";

    int mostInMemory = 0;
    int lastFirst = -1;
    while (gallery->GetFirstIndex() != lastFirst) {
        lastFirst = gallery->GetFirstIndex();
        gallery->HandleScrollKey(Qt::Key_PageDown);
        SettleGallery();
        mostInMemory = std::max(mostInMemory, ThumbnailsInMemory(gallery));
    }
    // Every picture was decoded once; at most the screen in view and one
    // screen on each side were held at a time.
    EXPECT_EQ(gate.Decoded().size(), count);
    EXPECT_LE(mostInMemory, 3 * screen);
    EXPECT_GE(gallery->GetParkedThumbnailCount(), count - 3 * screen);

    // Back at the top the parked thumbnails return, nothing is decoded again.
    gallery->HandleScrollKey(Qt::Key_Home);
    SettleGallery();
    EXPECT_EQ(gate.Decoded().size(), count);
    for (QVDiaView* cell : gallery->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (!asset) continue;
        SCOPED_TRACE(qPrintable(asset->GetName()));
        EXPECT_NE(cell->GetPicture(), nullptr);
        EXPECT_TRUE(asset->IsThumbnailModified());  // still to be written
    }
    EXPECT_LE(ThumbnailsInMemory(gallery), 3 * screen);
}

TEST_F(ThumbnailPool, TheScreensAfterTheOneInViewAreMadeWithinTheMargin) {
    Pictures(150);
    struct Case {
        int32_t margin;
        int screensAhead;  // after the first screen, before any paging
    };
    // Never more than two screens after the one in view.
    for (const Case& row : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}}) {
        SCOPED_TRACE(row.margin);
        QVGalleryThumbnailKeeper::SetMarginScreens(row.margin);
        QVDecodeGate gate;
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
        ASSERT_NE(gallery, nullptr);
        SettleGallery();
        const int screen = int(gallery->GetCells().size());
        QVAssetHandler* handler = gallery->GetAssetHandler();
        ASSERT_GT(handler->GetCount(), 3 * screen);

        const int made = (1 + row.screensAhead) * screen;
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            EXPECT_EQ(handler->GetItem(i)->GetThumbnail() != nullptr, i < made) << i;
        const QStringList decoded = gate.Decoded();
        EXPECT_EQ(decoded.size(), made);
        EXPECT_EQ(QSet<QString>(decoded.begin(), decoded.end()).size(), made);
        QVGallery::CloseAllGalleries();
        SettleGallery();
    }
}

TEST_F(ThumbnailPool, PagingDownShowsTheScreensMadeAheadWithoutAnotherDecode) {
    QVGalleryThumbnailKeeper::SetMarginScreens(1);
    Pictures(150);
    QVDecodeGate gate;
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    SettleGallery();
    const int screen = int(gallery->GetCells().size());
    const int count = gallery->GetAssetHandler()->GetCount();
    ASSERT_GT(count, 4 * screen) << "the folder must fill more than the kept screens";

    int mostInMemory = ThumbnailsInMemory(gallery);
    for (;;) {
        const int32_t first = gallery->GetFirstIndex();
        const qsizetype decodedBefore = gate.Decoded().size();
        gallery->HandleScrollKey(Qt::Key_PageDown);
        if (gallery->GetFirstIndex() == first) break;
        SCOPED_TRACE(gallery->GetFirstIndex());
        // The cells show their pictures before any worker step.
        for (QVDiaView* cell : gallery->GetCells()) {
            if (!cell->GetAsset()) continue;
            EXPECT_NE(cell->GetPicture(), nullptr);
            EXPECT_TRUE(cell->IsPictureTheAssets());
        }
        EXPECT_EQ(gate.Decoded().size(), decodedBefore);
        SettleFromAnIdleStep();
        mostInMemory = std::max(mostInMemory, ThumbnailsInMemory(gallery));
    }
    // Every picture decoded once; the screen in view and one on each side
    // held at a time.
    const QStringList decoded = gate.Decoded();
    EXPECT_EQ(decoded.size(), count);
    EXPECT_EQ(QSet<QString>(decoded.begin(), decoded.end()).size(), count);
    EXPECT_LE(mostInMemory, 3 * screen);
}
