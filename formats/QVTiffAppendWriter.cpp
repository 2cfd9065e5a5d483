#include "formats/QVTiffAppendWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

#include "formats/QVTiffAppendStream.h"
#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffFileStream.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffRewriteStream.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVSaveBatch.h"

namespace {
// Dead bytes a file may carry before a save compacts it: this much, or this
// fraction of the file, whichever is more.
constexpr uint64_t kCompactionMinBytes = 1u << 20;
constexpr uint64_t kCompactionFraction = 100;
// Marks a DNG; its private data is pinned like a maker note.
constexpr uint16_t kDngVersion = 50706;
// Where the first-directory offset lies in the header.
constexpr uint64_t kIfd0PointerAt = 4;
// Unused bytes are checked for zeros through a buffer of this size.
constexpr uint64_t kZeroCheckChunk = 64 * 1024;
// More unused bytes in one place than any value a save of ours writes: they
// were left by another program (or are a hole), whatever they hold.
constexpr uint64_t kLargestOwnGap = 64u << 20;

NimbErr LastError() { return QVErrFromErrno(errno); }

NimbErr PWriteFully(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
    return WriteFullyAt(fd, bytes.data(), bytes.size(), offset);
}

NimbErr SyncFile(int fd) { return QVFileLayer::Get().Sync(fd) == 0 ? kNoErr : LastError(); }

std::vector<uint8_t> PointerBytes(uint32_t offset, bool big) {
    std::vector<uint8_t> bytes;
    QVByteWriter(bytes).PutU32(offset, big);
    return bytes;
}

bool IsMainPointer(uint16_t tag) {
    return tag == QVTiffTag::kExifIfd || tag == QVTiffTag::kGpsIfd || tag == QVTiffTag::kInteropIfd;
}
}  // namespace

QVTiffAppendWriter::QVTiffAppendWriter() = default;

QVTiffAppendWriter::~QVTiffAppendWriter() {
    // The header reads through the stream: it goes first.
    iHeader.reset();
}

NimbErr QVTiffAppendWriter::Begin(int fd) {
    if (iStream || fd < 0) return kErrParam;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return kErrParam;
    iFd = fd;
    iLength = uint64_t(st.st_size);
    iLinks = st.st_nlink;
    if (NimbErr err = QVFileIdentity::FromDescriptor(fd, iBegun); err != kNoErr) return err;
    if (iLength >= iHead.size()) {
        if (NimbErr err = ReadFullyAt(fd, iHead.data(), iHead.size(), 0); err != kNoErr) return err;
    }
    iStream = std::make_unique<QVTiffAppendStream>(fd, iLength);
    if (NimbErr err = iLayout.Scan(*iStream); err != kNoErr) {
        iProblem = iLayout.GetProblem();
        return err;
    }
    iHeader.reset(new QVTiffHeader());
    iHeader->InitWithMemoryStream(iStream.get(), false);
    if (!iHeader->IsTiff() || !iHeader->GetIfd0()) {
        iProblem = QVTiffLayout::Problem::kNoFirstDirectory;
        return kErrCorrupt;
    }
    iOldIfd0 = iHeader->GetIfd0Offset();
    if (NimbErr err = iStream->GetReadError(); err != kNoErr) return err;
    if (NimbErr err = CheckEntriesKept(); err != kNoErr) return err;
    // Where directory records overlap, a reader walking in another order
    // takes the one the layout passed over, whose bytes look unused here.
    iForeign = iHeader->HasRawCameraMarker() || iLayout.HasForeignPointers() ||
               iLayout.HasOverlappingDirectories();
    return PlanFreePlaces();
}

NimbErr QVTiffAppendWriter::PlanFreePlaces() {
    if (NimbErr err = FindOwnDeadBytes(); err != kNoErr) return err;
    // Values and records the edits write go first into what earlier saves of
    // ours left unused.
    std::vector<QVTiffAppendStream::Place> places;
    for (const QVTiffLayout::Range& place : iOwnPlaces)
        places.push_back({place.offset, place.length});
    iStream->SetFreePlaces(std::move(places));
    return kNoErr;
}

NimbErr QVTiffAppendWriter::FindOwnDeadBytes() {
    iOwnStart = iLength;
    iOwnDead = 0;
    iOwnPlaces.clear();
    // Bytes that something we cannot see may name stay where they are.
    if (iForeign) return kNoErr;
    // Pinned data, and everything before it, never moves.
    iOwnStart = std::min(iLayout.GetPinnedEnd(), iLength);
    const bool plain = IsPlainTiff();
    std::vector<QVTiffLayout::Range> gaps;
    for (const QVTiffLayout::Range& gap : iLayout.UnusedParts(iOwnStart, iLength - iOwnStart)) {
        if (gap.length >= QVTiffLayout::kAlignmentSlack) gaps.push_back(gap);
    }
    // Our saves zero every old place of a plain TIFF: unused bytes that are
    // not all zero were left by another program, and they keep their place
    // with everything before them (in any file, so does a place larger than
    // any save of ours leaves).
    std::vector<uint8_t> buffer;
    for (const QVTiffLayout::Range& gap : gaps) {
        const uint64_t end = gap.offset + gap.length;
        // No save of ours leaves that much in one place: it is not read through.
        bool zero = gap.length <= kLargestOwnGap;
        for (uint64_t at = gap.offset; plain && zero && at < end;) {
            buffer.resize(size_t(std::min<uint64_t>(end - at, kZeroCheckChunk)));
            if (NimbErr err = iStream->ReadAt(at, buffer.data(), buffer.size()); err != kNoErr)
                return err;
            zero = std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; });
            at += buffer.size();
        }
        if (!zero) iOwnStart = end;
    }
    // Raw readers read past a value: one laid into a free place keeps the
    // slack of zeros at the file's end behind it.
    const uint64_t placesEnd = plain                       ? iLength
                               : iLength > kRawReaderSlack ? iLength - kRawReaderSlack
                                                           : 0;
    for (const QVTiffLayout::Range& gap : gaps) {
        const uint64_t start = std::max(gap.offset, iOwnStart);
        const uint64_t end = gap.offset + gap.length;
        if (end <= start || end - start < QVTiffLayout::kAlignmentSlack) continue;
        iOwnDead += end - start;
        const uint64_t placeEnd = std::min(end, placesEnd);
        if (placeEnd > start) iOwnPlaces.push_back({start, placeEnd - start});
    }
    return kNoErr;
}

NimbErr QVTiffAppendWriter::CheckEntriesKept() {
    // A directory the update rewrites must hold every entry the file has: the
    // reader drops what it cannot hold, and a new record would lose it.
    std::vector<NimbPtr<QVTiffDirectory>> subs;
    for (uint16_t tag : {QVTiffTag::kExifIfd, QVTiffTag::kGpsIfd}) {
        uint32_t offset = 0;
        if (iHeader->GetPointerValue(*iHeader->GetIfd0(), tag, offset)) {
            if (NimbPtr<QVTiffDirectory> dir = iHeader->ReadDirectoryAt(offset))
                subs.push_back(std::move(dir));
        }
    }
    std::vector<const QVTiffDirectory*> check;
    for (const QVTiffDirectory* dir = iHeader->GetIfd0(); dir; dir = dir->GetNext())
        check.push_back(dir);
    for (const auto& sub : subs) check.push_back(sub.get());
    for (const QVTiffDirectory* dir : check) {
        if (dir->GetCount() != dir->GetReadCount()) {
            iProblem = QVTiffLayout::Problem::kUnreadableEntry;
            return kErrCorrupt;
        }
    }
    return kNoErr;
}

void QVTiffAppendWriter::SetRawFile(bool raw) {
    if (!iHeader) return;
    iHeader->SetRawFile(raw);
    // A raw file counts its own leftovers only behind its last pinned byte
    // (which reads nothing, so no error can come of it). Set before any
    // edit, no place is taken yet.
    if (raw && iStream->GetPatches().empty()) (void)PlanFreePlaces();
}

bool QVTiffAppendWriter::IsPlainTiff() const {
    if (!iHeader || !iHeader->GetIfd0() || iForeign) return false;
    return !iHeader->NeedsCopyAndUpdate() && !iHeader->GetIfd0()->FindEntry(kDngVersion);
}

uint64_t QVTiffAppendWriter::GetDeadBytes() const { return iLayout.CountUnusedBytes(iLength); }

uint64_t QVTiffAppendWriter::GetDroppableDeadBytes() const { return iOwnDead; }

uint64_t QVTiffAppendWriter::CompactionThreshold(uint64_t length) {
    return std::max(kCompactionMinBytes, length / kCompactionFraction);
}

bool QVTiffAppendWriter::NeedsCompaction() const {
    return !iForeign && GetDroppableDeadBytes() > CompactionThreshold(iLength);
}

QVTiffAppendWriter::Route QVTiffAppendWriter::ChooseRoute(bool wholeRewriteAsked) const {
    if (wholeRewriteAsked && IsPlainTiff()) return Route::kRewrite;
    if (NeedsCompaction()) return Route::kCompact;
    // Another name of the file (a hard-linked snapshot) must keep the old version.
    if (iLinks > 1) return Route::kCopy;
    return Route::kAppend;
}

NimbErr QVTiffAppendWriter::LayOut() {
    if (!iHeader) return kErrNotOpen;
    if (iProblem != QVTiffLayout::Problem::kNone) return kErrCorrupt;
    if (iLaidOut) return kNoErr;
    // Over the append stream the update stops short of the header: what it
    // moves lands behind the file's end, in memory.
    if (NimbErr err = iHeader->UpdateInPlace(); err != kNoErr) {
        iProblem = QVTiffLayout::ProblemFor(iHeader->GetScanLimit());
        return err;
    }
    if (!IsPlainTiff() && !iStream->GetTail().empty()) {
        const std::vector<uint8_t> slack(kRawReaderSlack, 0);
        if (NimbErr err = iStream->WriteAt(iStream->GetLength(), slack); err != kNoErr) return err;
    }
    if (iStream->GetLength() > UINT32_MAX) {
        iProblem = QVTiffLayout::Problem::kBeyondOffsetLimit;
        return kErrTooLarge;
    }
    // A structure parsed or edited past a failed read may lack entries.
    if (NimbErr err = iStream->GetReadError(); err != kNoErr) return err;
    // The new structure must stand on its own before anything reaches the file.
    // What it keeps of the file was walked at Begin: only the new part is read.
    if (NimbErr err = iNewLayout.Scan(*iStream, iHeader->GetIfd0Offset(), &iLayout);
        err != kNoErr) {
        iProblem = iNewLayout.GetProblem();
        return err;
    }
    if (!iForeign) {
        if (NimbErr err = ScrubOwnStale(); err != kNoErr) return err;
    }
    iLaidOut = true;
    return kNoErr;
}

NimbErr QVTiffAppendWriter::ScrubOwnStale() {
    // A value this save placed and then replaced again is read by nobody: it
    // goes out as zeros, like every other old place of ours, so the next save
    // knows it as ours (and no packet scanner finds old text).
    for (auto [offset, length] : iStream->GetStaleRanges()) {
        if (offset >= iStream->GetLength()) continue;
        length = std::min(length, iStream->GetLength() - offset);
        for (const QVTiffLayout::Range& part : iNewLayout.UnusedParts(offset, length)) {
            const uint64_t end = part.offset + part.length;
            std::vector<std::pair<uint64_t, uint64_t>> pieces;
            if (end > iLength) pieces.emplace_back(std::max(part.offset, iLength), end);
            for (const QVTiffAppendStream::Patch& patch : iStream->GetPatches()) {
                const uint64_t from = std::max(part.offset, patch.offset);
                const uint64_t to = std::min(end, patch.offset + patch.bytes.size());
                if (from < to) pieces.emplace_back(from, to);
            }
            for (auto [from, to] : pieces) {
                const std::vector<uint8_t> zeros(size_t(to - from), 0);
                if (NimbErr err = iStream->WriteAt(from, zeros); err != kNoErr) return err;
            }
        }
    }
    return kNoErr;
}

std::array<uint8_t, 8> QVTiffAppendWriter::SwitchedHead() const {
    std::array<uint8_t, 8> head = iHead;
    const std::vector<uint8_t> pointer =
        PointerBytes(iHeader->GetIfd0Offset(), iHeader->IsBigEndian());
    std::copy(pointer.begin(), pointer.end(), head.begin() + kIfd0PointerAt);
    return head;
}

bool QVTiffAppendWriter::ReadHead(std::array<uint8_t, 8>& outHead) const {
    return ReadFullyAt(iFd, outHead.data(), outHead.size(), 0) == kNoErr;
}

uint64_t QVTiffAppendWriter::CurrentSize() const {
    struct stat st {};
    return ::fstat(iFd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool QVTiffAppendWriter::ReadsBack(uint64_t at, std::span<const uint8_t> bytes) const {
    if (bytes.empty()) return true;
    std::vector<uint8_t> now(bytes.size());
    return ReadFullyAt(iFd, now.data(), now.size(), at) == kNoErr &&
           std::equal(now.begin(), now.end(), bytes.begin());
}

bool QVTiffAppendWriter::NameLeadsHere() const {
    if (iPath.isEmpty()) return true;
    QVFileIdentity named;
    return QVFileIdentity::FromPath(iPath, named) == kNoErr && named.IsSameFile(iBegun);
}

bool QVTiffAppendWriter::StillOurs(const std::array<uint8_t, 8>& expectedHead) const {
    // Timestamps cannot tell: our own writes move them. The bytes the plan
    // was made from can, wherever another program rewrote them in place;
    // the tail read back shows that our structure lies where it points.
    const std::vector<uint8_t>& tail = iStream->GetTail();
    QVFileIdentity now;
    if (QVFileIdentity::FromDescriptor(iFd, now) != kNoErr || !now.IsSameFile(iBegun) ||
        uint64_t(now.GetSize()) != iLength + tail.size())
        return false;
    std::array<uint8_t, 8> head{};
    if (!ReadHead(head) || head != expectedHead || !ReadsBack(iLength, tail)) return false;
    // The switched pointer is ours too.
    const QVTiffAppendStream::Patch header{
        kIfd0PointerAt,
        std::vector<uint8_t>(expectedHead.begin() + kIfd0PointerAt, expectedHead.end()),
        std::vector<uint8_t>(iHead.begin() + kIfd0PointerAt, iHead.end())};
    if (iStream->VerifyReads({&header, 1}) != kNoErr) return false;
    // A program that gave the name to another file leaves ours unread.
    return NameLeadsHere();
}

bool QVTiffAppendWriter::FirstDirectoryStands() const {
    // The record of the new first directory, as laid out (behind the old
    // end, or in a place an earlier save left unused).
    const uint64_t at = iHeader->GetIfd0Offset();
    const bool big = iHeader->IsBigEndian();
    auto recordIn = [&](const std::vector<uint8_t>& bytes,
                        uint64_t base) -> std::optional<std::span<const uint8_t>> {
        if (at < base || at - base > bytes.size() || bytes.size() - (at - base) < 2)
            return std::nullopt;
        const size_t from = size_t(at - base);
        const uint16_t count = big ? uint16_t(bytes[from] << 8 | bytes[from + 1])
                                   : uint16_t(bytes[from + 1] << 8 | bytes[from]);
        const size_t size = 2 + size_t(count) * 12 + 4;
        if (bytes.size() - from < size) return std::nullopt;
        return std::span<const uint8_t>(bytes).subspan(from, size);
    };
    auto record = recordIn(iStream->GetTail(), iLength);
    for (const QVTiffAppendStream::Patch& patch : iStream->GetPatches()) {
        if (!record) record = recordIn(patch.bytes, patch.offset);
    }
    return record && ReadsBack(at, *record);
}

NimbErr QVTiffAppendWriter::Rollback(NimbErr cause) {
    // Each step of the undo has its own proof that what it puts back or cuts
    // is ours. Where a proof fails the file stays as it is: bytes of ours
    // that nothing points at cost nothing, and another program's bytes are
    // not ours to cut.
    QVFileLayer& layer = QVFileLayer::Get();
    const std::vector<uint8_t>& tail = iStream->GetTail();
    const std::array<uint8_t, 8> switched = SwitchedHead();
    std::array<uint8_t, 8> head{};
    if (!ReadHead(head)) return cause;
    bool wrote = false;
    const bool tailInPlace = ReadsBack(iLength, tail);
    if (switched != iHead && head == switched) {
        // Our pointer is in the header. With our structure behind it, the
        // other program's change lies in the old one, and the old pointer
        // shows it. With our first directory gone, the pointer names another
        // program's bytes: its header was this one up to our four bytes, and
        // the old pointer is all it can have held.
        if (!tailInPlace && FirstDirectoryStands()) return cause;
        const std::vector<uint8_t> old(iHead.begin() + kIfd0PointerAt, iHead.end());
        if (NimbErr err = PWriteFully(iFd, old, kIfd0PointerAt); err != kNoErr) {
            iRollbackErr = err;
            return cause;
        }
        head = iHead;
        wrote = true;
    }
    const uint64_t size = CurrentSize();
    // The places taken go back to what they held only while the file is the
    // old structure with exactly our bytes added.
    const auto& patches = iStream->GetPatches();
    bool patchesOurs = head == iHead && tailInPlace && size == iLength + tail.size() &&
                       iStream->VerifyReads() == kNoErr;
    for (const QVTiffAppendStream::Patch& patch : patches)
        patchesOurs = patchesOurs && ReadsBack(patch.offset, patch.bytes);
    if (patchesOurs) {
        for (const QVTiffAppendStream::Patch& patch : patches) {
            if (NimbErr err = PWriteFully(iFd, patch.old, patch.offset);
                err != kNoErr && iRollbackErr == kNoErr)
                iRollbackErr = err;
            wrote = true;
        }
    }
    // Our tail goes where it still ends the file from the offset where it
    // landed, as written, and no header of ours points at it: it was
    // appended behind whatever the file held, shorter or longer than the
    // old one, and the file is cut back to that.
    const bool headOurs = switched != iHead && head == switched;
    const uint64_t written = iTailWritten;
    if (!headOurs && written > 0 && iTailAt <= size && size - iTailAt == written &&
        ReadsBack(iTailAt, std::span<const uint8_t>(tail).first(size_t(written)))) {
        if (layer.Truncate(iFd, off_t(iTailAt)) != 0) {
            // Nothing in the old structure points past its length: the file
            // still reads as it did, with unused bytes behind it.
            if (iRollbackErr == kNoErr) iRollbackErr = LastError();
        } else {
            wrote = true;
        }
    }
    if (wrote) {
        if (NimbErr err = SyncFile(iFd); err != kNoErr && iRollbackErr == kNoErr)
            iRollbackErr = err;
    }
    return cause;
}

NimbErr QVTiffAppendWriter::AppendTail() {
    const std::vector<uint8_t>& tail = iStream->GetTail();
    iTailWritten = 0;
    iTailAt = iLength;
    if (tail.empty()) return kNoErr;
    NimbErr err = AppendTailFrom(0);
    // In a batch, a full disk may be full of the copies it holds or of the
    // originals it has not closed yet: once they are gone, the rest is
    // tried once more behind what landed.
    if (err == kErrDiskFull) {
        if (QVSaveBatch* batch = QVSaveBatch::Current()) {
            batch->MakeRoom();
            err = AppendTailFrom(iTailWritten);
        }
    }
    // The tail's offsets hold only where it lies behind the old length.
    if (err == kNoErr && iTailAt != iLength) return kErrFileBusy;
    return err;
}

NimbErr QVTiffAppendWriter::AppendTailFrom(uint64_t from) {
    const std::vector<uint8_t>& tail = iStream->GetTail();
    const uint8_t* bytes = tail.data() + from;
    const size_t length = tail.size() - size_t(from);
    // Appended, not written at the old length: a program that rewrote the
    // file, longer or shorter, since the last check keeps its bytes, and
    // ours follow them, where the rollback finds them by the offset noted.
    size_t done = 0;
    uint64_t at = 0;
    NimbErr err = AppendFully(iFd, bytes, length, &done, &at);
    if (err == kErrUnsupported) {
        // At our end only while the file ends there: a write there would
        // cover a longer file's bytes, or leave a gap behind a shorter one's.
        at = iLength + from;
        if (CurrentSize() != at) return kErrFileBusy;
        err = WriteFullyAt(iFd, bytes, length, at, &done);
    }
    if (done == 0) return err;
    if (from == 0)
        iTailAt = at;
    else if (at != iTailAt + from)
        // Another program's bytes came between the two parts.
        return kErrFileBusy;
    iTailWritten = from + done;
    return err;
}

NimbErr QVTiffAppendWriter::CommitAppend() {
    if (iDone) return kErrParam;
    if (NimbErr err = LayOut(); err != kNoErr) return err;
    iDone = true;
    const uint32_t newIfd0 = iHeader->GetIfd0Offset();
    const std::vector<uint8_t>& tail = iStream->GetTail();
    const auto& patches = iStream->GetPatches();
    if (tail.empty() && patches.empty() && newIfd0 == iOldIfd0) return kNoErr;

    // 0: nothing is written into a file another program rewrote since the
    // plan read it.
    if (!ReadsUnchanged()) return kErrFileBusy;
    // 1: the new blocks behind the end and in free places, on disk before
    // anything points at them.
    if (NimbErr err = AppendTail(); err != kNoErr) return Rollback(err);
    for (const QVTiffAppendStream::Patch& patch : patches) {
        if (NimbErr err = PWriteFully(iFd, patch.bytes, patch.offset); err != kNoErr)
            return Rollback(err);
    }
    if (NimbErr err = SyncFile(iFd); err != kNoErr) return Rollback(err);
    // A program that takes no lock may have written or replaced the file
    // since Begin; switching then would break its version or put ours where
    // nobody reads it.
    if (!StillOurs(iHead)) return Rollback(kErrFileBusy);
    // 2: the switch. Four aligned bytes inside the first sector.
    const std::array<uint8_t, 8> switched = SwitchedHead();
    const std::span<const uint8_t> pointer(switched.data() + kIfd0PointerAt, 4);
    if (NimbErr err = PWriteFully(iFd, pointer, kIfd0PointerAt); err != kNoErr)
        return Rollback(err);
    if (NimbErr err = SyncFile(iFd); err != kNoErr) return Rollback(err);
    // A writer in the switch's window, or a name given to another file:
    // the save is not what the name shows. Zeros never go into a layout
    // that is not ours.
    if (!StillOurs(switched)) return Rollback(kErrFileBusy);
    // 3: readers that still hold old offsets read zeros, not a mix of
    // versions. A program that writes in the microseconds between the check
    // above and these zeros is not seen before them; what is checked after
    // them keeps its change from being answered as our save.
    bool zeroed = false;
    iCleanupErr = ZeroOldPlaces(zeroed);
    iStream->ClearStaleRanges();
    if (zeroed && !StillHolds(switched)) return kErrFileBusy;
    return kNoErr;
}

bool QVTiffAppendWriter::StillHolds(const std::array<uint8_t, 8>& switched) const {
    const std::vector<uint8_t>& tail = iStream->GetTail();
    std::array<uint8_t, 8> head{};
    return CurrentSize() == iLength + tail.size() && ReadHead(head) && head == switched &&
           ReadsBack(iLength, tail) && NameLeadsHere();
}

bool QVTiffAppendWriter::ReadsUnchanged() const {
    QVFileIdentity now;
    if (QVFileIdentity::FromDescriptor(iFd, now) != kNoErr || !now.IsSameFile(iBegun) ||
        uint64_t(now.GetSize()) != iLength)
        return false;
    std::array<uint8_t, 8> head{};
    return ReadHead(head) && head == iHead && iStream->VerifyReads() == kNoErr;
}

uint64_t QVTiffAppendWriter::ZeroedFrom() const {
    // A raw file keeps the camera's bytes as they were; past them lie only
    // what our saves wrote and the camera's structure they replaced.
    return IsPlainTiff() ? 0 : iOwnStart;
}

NimbErr QVTiffAppendWriter::ZeroOldPlaces(bool& outWrote) {
    outWrote = false;
    const uint64_t from = ZeroedFrom();
    for (auto [offset, length] : iStream->GetStaleRanges()) {
        const uint64_t end = std::min(offset + length, iLength);
        offset = std::max(offset, from);
        if (offset >= end) continue;
        // Only the bytes the new structure does not use: a value may share its place.
        for (const QVTiffLayout::Range& part : iNewLayout.UnusedParts(offset, end - offset)) {
            const std::vector<uint8_t> zeros(size_t(part.length), 0);
            outWrote = true;
            if (NimbErr err = PWriteFully(iFd, zeros, part.offset); err != kNoErr) return err;
        }
    }
    return outWrote ? SyncFile(iFd) : kNoErr;
}

NimbErr QVTiffAppendWriter::CommitThroughCopy(const NimbWString& path, Route route) {
    if (iDone || route == Route::kAppend) return kErrParam;
    if (!iHeader) return kErrNotOpen;
    if (iProblem != QVTiffLayout::Problem::kNone) return kErrCorrupt;
    const bool plain = IsPlainTiff();
    // A file that may name bytes nobody here sees keeps all of them in place.
    if (iForeign) route = Route::kCopy;
    // Only a plain TIFF is rewritten whole; others keep their pinned bytes.
    if (route == Route::kRewrite && !plain) route = Route::kCompact;
    const bool whole = route == Route::kRewrite;
    // The rewrite walks the file as the edits left it: a pointer that named a
    // place past the file's end would now read the bytes they added (a
    // directory of the edits) as one of the file's, and drop what it overlaps.
    if (whole && iStream->GetLength() >= iLayout.GetReachedAt()) {
        iProblem = QVTiffLayout::Problem::kPointerPastEnd;
        return kErrCorrupt;
    }
    if (!whole) {
        if (NimbErr err = LayOut(); err != kNoErr) return err;
    }
    iDone = true;
    // The rewrite opens, locks and copies the original by name: it must still
    // be the very version parsed here, or the edits would land on another.
    QVFileIdentity parsed;
    if (NimbErr err = QVFileIdentity::FromDescriptor(iFd, parsed); err != kNoErr) return err;
    QVSafeRewrite rewrite;
    rewrite.SetBaseIdentity(parsed);
    if (NimbErr err = rewrite.Begin(path, QVTiffFileStream::kTempBaseName); err != kNoErr)
        return err;
    QVTiffRewriteStream out(rewrite);
    if (whole) {
        // The whole rewrite: image data moves too, nothing else is carried.
        if (NimbErr err = iHeader->Write(out); err != kNoErr) {
            iProblem = QVTiffLayout::ProblemFor(iHeader->GetScanLimit());
            return err;  // the rewrite removes its file
        }
    } else {
        uint64_t kept = 0;
        if (route == Route::kCompact) {
            if (NimbErr err = WriteCompacted(out, kept); err != kNoErr) return err;
        } else {
            uint64_t position = 0;
            kept = iStream->GetLength();
            if (NimbErr err = out.AppendFrom(*iStream, 0, kept, position); err != kNoErr)
                return err;
            const auto pointer = PointerBytes(iHeader->GetIfd0Offset(), iHeader->IsBigEndian());
            if (NimbErr err = out.WriteAt(kIfd0PointerAt, pointer); err != kNoErr) return err;
        }
        // The old places of replaced values read as zeros in the copy too.
        for (auto [offset, length] : iStream->GetStaleRanges()) {
            const uint64_t end = std::min(offset + length, std::min(iLength, kept));
            offset = std::max(offset, ZeroedFrom());
            if (offset >= end) continue;
            for (const QVTiffLayout::Range& part : iNewLayout.UnusedParts(offset, end - offset)) {
                const std::vector<uint8_t> zeros(size_t(part.length), 0);
                if (NimbErr err = out.WriteAt(part.offset, zeros); err != kNoErr) return err;
            }
        }
    }
    if (NimbErr err = iStream->GetReadError(); err != kNoErr) return err;
    iStream->ClearStaleRanges();
    // A failure before the rename removes the temporary file.
    const NimbErr err = rewrite.Commit();
    iCopyVersion = rewrite.GetWrittenVersion();
    return err;
}

NimbErr QVTiffAppendWriter::WriteCompacted(QVTiffStream& out, uint64_t& outKept) {
    // Everything pinned stays where it is, and so does every byte before the
    // place where our own saves' leftovers begin: the copy keeps the file up
    // to there, and what earlier saves appended behind it is laid out anew.
    const uint64_t keep = std::min(std::max(iNewLayout.GetPinnedEnd(), iOwnStart), iLength);
    outKept = keep;
    QVTiffAppendStream target(iFd, keep);
    uint32_t ifd0 = 0;
    if (NimbErr err = Relay(target, keep, iHeader->GetIfd0Offset(), 0, ifd0); err != kNoErr)
        return err;
    if (!IsPlainTiff() && !target.GetTail().empty()) {
        const std::vector<uint8_t> slack(kRawReaderSlack, 0);
        if (NimbErr err = target.WriteAt(target.GetLength(), slack); err != kNoErr) return err;
    }
    uint64_t position = 0;
    if (NimbErr err = out.AppendFrom(*iStream, 0, keep, position); err != kNoErr) return err;
    if (NimbErr err = out.Append(target.GetTail(), position); err != kNoErr) return err;
    return out.WriteAt(kIfd0PointerAt, PointerBytes(ifd0, iHeader->IsBigEndian()));
}

NimbErr QVTiffAppendWriter::Relay(QVTiffAppendStream& target, uint64_t keep, uint32_t offset,
                                  int depth, uint32_t& outOffset) {
    outOffset = offset;
    const bool big = iHeader->IsBigEndian();
    NimbPtr<QVTiffDirectory> chain(new QVTiffDirectory());
    chain->InitWithStream(iStream.get(), big, offset);
    chain->SetStream(&target);
    for (QVTiffDirectory* dir = chain.get(); dir; dir = dir->GetNext()) {
        for (uint16_t tag : {QVTiffTag::kExifIfd, QVTiffTag::kGpsIfd, QVTiffTag::kInteropIfd}) {
            uint32_t child = 0;
            if (depth >= QVTiffDirectory::kMaxSubDirectoryDepth ||
                !dir->GetEntryNumber(tag, child) || child == 0 || !iStream->Contains(child, 2))
                continue;
            uint32_t moved = 0;
            if (NimbErr err = Relay(target, keep, child, depth + 1, moved); err != kNoErr)
                return err;
            dir->SetEntryNumber(tag, moved);
        }
        for (int32_t i = 0; i < dir->GetCount(); ++i) {
            QVTiffEntry* entry = dir->GetEntry(i);
            // Pinned values end before `keep`: only values of earlier saves move.
            if (entry->GetDataSize() <= 4 || entry->GetValueOffset() < keep ||
                IsMainPointer(entry->GetTag()))
                continue;
            entry->SetValueOffset(0);
            entry->SetModified(true);
        }
        if (dir->GetPosition() >= keep) dir->ForgetPosition();
    }
    if (NimbErr err = chain->Flush(); err != kNoErr) return err;
    outOffset = chain->GetPosition();
    return kNoErr;
}
