#pragma once
// A file layer that fails on demand: after a number of written bytes, on
// flush, on rename or on a chosen read. It can also behave as a slow or busy
// system does without failing: short transfers, interrupted calls, no
// in-kernel copy. Install it with QVFileLayerScope.

#include <QString>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "foundation/QVFileLayer.h"

class QVFailingFileLayer : public QVFileLayer {
public:
    // Writes succeed until this many bytes in all were written; then ENOSPC.
    // A negative value never fails.
    int64_t iFailAfterBytes = -1;
    bool iFailSync = false;
    bool iFailRename = false;
    // Renames succeed this many times, then fail (EIO); negative never.
    int iFailRenamesAfter = -1;
    bool iFailChangeMode = false;
    // Only the flush of a folder fails (after a rename, the file is saved).
    bool iFailFolderSync = false;
    // The file system knows no unnamed temporary files (O_TMPFILE: EOPNOTSUPP).
    bool iRefuseTmpFile = false;
    bool iFailLink = false;
    // Lock commands fail with this errno when non-zero (EINVAL: no locks here).
    int iLockErrno = 0;
    // Called with the file's path before a lock is set on it: a save locks
    // the file it replaces, and a test changes the file there as another
    // program would while the save is under way.
    std::function<void(const QString& path)> iBeforeLock;
    // Setting an extended attribute whose name starts so fails with EPERM.
    const char* iFailXattrPrefix = nullptr;
    // Reads fail (EIO) once this many bytes were read; negative never.
    int64_t iFailReadAfterBytes = -1;
    // Every Nth read, write or copy call fails with EINTR before moving a
    // byte; 0 never (1 would never let a call through).
    int iInterruptEvery = 0;
    // A read, write or copy call moves at most this many bytes; 0 no limit.
    size_t iMaxTransfer = 0;
    // In-kernel copies fail with this errno (EXDEV: another volume); 0 never.
    int iCopyRangeErrno = 0;

    // Looking up the version a write left (FStat) fails (EIO).
    bool iFailStat = false;

    int64_t iBytesWritten = 0;
    int64_t iBytesRead = 0;
    int64_t iTransferCalls = 0;

    ssize_t Write(int fd, const void* buffer, size_t count) override;
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
    ssize_t Read(int fd, void* buffer, size_t count) override;
    ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override;
    ssize_t CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                      size_t count) override;
    int Sync(int fd) override;
    int Rename(const char* from, const char* to) override;
    int ChangeMode(int fd, mode_t mode) override;
    int Open(const char* path, int flags, mode_t mode) override;
    int Link(const char* from, const char* to, int flags) override;
    int LockControl(int fd, int command, struct flock* lock) override;
    int SetXattr(int fd, const char* name, const void* value, size_t size) override;
    int FStat(int fd, struct stat* st) override;

private:
    // Counts a read, write or copy call; true with errno EINTR when it is interrupted.
    bool Interrupt();
    size_t Cap(size_t count) const;
    // How many of `count` bytes may still be written; -1 with errno set when none.
    ssize_t Allow(size_t count);
    ssize_t AllowRead(size_t count);
};
