#include "formats/QVTiffAppendStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"

QVTiffAppendStream::QVTiffAppendStream(int fd, uint64_t frozenLength)
    : iFd(fd), iFrozen(frozenLength) {}

QVTiffAppendStream::~QVTiffAppendStream() = default;

NimbErr QVTiffAppendStream::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (!Contains(offset, length)) return kErrEOF;
    auto* out = static_cast<uint8_t*>(buffer);
    // The part below the frozen length is the file's; the rest is the tail in memory.
    const size_t fromFile =
        size_t(std::min<uint64_t>(length, iFrozen > offset ? iFrozen - offset : 0));
    size_t done = 0;
    if (fromFile > 0) {
        // kErrEOF here means the file shrank under us: what the structure was read from is gone.
        const NimbErr err = ReadFullyAt(iFd, out, fromFile, offset, &done);
        if (err != kNoErr) {
            if (iReadError == kNoErr) iReadError = err;
            return err;
        }
    }
    if (done < length)
        std::memcpy(out + done, iTail.data() + (offset + done - iFrozen), length - done);
    return kNoErr;
}

NimbErr QVTiffAppendStream::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset < iFrozen || offset > GetLength()) return kErrParam;
    // Classic TIFF offsets are 32-bit: nothing may be placed beyond them.
    if (bytes.size() > UINT32_MAX - std::min<uint64_t>(offset, UINT32_MAX)) return kErrTooLarge;
    const size_t at = size_t(offset - iFrozen);
    if (at + bytes.size() > iTail.size()) iTail.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), iTail.begin() + ptrdiff_t(at));
    return kNoErr;
}
