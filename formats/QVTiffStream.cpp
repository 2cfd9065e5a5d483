/*
 * Builds appending and padding on the virtual GetLength and WriteAt: an append is a write at the
 * current length. Stale ranges are only collected here, for a caller to fetch and clear.
 */
#include "formats/QVTiffStream.h"

#include <algorithm>

namespace {
// Image data is copied through a buffer of this size, never loaded whole.
constexpr uint64_t kCopyChunkSize = 204800;
}  // namespace

QVTiffStream::QVTiffStream() = default;
QVTiffStream::~QVTiffStream() = default;

NimbErr QVTiffStream::AppendFrom(QVTiffStream& source, uint64_t offset, uint64_t length,
                                 uint64_t& outPosition) {
    // Fixed before the loop, because GetLength moves on with every chunk written.
    outPosition = GetLength();
    // Checked before the first write, so a bad range adds nothing; an error later in the loop
    // leaves the chunks already copied.
    if (!source.Contains(offset, length)) return kErrCorrupt;
    std::vector<uint8_t> buffer(size_t(std::min(length, kCopyChunkSize)));
    uint64_t done = 0;
    while (done < length) {
        // 500000 bytes go as 204800, 204800 and 90400.
        const size_t chunk = size_t(std::min<uint64_t>(length - done, buffer.size()));
        if (NimbErr err = source.ReadAt(offset + done, buffer.data(), chunk); err != kNoErr)
            return err;
        if (NimbErr err =
                WriteAt(outPosition + done, std::span<const uint8_t>(buffer.data(), chunk));
            err != kNoErr)
            return err;
        done += chunk;
    }
    return kNoErr;
}

NimbErr QVTiffStream::PadToEven() {
    if (GetLength() % 2 == 0) return kNoErr;
    const uint8_t zero = 0;
    return WriteAt(GetLength(), std::span<const uint8_t>(&zero, 1));
}

NimbErr QVTiffStream::Append(std::span<const uint8_t> bytes, uint64_t& outPosition) {
    outPosition = GetLength();
    return WriteAt(outPosition, bytes);
}

void QVTiffStream::AddStaleRange(uint64_t offset, uint64_t length) {
    if (length) iStale.emplace_back(offset, length);
}
