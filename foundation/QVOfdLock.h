#pragma once
// Whole-file locks on an open file description (F_OFD_SETLK). Unlike the
// older per-process locks they belong to the descriptor's open file
// description: two descriptors opened separately conflict even within one
// process, and closing some other descriptor of the file never drops them.
// The lock goes when the last descriptor of the description is closed (or on
// Release).
//
// Locks are advisory: they order our own saves (in this and other processes,
// on this or another workstation where the file system passes them on); a
// program that does not lock is caught by the identity check instead.

#include <chrono>

#include "nimb/NimbTypes.h"

class QVOfdLock {
public:
    enum class Kind { kShared, kExclusive };
    // How long a refused lock is retried before the file counts as busy.
    static constexpr std::chrono::milliseconds kDefaultWait{200};

    // Codes: kNoErr (held), kErrFileBusy (another description holds a
    // conflicting lock for longer than `wait`), kErrUnsupported (the file
    // system keeps no locks: the caller relies on the identity check alone),
    // else the errno's code. A shared lock needs a readable descriptor, an
    // exclusive one a writable descriptor.
    [[nodiscard]] static NimbErr Acquire(int fd, Kind kind,
                                         std::chrono::milliseconds wait = kDefaultWait);
    // Drops this description's lock; closing the descriptor does as well.
    static void Release(int fd);
};
