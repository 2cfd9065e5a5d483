/*
 * Reads chains of TIFF directories from a stream, edits them in memory and writes them back,
 * either in place or as a full copy. Walk goes through the records under a shared budget and hands
 * them to a visitor; Read uses it to build linked directories. Edits set modified flags, which
 * Flush uses to decide what to rewrite in the same stream. A full copy runs PrepareFullWrite
 * first, which checks everything and loads the directories that pointer entries name, and then
 * WriteChain, which lays them out. iPosition and iReadCount tell both ways of saving where a
 * record lies and how long it was.
 */
#include "formats/QVTiffDirectory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "formats/QVTiffStream.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVTiffDirectory, NimbList)

namespace {
// A directory that a pointer names, read from `stream`; null when the offset
// leads nowhere, to a directory already read or overlapping one, or past the budget.
NimbPtr<QVTiffDirectory> ReadPointedDirectory(QVTiffStream& stream, bool bigEndian, uint32_t offset,
                                              QVTiffScanBudget& budget) {
    // The byte order has to be set before Read, as the walk decodes the entry count with it. When
    // the read is refused, the pointer frees the directory on return.
    NimbPtr<QVTiffDirectory> dir(new QVTiffDirectory());
    dir->SetBigEndian(bigEndian);
    if (!dir->Read(stream, offset, budget)) return nullptr;
    return dir;
}
}  // namespace

QVTiffDirectory::QVTiffDirectory() = default;
QVTiffDirectory::~QVTiffDirectory() = default;

void QVTiffDirectory::FreeMembers() {
    // The entries are deleted here and the list emptied, so the base class finds nothing left to
    // free.
    for (NimbObject* item : iItems) NimbDeleter()(item);
    iItems.clear();
    FreeCarried();
    // The chain is freed iteratively: a long chain must not recurse deeply.
    QVTiffDirectory* next = DetachNext();
    while (next) {
        // The rest of the chain is taken off before the dispose, so freeing one directory finds no
        // other behind it.
        QVTiffDirectory* after = next->DetachNext();
        next->Dispose();
        next = after;
    }
    NimbList::FreeMembers();
}

void QVTiffDirectory::InitWithStream(QVTiffStream* stream, bool bigEndian, uint64_t offset) {
    for (NimbObject* item : iItems) NimbDeleter()(item);
    iItems.clear();
    // SetNext marks the directory modified when it drops a chain, so iModified is cleared after
    // this call.
    SetNext(nullptr);
    iPosition = iNextOffset = 0;
    iReadCount = 0;
    iModified = false;
    iStream = stream;
    iBigEndian = bigEndian;
    if (stream) {
        // A fresh budget covers just this chain. With the default offset 0 the read is refused and
        // the directory stays empty.
        QVTiffScanBudget budget(stream->GetLength());
        (void)Read(*stream, offset, budget);
    }
}

namespace {
// Reads the entry count at `at` and asks the budget for the record; the count
// when the record may be read.
bool EnterRecord(QVTiffStream& stream, uint64_t at, bool big, QVTiffScanBudget& budget,
                 uint16_t& outCount) {
    outCount = 0;
    uint8_t countBytes[2];
    // Offset 0 means no directory. Six bytes are the smallest record: a two-byte count of zero and
    // a four-byte next offset. Ten entries need 12 * 10 + 6 = 126 bytes, and the sum is done in 64
    // bits.
    if (at == 0 || !stream.Contains(at, 6) || stream.ReadAt(at, countBytes, 2) != kNoErr)
        return false;
    uint16_t count = 0;
    QVByteReader(countBytes, 2).ReadU16(count, big);
    // The whole record (count, entries, next offset) must lie in the stream.
    if (!stream.Contains(at, 12 * uint64_t(count) + 6)) return false;
    // The budget is asked last, so a record that does not fit in the stream is not entered in it.
    if (budget.Enter(at, count) != QVTiffScanBudget::Verdict::kRead) return false;
    outCount = count;
    return true;
}
}  // namespace

bool QVTiffDirectory::Read(QVTiffStream& stream, uint64_t offset, QVTiffScanBudget& budget) {
    iStream = &stream;
    // An offset beyond 32 bits becomes 0, which FlushOne takes as having no place yet. The
    // position is kept even when the walk refuses the record; iReadCount then stays 0.
    iPosition = offset <= UINT32_MAX ? uint32_t(offset) : 0;
    iReadCount = 0;
    // Builds the chain from this directory on: each record after the first
    // becomes the next directory, each kept entry joins its record's directory.
    struct Builder final : ChainVisitor {
        explicit Builder(QVTiffDirectory& first) : iFirst(first) {}
        QVTiffDirectory& OnRecord(uint64_t position, uint16_t count) override {
            // The first record fills the directory Read was called on; later ones get a directory
            // of their own that inherits byte order and stream.
            if (!iDir) {
                iDir = &iFirst;
            } else {
                auto* next = new QVTiffDirectory();
                next->iBigEndian = iDir->iBigEndian;
                next->iStream = iDir->iStream;
                next->iPosition = uint32_t(position);
                iDir->iNextOffset = uint32_t(position);
                // Linked directly, since SetNext would mark a directory modified that has merely
                // been read.
                iDir->iNext = next;
                iDir = next;
            }
            // This is the count in the file, not the number of entries kept. If 8 of 10 entries
            // are kept, FlushOne still knows that the old record takes 126 bytes.
            iDir->iReadCount = count;
            return *iDir;
        }
        // Releasing the entry leaves the walk's pointer null, which tells it to allocate another.
        void OnEntry(NimbPtr<QVTiffEntry>& entry) override { iDir->Append(entry.release()); }

        QVTiffDirectory& iFirst;
        QVTiffDirectory* iDir = nullptr;
    } builder(*this);
    return Walk(stream, offset, iBigEndian, budget, builder);
}

bool QVTiffDirectory::Walk(QVTiffStream& stream, uint64_t offset, bool bigEndian,
                           QVTiffScanBudget& budget, ChainVisitor& visitor) {
    uint16_t count = 0;
    // A refusal of the first record is the one case that returns false. Later stops return true,
    // as what the visitor has received so far stands.
    if (!EnterRecord(stream, offset, bigEndian, budget, count)) return false;
    uint64_t at = offset;
    NimbPtr<QVTiffEntry> entry;
    // length counts the records finished before this one. At 255 the 256th record is being
    // handled, length + 1 reaches kMaxChainLength, and the walk ends without asking the budget for
    // another.
    for (int length = 0;; ++length) {
        QVTiffDirectory& dir = visitor.OnRecord(at, count);
        QVTiffScanBudget::NoteEntriesParsed(count);
        // Entry i lies at at + 2 + 12 * i, so entry 3 of a record at 8 is at 46. An entry that
        // fails to read without being out of bounds is skipped, but a value the budget refuses
        // ends the whole walk, with the entries before it kept.
        for (uint32_t i = 0; i < count; ++i) {
            if (!entry) entry.reset(new QVTiffEntry());
            entry->InitWithDirectory(&dir);
            // An entry whose value lies outside the stream stays, to be written back as it was.
            if (!entry->Read(stream, at + 2 + 12 * uint64_t(i)) && !entry->IsOutOfBounds())
                continue;
            // Entries that share one large value must not make the reader
            // hold it thousands of times.
            if (entry->GetDataSize() > 4 && !budget.TakeValueBytes(entry->GetDataSize()))
                return true;
            visitor.OnEntry(entry);
        }
        // The next offset follows the last entry: for ten entries in a record at 8 it lies at 8 +
        // 2 + 120 = 130.
        uint8_t nextBytes[4];
        if (stream.ReadAt(at + 2 + 12 * uint64_t(count), nextBytes, 4) != kNoErr) return true;
        const uint32_t next = QVByteReader::Get32(nextBytes, bigEndian);
        // A chain ends at 0, outside the stream, at a directory already read
        // or overlapping one, at the cap, or where the budget is spent.
        if (next == 0 || length + 1 >= kMaxChainLength ||
            !EnterRecord(stream, next, bigEndian, budget, count))
            return true;
        // EnterRecord has already put the next record's entry count in count, so just the position
        // moves on.
        at = next;
    }
}

void QVTiffDirectory::SetStream(QVTiffStream* stream) {
    for (QVTiffDirectory* dir = this; dir; dir = dir->iNext) dir->iStream = stream;
}

void QVTiffDirectory::SetModifiedAll(bool modified) {
    for (QVTiffDirectory* dir = this; dir; dir = dir->iNext) {
        dir->iModified = modified;
        for (NimbObject* item : dir->iItems) static_cast<QVTiffEntry*>(item)->SetModified(modified);
    }
}

void QVTiffDirectory::SetNextOffset(uint32_t offset) {
    // An unchanged offset leaves the flag alone. Flush relies on this to leave a directory
    // unwritten when the one behind it has not moved.
    if (offset == iNextOffset) return;
    iNextOffset = offset;
    iModified = true;
}

void QVTiffDirectory::SetNext(QVTiffDirectory* next) {
    // Without this test, setting the same directory again would dispose it and then link to it.
    if (next == iNext) return;
    QVTiffDirectory* old = DetachNext();
    if (old) old->Dispose();
    iNext = next;
    iModified = true;
}

QVTiffDirectory* QVTiffDirectory::DetachNext() {
    QVTiffDirectory* next = iNext;
    iNext = nullptr;
    return next;
}

QVTiffEntry* QVTiffDirectory::FindEntry(uint16_t tag) const {
    // A linear search, so it also works on a list not yet sorted. When a tag occurs twice, the
    // first entry is the one found.
    for (NimbObject* item : iItems) {
        auto* entry = static_cast<QVTiffEntry*>(item);
        if (entry->GetTag() == tag) return entry;
    }
    return nullptr;
}

const std::vector<uint8_t>* QVTiffDirectory::GetEntryData(uint16_t tag) const {
    const QVTiffEntry* entry = FindEntry(tag);
    return entry ? &entry->GetData() : nullptr;
}

bool QVTiffDirectory::GetEntryNumber(uint16_t tag, uint32_t& outValue,
                                     QVTiffEntry** outEntry) const {
    outValue = 0;
    QVTiffEntry* entry = FindEntry(tag);
    // Set before the test for a missing entry, so the caller's pointer is null rather than left
    // unset.
    if (outEntry) *outEntry = entry;
    if (!entry) return false;
    if (entry->GetUnsigned(0, iBigEndian, outValue)) return true;
    NimbString text;
    TiffValueToText(*entry, iBigEndian, text);
    outValue = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

void QVTiffDirectory::SortEntries() {
    // The sort is stable so that entries of the same tag keep their order and FindEntry gives the
    // same one before and after.
    std::stable_sort(iItems.begin(), iItems.end(), [](NimbObject* a, NimbObject* b) {
        return static_cast<QVTiffEntry*>(a)->GetTag() < static_cast<QVTiffEntry*>(b)->GetTag();
    });
}

void QVTiffDirectory::InsertEntry(QVTiffEntry* entry) {
    entry->SetDirectory(this);
    auto at =
        std::upper_bound(iItems.begin(), iItems.end(), entry, [](NimbObject* a, NimbObject* b) {
            return static_cast<QVTiffEntry*>(a)->GetTag() < static_cast<QVTiffEntry*>(b)->GetTag();
        });
    iItems.insert(at, entry);
    iModified = true;
}

QVTiffEntry* QVTiffDirectory::GetOrCreateEntry(uint16_t tag) {
    if (QVTiffEntry* entry = FindEntry(tag)) return entry;
    auto* entry = new QVTiffEntry();
    entry->InitWithDirectory(this);
    entry->SetTag(tag);
    // LONG holds any 32-bit number or offset, so SetEntryNumber can fill the new entry without
    // changing its type.
    entry->SetType(kTiffLong);
    InsertEntry(entry);
    return entry;
}

void QVTiffDirectory::SetEntryNumber(uint16_t tag, uint32_t value) {
    QVTiffEntry* entry = FindEntry(tag);
    uint32_t current = 0;
    // Returning here keeps both modified flags as they were, so storing an equal number causes no
    // rewrite on the next Flush.
    if (entry && entry->GetCount() == 1 && entry->GetUnsigned(0, iBigEndian, current) &&
        current == value)
        return;
    if (!entry) entry = GetOrCreateEntry(tag);
    uint16_t type = entry->GetType();
    // LONG and IFD keep their type, and SHORT does while the value fits: 40000 stays a SHORT,
    // 70000 turns the entry into a LONG. Entries of other types become LONG.
    if (type != kTiffLong && type != kTiffIfd && !(type == kTiffShort && value <= 0xFFFF))
        type = kTiffLong;
    uint8_t bytes[4] = {};
    std::vector<uint8_t> out;
    QVByteWriter writer(out);
    if (type == kTiffShort)
        writer.PutU16(uint16_t(value), iBigEndian);
    else
        writer.PutU32(value, iBigEndian);
    (void)bytes;
    entry->SetTypedData(type, 1, out);
    entry->SetModified(true);
    iModified = true;
}

bool QVTiffDirectory::RemoveEntry(uint16_t tag) {
    for (size_t i = 0; i < iItems.size(); ++i) {
        auto* entry = static_cast<QVTiffEntry*>(iItems[i]);
        if (entry->GetTag() != tag) continue;
        iItems.erase(iItems.begin() + ptrdiff_t(i));
        // The value is cleared while the entry still exists, as the call works on the entry
        // itself. Without a stream there is nothing to clear.
        if (iStream) entry->ClearDataInFile(*iStream);
        entry->Dispose();
        iModified = true;
        break;
    }
    return true;
}

QVTiffEntry* QVTiffDirectory::AddOrReplaceEntry(const QVTiffEntry& source) {
    if (QVTiffEntry* existing = FindEntry(source.GetTag())) {
        existing->SetTypedData(source.GetType(), source.GetCount(), source.GetData());
        existing->SetModified(true);
        iModified = true;
        return existing;
    }
    NimbPtr<QVTiffEntry> clone = source.Clone(false);
    // The offset and placed size describe the stream the source came from. Zero marks the value as
    // having no place in this one yet.
    clone->SetValueOffset(0);
    clone->SetPlacedSize(0);
    clone->SetModified(true);
    clone->SetRemoved(false);
    QVTiffEntry* entry = clone.release();
    InsertEntry(entry);
    return entry;
}

void QVTiffDirectory::RemoveExifPointers() {
    for (QVTiffDirectory* dir = this; dir; dir = dir->iNext) dir->RemoveEntry(QVTiffTag::kExifIfd);
}

NimbErr QVTiffDirectory::WriteRecord(QVTiffStream& out) {
    std::vector<uint8_t> record;
    QVByteWriter writer(record);
    // iPosition must be set before this is called, because the entries are told where their own
    // records lie: entry 2 of a directory at 8 gets 8 + 2 + 24 = 34.
    writer.PutU16(uint16_t(iItems.size()), iBigEndian);
    for (size_t i = 0; i < iItems.size(); ++i) {
        uint8_t bytes[12];
        static_cast<QVTiffEntry*>(iItems[i])->FillRecord(bytes, uint32_t(iPosition + 2 + 12 * i));
        writer.PutBytes(bytes, sizeof bytes);
    }
    // iNextOffset may still hold an old value after DetachNext, so a directory without a next one
    // writes 0 and ends the chain.
    writer.PutU32(iNext ? iNextOffset : 0, iBigEndian);
    return out.WriteAt(iPosition, record);
}

NimbErr QVTiffDirectory::WriteValueAt(QVTiffStream& out, QVTiffEntry& entry) {
    // A value of up to four bytes sits inside the entry's record and goes out with WriteRecord.
    // Offset 0 means the value has not been placed.
    if (entry.GetDataSize() <= 4 || entry.GetValueOffset() == 0) return kNoErr;
    return out.WriteAt(entry.GetValueOffset(), entry.GetData());
}

NimbErr QVTiffDirectory::WriteEntryData(QVTiffStream& out) {
    for (NimbObject* item : iItems) {
        auto* entry = static_cast<QVTiffEntry*>(item);
        // Two SHORTs take four bytes and stay in the record; a single RATIONAL takes eight and is
        // appended here.
        if (entry->GetDataSize() <= 4) continue;
        // TIFF wants values at even offsets, so an odd end of the stream is padded before the
        // append.
        if (NimbErr err = out.PadToEven(); err != kNoErr) return err;
        uint64_t position = 0;
        if (NimbErr err = out.Append(entry->GetData(), position); err != kNoErr) return err;
        if (position > UINT32_MAX) return kErrTooLarge;
        entry->SetValueOffset(uint32_t(position));
        entry->SetPlacedSize(entry->GetDataSize());
    }
    return out.PadToEven();
}

NimbErr QVTiffDirectory::DoWriteImageData(QVTiffStream& out, QVTiffEntry& counts,
                                          QVTiffEntry& offsets) {
    for (uint32_t i = 0; i < offsets.GetCount(); ++i) {
        uint32_t source = 0, size = 0;
        // Both numbers are read before the offset is overwritten below. The source offset refers
        // to iStream and the new one to out, so a second run over the same entry would copy from
        // the wrong places.
        if (!offsets.GetUnsigned(i, iBigEndian, source) || !counts.GetUnsigned(i, iBigEndian, size))
            return kErrCorrupt;
        uint64_t position = 0;
        if (NimbErr err = out.AppendFrom(*iStream, source, size, position); err != kNoErr)
            return err;
        if (position > UINT32_MAX) return kErrTooLarge;
        if (!offsets.SetUnsigned(i, uint32_t(position), iBigEndian)) return kErrCorrupt;
    }
    // WriteEntryData wrote this array with its old offsets, so it is written over at the same
    // place. An array small enough for the record waits for the second WriteRecord.
    return WriteValueAt(out, offsets);
}

NimbErr QVTiffDirectory::WriteImageData(QVTiffStream& out) {
    static constexpr std::pair<uint16_t, uint16_t> kPairs[] = {
        {QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts},
        {QVTiffTag::kTileOffsets, QVTiffTag::kTileByteCounts},
        {QVTiffTag::kJpegOffset, QVTiffTag::kJpegLength},
    };
    for (auto [offsetsTag, countsTag] : kPairs) {
        QVTiffEntry* offsets = FindEntry(offsetsTag);
        QVTiffEntry* counts = FindEntry(countsTag);
        // A directory without a complete pair has no image data of that kind to copy, which is no
        // error here.
        if (!offsets || !counts) continue;
        if (NimbErr err = DoWriteImageData(out, *counts, *offsets); err != kNoErr) return err;
    }
    return kNoErr;
}

NimbErr QVTiffDirectory::WriteSubDirectories(QVTiffStream& out) {
    for (auto& [entry, subs] : iCarried) {
        for (uint32_t i = 0; i < subs.size(); ++i) {
            if (NimbErr err = subs[i]->WriteChain(out); err != kNoErr) return err;
            // WriteChain has just given the directory its position in out. Value i of the entry
            // belongs to subs[i], a match that PrepareFullWrite sets up.
            if (!entry->SetUnsigned(i, subs[i]->GetPosition(), iBigEndian)) return kErrCorrupt;
        }
        if (NimbErr err = WriteValueAt(out, *entry); err != kNoErr) return err;
    }
    if (QVTiffEntry* entry = FindEntry(QVTiffTag::kExifIfd); entry && iAttachedExif) {
        if (NimbErr err = iAttachedExif->WriteChain(out); err != kNoErr) return err;
        // The pointer becomes a single number held in the record, so it needs no WriteValueAt; the
        // closing WriteRecord stores it.
        SetEntryNumber(QVTiffTag::kExifIfd, iAttachedExif->GetPosition());
    }
    return kNoErr;
}

void QVTiffDirectory::FreeCarried() { iCarried.clear(); }

NimbErr QVTiffDirectory::PrepareFullWrite(QVTiffScanBudget& budget, int depth) {
    if (!iStream) return kErrNotOpen;
    // iCarried refers to entries by plain pointer, so leftovers of an earlier write go before
    // entries are disposed below.
    FreeCarried();
    // A value that could not be read has no place in a new file: its old offset
    // would lead to whatever lands there.
    std::erase_if(iItems, [](NimbObject* item) {
        auto* entry = static_cast<QVTiffEntry*>(item);
        if (!entry->IsOutOfBounds()) return false;
        entry->Dispose();
        return true;
    });
    SortEntries();
    // Moved image data may lie beyond what a BYTE or SHORT holds: such offsets
    // become LONG, or the copy could not name its new place.
    for (uint16_t tag :
         {QVTiffTag::kStripOffsets, QVTiffTag::kTileOffsets, QVTiffTag::kJpegOffset}) {
        if (QVTiffEntry* entry = FindEntry(tag)) entry->WidenToLong(iBigEndian);
    }
    // Every image block must be there to be copied.
    static constexpr std::pair<uint16_t, uint16_t> kPairs[] = {
        {QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts},
        {QVTiffTag::kTileOffsets, QVTiffTag::kTileByteCounts},
    };
    for (auto [offsetsTag, countsTag] : kPairs) {
        QVTiffEntry* offsets = FindEntry(offsetsTag);
        QVTiffEntry* counts = FindEntry(countsTag);
        if (!offsets && !counts) continue;
        // Sizes beyond the number of offsets are harmless, but an offset without a size cannot be
        // copied and fails the whole write.
        if (!offsets || !counts || counts->GetCount() < offsets->GetCount()) return kErrCorrupt;
        for (uint32_t i = 0; i < offsets->GetCount(); ++i) {
            uint32_t source = 0, size = 0;
            if (!offsets->GetUnsigned(i, iBigEndian, source) ||
                !counts->GetUnsigned(i, iBigEndian, size) || !iStream->Contains(source, size))
                return kErrCorrupt;
        }
    }
    // A thumbnail that is not wholly there is dropped rather than carried half.
    {
        QVTiffEntry* offset = FindEntry(QVTiffTag::kJpegOffset);
        QVTiffEntry* length = FindEntry(QVTiffTag::kJpegLength);
        uint32_t source = 0, size = 0;
        if ((offset || length) &&
            !(offset && length && offset->GetCount() == 1 &&
              offset->GetUnsigned(0, iBigEndian, source) &&
              length->GetUnsigned(0, iBigEndian, size) && iStream->Contains(source, size))) {
            RemoveEntry(QVTiffTag::kJpegOffset);
            RemoveEntry(QVTiffTag::kJpegLength);
        }
    }
    // The chain first: the write goes in the same order.
    if (iNext) {
        // The depth stays the same along the chain, since it counts directories nested through
        // pointers.
        if (NimbErr err = iNext->PrepareFullWrite(budget, depth); err != kNoErr) return err;
    }
    if (iAttachedExif && FindEntry(QVTiffTag::kExifIfd)) {
        if (NimbErr err = iAttachedExif->PrepareFullWrite(budget, depth + 1); err != kNoErr)
            return err;
    }
    // Pointers that lead nowhere are dropped: none may point into the old layout.
    for (NimbObject* item : std::vector<NimbObject*>(iItems)) {
        auto* entry = static_cast<QVTiffEntry*>(item);
        const uint16_t tag = entry->GetTag();
        if (!QVTiffTag::IsDirectoryPointer(tag)) continue;
        if (tag == QVTiffTag::kExifIfd && iAttachedExif) continue;
        // Owned from the moment they are read: a refusal below returns with
        // the ones already read freed.
        std::vector<NimbPtr<QVTiffDirectory>> subs;
        std::vector<uint8_t> positions;
        QVByteWriter writer(positions);
        // At kMaxSubDirectoryDepth the loop does not run, subs stays empty and the pointer is
        // dropped below. So depths 0 to 7 follow their pointers and depth 8 does not.
        for (uint32_t i = 0; i < entry->GetCount() && depth < kMaxSubDirectoryDepth; ++i) {
            uint32_t source = 0;
            if (!entry->GetUnsigned(i, iBigEndian, source)) break;
            NimbPtr<QVTiffDirectory> sub =
                ReadPointedDirectory(*iStream, iBigEndian, source, budget);
            const NimbErr subErr = sub ? sub->PrepareFullWrite(budget, depth + 1) : kErrCorrupt;
            // What the budget refused is refused as a whole, not written in part.
            if (budget.IsRefused()) return kErrTooComplex;
            if (subErr != kNoErr) continue;
            subs.push_back(std::move(sub));
            // positions grows in step with subs. If the second of three pointers is bad, both end
            // up with the first and third, and the entry is rewritten with a count of 2. The old
            // offsets serve as placeholders until WriteSubDirectories replaces them.
            writer.PutU32(source, iBigEndian);
        }
        if (subs.empty()) {
            // This entry, not the first of its tag: that one may be carried.
            std::erase(iItems, item);
            entry->ClearDataInFile(*iStream);
            entry->Dispose();
            iModified = true;
            continue;
        }
        // New places need whole LONGs: a BYTE or SHORT holds few of them.
        if (subs.size() != entry->GetCount() ||
            (entry->GetType() != kTiffLong && entry->GetType() != kTiffIfd))
            entry->SetTypedData(entry->GetType() == kTiffIfd ? kTiffIfd : kTiffLong,
                                uint32_t(subs.size()), positions);
        iCarried.emplace_back(entry, std::move(subs));
    }
    return kNoErr;
}

NimbErr QVTiffDirectory::Write(QVTiffStream& out, QVTiffScanBudget& budget) {
    // All checks finish before the first byte goes out, so a directory refused here leaves out as
    // it was.
    if (NimbErr err = PrepareFullWrite(budget, 0); err != kNoErr) return err;
    return WriteChain(out);
}

NimbErr QVTiffDirectory::WriteChain(QVTiffStream& out) {
    if (!iStream) return kErrNotOpen;
    if (NimbErr err = out.PadToEven(); err != kNoErr) return err;
    const uint64_t start = out.GetLength();
    if (start > UINT32_MAX) return kErrTooLarge;
    // From here on iPosition means the place in out, while iStream remains the source that image
    // data is copied from.
    iPosition = uint32_t(start);
    iReadCount = GetCount();
    // The record first, with old offsets; written again once every value has its place.
    if (NimbErr err = WriteRecord(out); err != kNoErr) return err;
    if (iNext) {
        // The rest of the chain is written completely before this directory's values. For two
        // directories the order is first record, second record, the second's data, then the
        // first's data.
        if (NimbErr err = iNext->WriteChain(out); err != kNoErr) return err;
        iNextOffset = iNext->GetPosition();
    } else {
        iNextOffset = 0;
    }
    if (NimbErr err = WriteEntryData(out); err != kNoErr) return err;
    if (NimbErr err = WriteSubDirectories(out); err != kNoErr) return err;
    if (NimbErr err = WriteImageData(out); err != kNoErr) return err;
    // This goes over the first record, so the number of entries must not change in between; the
    // steps above alter values but add or remove no entry.
    if (NimbErr err = WriteRecord(out); err != kNoErr) return err;
    for (NimbObject* item : iItems) static_cast<QVTiffEntry*>(item)->SetModified(false);
    iModified = false;
    return kNoErr;
}

NimbErr QVTiffDirectory::Flush() {
    if (!iStream) return kErrNotOpen;
    // Iteratively from the end of the chain, so that each directory's next
    // offset names where the next one now lies.
    std::vector<QVTiffDirectory*> chain;
    for (QVTiffDirectory* dir = this; dir; dir = dir->iNext) chain.push_back(dir);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        QVTiffDirectory* dir = *it;
        // A directory that moved changes this offset and so marks the one before it for rewriting.
        // If that one moves too, the change passes on towards the head, whose new place the caller
        // can read from GetPosition.
        if (dir->iNext) dir->SetNextOffset(dir->iNext->iPosition);
        if (NimbErr err = dir->FlushOne(); err != kNoErr) return err;
    }
    return kNoErr;
}

NimbErr QVTiffDirectory::FlushOne() {
    QVTiffStream& stream = *iStream;
    for (NimbObject* item : iItems) {
        auto* entry = static_cast<QVTiffEntry*>(item);
        if (!entry->IsModified()) continue;
        // Values go before the record, because the record holds their offsets and must name where
        // they now lie.
        if (NimbErr err = entry->WriteDataInPlace(stream); err != kNoErr) return err;
        entry->SetModified(false);
    }
    if (!iModified) return kNoErr;
    SortEntries();
    const uint64_t oldSize = 12 * uint64_t(iReadCount) + 6;
    const uint64_t newSize = GetSize();
    // The record stays where it is only if it has a place, has not grown and the stream reports
    // that place as new. Going from 10 to 12 entries needs 150 bytes where 126 were, so it moves.
    if (iPosition == 0 || GetCount() > iReadCount || !stream.IsNewPlace(iPosition, newSize)) {
        // A grown directory moves to a free place or the end; its old record
        // is stale once the pointer switches.
        if (iPosition != 0 && iReadCount > 0) stream.AddStaleRange(iPosition, oldSize);
        uint64_t place = 0;
        if (!stream.TakeFreePlace(newSize, place)) {
            if (NimbErr err = stream.PadToEven(); err != kNoErr) return err;
            place = stream.GetLength();
        }
        if (place > UINT32_MAX) return kErrTooLarge;
        iPosition = uint32_t(place);
    } else if (newSize < oldSize) {
        // A record that shrank from 10 entries to 8 takes 102 bytes, and the 24 bytes behind it
        // become stale.
        stream.AddStaleRange(iPosition + newSize, oldSize - newSize);
    }
    if (NimbErr err = WriteRecord(stream); err != kNoErr) return err;
    // The next Flush measures growth against the record as it now lies in the stream.
    iReadCount = GetCount();
    iModified = false;
    return kNoErr;
}

void QVTiffDirectory::Dump(NimbString& out) const {
    char line[160];
    int index = 0;
    for (const QVTiffDirectory* dir = this; dir; dir = dir->iNext, ++index) {
        std::snprintf(line, sizeof line, "Tiffdirectory: %d Offset: %u Count: %d Next: %u\r\n",
                      index, dir->iPosition, dir->GetCount(), dir->iNextOffset);
        out += line;
        for (NimbObject* item : dir->iItems) static_cast<const QVTiffEntry*>(item)->Dump(out);
        // 273 and 279 are the strip offsets and sizes, 324 and 325 those of tiles; both are
        // printed as strips.
        for (auto [offsetsTag, countsTag] : {std::pair<uint16_t, uint16_t>{273, 279}, {324, 325}}) {
            const QVTiffEntry* offsets = dir->FindEntry(offsetsTag);
            const QVTiffEntry* counts = dir->FindEntry(countsTag);
            if (!offsets || !counts) continue;
            std::snprintf(line, sizeof line,
                          "\tCountsEntry: %u OffsetsEntry: %u Strip count: %u\r\n", countsTag,
                          offsetsTag, offsets->GetCount());
            out += line;
            for (uint32_t i = 0; i < offsets->GetCount(); ++i) {
                uint32_t offset = 0, size = 0;
                // An unreadable offset ends the list, while an unreadable size is shown as 0.
                if (!offsets->GetUnsigned(i, dir->iBigEndian, offset)) break;
                (void)counts->GetUnsigned(i, dir->iBigEndian, size);
                // The end of the block is added in 64 bits, so an offset near 4 GB does not wrap
                // round to a small number.
                std::snprintf(line, sizeof line,
                              "\t\tStrip offset: %u Strip size: %u Reaching: %llu\r\n", offset,
                              size, static_cast<unsigned long long>(offset) + size);
                out += line;
            }
        }
    }
}
