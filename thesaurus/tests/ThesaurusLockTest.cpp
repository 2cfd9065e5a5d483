// The lock of the shared thesaurus: one holder at a time (also across
// processes), who holds it is told, a holder that died releases it, and on a
// file system without locks an exclusive file is taken over only when its
// holder provably is gone or the user agrees.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVThesaurusLock.h"

namespace {

// A process that exits at once: its id is free afterwards.
pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

QString ThisHost() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return QString::fromUtf8(name);
}

void Forge(const QString& path, const QString& host, int64_t pid) {
    QVThesaurusLock::Holder holder;
    holder.host = host;
    holder.pid = pid;
    holder.user = QStringLiteral("ghost");
    holder.start = QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05Z"), Qt::ISODate);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(holder.Serialize());
}

}  // namespace

TEST(ThesaurusLock, TwoHoldersCannotBothHoldItAndTheSecondLearnsWho) {
    QVTestDir dir;
    const QString shared = dir.File("Thesaurus");
    QVThesaurusLock first;
    QVThesaurusLock::Holder other;
    ASSERT_EQ(first.Acquire(shared, nullptr, other), kNoErr);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(first.UsesExclusiveFile());

    // A second open file description, as a second program instance has.
    QVThesaurusLock second;
    EXPECT_EQ(second.Acquire(shared, nullptr, other), kErrFileBusy);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(other.pid, getpid());
    EXPECT_EQ(other.host, ThisHost());
    EXPECT_TRUE(other.start.isValid());
    EXPECT_TRUE(other.Describe().contains(QString::number(getpid())));

    first.Release();
    EXPECT_EQ(second.Acquire(shared, nullptr, other), kNoErr);
    // The lock file itself stays; the thesaurus beside it is never it.
    EXPECT_TRUE(QFile::exists(QVThesaurusLock::LockPathFor(shared)));
}

TEST(ThesaurusLock, AnotherProcessHoldingItRefusesUsUntilItIsKilled) {
    QVTestDir dir;
    const QString shared = dir.File("Thesaurus");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        QVThesaurusLock lock;
        QVThesaurusLock::Holder other;
        const char ok = lock.Acquire(shared, nullptr, other) == kNoErr ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    QVThesaurusLock mine;
    QVThesaurusLock::Holder other;
    EXPECT_EQ(mine.Acquire(shared, nullptr, other), kErrFileBusy);
    EXPECT_EQ(other.pid, child);

    // Killed without releasing: the system drops its lock, no question asked.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    int asked = 0;
    EXPECT_EQ(mine.Acquire(
                  shared, [&](const auto&) { return ++asked, false; }, other),
              kNoErr);
    EXPECT_EQ(asked, 0);
}

TEST(ThesaurusLock, WithoutFileLocksAnExclusiveFileIsUsedAndLeftOnesAreTakenOverByTheRules) {
    QVTestDir dir;
    const QString shared = dir.File("Thesaurus");
    const QString exclusive = QVThesaurusLock::ExclusivePathFor(shared);
    QVFailingFileLayer layer;
    layer.iLockErrno = EINVAL;  // the file system keeps no locks
    QVFileLayerScope scope(&layer);

    struct Case {
        const char* name;
        QString host;
        bool deadProcess;
        bool answer;
        NimbErr expected;
        int questions;
    };
    const Case cases[] = {
        {"this host, process gone: taken over at once", ThisHost(), true, false, kNoErr, 0},
        {"another host: taken over after asking", "elsewhere.example", true, true, kNoErr, 1},
        {"another host, the user says no", "elsewhere.example", true, false, kErrUserCancelled, 1},
        {"this host, process alive: asked", ThisHost(), false, false, kErrUserCancelled, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forge(exclusive, c.host, c.deadProcess ? DeadPid() : getppid());
        QVThesaurusLock lock;
        QVThesaurusLock::Holder other;
        QStringList questions;
        const NimbErr err = lock.Acquire(
            shared,
            [&](const QVThesaurusLock::Holder& holder) {
                questions << holder.Describe();
                return c.answer;
            },
            other);
        EXPECT_EQ(err, c.expected);
        ASSERT_EQ(questions.size(), c.questions);
        // The question names the holder.
        for (const QString& q : questions) {
            EXPECT_TRUE(q.contains(QStringLiteral("ghost"))) << q.toStdString();
            EXPECT_TRUE(q.contains(c.host)) << q.toStdString();
        }
        EXPECT_EQ(lock.IsHeld(), err == kNoErr);
        if (err == kNoErr) {
            EXPECT_TRUE(lock.UsesExclusiveFile());
            // Now ours: a second holder is refused and sees us.
            QVThesaurusLock second;
            EXPECT_EQ(second.Acquire(shared, nullptr, other), kErrFileBusy);
            EXPECT_EQ(other.pid, getpid());
            lock.Release();
            EXPECT_FALSE(QFile::exists(exclusive));
        } else {
            QFile::remove(exclusive);
        }
    }
}

TEST(ThesaurusLock, LockFilesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
    struct Case {
        const char* name;
        bool exclusive;  // the file system keeps no locks: the exclusive file is used
        NimbErr expected;
    };
    // A pipe opened for reading would wait for a writer for good.
    const Case cases[] = {
        {"a pipe as the lock file", false, kErrNotAFile},
        {"a pipe as the exclusive holder file", true, kErrFileBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString shared = dir.File("Thesaurus");
        const QString planted = c.exclusive ? QVThesaurusLock::ExclusivePathFor(shared)
                                            : QVThesaurusLock::LockPathFor(shared);
        ASSERT_EQ(mkfifo(QFile::encodeName(planted).constData(), 0644), 0);
        QVFailingFileLayer layer;
        if (c.exclusive) layer.iLockErrno = EINVAL;
        QVFileLayerScope scope(&layer);
        QVThesaurusLock lock;
        QVThesaurusLock::Holder other;
        EXPECT_EQ(lock.Acquire(shared, nullptr, other), c.expected);
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_TRUE(other.host.isEmpty());
    }
}
