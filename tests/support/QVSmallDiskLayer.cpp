/*
 * Simulates a nearly full disk by keeping one count of free bytes beside the real file calls. The
 * writing calls go through Grow, which lets Fit shorten the request, runs the base layer's call
 * and has Take charge the growth the file really shows. Close and Unlink credit a file's size
 * back, and the set of freed inodes keeps the two from crediting it twice. Grow and Unlink hold
 * the mutex across the real call, so the check and the count agree.
 */
#include "tests/support/QVSmallDiskLayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int64_t QVSmallDiskLayer::Room() const {
    std::lock_guard<std::mutex> lock(iMutex);
    return iRoom;
}

// Only growth counts: with 10 bytes of room, 20 bytes at offset 95 of a 100-byte file would end at
// 115 and grow it by 15, so 15 are let through and the file stops at 110. Overwriting inside the
// file grows nothing and passes even with no room left.
ssize_t QVSmallDiskLayer::Fit(int fd, off_t at, size_t count, off_t& outSize) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    outSize = st.st_size;
    const int64_t end = int64_t(at) + int64_t(count);
    const int64_t growth = end > st.st_size ? end - st.st_size : 0;
    if (growth <= iRoom) return ssize_t(count);
    const int64_t fits = int64_t(count) - (growth - iRoom);
    if (fits <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ssize_t(fits);
}

void QVSmallDiskLayer::Take(int fd, off_t before) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // A write to this inode means its number is in use again, so its next removal must count.
    iFreed.erase({st.st_dev, st.st_ino});
    if (st.st_size > before) iRoom -= st.st_size - before;
}

template <typename WriteCall>
ssize_t QVSmallDiskLayer::Grow(int fd, off_t at, size_t count, WriteCall write) {
    std::lock_guard<std::mutex> lock(iMutex);
    off_t before = 0;
    const ssize_t fits = Fit(fd, at, count, before);
    if (fits < 0) return fits;
    const ssize_t done = write(size_t(fits));
    if (done > 0) Take(fd, before);
    return done;
}

ssize_t QVSmallDiskLayer::Write(int fd, const void* buffer, size_t count) {
    // An appending descriptor writes at the end, whatever its offset says.
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat st {};
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (flags >= 0 && (flags & O_APPEND) && ::fstat(fd, &st) == 0) at = st.st_size;
    return Grow(fd, at < 0 ? 0 : at, count,
                [&](size_t n) { return QVFailingFileLayer::Write(fd, buffer, n); });
}

ssize_t QVSmallDiskLayer::PWrite(int fd, const void* buffer, size_t count, off_t offset) {
    return Grow(fd, offset, count,
                [&](size_t n) { return QVFailingFileLayer::PWrite(fd, buffer, n, offset); });
}

ssize_t QVSmallDiskLayer::CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                                    size_t count) {
    const off_t at = offsetOut ? *offsetOut : ::lseek(fdOut, 0, SEEK_CUR);
    return Grow(fdOut, at < 0 ? 0 : at, count, [&](size_t n) {
        return QVFailingFileLayer::CopyRange(fdIn, offsetIn, fdOut, offsetOut, n);
    });
}

int QVSmallDiskLayer::Close(int fd) {
    {
        std::lock_guard<std::mutex> lock(iMutex);
        struct stat st {};
        // Has to run before the real close, since fstat needs the open descriptor.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 &&
            iFreed.insert({st.st_dev, st.st_ino}).second)
            iRoom += st.st_size;
    }
    return QVFailingFileLayer::Close(fd);
}

int QVSmallDiskLayer::Unlink(const char* path) {
    std::lock_guard<std::mutex> lock(iMutex);
    struct stat st {};
    // Taken before the removal, while the name can still be looked up.
    const bool last = ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    const int result = QVFailingFileLayer::Unlink(path);
    if (result == 0 && last && iFreed.insert({st.st_dev, st.st_ino}).second) iRoom += st.st_size;
    return result;
}
