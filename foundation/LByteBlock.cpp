/*
 * Holds malloc'd bytes together with their length; an empty block is always null with length 0.
 * The sizing constructor gets memory from Allocate, while copying and assigning share CopyOf,
 * which throws for an empty source before anything changes in the target.
 */
#include "foundation/LByteBlock.h"

#include <cstdlib>
#include <cstring>

#include "nimb/NimbException.h"

namespace {
uint8_t* Allocate(int64_t length) {
    if (length <= 0) return nullptr;
    return static_cast<uint8_t*>(std::malloc(size_t(length)));
}

uint8_t* CopyOf(const LByteBlock& other) {
    if (other.GetLength() <= 0 || !other.Get()) throw NimbException(kLErrAssert);
    uint8_t* bytes = Allocate(other.GetLength());
    if (!bytes) throw NimbException(kLErrNilPointer);
    std::memcpy(bytes, other.Get(), size_t(other.GetLength()));
    return bytes;
}
}  // namespace

LByteBlock::LByteBlock(int64_t length, bool throwIfNull, bool zeroFill) {
    iBytes = Allocate(length);
    if (!iBytes) {
        // Allocate also answers null for a length of 0 or less, which is a valid empty block and
        // not a failure.
        if (throwIfNull && length > 0) throw NimbException(kLErrNilPointer);
        return;
    }
    iLength = length;
    if (zeroFill) std::memset(iBytes, 0, size_t(length));
}

LByteBlock::LByteBlock(const LByteBlock& other) : iBytes(CopyOf(other)), iLength(other.iLength) {}

LByteBlock& LByteBlock::operator=(const LByteBlock& other) {
    if (this == &other) return *this;
    uint8_t* bytes = CopyOf(other);
    std::free(iBytes);
    iBytes = bytes;
    iLength = other.iLength;
    return *this;
}

LByteBlock::~LByteBlock() { std::free(iBytes); }
