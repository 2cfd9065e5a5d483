#pragma once
// One watch on files and folders for the whole program. Each owner names the
// paths it follows and a function; the function is called on the
// user-interface thread, from the event loop, when one of the paths changes:
// an entry of a watched folder added, removed or renamed, a watched file
// written, its attributes changed, or the path itself removed or replaced.
// An owner that shows a folder's pictures (a gallery, Vigilo) also asks for
// the folder's files closed after writing (Events::kEntriesAndWrites), so a
// picture another program rewrote in place is seen within moments; others
// (the file browser's many parent folders) do not, which keeps the program
// quiet while other programs write there.
//
// One system watch serves every owner, so many open galleries do not use up
// the system's watch instances: one inotify instance (the system's limit of
// instances is shared by the whole desktop), read through a socket notifier,
// its reports gathered for a moment and told once per path; where inotify
// cannot be had, a QFileSystemWatcher, which tells no writes in place. What
// the program writes itself is not told: its temporary files by their names
// (QVTempCleaner::IsTempItemName), the files its saves replaced or wrote
// into by their version just after the save (NoteOwnWrite).
//
// Events are hints. Where the system gives no events (no Qt application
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
    enum class Events {
        kEntries,           // entries added, removed, renamed; a watched file written
        kEntriesAndWrites,  // and, in a watched folder, a file closed after writing
    };

    // Follows `paths` for `owner` in place of what it followed before; an
    // empty list ends its watch. Answers whether every path is watched.
    static bool Watch(const void* owner, const QStringList& paths, Changed changed,
                      Events events = Events::kEntries);
    static void Unwatch(const void* owner);
    // Whether the system currently watches `path` for anyone.
    static bool IsWatched(const QString& path);
    // Whether the system watch reports files closed after writing (false
    // where it fell back to the QFileSystemWatcher).
    static bool ReportsWrites();

    // Test hook: the system watch made from now on is the fallback (true)
    // or inotify (false); the watch there is goes, with everyone's paths.
    static void UseFallbackForTest(bool fallback);

    // The program has just written the file at `path` itself (a save's
    // rename or in-place write): reports of the file while it is at this
    // version are not told. Any thread.
    static void NoteOwnWrite(const QString& path);
};
