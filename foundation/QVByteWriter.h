/*
 * Splits values by shifts down to single bytes, so the result is the same on any host. The bytes
 * go to the end of a vector that belongs to the caller and must outlive the writer. Offsets count
 * from the vector's start, including bytes it held before, so a caller can note GetSize(), put a
 * placeholder and patch it later.
 */
#pragma once
// Appends bytes in a chosen byte order to a growing buffer (the writers build
// whole blocks in memory before anything touches a file).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class QVByteWriter {
public:
    explicit QVByteWriter(std::vector<uint8_t>& out) : iOut(out) {}

    size_t GetSize() const { return iOut.size(); }
    void PutU8(uint8_t v) { iOut.push_back(v); }
    void PutU16(uint16_t v, bool bigEndian) {
        if (bigEndian) {
            PutU8(uint8_t(v >> 8));
            PutU8(uint8_t(v));
        } else {
            PutU8(uint8_t(v));
            PutU8(uint8_t(v >> 8));
        }
    }
    void PutU32(uint32_t v, bool bigEndian) {
        if (bigEndian) {
            PutU16(uint16_t(v >> 16), true);
            PutU16(uint16_t(v), true);
        } else {
            PutU16(uint16_t(v), false);
            PutU16(uint16_t(v >> 16), false);
        }
    }
    void PutBytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        iOut.insert(iOut.end(), p, p + n);
    }
    void PutBytes(std::span<const uint8_t> bytes) { PutBytes(bytes.data(), bytes.size()); }
    void PutText(std::string_view text) { PutBytes(text.data(), text.size()); }
    // An alignment of 0 or 1 adds nothing; a size of 5 with alignment 4 gets 3 zero bytes.
    void PadTo(size_t alignment) {
        while (alignment > 1 && iOut.size() % alignment) PutU8(0);
    }
    // Overwrites an already written 16/32-bit value (lengths known only later).
    void PatchU16(size_t at, uint16_t v, bool bigEndian) {
        // Both bytes must already exist, since the index is not checked.
        iOut[at] = bigEndian ? uint8_t(v >> 8) : uint8_t(v);
        iOut[at + 1] = bigEndian ? uint8_t(v) : uint8_t(v >> 8);
    }
    void PatchU32(size_t at, uint32_t v, bool bigEndian) {
        // With at = 4 and 0x01020304, the high half lands at 4 as 01 02 in big-endian data, and at
        // 6 as 02 01 otherwise.
        PatchU16(bigEndian ? at : at + 2, uint16_t(v >> 16), bigEndian);
        PatchU16(bigEndian ? at + 2 : at, uint16_t(v), bigEndian);
    }

private:
    std::vector<uint8_t>& iOut;
};
