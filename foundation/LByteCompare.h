#pragma once
// Comparisons of unsigned bytes.

#include <cstddef>
#include <cstdint>

// True when the first n bytes are equal (true for n = 0).
bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t n);
// 0 when the first n bytes are equal, else a[i] - b[i] at the first difference.
int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n);
// The common part as CompareBytes; when it is equal, the shorter range first
// (the sign of lengthA - lengthB, as -1, 0 or 1).
int CompareByteRanges(const uint8_t* a, const uint8_t* b, size_t lengthA, size_t lengthB);
