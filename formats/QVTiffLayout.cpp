#include "formats/QVTiffLayout.h"

#include <algorithm>

#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffEntry.h"
#include "formats/QVTiffScanBudget.h"
#include "formats/QVTiffStream.h"
#include "foundation/QVByteReader.h"

namespace {
constexpr uint16_t kClassicMagic = 42;
constexpr uint16_t kBigTiffMagic = 43;
// Private data of DNG files holds offsets into the file, like a maker note.
constexpr uint16_t kDngPrivateData = 50740;
// The classic header; no offset below it names anything.
constexpr uint32_t kHeaderBytes = 8;
// A CR2 file keeps the offset of its raw directory behind the 8-byte header.
constexpr uint64_t kCr2HeaderSize = 16;

uint16_t Get16(const uint8_t* p, bool big) {
    return big ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}

bool IsPinnedValue(uint16_t tag) { return tag == QVTiffTag::kMakerNote || tag == kDngPrivateData; }

// Tags whose LONG values are numbers or data, or offsets the walk follows
// itself. Sorted. Any other LONG or IFD value may be an offset into the file
// (a camera maker's private directory, old JPEG tables) that this program
// cannot keep right when bytes move.
constexpr uint16_t kKnownLongTags[] = {
    254,   256,   257,   273,   278,   279,   292,   293,   322,   323,   324,   325,   330,
    340,   341,   513,   514,   532,   32997, 32998, 33723, 34665, 34732, 34853, 34865, 34866,
    34867, 34868, 34869, 37393, 40962, 40963, 40965, 50714, 50717, 50719, 50720, 50733, 50829,
    50830, 50937, 50941, 50970, 50981, 51089, 51090, 51091, 51107, 51108, 51110,
};

static_assert(std::is_sorted(std::begin(kKnownLongTags), std::end(kKnownLongTags)));

bool MayBeForeignPointer(uint16_t tag, uint16_t type) {
    if (type != kTiffLong && type != kTiffIfd) return false;
    return !std::binary_search(std::begin(kKnownLongTags), std::end(kKnownLongTags), tag);
}

// One raw 12-byte record, its value bytes read when they are few enough to matter.
struct RawEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t size = 0;
    uint64_t valueAt = 0;  // where the value lies: in the record or out of line
};

// The values of an entry that holds offsets or counts (BYTE, SHORT, LONG, IFD).
// kErrTooComplex when the budget refuses the bytes; `valueBytes` adds up what it took.
NimbErr ReadNumbers(QVTiffStream& stream, const RawEntry& entry, bool big, QVTiffScanBudget& budget,
                    uint64_t& valueBytes, std::vector<uint32_t>& out) {
    out.clear();
    const uint32_t unit = QVTiffEntry::TypeSize(entry.type);
    const bool numbers = entry.type == kTiffByte || entry.type == kTiffShort ||
                         entry.type == kTiffLong || entry.type == kTiffIfd;
    // No values name nothing (and a read of none has no buffer).
    if (!numbers || unit == 0 || entry.count == 0) return kNoErr;
    if (!budget.TakeValueBytes(entry.size)) return kErrTooComplex;
    valueBytes += entry.size;
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
    if (NimbErr err = stream.ReadAt(entry.valueAt, bytes.data(), bytes.size()); err != kNoErr)
        return err;
    out.reserve(entry.count);
    for (uint32_t i = 0; i < entry.count; ++i) {
        const uint8_t* p = bytes.data() + size_t(i) * unit;
        out.push_back(unit == 1 ? *p : unit == 2 ? Get16(p, big) : QVByteReader::Get32(p, big));
    }
    return kNoErr;
}
}  // namespace

const char* QVTiffLayout::ProblemText(Problem problem) {
    switch (problem) {
        case Problem::kNone:
            return "";
        case Problem::kNotTiff:
            return "not a TIFF file";
        case Problem::kBigTiff:
            return "a BigTIFF file (64-bit offsets) is not written";
        case Problem::kNoFirstDirectory:
            return "the header names no directory inside the file";
        case Problem::kDirectoryPastEnd:
            return "a directory runs past the end of the file";
        case Problem::kValuePastEnd:
            return "a tag value runs past the end of the file";
        case Problem::kImageDataPastEnd:
            return "image data runs past the end of the file";
        case Problem::kImageDataUnnamed:
            return "strip or tile offsets are not whole numbers";
        case Problem::kPointerPastEnd:
            return "a directory points past the end of the file";
        case Problem::kDirectoryNamedTwice:
            return "a directory is named by two pointers (the chain loops)";
        case Problem::kInHeader:
            return "a tag value or image data lies in the file's header";
        case Problem::kUnreadableEntry:
            return "a directory holds an entry of unknown type that a rewrite would lose";
        case Problem::kBeyondOffsetLimit:
            return "the file passes the 4 GiB that TIFF offsets reach";
        case Problem::kTooManyDirectories:
            return "the file holds more directories than a save reads";
        case Problem::kDirectoryTooLarge:
            return "a directory holds more entries than a save reads";
        case Problem::kTooManyEntries:
            return "the file's directories hold more entries than a save reads";
        case Problem::kTooMuchValueData:
            return "the file's entries name more value data than the file holds";
    }
    return "";
}

NimbErr QVTiffLayout::Refuse(Problem problem) {
    iProblem = problem;
    switch (problem) {
        case Problem::kNone:
            return kNoErr;
        case Problem::kBigTiff:
        case Problem::kNotTiff:
            return kErrUnsupported;
        case Problem::kBeyondOffsetLimit:
            return kErrTooLarge;
        case Problem::kTooManyDirectories:
        case Problem::kDirectoryTooLarge:
        case Problem::kTooManyEntries:
        case Problem::kTooMuchValueData:
            return kErrTooComplex;
        default:
            return kErrCorrupt;
    }
}

void QVTiffLayout::Add(uint64_t offset, uint64_t length, bool pinned) {
    if (length) iRanges.push_back(Range{offset, length, pinned});
}

NimbErr QVTiffLayout::Scan(QVTiffStream& stream, uint32_t ifd0Offset, const QVTiffLayout* earlier) {
    iRanges.clear();
    iWalked.clear();
    iProblem = Problem::kNone;
    iForeignPointers = false;
    iOverlapping = false;
    const uint64_t length = stream.GetLength();
    uint8_t header[8];
    if (!stream.Contains(0, sizeof header)) return Refuse(Problem::kNotTiff);
    if (NimbErr err = stream.ReadAt(0, header, sizeof header); err != kNoErr) return err;
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M'))
        return Refuse(Problem::kNotTiff);
    iBigEndian = header[0] == 'M';
    const uint16_t magic = Get16(header + 2, iBigEndian);
    if (magic == kBigTiffMagic) return Refuse(Problem::kBigTiff);
    if (magic != kClassicMagic) return Refuse(Problem::kNotTiff);
    if (length > UINT32_MAX) return Refuse(Problem::kBeyondOffsetLimit);
    iIfd0Offset = ifd0Offset ? ifd0Offset : QVByteReader::Get32(header + 4, iBigEndian);
    uint8_t marker[2] = {};
    iHeaderSize = stream.Contains(8, kCr2HeaderSize - 8) && stream.ReadAt(8, marker, 2) == kNoErr &&
                          marker[0] == 'C' && marker[1] == 'R'
                      ? kCr2HeaderSize
                      : 8;
    Add(0, iHeaderSize, true);
    if (iHeaderSize == kCr2HeaderSize) {
        // The header names the raw directory too: that record must never move.
        uint8_t rawAt[4];
        uint8_t countBytes[2];
        if (NimbErr err = stream.ReadAt(12, rawAt, 4); err != kNoErr) return err;
        const uint32_t raw = QVByteReader::Get32(rawAt, iBigEndian);
        if (raw != 0 && stream.Contains(raw, 2) && stream.ReadAt(raw, countBytes, 2) == kNoErr) {
            const uint64_t size = 12 * uint64_t(Get16(countBytes, iBigEndian)) + 6;
            if (!stream.Contains(raw, size)) return Refuse(Problem::kDirectoryPastEnd);
            Add(raw, size, true);
        }
    }
    if (iIfd0Offset == 0 || !stream.Contains(iIfd0Offset, 2))
        return Refuse(Problem::kNoFirstDirectory);

    QVTiffScanBudget budget(length);
    std::vector<Pending> pending{{iIfd0Offset, 0, true}};
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const Walked* known = earlier ? earlier->Reusable(at, stream) : nullptr;
        const NimbErr err =
            known ? Reuse(*known, at, budget, pending) : ScanDirectory(stream, at, budget, pending);
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

QVTiffLayout::Problem QVTiffLayout::ProblemFor(QVTiffScanBudget::Limit limit) {
    switch (limit) {
        case QVTiffScanBudget::Limit::kNone:
            return Problem::kNone;
        case QVTiffScanBudget::Limit::kDirectories:
            return Problem::kTooManyDirectories;
        case QVTiffScanBudget::Limit::kEntriesPerDirectory:
            return Problem::kDirectoryTooLarge;
        case QVTiffScanBudget::Limit::kEntries:
            return Problem::kTooManyEntries;
        case QVTiffScanBudget::Limit::kValueBytes:
            return Problem::kTooMuchValueData;
    }
    return Problem::kNone;
}

const QVTiffLayout::Walked* QVTiffLayout::Reusable(const Pending& at,
                                                   const QVTiffStream& stream) const {
    auto it = iWalked.find(at.offset);
    if (it == iWalked.end()) return nullptr;
    const Walked& walked = it->second;
    // Only what was read the same way from bytes that cannot have changed,
    // and only while no pointer it dropped as lying past the end now leads
    // into the stream.
    if (walked.main != at.main || walked.depth != at.depth ||
        walked.end > stream.GetFrozenLength() || stream.GetLength() >= walked.reachedAt)
        return nullptr;
    return &walked;
}

NimbErr QVTiffLayout::Reuse(const Walked& walked, const Pending& at, QVTiffScanBudget& budget,
                            std::vector<Pending>& pending) {
    switch (budget.Enter(at.offset, walked.count)) {
        case QVTiffScanBudget::Verdict::kSkip:
            return NamedAgain(at);
        case QVTiffScanBudget::Verdict::kRefuse:
            return Refuse(ProblemFor(budget.GetLimit()));
        case QVTiffScanBudget::Verdict::kRead:
            break;
    }
    if (!budget.TakeValueBytes(walked.valueBytes)) return Refuse(ProblemFor(budget.GetLimit()));
    iRanges.insert(iRanges.end(), walked.ranges.begin(), walked.ranges.end());
    iForeignPointers = iForeignPointers || walked.foreignPointers;
    pending.insert(pending.end(), walked.children.begin(), walked.children.end());
    iWalked.emplace(at.offset, walked);
    return kNoErr;
}

NimbErr QVTiffLayout::NamedAgain(const Pending& at) {
    // A save moves a main directory and writes its new offset where the
    // pointer it followed was: a second pointer (a chain that loops back to
    // IFD0) would go on naming the old place, stale or zeroed.
    const auto it = iWalked.find(at.offset);
    if (it == iWalked.end()) iOverlapping = true;
    if (it != iWalked.end() && (at.main || it->second.main))
        return Refuse(Problem::kDirectoryNamedTwice);
    return kNoErr;
}

NimbErr QVTiffLayout::ScanDirectory(QVTiffStream& stream, const Pending& at,
                                    QVTiffScanBudget& budget, std::vector<Pending>& pending) {
    const size_t firstRange = iRanges.size();
    const size_t firstChild = pending.size();
    Walked walked;
    walked.depth = at.depth;
    walked.main = at.main;
    bool read = false;
    if (NimbErr err = ScanRecord(stream, at, budget, pending, walked, read); err != kNoErr)
        return err;
    if (!read) return kNoErr;
    walked.ranges.assign(iRanges.begin() + ptrdiff_t(firstRange), iRanges.end());
    walked.children.assign(pending.begin() + ptrdiff_t(firstChild), pending.end());
    for (const Range& range : walked.ranges)
        walked.end = std::max(walked.end, range.offset + range.length);
    iForeignPointers = iForeignPointers || walked.foreignPointers;
    iWalked.emplace(at.offset, std::move(walked));
    return kNoErr;
}

NimbErr QVTiffLayout::ScanRecord(QVTiffStream& stream, const Pending& at, QVTiffScanBudget& budget,
                                 std::vector<Pending>& pending, Walked& walked, bool& outRead) {
    outRead = false;
    const bool big = iBigEndian;
    const uint64_t length = stream.GetLength();
    uint8_t countBytes[2];
    if (!stream.Contains(at.offset, 2)) return Refuse(Problem::kDirectoryPastEnd);
    if (NimbErr err = stream.ReadAt(at.offset, countBytes, 2); err != kNoErr) return err;
    const uint16_t count = Get16(countBytes, big);
    const uint64_t recordSize = 12 * uint64_t(count) + 6;
    if (!stream.Contains(at.offset, recordSize)) return Refuse(Problem::kDirectoryPastEnd);
    // A record that begins in the file as it was and runs past its end ran
    // past the end then: grown, the file would give it this save's bytes for
    // entries. Checked before the budget: passed over here for overlapping a
    // record this save added, it is walked once that record moves again.
    const uint64_t frozen = stream.GetFrozenLength();
    if (at.offset < frozen && at.offset + recordSize > frozen)
        return Refuse(Problem::kDirectoryPastEnd);
    if (at.offset < kHeaderBytes) return Refuse(Problem::kInHeader);
    switch (budget.Enter(at.offset, count)) {
        case QVTiffScanBudget::Verdict::kSkip:
            // Walked already, or another directory's entries seen from a wrong
            // offset: the directory reader passes it over too.
            return NamedAgain(at);
        case QVTiffScanBudget::Verdict::kRefuse:
            return Refuse(ProblemFor(budget.GetLimit()));
        case QVTiffScanBudget::Verdict::kRead:
            break;
    }
    outRead = true;
    // A record of the file as it was reaches only the file as it was: what
    // it named past that end was dropped then and is not taken now for the
    // bytes this save put there.
    const bool old =
        frozen > 0 && at.offset + recordSize <= frozen && !stream.IsNewPlace(at.offset, recordSize);
    const auto inside = [&](uint32_t target) {
        return old ? uint64_t(target) + 2 <= frozen : stream.Contains(target, 2);
    };
    // The same for its values and image data: what ran past the end then
    // does not end in this save's bytes now.
    const auto holds = [&](uint64_t offset, uint64_t size) {
        return old ? offset + size <= frozen : stream.Contains(offset, size);
    };
    walked.count = count;
    QVTiffScanBudget::NoteEntriesParsed(count);
    std::vector<uint8_t> record(static_cast<size_t>(recordSize));
    if (NimbErr err = stream.ReadAt(at.offset, record.data(), record.size()); err != kNoErr)
        return err;
    Add(at.offset, recordSize, !at.main);

    std::vector<RawEntry> entries;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = record.data() + 2 + 12 * i;
        RawEntry entry;
        entry.tag = Get16(p, big);
        entry.type = Get16(p + 2, big);
        entry.count = QVByteReader::Get32(p + 4, big);
        const uint32_t unit = QVTiffEntry::TypeSize(entry.type);
        if (unit == 0) {
            // The directory reader drops such an entry: a rewrite would lose it.
            if (at.main) return Refuse(Problem::kUnreadableEntry);
            continue;
        }
        if (MayBeForeignPointer(entry.tag, entry.type)) {
            // One value inside the record that cannot name a byte of the file
            // behind the header (Canon's small counters) points nowhere.
            const uint32_t value = QVByteReader::Get32(p + 8, big);
            const bool nowhere = entry.count == 1 && (value < kHeaderBytes || value >= length);
            if (!nowhere) walked.foreignPointers = true;
        }
        entry.size = uint64_t(unit) * entry.count;
        entry.valueAt =
            entry.size <= 4 ? at.offset + 2 + 12 * i + 8 : QVByteReader::Get32(p + 8, big);
        if (entry.size > 4) {
            if (!holds(entry.valueAt, entry.size)) return Refuse(Problem::kValuePastEnd);
            if (entry.valueAt < kHeaderBytes) return Refuse(Problem::kInHeader);
            Add(entry.valueAt, entry.size, !at.main || IsPinnedValue(entry.tag));
        }
        entries.push_back(entry);
    }

    auto find = [&entries](uint16_t tag) -> const RawEntry* {
        for (const RawEntry& entry : entries) {
            if (entry.tag == tag) return &entry;
        }
        return nullptr;
    };
    static constexpr std::pair<uint16_t, uint16_t> kBlockPairs[] = {
        {QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts},
        {QVTiffTag::kTileOffsets, QVTiffTag::kTileByteCounts},
        {QVTiffTag::kJpegOffset, QVTiffTag::kJpegLength},
    };
    for (auto [offsetsTag, countsTag] : kBlockPairs) {
        // A second entry of the pair names blocks this walk does not see (it
        // takes the first, as readers do): they look unused, so such a file
        // keeps every byte in place, as for a pointer nobody here follows.
        for (const uint16_t tag : {offsetsTag, countsTag}) {
            if (std::count_if(entries.begin(), entries.end(),
                              [tag](const RawEntry& entry) { return entry.tag == tag; }) > 1)
                walked.foreignPointers = true;
        }
        const RawEntry* offsets = find(offsetsTag);
        const RawEntry* counts = find(countsTag);
        if (!offsets && !counts) continue;
        // Half a pair declares blocks whose extent nobody can check.
        if (!offsets || !counts) return Refuse(Problem::kImageDataPastEnd);
        const auto isNumbers = [](const RawEntry& entry) {
            return entry.type == kTiffByte || entry.type == kTiffShort || entry.type == kTiffLong ||
                   entry.type == kTiffIfd;
        };
        // A thumbnail a rewrite cannot place is dropped; strips and tiles are the picture.
        if (offsetsTag != QVTiffTag::kJpegOffset && (!isNumbers(*offsets) || !isNumbers(*counts)))
            return Refuse(Problem::kImageDataUnnamed);
        std::vector<uint32_t> starts, sizes;
        if (NimbErr err = ReadNumbers(stream, *offsets, big, budget, walked.valueBytes, starts);
            err != kNoErr)
            return err == kErrTooComplex ? Refuse(ProblemFor(budget.GetLimit())) : err;
        if (NimbErr err = ReadNumbers(stream, *counts, big, budget, walked.valueBytes, sizes);
            err != kNoErr)
            return err == kErrTooComplex ? Refuse(ProblemFor(budget.GetLimit())) : err;
        if (sizes.size() < starts.size()) return Refuse(Problem::kImageDataPastEnd);
        for (size_t i = 0; i < starts.size(); ++i) {
            if (!holds(starts[i], sizes[i])) return Refuse(Problem::kImageDataPastEnd);
            if (sizes[i] > 0 && starts[i] < kHeaderBytes) return Refuse(Problem::kInHeader);
            Add(starts[i], sizes[i], true);
        }
    }

    for (const RawEntry& entry : entries) {
        const bool mainPointer = entry.tag == QVTiffTag::kExifIfd ||
                                 entry.tag == QVTiffTag::kGpsIfd ||
                                 entry.tag == QVTiffTag::kInteropIfd;
        if (!mainPointer && entry.tag != QVTiffTag::kSubIfds) continue;
        if (at.depth >= QVTiffDirectory::kMaxSubDirectoryDepth) continue;
        std::vector<uint32_t> targets;
        if (NimbErr err = ReadNumbers(stream, entry, big, budget, walked.valueBytes, targets);
            err != kNoErr)
            return err == kErrTooComplex ? Refuse(ProblemFor(budget.GetLimit())) : err;
        for (uint32_t target : targets) {
            // A pointer that leads nowhere is dropped by the reader, as it is here.
            if (target == 0) continue;
            if (inside(target)) {
                pending.push_back({target, at.depth + 1, at.main && mainPointer});
                continue;
            }
            // One readable in the other byte order is the header's to mend.
            if (mainPointer && inside(__builtin_bswap32(target))) continue;
            if (NimbErr err = DropPastEnd(at, target, length, walked); err != kNoErr) return err;
        }
    }
    const uint32_t next = QVByteReader::Get32(record.data() + recordSize - 4, big);
    if (next != 0 && inside(next))
        pending.push_back({next, at.depth, at.main});
    else if (next != 0)
        return DropPastEnd(at, next, length, walked);
    return kNoErr;
}

NimbErr QVTiffLayout::DropPastEnd(const Pending& at, uint32_t target, uint64_t length,
                                  Walked& walked) {
    // Every reader follows the main directories' pointers: once a save grew
    // the file over one, bytes of ours would read as a directory of the file.
    // Other directories keep theirs until the bytes a save adds reach it.
    if (at.main || uint64_t(target) + 2 <= length) return Refuse(Problem::kPointerPastEnd);
    walked.reachedAt = std::min(walked.reachedAt, uint64_t(target) + 2);
    return kNoErr;
}

uint64_t QVTiffLayout::GetReachedAt() const {
    uint64_t reachedAt = UINT64_MAX;
    for (const auto& [offset, walked] : iWalked) reachedAt = std::min(reachedAt, walked.reachedAt);
    return reachedAt;
}

std::vector<QVTiffLayout::Range> QVTiffLayout::Merged() const {
    std::vector<Range> sorted = iRanges;
    std::sort(sorted.begin(), sorted.end(),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });
    std::vector<Range> merged;
    for (const Range& range : sorted) {
        if (!merged.empty() && range.offset <= merged.back().offset + merged.back().length) {
            Range& last = merged.back();
            last.length =
                std::max(last.offset + last.length, range.offset + range.length) - last.offset;
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

uint64_t QVTiffLayout::CountUnusedBytesFrom(uint64_t from, uint64_t length) const {
    uint64_t unused = 0;
    uint64_t at = 0;
    auto gap = [&](uint64_t start, uint64_t end) {
        start = std::max(start, from);
        if (end > start && end - start >= kAlignmentSlack) unused += end - start;
    };
    for (const Range& range : Merged()) {
        if (range.offset >= length) break;
        if (range.offset > at) gap(at, range.offset);
        at = std::max(at, range.offset + range.length);
    }
    if (length > at) gap(at, length);
    return unused;
}

uint64_t QVTiffLayout::CountUnusedBytes(uint64_t length) const {
    return CountUnusedBytesFrom(0, length);
}

uint64_t QVTiffLayout::GetPinnedEnd() const {
    uint64_t end = iHeaderSize;
    for (const Range& range : iRanges) {
        if (range.pinned) end = std::max(end, range.offset + range.length);
    }
    return end;
}

uint64_t QVTiffLayout::GetUsedEnd() const {
    uint64_t end = 0;
    for (const Range& range : iRanges) end = std::max(end, range.offset + range.length);
    return end;
}

bool QVTiffLayout::IsUnused(uint64_t offset, uint64_t length) const {
    for (const Range& range : iRanges) {
        if (offset < range.offset + range.length && range.offset < offset + length) return false;
    }
    return true;
}

std::vector<QVTiffLayout::Range> QVTiffLayout::UnusedParts(uint64_t offset, uint64_t length) const {
    std::vector<Range> parts;
    const uint64_t end = offset + length;
    uint64_t at = offset;
    for (const Range& used : Merged()) {
        if (at >= end) break;
        const uint64_t usedEnd = used.offset + used.length;
        if (usedEnd <= at) continue;
        if (used.offset >= end) break;
        if (used.offset > at) parts.push_back(Range{at, used.offset - at, false});
        at = usedEnd;
    }
    if (at < end) parts.push_back(Range{at, end - at, false});
    return parts;
}
