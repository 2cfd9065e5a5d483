/*
 * Saves real files in a test folder, then compares the error code, the bytes under the original's
 * name and the names left in the folder. A save runs Begin, Write, CopyFromOriginal and Commit on
 * one object; a base identity or a lock wait is set before Begin, because Begin acts on it.
 * Failures come from a file layer that a scope puts in force while the code under test runs. The
 * cleaner tests rest on locks: a temporary file whose writer holds its lock stays, while an
 * unlocked one of ours goes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTempCleaner.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"

namespace {

// System calls take the name as encoded bytes. The array returned is a temporary, so its
// constData() is valid only within the calling expression; longer use needs a named copy, as in
// the attribute test.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Seed 1 gives 1, 8, 15 and so on, wrapping at 256. Two different seeds differ at every index, so
// a mix of two files' contents cannot pass for either one.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Six bytes stand in for four, so the new file is two bytes longer and every copied byte moves.
// Content left at its old offset would fail the comparison.
const std::vector<uint8_t> kHeader = {9, 9, 9, 9, 9, 9};

// The new content: kHeader in place of the original's first 4 bytes.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& original) {
    // The original must hold at least 4 bytes, or begin() + 4 runs past its end. An original of
    // 10000 bytes gives 6 + 9996 = 10002.
    std::vector<uint8_t> out = kHeader;
    out.insert(out.end(), original.begin() + 4, original.end());
    return out;
}

// Stops short of Commit, so a test can look at the folder or interfere while the save is open. The
// original's size is asked for only after Begin has succeeded, and it must be at least 4: the
// subtraction is unsigned and would wrap to a huge count.
NimbErr BeginAndWrite(QVSafeRewrite& rewrite, const QString& path) {
    if (NimbErr err = rewrite.Begin(path, "QVTempJPG"); err != kNoErr) return err;
    if (NimbErr err = rewrite.Write(kHeader); err != kNoErr) return err;
    return rewrite.CopyFromOriginal(4, uint64_t(rewrite.GetOriginalSize()) - 4);
}

// The rewrite object is destroyed on return, so a failed save has already cleaned up when the
// caller lists the folder.
NimbErr Rewrite(const QString& path) {
    QVSafeRewrite rewrite;
    if (NimbErr err = BeginAndWrite(rewrite, path); err != kNoErr) return err;
    return rewrite.Commit();
}

// Sets the access time as well as the modification time. A failed ASSERT here leaves only this
// helper; the calling test runs on, marked as failed.
void SetModified(const QString& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).constData(), times, 0), 0);
}

// Any error gives an empty vector, whether the attribute is missing or its value is larger than
// 4096 bytes. An attribute with an empty value looks the same, so the tests store values of at
// least one byte.
std::vector<char> Xattr(const QString& path, const char* name) {
    std::vector<char> value(4096);
    const ssize_t n = ::getxattr(Native(path).constData(), name, value.data(), value.size());
    value.resize(n < 0 ? 0 : size_t(n));
    return value;
}

// An access control list in the kernel's binary form: the owner, user 4321
// (read), the group, the mask and others.
std::vector<char> SampleAcl() {
    // Two 16-bit fields and one 32-bit field make 8 bytes without padding, which lets the whole
    // array be copied as it lies in memory.
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    // Only the entry for a named user carries a real id; the others hold this filler.
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    // The kernel wants the entries in this order, and a mask once a named user is listed. The
    // permissions are octal digits: 6 is read and write, 4 is read.
    const Entry entries[] = {
        {0x01, 6, kNoId}, {0x02, 4, 4321}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 4, kNoId}};
    // The version word takes 4 bytes and the five entries 5 * 8 = 40, so the value is 44 bytes
    // long.
    std::vector<char> acl(4 + sizeof entries);
    const uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);  // little-endian, as the kernel wants
    std::memcpy(acl.data() + 4, entries, sizeof entries);
    return acl;
}

}  // namespace

TEST(SafeRewriteTemp, UnnamedWhileWritingElseNamedAndBothCommit) {
    for (bool refuseTmpFile : {false, true}) {
        SCOPED_TRACE(refuseTmpFile ? "named" : "unnamed");
        QVTestDir dir;
        const auto original = Bytes(10000, 1);
        const QString path = dir.Write("a.jpg", original);
        // The layer is declared before the scope that points to it, and the rewrite after both.
        // Destruction runs in reverse, so the rewrite ends while the layer is still in force, and
        // the layer outlives its scope.
        QVFailingFileLayer layer;
        // Refusing the unnamed file forces the fallback to a named one, which a file system with
        // support for unnamed files would otherwise not show.
        layer.iRefuseTmpFile = refuseTmpFile;
        QVFileLayerScope scope(&layer);
        QVSafeRewrite rewrite;
        ASSERT_EQ(BeginAndWrite(rewrite, path), kNoErr);
        if (refuseTmpFile) {
            EXPECT_EQ(QFileInfo(rewrite.GetTempPath()).fileName(), "QVTempJPG");
            // Entries are compared in case-sensitive order, so the capital Q comes before the
            // small a.
            EXPECT_EQ(dir.Entries(), (QStringList{"QVTempJPG", "a.jpg"}));
        } else {
            EXPECT_TRUE(rewrite.GetTempPath().isEmpty());
            EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});  // a kill now leaves nothing
        }
        ASSERT_EQ(rewrite.Commit(), kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(path), Expected(original));
        EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});
    }
}

TEST(SafeRewriteTemp, FailedNamingOrFolderFlush) {
    struct Case {
        const char* name;
        void (*arm)(QVFailingFileLayer&);
        NimbErr expected;
        // Tells whether the new content is in place despite the error. The error code alone does
        // not mean that the original survived.
        bool replaced;
    };
    // The two failures lie on either side of the rename. The unnamed file must be given a name
    // before it can be renamed over the original, so a failure there leaves the original standing.
    const Case cases[] = {
        {"naming the unnamed file fails", [](QVFailingFileLayer& l) { l.iFailLink = true; }, kErrIO,
         false},
        // The rename happened: the file is saved, only its flush is unconfirmed.
        {"folder flush fails", [](QVFailingFileLayer& l) { l.iFailFolderSync = true; },
         kErrSavedNotConfirmed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const auto original = Bytes(5000, 2);
        const QString path = dir.Write("a.jpg", original);
        QVFailingFileLayer layer;
        c.arm(layer);
        NimbErr err;
        {
            // The armed layer covers just the rewrite, including its clean-up on return; the
            // checks below run after the scope has ended.
            QVFileLayerScope scope(&layer);
            err = Rewrite(path);
        }
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(QVTestDir::ReadBytes(path), c.replaced ? Expected(original) : original);
        EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});
    }
}

TEST(SafeRewriteIdentity, AnotherWritersChangeIsNeverReplaced) {
    struct Case {
        const char* name;
        // Changes the file between Begin and Commit; answers what it holds then.
        std::vector<uint8_t> (*change)(const QVTestDir& dir, const QString& path);
    };
    const Case cases[] = {
        {"written in place, same size",
         [](const QVTestDir&, const QString& path) {
             // As long as the original's 3000 bytes and written into the same file, so neither the
             // size nor the inode gives the change away.
             const auto other = Bytes(3000, 77);
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(reinterpret_cast<const char*>(other.data()), qint64(other.size()));
             return other;
         }},
        {"replaced under its name",
         [](const QVTestDir& dir, const QString& path) {
             // The rename puts a different inode under the name, with a different size too: 100
             // bytes instead of 3000.
             const auto other = Bytes(100, 78);
             const QString fresh = dir.Write("fresh", other);
             EXPECT_EQ(::rename(Native(fresh).constData(), Native(path).constData()), 0);
             return other;
         }},
        {"removed",
         [](const QVTestDir&, const QString& path) {
             // The empty vector returned stands for "no file" in the checks after Commit.
             EXPECT_EQ(::unlink(Native(path).constData()), 0);
             return std::vector<uint8_t>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString path = dir.Write("a.jpg", Bytes(3000, 3));
        // An old time, so that the other writer's write moves it within one clock tick.
        SetModified(path, 900000000);
        QVSafeRewrite rewrite;
        // Begin accepts the file, so the refusal below must come from a second look at the
        // original during Commit.
        ASSERT_EQ(BeginAndWrite(rewrite, path), kNoErr);
        const std::vector<uint8_t> theirs = c.change(dir, path);
        EXPECT_EQ(rewrite.Commit(), kErrFileBusy);
        EXPECT_EQ(QVTestDir::ReadBytes(path), theirs);
        // After a removal the folder must stay empty: Commit may neither bring the file back under
        // its name nor leave its temporary file.
        EXPECT_EQ(dir.Entries(), theirs.empty() ? QStringList() : QStringList{"a.jpg"});
    }
}

TEST(SafeRewriteIdentity, BeginRefusesAFileChangedSinceTheEditsWereRead) {
    QVTestDir dir;
    const auto original = Bytes(300, 4);
    const QString path = dir.Write("a.jpg", original);
    SetModified(path, 900000000);
    // Stands for the moment when the caller read the file, well before the save begins.
    QVFileIdentity loaded;
    ASSERT_EQ(QVFileIdentity::FromPath(path, loaded), kNoErr);
    // One second is the whole difference; the bytes are the same. The identity alone is enough for
    // a refusal, without comparing contents.
    SetModified(path, 900000001);  // another program touched it

    QVSafeRewrite rewrite;
    rewrite.SetBaseIdentity(loaded);
    EXPECT_EQ(rewrite.Begin(path, "QVTempJPG"), kErrFileBusy);
    EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});

    // Taking the identity again accepts the file as it is now, and the same save then goes
    // through. It uses a new object, not the refused one.
    QVFileIdentity current;
    ASSERT_EQ(QVFileIdentity::FromPath(path, current), kNoErr);
    QVSafeRewrite again;
    again.SetBaseIdentity(current);
    ASSERT_EQ(BeginAndWrite(again, path), kNoErr);
    ASSERT_EQ(again.Commit(), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(path), Expected(original));
}

TEST(SafeRewriteRefusal, ReadOnlyFilesAndNonFiles) {
    QVTestDir dir;
    const auto original = Bytes(300, 5);
    const QString readOnly = dir.Write("locked.jpg", original);
    // Root could write it through access(): the mode bits decide.
    ASSERT_EQ(::chmod(Native(readOnly).constData(), 0444), 0);
    // Opening a FIFO for reading blocks until a writer appears, so a Begin that simply opened it
    // would hang here instead of failing.
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(dir.File("fifo.jpg")));
    ASSERT_TRUE(QVSpecialFiles::MakeSocket(dir.File("socket.jpg")));
    struct Case {
        const char* name;
        NimbErr expected;
    };
    const Case cases[] = {
        {"locked.jpg", kErrFileLocked},
        {"fifo.jpg", kErrNotAFile},
        {"socket.jpg", kErrNotAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSafeRewrite rewrite;
        EXPECT_EQ(rewrite.Begin(dir.File(c.name), "QVTempJPG"), c.expected);
    }
    // Neither a refused Begin nor its clean-up may touch what was there: the locked file keeps its
    // bytes, and the FIFO and the socket keep their names.
    EXPECT_EQ(QVTestDir::ReadBytes(readOnly), original);
    EXPECT_EQ(dir.Entries(), (QStringList{"fifo.jpg", "locked.jpg", "socket.jpg"}));
}

TEST(SafeRewriteAttributes, ExtendedAttributesAndAclSurvive) {
    QVTestDir dir;
    const auto original = Bytes(4000, 6);
    const QString path = dir.Write("a.jpg", original);
    const QByteArray native = Native(path);
    if (::setxattr(native.constData(), "user.qv.rating", "5", 1, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    const std::vector<char> acl = SampleAcl();
    // The list and the trusted attribute depend on the file system and on privileges. Each is
    // remembered and checked only if it could be set, so the rest of the test still runs without
    // them.
    const bool aclSet =
        ::setxattr(native.constData(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const bool trustedSet = ::setxattr(native.constData(), "trusted.qv", "t", 1, 0) == 0;
    // Read back rather than taken from the sample, so the comparison is with what the kernel
    // actually reports for this file.
    const std::vector<char> aclBefore = Xattr(path, "system.posix_acl_access");

    struct Case {
        const char* name;
        const char* failPrefix;  // setting attributes named so fails
        NimbErr expected;
        bool trustedKept;
    };
    // The cases share one file, so their order matters: the second loses the trusted attribute,
    // which must be put back before the third expects it.
    const Case cases[] = {
        {"all copied", nullptr, kNoErr, true},
        {"a refused trusted attribute does not fail the save", "trusted.", kNoErr, false},
        {"a refused user attribute fails it", "user.", kErrPermission, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVFailingFileLayer layer;
        layer.iFailXattrPrefix = c.failPrefix;
        // Each successful save adds two bytes to the shared file, from 4000 to 4002 to 4004. The
        // expected content must therefore start from the current bytes, not from the first
        // original.
        const std::vector<uint8_t> before = QVTestDir::ReadBytes(path);
        NimbErr err;
        {
            QVFileLayerScope scope(&layer);
            err = Rewrite(path);
        }
        EXPECT_EQ(err, c.expected);
        EXPECT_EQ(QVTestDir::ReadBytes(path), err == kNoErr ? Expected(before) : before);
        EXPECT_EQ(Xattr(path, "user.qv.rating"), std::vector<char>{'5'});
        if (aclSet) {
            EXPECT_EQ(Xattr(path, "system.posix_acl_access"), aclBefore);
        }
        if (trustedSet) {
            // In the last case the attribute is still there because the save failed and the old
            // file, with all its attributes, stayed in place.
            EXPECT_EQ(!Xattr(path, "trusted.qv").empty(), c.trustedKept);
        }
        EXPECT_EQ(dir.Entries(), QStringList{"a.jpg"});
        if (trustedSet && !c.trustedKept) {
            ASSERT_EQ(::setxattr(native.constData(), "trusted.qv", "t", 1, 0), 0);
        }
    }
}

TEST(SafeRewriteSparse, HolesStayHoles) {
    QVTestDir dir;
    // The file is 8 MiB long but holds only two runs of 4096 bytes, at 0 and at 4 MiB. Everything
    // between and after them is a hole.
    constexpr off_t kSize = 8 << 20;
    constexpr off_t kSecondData = 4 << 20;
    const QString path = dir.Write("sparse.jpg", Bytes(4096, 7));
    {
        const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto more = Bytes(4096, 8);
        ASSERT_EQ(::pwrite(fd, more.data(), more.size(), kSecondData), 4096);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);  // ends in a hole
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat(Native(path).constData(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. The two runs
    // need about 8 KiB, so 4 MiB or more in use means that the holes were filled.
    if (st.st_blocks * 512 >= kSize / 2) GTEST_SKIP() << "the file system keeps no holes";
    const std::vector<uint8_t> original = QVTestDir::ReadBytes(path);

    QVSafeRewrite rewrite;
    ASSERT_EQ(BeginAndWrite(rewrite, path), kNoErr);
    // The copy reads as the original there, holes included.
    uint8_t tail[2] = {1, 1};
    // The trailing hole must count as written: the size is 8388608 + 2, and the last two bytes are
    // read at 8388608. The buffer starts as ones, so the zeros can only come from the read.
    ASSERT_EQ(rewrite.ReadAt(uint64_t(rewrite.GetWrittenSize()) - 2, tail, 2), kNoErr);
    EXPECT_EQ(tail[0] | tail[1], 0);
    ASSERT_EQ(rewrite.Commit(), kNoErr);

    EXPECT_EQ(QVTestDir::ReadBytes(path), Expected(original));
    ASSERT_EQ(::stat(Native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_size, kSize + 2);
    // The limit is 1 MiB. It leaves room for the shift by two bytes, which makes each run of data
    // straddle a block border, but not for filled holes.
    EXPECT_LT(st.st_blocks * 512, kSize / 8);
}

TEST(TempCleaner, RemovesOnlyUnlockedTempsOfOurs) {
    QVTestDir dir;
    dir.Write("picture.jpg", QByteArray("keep"));
    dir.Write("QVTempJPG", QByteArray("stale"));
    dir.Write("QVTempXmp.png._00_", QByteArray("stale toolkit copy"));
    const QString running = dir.Write("QVTempTiff3", QByteArray("a save is writing"));
    dir.Write("QVTempXmp.psd", QByteArray("a toolkit save is running"));
    // Nobody locks this copy itself. It must stay because the file it is named after, without the
    // number at the end, is locked.
    dir.Write("QVTempXmp.psd._01_", QByteArray("its copy"));
    ASSERT_TRUE(QFile::link(dir.File("picture.jpg"), dir.File("QVTempDesc4")));
    // Another user's file stays (made only where we may give files away).
    const QString foreign = dir.Write("QVTempPopup2.txt", QByteArray("not ours"));
    // Giving a file away needs privileges. Where that fails the file is still ours and would count
    // as stale, so it is removed before the first cleaning.
    const bool foreignMade = ::chown(Native(foreign).constData(), ::geteuid() + 1, -1) == 0;
    if (!foreignMade) QFile::remove(foreign);

    // A lock taken here also stops the cleaner within the same process, because the cleaner opens
    // the file anew. No second process is needed to play the running save.
    const int held = ::open(Native(running).constData(), O_RDWR | O_CLOEXEC);
    const int heldXmp = ::open(Native(dir.File("QVTempXmp.psd")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(QVOfdLock::Acquire(held, QVOfdLock::Kind::kExclusive), kNoErr);
    ASSERT_EQ(QVOfdLock::Acquire(heldXmp, QVOfdLock::Kind::kExclusive), kNoErr);
    // Starts at -1 so that a cleaner that left the count unset would not pass for one that found
    // nothing.
    int removed = -1;
    ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.Path(), &removed), kNoErr);
    // The two are QVTempJPG and QVTempXmp.png._00_. The other names are locked, belong to a locked
    // file, are a link or are not ours.
    EXPECT_EQ(removed, 2);

    // A rewrite of this process with a named temporary file holds it as well.
    const QString photo = dir.Write("photo.jpg", Bytes(100, 9));
    QVFailingFileLayer layer;
    layer.iRefuseTmpFile = true;
    QVSafeRewrite rewrite;
    {
        // The refusal is needed only while Begin creates the file; from then on the temporary file
        // has a name.
        QVFileLayerScope scope(&layer);
        ASSERT_EQ(rewrite.Begin(photo, "QVTempJPG"), kNoErr);
    }
    const QString rewriteTemp = QFileInfo(rewrite.GetTempPath()).fileName();
    ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.Path(), &removed), kNoErr);
    EXPECT_EQ(removed, 0);
    QStringList expected = {"QVTempDesc4", "QVTempTiff3", "QVTempXmp.psd", "QVTempXmp.psd._01_",
                            "photo.jpg",   "picture.jpg", rewriteTemp};
    if (foreignMade) expected << "QVTempPopup2.txt";
    expected.sort();
    EXPECT_EQ(dir.Entries(), expected);
    ::close(held);
    ::close(heldXmp);
    // Abort takes away the rewrite's own temporary file, so the next cleaning does not count it.
    rewrite.Abort();

    // Once their writers are gone they are stale too (the link is never touched).
    ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.Path(), &removed), kNoErr);
    // The three are QVTempTiff3, QVTempXmp.psd and its copy ending in ._01_, all free now that
    // both descriptors are closed.
    EXPECT_EQ(removed, 3);
    expected = QStringList{"QVTempDesc4", "photo.jpg", "picture.jpg"};
    if (foreignMade) expected << "QVTempPopup2.txt";
    expected.sort();
    EXPECT_EQ(dir.Entries(), expected);
}

// The user's own files that merely start like ours stay, unlocked as they are.
TEST(TempCleaner, UsersFilesThatOnlyLookLikeOursStay) {
    QVTestDir dir;
    // Each name breaks the pattern at one point: QVTemp has no kind after it, QVTempJPGs goes on
    // with a letter, and QVTempXmp. ends in a dot with no extension.
    const QStringList users = {"QVTemplate.txt",      "QVTemp",           "QVTemp.txt",
                               "QVTempJPGs.jpg",      "QVTempXmp.",       "QVTempTiffany.tif",
                               "QVTemplate.txt._00_", "QVTempDescription"};
    // Here a known kind is followed by nothing or by a number, then perhaps an extension and a
    // numbered ending such as ._00_.
    const QStringList ours = {
        "QVTempJPG",          "QVTempJPG12",  "QVTempXmp3.jpg",       "QVTempThes",
        "QVTempXmp.jpg._00_", "QVTempPrefs7", "QVTempIPTCValues.txt", "QVTempTXT2.txt",
        "QVTempSidecar3.xmp"};
    for (const QString& name : users + ours) dir.Write(name, QByteArray("bytes"));
    int removed = -1;
    ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.Path(), &removed), kNoErr);
    EXPECT_EQ(removed, ours.size());
    QStringList expected = users;
    expected.sort();
    EXPECT_EQ(dir.Entries(), expected);
}

TEST(TempCleaner, RemovesThePartialCopiesOfKilledCopiesOnly) {
    QVTestDir dir;
    const QString outside = dir.Write("outside/keep.jpg", QByteArray("not part of any copy"));
    // What killed copies left: a file, and a folder with items, a link among them.
    dir.Write("dest/QVTempCopy", QByteArray("half a picture"));
    dir.Write("dest/QVTempFolder2/a.jpg", QByteArray("copied"));
    dir.Write("dest/QVTempFolder2/inner/b.jpg", QByteArray("copied"));
    // The link inside the stale folder leads to a folder outside it. Removal must delete the link
    // itself; following it would delete keep.jpg.
    ASSERT_TRUE(QFile::link(dir.File("outside"), dir.File("dest/QVTempFolder2/inner/link")));
    // The user's own folders, whatever they are called.
    dir.Write("dest/QVTemplates/letter.txt", QByteArray("the user's"));
    // Differs from the stale QVTempFolder2 by one letter after the number, which is enough to make
    // it the user's.
    dir.Write("dest/QVTempFolder2x/note.txt", QByteArray("the user's"));
    // A copy running now holds its partial folder.
    NimbWString running;
    int lock = -1;
    // The open descriptor returned in lock keeps the folder from being cleaned, and the caller has
    // to close it. QVTempFolder2 does not stand in the way of the plain name.
    ASSERT_EQ(QVTempCleaner::CreateTempFolder(dir.File("dest"), running, lock), kNoErr);
    EXPECT_EQ(QFileInfo(running).fileName(), "QVTempFolder");

    // The next copy into the folder cleans it first.
    const NimbFile picture(dir.Write("c.jpg", QByteArray("picture")));
    const NimbFile dest(dir.File("dest"));
    // The copy clears QVTempCopy and QVTempFolder2 as a side effect, which is why the last
    // cleaning finds only one item.
    ASSERT_EQ(CopyFileToFolder(&picture, &dest, true), kNoErr);
    EXPECT_EQ(dir.Entries("dest"),
              (QStringList{"QVTempFolder", "QVTempFolder2x", "QVTemplates", "c.jpg"}));
    EXPECT_EQ(dir.Entries("outside"), QStringList{"keep.jpg"});
    EXPECT_EQ(QVTestDir::ReadBytes(outside).size(), 20u);

    // Once its copy is gone the partial folder is stale too.
    ::close(lock);
    int removed = 0;
    ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(dir.File("dest"), &removed), kNoErr);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(dir.Entries("dest"), (QStringList{"QVTempFolder2x", "QVTemplates", "c.jpg"}));
}

TEST(SafeRewriteLock, AnotherWritersLockKeepsTheOriginalAndTheRewriteHoldsItsOwn) {
    QVTestDir dir;
    const auto original = Bytes(300, 6);
    const QString path = dir.Write("held.jpg", original);
    struct Case {
        const char* name;
        QVOfdLock::Kind otherKind;
        int otherFlags;
    };
    // An exclusive lock needs a descriptor open for writing and a shared one a descriptor open for
    // reading, hence the flags. Both kinds must stop a rewrite.
    const Case cases[] = {
        {"a writer's lock", QVOfdLock::Kind::kExclusive, O_RDWR},
        {"a reader's lock", QVOfdLock::Kind::kShared, O_RDONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = ::open(Native(path).constData(), c.otherFlags | O_CLOEXEC);
        ASSERT_GE(other, 0);
        const NimbErr locked = QVOfdLock::Acquire(other, c.otherKind);
        if (locked == kErrUnsupported) {
            ::close(other);
            GTEST_SKIP() << "the file system keeps no locks";
        }
        ASSERT_EQ(locked, kNoErr);
        QVSafeRewrite rewrite;
        // Begin waits this long for the other lock before it gives up. A short wait keeps the test
        // quick, as the lock is not released meanwhile.
        rewrite.SetLockWait(std::chrono::milliseconds(20));
        EXPECT_EQ(rewrite.Begin(path, "QVTempJPG"), kErrFileBusy);
        EXPECT_EQ(dir.Entries(), QStringList{"held.jpg"});
        EXPECT_EQ(QVTestDir::ReadBytes(path), original);
        ::close(other);
    }

    // While a rewrite runs, another writer finds the original locked.
    QVSafeRewrite rewrite;
    ASSERT_EQ(BeginAndWrite(rewrite, path), kNoErr);
    // Opening succeeds because the lock is advisory; only the attempt to lock meets it. This
    // descriptor stays with the old file even after Commit has put a new one under the name.
    const int other = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(QVOfdLock::Acquire(other, QVOfdLock::Kind::kExclusive, std::chrono::milliseconds(0)),
              kErrFileBusy);
    ASSERT_EQ(rewrite.Commit(), kNoErr);
    // The lock went with the old file; the new one under the name is free.
    ::close(other);
    const int after = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(after, 0);
    EXPECT_EQ(QVOfdLock::Acquire(after, QVOfdLock::Kind::kExclusive, std::chrono::milliseconds(0)),
              kNoErr);
    ::close(after);
    EXPECT_EQ(QVTestDir::ReadBytes(path), Expected(original));
}
