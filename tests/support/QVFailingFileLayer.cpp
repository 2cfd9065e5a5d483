/*
 * Sits over QVFileLayer and decides from the public fields, call by call, whether to fail with an
 * errno or to pass the call on. Reads, writes and copies share one path: Interrupt, then Cap, then
 * Allow or AllowRead, then the base call with the count that is left. The bytes the base call
 * reports are added to the totals, which the next limit check uses.
 */
#include "tests/support/QVFailingFileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cstring>

bool QVFailingFileLayer::Interrupt() {
    ++iTransferCalls;
    // With 3, calls 3, 6 and 9 are interrupted. Reads, writes and copies share the counter, so a
    // retry of call 3 goes through as call 4.
    if (iInterruptEvery <= 0 || iTransferCalls % iInterruptEvery != 0) return false;
    errno = EINTR;
    return true;
}

size_t QVFailingFileLayer::Cap(size_t count) const {
    return iMaxTransfer > 0 && count > iMaxTransfer ? iMaxTransfer : count;
}

ssize_t QVFailingFileLayer::Allow(size_t count) {
    if (iFailAfterBytes < 0) return ssize_t(count);
    // With a limit of 100 and 90 bytes written, a request for 25 is cut to 10; the call after it
    // finds nothing left and fails.
    const int64_t left = iFailAfterBytes - iBytesWritten;
    if (left <= 0) {
        errno = ENOSPC;
        return -1;
    }
    // left is above zero here, so the cast to unsigned keeps its value.
    return ssize_t(count < uint64_t(left) ? count : size_t(left));
}

ssize_t QVFailingFileLayer::AllowRead(size_t count) {
    if (iFailReadAfterBytes < 0) return ssize_t(count);
    const int64_t left = iFailReadAfterBytes - iBytesRead;
    if (left <= 0) {
        // Running out is an error, not the 0 that would look like the end of the file.
        errno = EIO;
        return -1;
    }
    return ssize_t(count < uint64_t(left) ? count : size_t(left));
}

ssize_t QVFailingFileLayer::Write(int fd, const void* buffer, size_t count) {
    if (Interrupt()) return -1;
    const ssize_t n = Allow(Cap(count));
    if (n < 0) return n;
    const ssize_t done = QVFileLayer::Write(fd, buffer, size_t(n));
    if (done > 0) iBytesWritten += done;
    return done;
}

ssize_t QVFailingFileLayer::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
    if (Interrupt()) return -1;
    const ssize_t n = Allow(Cap(count));
    if (n < 0) return n;
    const ssize_t done = QVFileLayer::PWrite(fd, buffer, size_t(n), offset);
    // Shares its total with Write and ignores the offset, so writing the same place twice counts
    // twice.
    if (done > 0) iBytesWritten += done;
    return done;
}

ssize_t QVFailingFileLayer::Read(int fd, void* buffer, size_t count) {
    if (Interrupt()) return -1;
    const ssize_t n = AllowRead(Cap(count));
    if (n < 0) return n;
    const ssize_t done = QVFileLayer::Read(fd, buffer, size_t(n));
    if (done > 0) iBytesRead += done;
    return done;
}

ssize_t QVFailingFileLayer::PRead(int fd, void* buffer, size_t count, off_t offset) {
    if (Interrupt()) return -1;
    const ssize_t n = AllowRead(Cap(count));
    if (n < 0) return n;
    const ssize_t done = QVFileLayer::PRead(fd, buffer, size_t(n), offset);
    if (done > 0) iBytesRead += done;
    return done;
}

ssize_t QVFailingFileLayer::CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                                      size_t count) {
    // Comes before Interrupt, so a copy refused this way does not advance iTransferCalls.
    if (iCopyRangeErrno != 0) {
        errno = iCopyRangeErrno;
        return -1;
    }
    if (Interrupt()) return -1;
    // An in-kernel copy both reads and writes: either limit applies.
    const ssize_t readable = AllowRead(Cap(count));
    if (readable < 0) return readable;
    // The read allowance is the request for the write allowance, so the smaller wins: of 100 bytes
    // with 60 readable and 40 writable, 40 are copied.
    const ssize_t n = Allow(size_t(readable));
    if (n < 0) return n;
    const ssize_t done = QVFileLayer::CopyRange(fdIn, offsetIn, fdOut, offsetOut, size_t(n));
    if (done > 0) {
        iBytesWritten += done;
        iBytesRead += done;
    }
    return done;
}

int QVFailingFileLayer::Sync(int fd) {
    struct stat st {};
    // Asks the system directly, so iFailStat has no say here; a descriptor that cannot be looked
    // up counts as no folder.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (iFailSync || (iFailFolderSync && folder)) {
        errno = EIO;
        return -1;
    }
    return QVFileLayer::Sync(fd);
}

int QVFailingFileLayer::Rename(const char* from, const char* to) {
    if (iFailRename || iFailRenamesAfter == 0) {
        errno = EIO;
        return -1;
    }
    // Counts down to 0 and stays there: with 2, two renames pass on and the third and later ones
    // fail. A rename the base call fails is counted too.
    if (iFailRenamesAfter > 0) --iFailRenamesAfter;
    return QVFileLayer::Rename(from, to);
}

int QVFailingFileLayer::ChangeMode(int fd, mode_t mode) {
    if (iFailChangeMode) {
        errno = EPERM;
        return -1;
    }
    return QVFileLayer::ChangeMode(fd, mode);
}

int QVFailingFileLayer::Open(const char* path, int flags, mode_t mode) {
    // On Linux O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for
    // any shared bit would also refuse opening a folder.
    if (iRefuseTmpFile && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return QVFileLayer::Open(path, flags, mode);
}

int QVFailingFileLayer::Link(const char* from, const char* to, int flags) {
    if (iFailLink) {
        errno = EIO;
        return -1;
    }
    return QVFileLayer::Link(from, to, flags);
}

int QVFailingFileLayer::LockControl(int fd, int command, struct flock* lock) {
    // Queries and unlocks do not call the observer, but a lock that iLockErrno then refuses does.
    // Only the descriptor is known here, so the path comes from its link under /proc.
    if (iBeforeLock && lock && lock->l_type != F_UNLCK && command != F_OFD_GETLK &&
        command != F_GETLK)
        iBeforeLock(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)));
    if (iLockErrno != 0) {
        errno = iLockErrno;
        return -1;
    }
    return QVFileLayer::LockControl(fd, command, lock);
}

int QVFailingFileLayer::SetXattr(int fd, const char* name, const void* value, size_t size) {
    // Comparing only the prefix's length lets "user." match "user.note"; a null prefix turns the
    // check off.
    if (iFailXattrPrefix &&
        std::strncmp(name, iFailXattrPrefix, std::strlen(iFailXattrPrefix)) == 0) {
        errno = EPERM;
        return -1;
    }
    return QVFileLayer::SetXattr(fd, name, value, size);
}

int QVFailingFileLayer::FStat(int fd, struct stat* st) {
    if (iFailStat) {
        errno = EIO;
        return -1;
    }
    return QVFileLayer::FStat(fd, st);
}
