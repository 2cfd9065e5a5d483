/*
 * Checks what a caller can rely on from a safe rewrite: the file under the name is either the old
 * one or the complete new one, and no temporary file is left once a save has ended. The tests go
 * from plain saves to calls that fail one by one, and then to a child process that dies in the
 * middle of a save, where the cleaner has to finish the job. The last test covers ReplaceWhole,
 * which takes the whole content at once and can insist on a known earlier version.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/QVOfdLock.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTempCleaner.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

// The pattern repeats only every 256 bytes, so a block copied to a slightly wrong place is
// noticed.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Rewrites `path` as: new header + the original from byte 4 on.
NimbErr RewriteWithHeader(const QString& path, const std::vector<uint8_t>& header) {
    // Lives only in this function, so every early return also destroys it and drops its temporary
    // file before the caller looks at the folder.
    QVSafeRewrite rewrite;
    if (NimbErr err = rewrite.Begin(path, "QVTempJPG"); err != kNoErr) return err;
    if (NimbErr err = rewrite.Write(header); err != kNoErr) return err;
    // The original must have at least 4 bytes; with fewer, the unsigned subtraction wraps.
    if (NimbErr err = rewrite.CopyFromOriginal(4, uint64_t(rewrite.GetOriginalSize()) - 4);
        err != kNoErr)
        return err;
    return rewrite.Commit();
}

std::vector<uint8_t> Expected(const std::vector<uint8_t>& original,
                              const std::vector<uint8_t>& header) {
    std::vector<uint8_t> out = header;
    out.insert(out.end(), original.begin() + 4, original.end());
    return out;
}

// Ends the process at one call, as a kill would: nothing after it runs.
class KillingLayer : public QVFailingFileLayer {
public:
    // Listed in the order in which a save reaches them. Only after the last one does a new file
    // exist under its final name.
    enum class At { kMidWrite, kFlush, kNaming, kAfterNaming };
    // Differs from the 0 of a child that ran to its end, so the parent can tell that the chosen
    // call was really reached.
    static constexpr int kKilled = 42;
    explicit KillingLayer(At at) : iAt(at) {}
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        // Half of this call's bytes reach the file before the end. _exit runs no destructors, so
        // the rewrite gets no chance to remove its temporary file.
        if (iAt == At::kMidWrite) {
            (void)QVFailingFileLayer::Write(fd, buffer, count / 2);
            _exit(kKilled);
        }
        return QVFailingFileLayer::Write(fd, buffer, count);
    }
    int Sync(int fd) override {
        // Everything has been written here, but the content has not been flushed and the file does
        // not have its final name yet.
        if (iAt == At::kFlush) _exit(kKilled);
        return QVFailingFileLayer::Sync(fd);
    }
    int Link(const char* from, const char* to, int flags) override {
        if (iAt == At::kNaming) _exit(kKilled);
        // The real call runs between the two checks, so one kill comes just before the name exists
        // and the other just after.
        const int linked = QVFailingFileLayer::Link(from, to, flags);
        if (iAt == At::kAfterNaming) _exit(kKilled);
        return linked;
    }

private:
    At iAt;
};

}  // namespace

TEST(SafeRewrite, ReplacesContentAndKeepsPermissions) {
    QVTestDir dir;
    const auto original = Bytes(3 << 20, 1);  // larger than one copy buffer
    const QString path = dir.Write("a.jpg", original);
    // Neither 0600 nor 0644, the modes a newly created file often gets, so the mode must have been
    // carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const std::vector<uint8_t> header = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(RewriteWithHeader(path, header), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(path), Expected(original, header));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits with set-user-id, set-group-id
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});
}

TEST(SafeRewrite, SymbolicLinkStaysAndItsTargetIsUpdated) {
    QVTestDir dir;
    const auto original = Bytes(5000, 2);
    // The target lies in another folder than the link. Renaming over the link's own path would
    // turn the link into a plain file and leave the picture old.
    const QString real = dir.Write("real/picture.jpg", original);
    const QString link = dir.File("link.jpg");
    ASSERT_TRUE(QFile::link(real, link));

    const std::vector<uint8_t> header = {1, 2, 3, 4, 5};
    ASSERT_EQ(RewriteWithHeader(link, header), kNoErr);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QVTestDir::ReadBytes(real), Expected(original, header));
    EXPECT_EQ(dir.Entries("real"), QStringList{"picture.jpg"});
}

TEST(SafeRewrite, TakesTheNextFreeNameAndNeverFollowsAPlantedLink) {
    // A named temporary file gets its name at Begin, an unnamed one at Commit.
    for (QVSafeRewrite::TempName mode :
         {QVSafeRewrite::TempName::kNamed, QVSafeRewrite::TempName::kHiddenWhileWriting}) {
        SCOPED_TRACE(int(mode));
        QVTestDir dir;
        const auto original = Bytes(100, 3);
        const QString path = dir.Write("a.jpg", original);
        const QString running = dir.Write("QVTempJPG", QByteArray("someone else's file"));
        // Locked as a running save keeps its file: the stale-file cleaning of
        // Begin leaves it, and its name is taken.
        const int held = ::open(QFile::encodeName(running).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const NimbErr locked = QVOfdLock::Acquire(held, QVOfdLock::Kind::kExclusive);
        ASSERT_TRUE(locked == kNoErr || locked == kErrUnsupported);
        const QString victim = dir.Write("victim.txt", QByteArray("keep me"));
        // Opening this name without care would write through the link into victim.txt. With
        // QVTempJPG taken and QVTempJPG1 a link, the next free name is QVTempJPG2.
        ASSERT_TRUE(QFile::link(victim, dir.File("QVTempJPG1")));

        QVSafeRewrite rewrite;
        ASSERT_EQ(rewrite.Begin(path, "QVTempJPG", "", mode), kNoErr);
        // In the other mode there is no name to check yet; the content checks below show that
        // Commit also kept clear of both names.
        if (mode == QVSafeRewrite::TempName::kNamed) {
            EXPECT_EQ(QFileInfo(rewrite.GetTempPath()).fileName(), "QVTempJPG2");
        }
        ASSERT_EQ(rewrite.Write(original), kNoErr);
        ASSERT_EQ(rewrite.Commit(), kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(path), original);
        // A scratch file with the same text serves as the reference, so both sides are read in the
        // same way.
        EXPECT_EQ(QVTestDir::ReadBytes(victim),
                  QVTestDir::ReadBytes(dir.Write("x", QByteArray("keep me"))));
        EXPECT_EQ(QVTestDir::ReadBytes(dir.File("QVTempJPG")).size(), 19u);
        ::close(held);
    }
}

TEST(SafeRewrite, AnyFailureLeavesTheOriginalAndNoTemporaryFile) {
    struct Case {
        const char* name;
        void (*arm)(QVFailingFileLayer&);
        NimbErr expected;
    };
    // These failures strike before the rename has taken effect, so the original must survive each
    // of them. With a limit of 0 even the 8-byte header fails; with 1000 the copying breaks off
    // partway.
    const Case cases[] = {
        {"write fails after 1000 bytes", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 1000; },
         kErrDiskFull},
        {"first write fails", [](QVFailingFileLayer& l) { l.iFailAfterBytes = 0; }, kErrDiskFull},
        {"reading the original fails", [](QVFailingFileLayer& l) { l.iFailReadAfterBytes = 10; },
         kErrIO},
        {"flush fails", [](QVFailingFileLayer& l) { l.iFailSync = true; }, kErrIO},
        {"rename fails", [](QVFailingFileLayer& l) { l.iFailRename = true; }, kErrIO},
        {"permissions fail", [](QVFailingFileLayer& l) { l.iFailChangeMode = true; },
         kErrPermission},
    };
    // Every case both with an unnamed temporary file and with a named one.
    for (bool refuseTmpFile : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(refuseTmpFile ? "named" : "unnamed");
            QVTestDir dir;
            const auto original = Bytes(200000, 4);
            const QString path = dir.Write("a.jpg", original);
            QVFailingFileLayer layer;
            layer.iRefuseTmpFile = refuseTmpFile;
            // The failure is set on top of the refusal, so the six cases run in both modes, twelve
            // saves in all.
            c.arm(layer);
            NimbErr err;
            {
                QVFileLayerScope scope(&layer);
                err = RewriteWithHeader(path, {7, 7, 7, 7, 7, 7, 7, 7});
            }
            EXPECT_EQ(err, c.expected);
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);
            EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});
        }
}

TEST(SafeRewrite, AbandonedRewriteRemovesItsTemporaryFile) {
    QVTestDir dir;
    const auto original = Bytes(64, 5);
    const QString path = dir.Write("a.tif", original);
    {
        QVSafeRewrite rewrite;
        ASSERT_EQ(rewrite.Begin(path, "QVTempTiff"), kNoErr);
        ASSERT_EQ(rewrite.CopyFromOriginal(0, 64), kNoErr);
        // In-place updates of the copy: random access within what was written.
        const std::vector<uint8_t> patch = {0xAA, 0xBB};
        // Changes bytes 10 and 11 of the copy only; the original is compared in full afterwards.
        ASSERT_EQ(rewrite.WriteAt(10, patch), kNoErr);
        uint8_t back[2] = {};
        ASSERT_EQ(rewrite.ReadAt(10, back, 2), kNoErr);
        EXPECT_EQ(back[1], 0xBB);
        // The range would end at 63 + 2 = 65, past the 64 bytes written. The whole read fails,
        // although one byte could have been delivered.
        EXPECT_EQ(rewrite.ReadAt(63, back, 2), kErrEOF);
        // The same rule holds for the source: 60 + 5 = 65 is beyond the original's 64 bytes.
        EXPECT_EQ(rewrite.CopyFromOriginal(60, 5), kErrEOF);
    }
    // The block above ended without Commit or Abort, so the destructor did the cleaning.
    EXPECT_EQ(QVTestDir::ReadBytes(path), original);
    EXPECT_EQ(dir.Entries(), QStringList{"a.tif"});
}

TEST(SafeRewrite, RefusesMissingFilesAndFolders) {
    QVTestDir dir;
    QVSafeRewrite a;
    EXPECT_EQ(a.Begin(dir.File("missing.jpg"), "QVTempJPG"), kErrFileNotFound);
    QVSafeRewrite b;
    EXPECT_EQ(b.Begin(dir.Path(), "QVTempJPG"), kErrNotAFile);
    EXPECT_TRUE(dir.Entries().isEmpty());
}

TEST(SafeRewrite, ANewFileAppearsWholeOrNotAtAllEvenWhenTheSaveIsKilled) {
    const auto bytes = Bytes(70000, 3);
    for (const bool named : {false, true}) {
        for (const auto at : {KillingLayer::At::kMidWrite, KillingLayer::At::kFlush,
                              KillingLayer::At::kNaming, KillingLayer::At::kAfterNaming}) {
            SCOPED_TRACE(std::to_string(int(at)) + (named ? " named" : " unnamed"));
            QVTestDir dir;
            const QString path = dir.File("Default");
            // The child can die at any call while the parent keeps the folder and inspects what is
            // left.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                KillingLayer layer(at);
                layer.iRefuseTmpFile = named;
                // Installed after the fork, so the parent's file layer stays as it was. The child
                // leaves through _exit in every case; returning would run the rest of the test and
                // its destructors twice.
                QVFileLayer::Install(&layer);
                (void)QVSafeRewrite::ReplaceWhole(path, bytes, "QVTempDesc");
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), KillingLayer::kKilled) << "killed where asked";
            if (QFileInfo::exists(path)) {
                EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
            }
            // Both modes give a new file its final name through Link, so it exists only if the
            // kill came after that call, whichever mode was used.
            EXPECT_EQ(QFileInfo::exists(path), at == KillingLayer::At::kAfterNaming);
            // A named temporary file of the killed save is stale now, and goes.
            ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.Path()), kNoErr);
            EXPECT_TRUE(dir.Entries().filter("QVTemp").isEmpty())
                << dir.Entries().join(' ').toStdString();
        }
    }
}

TEST(SafeRewrite, ReplaceWholeWritesOnlyOverTheVersionItWasGiven) {
    const auto first = Bytes(100, 1);
    const auto second = Bytes(50, 2);
    QVTestDir dir;
    const QString path = dir.File("Default");
    // An identity that was never filled stands for "there was no file", so the first call may only
    // create.
    QVFileIdentity missing;
    QVFileIdentity read;
    // The last argument receives the identity of the file just written, which the next save can
    // hand in as its expected version.
    ASSERT_EQ(QVSafeRewrite::ReplaceWhole(path, first, "QVTempDesc", "", &missing, &read), kNoErr);
    QVFileIdentity now;
    ASSERT_EQ(QVFileIdentity::FromPath(path, now), kNoErr);
    EXPECT_FALSE(now.ChangedSince(read)) << "the identity of what was written";

    // Made by another writer since the caller found no file.
    EXPECT_EQ(QVSafeRewrite::ReplaceWhole(path, second, "QVTempDesc", "", &missing), kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(path), first);
    // Changed by another writer since it was read.
    const QVFileIdentity stale = read;
    // The same variable gives the expected version and takes the new one, as a caller would do
    // that saves again and again.
    ASSERT_EQ(QVSafeRewrite::ReplaceWhole(path, second, "QVTempDesc", "", &read, &read), kNoErr);
    EXPECT_EQ(QVSafeRewrite::ReplaceWhole(path, first, "QVTempDesc", "", &stale), kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(path), second);
    // Removed by another writer since it was read.
    ASSERT_TRUE(QFile::remove(path));
    // A missing file also counts as a change: the save is refused and the file is not created
    // again.
    EXPECT_EQ(QVSafeRewrite::ReplaceWhole(path, first, "QVTempDesc", "", &read), kErrFileBusy);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Without a version anything there is replaced.
    dir.Write("Default", QByteArray("foreign"));
    // With no identity passed there is nothing to compare, so the foreign content is overwritten.
    EXPECT_EQ(QVSafeRewrite::ReplaceWhole(path, first, "QVTempDesc"), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(path), first);
    EXPECT_EQ(dir.Entries(), QStringList{"Default"});
}
