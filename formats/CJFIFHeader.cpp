/*
 * Reads the marker segments at the front of a JPEG into a list, lets callers replace the Exif, XMP
 * and Photoshop ones, and writes the file again with the image data copied behind the new head.
 * ParseHead's result goes through Take, which notes where the copied tail starts and its first two
 * bytes; Write compares both with the file before copying. Edits touch only the list and record
 * refusals in iRefused, which CheckLimits turns into an error. A head of another size moves the
 * tail, so AFCP offsets are patched by the same shift. Heads read for a type check wait in
 * QVHeadCache for ReadFile.
 */
#include "formats/CJFIFHeader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "formats/QVFormatSettings.h"
#include "formats/QVHeadCache.h"
#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbStream.h"

NIMB_DEFINE_CLASS(CJFIFHeader, NimbList)

namespace {
// The lengths of these signatures are given by hand because the zero bytes belong to them: a view
// made from the bare literal would stop at the first zero. Here it is 28 characters and one zero.
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};
constexpr uint16_t kIptcResource = 0x0404;
constexpr uint16_t kMarkerSOI = 0xFFD8;
constexpr uint16_t kMarkerEOI = 0xFFD9;
constexpr uint16_t kMarkerSOS = 0xFFDA;
// The first read of a file's head: a camera's Exif and a caption fit in it
// for most pictures, and a folder of thousands is read head by head. A
// segment that runs past it is read on from where the first read stopped.
constexpr size_t kFirstHeadRead = 16 * 1024;
// Trailer blocks followed one another; more than this is not a real file.
constexpr int kMaxTrailerBlocks = 64;
// The last four bytes of the blocks StripTrailerBlocks cuts off; TrailerLength recognises them
// too.
constexpr uint8_t kTrailerMagic[4] = {0xA1, 0xB2, 0xC3, 0xD4};

// The size is compared first, so data shorter than the prefix is never read past its end.
bool StartsWith(std::span<const uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() &&
           std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Reads up to `length` bytes at `offset`; answers how many, or -1.
int64_t ReadFully(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
    size_t done = 0;
    const NimbErr err = ReadFullyAt(fd, buffer, length, offset, &done);
    // The end of the file is no failure: the caller gets the short count and sees from it that the
    // file ends there.
    return err == kNoErr || err == kErrEOF ? int64_t(done) : -1;
}
}  // namespace

// The result of one attempt at a head. An attempt that ran out of bytes is dropped and the head
// parsed again from its start, so the list is filled only by Take, from the attempt that counts.
struct CJFIFHeader::HeadParse {
    std::vector<NimbPtr<JFIFItem>> items;
    // Where the verbatim copy begins. Fill bytes before the stopping marker belong to the tail, so
    // this can lie before endOffset, which points behind them.
    uint64_t tailStart = 2;
    // The two bytes at tailStart, which Write looks for again at the same place.
    uint16_t imageStart = 0;
    HeadEnd end = HeadEnd::kCut;
    // Where the parse stopped: the first byte it could not take.
    uint64_t endOffset = 2;
    // The bytes ran out before the head ended, and more of the file exists.
    bool needMore = false;
    // With needMore: where the segment that ran out ends (0 when its length
    // was not read yet).
    uint64_t neededEnd = 0;
    // The cap the parse stopped at (kTooManySegments, kTooMuchFill).
    uint64_t cap = 0;
};

CJFIFHeader::CJFIFHeader() = default;
CJFIFHeader::~CJFIFHeader() = default;

// Puts the object into the state of a head not read yet, which counts as one that does not reach
// the image data.
NimbErr CJFIFHeader::Init() {
    if (NimbErr err = NimbList::Init(); err != kNoErr) return err;
    iImageDataOffset = 0;
    iImageStart = 0;
    iHeadEnd = HeadEnd::kCut;
    iHeadEndOffset = 0;
    iHeadEndCap = 0;
    iRefused = false;
    // Minus one stands for an unknown size and turns off the size comparison in Write. It stays so
    // for a list made by ReadBytes.
    iSourceSize = -1;
    iBaseIdentity = {};
    iWritten.reset();
    return kNoErr;
}

void CJFIFHeader::FreeMembers() {
    // The list holds bare pointers, so the segments are deleted here, before the base class lets
    // go of them.
    DeleteAllListItems(*this);
    NimbList::FreeMembers();
}

// Segments from just after FF D8 up to the scan. Reading stops, leaving the
// rest to be copied verbatim, at the start of scan, at the end-of-image
// marker, at bytes that are no marker, at an invalid length and at a segment
// that runs past the end: such a segment is never rewritten with another length.
// It stops too at the segment or fill byte one past the XMP check's caps,
// counted as the check counts them.
CJFIFHeader::HeadParse CJFIFHeader::ParseHead(std::span<const uint8_t> bytes, bool complete,
                                              const std::shared_ptr<const Bytes>& head) {
    const QVXmpPacketCheck::WalkCaps caps = QVXmpPacketCheck::GetWalkCaps();
    HeadParse parse;
    QVByteReader reader(bytes);
    // Steps over FF D8, which both callers have checked already.
    reader.Skip(2);
    size_t stopAt = reader.GetOffset();
    bool ranOut = false;
    // One allowance for the whole head and not one for each marker: what a segment uses up is
    // missing for the next.
    uint64_t fillLeft = caps.fillBytes;
    for (;;) {
        const size_t segmentStart = reader.GetOffset();
        // Noted before the fill bytes are passed, so if the parse stops at this marker, its fill
        // bytes are copied with the tail and not lost.
        stopAt = segmentStart;
        uint32_t fill = 0;
        bool tooMuchFill = false;
        // Fill bytes may stand before any marker, the scan's included.
        while (reader.Need(2) && reader.Current()[0] == 0xFF && reader.Current()[1] == 0xFF) {
            // The allowance is used up and another fill byte follows. For a marker written FF FF
            // FF E1, two bytes are skipped as fill and the loop ends at FF E1.
            if (fill == fillLeft) {
                tooMuchFill = true;
                break;
            }
            reader.Skip(1);
            ++fill;
        }
        parse.endOffset = reader.GetOffset();
        if (tooMuchFill) {
            parse.end = HeadEnd::kTooMuchFill;
            parse.cap = caps.fillBytes;
            break;
        }
        fillLeft -= fill;
        uint16_t marker = 0;
        // Fewer than two bytes are left. This may only be the end of the first read, which
        // needMore tells the caller below.
        if (!reader.ReadU16(marker, true)) {
            ranOut = true;
            parse.end = HeadEnd::kCut;
            break;
        }
        // The reader has moved past the marker, but stopAt has not, so the scan's marker becomes
        // the first two bytes of the tail.
        if (marker == kMarkerSOS) {
            parse.end = HeadEnd::kImageData;
            break;
        }
        if (marker == kMarkerEOI) {
            parse.end = HeadEnd::kEndOfImage;
            break;
        }
        // FF 00 is a stuffed data byte and a second FF D8 starts another picture; neither can
        // stand for a segment of this head.
        if ((marker >> 8) != 0xFF || marker == kMarkerSOI || marker == 0xFF00) {
            parse.end = HeadEnd::kNoMarker;
            break;
        }
        // Compared before the segment is added, so a head with exactly the permitted number is
        // still read in full.
        if (parse.items.size() == caps.jpegSegments) {
            parse.end = HeadEnd::kTooManySegments;
            parse.cap = caps.jpegSegments;
            break;
        }
        // The reason in force if setting up the item fails below; the other ways out of the loop
        // replace it with their own.
        parse.end = HeadEnd::kNoMarker;
        auto item = MakeNimb<JFIFItem>();
        if (JFIFItem::IsStandaloneMarker(marker)) {
            if (item->InitWithMarker(marker) != kNoErr) break;
        } else {
            uint16_t length = 0;
            std::span<const uint8_t> data;
            if (!reader.ReadU16(length, true)) {
                ranOut = true;
                parse.end = HeadEnd::kCut;
                break;
            }
            // The length counts its own two bytes, so 2 means an empty segment and anything less
            // would give a negative data size.
            if (length < 2) {
                parse.end = HeadEnd::kBadLength;
                break;
            }
            // For a segment at offset 100 without fill bytes and with length 1000, the end comes
            // to 100 + 0 + 2 + 1000 = 1102. ReadOpenHead uses it to read far enough in one go.
            if (!reader.ReadSpan(size_t(length) - 2, data)) {
                // The length field counts itself but not the marker.
                parse.neededEnd = uint64_t(segmentStart) + fill + 2 + length;
                ranOut = true;
                parse.end = HeadEnd::kCut;
                break;
            }
            // With a shared buffer the item only views its bytes and keeps the buffer; without one
            // it copies them.
            const NimbErr err =
                head ? item->InitWithView(marker, head, data) : item->InitWithData(marker, data);
            if (err != kNoErr) break;
        }
        // Kept so that BuildHead can write the same number again; an unedited head must come out
        // byte for byte as it went in.
        item->SetFillBytes(fill);
        parse.items.push_back(std::move(item));
        // Moved on only after the item was accepted, so a segment that failed remains part of the
        // tail.
        stopAt = reader.GetOffset();
        parse.endOffset = stopAt;
    }
    parse.tailStart = stopAt;
    // Running out counts as final once everything that may be read is in the buffer. The end
    // reason then stays kCut.
    parse.needMore = ranOut && !complete;
    (void)reader.PeekU16At(stopAt, parse.imageStart, true);
    return parse;
}

void CJFIFHeader::Take(HeadParse& parse) {
    // Ownership passes from the parse to the list, whose segments are freed by DeleteAllListItems
    // or DeleteSegment.
    for (auto& item : parse.items) Append(item.release());
    parse.items.clear();
    iImageDataOffset = parse.tailStart;
    iImageStart = parse.imageStart;
    iHeadEnd = parse.end;
    iHeadEndOffset = parse.endOffset;
    iHeadEndCap = parse.cap;
}

// Parses bytes in memory, all of which are there, so there is no second attempt. Null means they
// do not start with FF D8; a head that stops early still gives a list, with its end reason noted.
NimbPtr<CJFIFHeader> CJFIFHeader::ReadBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
    // The caller's bytes may not outlive the list: the segments copy theirs.
    HeadParse parse = ParseHead(bytes, true, nullptr);
    auto header = MakeNimb<CJFIFHeader>();
    if (header->Init() != kNoErr) return nullptr;
    header->Take(parse);
    return header;
}

// Reads and parses in turns until the head ends or the limit is reached. The descriptor stays the
// caller's to close. outStartsLikeJpeg can be true although null is returned, since it depends on
// the first two bytes alone.
NimbPtr<CJFIFHeader> CJFIFHeader::ReadOpenHead(int fd, uint64_t size, bool& outStartsLikeJpeg) {
    outStartsLikeJpeg = false;
    // Metadata beyond kMaxHeadBytes is not read, however large the file is.
    const uint64_t limit = std::min<uint64_t>(size, kMaxHeadBytes);
    // The segments view this buffer, which the list keeps: the head is read
    // into memory once and never copied segment by segment.
    auto shared = std::make_shared<Bytes>(QVHeadCache::TakeSpare());
    Bytes& buffer = *shared;
    uint64_t want = std::min<uint64_t>(limit, kFirstHeadRead);
    NimbPtr<CJFIFHeader> header;
    while (true) {
        // Only the bytes not read yet: a head read on never reads its start twice.
        const size_t have = buffer.size();
        buffer.resize(size_t(want));
        const int64_t got = ReadFully(fd, buffer.data() + have, buffer.size() - have, have);
        if (got < 0) break;
        // Cut back to what really arrived, so the parser does not see the zeros that resize put
        // there.
        buffer.resize(have + size_t(got));
        if (buffer.size() < 2 || buffer[0] != 0xFF || buffer[1] != 0xD8) break;
        outStartsLikeJpeg = true;
        // A file that grew or shrank while being read counts as what was read.
        const bool complete = buffer.size() < want || want >= limit;
        HeadParse parse = ParseHead(buffer, complete, shared);
        // After a first read of 16384 bytes, a segment ending at 60000 asks for the larger of
        // 60000 + 16384 = 76384 and 4 * 16384 = 65536, so 76384. Once the limit is reached the
        // parse counts as complete and the loop ends.
        if (parse.needMore) {
            // Views into the buffer go before it grows.
            parse.items.clear();
            // At least the segment that ran out, and room for more after it;
            // growing by a factor keeps a head of many segments to few reads.
            want = std::min<uint64_t>(
                limit, std::max<uint64_t>(parse.neededEnd + kFirstHeadRead, want * 4));
            continue;
        }
        header = MakeNimb<CJFIFHeader>();
        if (header->Init() != kNoErr) {
            header.reset();
            break;
        }
        header->Take(parse);
        // The size the file had when it was opened; Write refuses a file that has another one by
        // then.
        header->iSourceSize = int64_t(size);
        break;
    }
    // A buffer no list kept serves the next head read.
    if (shared.use_count() == 1) QVHeadCache::GiveBack(std::move(buffer));
    return header;
}

// Takes a head kept by an earlier type check if there is one, and otherwise opens and reads the
// file. Null covers a file that cannot be opened as well as one that is no JPEG.
NimbPtr<CJFIFHeader> CJFIFHeader::ReadFile(const NimbFile& file, const QVFileIdentity* current) {
    const QByteArray path = NimbFileName::Encode(file.GetPath());
    // A kept head is handed over, not shared, so the caller may edit it.
    if (NimbPtr<CJFIFHeader> kept = QVHeadCache::Take(path.toStdString(), current)) return kept;
    QVFileLayer& layer = QVFileLayer::Get();
    int fd = -1;
    struct stat st {};
    if (QVSafeOpen::ForReading(path, fd, st) != kNoErr) return nullptr;
    bool startsLikeJpeg = false;
    NimbPtr<CJFIFHeader> header = ReadOpenHead(fd, uint64_t(st.st_size), startsLikeJpeg);
    layer.Close(fd);
    return header;
}

// Decided by the first two bytes alone. As a side effect the whole head is read and kept for the
// ReadFile that tends to follow.
bool CJFIFHeader::IsJpegFile(const NimbFile& file) { return ReadAndKeepHead(file, nullptr); }

// Empty when the file cannot be read, has no XMP, or its head stopped at one of the caps.
std::optional<std::vector<uint8_t>> CJFIFHeader::ReadHeadAhead(const NimbFile& file) {
    std::optional<Bytes> packet;
    (void)ReadAndKeepHead(file, &packet);
    return packet;
}

bool CJFIFHeader::ReadAndKeepHead(const NimbFile& file, std::optional<Bytes>* outXmp) {
    QVFileLayer& layer = QVFileLayer::Get();
    const QByteArray path = NimbFileName::Encode(file.GetPath());
    int fd = -1;
    struct stat st {};
    if (QVSafeOpen::ForReading(path, fd, st) != kNoErr) return false;
    // The whole head, not just the two bytes the answer needs: the caption
    // read that follows a type check takes it from the kept heads instead of
    // opening the file again.
    const QVFileIdentity identity(st);
    bool startsLikeJpeg = false;
    NimbPtr<CJFIFHeader> header;
    if (identity.GetSize() >= 0)
        header = ReadOpenHead(fd, uint64_t(identity.GetSize()), startsLikeJpeg);
    layer.Close(fd);
    // There is nothing to keep, yet the two bytes may have been right, so the answer is still the
    // flag.
    if (!header) return startsLikeJpeg;
    // Kept, the head is another thread's to take.
    if (outXmp && !header->StoppedAtCap()) *outXmp = header->GetXMP();
    // The header is given away here, which is why the packet had to be copied out of it before.
    QVHeadCache::Keep(path.toStdString(), identity, std::move(header));
    return startsLikeJpeg;
}

// Writes FF D8 and each segment in list order, fill bytes included. The scan is not part of it:
// callers append the tail themselves.
std::vector<uint8_t> CJFIFHeader::BuildHead() const {
    // Sized once: grown a segment at a time, a head of a few dozen
    // kilobytes costs a run of reallocations, each searching a heap that
    // many pictures' buffers have left in pieces.
    size_t total = 2;
    for (NimbObject* object : *this) {
        const auto* item = static_cast<const JFIFItem*>(object);
        // A segment with 100 data bytes and no fill takes 2 for the marker, 2 for the length and
        // 100 for the data, 104 in all; a standalone marker takes only the first 2.
        total += item->GetFillBytes() + 2;
        if (!item->IsStandalone()) total += 2 + item->GetBytes().size();
    }
    std::vector<uint8_t> head;
    head.reserve(total);
    QVByteWriter writer(head);
    writer.PutU16(kMarkerSOI, true);
    for (NimbObject* object : *this) {
        const auto* item = static_cast<const JFIFItem*>(object);
        for (uint32_t i = 0; i < item->GetFillBytes(); ++i) writer.PutU8(0xFF);
        writer.PutU16(item->GetMarker(), true);
        if (item->IsStandalone()) continue;
        const std::span<const uint8_t> data = item->GetBytes();
        // The length includes its own two bytes and is cut to 16 bits here, so CheckLimits has to
        // run before, as it does in both write methods.
        writer.PutU16(uint16_t(data.size() + 2), true);
        writer.PutBytes(data);
    }
    return head;
}

// Looks at the refusals noted earlier and also measures each segment, so a segment that grew too
// large by another road is caught before BuildHead shortens its length field.
NimbErr CJFIFHeader::CheckLimits() const {
    if (iRefused) return kErrTooLarge;
    for (NimbObject* object : *this) {
        const auto* item = static_cast<const JFIFItem*>(object);
        if (!item->IsStandalone() && item->GetBytes().size() > JFIFItem::kMaxDataLength)
            return kErrTooLarge;
    }
    return kNoErr;
}

// A clause for the refusal message that tells where and why the parse stopped; empty if it reached
// the image data.
NimbWString CJFIFHeader::HeadEndReason() const {
    const QString at = QString::number(iHeadEndOffset);
    switch (iHeadEnd) {
        case HeadEnd::kImageData:
            return {};
        case HeadEnd::kEndOfImage:
            return QStringLiteral(
                       "its marker segments end at offset %1 without leading to any image data")
                .arg(at);
        case HeadEnd::kNoMarker:
            return QStringLiteral("bytes at offset %1 are no marker segment").arg(at);
        case HeadEnd::kBadLength:
            return QStringLiteral("the marker segment at offset %1 has a length below 2").arg(at);
        // One reason for two causes, because ReadOpenHead treats the end of the file and the read
        // limit alike. The shift by 20 below turns bytes into megabytes.
        case HeadEnd::kCut:
            return QStringLiteral(
                       "the marker segment at offset %1 runs past the end of the file or of "
                       "the %2 MB of metadata the program reads")
                .arg(at)
                .arg(kMaxHeadBytes >> 20);
        // The cap noted by the parse is shown, so the message names the limit that really applied.
        case HeadEnd::kTooManySegments:
            return QStringLiteral("it has more than %1 marker segments").arg(iHeadEndCap);
        case HeadEnd::kTooMuchFill:
            return QStringLiteral("it has more than %1 fill bytes before its markers")
                .arg(iHeadEndCap);
    }
    return {};
}

// A head that was not followed to the image data is not written back, because what lies behind the
// stop could hold further metadata that the list does not know of.
NimbErr CJFIFHeader::CheckHeadEnd() {
    if (ReachesImageData()) return kNoErr;
    iRefusalReason = QStringLiteral(
                         "The JPEG file was left as it was: its marker segments cannot be followed "
                         "to the image data (%1).")
                         .arg(HeadEndReason());
    return kErrCorrupt;
}

void CJFIFHeader::RefuseBlock(const char* block) {
    iRefused = true;
    // The first refusal gives the message its name; later ones only keep the flag set. The pointer
    // is stored and not the text, so it must stay valid, as the literals passed here do.
    if (!iRefusedBlock) iRefusedBlock = block;
}

// The general word stands in when no block was refused by name, as when CheckLimits found an
// oversized segment itself.
NimbWString CJFIFHeader::TooLargeReason() const {
    return QStringLiteral(
               "The JPEG file was left as it was: its %1 would not fit into a marker segment, "
               "which holds at most %2 bytes.")
        .arg(QLatin1String(iRefusedBlock ? iRefusedBlock : "metadata"))
        .arg(JFIFItem::kMaxDataLength);
}

// Checks the list first, then the file against what was read, works out the offset patches, and
// only then writes the head and copies the tail. An error up to that point leaves the original
// alone.
NimbErr CJFIFHeader::Write(const NimbFile& file) {
    iRefusalReason.clear();
    iWritten.reset();
    // Both checks of the list come before the rewrite begins, so a refused save does not even open
    // the file.
    if (NimbErr err = CheckHeadEnd(); err != kNoErr) return err;
    if (NimbErr err = CheckLimits(); err != kNoErr) {
        iRefusalReason = TooLargeReason();
        return err;
    }
    const std::vector<uint8_t> head = BuildHead();
    QVSafeRewrite rewrite;
    // Set before Begin, which is the step that opens the original.
    rewrite.SetBaseIdentity(iBaseIdentity);
    if (NimbErr err = rewrite.Begin(file.GetPath(), kTempBaseName); err != kNoErr) return err;
    const uint64_t size = uint64_t(rewrite.GetOriginalSize());
    uint8_t soi[2] = {0, 0};
    if (size < 2 || rewrite.ReadOriginal(0, soi, 2) != kNoErr || soi[0] != 0xFF || soi[1] != 0xD8) {
        return kErrNotJPEG;
    }
    // Another program changed the file since its head was read: its tail is not
    // where the list says, and copying it would corrupt the picture.
    if (size < iImageDataOffset || (iSourceSize >= 0 && uint64_t(iSourceSize) != size))
        return kErrFileBusy;
    // A file of the same size can still have changed. The two bytes at the tail's start must be
    // those the parse saw, for instance FF DA. With fewer than two bytes behind the head there is
    // nothing to compare.
    uint8_t start[2] = {0, 0};
    if (size - iImageDataOffset >= 2 &&
        (rewrite.ReadOriginal(iImageDataOffset, start, 2) != kNoErr ||
         ((start[0] << 8) | start[1]) != iImageStart)) {
        return kErrFileBusy;
    }
    auto readAt = [&rewrite](uint64_t offset, uint8_t* buffer, size_t length) {
        return rewrite.ReadOriginal(offset, buffer, length) == kNoErr;
    };
    // FotoStation-style blocks behind the end-of-image marker are left out of the new file; the
    // copy stops at this offset.
    const uint64_t end = StripTrailerBlocks(readAt, iImageDataOffset, size);
    // Worth comparing only if no block was dropped and the sizes agree. iWritten stays empty in
    // that case, as no new version was written.
    if (end == size && head.size() == iImageDataOffset) {
        // A head written back as it was read leaves the file alone.
        std::vector<uint8_t> old(head.size());
        if (rewrite.ReadOriginal(0, old.data(), old.size()) == kNoErr && old == head) {
            rewrite.Abort();
            return kNoErr;
        }
    }
    // How far the tail moves: a head that was 20000 bytes and is now 21500 gives 1500, and a
    // shorter one gives a negative shift.
    const int64_t shift = int64_t(head.size()) - int64_t(iImageDataOffset);
    std::vector<OffsetPatch> patches;
    // Called before the first byte is written, since it can refuse the save.
    if (NimbErr err = AbsoluteTrailerPatches(readAt, iImageDataOffset, end, shift, patches);
        err != kNoErr) {
        return err;
    }
    if (NimbErr err = rewrite.Write(head); err != kNoErr) return err;
    // Only the part between the old head and the cut blocks is copied, so the image data passes
    // through unread.
    if (NimbErr err = rewrite.CopyFromOriginal(iImageDataOffset, end - iImageDataOffset);
        err != kNoErr) {
        return err;
    }
    for (const OffsetPatch& patch : patches) {
        // Patches are noted with their place in the original file. In the new one that place lies
        // shift bytes further on.
        if (NimbErr err = rewrite.WriteAt(uint64_t(int64_t(patch.at) + shift), patch.bytes);
            err != kNoErr)
            return err;
    }
    const NimbErr err = rewrite.Commit();
    // Taken after Commit, which is the step that puts the new version in place.
    iWritten = rewrite.GetWrittenVersion();
    return err;
}

// Does in memory what Write does with a file, from the source bytes into out. There is no earlier
// file to compare with, so the checks for a change in between are absent; only a source shorter
// than the parsed head is refused.
NimbErr CJFIFHeader::WriteBytes(std::span<const uint8_t> source, std::vector<uint8_t>& out) {
    iRefusalReason.clear();
    if (NimbErr err = CheckHeadEnd(); err != kNoErr) return err;
    if (NimbErr err = CheckLimits(); err != kNoErr) return err;
    if (source.size() < 2 || source[0] != 0xFF || source[1] != 0xD8) return kErrNotJPEG;
    if (source.size() < iImageDataOffset) return kErrCorrupt;
    auto readAt = [source](uint64_t offset, uint8_t* buffer, size_t length) {
        // Written as a subtraction after the first test, because offset + length could wrap
        // around.
        if (offset > source.size() || length > source.size() - offset) return false;
        std::memcpy(buffer, source.data() + offset, length);
        return true;
    };
    const uint64_t end = StripTrailerBlocks(readAt, iImageDataOffset, source.size());
    std::vector<uint8_t> head = BuildHead();
    const int64_t shift = int64_t(head.size()) - int64_t(iImageDataOffset);
    std::vector<OffsetPatch> patches;
    if (NimbErr err = AbsoluteTrailerPatches(readAt, iImageDataOffset, end, shift, patches);
        err != kNoErr) {
        return err;
    }
    // First change to out: all refusals lie above, so the caller's buffer is untouched on an
    // error.
    out = std::move(head);
    out.insert(out.end(), source.begin() + std::ptrdiff_t(iImageDataOffset),
               source.begin() + std::ptrdiff_t(end));
    // The copied tail begins at the new head's size, so an original offset plus the shift is its
    // index in out.
    for (const OffsetPatch& patch : patches)
        std::memcpy(out.data() + (int64_t(patch.at) + shift), patch.bytes, 4);
    return kNoErr;
}

// AFCP trailers hold absolute file offsets, which are wrong once the head changes size. This
// follows the trailers back from the end to the AFCP one and lists each number to be rewritten. No
// AFCP trailer means no patches and no error; one that cannot be followed refuses the save.
NimbErr CJFIFHeader::AbsoluteTrailerPatches(const ReadAtFunc& readAt, uint64_t tailStart,
                                            uint64_t end, int64_t shift,
                                            std::vector<OffsetPatch>& out) {
    constexpr uint64_t kMarkSize = 12;  // mark, then two 32-bit numbers (or version and count)
    out.clear();
    iRefusalReason.clear();
    if (end < tailStart) return kNoErr;
    // Other programs' trailers may follow the AFCP trailer: it ends where
    // the chain of trailers, followed back from the end, meets its mark.
    auto refuse = [this](const char* why) {
        iRefusalReason = QStringLiteral("The AFCP trailer's offsets %1.").arg(QLatin1String(why));
        return kErrTrailerNotAdjustable;
    };
    uint8_t last[kMarkSize];
    // Each round looks at the last 12 bytes before end. If they are no AFCP mark but another known
    // trailer, end moves in front of that trailer and the next round looks again.
    for (int i = 0;; ++i) {
        // An AFCP trailer needs at least an opening and a closing mark, 24 bytes together; with
        // less left there can be none.
        if (i >= kMaxTrailerBlocks || end - tailStart < 2 * kMarkSize ||
            !readAt(end - kMarkSize, last, kMarkSize))
            return kNoErr;
        if (IsAfcpMark(last)) break;
        const uint64_t length = TrailerLength(readAt, tailStart, end);
        if (length == 0) {
            // A trailer of a kind not known here (a Samsung "SEFT" one) may
            // sit behind an AFCP trailer, whose offsets would then go stale.
            if (HoldsAfcpTrailer(readAt, tailStart, end))
                return refuse(
                    "cannot be moved: another trailer, of a kind this program does "
                    "not know, follows it");
            return kNoErr;
        }
        end -= length;
    }
    // The fourth character of the mark names the byte order of all its numbers: an exclamation
    // mark for big-endian, an asterisk for little-endian.
    const bool bigEndian = last[3] == '!';
    // Notes a 32-bit value in the trailer's own byte order. For big-endian the lowest byte goes
    // last: 0x01020304 puts 04 into byte 3 and 01 into byte 0.
    auto put = [&](uint64_t at, uint64_t value) {
        OffsetPatch patch{at, {}};
        for (int i = 0; i < 4; ++i) {
            const int byte = bigEndian ? 3 - i : i;
            patch.bytes[byte] = uint8_t(value >> (8 * i));
        }
        out.push_back(patch);
    };
    // Calculated with a sign, since the head may have shrunk. The result must still fit the 32
    // bits the trailer has for it.
    auto moved = [&](uint64_t offset, uint64_t& result) {
        const int64_t value = int64_t(offset) + shift;
        if (value < 0 || value > int64_t(UINT32_MAX)) return false;
        result = uint64_t(value);
        return true;
    };
    const uint64_t start = QVByteReader::Get32(last + 4, bigEndian);
    uint8_t head[kMarkSize];
    // The closing mark must name a place behind the image start that leaves room for both marks,
    // and the same four characters must stand there.
    if (start < tailStart || start > end - 2 * kMarkSize || !readAt(start, head, kMarkSize) ||
        std::memcmp(head, last, 4) != 0) {
        return refuse("do not lead to its index");
    }
    // The number of entries is the 16-bit value in bytes 6 and 7 of the opening mark.
    const uint32_t count =
        bigEndian ? (uint32_t(head[6]) << 8) | head[7] : (uint32_t(head[7]) << 8) | head[6];
    const uint64_t entries = start + kMarkSize;
    // The subtraction cannot go below zero, because start was found to be at least 24 bytes before
    // end. The product is taken in 64 bits.
    if (uint64_t(count) * kMarkSize > end - kMarkSize - entries)
        return refuse("do not lead to its index");
    uint64_t value = 0;
    if (!moved(start, value)) return refuse("would not fit the grown file");
    // The closing mark starts at end - 12 and its offset field 4 bytes later, hence end - 8.
    put(end - 8, value);
    // Each entry is 12 bytes, with the data's size at 4 and its offset at 8. Only the offset needs
    // a patch, as sizes do not change with the move.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[kMarkSize];
        if (!readAt(entries + i * kMarkSize, entry, kMarkSize))
            return refuse("do not lead to its index");
        const uint64_t size = QVByteReader::Get32(entry + 4, bigEndian);
        const uint64_t offset = QVByteReader::Get32(entry + 8, bigEndian);
        // Data before the image data would not move with it.
        if (offset < tailStart || offset > end || size > end - offset)
            return refuse("point outside the data behind the picture");
        if (!moved(offset, value)) return refuse("would not fit the grown file");
        put(entries + i * kMarkSize + 8, value);
    }
    return kNoErr;
}

// Three fixed letters and then one of the two byte order characters; the caller must provide four
// readable bytes.
bool CJFIFHeader::IsAfcpMark(const uint8_t* mark) {
    return std::memcmp(mark, "AXS", 3) == 0 && (mark[3] == '!' || mark[3] == '*');
}

// Searches the tail forwards for an AFCP index when the way back from the end is blocked by an
// unknown trailer. A chance match of the four characters is not enough: the index must lead to a
// closing mark that points back at it.
bool CJFIFHeader::HoldsAfcpTrailer(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t end) {
    constexpr uint64_t kMarkSize = 12;
    constexpr size_t kChunk = 64 * 1024;
    constexpr uint64_t kMaxEntriesRead = uint64_t(1) << 20;
    uint64_t entriesRead = 0;
    // The bytes before a known end of the image data are no trailer.
    uint8_t eoi[2];
    // The tail ends with the end-of-image marker, so nothing follows the picture and no search is
    // needed.
    if (end - tailStart >= 2 && readAt(end - 2, eoi, 2) && eoi[0] == 0xFF && eoi[1] == 0xD9)
        return false;
    // Three bytes longer than the step between chunks, so the four characters are found even
    // across a boundary.
    std::vector<uint8_t> chunk(kChunk + 3);
    for (uint64_t at = tailStart; at < end;) {
        const size_t length = size_t(std::min<uint64_t>(chunk.size(), end - at));
        // Fewer than four bytes cannot hold a mark. A failed read also ends the search with false.
        if (length < 4 || !readAt(at, chunk.data(), length)) return false;
        for (size_t i = 0; i + 4 <= length; ++i) {
            if (!IsAfcpMark(&chunk[i])) continue;
            // An index whose entries end in the closing mark that names it.
            const uint64_t start = at + i;
            uint8_t head[kMarkSize];
            // No room for an opening and a closing mark from here on; the scan goes on with the
            // next byte.
            if (end - start < 2 * kMarkSize || !readAt(start, head, kMarkSize)) continue;
            const bool bigEndian = head[3] == '!';
            const uint32_t count =
                bigEndian ? (uint32_t(head[6]) << 8) | head[7] : (uint32_t(head[7]) << 8) | head[6];
            // The closing mark follows the index and the data its entries place.
            uint64_t closing = start + kMarkSize + uint64_t(count) * kMarkSize;
            // False when the entries alone would run into or past the last place a closing mark
            // could stand.
            bool placed = closing <= end - kMarkSize;
            // Beyond this many entries looked at, the tail is taken to hold
            // one: a refused save is better than stale offsets.
            if (placed && (entriesRead += count) > kMaxEntriesRead) return true;
            // Moves the expected closing mark behind the furthest data an entry names. With an
            // index ending at 5000 and an entry for 300 bytes at offset 5000, the mark is looked
            // for at 5300.
            for (uint32_t e = 0; placed && e < count; ++e) {
                uint8_t entry[kMarkSize] = {};
                placed = readAt(start + kMarkSize + uint64_t(e) * kMarkSize, entry, kMarkSize);
                const uint64_t size = QVByteReader::Get32(entry + 4, bigEndian);
                const uint64_t offset = QVByteReader::Get32(entry + 8, bigEndian);
                // Entries that point before this index or past the end do not move the expected
                // place.
                if (placed && offset > start && offset <= end && size <= end - offset)
                    closing = std::max(closing, offset + size);
            }
            uint8_t mark[kMarkSize];
            if (!placed || closing > end - kMarkSize || !readAt(closing, mark, kMarkSize)) continue;
            // Both the characters and the offset must agree, so the mark found really closes this
            // index.
            if (std::memcmp(mark, head, 4) == 0 &&
                QVByteReader::Get32(mark + 4, bigEndian) == start)
                return true;
        }
        // A chunk that was not filled was the last one.
        if (length < chunk.size()) break;
        at += length - 3;  // a mark may straddle two chunks
    }
    return false;
}

// Recognises a few kinds of trailer by their closing bytes and answers the whole length, or 0 when
// the kind is unknown or the length cannot be right. The caller steps back by that amount.
uint64_t CJFIFHeader::TrailerLength(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t end) {
    // Each of these trailers states its whole length in its last bytes.
    constexpr size_t kLook = 64;
    if (end < tailStart) return 0;
    const size_t have = size_t(std::min<uint64_t>(kLook, end - tailStart));
    uint8_t tail[kLook];
    // The footers recognised here need at least 12 bytes; the longer ones check have again before
    // looking further back.
    if (have < 12 || !readAt(end - have, tail, have)) return 0;
    const uint8_t* last = tail + have;  // one past the trailer's last byte
    uint64_t length = 0;
    static constexpr uint8_t kMieMark[] = {'~', 0, 4, 0, 'z', 'm', 'i', 'e', '~', 0, 0};
    // The cases differ in what the stored number covers, so some add the missing parts. For Canon
    // the data's length is completed by footer and header: 0x40 + 0x1C = 0x5C.
    if (std::memcmp(last - 4, kTrailerMagic, 4) == 0) {
        // FotoStation: one record, its length (footer included) before the mark
        length = QVByteReader::Get32(last - 8, true);
    } else if (std::memcmp(last - 8, "cbipcbbl", 8) == 0) {
        // PhotoMechanic: the data's length before the 12-byte footer's mark
        length = uint64_t(QVByteReader::Get32(last - 12, true)) + 12;
    } else if (have >= 0x40 && std::memcmp(last - 0x40, "CANON OPTIONAL DATA\0", 20) == 0) {
        // Canon VRD: a 0x40-byte footer giving the data's length; a
        // 0x1C-byte header comes before the data
        length = uint64_t(QVByteReader::Get32(last - 0x40 + 0x14, true)) + 0x5C;
    } else if (have >= 22 && std::memcmp(last - 18, kMieMark, sizeof kMieMark) == 0 &&
               last[-7] == 6 && (last[-2] == 0x10 || last[-2] == 0x18) && last[-1] == 4) {
        // MIE: the trailer's length, in the byte order the last bytes name
        length = QVByteReader::Get32(last - 6, last[-2] == 0x10);
    } else if (have >= 22 && std::memcmp(last - 22, kMieMark, sizeof kMieMark) == 0 &&
               last[-11] == 10 && (last[-2] == 0x10 || last[-2] == 0x18) && last[-1] == 8) {
        // The 64-bit length is read in two halves. In big-endian order the high half comes first,
        // at 10 bytes before the end; in little-endian order it comes second, at 6.
        const bool bigEndian = last[-2] == 0x10;
        const uint64_t high = QVByteReader::Get32(last - (bigEndian ? 10 : 6), bigEndian);
        const uint64_t low = QVByteReader::Get32(last - (bigEndian ? 6 : 10), bigEndian);
        length = (high << 32) | low;
    }
    // A length that reaches beyond the tail would take the caller into the head, so it counts as
    // no trailer.
    if (length == 0 || length > end - tailStart) return 0;
    return length;
}

// Answers where the copied tail should end. Blocks are followed back by their stated lengths, but
// the cut moves only to a place directly behind an end-of-image marker.
uint64_t CJFIFHeader::StripTrailerBlocks(const ReadAtFunc& readAt, uint64_t tailStart,
                                         uint64_t size) {
    if (tailStart > size) return size;
    uint64_t end = size;
    // Kept apart from end, which runs ahead over blocks not yet confirmed. In a file of 10000
    // bytes with blocks of 200 and 300, end goes to 9800 and 9500; if FF D9 precedes 9500, the cut
    // is 9500, otherwise it stays 10000.
    uint64_t cut = size;
    for (int i = 0; i < kMaxTrailerBlocks && end - tailStart >= 8; ++i) {
        uint8_t last[8];
        // Each block closes with its length and the four marking bytes, so eight bytes tell
        // whether there is another one.
        if (!readAt(end - 8, last, 8) || std::memcmp(last + 4, kTrailerMagic, 4) != 0) break;
        const uint32_t length = QVByteReader::Get32(last, true);
        // the length counts the whole block, these eight bytes included
        if (length < 8 || length > end - tailStart) break;
        end -= length;
        // Only blocks behind the end-of-image marker are trailers; anything
        // else that happens to end in these bytes belongs to the image.
        uint8_t before[2];
        if (end - tailStart >= 2 && readAt(end - 2, before, 2) && before[0] == 0xFF &&
            before[1] == 0xD9) {
            cut = end;
        }
    }
    return cut;
}

// XMP goes directly behind the Exif segment if there is one. Everything else, and XMP without
// Exif, goes behind the APP0 segments at the front, which keep their first place.
int32_t CJFIFHeader::App1InsertIndex(bool forXmp) const {
    if (forXmp) {
        if (JFIFItem* exif = FindExif()) return IndexOf(exif) + 1;
    }
    int32_t index = 0;
    while (index < GetCount() && GetSegment(index)->GetMarker() == JFIFItem::kAPP0) ++index;
    return index;
}

// Photoshop segments follow the last APP1 segment, so Exif and XMP stay before them. The search
// runs from the back to find the last one at once.
int32_t CJFIFHeader::App13InsertIndex() const {
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        if (GetSegment(i)->GetMarker() == JFIFItem::kAPP1) return i + 1;
    }
    return App1InsertIndex(false);
}

// A large resource block is spread over neighbouring segments, which have to be read as one. Each
// pair is a first index and a count: Photoshop segments at 2, 3 and 5 give (2, 2) and (5, 1).
std::vector<std::pair<int32_t, int32_t>> CJFIFHeader::IrbGroups() const {
    std::vector<std::pair<int32_t, int32_t>> groups;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (!GetSegment(i)->IsPhotoshop()) continue;
        if (!groups.empty() && groups.back().first + groups.back().second == i) {
            ++groups.back().second;
        } else {
            groups.emplace_back(i, 1);
        }
    }
    return groups;
}

// Puts one header in front and strips it from each segment, giving the block as it was before it
// was split. It relies on the group holding only segments that IsPhotoshop accepted.
std::vector<uint8_t> CJFIFHeader::JoinGroup(std::pair<int32_t, int32_t> group) const {
    std::vector<uint8_t> block(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
    for (int32_t i = group.first; i < group.first + group.second; ++i) {
        const std::span<const uint8_t> data = GetSegment(i)->GetBytes();
        block.insert(block.end(), data.begin() + std::ptrdiff_t(kPhotoshopHeader.size()),
                     data.end());
    }
    return block;
}

// The pointer belongs to the caller until it is inserted into the list. Null means the segment
// could not be set up with this data.
JFIFItem* CJFIFHeader::NewSegment(uint16_t marker, std::span<const uint8_t> data) {
    auto item = MakeNimb<JFIFItem>();
    if (item->InitWithData(marker, data) != kNoErr) return nullptr;
    return item.release();
}

// Taken out of the list before it is destroyed, so the list does not hold a dead pointer. Null is
// accepted, which lets the Remove methods pass on a search that found nothing.
void CJFIFHeader::DeleteSegment(JFIFItem* item) {
    if (!item) return;
    Remove(item);
    NimbDeleter()(item);
}

// Prefers the first group that contains IPTC and marks its segments, so that SetIRBBytes later
// replaces that very group. Null means there is no Photoshop segment, or that the block could not
// be parsed.
NimbPtr<QVImageResourceBlock> CJFIFHeader::GetIRB() {
    const auto groups = IrbGroups();
    if (groups.empty()) return nullptr;
    for (const auto& group : groups) {
        NimbPtr<QVImageResourceBlock> block = QVImageResourceBlock::Parse(JoinGroup(group));
        if (!block || !block->HasIptc()) continue;
        for (int32_t i = group.first; i < group.first + group.second; ++i) {
            GetSegment(i)->SetKind(kJpegSegmentIrbWithIptc);
        }
        return block;
    }
    // No group has IPTC, so the first one serves and new IPTC will be added to it. No segment is
    // marked by this call.
    return QVImageResourceBlock::Parse(JoinGroup(groups.front()));
}

std::optional<std::vector<uint8_t>> CJFIFHeader::GetIRBBytes() {
    const auto groups = IrbGroups();
    if (groups.empty()) return std::nullopt;
    (void)GetIRB();  // marks the group that holds IPTC
    for (const auto& group : groups) {
        if (GetSegment(group.first)->GetKind() == kJpegSegmentIrbWithIptc) return JoinGroup(group);
    }
    // No group carries the mark, so the bytes come from the same group that GetIRB falls back to.
    return JoinGroup(groups.front());
}

// Adds a segment that has only the header and answers the empty block parsed from it. The caller
// fills the block and hands it to SetIRB, which then replaces this segment.
NimbPtr<QVImageResourceBlock> CJFIFHeader::CreateIRB() {
    const std::vector<uint8_t> block(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
    if (JFIFItem* item = NewSegment(JFIFItem::kAPP13, block)) Insert(App13InsertIndex(), item);
    return QVImageResourceBlock::Parse(block);
}

// The segments are exchanged only after the block was written out in full; a failure notes a
// refusal and leaves the old ones in place.
void CJFIFHeader::SetIRB(const QVImageResourceBlock& block) {
    std::vector<uint8_t> bytes;
    if (block.Write(bytes, true) != kNoErr) {
        RefuseBlock("Photoshop resource block");
        return;
    }
    SetIRBBytes(bytes);
}

void CJFIFHeader::SetIRBBytes(std::span<const uint8_t> block) {
    std::span<const uint8_t> resources = block;
    // The header is optional in what callers pass. It is removed here because each new segment
    // gets its own below.
    if (StartsWith(block, kPhotoshopHeader)) resources = block.subspan(kPhotoshopHeader.size());

    const auto groups = IrbGroups();
    int32_t at = App13InsertIndex();
    if (!groups.empty()) {
        // The marked group is replaced, or the first one if none is marked; other groups stay as
        // they are.
        auto target = groups.front();
        for (const auto& group : groups) {
            if (GetSegment(group.first)->GetKind() == kJpegSegmentIrbWithIptc) {
                target = group;
                break;
            }
        }
        at = target.first;
        // The index stays the same on purpose: after each deletion the next segment of the group
        // has moved up to it.
        for (int32_t i = 0; i < target.second; ++i) DeleteSegment(GetSegment(at));
    }
    // One segment holds only so much: larger blocks continue in the next
    // "Photoshop 3.0" segment, which readers join again.
    size_t offset = 0;
    // Runs at least once, so empty resources still leave one segment with just the header.
    // Resources of two and a half chunks give three segments.
    do {
        const size_t chunk = std::min(kMaxIrbChunk, resources.size() - offset);
        std::vector<uint8_t> data(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
        data.insert(data.end(), resources.begin() + std::ptrdiff_t(offset),
                    resources.begin() + std::ptrdiff_t(offset + chunk));
        // The index moves on with each insertion, so the parts stand in the order in which they
        // are joined again.
        if (JFIFItem* item = NewSegment(JFIFItem::kAPP13, data)) Insert(at++, item);
        offset += chunk;
    } while (offset < resources.size());
}

JFIFItem* CJFIFHeader::FindByMarker(uint16_t marker) const {
    for (NimbObject* object : *this) {
        auto* item = static_cast<JFIFItem*>(object);
        if (item->GetMarker() == marker) return item;
    }
    return nullptr;
}

JFIFItem* CJFIFHeader::FindExif() const {
    for (NimbObject* object : *this) {
        auto* item = static_cast<JFIFItem*>(object);
        if (item->IsExif()) return item;
    }
    return nullptr;
}

// The first XMP segment is the main packet for the other methods here; any further ones are
// reached through GetAllXMP and SetXMPAt.
JFIFItem* CJFIFHeader::FindXMP() const {
    for (NimbObject* object : *this) {
        auto* item = static_cast<JFIFItem*>(object);
        if (item->IsXMP()) return item;
    }
    return nullptr;
}

// A copy of the block without the signature, so it outlives the list. The search accepts only
// segments recognised as Exif, whose signature can then be skipped.
std::optional<std::vector<uint8_t>> CJFIFHeader::GetExif() const {
    const JFIFItem* item = FindExif();
    if (!item) return std::nullopt;
    const std::span<const uint8_t> data = item->GetBytes();
    return std::vector<uint8_t>(data.begin() + std::ptrdiff_t(kExifSignature.size()), data.end());
}

std::optional<std::vector<uint8_t>> CJFIFHeader::GetXMP() const {
    const JFIFItem* item = FindXMP();
    if (!item) return std::nullopt;
    const std::span<const uint8_t> data = item->GetBytes();
    return std::vector<uint8_t>(data.begin() + std::ptrdiff_t(kXmpSignature.size()), data.end());
}

// Takes the segment's whole content, signature included, whereas SetExif adds the signature
// itself. It changes an existing segment only; false means there was none or the data was too
// long.
bool CJFIFHeader::ReplaceExif(std::vector<uint8_t> data) {
    JFIFItem* item = FindExif();
    if (!item) return false;
    if (data.size() > JFIFItem::kMaxDataLength) {
        RefuseBlock("Exif block");
        return false;
    }
    item->SetData(std::move(data));
    return true;
}

void CJFIFHeader::RemoveExif() { DeleteSegment(FindExif()); }

void CJFIFHeader::RemoveXMP() { DeleteSegment(FindXMP()); }

// Replaces the content in place if there is an Exif segment, so its position in the file does not
// change, and otherwise inserts a new one.
bool CJFIFHeader::SetExif(std::span<const uint8_t> payload) {
    // Checked before the list changes: a refused block leaves the old segment.
    if (payload.size() > JFIFItem::kMaxDataLength - kExifSignature.size()) {
        RefuseBlock("Exif block");
        return false;
    }
    std::vector<uint8_t> data(kExifSignature.begin(), kExifSignature.end());
    data.insert(data.end(), payload.begin(), payload.end());
    JFIFItem* item = FindExif();
    if (!item) {
        // Inserted empty, so that old and new segments are filled by the same lines below.
        item = NewSegment(JFIFItem::kAPP1, {});
        if (!item) return false;
        Insert(App1InsertIndex(false), item);
    }
    item->SetData(std::move(data));
    item->SetKind(kJpegSegmentExif);
    return true;
}

bool CJFIFHeader::SetXMP(std::span<const uint8_t> packet) {
    // The signature shares the segment with the packet, so the packet may have only what remains
    // of the limit.
    if (packet.size() > JFIFItem::kMaxDataLength - kXmpSignature.size()) {
        RefuseBlock("XMP packet");
        return false;
    }
    std::vector<uint8_t> data(kXmpSignature.begin(), kXmpSignature.end());
    data.insert(data.end(), packet.begin(), packet.end());
    JFIFItem* item = FindXMP();
    if (!item) {
        item = NewSegment(JFIFItem::kAPP1, {});
        if (!item) return false;
        Insert(App1InsertIndex(true), item);
    }
    item->SetData(std::move(data));
    item->SetKind(kJpegSegmentXmp);
    return true;
}

// The order is that of the list, so a packet's position in the result is the index SetXMPAt takes.
std::vector<std::vector<uint8_t>> CJFIFHeader::GetAllXMP() const {
    std::vector<std::vector<uint8_t>> packets;
    for (NimbObject* object : *this) {
        auto* item = static_cast<JFIFItem*>(object);
        if (!item->IsXMP()) continue;
        const std::span<const uint8_t> data = item->GetBytes();
        packets.emplace_back(data.begin() + std::ptrdiff_t(kXmpSignature.size()), data.end());
    }
    return packets;
}

bool CJFIFHeader::SetXMPAt(size_t index, std::span<const uint8_t> packet) {
    if (packet.size() > JFIFItem::kMaxDataLength - kXmpSignature.size()) {
        RefuseBlock("XMP packet");
        return false;
    }
    size_t at = 0;
    for (NimbObject* object : *this) {
        auto* item = static_cast<JFIFItem*>(object);
        // The count goes up only for XMP segments, because the first test ends the condition for
        // all others. Index 1 therefore means the second packet, wherever it stands.
        if (!item->IsXMP() || at++ != index) continue;
        std::vector<uint8_t> data(kXmpSignature.begin(), kXmpSignature.end());
        data.insert(data.end(), packet.begin(), packet.end());
        item->SetData(std::move(data));
        item->SetKind(kJpegSegmentXmp);
        return true;
    }
    return false;
}

namespace {

constexpr std::string_view kExtendedSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr size_t kGuidLength = 32;
// What comes before the text in each chunk: 35 bytes of signature, 32 of GUID and two 32-bit
// numbers, 75 in all.
constexpr size_t kExtendedHead = kExtendedSignature.size() + kGuidLength + 8;

// The GUID of an Extended XMP chunk; empty for any other segment.
std::string_view ExtendedGuid(const JFIFItem& item) {
    // The view answered below points into the segment's own bytes, so it must not be used after
    // that segment was changed or deleted.
    const std::span<const uint8_t> data = item.GetBytes();
    if (item.GetMarker() != JFIFItem::kAPP1 || data.size() < kExtendedHead ||
        !StartsWith(data, kExtendedSignature))
        return {};
    return {reinterpret_cast<const char*>(data.data()) + kExtendedSignature.size(), kGuidLength};
}

// SetExtendedXMP writes the GUID into a field of fixed size, so exactly 32 hexadecimal digits are
// demanded; both cases are accepted.
bool IsGuid(std::string_view guid) {
    return guid.size() == kGuidLength && std::ranges::all_of(guid, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// Collects the chunks that carry this GUID and joins them by offset. It answers the text only if
// it is whole; a gap, an overlap, a repeated chunk or a differing full length gives nothing.
std::optional<std::vector<uint8_t>> CJFIFHeader::GetExtendedXMP(std::string_view guid) const {
    struct Portion {
        uint32_t offset;
        std::span<const uint8_t> bytes;
    };
    std::vector<Portion> portions;
    std::optional<uint32_t> fullLength;
    for (NimbObject* object : *this) {
        const auto* item = static_cast<const JFIFItem*>(object);
        // ExtendedGuid is empty for unrelated segments, so an empty GUID would match all of them
        // and is ruled out first.
        if (guid.empty() || ExtendedGuid(*item) != guid) continue;
        QVByteReader reader(item->GetBytes());
        uint32_t length = 0;
        uint32_t offset = 0;
        if (!reader.Skip(kExtendedSignature.size() + kGuidLength) ||
            !reader.ReadU32(length, true) || !reader.ReadU32(offset, true))
            return std::nullopt;
        // Every chunk states the same full length.
        if (fullLength && *fullLength != length) return std::nullopt;
        fullLength = length;
        portions.push_back({offset, item->GetBytes().subspan(kExtendedHead)});
    }
    if (!fullLength) return std::nullopt;
    // Chunks may stand in the file in any order; the joining below needs them by rising offset.
    std::ranges::stable_sort(portions, {}, &Portion::offset);
    std::vector<uint8_t> text;
    // The portions lie in the head already read: no length is trusted
    // beyond what they hold together.
    for (const Portion& portion : portions) {
        // Each portion must start where the text ends so far: after 1000 bytes only offset 1000
        // fits. The subtraction cannot wrap, because the text is kept no longer than the full
        // length.
        if (portion.offset != text.size() || portion.bytes.size() > *fullLength - text.size())
            return std::nullopt;
        text.insert(text.end(), portion.bytes.begin(), portion.bytes.end());
    }
    if (text.size() != *fullLength) return std::nullopt;
    return text;
}

// Removes the chunks of the new and of the replaced GUID and writes the text as new chunks behind
// the main packet. An empty text only removes, and then needs no valid GUID.
bool CJFIFHeader::SetExtendedXMP(std::string_view guid, std::span<const uint8_t> text,
                                 std::string_view replaces) {
    // Chunks are of use only if a main packet names them, so without one the call is refused.
    JFIFItem* standard = FindXMP();
    if (!standard || (!text.empty() && !IsGuid(guid)) || text.size() > UINT32_MAX) {
        RefuseBlock("Extended XMP");
        return false;
    }
    // Goes backwards, so a deletion does not shift segments still to be looked at. The view into
    // the segment is compared before the segment is deleted.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        const std::string_view named = ExtendedGuid(*GetSegment(i));
        if (!named.empty() && (named == guid || named == replaces)) DeleteSegment(GetSegment(i));
    }
    // Looked up after the deletions, which may have moved the packet.
    int32_t at = IndexOf(standard) + 1;
    for (size_t offset = 0; offset < text.size(); offset += kMaxExtendedXmpPortion) {
        const size_t portion = std::min(kMaxExtendedXmpPortion, text.size() - offset);
        std::vector<uint8_t> data(kExtendedSignature.begin(), kExtendedSignature.end());
        data.insert(data.end(), guid.begin(), guid.end());
        // Every chunk states the length of the whole text and then its own offset, both with the
        // highest byte first, as GetExtendedXMP reads them.
        for (const uint32_t value : {uint32_t(text.size()), uint32_t(offset)})
            for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(value >> shift));
        data.insert(data.end(), text.begin() + std::ptrdiff_t(offset),
                    text.begin() + std::ptrdiff_t(offset + portion));
        JFIFItem* item = NewSegment(JFIFItem::kAPP1, data);
        if (!item) {
            RefuseBlock("Extended XMP");
            return false;
        }
        Insert(at++, item);
    }
    return true;
}

// Applies a save request to the list without touching the file. The results of the single steps
// are dropped because a refusal sets iRefused, which decides the answer at the end; on an error
// some segments may already be changed.
NimbErr CJFIFHeader::ApplySaveRequest(const QVSaveRequest& request) {
    const bool writesXmp =
        request.xmpAction == kSaveActionWrite &&
        (request.xmpStream || std::ranges::any_of(request.furtherXmpStreams,
                                                  [](const auto& stream) { return !!stream; }));
    if (writesXmp) {
        if (request.xmpStream) (void)SetXMP(*request.xmpStream);
        // Comes after SetXMP, since the chunks are placed behind the packet and refused if there
        // is none.
        if (request.xmpStream && request.extendedXmp)
            (void)SetExtendedXMP(request.extendedXmp->guid, request.extendedXmp->text,
                                 request.extendedXmp->replaces);
        // The further packets start at index 1, because index 0 is the main one written above.
        for (size_t i = 0; i < request.furtherXmpStreams.size(); ++i)
            if (request.furtherXmpStreams[i]) (void)SetXMPAt(i + 1, *request.furtherXmpStreams[i]);
    } else if (request.xmpAction == kSaveActionRemove) {
        // The continuation the packet named goes with it: nothing would
        // name its chunks.
        if (request.extendedXmp && !request.extendedXmp->replaces.empty())
            (void)SetExtendedXMP({}, {}, request.extendedXmp->replaces);
        // Last in this branch: SetExtendedXMP would refuse to drop the chunks once the packet is
        // gone.
        RemoveXMP();
    }
    if (request.exifAction == kSaveActionWrite && request.exifStream) {
        (void)SetExif(*request.exifStream);
    } else if (request.exifAction == kSaveActionRemove) {
        RemoveExif();
    }

    const bool writesIptc = request.iptcAction == kSaveActionWrite &&
                            (request.iptcStream || request.urlStream || request.thumbnailStream);
    NimbPtr<QVImageResourceBlock> block = GetIRB();
    // A block is created only if there is something to write, so a removal does not add an empty
    // Photoshop segment.
    if (!block && writesIptc) block = CreateIRB();
    if (block && writesIptc) {
        if (request.iptcStream) block->SetIptc(*request.iptcStream);
        if (request.urlStream) block->SetUrl(*request.urlStream);
        if (request.thumbnailStream) block->SetThumbnail(*request.thumbnailStream);
        // The digest lets readers see whether IPTC and XMP still belong together. It is renewed if
        // there is no XMP or the XMP is written too; if only the IPTC changes, the old digest
        // stays and shows the difference.
        if (request.iptcStream && (!FindXMP() || writesXmp)) (void)block->UpdateIptcDigest();
        SetIRB(*block);
    } else if (block && request.iptcAction == kSaveActionRemove && block->HasIptc()) {
        block->RemoveIptc();
        SetIRB(*block);
    }
    // A refusal noted earlier on the same list counts as well, since the flag is not cleared here.
    return iRefused ? kErrTooLarge : kNoErr;
}

NimbErr CJFIFHeader::SaveWithRequest(const NimbFile& file, const QVSaveRequest& request,
                                     NimbWString* outReason) {
    // Reads the head afresh for this save. Any failure to get one, an unreadable file included, is
    // reported as not being a JPEG.
    NimbPtr<CJFIFHeader> header = ReadFile(file);
    if (!header) return kErrNotJPEG;
    return SaveWithRequest(file, *header, request, outReason);
}

// For callers that hold the head already. The head is edited in place, so it keeps the changes
// even if the file is not written.
NimbErr CJFIFHeader::SaveWithRequest(const NimbFile& file, CJFIFHeader& head,
                                     const QVSaveRequest& request, NimbWString* outReason) {
    if (NimbErr err = head.ApplySaveRequest(request); err != kNoErr) {
        if (outReason) *outReason = head.TooLargeReason();
        return err;
    }
    // Has to precede Write, which hands the identity to the rewrite.
    head.SetBaseIdentity(request.baseIdentity);
    const NimbErr err = head.Write(file);
    // Copied only if there is a text, so a failure without an explanation leaves the caller's
    // string as it was.
    if (outReason && !head.GetRefusalReason().isEmpty()) *outReason = head.GetRefusalReason();
    return err;
}

void CJFIFHeader::Dump(const NimbFile& file) const {
    // Without a place for dumps the text is not even built.
    if (!QVFormatSettings::Get().dumpObject) return;
    const std::string text = Dump(file.GetName());
    const NimbStream stream(QByteArray(text.data(), qsizetype(text.size())));
    QVFormatSettings::DumpObject(stream, file, "JPEGInfo.txt");
}

std::string CJFIFHeader::Dump(const NimbWString& fileName) const {
    static const char* const kKindNames[] = {" XMP", " Exif", " ImageResourceBlock", " Apo13",
                                             " other"};
    std::string text = "\r\nName: " + fileName.toStdString() + "\r\n";
    char line[160];
    std::snprintf(line, sizeof line,
                  "\t\tData Offset: %llu\r\n\t\tImage Start: %u\r\n\t\tJPEG Item Count: %d\r\n",
                  static_cast<unsigned long long>(iImageDataOffset), unsigned(iImageStart),
                  GetCount());
    text += line;
    text += "\r\nInfo to all Items \r\n";
    for (int32_t i = 0; i < GetCount(); ++i) {
        JFIFItem* item = GetSegment(i);
        const int kind = item->GetKind();
        // The kind is used as an index, so a value outside the five names gives an empty name
        // instead of a read past the table.
        const char* kindName = kind >= 0 && kind <= 4 ? kKindNames[kind] : "";
        // The line buffer is bounded by snprintf. Segments after the first start with an empty
        // line that sets them apart.
        std::snprintf(line, sizeof line,
                      "%s\t\tID: %u Hex %04X\r\n\t\tType: %d %s\r\n\t\tLength: %u\r\n",
                      i ? "\r\n" : "", unsigned(item->GetMarker()), unsigned(item->GetMarker()),
                      kind, kindName, item->GetLength());
        text += line;
    }
    return text;
}

// The pointers are copied and the list emptied before the first deletion, so the list holds no
// dead pointer while the items are being destroyed.
void DeleteAllListItems(NimbList& list) {
    std::vector<NimbObject*> items = list.Items();
    list.RemoveAll();
    for (NimbObject* item : items) NimbDeleter()(item);
}
