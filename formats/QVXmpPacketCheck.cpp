#include "formats/QVXmpPacketCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/QVTiffEntry.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"

namespace {

using Result = QVXmpPacketCheck::Result;

constexpr size_t kBlockBytes = 64 * 1024;
// The whole-file search reads in blocks this large: a raw file of a few
// megabytes without a packet costs a read or two, not a hundred.
constexpr size_t kSearchBlockBytes = size_t(4) << 20;

constexpr std::string_view kJpegStandardMark{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kJpegExtendedMark{"http://ns.adobe.com/xmp/extension/\0", 35};
// GUID (32 hex digits), full length and offset (32 bits each).
constexpr size_t kExtendedHeadBytes = 32 + 4 + 4;
constexpr std::string_view kPngXmpKeyword{"XML:com.adobe.xmp\0", 18};
// How far into an iTXt chunk's text part the ends of its language tag and
// translated keyword are looked for.
constexpr size_t kPngTextHeadBytes = 1024;
constexpr uint16_t kTiffXmpTag = 700;
constexpr uint16_t kPsdXmpResource = 0x0424;
// The places a packet begins, for the whole-file search.
constexpr std::array<std::string_view, 4> kPacketStarts = {"<?xpacket begin", "<x:xmpmeta",
                                                           "<x:xapmeta", "<rdf:RDF"};
// A packet longer than this is not searched for its end any further: the
// nesting seen up to there decides.
constexpr uint64_t kMaxUnwrappedBytes = uint64_t(16) << 20;

Result FromVerdict(QVXmpNesting::Verdict verdict) {
    switch (verdict) {
        case QVXmpNesting::Verdict::kFine:
            return Result::kFine;
        case QVXmpNesting::Verdict::kTooDeep:
            return Result::kTooDeep;
        case QVXmpNesting::Verdict::kUnclosed:
            return Result::kUnclosed;
        case QVXmpNesting::Verdict::kDeclaration:
            return Result::kDeclaration;
    }
    return Result::kUnclosed;
}

// The head of the file a check walks, read in one go: a walk reads a few
// bytes per marker segment or tag, and a packet usually lies within it.
constexpr size_t kHeadWindowBytes = 16 * 1024;

struct HeadWindow {
    int fd = -1;
    std::vector<uint8_t> bytes;
};
// Only while CheckFile runs on this thread, for its own descriptor.
thread_local const HeadWindow* tHead = nullptr;

// Reads exactly `length` bytes at `offset`; false when the file is shorter
// or the read fails.
bool ReadAt(int fd, uint64_t offset, void* out, size_t length) {
    if (tHead && tHead->fd == fd && offset <= tHead->bytes.size() &&
        length <= tHead->bytes.size() - offset) {
        if (length > 0) std::memcpy(out, tHead->bytes.data() + offset, length);
        return true;
    }
    return ReadFullyAt(fd, out, length, offset) == kNoErr;
}

// Holds the head of `fd` for the reads of one check; a head that cannot be
// read leaves every read to the file.
class HeadScope {
public:
    HeadScope(int fd, uint64_t size) {
        iWindow.fd = fd;
        iWindow.bytes.resize(size_t(std::min<uint64_t>(size, kHeadWindowBytes)));
        if (iWindow.bytes.empty() ||
            ReadFullyAt(fd, iWindow.bytes.data(), iWindow.bytes.size(), 0) != kNoErr)
            return;
        tHead = &iWindow;
    }
    ~HeadScope() {
        if (tHead == &iWindow) tHead = nullptr;
    }
    HeadScope(const HeadScope&) = delete;
    HeadScope& operator=(const HeadScope&) = delete;

private:
    HeadWindow iWindow;
};

// Feeds [offset, offset + length) of the file to the scan in blocks. False
// when the read fails; a refusal stops early with true.
bool FeedRange(int fd, uint64_t offset, uint64_t length, QVXmpNesting& scan) {
    std::vector<uint8_t> block(size_t(std::min<uint64_t>(length, kBlockBytes)));
    while (length > 0) {
        const size_t n = size_t(std::min<uint64_t>(length, block.size()));
        if (!ReadAt(fd, offset, block.data(), n)) return false;
        if (!scan.Feed(std::span<const uint8_t>(block.data(), n))) return true;
        offset += n;
        length -= n;
    }
    return true;
}

Result CheckRange(int fd, uint64_t offset, uint64_t length) {
    QVXmpNesting scan;
    if (!FeedRange(fd, offset, length, scan)) return Result::kReadFailed;
    return FromVerdict(scan.Finish());
}

// The worse of two results: a refusal wins over a failed read, which wins
// over fine.
Result Worse(Result a, Result b) {
    if (QVXmpPacketCheck::IsRefusal(a)) return a;
    if (QVXmpPacketCheck::IsRefusal(b)) return b;
    return a == Result::kReadFailed ? a : b;
}

// ---- JPEG ----

struct ExtendedChunk {
    uint32_t offset = 0;
    uint64_t filePos = 0;  // where the chunk's data lies in the file
    uint32_t length = 0;
};

// The chunks of one GUID in the order the toolkit puts them together; a
// byte another chunk already gave is not fed twice.
Result CheckExtended(int fd, std::vector<ExtendedChunk>& chunks) {
    std::stable_sort(
        chunks.begin(), chunks.end(),
        [](const ExtendedChunk& a, const ExtendedChunk& b) { return a.offset < b.offset; });
    QVXmpNesting scan;
    uint64_t fed = 0;
    for (const ExtendedChunk& chunk : chunks) {
        const uint64_t end = uint64_t(chunk.offset) + chunk.length;
        if (end <= fed) continue;
        const uint64_t skip = fed > chunk.offset ? fed - chunk.offset : 0;
        if (!FeedRange(fd, chunk.filePos + skip, chunk.length - skip, scan))
            return Result::kReadFailed;
        fed = end;
        if (scan.Finish() != QVXmpNesting::Verdict::kFine &&
            scan.Finish() != QVXmpNesting::Verdict::kUnclosed)
            break;
    }
    return FromVerdict(scan.Finish());
}

Result CheckJpeg(int fd, uint64_t size) {
    Result result = Result::kFine;
    std::map<std::string, std::vector<ExtendedChunk>> extended;
    uint64_t pos = 2;
    for (uint32_t segments = 0; segments < QVXmpPacketCheck::kMaxStructures; ++segments) {
        uint8_t head[4];
        if (size - pos < 2 || !ReadAt(fd, pos, head, 2)) break;
        if (head[0] != 0xFF) break;
        const uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;  // the toolkit reads no further
        if (size - pos < 4 || !ReadAt(fd, pos + 2, head + 2, 2)) break;
        const uint16_t length = uint16_t((head[2] << 8) | head[3]);
        // The length counts itself.
        if (length < 2 || uint64_t(length) > size - pos - 2) break;
        const uint64_t data = pos + 4;
        const size_t dataLength = size_t(length) - 2;
        pos += 2 + uint64_t(length);
        if (marker != 0xE1) continue;
        char mark[kJpegExtendedMark.size() + kExtendedHeadBytes];
        const size_t markBytes = std::min(dataLength, sizeof(mark));
        if (!ReadAt(fd, data, mark, markBytes)) return Result::kReadFailed;
        const std::string_view seen(mark, markBytes);
        if (seen.starts_with(kJpegStandardMark)) {
            result = Worse(result, CheckRange(fd, data + kJpegStandardMark.size(),
                                              dataLength - kJpegStandardMark.size()));
        } else if (seen.starts_with(kJpegExtendedMark) &&
                   markBytes == kJpegExtendedMark.size() + kExtendedHeadBytes) {
            QVByteReader reader(reinterpret_cast<const uint8_t*>(mark) + kJpegExtendedMark.size(),
                                kExtendedHeadBytes);
            std::string guid(32, '\0');
            uint32_t fullLength = 0;
            ExtendedChunk chunk;
            (void)reader.ReadBytes(guid.data(), guid.size());
            (void)reader.ReadU32(fullLength, true);
            (void)reader.ReadU32(chunk.offset, true);
            chunk.filePos = data + sizeof(mark);
            chunk.length = uint32_t(dataLength - sizeof(mark));
            // The toolkit sets aside the whole length a chunk claims before
            // it reads any; a packet longer than the file holding it can
            // never be put together, so it is refused unread.
            if (fullLength > size) return Result::kUnclosed;
            extended[guid].push_back(chunk);
        }
        if (QVXmpPacketCheck::IsRefusal(result)) return result;
    }
    for (auto& [guid, chunks] : extended) {
        result = Worse(result, CheckExtended(fd, chunks));
        if (QVXmpPacketCheck::IsRefusal(result)) return result;
    }
    return result;
}

// ---- TIFF ----

Result CheckTiff(int fd, uint64_t size, bool bigEndian) {
    uint8_t head[8];
    if (!ReadAt(fd, 0, head, sizeof(head))) return Result::kFine;
    const uint32_t ifd = QVByteReader::Get32(head + 4, bigEndian);
    uint8_t countBytes[2];
    if (ifd > size || size - ifd < 2 || !ReadAt(fd, ifd, countBytes, 2)) return Result::kFine;
    const uint16_t count = bigEndian ? uint16_t((countBytes[0] << 8) | countBytes[1])
                                     : uint16_t((countBytes[1] << 8) | countBytes[0]);
    if (uint64_t(count) * 12 > size - ifd - 2) return Result::kFine;
    std::vector<uint8_t> entries(size_t(count) * 12);
    if (!ReadAt(fd, ifd + 2, entries.data(), entries.size())) return Result::kReadFailed;
    QVByteReader reader(entries.data(), entries.size());
    Result result = Result::kFine;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t values = 0;
        uint32_t offset = 0;
        const size_t at = reader.GetOffset();
        (void)reader.ReadU16(tag, bigEndian);
        (void)reader.ReadU16(type, bigEndian);
        (void)reader.ReadU32(values, bigEndian);
        (void)reader.ReadU32(offset, bigEndian);
        if (tag != kTiffXmpTag) continue;
        const uint64_t bytes = uint64_t(values) * QVTiffEntry::TypeSize(type);
        if (bytes <= 4) {
            result = Worse(result, FromVerdict(QVXmpNesting::Check(std::span<const uint8_t>(
                                       entries.data() + at + 8, size_t(bytes)))));
        } else if (offset <= size && bytes <= size - offset) {
            result = Worse(result, CheckRange(fd, offset, bytes));
        }
    }
    return result;
}

// ---- PNG ----

Result CheckPng(int fd, uint64_t size) {
    Result result = Result::kFine;
    uint64_t pos = 8;
    for (uint32_t chunks = 0; chunks < QVXmpPacketCheck::kMaxStructures; ++chunks) {
        uint8_t head[8];
        if (size - pos < 12 || !ReadAt(fd, pos, head, sizeof(head))) break;
        const uint32_t length = QVByteReader::Get32(head, true);
        if (uint64_t(length) > size - pos - 12) break;
        const uint64_t data = pos + 8;
        pos += 12 + uint64_t(length);
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        // The keyword, the compression flag and method.
        const size_t textStart = kPngXmpKeyword.size() + 2;
        if (std::memcmp(head + 4, "iTXt", 4) != 0 || length < textStart) continue;
        char keyword[kPngXmpKeyword.size()];
        if (!ReadAt(fd, data, keyword, sizeof(keyword))) return Result::kReadFailed;
        if (std::string_view(keyword, sizeof(keyword)) != kPngXmpKeyword) continue;
        // The language tag and the translated keyword, each ended by a zero
        // byte, come before the text; the text's encoding is told from its
        // own first bytes. Where the two ends are not found near the start,
        // they are read as part of the text: a '<' in them only makes the
        // check stricter.
        uint64_t textAt = data + textStart;
        uint64_t textBytes = length - textStart;
        std::array<char, kPngTextHeadBytes> textStartBytes{};
        const size_t headBytes = size_t(std::min<uint64_t>(textBytes, textStartBytes.size()));
        if (!ReadAt(fd, textAt, textStartBytes.data(), headBytes)) return Result::kReadFailed;
        const std::string_view textHead(textStartBytes.data(), headBytes);
        if (const size_t language = textHead.find('\0'); language != std::string_view::npos) {
            if (const size_t translated = textHead.find('\0', language + 1);
                translated != std::string_view::npos) {
                textAt += translated + 1;
                textBytes -= translated + 1;
            }
        }
        result = Worse(result, CheckRange(fd, textAt, textBytes));
        if (QVXmpPacketCheck::IsRefusal(result)) return result;
    }
    return result;
}

// ---- Photoshop ----

Result CheckPsd(int fd, uint64_t size) {
    // Header (26 bytes), then the colour mode data and the image resources,
    // each after its 32-bit length.
    uint8_t length[4];
    uint64_t pos = 26;
    if (size - std::min(size, pos) < 4 || !ReadAt(fd, pos, length, 4)) return Result::kFine;
    const uint64_t colourBytes = QVByteReader::Get32(length, true);
    if (colourBytes > size - pos - 4) return Result::kFine;
    pos += 4 + colourBytes;
    if (size - pos < 4 || !ReadAt(fd, pos, length, 4)) return Result::kFine;
    const uint64_t sectionBytes = QVByteReader::Get32(length, true);
    pos += 4;
    if (sectionBytes > size - pos) return Result::kFine;
    const uint64_t end = pos + sectionBytes;
    Result result = Result::kFine;
    for (uint32_t resources = 0; resources < QVXmpPacketCheck::kMaxStructures; ++resources) {
        // Type, id and the length byte of the name.
        uint8_t head[7];
        if (end - pos < sizeof(head) || !ReadAt(fd, pos, head, sizeof(head))) break;
        const uint16_t id = uint16_t((head[4] << 8) | head[5]);
        // The name with its length byte is padded to an even length.
        uint64_t nameBytes = 1 + uint64_t(head[6]);
        nameBytes += nameBytes & 1;
        pos += 6;
        if (nameBytes > end - pos || end - pos - nameBytes < 4) break;
        pos += nameBytes;
        if (!ReadAt(fd, pos, length, 4)) break;
        const uint64_t dataBytes = QVByteReader::Get32(length, true);
        pos += 4;
        if (dataBytes > end - pos) break;
        if (id == kPsdXmpResource) {
            result = Worse(result, CheckRange(fd, pos, dataBytes));
            if (QVXmpPacketCheck::IsRefusal(result)) return result;
        }
        pos += dataBytes + (dataBytes & 1);
        if (pos > end) break;
    }
    return result;
}

// ---- Whole-file search ----

// Checks the packet that begins at `from` up to where its first element
// closes; `outEnd` is where the check stopped.
Result CheckFromStart(int fd, uint64_t size, uint64_t from, uint64_t& outEnd) {
    QVXmpNesting scan;
    // A real packet is far shorter; one that is still open after this many
    // bytes is taken as never closed.
    const uint64_t limit = std::min(size, from + kMaxUnwrappedBytes);
    std::vector<uint8_t> piece(kBlockBytes);
    while (from < limit && !scan.RootClosed()) {
        const size_t m = size_t(std::min<uint64_t>(piece.size(), limit - from));
        if (!ReadAt(fd, from, piece.data(), m)) return Result::kReadFailed;
        // Byte by byte, so that what follows the packet is not taken for
        // part of it.
        size_t used = 0;
        while (used < m && !scan.RootClosed() &&
               scan.Feed(std::span<const uint8_t>(piece.data() + used, 1)))
            ++used;
        from += used;
        if (used < m && !scan.RootClosed()) break;  // refused
    }
    outEnd = from;
    return FromVerdict(scan.Finish());
}

// Each place a packet begins is checked until its first element closes. A
// start inside a packet already checked is not checked again: the nesting
// from there on was counted with the packet around it, so the search reads
// each byte at most twice.
Result SearchWhole(int fd, uint64_t size) {
    if (size > QVXmpPacketCheck::kMaxSearchBytes) return Result::kTooLargeToCheck;
    size_t longest = 0;
    for (std::string_view start : kPacketStarts) longest = std::max(longest, start.size());
    std::vector<char> block(size_t(std::min<uint64_t>(kSearchBlockBytes, size)) + longest);
    const size_t step = block.size() - longest;
    uint64_t checkedTo = 0;
    for (uint64_t pos = 0; pos < size; pos += step) {
        // Each block reads on into the next for a start that spans both.
        const size_t n = size_t(std::min<uint64_t>(block.size(), size - pos));
        if (!ReadAt(fd, pos, block.data(), n)) return Result::kReadFailed;
        const std::string_view text(block.data(), n);
        const size_t own = size_t(std::min<uint64_t>(step, size - pos));
        for (size_t at = text.find('<'); at != std::string_view::npos && at < own;
             at = text.find('<', at + 1)) {
            if (pos + at < checkedTo) continue;
            const std::string_view rest = text.substr(at);
            if (std::none_of(kPacketStarts.begin(), kPacketStarts.end(),
                             [&](std::string_view start) { return rest.starts_with(start); }))
                continue;
            const Result result = CheckFromStart(fd, size, pos + at, checkedTo);
            if (result != Result::kFine) return result;
        }
    }
    return Result::kFine;
}

}  // namespace

QVXmpPacketCheck::Result QVXmpPacketCheck::CheckPacket(std::span<const uint8_t> packet) {
    return FromVerdict(QVXmpNesting::Check(packet));
}

QVXmpPacketCheck::Result QVXmpPacketCheck::CheckFile(int fd, uint64_t size, bool searchWhole) {
    const HeadScope head(fd, size);
    uint8_t magic[4] = {};
    const size_t magicBytes = size_t(std::min<uint64_t>(size, sizeof(magic)));
    if (!ReadAt(fd, 0, magic, magicBytes)) return Result::kReadFailed;
    Result result = Result::kFine;
    bool walked = true;
    if (magicBytes >= 2 && magic[0] == 0xFF && magic[1] == 0xD8)
        result = CheckJpeg(fd, size);
    else if (magicBytes == 4 && std::memcmp(magic, "II*\0", 4) == 0)
        result = CheckTiff(fd, size, false);
    else if (magicBytes == 4 && std::memcmp(magic, "MM\0*", 4) == 0)
        result = CheckTiff(fd, size, true);
    else if (magicBytes == 4 && std::memcmp(magic, "\x89PNG", 4) == 0)
        result = CheckPng(fd, size);
    else if (magicBytes == 4 && std::memcmp(magic, "8BPS", 4) == 0)
        result = CheckPsd(fd, size);
    else
        walked = false;
    if (IsRefusal(result)) return result;
    if (!walked || searchWhole) result = Worse(result, SearchWhole(fd, size));
    return result;
}
