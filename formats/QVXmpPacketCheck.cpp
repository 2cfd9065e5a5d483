#include "formats/QVXmpPacketCheck.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "formats/QVFormatSniff.h"
#include "formats/QVPngInflate.h"
#include "formats/QVTiffEntry.h"
#include "formats/QVTiffScanBudget.h"
#include "formats/QVXmpPacketMarks.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVReadAhead.h"

namespace {

using Result = QVXmpPacketCheck::Result;

constexpr size_t kBlockBytes = 64 * 1024;

constexpr std::string_view kJpegStandardMark{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kJpegExtendedMark{"http://ns.adobe.com/xmp/extension/\0", 35};
// GUID (32 hex digits), full length and offset (32 bits each).
constexpr size_t kExtendedHeadBytes = 32 + 4 + 4;
constexpr uint16_t kTiffXmpTag = 700;
constexpr uint16_t kPsdXmpResource = 0x0424;
// Where the toolkit's packet scan ends a packet that began with
// "<?xpacket begin", and the shortest way that mark closes ("=\"w\"?>").
constexpr std::string_view kPacketEndMark = "<?xpacket end";
constexpr uint64_t kPacketEndTailBytes = 6;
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
        case QVXmpNesting::Verdict::kTooManyProperties:
            return Result::kTooManyProperties;
        case QVXmpNesting::Verdict::kCrowdedNamespaces:
            return Result::kCrowdedNamespaces;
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

// The block of the whole-file search, while it runs on this thread for
// its own descriptor: the checks of the packets it finds read from it.
struct HeldBlock {
    int fd = -1;
    const QVXmpPacketMarks* marks = nullptr;
};
thread_local const HeldBlock* tHeld = nullptr;

// The block a walk reads its structures' heads from: a walk over many small
// structures (empty chunks, short segments) reads the file in blocks, not
// a few bytes per system call; longer reads (a packet, a directory) go to
// the file.
struct WalkWindow {
    int fd = -1;
    uint64_t size = 0;
    QVReadAhead ahead;
};
thread_local WalkWindow* tWalk = nullptr;

std::atomic<uint32_t> gMaxJpegSegments{QVXmpPacketCheck::kMaxJpegSegments};
std::atomic<uint32_t> gMaxPngChunks{QVXmpPacketCheck::kMaxPngChunks};
std::atomic<uint32_t> gMaxPsdResources{QVXmpPacketCheck::kMaxPsdResources};
std::atomic<uint64_t> gMaxFillBytes{QVXmpPacketCheck::kMaxFillBytes};
std::atomic<uint32_t> gMaxGifStructures{QVXmpPacketCheck::kMaxGifStructures};

// [offset, offset + length) of the file, where the head of the check holds
// it; else empty.
std::span<const uint8_t> HeadBytes(int fd, uint64_t offset, uint64_t length) {
    if (!tHead || tHead->fd != fd || offset > tHead->bytes.size() ||
        length > tHead->bytes.size() - offset)
        return {};
    return {tHead->bytes.data() + offset, size_t(length)};
}

// Reads exactly `length` bytes at `offset`; false when the file is shorter
// or the read fails.
bool ReadAt(int fd, uint64_t offset, void* out, size_t length) {
    if (length == 0) return true;
    if (const std::span<const uint8_t> head = HeadBytes(fd, offset, length); !head.empty()) {
        std::memcpy(out, head.data(), length);
        return true;
    }
    if (tHeld && tHeld->fd == fd) {
        if (const std::span<const uint8_t> held = tHeld->marks->Held(offset, length);
            !held.empty()) {
            std::memcpy(out, held.data(), length);
            return true;
        }
    }
    if (tWalk && tWalk->fd == fd && length <= QVReadAhead::kShortReadBytes &&
        offset < tWalk->size && length <= tWalk->size - offset)
        return tWalk->ahead.Read(offset, out, length);
    return ReadFullyAt(fd, out, length, offset) == kNoErr;
}

// Lends the walk's block to the reads of one check.
class WalkScope {
public:
    WalkScope(int fd, uint64_t size)
        : iWindow{fd, size,
                  QVReadAhead(
                      [fd](uint64_t offset, void* out, size_t length) {
                          return ReadFullyAt(fd, out, length, offset) == kNoErr;
                      },
                      size)},
          iOuter(tWalk) {
        tWalk = &iWindow;
    }
    ~WalkScope() { tWalk = iOuter; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

private:
    WalkWindow iWindow;
    WalkWindow* iOuter;
};

// Lends the search's block to the reads of one whole-file search.
class HeldScope {
public:
    HeldScope(int fd, const QVXmpPacketMarks& marks) : iBlock{fd, &marks}, iOuter(tHeld) {
        tHeld = &iBlock;
    }
    ~HeldScope() { tHeld = iOuter; }
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;

private:
    HeldBlock iBlock;
    const HeldBlock* iOuter;
};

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

// The last packet found fine, by its bytes: the read of a caption, the
// parse of its packet and the check before its save meet the same packet
// one after the other, on different threads. The verdict is the bytes'
// alone.
class FinePacket {
public:
    static FinePacket& Get() {
        static FinePacket kept;
        return kept;
    }
    bool Holds(std::span<const uint8_t> packet) {
        const std::scoped_lock lock(iMutex);
        return iKept && std::ranges::equal(iBytes, packet);
    }
    void Keep(std::span<const uint8_t> packet) {
        if (packet.size() > kMaxKeptBytes) return;
        const std::scoped_lock lock(iMutex);
        iBytes.assign(packet.begin(), packet.end());
        iKept = true;
    }

    // Longer packets are checked each time: a copy of them would cost more
    // than it saves.
    static constexpr size_t kMaxKeptBytes = size_t(256) << 10;

private:
    std::mutex iMutex;
    std::vector<uint8_t> iBytes;
    bool iKept = false;
};

Result CheckRange(int fd, uint64_t offset, uint64_t length) {
    if (length > QVXmpPacketCheck::kMaxPacketBytes) return Result::kTooLarge;
    if (const std::span<const uint8_t> held = HeadBytes(fd, offset, length); !held.empty())
        return QVXmpPacketCheck::CheckPacket(held);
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

// A piece of an Extended XMP chunk's data in the file.
struct ExtendedPiece {
    uint64_t filePos = 0;
    uint32_t length = 0;
};
// The pieces the toolkit has appended to the portion it keeps at one offset.
struct ExtendedPortion {
    uint64_t size = 0;
    std::vector<ExtendedPiece> pieces;
};
// The chunks of one GUID. The toolkit keeps the full length the first chunk
// claims, and a portion per offset that a chunk did not follow on from.
struct ExtendedStream {
    uint32_t fullLength = 0;
    std::map<uint32_t, ExtendedPortion> portions;
};

// Puts a chunk where the toolkit's handler puts it: onto the portion it
// follows on from, else onto the portion of its own offset (one chunk after
// another at the same offset, in file order).
void AddExtendedChunk(ExtendedStream& stream, uint32_t offset, const ExtendedPiece& piece) {
    if (stream.portions.empty()) stream.portions.emplace(0, ExtendedPortion{});
    ExtendedPortion* target = &stream.portions.begin()->second;
    if (offset != 0) {
        auto before = std::prev(stream.portions.lower_bound(offset));
        target = before->first + before->second.size == offset ? &before->second
                                                               : &stream.portions[offset];
    }
    target->pieces.push_back(piece);
    target->size += piece.length;
}

// Checks the packet the toolkit would parse from one GUID's chunks: the
// portions from offset 0 on, each beginning where the ones before end, and
// together as long as the first chunk claimed. A stream that is not whole is
// never parsed, and not checked.
Result CheckExtended(int fd, const ExtendedStream& stream) {
    uint64_t total = 0;
    for (const auto& [offset, portion] : stream.portions) {
        if (offset != total) return Result::kFine;
        total += portion.size;
    }
    if (total != stream.fullLength) return Result::kFine;
    if (total > QVXmpPacketCheck::kMaxPacketBytes) return Result::kTooLarge;
    QVXmpNesting scan;
    for (const auto& [offset, portion] : stream.portions) {
        for (const ExtendedPiece& piece : portion.pieces) {
            if (!FeedRange(fd, piece.filePos, piece.length, scan)) return Result::kReadFailed;
            if (scan.Finish() != QVXmpNesting::Verdict::kFine &&
                scan.Finish() != QVXmpNesting::Verdict::kUnclosed)
                return FromVerdict(scan.Finish());
        }
    }
    return FromVerdict(scan.Finish());
}

// Where a run of fill bytes (0xFF) from `from` ends: the first other byte,
// or `limit` (at most the file's size) when there is none before it. Read in
// pieces short enough to come from the walk's block, so that the usual run
// of a byte or two costs no read of its own. False when a read fails.
bool FillRunEnd(int fd, uint64_t from, uint64_t limit, uint64_t& outEnd) {
    uint8_t piece[QVReadAhead::kShortReadBytes];
    for (uint64_t at = from; at < limit;) {
        const size_t n = size_t(std::min<uint64_t>(limit - at, sizeof(piece)));
        if (!ReadAt(fd, at, piece, n)) return false;
        const uint8_t* other = std::find_if(piece, piece + n, [](uint8_t b) { return b != 0xFF; });
        if (other != piece + n) {
            outEnd = at + uint64_t(other - piece);
            return true;
        }
        at += n;
    }
    outEnd = limit;
    return true;
}

// The toolkit's handler reads every marker as two bytes, whatever the first
// is, skips a fill byte 0xFF at a time and stops at the first scan, at the
// end of the image, at a marker that may not stand there, at a segment the
// file cannot hold and where the file ends; it has no limit of its own. The
// walk skips a run of fill bytes at once and refuses the file where it
// reaches its caps before the handler would stop.
Result CheckJpeg(int fd, uint64_t size) {
    const QVXmpPacketCheck::WalkCaps caps = QVXmpPacketCheck::GetWalkCaps();
    Result result = Result::kFine;
    std::map<std::string, ExtendedStream> extended;
    uint64_t pos = 2;
    uint64_t fill = 0;
    for (uint32_t segments = 0;;) {
        uint8_t head[4];
        if (size - pos < 2) break;
        if (!ReadAt(fd, pos, head, 2)) return Result::kReadFailed;
        const uint16_t marker = uint16_t((head[0] << 8) | head[1]);
        if (marker == 0xFFFF) {
            // Fill bytes up to the last 0xFF before another byte, which
            // with that byte is the marker.
            const uint64_t allowed = caps.fillBytes - fill;
            const uint64_t limit = pos + 2 + std::min(allowed, size - pos - 2);
            uint64_t end = limit;
            if (!FillRunEnd(fd, pos + 1, limit, end)) return Result::kReadFailed;
            if (end == size) break;  // the file ends in fill: so does the handler
            if (end == limit) return Result::kTooManyStructures;
            fill += end - 1 - pos;
            pos = end - 1;
            continue;
        }
        if (marker == 0xFFDA || marker == 0xFFD9) break;  // the toolkit reads no further
        if (marker == 0xFF01 || (marker >= 0xFFD0 && marker <= 0xFFD7)) break;
        if (segments == caps.jpegSegments) return Result::kTooManyStructures;
        ++segments;
        if (size - pos < 4) break;
        if (!ReadAt(fd, pos + 2, head + 2, 2)) return Result::kReadFailed;
        const uint16_t length = uint16_t((head[2] << 8) | head[3]);
        // The length counts itself.
        if (length < 2 || uint64_t(length) > size - pos - 2) break;
        const uint64_t data = pos + 4;
        const size_t dataLength = size_t(length) - 2;
        pos += 2 + uint64_t(length);
        if (marker != 0xFFE1) continue;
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
            uint32_t offset = 0;
            (void)reader.ReadBytes(guid.data(), guid.size());
            (void)reader.ReadU32(fullLength, true);
            (void)reader.ReadU32(offset, true);
            const auto [at, first] = extended.try_emplace(guid);
            if (first) {
                // The toolkit sets aside the whole length the first chunk
                // claims before it reads any; a packet longer than the file
                // holding it can never be put together, so it is refused
                // unread.
                if (fullLength > size) return Result::kClaimsMoreThanFile;
                at->second.fullLength = fullLength;
            }
            AddExtendedChunk(at->second, offset,
                             {data + sizeof(mark), uint32_t(dataLength - sizeof(mark))});
        }
        if (QVXmpPacketCheck::IsRefusal(result)) return result;
    }
    for (const auto& [guid, stream] : extended) {
        result = Worse(result, CheckExtended(fd, stream));
        if (QVXmpPacketCheck::IsRefusal(result)) return result;
    }
    return result;
}

// ---- TIFF ----

// The directories the toolkit's TIFF handler loads beside the first: the
// Exif, GPS and interoperability directories, and the one after the first.
constexpr uint16_t kTiffSubDirectoryTags[] = {QVTiffTag::kExifIfd, QVTiffTag::kGpsIfd,
                                              QVTiffTag::kInteropIfd};
constexpr size_t kMaxTiffDirectories = 8;

enum class DirectoryRead { kRead, kOutside, kFailed };

// The entries of the directory at `ifd` (12 bytes each) and the offset of
// the next directory (0 when the file does not hold it). kOutside when the
// file cannot hold its count and entries.
DirectoryRead ReadTiffDirectory(int fd, uint64_t size, uint64_t ifd, bool bigEndian,
                                std::vector<uint8_t>& outEntries, uint32_t& outNext) {
    outEntries.clear();
    outNext = 0;
    uint8_t countBytes[2];
    if (ifd > size || size - ifd < 2 || !ReadAt(fd, ifd, countBytes, 2))
        return DirectoryRead::kOutside;
    const uint16_t count = bigEndian ? uint16_t((countBytes[0] << 8) | countBytes[1])
                                     : uint16_t((countBytes[1] << 8) | countBytes[0]);
    if (uint64_t(count) * 12 > size - ifd - 2) return DirectoryRead::kOutside;
    outEntries.resize(size_t(count) * 12);
    if (!ReadAt(fd, ifd + 2, outEntries.data(), outEntries.size())) return DirectoryRead::kFailed;
    uint8_t next[4];
    const uint64_t nextAt = ifd + 2 + outEntries.size();
    if (size - nextAt >= 4 && ReadAt(fd, nextAt, next, 4))
        outNext = QVByteReader::Get32(next, bigEndian);
    return DirectoryRead::kRead;
}

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t values = 0;
    uint32_t offset = 0;
};

TiffEntry EntryAt(const std::vector<uint8_t>& entries, size_t index, bool bigEndian) {
    QVByteReader reader(entries.data() + index * 12, 12);
    TiffEntry entry;
    (void)reader.ReadU16(entry.tag, bigEndian);
    (void)reader.ReadU16(entry.type, bigEndian);
    (void)reader.ReadU32(entry.values, bigEndian);
    (void)reader.ReadU32(entry.offset, bigEndian);
    return entry;
}

// The byte order of a TIFF-structured file and the offset of its first
// directory; false when its head is not a classic TIFF's.
bool ReadTiffHead(int fd, uint64_t size, bool& outBigEndian, uint32_t& outIfd) {
    uint8_t head[8];
    if (size < sizeof(head) || !ReadAt(fd, 0, head, sizeof(head))) return false;
    if (std::memcmp(head, "II*\0", 4) != 0 && std::memcmp(head, "MM\0*", 4) != 0) return false;
    outBigEndian = head[0] == 'M';
    outIfd = QVByteReader::Get32(head + 4, outBigEndian);
    return true;
}

// Whether the data the toolkit's handler copies out of the directories it
// loads (the first, the one after it, Exif, GPS, interoperability) adds up
// to more than a sound file holds: tags pointing over and over at one block
// make it take many times the file. The byte sizes are the handler's, in 32
// bits; data the file does not hold is not copied.
bool HandlerCopiesMoreThanFile(int fd, uint64_t size, bool bigEndian, uint32_t firstIfd,
                               std::vector<uint8_t> entries, uint32_t next) {
    std::vector<uint32_t> queued{firstIfd};
    std::vector<uint32_t> pending;
    if (next != 0) pending.push_back(next);
    // The allowance every TIFF walk holds values to: a sound file's values
    // lie apart, so they add up to its size and little more.
    QVTiffScanBudget budget(size);
    for (size_t walked = 0;; ++walked) {
        for (size_t i = 0; i < entries.size() / 12; ++i) {
            const TiffEntry entry = EntryAt(entries, i, bigEndian);
            const uint32_t bytes =
                uint32_t(uint64_t(entry.values) * QVTiffEntry::TypeSize(entry.type));
            if (bytes > 4 && entry.offset <= size && bytes <= size - entry.offset &&
                !budget.TakeValueBytes(bytes))
                return true;
            if (std::ranges::find(kTiffSubDirectoryTags, entry.tag) !=
                    std::end(kTiffSubDirectoryTags) &&
                entry.offset != 0)
                pending.push_back(entry.offset);
        }
        // Each directory once: a loop of offsets is walked no further.
        uint32_t ifd = 0;
        while (!pending.empty() && ifd == 0) {
            ifd = pending.back();
            pending.pop_back();
            if (std::ranges::find(queued, ifd) != queued.end()) ifd = 0;
        }
        if (ifd == 0 || walked + 1 >= kMaxTiffDirectories) return false;
        queued.push_back(ifd);
        uint32_t ignored = 0;
        if (ReadTiffDirectory(fd, size, ifd, bigEndian, entries, ignored) != DirectoryRead::kRead)
            entries.clear();
    }
}

Result CheckTiff(int fd, uint64_t size) {
    bool bigEndian = false;
    uint32_t ifd = 0;
    if (!ReadTiffHead(fd, size, bigEndian, ifd)) return Result::kFine;
    std::vector<uint8_t> entries;
    uint32_t next = 0;
    switch (ReadTiffDirectory(fd, size, ifd, bigEndian, entries, next)) {
        case DirectoryRead::kOutside:
            return Result::kFine;  // the handler finds no directory either
        case DirectoryRead::kFailed:
            return Result::kReadFailed;
        case DirectoryRead::kRead:
            break;
    }
    Result result = Result::kFine;
    for (size_t i = 0; i < entries.size() / 12; ++i) {
        const TiffEntry entry = EntryAt(entries, i, bigEndian);
        if (entry.tag != kTiffXmpTag) continue;
        // The toolkit's handler multiplies in 32 bits: a count whose byte
        // size wraps names a short packet there, and that packet is parsed.
        const uint32_t bytes = uint32_t(uint64_t(entry.values) * QVTiffEntry::TypeSize(entry.type));
        if (bytes <= 4) {
            result = Worse(result, FromVerdict(QVXmpNesting::Check(std::span<const uint8_t>(
                                       entries.data() + i * 12 + 8, bytes))));
        } else if (entry.offset <= size && bytes <= size - entry.offset) {
            result = Worse(result, CheckRange(fd, entry.offset, bytes));
        }
    }
    if (QVXmpPacketCheck::IsRefusal(result)) return result;
    if (HandlerCopiesMoreThanFile(fd, size, bigEndian, ifd, std::move(entries), next))
        return Result::kTagDataExceedsFile;
    return result;
}

// ---- PNG ----

// The toolkit's handler takes the text of an iTXt chunk whose data begins
// with exactly these bytes (the keyword, no compression, no language and no
// translated keyword), and no other.
constexpr std::string_view kPngXmpHead{"XML:com.adobe.xmp\0\0\0\0\0", 22};

// A compressed XMP chunk, which the toolkit's handler passes over and the
// program inflates itself: the keyword, compression flag 1 and method 0.
constexpr std::string_view kPngCompressedXmpHead{"XML:com.adobe.xmp\0\1\0", 20};

// The text of a compressed XMP chunk of `length` bytes at `data`, inflated
// within the packet limit, through the nesting check: the packet the
// program reads from it.
Result CheckCompressedPng(int fd, uint64_t data, uint32_t length) {
    // The language tag and the translated keyword, each ending in a zero,
    // come before the stream; both are short in any real chunk.
    std::array<char, 1024> tags{};
    const size_t tagBytes = std::min<size_t>(tags.size(), length - kPngCompressedXmpHead.size());
    if (!ReadAt(fd, data + kPngCompressedXmpHead.size(), tags.data(), tagBytes))
        return Result::kReadFailed;
    const std::string_view head(tags.data(), tagBytes);
    const size_t language = head.find('\0');
    const size_t translated = language == head.npos ? head.npos : head.find('\0', language + 1);
    if (translated == head.npos) return Result::kCompressedXmp;
    uint64_t at = data + kPngCompressedXmpHead.size() + translated + 1;
    uint64_t left = data + length - at;
    QVXmpNesting scan;
    uint64_t inflated = 0;
    QVPngInflate inflate;
    std::vector<uint8_t> block(kBlockBytes);
    while (!inflate.Ended()) {
        const size_t n = size_t(std::min<uint64_t>(left, block.size()));
        if (!ReadAt(fd, at, block.data(), n)) return Result::kReadFailed;
        at += n;
        left -= n;
        bool fed = true;
        const bool sound = inflate.Feed(std::span<const uint8_t>(block.data(), n), left == 0,
                                        [&](std::span<const uint8_t> out) {
                                            inflated += out.size();
                                            if (inflated > QVXmpPacketCheck::kMaxPacketBytes)
                                                return false;
                                            fed = scan.Feed(out);
                                            return fed;
                                        });
        if (inflated > QVXmpPacketCheck::kMaxPacketBytes) return Result::kTooLarge;
        if (!fed) break;  // the scan's verdict is in
        if (!sound) return Result::kCompressedXmp;
    }
    return FromVerdict(scan.Finish());
}

// Every chunk is walked to the end of the file: opened for update the
// toolkit reads on past IEND, and it takes a chunk whose data the file holds
// even when its CRC is cut off. A compressed XMP chunk is read in place
// only as the file's one XMP chunk: beside another, a save could replace
// neither without leaving the other's properties standing.
Result CheckPng(int fd, uint64_t size) {
    Result result = Result::kFine;
    uint64_t pos = 8;
    uint32_t xmpChunks = 0;
    bool compressed = false;
    const uint32_t maxChunks = QVXmpPacketCheck::GetWalkCaps().pngChunks;
    for (uint32_t chunks = 0;; ++chunks) {
        uint8_t head[8];
        if (size - pos < 8) break;
        // The handler reads on to the end of the file, however many chunks.
        if (chunks == maxChunks) return Result::kTooManyStructures;
        if (!ReadAt(fd, pos, head, sizeof(head))) return Result::kReadFailed;
        const uint32_t length = QVByteReader::Get32(head, true);
        const uint64_t data = pos + 8;
        if (uint64_t(length) > size - data) break;
        if (std::memcmp(head + 4, "iTXt", 4) == 0 && length > kPngXmpHead.size()) {
            char start[kPngXmpHead.size()];
            if (!ReadAt(fd, data, start, sizeof(start))) return Result::kReadFailed;
            if (std::string_view(start, sizeof(start)) == kPngXmpHead) {
                ++xmpChunks;
                result = Worse(
                    result, CheckRange(fd, data + kPngXmpHead.size(), length - kPngXmpHead.size()));
            } else if (std::string_view(start, kPngCompressedXmpHead.size()) ==
                       kPngCompressedXmpHead) {
                ++xmpChunks;
                compressed = true;
                result = Worse(result, CheckCompressedPng(fd, data, length));
            }
            if (QVXmpPacketCheck::IsRefusal(result)) return result;
            if (compressed && xmpChunks > 1) return Result::kCompressedXmp;
        }
        // The CRC.
        if (size - data - length < 4) break;
        pos = data + length + 4;
    }
    return result;
}

// ---- Photoshop ----

constexpr uint32_t kPsdResourceType = 0x3842494D;  // "8BIM"

// The toolkit's handler reads resources while they begin before the end the
// section claims, however far that lies past the end of the file, and takes a
// resource whose data the file holds even when it runs past that end.
Result CheckPsd(int fd, uint64_t size) {
    // Header (26 bytes), then the colour mode data and the image resources,
    // each after its 32-bit length.
    // Where the file ends before a length, the handler's read of it comes
    // back short and it reads nothing more: no packet is parsed. A read
    // that fails is no such end.
    uint8_t length[4];
    uint64_t pos = 26;
    if (size - std::min(size, pos) < 4) return Result::kFine;
    if (!ReadAt(fd, pos, length, 4)) return Result::kReadFailed;
    const uint64_t colourBytes = QVByteReader::Get32(length, true);
    // The handler seeks past the end of the file, and its read there
    // comes back empty.
    if (colourBytes > size - pos - 4) return Result::kFine;
    pos += 4 + colourBytes;
    if (size - pos < 4) return Result::kFine;
    if (!ReadAt(fd, pos, length, 4)) return Result::kReadFailed;
    const uint64_t sectionBytes = QVByteReader::Get32(length, true);
    pos += 4;
    const uint64_t end = pos + sectionBytes;
    const uint32_t maxResources = QVXmpPacketCheck::GetWalkCaps().psdResources;
    Result result = Result::kFine;
    for (uint32_t resources = 0; pos < end; ++resources) {
        // Type, id and the length byte of the name, then at least the rest
        // of the name and the data length.
        uint8_t head[7];
        if (size - pos < 12) break;
        // The handler reads every resource up to the section's end.
        if (resources == maxResources) return Result::kTooManyStructures;
        if (!ReadAt(fd, pos, head, sizeof(head))) return Result::kReadFailed;
        const uint32_t type = QVByteReader::Get32(head, true);
        const uint16_t id = uint16_t((head[4] << 8) | head[5]);
        // The name with its length byte is padded to an even length.
        const uint64_t nameBytes = (uint64_t(head[6]) + 2) & ~uint64_t(1);
        pos += 7;
        if (size - pos < nameBytes + 4) break;
        pos += nameBytes - 1;
        if (!ReadAt(fd, pos, length, 4)) return Result::kReadFailed;
        const uint32_t dataBytes = QVByteReader::Get32(length, true);
        pos += 4;
        // The toolkit rounds up in 32 bits: the largest length rounds to none.
        const uint32_t paddedBytes = uint32_t(dataBytes + 1) & ~uint32_t(1);
        if (paddedBytes > size - pos) break;
        if (type == kPsdResourceType && id == kPsdXmpResource) {
            // A packet longer than what the file holds after it.
            if (dataBytes > size - pos) return Result::kClaimsMoreThanFile;
            result = Worse(result, CheckRange(fd, pos, dataBytes));
            if (QVXmpPacketCheck::IsRefusal(result)) return result;
        }
        pos += paddedBytes;
    }
    return result;
}

// ---- GIF ----

// The GIF89a signature, which the sniff has seen.
constexpr uint64_t kGifSignatureBytes = 6;
constexpr uint8_t kGifImage = 0x2C;
constexpr uint8_t kGifExtension = 0x21;
constexpr uint8_t kGifTrailer = 0x3B;
constexpr uint8_t kGifApplicationLabel = 0xFF;
constexpr std::string_view kGifXmpApplication = "XMP DataXMP";
// What a writer puts behind the packet so that its bytes, read as sub-block
// lengths, lead to the block's end: the handler leaves these out.
constexpr uint64_t kGifMagicTrailerBytes = 258;

// Reads a file forward a byte at a time and skips on, in blocks: each byte
// is read at most once, a skip over what was not read costs nothing, and
// nothing past `readLimit` is read.
class ForwardBytes {
public:
    ForwardBytes(int fd, uint64_t size, uint64_t pos, uint64_t readLimit)
        : iFd(fd), iSize(size), iPos(pos), iReadLimit(readLimit) {}

    uint64_t Pos() const { return iPos; }
    bool AtEnd() const { return iPos == iSize; }

    // The byte at the position, moving past it; false at the end of the
    // file, past the read limit or when the read fails (Stopped tells).
    bool Next(uint8_t& out) {
        if (iPos >= iSize) return false;
        if (iPos >= iReadLimit) {
            iStopped = Result::kTooLargeToCheck;
            return false;
        }
        if (iPos < iStart || iPos - iStart >= iBlock.size()) {
            iBlock.resize(size_t(std::min<uint64_t>(kBlockBytes, iSize - iPos)));
            if (!ReadAt(iFd, iPos, iBlock.data(), iBlock.size())) {
                iStopped = Result::kReadFailed;
                return false;
            }
            iStart = iPos;
        }
        out = iBlock[size_t(iPos - iStart)];
        ++iPos;
        return true;
    }
    // Moves on `count` bytes; false, staying, where that passes the end.
    bool Skip(uint64_t count) {
        if (count > iSize - iPos) return false;
        iPos += count;
        return true;
    }
    // Why a read stopped before the end of the file (the limit, a failed
    // read), else kFine.
    Result Stopped() const { return iStopped; }

private:
    int iFd;
    uint64_t iSize;
    uint64_t iPos;
    uint64_t iReadLimit;
    uint64_t iStart = 0;
    std::vector<uint8_t> iBlock;
    Result iStopped = Result::kFine;
};

// The structures a GIF walk may still take: each block's head and each
// sub-block's length byte is one, as the toolkit's handler reads and seeks
// once for each.
class GifAllowance {
public:
    explicit GifAllowance(uint32_t structures) : iLeft(structures) {}
    // Takes one; false (and Reached from then on) once none is left.
    bool Take() {
        if (iLeft == 0) {
            iReached = true;
            return false;
        }
        --iLeft;
        return true;
    }
    bool Reached() const { return iReached; }

private:
    uint32_t iLeft;
    bool iReached = false;
};

// The sub-blocks that follow a block's head, each after its length byte, up
// to the empty one. False where the toolkit's handler throws, or where the
// walk reaches its cap (`allowance` tells).
bool SkipGifSubBlocks(ForwardBytes& in, uint8_t first, GifAllowance& allowance) {
    for (uint8_t length = first;;) {
        if (!allowance.Take()) return false;
        if (length == 0) return true;
        if (!in.Skip(length) || !in.Next(length)) return false;
    }
}

// The packet the toolkit's GIF handler takes, as it frames it, or none. The
// handler walks the blocks from the logical screen on and throws, taking
// nothing, where a skip would pass the end of the file, a block's type is
// unknown or no trailer comes; a read at the end of the file leaves it a
// byte it held before, and every such road ends in one of those throws. The
// packet is the data of the last XMP application extension up to its magic
// trailer, and each application extension of 11 bytes after it moves the
// packet's end to its own end.
Result CheckGif(int fd, uint64_t size) {
    // The walk reads the whole file up to the trailer: not further than a
    // whole search would.
    ForwardBytes in(fd, size, kGifSignatureBytes, QVXmpPacketCheck::kMaxSearchBytes);
    GifAllowance allowance(QVXmpPacketCheck::GetWalkCaps().gifStructures);
    // Where the handler throws, it parses nothing; the walk may have been
    // stopped first, by the read or by its cap.
    const auto thrown = [&in, &allowance] {
        return allowance.Reached() ? Result::kTooManyStructures : in.Stopped();
    };
    // The logical screen: its size, the flags, two more bytes and the
    // global colour table the flags announce.
    uint8_t flags = 0;
    if (!in.Skip(4) || !in.Next(flags) || !in.Skip(2)) return thrown();
    if ((flags & 0x80) && !in.Skip(uint64_t(3) << ((flags & 0x07) + 1))) return thrown();
    bool hasXmp = false;
    uint64_t xmpStart = 0;
    uint64_t xmpBytes = 0;
    bool trailer = false;
    while (!in.AtEnd() && !trailer) {
        uint8_t type = 0;
        if (!in.Next(type) || !allowance.Take()) return thrown();
        if (type == kGifTrailer) {
            trailer = true;
        } else if (type == kGifImage) {
            // Position and size, the flags, the local colour table, the
            // code size, then the image data's sub-blocks.
            uint8_t length = 0;
            if (!in.Skip(8) || !in.Next(flags)) return thrown();
            if ((flags & 0x80) && !in.Skip(uint64_t(3) << ((flags & 0x07) + 1))) return thrown();
            if (!in.Skip(1) || !in.Next(length) || !SkipGifSubBlocks(in, length, allowance))
                return thrown();
        } else if (type == kGifExtension) {
            uint8_t label = 0;
            uint8_t length = 0;
            if (!in.Next(label) || !in.Next(length)) return thrown();
            if (label != kGifApplicationLabel || length != kGifXmpApplication.size()) {
                if (!SkipGifSubBlocks(in, length, allowance)) return thrown();
                continue;
            }
            char id[kGifXmpApplication.size()];
            for (char& c : id) {
                uint8_t byte = 0;
                if (!in.Next(byte)) return thrown();
                c = char(byte);
            }
            if (std::string_view(id, sizeof(id)) == kGifXmpApplication) {
                hasXmp = true;
                xmpStart = in.Pos();
            }
            if (!in.Next(length) || !SkipGifSubBlocks(in, length, allowance)) return thrown();
            if (hasXmp) {
                // Shorter than its magic trailer: the handler throws.
                if (in.Pos() - xmpStart < kGifMagicTrailerBytes) return Result::kFine;
                xmpBytes = in.Pos() - xmpStart - kGifMagicTrailerBytes;
                // Refused at once: the packet only grows from here on.
                if (xmpBytes > QVXmpPacketCheck::kMaxPacketBytes) return Result::kTooLarge;
            }
        } else {
            return Result::kFine;  // a block of no known type: the handler throws
        }
    }
    // Without a trailer the handler throws; without the block there is nothing.
    if (!trailer || !hasXmp) return Result::kFine;
    return CheckRange(fd, xmpStart, xmpBytes);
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

// The first "<?xpacket end" at or after a place, for the packet begins of
// one file in the order they come, and the "?>" that closes it. It looks
// first in the bytes the search holds, where a packet's end mostly lies,
// and reads on only for a begin whose end lies beyond them: that read only
// moves forward, so the file is read for the marks once more at most,
// however many begins it holds.
class PacketEnds {
public:
    PacketEnds(int fd, uint64_t size, const QVXmpPacketMarks& search)
        : iFd(fd), iSize(size), iSearch(search) {}

    // The mark's place, or the file's size when none follows `from`. False
    // when a read fails.
    bool FirstFrom(uint64_t from, uint64_t& outAt) {
        // The mark found last is the first after every place up to it; the
        // file's size, once found, holds for every later begin.
        if (iFound == kNotYet || iFound < from) {
            if (!Find(kPacketEndMark, from, iFound)) return false;
        }
        outAt = iFound;
        return true;
    }
    // The first "?>" at or after the end mark at `end`, or the file's size.
    bool CloseFrom(uint64_t end, uint64_t& outAt) { return Find("?>", end, outAt); }

private:
    bool Find(std::string_view text, uint64_t from, uint64_t& outAt) {
        uint64_t at = iSize;
        uint64_t decided = from;
        bool found = iSearch.FindHeld(text, from, at, decided);
        if (!found && decided < iSize) {
            if (!iAhead) iAhead = std::make_unique<QVXmpPacketMarks>(iFd, iSize);
            if (iAhead->Find(text, decided, iSize, at, found) != kNoErr) return false;
        }
        outAt = found ? at : iSize;
        return true;
    }

    int iFd;
    uint64_t iSize;
    const QVXmpPacketMarks& iSearch;
    static constexpr uint64_t kNotYet = UINT64_MAX;
    std::unique_ptr<QVXmpPacketMarks> iAhead;  // the read on past the search's bytes
    uint64_t iFound = kNotYet;                 // the mark found last
};

// The toolkit's packet scan takes a packet from "<?xpacket begin" to the
// first "<?xpacket end" after it and parses all of it: one longer than the
// cap is refused, wherever its nesting closes. `outPacket` is the packet
// as the scan meets it.
Result CheckScannedLength(PacketEnds& ends, uint64_t size, uint64_t begin,
                          QVXmpPacketCheck::ScannedPacket& outPacket) {
    outPacket = {begin, QVXmpPacketCheck::kNoMark, QVXmpPacketCheck::kNoMark};
    uint64_t end = size;
    if (!ends.FirstFrom(begin, end)) return Result::kReadFailed;
    if (end == size) return Result::kFine;  // never closed: no packet to scan
    outPacket.end = end;
    const uint64_t length = end - begin + kPacketEndMark.size();
    return length + kPacketEndTailBytes > QVXmpPacketCheck::kMaxPacketBytes ? Result::kTooLarge
                                                                            : Result::kFine;
}

// Each place a packet begins is checked until its first element closes. A
// start inside a packet already checked is not checked again: the nesting
// from there on was counted with the packet around it. The file is read
// once for the marks (QVXmpPacketMarks); the checks of the packets read
// from the search's block where it holds them. `scanned` gets the packets
// the toolkit's scan would take, for a file the search lets through.
Result SearchWhole(int fd, uint64_t size, QVXmpPacketCheck::ScannedPackets& scanned) {
    scanned = {};
    if (size > QVXmpPacketCheck::kMaxSearchBytes) return Result::kTooLargeToCheck;
    QVXmpPacketMarks marks(fd, size);
    const HeldScope held(fd, marks);
    PacketEnds ends(fd, size, marks);
    bool allNoted = true;
    uint64_t checkedTo = 0;
    for (uint64_t pos = 0;;) {
        uint64_t at = 0;
        QVXmpPacketMarks::Kind kind = QVXmpPacketMarks::kBegin;
        bool found = false;
        if (marks.NextMark(pos, size, QVXmpPacketMarks::kStarts, at, kind, found) != kNoErr ||
            marks.Shortened())
            return Result::kReadFailed;
        if (!found) {
            scanned.complete = allNoted;
            if (!allNoted) scanned.packets.clear();
            return Result::kFine;
        }
        pos = at + 1;
        // Every begin, also one inside a packet checked already: what its
        // scanned packet holds past that packet was not counted.
        if (kind == QVXmpPacketMarks::kBegin) {
            QVXmpPacketCheck::ScannedPacket packet;
            const Result length = CheckScannedLength(ends, size, at, packet);
            if (length != Result::kFine) return length;
            if (packet.end != QVXmpPacketCheck::kNoMark) {
                uint64_t close = size;
                if (!ends.CloseFrom(packet.end, close)) return Result::kReadFailed;
                if (close != size) packet.close = close;
            }
            allNoted = allNoted && scanned.packets.size() < QVXmpPacketCheck::kMaxScannedPackets;
            if (allNoted) scanned.packets.push_back(packet);
        }
        if (at < checkedTo) continue;
        const Result result = CheckFromStart(fd, size, at, checkedTo);
        if (result != Result::kFine) return result;
    }
}

}  // namespace

QVXmpPacketCheck::WalkCaps QVXmpPacketCheck::GetWalkCaps() {
    return {gMaxJpegSegments.load(std::memory_order_relaxed),
            gMaxPngChunks.load(std::memory_order_relaxed),
            gMaxPsdResources.load(std::memory_order_relaxed),
            gMaxFillBytes.load(std::memory_order_relaxed),
            gMaxGifStructures.load(std::memory_order_relaxed)};
}

void QVXmpPacketCheck::SetWalkCaps(const WalkCaps& caps) {
    gMaxJpegSegments.store(caps.jpegSegments, std::memory_order_relaxed);
    gMaxPngChunks.store(caps.pngChunks, std::memory_order_relaxed);
    gMaxPsdResources.store(caps.psdResources, std::memory_order_relaxed);
    gMaxFillBytes.store(caps.fillBytes, std::memory_order_relaxed);
    gMaxGifStructures.store(caps.gifStructures, std::memory_order_relaxed);
}

QVXmpPacketCheck::Result QVXmpPacketCheck::CheckPacket(std::span<const uint8_t> packet) {
    if (packet.size() > kMaxPacketBytes) return Result::kTooLarge;
    if (FinePacket::Get().Holds(packet)) return Result::kFine;
    const Result result = FromVerdict(QVXmpNesting::Check(packet));
    if (result == Result::kFine) FinePacket::Get().Keep(packet);
    return result;
}

QVXmpPacketCheck::TiffXmp QVXmpPacketCheck::FindTiffXmp(int fd, uint64_t size) {
    using Walk = TiffXmp::Walk;
    bool bigEndian = false;
    uint32_t ifd = 0;
    if (!ReadTiffHead(fd, size, bigEndian, ifd)) return {};
    std::vector<uint8_t> entries;
    uint32_t next = 0;
    if (ReadTiffDirectory(fd, size, ifd, bigEndian, entries, next) != DirectoryRead::kRead)
        return {};
    for (size_t i = 0; i < entries.size() / 12; ++i) {
        const TiffEntry entry = EntryAt(entries, i, bigEndian);
        if (entry.tag != kTiffXmpTag) continue;
        const uint64_t bytes = uint64_t(entry.values) * QVTiffEntry::TypeSize(entry.type);
        // Four bytes or fewer, held in the entry itself, are no packet.
        if (bytes <= 4) return {Walk::kNone};
        if (entry.offset > size || bytes > size - entry.offset) return {};
        return {Walk::kFound, entry.offset, bytes};
    }
    return {Walk::kNone};
}

QVXmpPacketCheck::Result QVXmpPacketCheck::CheckFile(int fd, uint64_t size, bool searchWhole,
                                                     uint32_t* outWalked,
                                                     ScannedPackets* outScanned) {
    if (outWalked) *outWalked = 0;
    if (outScanned) *outScanned = {};
    const HeadScope head(fd, size);
    const WalkScope walk(fd, size);
    uint8_t magic[QVFormatSniff::kHeadBytes] = {};
    const size_t magicBytes = size_t(std::min<uint64_t>(size, sizeof(magic)));
    if (!ReadAt(fd, 0, magic, magicBytes)) return Result::kReadFailed;
    const uint32_t format = QVFormatSniff::OfHead(std::span(magic, magicBytes), size);
    Result result = Result::kFine;
    bool walked = true;
    switch (format) {
        case QVFormatSniff::kJpeg:
            result = CheckJpeg(fd, size);
            break;
        case QVFormatSniff::kTiff:
            result = CheckTiff(fd, size);
            break;
        case QVFormatSniff::kPng:
            result = CheckPng(fd, size);
            break;
        case QVFormatSniff::kPhotoshop:
            result = CheckPsd(fd, size);
            break;
        case QVFormatSniff::kGif:
            result = CheckGif(fd, size);
            break;
        default:
            walked = false;
            break;
    }
    if (walked && outWalked) *outWalked = format;
    if (IsRefusal(result)) return result;
    if (!walked || searchWhole) {
        ScannedPackets scanned;
        result = Worse(result, SearchWhole(fd, size, scanned));
        if (outScanned && result == Result::kFine) *outScanned = std::move(scanned);
    }
    return result;
}
