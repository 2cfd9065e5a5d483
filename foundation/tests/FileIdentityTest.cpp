/*
 * Checks how the foundation tells files apart, opens them, locks them and decides whether they may
 * be replaced. The tests work on real files in a fresh QVTestDir, except for two groups: lock
 * errors come from an injected file layer, and the replace check gets a hand-built stat record.
 * Most tests are tables of cases run in a loop, with SCOPED_TRACE naming the failing row.
 * Identities are taken before and after a change and then compared, so the first snapshot has to
 * precede the change.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVWriteAccess.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"

namespace {

// The result is a temporary, so its constData() is good only until the end of the full expression
// that calls it, which is how the system calls here use it.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Sets the modification time to a fixed second, so that any later write
// moves it even within the file system's clock tick.
void SetModified(const QString& path, time_t seconds) {
    // The first entry is the access time, the second the modification time; both get whole seconds
    // with zero nanoseconds.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).constData(), times, 0), 0);
}

// A descriptor closed at the end of the scope.
class Fd {
public:
    explicit Fd(int fd) : iFd(fd) {}
    ~Fd() {
        // A failed open leaves a negative number here, and there is nothing to close then.
        if (iFd >= 0) ::close(iFd);
    }
    // A copy would close the same number twice, and the second close could hit an unrelated file
    // opened in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return iFd; }

private:
    int iFd;
};

}  // namespace

TEST(FileIdentity, NoticesEveryKindOfChange) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // They return void, which the ASSERT macros inside them need; a failed one leaves only the
        // lambda, not the test.
        void (*change)(const QVTestDir& dir, const QString& path);
        bool changed;
    };
    const Case cases[] = {
        {"read only",
         [](const QVTestDir&, const QString& path) { (void)QVTestDir::ReadBytes(path); }, false},
        {"same size rewritten in place",
         [](const QVTestDir&, const QString& path) {
             // ReadWrite does not truncate: "abcdefgh" becomes "XYZWefgh" and stays 8 bytes long,
             // so size alone cannot reveal the change. The QFile closes, and so flushes, before
             // the second identity is taken.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write("XYZW"), 4);
         },
         true},
        {"touched", [](const QVTestDir&, const QString& path) { SetModified(path, 1000000000); },
         true},
        {"grown",
         [](const QVTestDir&, const QString& path) {
             // The file holds 8 bytes, so a length of 9 extends it by one zero byte.
             ASSERT_EQ(::truncate(Native(path).constData(), 9), 0);
         },
         true},
        {"replaced under its name",
         [](const QVTestDir& dir, const QString& path) {
             // Name, size and bytes match the old file; what differs is that another file now sits
             // under the name.
             const QString other = dir.Write("other", QByteArray("abcdefgh"));
             ASSERT_EQ(::rename(Native(other).constData(), Native(path).constData()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString path = dir.Write("a.jpg", QByteArray("abcdefgh"));
        // An old, fixed time keeps a rewrite made moments later from sharing the timestamp of the
        // first snapshot.
        SetModified(path, 900000000);
        QVFileIdentity before;
        ASSERT_EQ(QVFileIdentity::FromPath(path, before), kNoErr);
        c.change(dir, path);
        QVFileIdentity after;
        ASSERT_EQ(QVFileIdentity::FromPath(path, after), kNoErr);
        EXPECT_EQ(after.ChangedSince(before), c.changed);
        // For two valid identities, equality has to be the exact opposite of ChangedSince.
        EXPECT_EQ(after == before, !c.changed);
    }
}

TEST(FileIdentity, DescriptorAndNameAgreeUntilTheNameMoves) {
    QVTestDir dir;
    const QString path = dir.Write("a.jpg", QByteArray("abc"));
    Fd fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.Get(), 0);
    QVFileIdentity opened, named;
    ASSERT_EQ(QVFileIdentity::FromDescriptor(fd.Get(), opened), kNoErr);
    ASSERT_EQ(QVFileIdentity::FromPath(path, named), kNoErr);
    EXPECT_EQ(opened, named);
    EXPECT_EQ(opened.GetSize(), 3);

    // The descriptor is still open, so the unlinked file lives on and its inode number cannot be
    // given to the new file. Without that, the new file might look like the old one.
    ASSERT_EQ(::unlink(Native(path).constData()), 0);
    dir.Write("a.jpg", QByteArray("abc"));
    ASSERT_EQ(QVFileIdentity::FromPath(path, named), kNoErr);
    EXPECT_FALSE(named.IsSameFile(opened));
    EXPECT_TRUE(named.ChangedSince(opened));
    // An identity that was never filled in proves nothing, so even two empty ones count as
    // changed.
    EXPECT_TRUE(QVFileIdentity().ChangedSince(QVFileIdentity()));
    // The variable held a valid identity until now; a failed lookup has to clear it rather than
    // leave the stale one.
    EXPECT_EQ(QVFileIdentity::FromPath(dir.File("missing"), named), kErrFileNotFound);
    EXPECT_FALSE(named.IsValid());
}

TEST(SafeOpen, OnlyARegularFileGoesOnAndNothingBlocks) {
    QVTestDir dir;
    const QString file = dir.Write("photo.jpg", QByteArray("\xFF\xD8"));
    ASSERT_TRUE(
        QVSpecialFiles::MakeFifo(dir.File("fifo.jpg")));  // no writer: a blocking open hangs
    ASSERT_TRUE(QVSpecialFiles::MakeSocket(dir.File("socket.tif")));
    ASSERT_TRUE(QDir(dir.Path()).mkdir("folder.jpg"));
    // The type of the link's target decides: a link to a pipe is refused like the pipe, while a
    // link to a photo opens.
    ASSERT_TRUE(QFile::link(dir.File("fifo.jpg"), dir.File("link-to-fifo.jpg")));
    ASSERT_TRUE(QFile::link(file, dir.File("link.jpg")));
    struct Case {
        const char* name;
        NimbErr expected;
    };
    const Case cases[] = {
        {"photo.jpg", kNoErr},
        {"link.jpg", kNoErr},
        {"fifo.jpg", kErrNotAFile},
        {"link-to-fifo.jpg", kErrNotAFile},
        {"socket.tif", kErrNotAFile},
        {"folder.jpg", kErrNotAFile},
        {"missing.jpg", kErrFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        // Both entry points have to give the same code, though only ForReading hands out a
        // descriptor.
        EXPECT_EQ(QVSafeOpen::ForReading(dir.File(c.name), fd), c.expected);
        EXPECT_EQ(QVSafeOpen::CheckReadable(Native(dir.File(c.name))), c.expected);
        if (c.expected != kNoErr) {
            // After a failure the descriptor stays at -1, so the caller has nothing to close.
            EXPECT_EQ(fd, -1);
            continue;
        }
        // Reads block as usual again.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        ::close(fd);
    }
}

TEST(OfdLock, TwoDescriptionsConflictEvenInOneProcess) {
    QVTestDir dir;
    const QString path = dir.Write("a.jpg", QByteArray("abc"));
    // Each open call makes its own open file description, and these locks belong to the
    // description, not to the process. The writer needs O_RDWR because an exclusive lock requires
    // a descriptor open for writing.
    Fd writer(::open(Native(path).constData(), O_RDWR | O_CLOEXEC));
    Fd reader(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    Fd another(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(writer.Get(), 0);
    ASSERT_GE(reader.Get(), 0);
    ASSERT_GE(another.Get(), 0);

    ASSERT_EQ(QVOfdLock::Acquire(writer.Get(), QVOfdLock::Kind::kExclusive), kNoErr);
    EXPECT_EQ(QVOfdLock::Acquire(reader.Get(), QVOfdLock::Kind::kShared), kErrFileBusy);
    QVOfdLock::Release(writer.Get());
    // Shared locks exclude only exclusive ones, so the next two requests succeed side by side.
    ASSERT_EQ(QVOfdLock::Acquire(reader.Get(), QVOfdLock::Kind::kShared), kNoErr);
    EXPECT_EQ(QVOfdLock::Acquire(another.Get(), QVOfdLock::Kind::kShared), kNoErr);
    // Closing a duplicate of a descriptor keeps its description's lock.
    ::close(::dup(reader.Get()));
    EXPECT_EQ(
        QVOfdLock::Acquire(writer.Get(), QVOfdLock::Kind::kExclusive, std::chrono::milliseconds(0)),
        kErrFileBusy);
    // Either shared lock is enough to block the writer, so both have to go before its last
    // request.
    QVOfdLock::Release(reader.Get());
    QVOfdLock::Release(another.Get());
    EXPECT_EQ(QVOfdLock::Acquire(writer.Get(), QVOfdLock::Kind::kExclusive), kNoErr);
}

TEST(OfdLock, FileSystemsWithoutLocksAreReportedAsSuch) {
    QVTestDir dir;
    const QString path = dir.Write("a.jpg", QByteArray("abc"));
    Fd fd(::open(Native(path).constData(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fd.Get(), 0);
    for (int error : {EINVAL, ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        QVFailingFileLayer layer;
        // The injected errno stands for a file system that cannot lock at all. That has to be told
        // apart from kErrFileBusy, which means that somebody else holds the lock.
        layer.iLockErrno = error;
        QVFileLayerScope scope(&layer);
        EXPECT_EQ(QVOfdLock::Acquire(fd.Get(), QVOfdLock::Kind::kExclusive), kErrUnsupported);
    }
}

TEST(WriteAccess, TheFilesOwnModeAndOwnerDecide) {
    // Expected codes are worked out from the effective user, so the table holds for root and for
    // ordinary users.
    const uid_t me = ::geteuid();
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        NimbErr expected;
    };
    // Ownership comes before the mode for ordinary users: with user 1000, a 0444 file of user 1001
    // gives kErrNotOwner, while root gets kErrFileLocked for it. In 0464 the group may write, but
    // the owner's missing write bit decides.
    const Case cases[] = {
        {"own writable file", 0644, me, kNoErr},
        {"own read-only file", 0444, me, kErrFileLocked},
        {"writable only for the group", 0464, me, kErrFileLocked},
        // Root may replace another user's file, unless it is read-only.
        {"another user's file", 0666, me + 1, me == 0 ? kNoErr : kErrNotOwner},
        {"another user's read-only file", 0444, me + 1, me == 0 ? kErrFileLocked : kErrNotOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hand-made record can name any owner without the rights that chown would need. Only
        // type, mode and owner are set; the rest is zero.
        struct stat st {};
        st.st_mode = S_IFREG | c.mode;
        st.st_uid = c.owner;
        EXPECT_EQ(QVWriteAccess::CheckReplace(st), c.expected);
    }
}
