/*
 * Tests the routines that move an exact number of bytes at given offsets, and the file operations
 * built on them, on a system that interrupts calls, shortens transfers or runs out of space. A
 * QVFailingFileLayer is armed with the trouble wanted and takes effect while a QVFileLayerScope
 * exists. The scopes are mostly kept tight around the call under test, so that the results are
 * read back without injected faults. Further tables check how errno values become error codes and
 * how those codes become words for the user.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <functional>
#include <vector>

#include "foundation/QVFileStream.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Multiplying by 13 alone would repeat every 256 bytes; the i / 251 term shifts the values so that
// misplaced blocks show. With seed 3, index 0 gives 3, but index 256 gives 3 + 3328 + 1 = 3332,
// which is 4 in a byte.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13 + i / 251);
    return v;
}

// The range has to lie inside the bytes; nothing is checked here, so callers verify their counts
// first.
Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    return Bytes(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + length));
}

// A descriptor that is closed when the test case ends.
class Fd {
public:
    // No mode is passed, so the flags must not ask for the file to be created.
    Fd(const QString& path, int flags) : iFd(::open(QFile::encodeName(path).constData(), flags)) {}
    ~Fd() {
        if (iFd >= 0) ::close(iFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return iFd; }

private:
    int iFd;
};

// Short transfers and interrupted calls everywhere, but no failure.
void MakeBusy(QVFailingFileLayer& layer) {
    layer.iInterruptEvery = 2;
    // A limit just under 4096 keeps transfers off page boundaries and splits large ones: 9000
    // bytes take at least three calls.
    layer.iMaxTransfer = 4093;
}

}  // namespace

// Each row moves bytes between a 10000-byte source and an empty target
// through the failing layer, and checks the code, the count and that the
// bytes reported as moved are the right ones.
TEST(FullIO, TransfersGoOnRetryAndStopWithANamedCode) {
    enum class Op { kRead, kWrite, kCopy };
    struct Case {
        const char* name;
        Op op;
        // May be empty, in which case the layer injects nothing.
        std::function<void(QVFailingFileLayer&)> arm;
        uint64_t offset;  // in the source for reads and copies, in the target for writes
        size_t length;
        NimbErr expected;
        size_t expectedDone;
    };
    // The number is captured by value because the returned function runs after this one has ended.
    auto maxTransfer = [](size_t n) { return [n](QVFailingFileLayer& l) { l.iMaxTransfer = n; }; };
    auto busy = [](QVFailingFileLayer& l) { MakeBusy(l); };
    auto failReads = [](int64_t n) {
        return [n](QVFailingFileLayer& l) { l.iFailReadAfterBytes = n; };
    };
    auto failWrites = [](int64_t n) {
        return [n](QVFailingFileLayer& l) { l.iFailAfterBytes = n; };
    };
    // EXDEV is what the kernel reports when it cannot copy between two file systems, and it makes
    // the copy fall back to a buffer.
    auto noKernelCopy = [](QVFailingFileLayer& l) { l.iCopyRangeErrno = EXDEV; };
    // Counts follow from the 10000-byte source: reading 5000 from offset 8000 finds 2000 and then
    // the end. When a copy of 7000 from offset 4000 runs out, the kernel way has moved 6000, while
    // the buffered way reports 0 and leaves the target empty. Only EXDEV leads to the buffer here;
    // EIO ends the copy at once.
    const Case cases[] = {
        {"short reads go on", Op::kRead, maxTransfer(7), 1000, 5000, kNoErr, 5000},
        {"interrupted reads are retried", Op::kRead, busy, 0, 10000, kNoErr, 10000},
        {"a read failing after N bytes", Op::kRead, failReads(3000), 100, 5000, kErrIO, 3000},
        {"the file ends first", Op::kRead, busy, 8000, 5000, kErrEOF, 2000},
        {"reading at the end", Op::kRead, nullptr, 10000, 1, kErrEOF, 0},
        {"short writes go on", Op::kWrite, maxTransfer(7), 0, 5000, kNoErr, 5000},
        {"interrupted writes are retried", Op::kWrite, busy, 300, 10000, kNoErr, 10000},
        {"the disk fills after N bytes", Op::kWrite, failWrites(3000), 50, 5000, kErrDiskFull,
         3000},
        {"the disk is full at once", Op::kWrite, failWrites(0), 0, 10, kErrDiskFull, 0},
        {"a copy in the kernel", Op::kCopy, busy, 100, 9000, kNoErr, 9000},
        {"a copy through a buffer", Op::kCopy,
         [](QVFailingFileLayer& l) {
             MakeBusy(l);
             l.iCopyRangeErrno = EXDEV;
         },
         100, 9000, kNoErr, 9000},
        {"a kernel copy filling the disk", Op::kCopy, failWrites(2500), 0, 9000, kErrDiskFull,
         2500},
        {"a buffered copy filling the disk", Op::kCopy,
         [](QVFailingFileLayer& l) {
             l.iCopyRangeErrno = EXDEV;
             // The limit applies to the writes of the fallback, so 2500 bytes arrive before the
             // disk counts as full.
             l.iFailAfterBytes = 2500;
         },
         0, 9000, kErrDiskFull, 2500},
        {"a kernel copy whose source ends", Op::kCopy, nullptr, 4000, 7000, kErrEOF, 6000},
        {"a buffered copy whose source ends", Op::kCopy, noKernelCopy, 4000, 7000, kErrEOF, 0},
        {"a copy failing otherwise is not retried through a buffer", Op::kCopy,
         [](QVFailingFileLayer& l) { l.iCopyRangeErrno = EIO; }, 0, 9000, kErrIO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const Bytes source = Pattern(10000, 3);
        const QString sourcePath = dir.Write("source.bin", source);
        const QString targetPath = dir.Write("target.bin", Bytes{});
        Fd in(sourcePath, O_RDONLY);
        Fd out(targetPath, O_RDWR);
        ASSERT_GE(in.Get(), 0);
        ASSERT_GE(out.Get(), 0);
        QVFailingFileLayer layer;
        if (c.arm) c.arm(layer);

        // The filler makes bytes that were never read stand out from the source pattern.
        Bytes buffer(c.length, 0xEE);
        // No row expects 12345, so a function that forgets to set its count fails the check.
        size_t done = 12345;
        uint64_t copied = 12345;
        NimbErr err = kNoErr;
        {
            // The faults end with this block; reading the target back below must not meet them.
            QVFileLayerScope scope(&layer);
            switch (c.op) {
                case Op::kRead:
                    err = ReadFullyAt(in.Get(), buffer.data(), c.length, c.offset, &done);
                    break;
                case Op::kWrite:
                    err = WriteFullyAt(out.Get(), source.data(), c.length, c.offset, &done);
                    break;
                case Op::kCopy:
                    err = CopyFullyAt(in.Get(), c.offset, out.Get(), 0, c.length, &copied);
                    done = size_t(copied);
                    break;
            }
        }
        EXPECT_EQ(err, c.expected);
        // Fatal, because the slices below use this count as their length.
        ASSERT_EQ(done, c.expectedDone);
        const Bytes target = QVTestDir::ReadBytes(targetPath);
        switch (c.op) {
            case Op::kRead:
                EXPECT_EQ(Slice(buffer, 0, done), Slice(source, size_t(c.offset), done));
                break;
            // A write that starts past the end of an empty file leaves a gap: 3000 bytes at offset
            // 50 make a file of 3050. If nothing was written, the file stays empty.
            case Op::kWrite:
                // Nothing beyond what was reported reached the file.
                ASSERT_EQ(target.size(), done ? size_t(c.offset) + done : 0);
                EXPECT_EQ(Slice(target, size_t(c.offset), done), Slice(source, 0, done));
                break;
            case Op::kCopy:
                EXPECT_EQ(target, Slice(source, size_t(c.offset), done));
                break;
        }
    }
}

// An append lands behind whatever the file holds when the system takes it,
// bytes another writer added since our descriptor was opened included, and
// leaves our descriptor's offset and flags alone; a full disk counts what went.
TEST(FullIO, AppendsLandBehindAnotherWritersBytes) {
    QVTestDir dir;
    const Bytes old = Pattern(100, 1);
    const Bytes theirs = Pattern(600, 2);
    const Bytes ours = Pattern(5000, 3);
    const QString path = dir.Write("grown.bin", old);
    Fd fd(path, O_RDWR);
    ASSERT_GE(fd.Get(), 0);
    // An offset that is neither the start nor the end makes any movement by the append visible.
    ASSERT_EQ(::lseek(fd.Get(), 10, SEEK_SET), 10);
    {
        // This descriptor adds 600 bytes to the 100 already there, so our append has to land at
        // 700.
        Fd other(path, O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(other.Get(), theirs.data(), theirs.size()), ssize_t(theirs.size()));
    }
    QVFailingFileLayer busy;
    MakeBusy(busy);
    size_t done = 0;
    uint64_t at = 0;
    {
        QVFileLayerScope scope(&busy);
        // The append is split into several transfers, and the reported position has to be that of
        // its first byte.
        ASSERT_EQ(AppendFully(fd.Get(), ours.data(), ours.size(), &done, &at), kNoErr);
    }
    EXPECT_EQ(done, ours.size());
    EXPECT_EQ(at, old.size() + theirs.size()) << "where ours landed, behind theirs";
    Bytes expected = old;
    expected.insert(expected.end(), theirs.begin(), theirs.end());
    expected.insert(expected.end(), ours.begin(), ours.end());
    EXPECT_EQ(QVTestDir::ReadBytes(path), expected);
    // If the append flag stayed set, the caller's later positioned writes would go to the end as
    // well.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_APPEND, 0);
    EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 10);

    QVFailingFileLayer full;
    // The file now has 5700 bytes. Of the next 5000, 1000 fit, so the position is 5700 and the
    // final size 6700.
    full.iFailAfterBytes = 1000;
    {
        QVFileLayerScope scope(&full);
        EXPECT_EQ(AppendFully(fd.Get(), ours.data(), ours.size(), &done, &at), kErrDiskFull);
    }
    EXPECT_EQ(done, 1000u);
    EXPECT_EQ(at, expected.size());
    EXPECT_EQ(QVTestDir::ReadBytes(path).size(), expected.size() + 1000);
}

TEST(FullIO, RangesPastTheLargestOffsetAreRefusedBeforeAnyCall) {
    QVTestDir dir;
    Fd fd(dir.Write("f.bin", Pattern(10, 1)), O_RDWR);
    QVFailingFileLayer layer;
    QVFileLayerScope scope(&layer);
    uint8_t bytes[2] = {};
    // A start value of 1 shows that a refused call still sets the count to 0.
    size_t done = 1;
    EXPECT_EQ(ReadFullyAt(fd.Get(), bytes, 1, UINT64_MAX, &done), kErrParam);
    EXPECT_EQ(done, 0u);
    // The offset alone is still allowed, but two bytes from there would run past the largest
    // signed 64-bit offset.
    EXPECT_EQ(WriteFullyAt(fd.Get(), bytes, 2, uint64_t(INT64_MAX), &done), kErrParam);
    EXPECT_EQ(CopyFullyAt(fd.Get(), 0, fd.Get(), uint64_t(INT64_MAX), 2), kErrParam);
    // A count of zero shows that the ranges were refused before the layer saw a transfer.
    EXPECT_EQ(layer.iTransferCalls, 0);
}

TEST(FullIO, ErrnoMapsToTheMostSpecificCode) {
    struct Case {
        int error;
        NimbErr expected;
    };
    // Several errno values share a code, and those without a closer match, such as EXDEV and
    // EINTR, end as kErrIO.
    const Case cases[] = {
        {0, kErrIO},  // a failure that set no errno is still a failure
        {ENOSPC, kErrDiskFull},
        {EDQUOT, kErrDiskFull},
        {ENOENT, kErrFileNotFound},
        {ENOTDIR, kErrFileNotFound},
        {EACCES, kErrPermission},
        {EPERM, kErrPermission},
        {EROFS, kErrPermission},
        {EEXIST, kErrDuplicateFile},
        {ENOTEMPTY, kErrDuplicateFile},
        {EBUSY, kErrFileBusy},
        {ETXTBSY, kErrFileBusy},
        {EBADF, kErrNotOpen},
        {EINVAL, kErrParam},
        {ENAMETOOLONG, kErrParam},
        {EISDIR, kErrParam},
        {ENOMEM, kErrMemFull},
        {EIO, kErrIO},
        {EXDEV, kErrIO},
        {EINTR, kErrIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(QVErrFromErrno(c.error), c.expected);
    }
}

// What the system says becomes words a user reads after "Could not save":
// every failure a user can act on has some, so no save shows a bare number.
TEST(FullIO, ErrnoBecomesAReasonInWords) {
    struct Case {
        int error;
        const char* words;
    };
    const Case cases[] = {
        {EACCES, "permission denied"},
        {EPERM, "permission denied"},
        {EROFS, "permission denied"},
        {ENOSPC, "no space left on the disk"},
        {EDQUOT, "no space left on the disk"},
        {ENOENT, "the file or folder no longer exists"},
        {ENOTDIR, "the file or folder no longer exists"},
        {EBUSY, "another program changed or holds the file"},
        {EIO, "the disk reported an error"},
        {ENOMEM, "not enough memory"},
        {EEXIST, "a file of that name is in the way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The words are reached in two steps, errno to code and code to text, so values that share
        // a code share the words too.
        EXPECT_EQ(ErrorReasonText(QVErrFromErrno(c.error)), QString::fromUtf8(c.words));
    }
    // Codes no user can act on keep their number, for the report of a fault.
    EXPECT_TRUE(ErrorReasonText(kErrParam).isEmpty());
    // With no words for the code, its number goes into the brackets instead.
    EXPECT_EQ(FailedItemText("a.jpg", kErrParam), "a.jpg (-50)");
    EXPECT_EQ(FailedItemText("a.jpg", kErrDiskFull), "a.jpg (no space left on the disk)");
}

// Each file path of the foundation gives identical bytes on a system that
// interrupts calls and moves few bytes at a time.
TEST(FullIO, EveryFilePathSurvivesABusySystem) {
    // At 4093 bytes a call, 300000 bytes need at least 74 transfers.
    const Bytes original = Pattern(300000, 9);
    const Bytes header = {1, 2, 3, 4, 5, 6};
    Bytes rewritten = header;
    // Six new bytes take the place of the first four, so the rest moves back by two and the file
    // grows to 300002 bytes.
    rewritten.insert(rewritten.end(), original.begin() + 4, original.end());
    // Runs the rewrite in its required order and answers the first error. The header is read back
    // and compared before Commit, while it can still be refused.
    auto rewrite = [&](const QString& path) {
        QVSafeRewrite safe;
        if (NimbErr err = safe.Begin(path, "QVTempTest"); err != kNoErr) return err;
        if (NimbErr err = safe.Write(header); err != kNoErr) return err;
        if (NimbErr err = safe.CopyFromOriginal(4, original.size() - 4); err != kNoErr) return err;
        Bytes back(header.size());
        if (NimbErr err = safe.ReadAt(0, back.data(), back.size()); err != kNoErr) return err;
        if (back != header) return kErrCorrupt;
        return safe.Commit();
    };
    struct Case {
        const char* name;
        bool kernelCopy;
        // Works on a.bin (holding the original); answers the file to compare.
        std::function<QString(const QVTestDir&)> run;
        // A reference is enough because the byte arrays it names are declared before the table and
        // outlive it.
        const Bytes& expected;
    };
    const Case cases[] = {
        {"a safe rewrite", true,
         [&](const QVTestDir& dir) {
             EXPECT_EQ(rewrite(dir.File("a.bin")), kNoErr);
             return dir.File("a.bin");
         },
         rewritten},
        {"a safe rewrite without in-kernel copy", false,
         [&](const QVTestDir& dir) {
             EXPECT_EQ(rewrite(dir.File("a.bin")), kNoErr);
             return dir.File("a.bin");
         },
         rewritten},
        {"a file copy", true,
         [](const QVTestDir& dir) {
             EXPECT_EQ(CopyFileByPath(dir.File("a.bin"), dir.File("b.bin"), true), kNoErr);
             return dir.File("b.bin");
         },
         original},
        {"a file stream", true,
         [&](const QVTestDir& dir) {
             auto stream = MakeNimb<QVFileStream>();
             EXPECT_EQ(stream->InitWithFile(NimbFile(dir.File("a.bin"))), kNoErr);
             EXPECT_EQ(stream->Open(QVFileStream::kPermReadWrite), kNoErr);
             Bytes all(original.size());
             int64_t read = 0;
             EXPECT_EQ(stream->Read(all.data(), int64_t(all.size()), &read), kNoErr);
             EXPECT_EQ(all, original);
             // Reading moved the position to the end; without this step the header would be added
             // behind the old bytes.
             EXPECT_EQ(stream->SetPosition(0), kNoErr);
             EXPECT_EQ(stream->Write(header.data(), int64_t(header.size())), kNoErr);
             // Writing 6 bytes leaves the old tail in place, so the file has to be cut to the
             // header's length.
             EXPECT_EQ(stream->SetLength(int64_t(header.size())), kNoErr);
             EXPECT_EQ(stream->Close(), kNoErr);
             return dir.File("a.bin");
         },
         header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        // The original is written before the layer takes effect, so each case starts from intact
        // data.
        dir.Write("a.bin", original);
        QVFailingFileLayer layer;
        MakeBusy(layer);
        if (!c.kernelCopy) layer.iCopyRangeErrno = EXDEV;
        QString result;
        {
            QVFileLayerScope scope(&layer);
            result = c.run(dir);
        }
        // Shows that the operation really went through the layer; otherwise the case could pass
        // without meeting any trouble.
        EXPECT_GT(layer.iTransferCalls, 2);
        EXPECT_EQ(QVTestDir::ReadBytes(result), c.expected);
    }
}
