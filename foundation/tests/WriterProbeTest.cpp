// Whether another program still writes a file, asked of real files held
// open by another process: only a writer's descriptor answers "open for
// writing"; readers, closed files and every answer the system gives where
// it cannot tell (through the seam: CI runs as root, which always gets a
// lease) do not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "foundation/QVSafeOpen.h"
#include "foundation/QVWriterProbe.h"
#include "tests/support/QVOtherWriter.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

using Answer = QVWriterProbe::Answer;

struct SeamScope {
    explicit SeamScope(QVWriterProbe::LeaseSeam seam) {
        QVWriterProbe::SetLeaseSeamForTest(std::move(seam));
    }
    ~SeamScope() { QVWriterProbe::SetLeaseSeamForTest({}); }
};

}  // namespace

TEST(WriterProbe, OnlyAWriterOpenElsewhereCountsAsWriting) {
    QVEnsureTestApplication();
    QVTestDir dir;
    const QString path = dir.Write("a.jpg", QByteArray("picture bytes"));
    EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kNoWriter);
    EXPECT_EQ(QVWriterProbe::CheckBeforeSave(path), kNoErr);
    {
        QVOtherWriter reader(path, QVOtherWriter::Mode::kRead);
        EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kNoWriter) << "a reader writes nothing";
    }
    {
        QVOtherWriter writer(path);
        EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kWriterOpen);
        EXPECT_EQ(QVWriterProbe::CheckBeforeSave(path), kErrFileBeingWritten);
        writer.Stop();
        EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kNoWriter) << "closed: free again";
    }
    // A descriptor of this process counts too (a thread that copies).
    const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kWriterOpen);
    ::close(fd);
    EXPECT_EQ(QVWriterProbe::Probe(path), Answer::kNoWriter);
    EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"}) << "the file system's check left nothing";

    // Nothing to ask: a missing name, a FIFO (never waited for).
    EXPECT_EQ(QVWriterProbe::Probe(dir.File("missing.jpg")), Answer::kCannotTell);
    EXPECT_EQ(QVWriterProbe::CheckBeforeSave(dir.File("missing.jpg")), kNoErr);
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(dir.File("fifo.jpg")));
    EXPECT_EQ(QVWriterProbe::Probe(dir.File("fifo.jpg")), Answer::kCannotTell);
}

// What the system answers where it cannot tell, with a writer holding the
// file open: the caller is left to its other checks.
TEST(WriterProbe, RefusedLeasesTellNothing) {
    QVEnsureTestApplication();
    QVTestDir dir;
    const QString path = dir.Write("a.jpg", QByteArray("picture bytes"));
    QVOtherWriter writer(path);
    struct Row {
        const char* name;
        std::optional<int> fileSystemCheck;  // the answer on a file of our own
        std::optional<int> file;             // the answer on the file asked about
        Answer expected;
    };
    const Row rows[] = {
        {"the system's own answers", std::nullopt, std::nullopt, Answer::kWriterOpen},
        {"another user's file", std::nullopt, EACCES, Answer::kCannotTell},
        {"no lease capability", std::nullopt, EPERM, Answer::kCannotTell},
        {"no leases on the file system", EINVAL, EINVAL, Answer::kCannotTell},
        {"leases turned off", ENOLCK, ENOLCK, Answer::kCannotTell},
        {"every lease refused (overlay)", EAGAIN, EAGAIN, Answer::kCannotTell},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SeamScope seam([&row](bool fileSystemCheck) {
            return fileSystemCheck ? row.fileSystemCheck : row.file;
        });
        EXPECT_EQ(QVWriterProbe::Probe(path), row.expected);
    }
}

// A probe holds its lease for a moment, and an open for writing without
// blocking fails while it does: our own opens for writing (the in-place
// writer's, the rewrite's lock) wait that moment out, whoever probes.
TEST(WriterProbe, OpensForWritingGetPastAnotherThreadsProbes) {
    QVTestDir dir;
    const QString path = dir.Write("a.tif", QByteArray("picture bytes"));
    std::atomic<bool> done{false};
    std::thread prober([&] {
        while (!done) (void)QVWriterProbe::Probe(path);
    });
    int refused = 0;
    for (int i = 0; i < 3000; ++i) {
        int fd = -1;
        if (QVSafeOpen::ForUpdate(path.toUtf8(), fd) != kNoErr) ++refused;
        if (fd >= 0) ::close(fd);
    }
    done = true;
    prober.join();
    EXPECT_EQ(refused, 0);
}
