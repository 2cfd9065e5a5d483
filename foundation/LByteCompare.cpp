/*
 * Compares byte arrays from the front; the other two functions build on CompareBytes.
 */
#include "foundation/LByteCompare.h"

bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t n) { return CompareBytes(a, b, n) == 0; }

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Both bytes widen to int, so 0x80 against 0x7F gives 1 and the result stays within -255
        // to 255.
        if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    }
    return 0;
}

int CompareByteRanges(const uint8_t* a, const uint8_t* b, size_t lengthA, size_t lengthB) {
    const int common = CompareBytes(a, b, lengthA < lengthB ? lengthA : lengthB);
    if (common != 0) return common;
    // The difference itself could overflow an int for huge ranges.
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}
