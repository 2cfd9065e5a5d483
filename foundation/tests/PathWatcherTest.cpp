// The one program-wide watch on files and folders, with real folders and the
// system's reports: each owner hears of changes of its own paths until it lets
// go, a path stays watched while any owner follows it, and a folder the system
// stopped watching (removed and made again) is taken up by the next Watch.
// The tests wait for the system's reports, however long they take.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <functional>
#include <string>

#include "foundation/QVPathWatcher.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void WaitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

// Through inotify and through the watch it falls back to where the system
// gives no inotify instance.
class PathWatcherBoth : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        QVPathWatcher::UseFallbackForTest(GetParam());
    }
    void TearDown() override { QVPathWatcher::UseFallbackForTest(false); }
};

static std::string EngineName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Fallback" : "Inotify";
}

INSTANTIATE_TEST_SUITE_P(Engines, PathWatcherBoth, ::testing::Values(false, true), EngineName);

TEST_P(PathWatcherBoth, OwnersHearOfTheirPathsUntilTheyLetGo) {
    EXPECT_EQ(QVPathWatcher::ReportsWrites(), !GetParam());
    QVTestDir dir;
    const QString shared = dir.File("shared");
    const QString own = dir.File("own");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(own));
    int first = 0, second = 0;
    QStringList heard;
    ASSERT_TRUE(QVPathWatcher::Watch(&first, {shared}, [&](const QString&) { ++first; }));
    ASSERT_TRUE(QVPathWatcher::Watch(&second, {shared, own}, [&](const QString& path) {
        ++second;
        heard << path;
    }));

    dir.Write("shared/a.jpg", QByteArray("a"));
    WaitUntil([&] { return first > 0 && second > 0; });
    EXPECT_EQ(heard.last(), shared);

    // The first lets go: the folder stays watched for the second, which alone hears.
    QVPathWatcher::Unwatch(&first);
    EXPECT_TRUE(QVPathWatcher::IsWatched(shared));
    const int firstBefore = first, secondBefore = second;
    dir.Write("shared/b.jpg", QByteArray("b"));
    WaitUntil([&] { return second > secondBefore; });
    EXPECT_EQ(first, firstBefore);

    // A new list replaces the old one: the shared folder is no one's any more.
    ASSERT_TRUE(QVPathWatcher::Watch(&second, {own}, [&](const QString& path) {
        ++second;
        heard << path;
    }));
    EXPECT_FALSE(QVPathWatcher::IsWatched(shared));
    EXPECT_TRUE(QVPathWatcher::IsWatched(own));

    // Removed and made again: the system has let go of it; the next Watch takes it up.
    ASSERT_TRUE(QDir(own).removeRecursively());
    WaitUntil([&] { return !QVPathWatcher::IsWatched(own); });
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QVPathWatcher::Watch(&second, {own}, [&](const QString& path) {
        ++second;
        heard << path;
    }));
    EXPECT_TRUE(QVPathWatcher::IsWatched(own));
    const int beforeNew = second;
    dir.Write("own/c.jpg", QByteArray("c"));
    WaitUntil([&] { return second > beforeNew; });
    EXPECT_EQ(heard.last(), own);

    // An empty list ends the watch.
    ASSERT_TRUE(QVPathWatcher::Watch(&second, {}, {}));
    EXPECT_FALSE(QVPathWatcher::IsWatched(own));
}

// Files written in place reach the owners that asked for writes; the file
// browser's kind of owner, the program's temporary files and its own saves
// do not. Reports of one instance come in order: once a later write is
// heard, an earlier one that was not heard never will be.
TEST(PathWatcher, WritesInPlaceReachOnlyThoseWhoAskedAndNeverOurOwn) {
    QVEnsureTestApplication();
    if (!QVPathWatcher::ReportsWrites()) GTEST_SKIP() << "no inotify here";
    QVTestDir dir;
    const QString shown = dir.File("shown");
    const QString listed = dir.File("listed");
    const QString own = dir.File("own");
    const QString shownPicture = dir.Write("shown/a.jpg", QByteArray("old"));
    const QString listedPicture = dir.Write("listed/a.jpg", QByteArray("old"));
    const QString ownPicture = dir.Write("own/a.jpg", QByteArray("old"));
    int shownHeard = 0, listedHeard = 0, ownHeard = 0, browserHeard = 0;
    using Events = QVPathWatcher::Events;
    ASSERT_TRUE(QVPathWatcher::Watch(
        &shownHeard, {shown}, [&](const QString&) { ++shownHeard; }, Events::kEntriesAndWrites));
    ASSERT_TRUE(
        QVPathWatcher::Watch(&listedHeard, {listed}, [&](const QString&) { ++listedHeard; }));
    ASSERT_TRUE(QVPathWatcher::Watch(
        &ownHeard, {own}, [&](const QString&) { ++ownHeard; }, Events::kEntriesAndWrites));
    // The file browser lists the folder a gallery shows.
    ASSERT_TRUE(
        QVPathWatcher::Watch(&browserHeard, {shown}, [&](const QString&) { ++browserHeard; }));
    const auto rewrite = [](const QString& path, const char* bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));  // in place: no entry changes
        file.write(bytes);
    };

    rewrite(listedPicture, "new");
    rewrite(ownPicture, "ours");
    QVPathWatcher::NoteOwnWrite(ownPicture);
    dir.Write("own/QVTempJPG7", QByteArray("a save's temporary copy"));
    ASSERT_TRUE(QFile::remove(dir.File("own/QVTempJPG7")));
    rewrite(shownPicture, "new");
    WaitUntil([&] { return shownHeard > 0; });
    EXPECT_EQ(listedHeard, 0);
    EXPECT_EQ(browserHeard, 0);
    EXPECT_EQ(ownHeard, 0);

    // Another program's write after ours is told.
    rewrite(ownPicture, "theirs");
    WaitUntil([&] { return ownHeard > 0; });
    for (const void* owner : {(const void*)&shownHeard, (const void*)&listedHeard,
                              (const void*)&ownHeard, (const void*)&browserHeard})
        QVPathWatcher::Unwatch(owner);
    EXPECT_FALSE(QVPathWatcher::IsWatched(shown));
}
