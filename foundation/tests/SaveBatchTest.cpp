// Saves of many files in one batch: every file is whole whatever fails, a
// failure names its file, and each folder is flushed once after its renames
// (before the batch reports success) while each file is still flushed before
// its rename.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/QVSafeRewrite.h"
#include "foundation/QVSaveBatch.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
    return v;
}

// Counts the flushes of files and of folders and the early writeback starts.
class CountingLayer : public QVFailingFileLayer {
public:
    int fileSyncs = 0;
    int folderSyncs = 0;
    int writebacks = 0;

    int Sync(int fd) override {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            ++folderSyncs;
        else
            ++fileSyncs;
        return QVFailingFileLayer::Sync(fd);
    }
    int StartWriteback(int fd) override {
        ++writebacks;
        return QVFailingFileLayer::StartWriteback(fd);
    }
};

constexpr size_t kFileBytes = 4000;

// Replaces the whole file with `bytes`.
NimbErr Replace(const QString& path, const Bytes& bytes,
                QVSafeRewrite::TempName tempName = QVSafeRewrite::TempName::kHiddenWhileWriting) {
    QVSafeRewrite rewrite;
    if (NimbErr err = rewrite.Begin(path, "QVTempJPG", "", tempName); err != kNoErr) return err;
    if (NimbErr err = rewrite.Write(bytes); err != kNoErr) return err;
    return rewrite.Commit();
}

class SaveBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        // Two folders, the files of each interleaved with the other's.
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("%1/file%2.jpg").arg(i % 2 ? "b" : "a").arg(i);
            iPaths << iDir.Write(name, Pattern(kFileBytes, uint8_t(i)));
            iNew.push_back(Pattern(kFileBytes, uint8_t(100 + i)));
        }
    }

    QVTestDir iDir;
    QStringList iPaths;
    std::vector<Bytes> iNew;
};

}  // namespace

TEST_F(SaveBatchTest, EachFolderIsFlushedOnceAfterItsRenamesAndEachFileBeforeItsRename) {
    CountingLayer layer;
    QVFileLayerScope scope(&layer);
    {
        QVSaveBatch batch;
        ASSERT_EQ(QVSaveBatch::Current(), &batch);
        for (int i = 0; i < iPaths.size(); ++i)
            ASSERT_EQ(Replace(iPaths[i], iNew[size_t(i)]), kNoErr) << i;
        EXPECT_EQ(layer.fileSyncs, iPaths.size());
        EXPECT_EQ(layer.writebacks, iPaths.size());
        EXPECT_EQ(layer.folderSyncs, 0) << "no folder flush before the end of the batch";
        EXPECT_EQ(batch.Finish(), kNoErr);
        EXPECT_EQ(layer.folderSyncs, 2);
        EXPECT_TRUE(batch.GetFailures().empty());
    }
    EXPECT_EQ(layer.folderSyncs, 2) << "nothing left for the end of the scope";
    EXPECT_EQ(QVSaveBatch::Current(), nullptr);
    for (int i = 0; i < iPaths.size(); ++i)
        EXPECT_EQ(QVTestDir::ReadBytes(iPaths[i]), iNew[size_t(i)]) << i;

    // Outside a batch every rename flushes its folder at once.
    layer.folderSyncs = 0;
    ASSERT_EQ(Replace(iPaths[0], iNew[1]), kNoErr);
    EXPECT_EQ(layer.folderSyncs, 1);
}

TEST_F(SaveBatchTest, AnInnerBatchJoinsAndAnEarlyReturnStillFlushes) {
    CountingLayer layer;
    QVFileLayerScope scope(&layer);
    {
        QVSaveBatch outer;
        {
            QVSaveBatch inner;
            EXPECT_EQ(QVSaveBatch::Current(), &outer);
            ASSERT_EQ(Replace(iPaths[0], iNew[0]), kNoErr);
            EXPECT_EQ(inner.Finish(), kNoErr);
            EXPECT_EQ(layer.folderSyncs, 0) << "the outer batch flushes";
        }
        ASSERT_EQ(Replace(iPaths[1], iNew[1]), kNoErr);
        // No Finish: the caller returned early.
    }
    EXPECT_EQ(layer.folderSyncs, 2);
}

// Closes slowly, as a system does that frees a large file's blocks on its
// last close: a batch that did not wait for its closes would end with them
// still open.
class SlowClosingLayer : public CountingLayer {
public:
    int Close(int fd) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return CountingLayer::Close(fd);
    }
};

// The open descriptors of this process that lead to a file of `folder`
// whose name went to another file.
int ReplacedStillOpen(const QString& folder) {
    const QByteArray prefix = QFile::encodeName(folder);
    int open = 0;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return -1;
    while (const struct dirent* entry = ::readdir(listing)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const QByteArray text(target, qsizetype(length));
        if (text.startsWith(prefix) && text.endsWith(" (deleted)")) ++open;
    }
    ::closedir(listing);
    return open;
}

TEST_F(SaveBatchTest, TheReplacedFilesAreLetGoBeforeTheFoldersAreFlushed) {
    SlowClosingLayer layer;
    QVFileLayerScope scope(&layer);
    {
        QVSaveBatch batch;
        for (int i = 0; i < iPaths.size(); ++i)
            ASSERT_EQ(Replace(iPaths[i], iNew[size_t(i)]), kNoErr) << i;
        ASSERT_EQ(batch.Finish(), kNoErr);
        // Every replaced original is closed by the time the batch is done:
        // none stays open, and its blocks are free.
        EXPECT_EQ(ReplacedStillOpen(iDir.Path()), 0);
        for (int i = 0; i < iPaths.size(); ++i)
            EXPECT_EQ(QVTestDir::ReadBytes(iPaths[i]), iNew[size_t(i)]) << i;
    }
    EXPECT_EQ(layer.folderSyncs, 2);
    EXPECT_EQ(layer.fileSyncs, iPaths.size());
}

TEST_F(SaveBatchTest, FailureInTheMiddleLeavesEveryFileWholeAndNamesTheFile) {
    struct Case {
        const char* name;
        int64_t failAfterBytes;  // when the writes run out
        bool failSync;           // the flush of every file fails instead
    };
    const Case cases[] = {
        {"disk full halfway through the third file", int64_t(kFileBytes * 2 + kFileBytes / 2),
         false},
        {"disk full right at the start of the third file", int64_t(kFileBytes * 2), false},
        {"flush of the first file fails", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the original files.
        iPaths.clear();
        iNew.clear();
        SetUp();
        std::vector<Bytes> before;
        for (const QString& path : iPaths) before.push_back(QVTestDir::ReadBytes(path));

        CountingLayer layer;
        layer.iFailAfterBytes = c.failAfterBytes;
        layer.iFailSync = c.failSync;
        int failedAt = -1;
        NimbErr failure = kNoErr;
        {
            QVFileLayerScope scope(&layer);
            QVSaveBatch batch;
            // As a multi-file save does: the run ends at the first failure.
            for (int i = 0; i < iPaths.size() && failedAt < 0; ++i) {
                failure = Replace(iPaths[i], iNew[size_t(i)]);
                if (failure != kNoErr) failedAt = i;
            }
            (void)batch.Finish();
            ASSERT_EQ(batch.GetFailures().size(), 1u);
            EXPECT_EQ(batch.GetFailures()[0].path, QFileInfo(iPaths[failedAt]).absoluteFilePath());
            EXPECT_EQ(batch.GetFailures()[0].err, failure);
        }
        ASSERT_GE(failedAt, 0);
        EXPECT_EQ(failedAt, c.failSync ? 0 : 2);
        EXPECT_NE(failure, kNoErr);
        // Saved files are new and whole; the failed one and those after it
        // are byte for byte as they were; no temporary file is left.
        for (int i = 0; i < iPaths.size(); ++i)
            EXPECT_EQ(QVTestDir::ReadBytes(iPaths[i]),
                      i < failedAt ? iNew[size_t(i)] : before[size_t(i)])
                << i;
        EXPECT_EQ(iDir.Entries("a"), (QStringList{"file0.jpg", "file2.jpg", "file4.jpg"}));
        EXPECT_EQ(iDir.Entries("b"), (QStringList{"file1.jpg", "file3.jpg", "file5.jpg"}));
        // The folders that took a rename were flushed before the batch ended.
        EXPECT_EQ(layer.folderSyncs, std::min(failedAt, 2));
    }
}

TEST_F(SaveBatchTest, AFolderThatCannotBeFlushedLeavesTheSavesDoneButUnconfirmed) {
    CountingLayer layer;
    layer.iFailFolderSync = true;
    QVFileLayerScope scope(&layer);
    QVSaveBatch batch;
    ASSERT_EQ(Replace(iPaths[0], iNew[0]), kNoErr);
    EXPECT_EQ(batch.Finish(), kErrSavedNotConfirmed);
    EXPECT_EQ(batch.GetUnconfirmedFolders(), QStringList{QFileInfo(iPaths[0]).absolutePath()});
    EXPECT_EQ(QVTestDir::ReadBytes(iPaths[0]), iNew[0]);
}

// Counts the unnamed temporary files made on the saving thread and elsewhere.
class TempMakingLayer : public CountingLayer {
public:
    const std::thread::id saver = std::this_thread::get_id();
    std::atomic<int> madeBySaver{0};
    std::atomic<int> madeElsewhere{0};

    int Open(const char* path, int flags, mode_t mode) override {
        if ((flags & O_TMPFILE) == O_TMPFILE)
            ++(std::this_thread::get_id() == saver ? madeBySaver : madeElsewhere);
        return CountingLayer::Open(path, flags, mode);
    }
};

TEST_F(SaveBatchTest, TheNextTemporaryFileOfAFolderIsMadeAheadAndNoneOutlivesTheBatch) {
    TempMakingLayer layer;
    QVFileLayerScope scope(&layer);
    const QString folder = iDir.Path() + "/a";
    {
        QVSaveBatch batch;
        // The files of folder a, one after the other.
        for (int i = 0; i < iPaths.size(); i += 2)
            ASSERT_EQ(Replace(iPaths[i], iNew[size_t(i)]), kNoErr) << i;
        // Only the first save made its own file; each later one took the one
        // made ahead for it.
        EXPECT_EQ(layer.madeBySaver, 1);
        ASSERT_EQ(batch.Finish(), kNoErr);
        // One for each later save, and, unless the end came first, one for
        // a next save that never came.
        EXPECT_GE(layer.madeElsewhere, 2);
        EXPECT_LE(layer.madeElsewhere, 3);
        // The spare made for a save that never came is gone with the batch's end.
        EXPECT_EQ(ReplacedStillOpen(folder), 0);
    }
    for (int i = 0; i < iPaths.size(); ++i)
        EXPECT_EQ(QVTestDir::ReadBytes(iPaths[i]),
                  i % 2 ? Pattern(kFileBytes, uint8_t(i)) : iNew[size_t(i)])
            << i;
    EXPECT_EQ(iDir.Entries("a"), (QStringList{"file0.jpg", "file2.jpg", "file4.jpg"}));
    EXPECT_EQ(layer.fileSyncs, 3);
}

// Saves that write named temporary files (for libraries that work by path)
// have no use for an unnamed one made ahead.
TEST_F(SaveBatchTest, NamedTemporaryFilesGetNoneMadeAhead) {
    TempMakingLayer layer;
    QVFileLayerScope scope(&layer);
    {
        QVSaveBatch batch;
        for (int i = 0; i < iPaths.size(); i += 2)
            ASSERT_EQ(Replace(iPaths[i], iNew[size_t(i)], QVSafeRewrite::TempName::kNamed), kNoErr)
                << i;
        ASSERT_EQ(batch.Finish(), kNoErr);
    }
    EXPECT_EQ(layer.madeBySaver + layer.madeElsewhere, 0);
    EXPECT_EQ(iDir.Entries("a"), (QStringList{"file0.jpg", "file2.jpg", "file4.jpg"}));
}

TEST_F(SaveBatchTest, AFolderMovedToAnotherFileSystemBetweenTwoSavesStillSaves) {
    // A folder of the same name on another file system (memory-backed).
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/quorvel-batch-XXXXXX"));
    struct stat here {
    }, there{};
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(iDir.Path()), &here) != 0 ||
        ::stat(QFile::encodeName(elsewhere.path()), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to move a folder to";
    const QString folder = iDir.Path() + "/a";
    const QString moved = elsewhere.path() + "/file2.jpg";
    ASSERT_TRUE(QFile::copy(iPaths[2], moved));

    QVSaveBatch batch;
    ASSERT_EQ(Replace(iPaths[0], iNew[0]), kNoErr);
    // The name of the folder now leads to the other file system; the file
    // made ahead for it stayed behind on the first.
    ASSERT_EQ(::rename(QFile::encodeName(folder), QFile::encodeName(folder + "-old")), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()), QFile::encodeName(folder)), 0);
    ASSERT_EQ(Replace(iPaths[2], iNew[2]), kNoErr);
    EXPECT_EQ(batch.Finish(), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(moved), iNew[2]);
    EXPECT_EQ(QVTestDir::ReadBytes(folder + "-old/file0.jpg"), iNew[0]);
}
