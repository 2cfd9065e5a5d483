#include "foundation/QVFullIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <vector>

#include "foundation/QVFileLayer.h"

namespace {
// Buffer for copies the kernel cannot make itself.
constexpr size_t kCopyBufferSize = 1 << 20;

// Offsets are signed for the system: a range past the largest one is refused
// before any byte moves, instead of wrapping to a negative offset.
bool RangeFits(uint64_t offset, uint64_t length) {
    constexpr auto kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());
    return offset <= kMaxOffset && length <= kMaxOffset - offset;
}

// The errnos with which an in-kernel copy says "not between these files":
// the bytes then go through a buffer.
bool KernelCannotCopy(int error) {
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

// The one transfer loop. `step(done, left, at)` makes one system call for at
// most `left` bytes at file offset `at` and answers what that call answered.
// A call that moves nothing gives `onNothing`.
template <typename Step>
NimbErr TransferFully(size_t length, uint64_t offset, NimbErr onNothing, size_t* outDone,
                      Step step) {
    if (outDone) *outDone = 0;
    if (!RangeFits(offset, length)) return kErrParam;
    size_t done = 0;
    NimbErr err = kNoErr;
    while (done < length) {
        const ssize_t n = step(done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = QVErrFromErrno(errno);
            break;
        }
        if (n == 0) {
            err = onNothing;
            break;
        }
        done += size_t(n);
    }
    if (outDone) *outDone = done;
    return err;
}

// Copies inside the kernel; kErrUnsupported (with `done` bytes copied) when
// the file systems cannot, so the caller goes on through a buffer.
NimbErr CopyInKernel(int fdIn, uint64_t offsetIn, int fdOut, uint64_t offsetOut, uint64_t length,
                     uint64_t& done) {
    QVFileLayer& layer = QVFileLayer::Get();
    while (done < length) {
        auto in = off_t(offsetIn + done);
        auto out = off_t(offsetOut + done);
        const ssize_t n = layer.CopyRange(fdIn, &in, fdOut, &out, size_t(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return KernelCannotCopy(errno) ? kErrUnsupported : QVErrFromErrno(errno);
        }
        if (n == 0) return kErrEOF;  // the source ended (or shrank under us)
        done += uint64_t(n);
    }
    return kNoErr;
}
}  // namespace

NimbErr ReadFullyAt(int fd, void* buffer, size_t length, uint64_t offset, size_t* outDone) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    QVFileLayer& layer = QVFileLayer::Get();
    return TransferFully(length, offset, kErrEOF, outDone, [&](size_t done, size_t left, off_t at) {
        return layer.PRead(fd, bytes + done, left, at);
    });
}

NimbErr WriteFullyAt(int fd, const void* buffer, size_t length, uint64_t offset, size_t* outDone) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    QVFileLayer& layer = QVFileLayer::Get();
    return TransferFully(length, offset, kErrIO, outDone, [&](size_t done, size_t left, off_t at) {
        return layer.PWrite(fd, bytes + done, left, at);
    });
}

NimbErr AppendFully(int fd, const void* buffer, size_t length, size_t* outDone, uint64_t* outAt) {
    if (outDone) *outDone = 0;
    if (outAt) *outAt = std::numeric_limits<uint64_t>::max();
    QVFileLayer& layer = QVFileLayer::Get();
    // The system's own name of the open file leads to it even once its name
    // was given to another.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const int appendFd = layer.Open(own.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY, 0);
    // No such name (no /proc), or no right to open the file anew (its mode
    // changed since it was opened): the caller writes at an offset instead.
    if (appendFd < 0) return kErrUnsupported;
    struct stat mine {};
    struct stat opened {};
    if (::fstat(fd, &mine) != 0 || ::fstat(appendFd, &opened) != 0 ||
        mine.st_dev != opened.st_dev || mine.st_ino != opened.st_ino) {
        layer.Close(appendFd);
        return kErrUnsupported;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    NimbErr err = TransferFully(length, 0, kErrIO, outDone, [&](size_t done, size_t left, off_t) {
        const ssize_t n = layer.Write(appendFd, bytes + done, left);
        // An appending write leaves the descriptor's offset at its end.
        if (n > 0 && done == 0 && outAt) {
            const off_t end = layer.Seek(appendFd, 0, SEEK_CUR);
            if (end >= n) *outAt = uint64_t(end - n);
        }
        return n;
    });
    if (layer.Close(appendFd) != 0 && err == kNoErr) err = QVErrFromErrno(errno);
    return err;
}

NimbErr CopyFullyAt(int fdIn, uint64_t offsetIn, int fdOut, uint64_t offsetOut, uint64_t length,
                    uint64_t* outDone) {
    if (outDone) *outDone = 0;
    if (!RangeFits(offsetIn, length) || !RangeFits(offsetOut, length)) return kErrParam;
    uint64_t done = 0;
    NimbErr err = CopyInKernel(fdIn, offsetIn, fdOut, offsetOut, length, done);
    if (err == kErrUnsupported) {
        err = kNoErr;
        std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(length - done, kCopyBufferSize)));
        while (done < length) {
            const size_t chunk = size_t(std::min<uint64_t>(length - done, buffer.size()));
            err = ReadFullyAt(fdIn, buffer.data(), chunk, offsetIn + done);
            if (err != kNoErr) break;
            size_t written = 0;
            err = WriteFullyAt(fdOut, buffer.data(), chunk, offsetOut + done, &written);
            done += written;
            if (err != kNoErr) break;
        }
    }
    if (outDone) *outDone = done;
    return err;
}

NimbErr QVErrFromErrno(int error) { return QVFileLayer::ErrorOf(error); }
