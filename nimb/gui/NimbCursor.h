#pragma once
// The pointer shape during long work. Set and Reset pair up like brackets:
// nested operations that each show the watch cursor leave it up until the
// outermost one resets, and a Reset too many does nothing. Without a GUI
// application both do nothing, so headless code may call them freely.

#include <QCursor>

class NimbCursor {
public:
    static QCursor GetWatchCursor();
    static QCursor GetArrowCursor();
    static void Set(const QCursor& cursor);
    static void Reset();
    // The watch cursor; nothing without a GUI application (a cursor cannot
    // even be made there).
    static void SetWatch();
    // How many Sets are waiting for their Reset.
    static int GetDepth();

    // Shows the watch cursor for the life of the guard.
    class WatchGuard {
    public:
        WatchGuard() { SetWatch(); }
        ~WatchGuard() { Reset(); }
        WatchGuard(const WatchGuard&) = delete;
        WatchGuard& operator=(const WatchGuard&) = delete;
    };
};
