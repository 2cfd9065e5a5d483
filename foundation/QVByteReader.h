#pragma once
// The one checked byte reader of the format parsers. Every read checks first
// (Need(n) is n <= size - offset, which cannot overflow) and a failed read
// leaves the position where it was and the output zeroed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

class QVByteReader {
public:
    QVByteReader() = default;
    QVByteReader(const uint8_t* data, size_t size) : iData(data), iSize(data ? size : 0) {}
    explicit QVByteReader(std::span<const uint8_t> bytes)
        : QVByteReader(bytes.data(), bytes.size()) {}

    size_t GetSize() const { return iSize; }
    size_t GetOffset() const { return iOffset; }
    size_t Remaining() const { return iSize - iOffset; }
    bool AtEnd() const { return iOffset >= iSize; }
    const uint8_t* Data() const { return iData; }
    const uint8_t* Current() const { return iData + iOffset; }

    bool Need(size_t n) const { return n <= iSize - iOffset; }
    // Whether [offset, offset + length) lies inside the data.
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= iSize && length <= iSize - offset;
    }
    bool Seek(size_t offset) {
        if (offset > iSize) return false;
        iOffset = offset;
        return true;
    }
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        iOffset += n;
        return true;
    }

    bool ReadU8(uint8_t& out) {
        out = 0;
        if (!Need(1)) return false;
        out = iData[iOffset++];
        return true;
    }
    bool ReadU16(uint16_t& out, bool bigEndian) {
        out = 0;
        if (!Need(2)) return false;
        const uint8_t* p = iData + iOffset;
        out = bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
        iOffset += 2;
        return true;
    }
    bool ReadU32(uint32_t& out, bool bigEndian) {
        out = 0;
        if (!Need(4)) return false;
        out = Get32(iData + iOffset, bigEndian);
        iOffset += 4;
        return true;
    }
    bool ReadBytes(void* out, size_t n) {
        if (!Need(n)) {
            if (n) std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, iData + iOffset, n);
        iOffset += n;
        return true;
    }
    // A view of the next n bytes, consumed; empty span and no move when short.
    bool ReadSpan(size_t n, std::span<const uint8_t>& out) {
        out = {};
        if (!Need(n)) return false;
        out = std::span<const uint8_t>(iData + iOffset, n);
        iOffset += n;
        return true;
    }
    // Whether the next bytes equal `signature` (size checked first); does not move.
    bool Matches(const void* signature, size_t n) const {
        return Need(n) && std::memcmp(iData + iOffset, signature, n) == 0;
    }

    // Unaligned reads at an absolute offset, checked.
    bool PeekU16At(uint64_t offset, uint16_t& out, bool bigEndian) const {
        out = 0;
        if (!Contains(offset, 2)) return false;
        const uint8_t* p = iData + offset;
        out = bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
        return true;
    }
    bool PeekU32At(uint64_t offset, uint32_t& out, bool bigEndian) const {
        out = 0;
        if (!Contains(offset, 4)) return false;
        out = Get32(iData + offset, bigEndian);
        return true;
    }

    static uint32_t Get32(const uint8_t* p, bool bigEndian) {
        return bigEndian
                   ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                   : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }

private:
    const uint8_t* iData = nullptr;
    size_t iSize = 0;
    size_t iOffset = 0;
};
