#pragma once
// The calls through which the program's file writes reach the file system:
// picture rewrites, stored settings and the class library's own files alike.
// The default layer calls the system; tests install one that fails after N
// bytes, on flush or on rename, to show that a failed save leaves the
// original intact. It lives in the class library so that the preference
// file, the lowest of the files written, goes through it as well.

#include <sys/types.h>

struct flock;

#include <cstddef>
#include <cstdint>

#include "nimb/NimbTypes.h"

struct stat;

class NimbFileLayer {
public:
    virtual ~NimbFileLayer();

    // Each returns what the system call of the same name returns (-1 and errno on failure).
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual int Close(int fd);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t PRead(int fd, void* buffer, size_t count, off_t offset);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    virtual ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset);
    virtual off_t Seek(int fd, off_t offset, int whence);
    virtual int Truncate(int fd, off_t length);
    virtual int Sync(int fd);
    // sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE): starts writing the
    // file's dirty pages without waiting for them, so the later Sync finds
    // the work under way. Nothing is promised on disk by it.
    virtual int StartWriteback(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int ChangeMode(int fd, mode_t mode);
    // copy_file_range; callers fall back to read and write when it fails with
    // EXDEV, ENOSYS, EINVAL or EOPNOTSUPP.
    virtual ssize_t CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut, size_t count);
    // linkat(AT_FDCWD, from, AT_FDCWD, to, flags): gives an unnamed file its name.
    virtual int Link(const char* from, const char* to, int flags);
    // fcntl with a lock command (F_OFD_SETLK, F_OFD_GETLK, ...).
    virtual int LockControl(int fd, int command, struct flock* lock);
    // fsetxattr with no flags.
    virtual int SetXattr(int fd, const char* name, const void* value, size_t size);
    // fstat: the version a write of ours left, taken from its descriptor.
    virtual int FStat(int fd, struct stat* st);

    // The status code for the errno of a failed call. A failure that left
    // errno unset is still a failure: 0 gives kErrIO, never kNoErr.
    static NimbErr ErrorOf(int error);

    // The layer in use (the system layer unless a test installed another).
    static NimbFileLayer& Get();
    // Installs a layer (null restores the system layer); answers the previous one.
    // The caller keeps ownership of the layer it installs.
    static NimbFileLayer* Install(NimbFileLayer* layer);
};

// Installs a layer for one scope.
class NimbFileLayerScope {
public:
    explicit NimbFileLayerScope(NimbFileLayer* layer) : iPrevious(NimbFileLayer::Install(layer)) {}
    ~NimbFileLayerScope() { NimbFileLayer::Install(iPrevious); }
    NimbFileLayerScope(const NimbFileLayerScope&) = delete;
    NimbFileLayerScope& operator=(const NimbFileLayerScope&) = delete;

private:
    NimbFileLayer* iPrevious;
};
