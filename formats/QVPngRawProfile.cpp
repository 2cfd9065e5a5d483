#include "formats/QVPngRawProfile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"

namespace {

using Chunk = QVPngRawProfile::Chunk;
using Bytes = QVPngRawProfile::Bytes;
using Form = QVPngRawProfile::Form;
using Kind = QVPngRawProfile::Kind;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkFrame = 12;  // length, type and CRC around the data
// A keyword is 1 to 79 bytes and its NUL: enough to tell a profile chunk.
constexpr size_t kKeywordPeek = 80;
// The chunk's data read whole: its compressed or hex text, with room for
// the hex digits of the largest profile.
constexpr uint32_t kMaxChunkData = QVPngRawProfile::kMaxTextBytes + kKeywordPeek + 8;
// The length line holds at most this many digits.
constexpr size_t kMaxLengthDigits = 10;

struct Keyword {
    std::string_view text;
    Kind kind;
};
// Exif as ImageMagick names it, or the JPEG segment it came from; IPTC as
// the raw record or as Photoshop's resources.
constexpr Keyword kKeywords[] = {
    {"Raw profile type exif", Kind::kExif},
    {"Raw profile type APP1", Kind::kExif},
    {"Raw profile type iptc", Kind::kIptc},
    {"Raw profile type 8bim", Kind::kIptc},
};

void Put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

NimbErr ReadAt(int fd, uint64_t offset, std::span<uint8_t> out) {
    const NimbErr err = ReadFullyAt(fd, out.data(), out.size(), offset);
    return err == kErrEOF ? kErrCorrupt : err;
}

// Inflates a zlib stream of the chunk, refusing one that would grow past
// `cap` or that ends before its end or has bytes after it.
NimbErr Inflate(std::span<const uint8_t> in, uint32_t cap, Bytes& out) {
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return kErrMemFull;
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = uInt(in.size());
    std::array<uint8_t, 1 << 16> buffer{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = uInt(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const size_t produced = buffer.size() - stream.avail_out;
        if (produced > cap - out.size()) {
            status = Z_DATA_ERROR;
            break;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(produced));
        // no progress with input left is a stream that cannot end
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) status = Z_BUF_ERROR;
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? kNoErr : kErrCorrupt;
}

NimbErr Deflate(std::span<const uint8_t> in, Bytes& out) {
    uLongf bound = compressBound(uLong(in.size()));
    out.resize(bound);
    if (compress2(out.data(), &bound, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return kErrMemFull;
    out.resize(bound);
    return kNoErr;
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "\n<name>\n<spaces><digits>\n<hex lines>": every part as written, or damaged.
NimbErr DecodeText(std::span<const uint8_t> text, Chunk& chunk) {
    QVByteReader reader(text);
    uint8_t c = 0;
    if (!reader.ReadU8(c) || c != '\n') return kErrCorrupt;
    chunk.name.clear();
    while (reader.ReadU8(c) && c != '\n') chunk.name.push_back(char(c));
    if (c != '\n' || chunk.name.empty()) return kErrCorrupt;
    size_t width = 0;
    size_t digits = 0;
    uint64_t declared = 0;
    while (reader.ReadU8(c) && c != '\n') {
        ++width;
        if (c == ' ' && digits == 0) continue;
        if (c < '0' || c > '9' || ++digits > kMaxLengthDigits) return kErrCorrupt;
        declared = declared * 10 + uint64_t(c - '0');
    }
    if (c != '\n' || digits == 0) return kErrCorrupt;
    if (declared > QVPngRawProfile::kMaxProfileBytes) return kErrTooLarge;
    chunk.lengthWidth = width;

    Bytes profile;
    profile.reserve(size_t(declared));
    size_t line = 0;
    size_t firstLine = 0;
    int high = -1;
    bool upper = false;
    while (reader.ReadU8(c)) {
        if (c == '\n') {
            if (firstLine == 0) firstLine = line;
            line = 0;
            continue;
        }
        const int value = HexValue(c);
        if (value < 0) return kErrCorrupt;
        upper = upper || (c >= 'A' && c <= 'F');
        ++line;
        if (high < 0) {
            high = value;
            continue;
        }
        // more digits than the length declares is no profile of that length
        if (profile.size() == declared) return kErrCorrupt;
        profile.push_back(uint8_t(high << 4 | value));
        high = -1;
    }
    if (high >= 0 || profile.size() != declared) return kErrCorrupt;
    chunk.lineWidth = firstLine != 0 ? firstLine : std::max<size_t>(line, 2);
    chunk.upperCase = upper;
    chunk.profile = std::move(profile);
    return kNoErr;
}

Bytes EncodeText(const Chunk& chunk, std::span<const uint8_t> profile, uint32_t cap) {
    Bytes text;
    text.reserve(profile.size() * 2 + profile.size() * 2 / std::max<size_t>(chunk.lineWidth, 1) +
                 chunk.name.size() + 32);
    text.push_back('\n');
    text.insert(text.end(), chunk.name.begin(), chunk.name.end());
    text.push_back('\n');
    const std::string length = std::to_string(profile.size());
    if (chunk.lengthWidth > length.size())
        text.insert(text.end(), chunk.lengthWidth - length.size(), ' ');
    text.insert(text.end(), length.begin(), length.end());
    text.push_back('\n');
    const char* digits = chunk.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t width = std::max<size_t>(chunk.lineWidth, 1);
    // Lines narrower than the usual could take the text of a large profile
    // past the cap it is read back under; lines of the usual width keep it in.
    const uint64_t count = 2 * uint64_t(profile.size());
    if (text.size() + count + (count + width - 1) / width > cap)
        width = std::max(width, Chunk().lineWidth);
    size_t line = 0;
    for (const uint8_t byte : profile) {
        for (const int nibble : {byte >> 4, byte & 0x0F}) {
            text.push_back(uint8_t(digits[nibble]));
            if (++line == width) {
                text.push_back('\n');
                line = 0;
            }
        }
    }
    if (line != 0) text.push_back('\n');
    return text;
}

const Keyword* ProfileKeyword(std::span<const uint8_t> head, size_t* keywordLength) {
    const auto nul = std::find(head.begin(), head.end(), uint8_t(0));
    if (nul == head.end()) return nullptr;
    const std::string_view keyword(reinterpret_cast<const char*>(head.data()),
                                   size_t(nul - head.begin()));
    for (const Keyword& known : kKeywords) {
        if (keyword == known.text) {
            *keywordLength = keyword.size();
            return &known;
        }
    }
    return nullptr;
}

}  // namespace

NimbErr QVPngRawProfile::Decode(std::span<const uint8_t> data, Chunk& chunk,
                                uint32_t maxTextBytes) {
    QVByteReader reader(data);
    if (!reader.Skip(chunk.keyword.size() + 1)) return kErrCorrupt;
    std::span<const uint8_t> body;
    chunk.compressed = false;
    chunk.internationalHeader.clear();
    switch (chunk.form) {
        case Form::kText:
            break;
        case Form::kCompressedText: {
            uint8_t method = 0;
            // zlib's deflate is the one method PNG knows
            if (!reader.ReadU8(method) || method != 0) return kErrCorrupt;
            chunk.compressed = true;
            break;
        }
        case Form::kInternationalText: {
            const size_t headerAt = reader.GetOffset();
            uint8_t flag = 0;
            uint8_t method = 0;
            if (!reader.ReadU8(flag) || !reader.ReadU8(method) || flag > 1 ||
                (flag == 1 && method != 0))
                return kErrCorrupt;
            // the language tag and the translated keyword, each ended by a NUL
            for (int field = 0; field < 2; ++field) {
                uint8_t c = 1;
                while (c != 0)
                    if (!reader.ReadU8(c)) return kErrCorrupt;
            }
            chunk.internationalHeader.assign(data.begin() + std::ptrdiff_t(headerAt),
                                             data.begin() + std::ptrdiff_t(reader.GetOffset()));
            chunk.compressed = flag == 1;
            break;
        }
    }
    if (!reader.ReadSpan(reader.Remaining(), body)) return kErrCorrupt;
    if (!chunk.compressed) {
        if (body.size() > maxTextBytes) return kErrTooLarge;
        return DecodeText(body, chunk);
    }
    Bytes text;
    if (const NimbErr err = Inflate(body, maxTextBytes, text); err != kNoErr) return err;
    return DecodeText(text, chunk);
}

NimbErr QVPngRawProfile::FindAll(int fd, uint64_t size, std::vector<Chunk>& out,
                                 std::string* outDamaged) {
    out.clear();
    uint8_t signature[sizeof kPngSignature] = {};
    if (size < sizeof signature) return kNoErr;
    if (const NimbErr err = ReadAt(fd, 0, signature); err != kNoErr) return err;
    if (!std::equal(std::begin(kPngSignature), std::end(kPngSignature), signature)) return kNoErr;
    uint64_t at = sizeof kPngSignature;
    // As far as the XMP check walks: more is not a real file, and a chunk
    // behind them is not taken for missing.
    const uint32_t maxChunks = QVXmpPacketCheck::GetWalkCaps().pngChunks;
    for (uint32_t i = 0; at < size; ++i) {
        if (i == maxChunks) return kErrTooComplex;
        uint8_t head[8];
        // the chunk's length and type, then its data and CRC, must be there
        if (size - at < kChunkFrame) return kErrCorrupt;
        if (const NimbErr err = ReadAt(fd, at, head); err != kNoErr) return err;
        const uint32_t length = QVByteReader::Get32(head, true);
        if (length > size - at - kChunkFrame) return kErrCorrupt;
        // nothing a reader takes for the picture's comes after the end chunk
        if (std::memcmp(head + 4, "IEND", 4) == 0) return kNoErr;
        Form form = Form::kText;
        const bool text = std::memcmp(head + 4, "tEXt", 4) == 0 ||
                          std::memcmp(head + 4, "zTXt", 4) == 0 ||
                          std::memcmp(head + 4, "iTXt", 4) == 0;
        if (head[4] == 'z') form = Form::kCompressedText;
        if (head[4] == 'i') form = Form::kInternationalText;
        if (text) {
            Bytes peek(std::min<size_t>(length, kKeywordPeek));
            if (const NimbErr err = ReadAt(fd, at + 8, peek); err != kNoErr) return err;
            size_t keywordLength = 0;
            if (const Keyword* keyword = ProfileKeyword(peek, &keywordLength)) {
                Chunk chunk;
                chunk.form = form;
                chunk.kind = keyword->kind;
                chunk.start = at;
                chunk.end = at + kChunkFrame + length;
                chunk.keyword.assign(keyword->text);
                NimbErr err = length > kMaxChunkData ? kErrTooLarge : kNoErr;
                Bytes data;
                if (err == kNoErr) {
                    data.resize(length);
                    // a failed read says nothing about the chunk
                    if (err = ReadAt(fd, at + 8, data); err != kNoErr && err != kErrCorrupt)
                        return err;
                }
                if (err == kNoErr) err = Decode(data, chunk);
                if (err != kNoErr) {
                    if (outDamaged) *outDamaged = chunk.keyword;
                    return err;
                }
                out.push_back(std::move(chunk));
            }
        }
        at += kChunkFrame + length;
    }
    return kNoErr;
}

NimbErr QVPngRawProfile::Encode(const Chunk& chunk, std::span<const uint8_t> profile, Bytes& out,
                                uint32_t maxTextBytes) {
    out.clear();
    if (profile.size() > kMaxProfileBytes) return kErrTooLarge;
    const Bytes text = EncodeText(chunk, profile, maxTextBytes);
    // A text past the cap even so would be refused as damaged when read.
    if (text.size() > maxTextBytes) return kErrTooLarge;
    Bytes data(chunk.keyword.begin(), chunk.keyword.end());
    data.push_back(0);
    const char* type = "tEXt";
    if (chunk.form == Form::kCompressedText) {
        type = "zTXt";
        data.push_back(0);  // deflate
    } else if (chunk.form == Form::kInternationalText) {
        type = "iTXt";
        data.insert(data.end(), chunk.internationalHeader.begin(), chunk.internationalHeader.end());
    }
    if (chunk.compressed) {
        Bytes packed;
        if (const NimbErr err = Deflate(text, packed); err != kNoErr) return err;
        data.insert(data.end(), packed.begin(), packed.end());
    } else {
        data.insert(data.end(), text.begin(), text.end());
    }
    if (data.size() > kMaxChunkData) return kErrTooLarge;
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // the CRC covers the type and the data
    Put32(out, uint32_t(crc32_z(0, out.data() + 4, out.size() - 4)));
    return kNoErr;
}
