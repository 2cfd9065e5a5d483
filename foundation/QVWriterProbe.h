#pragma once
// Whether another program still has a file open for writing, where the
// system can tell. A save into such a file loses the writer's later bytes
// (they go to the replaced file), and a caption put into a picture that is
// still being copied leaves it cut short.
//
// The form on Linux: a read lease (fcntl F_SETLEASE F_RDLCK) is refused with
// EAGAIN while any descriptor has the file open for writing. It is only a
// probe: the lease is given back (F_UNLCK) at once, with SIGIO blocked in
// this thread and a handler of ours in place where the process had none,
// since a writer's open while we hold it signals the process and SIGIO's
// default ends it. Never held across an open for writing of ours (a lease
// on a file we write is refused, and its break would stall our own writer):
// probe first, then open.
//
// Only EAGAIN means "a writer has it open". Everything else is "cannot
// tell", and the caller relies on its other checks (the file's size and
// times standing still):
// - EACCES, EPERM: another user's file, and no lease capability;
// - EINVAL, ENOLCK: the file system takes no leases, or leases are off;
// - a network or FUSE file system (NFS, SMB/CIFS, FUSE, 9p, Ceph; by
//   statfs): a lease granted there knows nothing of other machines;
// - a file system that refused even a lease on a file the program had just
//   made and closed (some overlay file systems answer EAGAIN to every
//   lease); each file system is asked once, in the folder of the first file
//   probed on it, and a folder where no such file can be made is not asked;
// - a name that is no regular file, or that cannot be opened for reading.
// Thread-safe.

#include <functional>
#include <optional>

#include "nimb/NimbTypes.h"

class QVWriterProbe {
public:
    enum class Answer {
        kNoWriter,    // nobody has it open for writing
        kWriterOpen,  // some descriptor has it open for writing
        kCannotTell,
    };

    // The name is followed if it is a symbolic link.
    static Answer Probe(const NimbWString& path);

    // The first step of every save into an existing file: kErrFileBeingWritten
    // when another program has it open for writing, else kNoErr (a missing
    // file too: the save's own checks tell). A commit of this file that the
    // thread's save batch holds back keeps it open for its lock: the batch
    // commits first, as the save would.
    [[nodiscard]] static NimbErr CheckBeforeSave(const NimbWString& path);

    // An open for writing without blocking fails with EWOULDBLOCK while
    // anyone holds a read lease on the file, also a probe's of a moment (of
    // another thread, or another copy of the program): calls `open` (which
    // answers a descriptor or -1 and errno) again for a few milliseconds
    // while it fails so.
    [[nodiscard]] static int OpenPastProbes(const std::function<int()>& open);

    // Test seam for the system's answer to a read lease (CI runs as root,
    // which always gets one): called with whether the lease is the one-time
    // check of a file system on a file of our own; answers the errno the
    // lease gets (0: granted), or nothing for the real call. Setting it
    // (or clearing it) forgets what was learnt about each file system.
    using LeaseSeam = std::function<std::optional<int>(bool fileSystemCheck)>;
    static void SetLeaseSeamForTest(LeaseSeam seam);
};
