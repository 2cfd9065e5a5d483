/*
 * Reads the eight-byte TIFF header and the directory chain behind it from a stream, edits tags of
 * IFD0 and writes the result back. InitWithMemoryStream leads into Read, which fills the byte
 * order, the IFD0 offset and the chain; the setters then change entries in memory, and Write or
 * UpdateInPlace puts them on a stream. UpdateInPlace works from the innermost part outwards: Exif
 * directory, IFD0, header, zeroing of old places, commit. CollectLiveRanges serves both sides of
 * the zeroing: it lists what a removed directory used and what the new structure still uses.
 */
#include "formats/QVTiffHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "formats/QVTiffFileStream.h"
#include "formats/QVTiffStream.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVTiffHeader, NimbObject)

namespace {
constexpr char kKodakMarker[] = "This image file was created by a Kodak";
// The marker text has 38 characters, so it ends at 64 + 38 = 102, the minimum length below.
constexpr uint64_t kKodakMarkerOffset = 64;
// The marker is looked for only in files of at least this size.
constexpr uint64_t kKodakMinLength = 102;
// Private data of DNG files holds offsets into the file, like a maker note.
constexpr uint16_t kDngPrivateData = 50740;

using Range = std::pair<uint64_t, uint64_t>;  // offset, length

// The blocks an offsets entry and its counts entry name, as far as both have values.
void CollectBlocks(const QVTiffEntry* offsets, const QVTiffEntry* counts, bool big,
                   std::vector<Range>& out) {
    // With either entry absent there are no blocks to name. When the lists differ in length the
    // shorter one decides: three offsets with two counts give two ranges.
    if (!offsets || !counts) return;
    for (uint32_t i = 0; i < offsets->GetCount(); ++i) {
        uint32_t offset = 0, size = 0;
        if (!offsets->GetUnsigned(i, big, offset) || !counts->GetUnsigned(i, big, size)) break;
        out.emplace_back(offset, size);
    }
}

// Offsets and counts tags of image data, in the order their blocks are listed.
constexpr std::pair<uint16_t, uint16_t> kBlockTags[] = {
    {QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts},
    {QVTiffTag::kTileOffsets, QVTiffTag::kTileByteCounts},
    {QVTiffTag::kJpegOffset, QVTiffTag::kJpegLength},
};

// What one chain gives CollectLiveRanges, gathered as the chain is walked and
// handed on only once the walk was not refused: per directory its record,
// its out-of-line values, then the image blocks its first offsets and counts
// entries name; and the directories its pointers name.
class LiveRangeVisitor final : public QVTiffDirectory::ChainVisitor {
public:
    // The byte order is set once on iEntriesFor because OnRecord hands that same directory out for
    // each record of each chain.
    explicit LiveRangeVisitor(bool big) : iBig(big) { iEntriesFor.SetBigEndian(big); }

    // A new chain whose pointers lead `depth` + 1 deep.
    void Start(int depth) {
        // iBlockEntries needs no reset here: CollectLiveRanges calls Finish after each walk that
        // is not refused, and a refused one ends the visitor's use.
        iDepth = depth;
        iRanges.clear();
        iPointed.clear();
        iOpen = false;
    }
    void Finish(std::vector<Range>& out, std::vector<std::pair<uint32_t, int>>& pending) {
        // The last directory of a chain has no following OnRecord to close it, so its image blocks
        // would be missing without this call.
        CloseDirectory();
        out.insert(out.end(), iRanges.begin(), iRanges.end());
        pending.insert(pending.end(), iPointed.begin(), iPointed.end());
    }

    QVTiffDirectory& OnRecord(uint64_t position, uint16_t count) override {
        // Image blocks can be paired only after all entries of a directory were seen, so the
        // previous directory is closed when the next record begins.
        CloseDirectory();
        iOpen = true;
        // A record is a 2-byte count, 12 bytes per entry and a 4-byte offset of the next
        // directory: 10 entries take 126 bytes.
        iRanges.emplace_back(position, 12 * uint64_t(count) + 6);
        return iEntriesFor;
    }
    void OnEntry(NimbPtr<QVTiffEntry>& entry) override {
        // Values of up to four bytes sit inside the entry itself and are already covered by the
        // record's range.
        if (entry->GetDataSize() > 4)
            iRanges.emplace_back(entry->GetValueOffset(), entry->GetDataSize());
        // The tag is copied now because the loop at the end may move the entry away; nothing reads
        // the entry after that.
        const uint16_t tag = entry->GetTag();
        // At the depth limit the pointer entry still counts as part of its record, but the
        // directories it names are not queued.
        if (QVTiffTag::IsDirectoryPointer(tag) && iDepth < QVTiffDirectory::kMaxSubDirectoryDepth) {
            for (uint32_t k = 0; k < entry->GetCount(); ++k) {
                uint32_t sub = 0;
                if (entry->GetUnsigned(k, iBig, sub)) iPointed.emplace_back(sub, iDepth + 1);
            }
        }
        // The first entry of a block tag is the one its blocks are read from.
        for (size_t i = 0; i < std::size(kBlockTags); ++i) {
            // Moving the entry keeps it alive until CloseDirectory, after the walk has gone on. A
            // repeated tag finds the slot taken and is left with the walker.
            if (tag == kBlockTags[i].first && !iBlockEntries[i].first)
                iBlockEntries[i].first = std::move(entry);
            else if (tag == kBlockTags[i].second && !iBlockEntries[i].second)
                iBlockEntries[i].second = std::move(entry);
        }
    }

private:
    void CloseDirectory() {
        // Makes a second call harmless: Finish may come for a chain in which no record was ever
        // opened.
        if (!iOpen) return;
        iOpen = false;
        for (auto& [offsets, counts] : iBlockEntries) {
            CollectBlocks(offsets.get(), counts.get(), iBig, iRanges);
            // Emptied so that the next directory's first offsets entry is taken and not paired
            // with counts of this one.
            offsets.reset();
            counts.reset();
        }
    }

    const bool iBig;
    int iDepth = 0;
    bool iOpen = false;
    // Holds no entries: it gives the walked entries their byte order.
    QVTiffDirectory iEntriesFor;
    std::vector<Range> iRanges;
    std::vector<std::pair<uint32_t, int>> iPointed;
    // Indexed like kBlockTags: first holds the offsets entry, second the counts entry, both owned
    // here until the directory is closed.
    std::pair<NimbPtr<QVTiffEntry>, NimbPtr<QVTiffEntry>> iBlockEntries[std::size(kBlockTags)];
};

// Every byte range the structure in `stream` uses, found by reading it afresh:
// the header, every reachable directory, its values and image data. Walks
// under the same caps as every other walk: kErrTooComplex (and `out`
// incomplete) when the structure passes them.
NimbErr CollectLiveRanges(QVTiffStream& stream, bool big, uint32_t ifd0Offset,
                          std::vector<Range>& out, QVTiffScanBudget::Limit& outLimit) {
    // The header must stay the first range: RemoveSubDirectoryPointers skips index 0 so as not to
    // mark it stale.
    out.emplace_back(0, 8);
    // One budget is shared by all chains, so the caps hold for the structure as a whole and not
    // for each chain anew.
    QVTiffScanBudget budget(stream.GetLength());
    std::vector<std::pair<uint32_t, int>> pending{{ifd0Offset, 0}};
    LiveRangeVisitor visitor(big);
    while (!pending.empty()) {
        // Taken from the back, so directories come out depth first. The order has no effect on
        // zeroing, since ZeroStaleRanges sorts the list.
        auto [offset, depth] = pending.back();
        pending.pop_back();
        visitor.Start(depth);
        (void)QVTiffDirectory::Walk(stream, offset, big, budget, visitor);
        // Checked before Finish, so nothing of a refused chain reaches the output. A walk that
        // failed for another reason still adds what it had gathered.
        if (budget.IsRefused()) {
            outLimit = budget.GetLimit();
            return kErrTooComplex;
        }
        visitor.Finish(out, pending);
    }
    return kNoErr;
}
}  // namespace

QVTiffHeader::QVTiffHeader() = default;
// Releases nothing by itself: the directories and the stream are raw pointers that FreeMembers
// lets go.
QVTiffHeader::~QVTiffHeader() = default;

// Each pointer is cleared right after Dispose because CloseStream walks iIfd0 and iExifDirectory
// and would otherwise touch disposed directories.
void QVTiffHeader::FreeMembers() {
    if (iIfd0) iIfd0->Dispose();
    iIfd0 = nullptr;
    if (iExifDirectory) iExifDirectory->Dispose();
    iExifDirectory = nullptr;
    CloseStream();
    NimbObject::FreeMembers();
}

// Any failure to open or read counts as "not a TIFF". The bytes 49 49 2A 00 and 4D 4D 00 2A both
// give 42 in their own order, while 49 49 00 2A does not.
bool QVTiffHeader::IsTiffFile(const NimbWString& path) {
    QVTiffFileStream stream;
    if (stream.Open(path) != kNoErr) return false;
    uint8_t bytes[4];
    if (stream.ReadAt(0, bytes, 4) != kNoErr) return false;
    const bool big = bytes[0] == 'M' && bytes[1] == 'M';
    if (!big && !(bytes[0] == 'I' && bytes[1] == 'I')) return false;
    uint16_t magic = 0;
    QVByteReader(bytes + 2, 2).ReadU16(magic, big);
    return magic == 42;
}

NimbPtr<QVTiffHeader> QVTiffHeader::Open(const NimbWString& path, bool keepOpen) {
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    if (header->InitWithFile(path) != kNoErr) return nullptr;
    // The directories already read remain usable as objects, but their stream pointers become
    // null.
    if (!keepOpen) header->CloseStream();
    return header;
}

// The file is opened before anything held is dropped, so a failed open leaves the previous
// structure as it was.
NimbErr QVTiffHeader::InitWithFile(const NimbWString& path) {
    auto stream = std::make_unique<QVTiffFileStream>();
    if (NimbErr err = stream->Open(path); err != kNoErr) return err;
    InitWithMemoryStream(stream.release(), true);
    return kNoErr;
}

// The stream passed in must not be one this header already owns, because CloseStream deletes that
// one first. A null stream leaves byte order 0 and no IFD0, ready for GetOrCreateIfd0.
void QVTiffHeader::InitWithMemoryStream(QVTiffStream* stream, bool ownsStream) {
    // Has to come before iOwnsStream is overwritten, since the old flag decides whether the old
    // stream is deleted.
    CloseStream();
    SetIfd0(nullptr);
    SetExifDirectory(nullptr);
    iByteOrder = 0;
    iIsTiff = iRawCameraMarker = iSwappedPointers = iRawFile = false;
    iPendingError = kNoErr;
    iScanLimit = QVTiffScanBudget::Limit::kNone;
    iIfd0Offset = 0;
    iStream = stream;
    iOwnsStream = ownsStream;
    if (iStream) Read();
    // What was just read matches the stream, so the header counts as unchanged.
    iModified = false;
}

void QVTiffHeader::CloseStream() {
    if (iStream && iOwnsStream) delete iStream;
    iStream = nullptr;
    // The directories outlive the stream here, so each one in the chain has its pointer cleared to
    // keep it from dangling.
    for (QVTiffDirectory* dir = iIfd0; dir; dir = dir->GetNext()) dir->SetStream(nullptr);
    if (iExifDirectory) iExifDirectory->SetStream(nullptr);
}

void QVTiffHeader::Read() {
    if (!iStream) return;
    uint8_t bytes[8];
    // The two order bytes are read on their own first: if the full header then cannot be read, the
    // byte order is still known while iIsTiff stays false.
    if (iStream->ReadAt(0, bytes, 2) != kNoErr) return;
    if (bytes[0] == 'I' && bytes[1] == 'I')
        iByteOrder = kLittleEndian;
    else if (bytes[0] == 'M' && bytes[1] == 'M')
        iByteOrder = kBigEndian;
    else
        return;
    if (iStream->ReadAt(0, bytes, 8) != kNoErr) return;
    QVByteReader reader(bytes, sizeof bytes);
    uint16_t magic = 0;
    reader.Skip(2);
    // For 49 49 2A 00 08 00 00 00 the magic is 42 and the IFD0 offset 8; both are read in the
    // order found above.
    reader.ReadU16(magic, IsBigEndian());
    iIsTiff = magic == 42;
    if (!iIsTiff) return;
    reader.ReadU32(iIfd0Offset, IsBigEndian());
    auto* ifd0 = new QVTiffDirectory();
    ifd0->InitWithStream(iStream, IsBigEndian(), iIfd0Offset);
    SetIfd0(ifd0);
    if (iStream->GetLength() >= kKodakMinLength) {
        // The terminating zero of the constant is left out, so 38 bytes are read and compared.
        char marker[sizeof kKodakMarker - 1];
        iRawCameraMarker = iStream->ReadAt(kKodakMarkerOffset, marker, sizeof marker) == kNoErr &&
                           std::memcmp(marker, kKodakMarker, sizeof marker) == 0;
    }
}

void QVTiffHeader::SetIfd0(QVTiffDirectory* ifd0) {
    // Setting the directory already held must do nothing, or it would be disposed and then kept.
    if (ifd0 == iIfd0) return;
    if (iIfd0) iIfd0->Dispose();
    iIfd0 = ifd0;
}

QVTiffDirectory* QVTiffHeader::GetOrCreateIfd0() {
    if (!iIfd0) {
        auto* ifd0 = new QVTiffDirectory();
        // Initialised without a stream so that it starts empty; the stream is attached afterwards.
        // It is marked modified because no file holds it yet.
        ifd0->InitWithStream(nullptr, IsBigEndian());
        ifd0->SetStream(iStream);
        ifd0->SetModified(true);
        iIfd0 = ifd0;
    }
    return iIfd0;
}

QVTiffEntry* QVTiffHeader::FindIfd0Entry(uint16_t tag) const {
    return iIfd0 ? iIfd0->FindEntry(tag) : nullptr;
}

void QVTiffHeader::RemoveIfd0Entry(uint16_t tag) {
    if (iIfd0 && iIfd0->FindEntry(tag)) iIfd0->RemoveEntry(tag);
}

// Reads in the header's byte order even when GetPointerValue had to swap the pointer that led
// here. CloseStream does not reach the returned directory, so the caller must not read through it
// once the stream is gone.
NimbPtr<QVTiffDirectory> QVTiffHeader::ReadDirectoryAt(uint32_t offset) const {
    if (!iStream || offset == 0 || !iStream->Contains(offset, 2)) return nullptr;
    NimbPtr<QVTiffDirectory> dir(new QVTiffDirectory());
    dir->InitWithStream(iStream, IsBigEndian(), offset);
    return dir;
}

// The result tells whether the tag is present, not whether the offset is usable: an entry without
// a readable value also gives true. Callers leave that check to ReadDirectoryAt.
bool QVTiffHeader::GetPointerValue(const QVTiffDirectory& directory, uint16_t tag,
                                   uint32_t& outOffset, bool* outSwapped,
                                   QVTiffEntry** outEntry) const {
    outOffset = 0;
    if (outSwapped) *outSwapped = false;
    QVTiffEntry* entry = directory.FindEntry(tag);
    if (outEntry) *outEntry = entry;
    if (!entry || !entry->GetUnsigned(0, directory.IsBigEndian(), outOffset))
        return entry != nullptr;
    // Bytes 00 01 00 00 read as big-endian give 65536; in a stream of 5000 bytes that is out of
    // range, while the swapped 256 fits and is taken. If neither fits, the first value stays.
    if (iStream && !iStream->Contains(outOffset, 2)) {
        uint32_t swapped = 0;
        if (entry->GetUnsigned(0, !directory.IsBigEndian(), swapped) &&
            iStream->Contains(swapped, 2)) {
            outOffset = swapped;
            if (outSwapped) *outSwapped = true;
        }
    }
    return true;
}

NimbPtr<QVTiffDirectory> QVTiffHeader::ReadSubDirectory(QVTiffDirectoryKind kind) const {
    uint16_t tag = 0;
    switch (kind) {
        case QVTiffDirectoryKind::kExif:
            tag = QVTiffTag::kExifIfd;
            break;
        case QVTiffDirectoryKind::kGps:
            tag = QVTiffTag::kGpsIfd;
            break;
        case QVTiffDirectoryKind::kInterop:
            tag = QVTiffTag::kInteropIfd;
            break;
        case QVTiffDirectoryKind::kInfo:
            return nullptr;
    }
    if (!iIfd0) return nullptr;
    uint32_t offset = 0;
    if (!GetPointerValue(*iIfd0, tag, offset)) return nullptr;
    return ReadDirectoryAt(offset);
}

// Searches the IFD0 chain alone, not Exif or other directories that pointers name.
QVTiffDirectory* QVTiffHeader::FindDirectoryAt(uint32_t offset) const {
    for (QVTiffDirectory* dir = iIfd0; dir; dir = dir->GetNext()) {
        if (dir->GetPosition() == offset) return dir;
    }
    return nullptr;
}

bool QVTiffHeader::GetIfd0Bytes(uint16_t tag, std::vector<uint8_t>& out) const {
    // Cleared first, so a false answer leaves no old bytes. A tag that is present but holds no
    // data gives true with an empty result.
    out.clear();
    const QVTiffEntry* entry = FindIfd0Entry(tag);
    if (!entry) return false;
    out = entry->GetData();
    return true;
}

// newType applies just to an entry created here; an existing one keeps its type. Equal bytes leave
// the entry unmarked, so the edit causes no rewrite of its own.
void QVTiffHeader::SetIfd0Bytes(uint16_t tag, uint16_t newType, std::span<const uint8_t> bytes) {
    QVTiffDirectory* ifd0 = GetOrCreateIfd0();
    QVTiffEntry* entry = ifd0->FindEntry(tag);
    if (!entry) {
        entry = ifd0->GetOrCreateEntry(tag);
        entry->SetType(newType);
    } else if (std::ranges::equal(entry->GetData(), bytes)) {
        // The value the file holds: nothing to write.
        return;
    }
    entry->SetData(bytes);
    entry->SetModified(true);
}

void QVTiffHeader::SetIptcStream(std::span<const uint8_t> bytes) {
    // An entry the file stored in a wider type (LONG, as most writers make it)
    // keeps that type: its bytes are padded with zeros to whole values.
    const QVTiffEntry* existing = FindIfd0Entry(QVTiffTag::kIptc);
    const uint32_t unit = existing ? QVTiffEntry::TypeSize(existing->GetFileType()) : 0;
    // With a unit of 4, ten bytes grow by 4 - 2 to twelve. A length that already fits is excluded,
    // since the formula would add a whole extra unit.
    if (unit > 1 && bytes.size() % unit != 0) {
        std::vector<uint8_t> padded(bytes.begin(), bytes.end());
        padded.resize(padded.size() + unit - padded.size() % unit, 0);
        SetIfd0Bytes(QVTiffTag::kIptc, kTiffLong, padded);
        return;
    }
    // A new entry is LONG, as other writers make it: the block padded to whole values.
    SetIfd0Bytes(QVTiffTag::kIptc, kTiffLong, bytes);
}

void QVTiffHeader::SetXmpStream(std::span<const uint8_t> bytes) {
    SetIfd0Bytes(QVTiffTag::kXmp, kTiffByte, bytes);
}

void QVTiffHeader::SetImageResourceBlock(std::span<const uint8_t> bytes) {
    SetIfd0Bytes(QVTiffTag::kPhotoshop, kTiffByte, bytes);
}

void QVTiffHeader::SetImageDescriptionStream(std::span<const uint8_t> text) {
    std::vector<uint8_t> value(text.begin(), text.end());
    // ASCII, its terminating zero counted.
    if (value.empty() || value.back() != 0) value.push_back(0);
    QVTiffDirectory* ifd0 = GetOrCreateIfd0();
    // The type is compared too, so the same bytes stored under another type are still rewritten as
    // ASCII.
    if (const QVTiffEntry* held = ifd0->FindEntry(QVTiffTag::kImageDescription);
        held && held->GetType() == kTiffAscii && held->GetData() == value)
        return;
    QVTiffEntry* entry = ifd0->GetOrCreateEntry(QVTiffTag::kImageDescription);
    entry->SetTypedData(kTiffAscii, uint32_t(value.size()), value);
    entry->SetModified(true);
}

void QVTiffHeader::SetIfd0Number(uint16_t tag, uint32_t value) {
    QVTiffDirectory* ifd0 = GetOrCreateIfd0();
    const bool big = iSwappedPointers ? !ifd0->IsBigEndian() : ifd0->IsBigEndian();
    QVTiffEntry* entry = ifd0->GetOrCreateEntry(tag);
    std::vector<uint8_t> bytes;
    QVByteWriter(bytes).PutU32(value, big);
    // An entry of type IFD keeps that type; any other becomes a LONG with one value.
    entry->SetTypedData(entry->GetType() == kTiffIfd ? kTiffIfd : kTiffLong, 1, bytes);
    entry->SetModified(true);
    ifd0->SetModified(true);
}

void QVTiffHeader::RemoveExifPointers() {
    if (iIfd0) iIfd0->RemoveExifPointers();
}

// Call this while the stream is open, as it does nothing without one. A directory that also
// belongs to the IFD0 chain loses its pointer but is not marked stale.
void QVTiffHeader::RemoveSubDirectoryPointers() {
    if (!iIfd0 || !iStream) return;
    for (uint16_t tag : {QVTiffTag::kExifIfd, QVTiffTag::kGpsIfd, QVTiffTag::kInteropIfd}) {
        uint32_t offset = 0;
        if (!GetPointerValue(*iIfd0, tag, offset)) continue;
        // What the removed directories held must not stay readable in the file.
        if (!FindDirectoryAt(offset)) {
            std::vector<Range> ranges;
            // Unless all of it is known the next update refuses: a part left
            // out would keep the values the user took out readable.
            if (NimbErr err =
                    CollectLiveRanges(*iStream, IsBigEndian(), offset, ranges, iScanLimit);
                err != kNoErr && iPendingError == kNoErr)
                iPendingError = err;
            // Ranges shared with live data may be listed here too: ZeroStaleRanges leaves out
            // whatever the new structure still uses.
            for (size_t i = 1; i < ranges.size(); ++i)
                iStream->AddStaleRange(ranges[i].first, ranges[i].second);
        }
        iIfd0->RemoveEntry(tag);
    }
}

// Passing the directory already held must not dispose it. Null detaches and disposes the current
// one.
void QVTiffHeader::SetExifDirectory(NimbPtr<QVTiffDirectory> exif) {
    if (iExifDirectory && iExifDirectory != exif.get()) iExifDirectory->Dispose();
    iExifDirectory = exif.release();
}

NimbPtr<QVTiffDirectory> QVTiffHeader::GetOrCreateSubDirectory(QVTiffDirectory& directory,
                                                               uint16_t tag) {
    uint32_t offset = 0;
    // A pointer that leads nowhere readable falls through to a new empty directory, and its entry
    // is reused by GetOrCreateEntry below.
    if (GetPointerValue(directory, tag, offset)) {
        if (NimbPtr<QVTiffDirectory> dir = ReadDirectoryAt(offset)) return dir;
    }
    NimbPtr<QVTiffDirectory> dir(new QVTiffDirectory());
    dir->InitWithStream(nullptr, directory.IsBigEndian());
    dir->SetStream(directory.GetStream());
    dir->SetModified(true);
    // No offset is set here. For an Exif directory handed to SetExifDirectory, UpdateInPlace fills
    // in the position after flushing it.
    directory.GetOrCreateEntry(tag);
    return dir;
}

void QVTiffHeader::SetIfd0Offset(uint32_t offset) {
    // The flag decides whether UpdateInPlace rewrites the header, so an IFD0 that did not move
    // leaves the header bytes alone.
    if (offset == iIfd0Offset) return;
    iIfd0Offset = offset;
    iModified = true;
}

NimbErr QVTiffHeader::WriteHeader(QVTiffStream& stream) const {
    // The header's eight bytes at once: g++ 12 at -O2 otherwise warns of a
    // false overflow while the first insert grows the empty vector.
    std::vector<uint8_t> bytes;
    bytes.reserve(8);
    QVByteWriter writer(bytes);
    const bool big = IsBigEndian();
    writer.PutText(big ? "MM" : "II");
    writer.PutU16(42, big);
    writer.PutU32(iIfd0Offset, big);
    return stream.WriteAt(0, bytes);
}

NimbErr QVTiffHeader::Write(QVTiffStream& out) {
    // A structure begun without a stream has order 0, which IsBigEndian already treated as
    // little-endian, so its directories agree with this choice.
    if (iByteOrder != kBigEndian) iByteOrder = kLittleEndian;
    iIfd0Offset = GetFirstDirectoryOffset();
    if (NimbErr err = WriteHeader(out); err != kNoErr) return err;
    if (!iIfd0) {
        // An empty directory: a 2-byte count of zero and a 4-byte next offset of zero. In a stream
        // that was empty it lands at offset 8, where the header points.
        const uint8_t empty[6] = {};
        return out.WriteAt(out.GetLength(), empty);
    }
    if (iPendingError != kNoErr) return iPendingError;
    // The chain read already counts against the caps and is not carried twice.
    QVTiffScanBudget budget(iStream ? iStream->GetLength() : 0);
    for (QVTiffDirectory* dir = iIfd0; dir; dir = dir->GetNext()) {
        // Directories without a position or without entries read from the stream, such as new
        // ones, are not entered.
        if (dir->GetPosition() && dir->GetReadCount() > 0)
            (void)budget.Enter(dir->GetPosition(), uint32_t(dir->GetReadCount()));
    }
    if (iExifDirectory) {
        // The attached directory needs a pointer entry in IFD0, so one is made with the value 0
        // when absent.
        if (!iIfd0->FindEntry(QVTiffTag::kExifIfd)) SetIfd0Number(QVTiffTag::kExifIfd, 0);
        if (!iExifDirectory->GetStream()) iExifDirectory->SetStream(iIfd0->GetStream());
    }
    iIfd0->SetAttachedExifDirectory(iExifDirectory);
    if (!iIfd0->GetStream()) iIfd0->SetStream(&out);
    const NimbErr err = iIfd0->Write(out, budget);
    // The attachment lasts for this one write and is undone on failure as well, as the header
    // stays the owner.
    iIfd0->SetAttachedExifDirectory(nullptr);
    iScanLimit = budget.GetLimit();
    if (err == kNoErr) iModified = false;
    return err;
}

// Without IFD0 or a stream the answer is also yes, so the checks below can rely on both.
bool QVTiffHeader::NeedsCopyAndUpdate() const {
    if (iRawFile || !iIfd0 || !iStream) return true;
    // CR2 files carry "CR" behind the header.
    uint8_t marker[2];
    if (iStream->ReadAt(8, marker, 2) == kNoErr && marker[0] == 'C' && marker[1] == 'R')
        return true;
    if (const QVTiffEntry* make = iIfd0->FindEntry(QVTiffTag::kMake)) {
        // The test is for a prefix, so a maker text with further words after it matches too.
        NimbString text;
        make->GetValueText(text);
        if (text.rfind("NIKON", 0) == 0) return true;
    }
    if (iIfd0->FindEntry(kDngPrivateData)) return true;
    if (NimbPtr<QVTiffDirectory> exif = ReadSubDirectory(QVTiffDirectoryKind::kExif)) {
        if (exif->FindEntry(QVTiffTag::kMakerNote)) return true;
    }
    return false;
}

NimbErr QVTiffHeader::UpdateInPlace() {
    if (!iStream) return kErrNotOpen;
    if (iPendingError != kNoErr) return iPendingError;
    if (iExifDirectory) {
        if (!iExifDirectory->GetStream()) iExifDirectory->SetStream(iStream);
        // The Exif directory goes first because its position is known only after the flush, and
        // IFD0 has to store it. SetIfd0Number marks IFD0 modified, so IFD0 is written after it.
        if (NimbErr err = iExifDirectory->Flush(); err != kNoErr) return err;
        SetIfd0Number(QVTiffTag::kExifIfd, iExifDirectory->GetPosition());
    }
    if (iIfd0) {
        if (!iIfd0->GetStream()) iIfd0->SetStream(iStream);
        if (NimbErr err = iIfd0->Flush(); err != kNoErr) return err;
        SetIfd0Offset(iIfd0->GetPosition());
    }
    // A stream that keeps the file's bytes holds the update behind them: the
    // pointer that makes it live is written by the append writer, after a flush.
    if (iStream->GetFrozenLength() > 0) return kNoErr;
    // The pointer that makes the new structure live is the last thing written.
    if (iModified) {
        if (NimbErr err = WriteHeader(*iStream); err != kNoErr) return err;
    }
    // Runs after the directories are flushed, since the live list is read afresh from the stream,
    // and before Commit, so the zeros are in the copy that replaces the file.
    if (NimbErr err = ZeroStaleRanges(); err != kNoErr) return err;
    NimbErr committed = kNoErr;
    // A memory stream has no copy to commit; its update is complete at this point.
    if (auto* file = dynamic_cast<QVTiffFileStream*>(iStream)) {
        committed = file->Commit();
        // kErrSavedNotConfirmed: the file was replaced all the same.
        if (committed != kNoErr && committed != kErrSavedNotConfirmed) return committed;
    }
    iModified = false;
    return committed;
}

NimbErr QVTiffHeader::ZeroStaleRanges() {
    // Copied, because the stream's own list is cleared on the next line.
    std::vector<Range> stale = iStream->GetStaleRanges();
    iStream->ClearStaleRanges();
    if (stale.empty()) return kNoErr;
    std::vector<Range> live;
    // Zeroing against a partial list would wipe bytes the structure still uses.
    if (NimbErr err = CollectLiveRanges(*iStream, IsBigEndian(), iIfd0Offset, live, iScanLimit);
        err != kNoErr)
        return err;
    // The inner loop stops at the first live range beyond the current position, which is right
    // only when the ranges are sorted by offset.
    std::sort(live.begin(), live.end());
    const uint64_t length = iStream->GetLength();
    std::vector<uint8_t> zeros;
    for (auto [offset, size] : stale) {
        if (offset >= length) continue;
        // Taking the minimum before adding keeps a huge size from overflowing and cuts the range
        // at the end of the stream.
        uint64_t end = offset + std::min(size, length - offset);
        // Zero only the bytes no live part of the structure uses.
        uint64_t at = offset;
        // Each pass handles one stretch that is wholly live or wholly unused. Stale 100 to 199
        // with live 120 to 149 zeroes 100 to 119, skips to 150 and zeroes 150 to 199.
        while (at < end) {
            uint64_t stop = end;
            bool covered = false;
            for (auto [liveOffset, liveSize] : live) {
                const uint64_t liveEnd = liveOffset + liveSize;
                if (liveOffset <= at && at < liveEnd) {
                    covered = true;
                    stop = std::min(end, liveEnd);
                    break;
                }
                if (liveOffset > at) {
                    stop = std::min(stop, liveOffset);
                    break;
                }
            }
            if (!covered) {
                zeros.assign(size_t(stop - at), 0);
                if (NimbErr err = iStream->WriteAt(at, zeros); err != kNoErr) return err;
            }
            at = stop;
        }
    }
    return kNoErr;
}

void QVTiffHeader::Dump(NimbString& out) const {
    char line[160];
    // The byte order is printed as a decimal number: 18761 for II, 19789 for MM, 0 when none was
    // read.
    std::snprintf(line, sizeof line,
                  "TiffHeader:\r\nFile size: %llu\r\nByte Order: %u\r\nIsTiff: %s\r\n",
                  static_cast<unsigned long long>(iStream ? iStream->GetLength() : 0), iByteOrder,
                  iIsTiff ? "NimbYES" : "NimbNO");
    out += line;
    if (!iIfd0) return;
    iIfd0->Dump(out);
    // Read from the stream, so an attached Exif directory that is not yet written does not show,
    // and a closed stream ends the dump after IFD0.
    if (NimbPtr<QVTiffDirectory> exif = ReadSubDirectory(QVTiffDirectoryKind::kExif)) {
        out += "Exif:\r\n";
        exif->Dump(out);
        for (uint16_t tag : {QVTiffTag::kGpsIfd, QVTiffTag::kInteropIfd}) {
            uint32_t offset = 0;
            if (!GetPointerValue(*exif, tag, offset)) continue;
            if (NimbPtr<QVTiffDirectory> sub = ReadDirectoryAt(offset)) sub->Dump(out);
        }
    }
}
