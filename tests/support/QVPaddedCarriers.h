#pragma once
// Pictures padded with empty structures before what they carry: a JPEG with
// fill bytes or empty segments after its start (or after its frame), a PNG
// with empty chunks after its header chunk, a Photoshop file with empty
// resources at the start of its resource section. The walks of the XMP check
// and of the decode estimate count such structures against their caps, so
// a few bytes each carry a file past a cap.
//
// A padded file also has a compact form, for the fuzz harnesses whose inputs
// are far shorter than such files: "QVPAD", the kind of padding, the count
// (32 bits, big-endian), then the picture to pad. Header only: the fuzz
// harnesses link no test support, only the parsers.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/QVXmpPacketCheck.h"

namespace QVPaddedCarriers {

using Bytes = std::vector<uint8_t>;

enum class Padding : uint8_t {
    kFillBytes = 'F',           // JPEG: 0xFF bytes after the start of image
    kEmptySegments = 'S',       // JPEG: empty comment segments after the start of image
    kSegmentsAfterFrame = 'A',  // JPEG: empty comment segments after the frame header
    kEmptyChunks = 'P',         // PNG: empty chunks after the header chunk
    kEmptyResources = 'R',      // Photoshop: empty resources before the section's own
};

constexpr std::string_view kCompactMark = "QVPAD";
constexpr size_t kCompactHeadBytes = kCompactMark.size() + 1 + 4;

namespace detail {

inline void PutU32(Bytes& out, size_t at, uint32_t value) {
    for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i) out[at + i] = uint8_t(value >> shift);
}

inline uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline bool IsFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where a JPEG's frame header segment ends; 0 when none comes before the scan.
inline size_t AfterJpegFrame(std::span<const uint8_t> jpeg) {
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA || marker == 0xD9) return 0;
        const size_t end = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (IsFrame(marker)) return std::min(end, jpeg.size());
        at = end;
    }
    return 0;
}

}  // namespace detail

// `picture` with `count` empty structures of `padding` put in; `picture`
// as it is when it is not of the padding's format.
inline Bytes Padded(Padding padding, uint32_t count, std::span<const uint8_t> picture) {
    Bytes out(picture.begin(), picture.end());
    const auto insert = [&out, count](size_t at, std::span<const uint8_t> unit) {
        Bytes run;
        run.reserve(size_t(count) * unit.size());
        for (uint32_t i = 0; i < count; ++i) run.insert(run.end(), unit.begin(), unit.end());
        out.insert(out.begin() + ptrdiff_t(at), run.begin(), run.end());
    };
    static constexpr uint8_t kFill[] = {0xFF};
    static constexpr uint8_t kComment[] = {0xFF, 0xFE, 0x00, 0x02};
    const bool jpeg = out.size() >= 4 && out[0] == 0xFF && out[1] == 0xD8;
    switch (padding) {
        case Padding::kFillBytes:
            if (jpeg) insert(2, kFill);
            break;
        case Padding::kEmptySegments:
            if (jpeg) insert(2, kComment);
            break;
        case Padding::kSegmentsAfterFrame:
            if (const size_t at = jpeg ? detail::AfterJpegFrame(out) : 0; at != 0)
                insert(at, kComment);
            break;
        case Padding::kEmptyChunks: {
            // After the signature (8 bytes) and the header chunk (25 bytes).
            constexpr size_t kAfterHeader = 33;
            if (out.size() < kAfterHeader || out[0] != 0x89 || out[1] != 'P') break;
            uint8_t chunk[12] = {0, 0, 0, 0, 'p', 'A', 'd', 'D'};
            const uint32_t crc = detail::Crc32(std::span<const uint8_t>(chunk + 4, 4));
            for (int i = 0; i < 4; ++i) chunk[8 + i] = uint8_t(crc >> (24 - 8 * i));
            insert(kAfterHeader, chunk);
            break;
        }
        case Padding::kEmptyResources: {
            // Header (26 bytes), the colour mode data after its length, then
            // the resource section's length, which grows by the padding.
            if (out.size() < 34 || out[0] != '8' || out[1] != 'B') break;
            const size_t sectionAt = 30 + detail::GetU32(out, 26);
            if (sectionAt > out.size() - 4) break;
            const uint64_t section =
                uint64_t(detail::GetU32(out, sectionAt)) + uint64_t(count) * 12;
            if (section > UINT32_MAX) break;
            detail::PutU32(out, sectionAt, uint32_t(section));
            // Type, a plug-in's id, an empty name padded to two bytes, no data.
            static constexpr uint8_t kEmpty[] = {'8', 'B', 'I', 'M', 0x0F, 0xA0, 0, 0, 0, 0, 0, 0};
            insert(sectionAt + 4, kEmpty);
            break;
        }
    }
    return out;
}

// The compact form of Padded(padding, count, picture).
inline Bytes Compact(Padding padding, uint32_t count, std::span<const uint8_t> picture) {
    Bytes out(kCompactMark.begin(), kCompactMark.end());
    out.push_back(uint8_t(padding));
    out.resize(out.size() + 4);
    detail::PutU32(out, kCompactMark.size() + 1, count);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

// The file a compact form describes, its count held to `maxFill` for fill
// bytes and to `maxStructures` for the others; false (and `outFile`
// untouched) for bytes of no compact form.
inline bool FromCompact(std::span<const uint8_t> form, uint32_t maxStructures, uint32_t maxFill,
                        Bytes& outFile) {
    if (form.size() < kCompactHeadBytes ||
        !std::equal(kCompactMark.begin(), kCompactMark.end(), form.begin()))
        return false;
    const auto padding = Padding(form[kCompactMark.size()]);
    switch (padding) {
        case Padding::kFillBytes:
        case Padding::kEmptySegments:
        case Padding::kSegmentsAfterFrame:
        case Padding::kEmptyChunks:
        case Padding::kEmptyResources:
            break;
        default:
            return false;
    }
    const uint32_t most = padding == Padding::kFillBytes ? maxFill : maxStructures;
    const uint32_t count = std::min(detail::GetU32(form, kCompactMark.size() + 1), most);
    outFile = Padded(padding, count, form.subspan(kCompactHeadBytes));
    return true;
}

// FromCompact with counts held a little past the XMP check's real caps:
// the fuzz harnesses reach each cap, and files no larger than they need.
inline bool FromCompactPastCaps(std::span<const uint8_t> form, Bytes& outFile) {
    constexpr uint32_t kPast = 64;
    constexpr uint32_t kMost =
        std::max({QVXmpPacketCheck::kMaxJpegSegments, QVXmpPacketCheck::kMaxPngChunks,
                  QVXmpPacketCheck::kMaxPsdResources});
    return FromCompact(form, kMost + kPast, uint32_t(QVXmpPacketCheck::kMaxFillBytes) + kPast,
                       outFile);
}

// Lowers the XMP check's walk caps while it lives, so that a carrier past
// them stays small; the real caps come back after.
class WalkCapsScope {
public:
    explicit WalkCapsScope(const QVXmpPacketCheck::WalkCaps& caps) {
        QVXmpPacketCheck::SetWalkCaps(caps);
    }
    ~WalkCapsScope() { QVXmpPacketCheck::SetWalkCaps({}); }
    WalkCapsScope(const WalkCapsScope&) = delete;
    WalkCapsScope& operator=(const WalkCapsScope&) = delete;
};

}  // namespace QVPaddedCarriers
