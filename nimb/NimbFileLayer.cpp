/*
 * Forwards each file operation to its system call through a virtual method, so an installed layer
 * can replace any of them. Callers reach the current layer through Get and turn errno into a
 * status code with ErrorOf, before another call can change errno. Nothing is retried or completed
 * here: an EINTR failure or a short read or write reaches the caller as the system reported it.
 */
#include "nimb/NimbFileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
// Null means the system layer. The pointer is not owned, so a layer must be uninstalled before it
// is destroyed, or Get would answer a dangling reference.
NimbFileLayer* gInstalled = nullptr;

NimbFileLayer& SystemLayer() {
    static NimbFileLayer layer;
    return layer;
}
}  // namespace

NimbFileLayer::~NimbFileLayer() = default;

int NimbFileLayer::Open(const char* path, int flags, mode_t mode) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec. The mode matters
    // only when the flags can create a file.
    return ::open(path, flags | O_CLOEXEC, mode);
}
int NimbFileLayer::Close(int fd) { return ::close(fd); }
ssize_t NimbFileLayer::Read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}
ssize_t NimbFileLayer::PRead(int fd, void* buffer, size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}
ssize_t NimbFileLayer::Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
ssize_t NimbFileLayer::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
off_t NimbFileLayer::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int NimbFileLayer::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int NimbFileLayer::Sync(int fd) { return ::fsync(fd); }
int NimbFileLayer::StartWriteback(int fd) {
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
int NimbFileLayer::Rename(const char* from, const char* to) { return ::rename(from, to); }
int NimbFileLayer::Unlink(const char* path) { return ::unlink(path); }
int NimbFileLayer::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t NimbFileLayer::CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                                 size_t count) {
    // With a null offset pointer the descriptor's own position is used and advanced; otherwise the
    // pointed-to offset is updated instead.
    return ::copy_file_range(fdIn, offsetIn, fdOut, offsetOut, count, 0);
}

int NimbFileLayer::Link(const char* from, const char* to, int flags) {
    // Unlike Rename, which replaces an existing file, this fails with EEXIST when the target name
    // is taken.
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int NimbFileLayer::LockControl(int fd, int command, struct flock* lock) {
    return ::fcntl(fd, command, lock);
}
int NimbFileLayer::SetXattr(int fd, const char* name, const void* value, size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}
int NimbFileLayer::FStat(int fd, struct stat* st) { return ::fstat(fd, st); }

NimbFileLayer& NimbFileLayer::Get() { return gInstalled ? *gInstalled : SystemLayer(); }

// Answering the previous layer lets installs nest, provided they are undone in reverse order, as
// NimbFileLayerScope does.
NimbFileLayer* NimbFileLayer::Install(NimbFileLayer* layer) {
    NimbFileLayer* previous = gInstalled;
    gInstalled = layer;
    return previous;
}

NimbErr NimbFileLayer::ErrorOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return kErrDiskFull;
        case ENOENT:
        case ENOTDIR:
            return kErrFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrPermission;
        case EEXIST:
        // Renaming onto a folder with contents may report either code, so both mean that the
        // target is taken.
        case ENOTEMPTY:
            return kErrDuplicateFile;
        case EBUSY:
        case ETXTBSY:
            return kErrFileBusy;
        case EBADF:
            return kErrNotOpen;
        case EINVAL:
        case ENAMETOOLONG:
        case EISDIR:
            return kErrParam;
        case ENOMEM:
            return kErrMemFull;
        default:
            return kErrIO;
    }
}
