#pragma once
// The legacy text chunks of a PNG that carry a profile as hexadecimal text
// (tEXt, zTXt or iTXt with the keyword "Raw profile type exif", "... APP1",
// "... iptc" or "... 8bim"), as ImageMagick and the converters built on it
// write them. Their text is "\n<name>\n<spaces><decimal length>\n" and then
// the profile's bytes as hex digits in lines. MWG readers take the Exif and
// IPTC of such a picture from them, so a save that changes the caption must
// change them too.
//
// Reading decodes each such chunk wholly or refuses it: compressed text
// larger than a cap, a count of digits that is odd or that disagrees with the
// declared length, a character that is no hex digit, is a damaged chunk. No
// guess is made about what it held.
//
// Static only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nimb/NimbTypes.h"

class QVPngRawProfile {
public:
    using Bytes = std::vector<uint8_t>;

    enum class Kind { kExif, kIptc };
    enum class Form { kText, kCompressedText, kInternationalText };

    // A profile's decoded bytes larger than this are no caption's.
    static constexpr uint32_t kMaxProfileBytes = 16u << 20;
    // The text a compressed chunk may inflate to: every byte as two digits,
    // a line break after every few, and the header.
    static constexpr uint32_t kMaxTextBytes = 3 * kMaxProfileBytes;

    struct Chunk {
        Form form = Form::kText;
        Kind kind = Kind::kExif;
        // The whole chunk, length to CRC, in the file.
        uint64_t start = 0;
        uint64_t end = 0;
        // The keyword as found ("Raw profile type exif").
        std::string keyword;
        // iTXt only: the bytes between the keyword's NUL and the text
        // (compression flag and method, language tag, translated keyword).
        Bytes internationalHeader;
        bool compressed = false;
        // The name line of the text ("exif", "iptc") and the width the length
        // was written in (spaces in front of the digits).
        std::string name;
        size_t lengthWidth = 8;
        // Hex digits per line, and whether they were upper case.
        size_t lineWidth = 72;
        bool upperCase = false;
        // The decoded profile.
        Bytes profile;
    };

    // Every raw profile chunk of the PNG open at `fd` (`size` bytes) before
    // its image end, in file order. kNoErr with none when the file is no PNG;
    // kErrCorrupt when its chunks do not lead to their ends or one of the
    // profile chunks is damaged (`outDamaged` then names its keyword);
    // kErrTooComplex past the XMP check's chunk cap
    // (QVXmpPacketCheck::WalkCaps); the read's code otherwise.
    [[nodiscard]] static NimbErr FindAll(int fd, uint64_t size, std::vector<Chunk>& out,
                                         std::string* outDamaged = nullptr);

    // The text of one chunk's data (without length, type and CRC) decoded
    // into `chunk` (whose form and keyword the caller set). kErrCorrupt for
    // a damaged one. `maxTextBytes` is the text cap; only a test that must
    // stay quick over many chunks gives a smaller one.
    [[nodiscard]] static NimbErr Decode(std::span<const uint8_t> data, Chunk& chunk,
                                        uint32_t maxTextBytes = kMaxTextBytes);

    // The whole chunk (length, type, data, CRC) holding `profile` in the form
    // the chunk was found in. kErrTooLarge when the profile is over its cap
    // or its text over `maxTextBytes` (the cap it is read back under);
    // kErrMemFull when compressing fails.
    [[nodiscard]] static NimbErr Encode(const Chunk& chunk, std::span<const uint8_t> profile,
                                        Bytes& out, uint32_t maxTextBytes = kMaxTextBytes);
};
