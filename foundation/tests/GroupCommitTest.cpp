// A batch that holds its commits back for a group: the new files are flushed
// together, then each is named and renamed in turn, the folder is flushed,
// and only then does any caller hear its outcome. Whatever another program
// does meanwhile, whatever fails and wherever the process is killed, every
// file reads old or new.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVSafeRewrite.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVTempCleaner.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVSmallDiskLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

constexpr size_t kFileBytes = 3000;

// Records the steps that decide durability, in order.
class RecordingLayer : public QVFailingFileLayer {
public:
    std::vector<std::string> steps;
    int Sync(int fd) override {
        struct stat st {};
        steps.push_back(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder flush"
                                                                     : "file flush");
        return QVFailingFileLayer::Sync(fd);
    }
    int Rename(const char* from, const char* to) override {
        steps.push_back("rename");
        return QVFailingFileLayer::Rename(from, to);
    }
};

// One picture's save as the hidden editor run makes it: its commit may wait
// for the group; `then` hears the outcome. Answers the write's own code.
NimbErr SaveInGroup(QVSaveBatch& batch, const QString& path, const Bytes& bytes,
                    std::function<void(NimbErr)> then) {
    const QVSaveBatch::GroupScope group(batch);
    QVSaveBatch::CommitMayWait mayWait;
    QVSafeRewrite rewrite;
    NimbErr err = rewrite.Begin(path, "QVTempJPG");
    if (err == kNoErr) err = rewrite.Write(bytes);
    if (err == kNoErr) err = rewrite.Commit();
    if (err == kNoErr && mayWait.IsHeld())
        mayWait.Then([then](NimbErr outcome, const QVFileIdentity&) { then(outcome); });
    else
        then(err);
    return err;
}

// Pictures with their old and new content, and the outcome each save heard.
class Pictures {
public:
    explicit Pictures(int count) {
        for (int i = 0; i < count; ++i) {
            iPaths << iDir.Write(QStringLiteral("p%1.jpg").arg(i), Pattern(kFileBytes, uint8_t(i)));
            iOld.push_back(Pattern(kFileBytes, uint8_t(i)));
            iNew.push_back(Pattern(kFileBytes + 100, uint8_t(100 + i)));
            iOutcomes.push_back(kErrParam);
        }
    }
    void Save(QVSaveBatch& batch, int i) {
        ASSERT_EQ(SaveInGroup(batch, iPaths[i], iNew[size_t(i)],
                              [this, i](NimbErr err) { iOutcomes[size_t(i)] = err; }),
                  kNoErr);
    }
    QStringList Temps() const { return iDir.Entries().filter("QVTemp"); }

    QVTestDir iDir;
    QStringList iPaths;
    std::vector<Bytes> iOld;
    std::vector<Bytes> iNew;
    std::vector<NimbErr> iOutcomes;
};

}  // namespace

TEST(GroupCommit, FlushesEveryFileThenRenamesThenFlushesTheFolderBeforeTellingAny) {
    Pictures p(int(QVSaveBatch::GroupFiles()) + 1);
    RecordingLayer layer;
    const QVFileLayerScope scope(&layer);
    std::vector<std::string> toldAfter;
    {
        QVSaveBatch batch;
        for (int i = 0; i < int(QVSaveBatch::GroupFiles()) - 1; ++i) p.Save(batch, i);
        // Held: nothing renamed, nothing named, nobody told.
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[0]), p.iOld[0]);
        EXPECT_EQ(layer.steps, std::vector<std::string>{});
        EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
        EXPECT_EQ(p.iOutcomes[0], kErrParam);

        // The last file of a full group starts its commit on a thread of its
        // own; the saves go on meanwhile, and nobody is told yet.
        const int last = int(QVSaveBatch::GroupFiles()) - 1;
        ASSERT_EQ(SaveInGroup(batch, p.iPaths[last], p.iNew[size_t(last)],
                              [&](NimbErr err) {
                                  p.iOutcomes[size_t(last)] = err;
                                  toldAfter = layer.steps;
                              }),
                  kNoErr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (QVTestDir::ReadBytes(p.iPaths[last]) != p.iNew[size_t(last)] &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[last]), p.iNew[size_t(last)]);
        EXPECT_EQ(p.iOutcomes[0], kErrParam) << "told on the batch's thread only";

        // The next save is held for the next group; the callers of the
        // first are told at a later save's end once it is done, by the
        // latest at Finish, in order, after all of its steps.
        const size_t n = QVSaveBatch::GroupFiles();
        p.Save(batch, int(n));
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[int(n)]), p.iOld[n]);
        EXPECT_EQ(batch.Finish(), kNoErr);
        std::vector<std::string> expected(n, "file flush");
        expected.insert(expected.end(), n, "rename");
        expected.push_back("folder flush");
        EXPECT_EQ(toldAfter, expected) << "every file flushed before the first rename, the "
                                          "folder after the last, and only then told";
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(p.iOutcomes[i], kNoErr) << i;
            EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[int(i)]), p.iNew[i]) << i;
        }
        EXPECT_EQ(p.iOutcomes[n], kNoErr);
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[int(n)]), p.iNew[n]);
    }
    EXPECT_TRUE(p.Temps().isEmpty());
}

// Another program's change, removal or rename of a file while its group
// waits refuses that file alone, keeps what the other program made, and
// leaves no temporary file.
TEST(GroupCommit, AFileAnotherProgramTouchesWhileItsGroupWaitsIsRefusedAlone) {
    enum class Touch { kChanged, kRemoved, kRenamedAway };
    for (const Touch touch : {Touch::kChanged, Touch::kRemoved, Touch::kRenamedAway}) {
        SCOPED_TRACE(int(touch));
        Pictures p(3);
        const Bytes theirs = Pattern(500, 77);
        QVSaveBatch batch;
        for (int i = 0; i < 3; ++i) p.Save(batch, i);
        switch (touch) {
            case Touch::kChanged:
                p.iDir.Write("p1.jpg", theirs);
                break;
            case Touch::kRemoved:
                ASSERT_TRUE(QFile::remove(p.iPaths[1]));
                break;
            case Touch::kRenamedAway:
                ASSERT_TRUE(QFile::rename(p.iPaths[1], p.iDir.File("moved.jpg")));
                break;
        }
        EXPECT_EQ(batch.Finish(), kNoErr);
        EXPECT_EQ(p.iOutcomes, (std::vector<NimbErr>{kNoErr, kErrFileBusy, kNoErr}));
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[0]), p.iNew[0]);
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[2]), p.iNew[2]);
        switch (touch) {
            case Touch::kChanged:
                EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[1]), theirs);
                break;
            case Touch::kRemoved:
                EXPECT_FALSE(QFileInfo::exists(p.iPaths[1]));
                break;
            case Touch::kRenamedAway:
                EXPECT_FALSE(QFileInfo::exists(p.iPaths[1]));
                EXPECT_EQ(QVTestDir::ReadBytes(p.iDir.File("moved.jpg")), p.iOld[1]);
                break;
        }
        ASSERT_EQ(batch.GetFailures().size(), 1u);
        EXPECT_EQ(batch.GetFailures()[0].path, p.iPaths[1]);
        EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
    }
}

// A kill anywhere in a group's commit leaves every file old or new, and at
// most one named temporary file, which the next save's cleaner removes.
TEST(GroupCommit, AKillAnywhereInTheGroupLeavesEveryFileOldOrNew) {
    static constexpr int kKilled = 42;
    class KillingLayer : public QVFailingFileLayer {
    public:
        enum class At { kSecondFlush, kSecondNaming, kAfterSecondNaming, kAfterSecondRename };
        explicit KillingLayer(At at) : iAt(at) {}
        int Sync(int fd) override {
            if (iAt == At::kSecondFlush && ++iSyncs == 2) _exit(kKilled);
            return QVFailingFileLayer::Sync(fd);
        }
        int Link(const char* from, const char* to, int flags) override {
            const bool second = ++iLinks == 2;
            if (iAt == At::kSecondNaming && second) _exit(kKilled);
            const int linked = QVFailingFileLayer::Link(from, to, flags);
            if (iAt == At::kAfterSecondNaming && second) _exit(kKilled);
            return linked;
        }
        int Rename(const char* from, const char* to) override {
            const int renamed = QVFailingFileLayer::Rename(from, to);
            if (iAt == At::kAfterSecondRename && ++iRenames == 2) _exit(kKilled);
            return renamed;
        }

    private:
        At iAt;
        int iSyncs = 0;
        int iLinks = 0;
        int iRenames = 0;
    };
    using At = KillingLayer::At;
    for (const At at :
         {At::kSecondFlush, At::kSecondNaming, At::kAfterSecondNaming, At::kAfterSecondRename}) {
        SCOPED_TRACE(int(at));
        Pictures p(4);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KillingLayer layer(at);
            const QVFileLayerScope scope(&layer);
            QVSaveBatch batch;
            for (int i = 0; i < 4; ++i) p.Save(batch, i);
            (void)batch.Finish();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), kKilled) << "killed where asked";
        int renamed = 0;
        for (int i = 0; i < 4; ++i) {
            const Bytes now = QVTestDir::ReadBytes(p.iPaths[i]);
            EXPECT_TRUE(now == p.iOld[size_t(i)] || now == p.iNew[size_t(i)]) << i;
            renamed += now == p.iNew[size_t(i)];
        }
        EXPECT_EQ(renamed, at == At::kAfterSecondRename ? 2 : at == At::kSecondFlush ? 0 : 1);
        EXPECT_LE(p.Temps().size(), 1) << p.Temps().join(' ').toStdString();
        ASSERT_EQ(QVTempCleaner::RemoveStaleTemps(p.iDir.Path()), kNoErr);
        EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
    }
}

// A full disk commits what the group holds, and the rest of the batch goes
// one file at a time.
TEST(GroupCommit, AFullDiskCommitsTheGroupAndTheRestGoesOneAtATime) {
    Pictures p(5);
    QVFailingFileLayer layer;
    // The third file's write runs out of room.
    layer.iFailAfterBytes = int64_t(2 * p.iNew[0].size() + 10);
    const QVFileLayerScope scope(&layer);
    QVSaveBatch batch;
    p.Save(batch, 0);
    p.Save(batch, 1);
    EXPECT_EQ(
        SaveInGroup(batch, p.iPaths[2], p.iNew[2], [&p](NimbErr err) { p.iOutcomes[2] = err; }),
        kErrDiskFull);
    EXPECT_EQ(p.iOutcomes[2], kErrDiskFull);
    EXPECT_EQ(p.iOutcomes[0], kNoErr) << "committed when the full disk's save ended";
    EXPECT_EQ(p.iOutcomes[1], kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[1]), p.iNew[1]);
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[2]), p.iOld[2]);

    layer.iFailAfterBytes = -1;
    p.Save(batch, 3);
    EXPECT_EQ(p.iOutcomes[3], kNoErr) << "told at once: nothing is held back any more";
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[3]), p.iNew[3]);
    p.Save(batch, 4);
    EXPECT_EQ(batch.Finish(), kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[4]), p.iNew[4]);
    EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
}

// What the disk holds is what each caller hears: a folder whose flush failed
// leaves every picture of its group saved but not confirmed, as a single
// save would be; and a disk with room for one new copy at a time (not for a
// group's copies beside their originals) takes every picture, a picture that
// met the full disk written once more after the group's renames and the
// closes that free the replaced originals' blocks.
TEST(GroupCommit, EachPictureHearsWhatTheDiskHolds) {
    constexpr size_t kNewBytes = kFileBytes + 100;
    struct Row {
        const char* name;
        std::function<std::unique_ptr<QVFailingFileLayer>()> layer;
        NimbErr told;
    };
    const Row rows[] = {
        {"the folder flush fails",
         [] {
             auto layer = std::make_unique<QVFailingFileLayer>();
             layer->iFailFolderSync = true;
             return layer;
         },
         kErrSavedNotConfirmed},
        {"room for one new copy at a time",
         [] { return std::make_unique<QVSmallDiskLayer>(int64_t(kNewBytes + kNewBytes / 2)); },
         kNoErr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pictures p(6);
        const std::unique_ptr<QVFailingFileLayer> layer = row.layer();
        const QVFileLayerScope scope(layer.get());
        QVSaveBatch batch;
        for (int i = 0; i < 6; ++i) p.Save(batch, i);
        EXPECT_EQ(batch.Finish(), row.told);
        EXPECT_EQ(p.iOutcomes, std::vector<NimbErr>(6, row.told));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[i]), p.iNew[size_t(i)]) << i;
        EXPECT_TRUE(batch.GetFailures().empty());
        EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
    }
}

// A second rewrite of a file whose commit is held starts from what the
// first one wrote (the group goes first), and a batch that is not the
// outermost holds nothing.
TEST(GroupCommit, ASecondSaveOfAHeldFileAndAnInnerBatch) {
    Pictures p(2);
    QVSaveBatch batch;
    p.Save(batch, 0);
    p.Save(batch, 1);
    const Bytes again = Pattern(900, 5);
    NimbErr second = kErrParam;
    EXPECT_EQ(SaveInGroup(batch, p.iPaths[0], again, [&second](NimbErr err) { second = err; }),
              kNoErr);
    EXPECT_EQ(p.iOutcomes[0], kNoErr);
    EXPECT_EQ(p.iOutcomes[1], kNoErr);
    EXPECT_EQ(batch.Finish(), kNoErr);
    EXPECT_EQ(second, kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[0]), again);

    QVSaveBatch inner;
    NimbErr outcome = kErrParam;
    EXPECT_EQ(
        SaveInGroup(inner, p.iPaths[1], p.iOld[1], [&outcome](NimbErr err) { outcome = err; }),
        kNoErr);
    EXPECT_EQ(outcome, kNoErr) << "told at once";
    EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[1]), p.iOld[1]);
}

// While a group waits, the saving thread leaves each new file's writeback
// and the making of the next temporary file to the batch's thread, and goes
// on; none of that thread's descriptors outlives the group's renames: a
// caller told its picture is saved finds it unlocked (a second descriptor
// of the new file would keep its lock), however slow the writebacks.
TEST(GroupCommit, TheBatchThreadStartsWritebacksAndMakesFilesAndKeepsNoneOpen) {
    class SlowWritebacks : public QVFailingFileLayer {
    public:
        const std::thread::id saver = std::this_thread::get_id();
        std::atomic<int> writebacksBySaver{0};
        std::atomic<int> writebacksElsewhere{0};
        std::atomic<int> madeBySaver{0};
        std::atomic<int> madeElsewhere{0};

        int StartWriteback(int fd) override {
            ++(std::this_thread::get_id() == saver ? writebacksBySaver : writebacksElsewhere);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return QVFailingFileLayer::StartWriteback(fd);
        }
        int Open(const char* path, int flags, mode_t mode) override {
            if ((flags & O_TMPFILE) == O_TMPFILE)
                ++(std::this_thread::get_id() == saver ? madeBySaver : madeElsewhere);
            return QVFailingFileLayer::Open(path, flags, mode);
        }
    };
    // Whether a descriptor of ours still holds a lock on the file at `path`.
    const auto locked = [](const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
        ::close(fd);
        return held;
    };
    Pictures p(3);
    SlowWritebacks layer;
    const QVFileLayerScope scope(&layer);
    std::vector<bool> lockedWhenTold(3, true);
    {
        QVSaveBatch batch;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(SaveInGroup(batch, p.iPaths[i], p.iNew[size_t(i)],
                                  [&, i](NimbErr err) {
                                      p.iOutcomes[size_t(i)] = err;
                                      lockedWhenTold[size_t(i)] = locked(p.iPaths[i]);
                                  }),
                      kNoErr);
        EXPECT_EQ(batch.Finish(), kNoErr);
    }
    EXPECT_EQ(layer.writebacksBySaver, 0);
    EXPECT_EQ(layer.writebacksElsewhere, 3);
    EXPECT_EQ(layer.madeBySaver, 1) << "only the first save makes its own file";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.iOutcomes[size_t(i)], kNoErr) << i;
        EXPECT_FALSE(lockedWhenTold[size_t(i)]) << i;
        EXPECT_EQ(QVTestDir::ReadBytes(p.iPaths[i]), p.iNew[size_t(i)]) << i;
    }
    EXPECT_TRUE(p.Temps().isEmpty()) << p.Temps().join(' ').toStdString();
}
