#pragma once
// An owned raw byte buffer with its length, for the exported stream family.
// Failures throw NimbException: kLErrNilPointer when memory cannot be had,
// kLErrAssert when an empty block is copied.

#include <cstdint>

#include "nimb/NimbTypes.h"

inline constexpr int32_t kLErrNilPointer = int32_t(FourCC("nilP"));
inline constexpr int32_t kLErrAssert = int32_t(FourCC("asrt"));

class LByteBlock {
public:
    // Without `throwIfNull` a failed allocation leaves an empty block.
    LByteBlock(int64_t length, bool throwIfNull, bool zeroFill);
    LByteBlock(const LByteBlock& other);
    // The old bytes are released only once the copy succeeded.
    LByteBlock& operator=(const LByteBlock& other);
    ~LByteBlock();

    uint8_t* Get() const { return iBytes; }
    int64_t GetLength() const { return iLength; }

private:
    uint8_t* iBytes = nullptr;
    int64_t iLength = 0;
};
