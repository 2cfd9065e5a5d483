// The one program-wide watch on files and folders, with real folders and the
// system's reports: each owner hears of changes of its own paths until it lets
// go, a path stays watched while any owner follows it, and a folder the system
// stopped watching (removed and made again) is taken up by the next Watch.
// The tests wait for the system's reports, however long they take.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <functional>

#include "foundation/QVPathWatcher.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void WaitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

TEST(PathWatcher, OwnersHearOfTheirPathsUntilTheyLetGo) {
    QVEnsureTestApplication();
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
