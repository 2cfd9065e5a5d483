/*
 * Keeps the stream's bytes in one vector that grows as writes pass its end. Reads must lie wholly
 * inside it, and a write may start no later than its end.
 */
#include "formats/QVTiffMemoryStream.h"

#include <cstring>

QVTiffMemoryStream::QVTiffMemoryStream() = default;
QVTiffMemoryStream::QVTiffMemoryStream(std::vector<uint8_t> bytes) : iBytes(std::move(bytes)) {}
QVTiffMemoryStream::~QVTiffMemoryStream() = default;

NimbErr QVTiffMemoryStream::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (!Contains(offset, length)) return kErrEOF;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (length) std::memcpy(buffer, iBytes.data() + offset, length);
    return kNoErr;
}

NimbErr QVTiffMemoryStream::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > iBytes.size()) return kErrParam;
    // A TIFF structure addresses its bytes with 32-bit offsets.
    if (bytes.size() > UINT32_MAX - offset) return kErrTooLarge;
    if (offset + bytes.size() > iBytes.size()) iBytes.resize(size_t(offset + bytes.size()));
    if (!bytes.empty()) std::memcpy(iBytes.data() + offset, bytes.data(), bytes.size());
    return kNoErr;
}
