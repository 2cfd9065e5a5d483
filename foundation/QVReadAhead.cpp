/*
 * Short reads are copied from one block, refilled from the requested offset when it lacks part of
 * the range; longer reads bypass it.
 */
#include "foundation/QVReadAhead.h"

#include <algorithm>
#include <cstring>
#include <utility>

QVReadAhead::QVReadAhead(Source source, uint64_t size) : iSource(std::move(source)), iSize(size) {}

bool QVReadAhead::Read(uint64_t offset, void* out, size_t length) {
    // Subtracting, where `offset + length` could overflow.
    if (offset > iSize || length > iSize - offset) return false;
    if (length == 0) return true;
    if (length > kShortReadBytes) return iSource(offset, out, length);
    const bool held = offset >= iStart && offset - iStart <= iBlock.size() &&
                      length <= iBlock.size() - (offset - iStart);
    // With a block of 65536 bytes from 0, 8 bytes at 65532 refill it from 65532.
    if (!held) {
        iBlock.resize(size_t(std::min<uint64_t>(kBlockBytes, iSize - offset)));
        iStart = offset;
        if (!iSource(offset, iBlock.data(), iBlock.size())) {
            // Emptied, so no later short read is served from a failed fill.
            iBlock.clear();
            return false;
        }
    }
    std::memcpy(out, iBlock.data() + (offset - iStart), length);
    return true;
}
