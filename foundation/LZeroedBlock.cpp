/*
 * Gets its zeroed memory from calloc and frees it on destruction; lengths of 0 or less allocate
 * nothing and never throw.
 */
#include "foundation/LZeroedBlock.h"

#include <cstdlib>

#include "nimb/NimbException.h"

LZeroedBlock::LZeroedBlock(int64_t length, bool throwIfNull) {
    if (length > 0) iBytes = static_cast<uint8_t*>(std::calloc(size_t(length), 1));
    if (!iBytes && throwIfNull && length > 0) throw NimbException(kLErrNilPointer);
}

LZeroedBlock::~LZeroedBlock() { std::free(iBytes); }
