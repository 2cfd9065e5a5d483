#include "formats/QVFormatSniff.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/QVFullIO.h"

namespace {

using Head = std::span<const uint8_t>;

bool StartsWith(Head head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, uint8_t b) { return uint8_t(m) == b; });
}

// The start of image, then (after any fill bytes) a marker that may follow
// it: not one that only stands inside the image data, nor a second start.
bool IsJpeg(Head head, uint64_t fileSize) {
    if (fileSize < 2 || !StartsWith(head, "\xFF\xD8")) return false;
    size_t at = 2;
    while (at < head.size() && head[at] == 0xFF) ++at;
    // Nothing but fill bytes as far as the test looks.
    if (at == head.size()) return true;
    const uint8_t id = head[at];
    if (id >= 0xDD) return true;
    return id >= 0xC0 && (id & 0xF8) != 0xD0 && id != 0xD8 && id != 0xDA && id != 0xDC;
}

// The header and a first directory of one entry at the least.
bool IsTiff(Head head, uint64_t fileSize) {
    return fileSize >= 4 + 4 + 2 + 12 + 4 && (StartsWith(head, std::string_view("II*\0", 4)) ||
                                              StartsWith(head, std::string_view("MM\0*", 4)));
}

bool IsPng(Head head, uint64_t fileSize) {
    return fileSize >= 8 && StartsWith(head, "\x89PNG\r\n\x1A\n");
}

// The 26-byte header and the lengths of the colour mode data and of the
// image resources.
bool IsPhotoshop(Head head, uint64_t fileSize) {
    if (fileSize < 26 + 4 + 4 || !StartsWith(head, "8BPS") || head.size() < 6) return false;
    const uint16_t version = uint16_t(head[4] << 8 | head[5]);
    return version == 1 || version == 2;
}

bool IsGif(Head head, uint64_t fileSize) { return fileSize >= 6 && StartsWith(head, "GIF89a"); }

// The signature box: its length (12), its type "jP  " and its content.
bool IsJpeg2000(Head head, uint64_t fileSize) {
    return fileSize >= 12 &&
           StartsWith(head, std::string_view("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12));
}

struct Signature {
    uint32_t format;
    bool (*matches)(Head head, uint64_t fileSize);
};

// No file matches two of these; the order is fixed all the same.
constexpr std::array<Signature, 6> kSignatures = {{
    {QVFormatSniff::kJpeg, &IsJpeg},
    {QVFormatSniff::kTiff, &IsTiff},
    {QVFormatSniff::kPng, &IsPng},
    {QVFormatSniff::kPhotoshop, &IsPhotoshop},
    {QVFormatSniff::kGif, &IsGif},
    {QVFormatSniff::kJpeg2000, &IsJpeg2000},
}};

}  // namespace

uint32_t QVFormatSniff::OfHead(std::span<const uint8_t> head, uint64_t fileSize) {
    head = head.first(size_t(std::min<uint64_t>({head.size(), fileSize, kHeadBytes})));
    for (const Signature& signature : kSignatures)
        if (signature.matches(head, fileSize)) return signature.format;
    return 0;
}

uint32_t QVFormatSniff::OfFile(int fd, uint64_t fileSize) {
    std::array<uint8_t, kHeadBytes> head{};
    const size_t length = size_t(std::min<uint64_t>(fileSize, head.size()));
    if (ReadFullyAt(fd, head.data(), length, 0) != kNoErr) return 0;
    return OfHead(std::span<const uint8_t>(head.data(), length), fileSize);
}

namespace {

struct OtherKind {
    std::string_view container;  // what the file starts with, at offset 0
    size_t at;                   // where `magic` stands
    std::string_view magic;
    std::string_view name;
};

// A few bytes each, at a fixed place: a RIFF file names its content after
// its length field, an ISO media file its brand after its first box's.
constexpr std::array<OtherKind, 16> kOtherKinds = {{
    {"RIFF", 8, "WAVE", "WAV"},
    {"RIFF", 8, "WEBP", "WebP"},
    {"RIFF", 8, "AVI ", "AVI"},
    {"", 0, "ID3", "MP3"},
    {"", 0, "%PDF-", "PDF"},
    {"", 0, "OggS", "Ogg"},
    {"", 0, "fLaC", "FLAC"},
    {"", 0, "BM", "BMP"},
    {"", 0, "PK\x03\x04", "ZIP"},
    {"", 4, "ftypqt", "QuickTime"},
    {"", 4, "ftypheic", "HEIF"},
    {"", 4, "ftypmif1", "HEIF"},
    {"", 4, "ftypavif", "AVIF"},
    {"", 4, "ftyp", "MP4"},
    {"", 0, std::string_view("II+\0", 4), "BigTIFF"},
    {"", 0, std::string_view("MM\0+", 4), "BigTIFF"},
}};

}  // namespace

std::string_view QVFormatSniff::OtherKindOfHead(std::span<const uint8_t> head) {
    head = head.first(std::min(head.size(), kHeadBytes));
    if (OfHead(head, head.size()) != 0) return {};
    for (const OtherKind& kind : kOtherKinds)
        if (StartsWith(head, kind.container) && head.size() > kind.at &&
            StartsWith(head.subspan(kind.at), kind.magic))
            return kind.name;
    return {};
}

bool QVFormatSniff::StartsLikePicture(std::span<const uint8_t> head) {
    for (std::string_view magic :
         {std::string_view("\xFF\xD8"), std::string_view("II*\0", 4), std::string_view("MM\0*", 4),
          std::string_view("\x89PNG"), std::string_view("8BPS"), std::string_view("GIF8"),
          std::string_view("\0\0\0\x0CjP  ", 8)})
        if (StartsWith(head, magic)) return true;
    return false;
}
