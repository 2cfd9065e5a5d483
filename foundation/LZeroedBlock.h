#pragma once
// An owned, zero-filled raw byte buffer without a stored length.

#include "foundation/LByteBlock.h"

class LZeroedBlock {
public:
    // Throws kLErrNilPointer when `throwIfNull` and memory cannot be had.
    LZeroedBlock(int64_t length, bool throwIfNull);
    ~LZeroedBlock();
    LZeroedBlock(const LZeroedBlock&) = delete;
    LZeroedBlock& operator=(const LZeroedBlock&) = delete;

    uint8_t* Get() const { return iBytes; }

private:
    uint8_t* iBytes = nullptr;
};
