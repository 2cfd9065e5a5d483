// The thumbnail worker pool on its own: what one decode gives for each kind of
// input, that every job comes back once on the thread that made the pool, and
// that a job cancelled while it waits is never decoded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <map>

#include "assets/QVQuickTimeMgr.h"
#include "assets/QVThumbnailWorkers.h"
#include "tests/support/QVDecodeGate.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// The defaults matter: looking up a job that never came back creates such an entry, and its empty
// picture and false onPoolThread then fail the checks.
struct Delivery {
    QImage picture;
    NimbErr err = kNoErr;
    bool onPoolThread = false;
};

// Runs the event loop until `done` holds (at most about 10 s).
template <class Done>
bool RunUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        // The receiver is expected to run on this thread, so the wait has to keep handling events
        // instead of blocking. The short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // Asks once more, so running out of time gives false unless the condition has come true by
    // then.
    return done();
}

class ThumbnailWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        // The application must exist before RunUntil processes events and before Recorder asks
        // qApp for its thread.
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
    }

    QString Jpeg(const QString& name, int width, int height) {
        return iDir.Write(name, QVJpegBuilder().SetImage(width, height).Build());
    }

    // The returned function holds a pointer to this fixture, so a pool using it must be gone
    // before the fixture is. The tests ensure that by keeping their pools as locals.
    QVThumbnailWorkers::Receiver Recorder() {
        return [this](QVThumbnailWorkers::JobId id, const QImage& picture, NimbErr err) {
            // Keyed by job id, so results can be checked whatever order the jobs finish in.
            iDelivered[id] = {picture, err, QThread::currentThread() == qApp->thread()};
        };
    }

    QVTestDir iDir;
    std::map<QVThumbnailWorkers::JobId, Delivery> iDelivered;
};

}  // namespace

TEST_F(ThumbnailWorkers, DecodeFitsThePictureIntoTheBoxOrNamesWhyNot) {
    struct Case {
        const char* name;
        QString path;
        QSize box;
        NimbErr err;
        QSize size;
    };
    std::vector<uint8_t> cut = QVJpegBuilder().SetImage(64, 48).Build();
    cut.resize(200);
    // The smaller of the two ratios sets the scale: 400x200 in 100x100 gives 1/4 and so 100x50,
    // 90x300 gives 1/3 and so 30x100, and 40x30 in 120x120 grows three times to 120x90. Failures
    // leave a null image, whose size is 0x0.
    const Case cases[] = {
        {"wide picture touches the box's width",
         Jpeg("wide.jpg", 400, 200),
         {100, 100},
         kNoErr,
         {100, 50}},
        {"tall picture touches the box's height",
         Jpeg("tall.jpg", 90, 300),
         {100, 100},
         kNoErr,
         {30, 100}},
        {"small picture is scaled up", Jpeg("small.jpg", 40, 30), {120, 120}, kNoErr, {120, 90}},
        {"missing file", iDir.File("none.jpg"), {100, 100}, kErrFileNotFound, {0, 0}},
        {"not an image",
         iDir.Write("note.jpg", QByteArray("plain text")),
         {100, 100},
         ToNimbErr(QVQuickTimeMgr::kErrCannotImport),
         {0, 0}},
        {"truncated after the header",
         iDir.Write("cut.jpg", cut),
         {32, 32},
         ToNimbErr(QVQuickTimeMgr::kErrCannotImport),
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture;
        EXPECT_EQ(QVThumbnailWorkers::DecodeFitted(c.path, c.box, picture), c.err);
        EXPECT_EQ(picture.size(), c.size);
        // A null image has no pixel format to compare, so the format is checked on success alone.
        if (c.err == kNoErr) {
            EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        }
    }
}

TEST_F(ThumbnailWorkers, EveryJobComesBackOnceOnThePoolsThread) {
    QVThumbnailWorkers pool(0, Recorder());
    EXPECT_EQ(pool.GetWorkerCount(), QVThumbnailWorkers::WorkerCountFor(0));
    std::map<QVThumbnailWorkers::JobId, QSize> expected;
    for (int i = 0; i < 12; ++i) {
        const QString path = Jpeg(QString("p%1.jpg").arg(i), 200 + 10 * i, 100);
        // Each picture is at least twice as wide as it is high, so the width fills the box. The
        // height is cut, not rounded: for i = 1 it is 5000 / 210 = 23.8, so 23.
        expected[pool.Submit(path, {50, 50})] = QSize(50, 100 * 50 / (200 + 10 * i));
    }
    const QVThumbnailWorkers::JobId broken = pool.Submit(iDir.File("gone.jpg"), {50, 50});
    ASSERT_TRUE(RunUntil([&] { return pool.GetPendingCount() == 0; }));
    // The extra one is the job for the missing file, which must be reported as well.
    ASSERT_EQ(iDelivered.size(), expected.size() + 1);
    for (const auto& [id, size] : expected) {
        SCOPED_TRACE(id);
        EXPECT_EQ(iDelivered[id].err, kNoErr);
        EXPECT_EQ(iDelivered[id].picture.size(), size);
        EXPECT_TRUE(iDelivered[id].onPoolThread);
    }
    EXPECT_EQ(iDelivered[broken].err, kErrFileNotFound);
    EXPECT_TRUE(iDelivered[broken].picture.isNull());
}

TEST_F(ThumbnailWorkers, AJobCancelledWhileItWaitsIsNeverDecoded) {
    // The gate is closed before the pool exists, so no decode can slip through before the
    // cancelling. One worker makes it certain which job is held and which ones wait.
    QVDecodeGate gate(/*closed=*/true);
    QVThumbnailWorkers pool(1, Recorder());
    const QString first = Jpeg("first.jpg", 64, 48);
    const QString second = Jpeg("second.jpg", 64, 48);
    const QString third = Jpeg("third.jpg", 64, 48);
    const QVThumbnailWorkers::JobId taken = pool.Submit(first, {32, 32});
    const QVThumbnailWorkers::JobId waiting = pool.Submit(second, {32, 32});
    const QVThumbnailWorkers::JobId kept = pool.Submit(third, {32, 32});
    // The one thread holds the first job at the gate; the others wait.
    ASSERT_TRUE(gate.WaitForDecodes(1));
    EXPECT_TRUE(pool.Cancel(waiting));
    EXPECT_FALSE(pool.Cancel(taken));  // already decoding: its picture is dropped
    // The job has already left the queue, so a second cancel finds nothing to remove.
    EXPECT_FALSE(pool.Cancel(waiting));
    gate.Open();
    ASSERT_TRUE(RunUntil([&] { return pool.GetPendingCount() == 0; }));
    // The first job was cancelled too late to stop its decode, so it is listed here but missing
    // from the deliveries checked next.
    EXPECT_EQ(gate.Decoded(), QStringList({first, third}));
    ASSERT_EQ(iDelivered.size(), 1u);
    EXPECT_EQ(iDelivered.count(kept), 1u);
}

TEST_F(ThumbnailWorkers, CancelledJobsAreNotDecodedAndNothingComesBackAfterThePoolWent) {
    // Declared outside the block so that it outlives the pool, whose worker may still be inside
    // the gate while the pool is being destroyed.
    QVDecodeGate gate(/*closed=*/true);
    {
        QVThumbnailWorkers pool(1, Recorder());
        for (int i = 0; i < 4; ++i)
            (void)pool.Submit(Jpeg(QString("w%1.jpg").arg(i), 64, 48), {32, 32});
        // Without this wait CancelAll could run before the worker took a job, and the count of one
        // decode below would not be certain.
        ASSERT_TRUE(gate.WaitForDecodes(1));
        pool.CancelAll();
        // The destructor waits for the decode in progress: let it end.
        gate.Open();
    }
    // Gives a result still queued from the destroyed pool the chance to arrive, so that the empty
    // map below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.Decoded().size(), 1);
    EXPECT_TRUE(iDelivered.empty());
}
