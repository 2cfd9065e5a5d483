/*
 * Passes each file operation to its system call and holds the layer that callers get. Failures
 * follow the system's convention, a negative result with errno set; callers turn errno into their
 * codes, so a replacement layer must set it too. Get answers the installed layer, or the system
 * one when none is installed. Install swaps a plain pointer without a lock and takes no ownership.
 */
#include "foundation/QVFileLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace {
QVFileLayer* gInstalled = nullptr;

QVFileLayer& SystemLayer() {
    static QVFileLayer layer;
    return layer;
}
}  // namespace

QVFileLayer::~QVFileLayer() = default;

int QVFileLayer::Open(const char* path, int flags, mode_t mode) {
    // Close-on-exec is added to every open here, so a program started by exec does not inherit the
    // descriptor.
    return ::open(path, flags | O_CLOEXEC, mode);
}
int QVFileLayer::Close(int fd) { return ::close(fd); }
ssize_t QVFileLayer::Read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t QVFileLayer::PRead(int fd, void* buffer, size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}
ssize_t QVFileLayer::Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
ssize_t QVFileLayer::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
off_t QVFileLayer::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int QVFileLayer::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int QVFileLayer::Sync(int fd) { return ::fsync(fd); }
int QVFileLayer::StartWriteback(int fd) {
    // Offset 0 with length 0 covers the file to its end. This only starts writing dirty pages and
    // does not make the data durable; that takes Sync.
    return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
int QVFileLayer::Rename(const char* from, const char* to) { return ::rename(from, to); }
int QVFileLayer::Unlink(const char* path) { return ::unlink(path); }
int QVFileLayer::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t QVFileLayer::CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                               size_t count) {
    // May copy fewer bytes than asked; a null offset uses and moves that descriptor's own
    // position.
    return ::copy_file_range(fdIn, offsetIn, fdOut, offsetOut, count, 0);
}

int QVFileLayer::Link(const char* from, const char* to, int flags) {
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int QVFileLayer::LockControl(int fd, int command, struct flock* lock) {
    return ::fcntl(fd, command, lock);
}
int QVFileLayer::SetXattr(int fd, const char* name, const void* value, size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}

QVFileLayer& QVFileLayer::Get() { return gInstalled ? *gInstalled : SystemLayer(); }

QVFileLayer* QVFileLayer::Install(QVFileLayer* layer) {
    // Handed back so that the caller can install it again; installing null returns to the system
    // layer.
    QVFileLayer* previous = gInstalled;
    gInstalled = layer;
    return previous;
}
