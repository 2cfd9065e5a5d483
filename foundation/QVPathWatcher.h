#pragma once
// One watch on files and folders for the whole program. Each owner names the
// paths it follows and a function; the function is called on the
// user-interface thread, from the event loop, when one of the paths changes:
// an entry of a watched folder added, removed or renamed, a watched file
// written, its attributes changed, or the path itself removed or replaced.
// One system watch (a QFileSystemWatcher) serves every owner, so many open
// galleries do not use up the system's watch instances.
//
// Events are hints. A folder's files written in place do not reach the
// folder's watch, and where the system gives no events (no Qt application
// yet, a file system without notifications, the system's watch limit
// reached) Watch answers false: the owner's own periodic check stays the
// bound on how late a change is seen. A path the system stops watching (it
// was removed or replaced) is watched again by the owner's next Watch.

#include <QString>
#include <QStringList>
#include <functional>

class QVPathWatcher {
public:
    using Changed = std::function<void(const QString& path)>;

    // Follows `paths` for `owner` in place of what it followed before; an
    // empty list ends its watch. Answers whether every path is watched.
    static bool Watch(const void* owner, const QStringList& paths, Changed changed);
    static void Unwatch(const void* owner);
    // Whether the system currently watches `path` for anyone.
    static bool IsWatched(const QString& path);
};
