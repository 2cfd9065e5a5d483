/*
 * Takes and drops whole-file locks without blocking in the kernel: Acquire asks, sleeps and asks
 * again until its deadline. Only a conflicting lock is waited for; other errors end the call, save
 * an interruption, which is retried at once. Locks do not nest: a second Acquire on the same
 * description converts the lock held, and one Release drops it.
 */
#include "foundation/QVOfdLock.h"

#include <fcntl.h>

#include <cerrno>
#include <thread>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"

namespace {
// Pause between two tries of a refused lock.
constexpr std::chrono::milliseconds kRetryPause{10};

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however the file grows
    lock.l_pid = 0;  // required by OFD locks
    return lock;
}

bool IsUnsupported(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}
}  // namespace

NimbErr QVOfdLock::Acquire(int fd, Kind kind, std::chrono::milliseconds wait) {
    if (fd < 0) return kErrNotOpen;
    QVFileLayer& layer = QVFileLayer::Get();
    // Compared only after a refused try, so even a zero wait makes one attempt.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        struct flock lock = WholeFile(kind == Kind::kExclusive ? F_WRLCK : F_RDLCK);
        if (layer.LockControl(fd, F_OFD_SETLK, &lock) == 0) return kNoErr;
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == EINTR) continue;
        if (IsUnsupported(error)) return kErrUnsupported;
        if (error != EAGAIN && error != EACCES) return QVErrFromErrno(error);
        if (std::chrono::steady_clock::now() >= deadline) return kErrFileBusy;
        std::this_thread::sleep_for(kRetryPause);
    }
}

void QVOfdLock::Release(int fd) {
    if (fd < 0) return;
    struct flock lock = WholeFile(F_UNLCK);
    (void)QVFileLayer::Get().LockControl(fd, F_OFD_SETLK, &lock);
}
