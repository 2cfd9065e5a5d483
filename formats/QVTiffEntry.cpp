/*
 * Turns 12-byte TIFF directory records into tag, type, count and value bytes, and back again. Read
 * fills an entry from a stream, the setters replace its value and flag the owning directory,
 * WriteDataInPlace finds a place for a value over four bytes, and Write stores the record. That
 * order matters on saving, because the record carries the offset WriteDataInPlace has just chosen.
 * Value bytes stay in file byte order throughout, so code that interprets them takes the order as
 * an argument or asks the owner. The free functions at the end convert values to and from UTF-8
 * text.
 */
#include "formats/QVTiffEntry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffStream.h"
#include "foundation/QVByteReader.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVTiffEntry, NimbObject)

namespace {
// Largest value the program holds in memory; larger values (image-sized blobs)
// are left where they are and dropped from the directory like damaged ones.
constexpr uint64_t kMaxValueSize = 256u * 1024 * 1024;

// Windows-1252 for 0x80..0x9F (0 where the code page has no character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes each sequence fully instead of checking lead and trail bytes alone, since some
// well-shaped sequences are still invalid. E2 82 AC gives 0x02, then 0x82, then 0x20AC and passes;
// E0 80 80 gives 0 and fails as overlong. An empty string is valid.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Starting at C2 rules out C0 and C1, which could only begin overlong two-byte forms, so
        // the range check below needs no case for extra == 1.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        // Compares against the bytes left after the lead byte, so a sequence cut off by the end of
        // the text is refused before s[i + k] is read.
        if (extra > s.size() - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = uint8_t(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Writes at most three bytes, enough for the 16-bit code points its caller passes; a code point
// above 0xFFFF would need a fourth. 0x20AC becomes E2 82 AC.
void AppendUtf8(NimbString& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Exif text is UTF-8 when it is valid UTF-8; older writers used Windows-1252.
NimbString TextBytesToUtf8(std::string_view bytes) {
    NimbString text;
    if (IsValidUtf8(bytes)) {
        text.assign(bytes);
    } else {
        for (char ch : bytes) {
            const auto c = uint8_t(ch);
            // Outside 0x80..0x9F a Windows-1252 byte equals its code point, so only that range
            // goes through the table: 0x80 gives 0x20AC, 0xE9 stays 0xE9. An unassigned byte such
            // as 0x81 maps to 0 and becomes U+FFFD on the next line.
            const char16_t mapped = (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : char16_t(c);
            AppendUtf8(text, mapped ? mapped : 0xFFFD);
        }
    }
    // Line breaks as the program's texts have them: CR LF.
    NimbString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // Skips the LF of an existing pair so that it is not doubled. A lone CR, a lone LF and
            // CR LF each come out as one CR LF, and converting a text twice changes nothing more.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gathers the bytes from most to least significant, with k choosing the end to start from. 01 02
// reads as 258 big-endian and as 513 little-endian. A size of up to 8 fits the result; signed
// types are read here too and cast by the caller.
uint64_t ReadUnsigned(const uint8_t* p, uint32_t size, bool bigEndian) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t k = bigEndian ? i : size - 1 - i;
        v = (v << 8) | p[k];
    }
    return v;
}

// Keeps the low `size` bytes of v and silently drops the rest, so callers check the range first. A
// negative number passed as uint64_t comes out in two's complement: -2 in two big-endian bytes is
// FF FE.
void StoreUnsigned(uint8_t* p, uint32_t size, uint64_t v, bool bigEndian) {
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t k = bigEndian ? size - 1 - i : i;
        p[k] = uint8_t(v >> (8 * i));
    }
}

void AppendNumber(NimbString& out, long long v) {
    char buffer[32];
    // A 64-bit decimal takes at most 20 characters with its sign, so the conversion cannot run out
    // of buffer and ec needs no check.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    (void)ec;
    out.append(buffer, end);
}

void AppendFloating(NimbString& out, double v) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.10g", v);
    // snprintf returns the length the full text would have had, which may exceed the buffer; the
    // minimum keeps the append within what was written.
    if (n > 0) out.append(buffer, size_t(std::min(n, int(sizeof buffer) - 1)));
}
}  // namespace

QVTiffEntry::QVTiffEntry() = default;
QVTiffEntry::~QVTiffEntry() = default;

// Clearing a vector keeps its capacity, so the shrink request is what lets a large value's memory
// go while the object itself still exists.
void QVTiffEntry::FreeMembers() {
    iData.clear();
    iData.shrink_to_fit();
    NimbObject::FreeMembers();
}

void QVTiffEntry::InitWithDirectory(QVTiffDirectory* directory) {
    iDirectory = directory;
    iTag = iType = 0;
    iCount = iValueOffset = iRecordPosition = iPlacedSize = 0;
    iData.clear();
    iModified = iOutOfBounds = iRemoved = false;
    iUnreadCount = 0;
    iFileType = 0;
    iDirectoryKind = QVTiffDirectoryKind::kInfo;
    iDirectoryIndex = 0;
}

NimbPtr<QVTiffEntry> QVTiffEntry::Clone(bool keepOwner) const {
    NimbPtr<QVTiffEntry> clone(new QVTiffEntry());
    // A clone without an owner reports little-endian from IsBigEndian whatever order its bytes are
    // in. Give it a directory, or pass the order explicitly, before reading its numbers.
    clone->iDirectory = keepOwner ? iDirectory : nullptr;
    clone->iTag = iTag;
    clone->iType = iType;
    clone->iCount = iCount;
    clone->iValueOffset = iValueOffset;
    clone->iData = iData;
    clone->iRecordPosition = iRecordPosition;
    clone->iModified = iModified;
    clone->iPlacedSize = iPlacedSize;
    clone->iDirectoryKind = iDirectoryKind;
    clone->iOutOfBounds = iOutOfBounds;
    clone->iUnreadCount = iUnreadCount;
    clone->iRemoved = iRemoved;
    clone->iFileType = iFileType;
    clone->iDirectoryIndex = iDirectoryIndex;
    return clone;
}

uint32_t QVTiffEntry::TypeSize(uint16_t type) {
    switch (type) {
        case kTiffByte:
        case kTiffAscii:
        case kTiffSByte:
        case kTiffUndefined:
            return 1;
        case kTiffShort:
        case kTiffSShort:
            return 2;
        case kTiffLong:
        case kTiffSLong:
        case kTiffFloat:
        case kTiffIfd:
            return 4;
        case kTiffRational:
        case kTiffSRational:
        case kTiffDouble:
            return 8;
        default:
            return 0;
    }
}

// Works on the bytes alone and leaves the caller to keep the order flag in step. Trailing bytes
// that do not fill a whole unit stay as they are.
void QVTiffEntry::SwapValueBytes(uint16_t type, std::span<uint8_t> data) {
    uint32_t unit = TypeSize(type);
    // A rational is two 32-bit numbers.
    if (type == kTiffRational || type == kTiffSRational) unit = 4;
    if (unit < 2) return;
    for (size_t i = 0; i + unit <= data.size(); i += unit) {
        std::reverse(data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + unit));
    }
}

// An entry with no owner counts as little-endian, so entries held outside a directory must have
// their byte order passed in.
bool QVTiffEntry::IsBigEndian() const { return iDirectory && iDirectory->IsBigEndian(); }

// Setting the same tag again leaves the directory unmodified, so a no-op edit does not cause a
// save. SetType and SetValueOffset follow the same rule.
void QVTiffEntry::SetTag(uint16_t tag) {
    if (tag == iTag) return;
    iTag = tag;
    if (iDirectory) iDirectory->SetModified(true);
}

// Changes the type alone: count and bytes are not converted. Follow it with SetData, or use
// SetTypedData, when the size of a value differs.
void QVTiffEntry::SetType(uint16_t type) {
    if (type == iType) return;
    iType = type;
    if (iDirectory) iDirectory->SetModified(true);
}

void QVTiffEntry::SetValueOffset(uint32_t offset) {
    if (offset == iValueOffset) return;
    iValueOffset = offset;
    if (iDirectory) iDirectory->SetModified(true);
}

void QVTiffEntry::SetCountFromSize(uint32_t size) {
    const uint32_t unit = GetTypeSize();
    // Rounds up without adding to size first, which could wrap near the 32-bit limit. Five bytes
    // of SHORT give 2 + 1 = 3 values; an invalid type gives 0.
    iCount = unit ? (size / unit + (size % unit ? 1 : 0)) : 0;
}

// The type must be set beforehand, because the value size decides count and padding: 5 bytes of
// SHORT become 3 values in 6 bytes, the last one zero. With an invalid type the entry ends up
// empty. `bytes` must not view this entry's own data, which is overwritten before the copy.
void QVTiffEntry::SetData(std::span<const uint8_t> bytes) {
    if (iOutOfBounds) {
        // A new value replaces one that could not be read; its old place was never ours.
        iOutOfBounds = false;
        iUnreadCount = 0;
        iValueOffset = 0;
        iPlacedSize = 0;
    }
    SetCountFromSize(uint32_t(bytes.size()));
    iData.assign(size_t(GetTypeSize()) * iCount, 0);
    std::copy(bytes.begin(), bytes.begin() + ptrdiff_t(std::min(bytes.size(), iData.size())),
              iData.begin());
    if (iDirectory) iDirectory->SetModified(true);
    // Up to four bytes travel inside the record, so the directory's flag is enough for them. A
    // longer value also needs its own bytes written, which the entry's flag records.
    if (iData.size() > 4) iModified = true;
}

void QVTiffEntry::SetTypedData(uint16_t type, uint32_t count, std::span<const uint8_t> bytes) {
    // The type has to change before SetData runs, since SetData derives count and padding from it.
    if (type != iType) {
        iType = type;
        if (iDirectory) iDirectory->SetModified(true);
    }
    SetData(bytes);
    // The caller's count overrides the one SetData worked out, and the data is cut or zero-padded
    // to match. Six bytes of SHORT with count 4 first give 3 values, then 4 values in 8 bytes.
    iCount = count;
    iData.resize(size_t(GetTypeSize()) * count, 0);
}

bool QVTiffEntry::GetUnsigned(uint32_t index, bool bigEndian, uint32_t& out) const {
    out = 0;
    if (iType != kTiffByte && iType != kTiffShort && iType != kTiffLong && iType != kTiffIfd)
        return false;
    const uint32_t unit = GetTypeSize();
    // Count and data can be set separately (SetCountFromSize, AllocateData), so the index is
    // checked against both. The product is taken in 64 bits so that it cannot wrap.
    if (index >= iCount || uint64_t(index + 1) * unit > iData.size()) return false;
    out = uint32_t(ReadUnsigned(iData.data() + size_t(index) * unit, unit, bigEndian));
    return true;
}

bool QVTiffEntry::SetUnsigned(uint32_t index, uint32_t value, bool bigEndian) {
    if (iType != kTiffShort && iType != kTiffLong && iType != kTiffIfd) return false;
    const uint32_t unit = GetTypeSize();
    if (index >= iCount || uint64_t(index + 1) * unit > iData.size()) return false;
    // Refused rather than truncated, because a shortened offset would point to the wrong place.
    // WidenToLong makes room for such a value.
    if (unit == 2 && value > 0xFFFF) return false;
    StoreUnsigned(iData.data() + size_t(index) * unit, unit, value, bigEndian);
    if (iData.size() > 4) iModified = true;
    if (iDirectory) iDirectory->SetModified(true);
    return true;
}

// Keeps the count and each value while the storage grows to four bytes per value. Other types are
// left alone, so calling it on a LONG entry is harmless.
void QVTiffEntry::WidenToLong(bool bigEndian) {
    if (iType != kTiffByte && iType != kTiffShort) return;
    const uint32_t unit = iType == kTiffByte ? 1 : 2;
    std::vector<uint8_t> wide(size_t(iCount) * 4);
    // Stops where the data ends even if the count promises more; the remaining values keep the
    // zeros `wide` was created with.
    for (uint32_t i = 0; i < iCount && size_t(i) * unit + unit <= iData.size(); ++i) {
        StoreUnsigned(wide.data() + size_t(i) * 4, 4,
                      ReadUnsigned(iData.data() + size_t(i) * unit, unit, bigEndian), bigEndian);
    }
    iType = kTiffLong;
    iData = std::move(wide);
    if (iDirectory) iDirectory->SetModified(true);
    // Tested on the new size, because widening can push an inline value out of the record: two
    // SHORTs take 4 bytes, two LONGs take 8 and need a place of their own.
    if (iData.size() > 4) iModified = true;
}

bool QVTiffEntry::Read(QVTiffStream& stream, uint64_t recordOffset) {
    // Set before anything can fail, so a rejected entry still knows where its record was.
    iRecordPosition = uint32_t(recordOffset);
    uint8_t record[12];
    if (stream.ReadAt(recordOffset, record, sizeof record) != kNoErr) return false;
    const bool big = IsBigEndian();
    QVByteReader reader(record, sizeof record);
    uint32_t field = 0;
    if (!reader.ReadU16(iTag, big) || !reader.ReadU16(iType, big) || !reader.ReadU32(iCount, big))
        return false;
    const uint32_t unit = GetTypeSize();
    if (unit == 0) return false;
    uint64_t size = uint64_t(unit) * iCount;  // at most 8 * (2^32 - 1): no overflow in 64 bits
    // The IPTC-NAA block is held as bytes whatever type its writer gave it.
    if (iTag == QVTiffTag::kIptc && iType != kTiffByte && iType != kTiffUndefined &&
        size <= UINT32_MAX) {
        iFileType = iType;
        iType = kTiffByte;
        iCount = uint32_t(size);
    }
    if (size <= 4) {
        // Inline values sit at the start of the 4-byte field in either byte order, so they are
        // copied as bytes and not read as a number. Offset 0 marks the value as having no place
        // outside the record.
        iData.assign(record + 8, record + 8 + size);
        iValueOffset = 0;
        iPlacedSize = uint32_t(size);
        return true;
    }
    if (!reader.ReadU32(field, big)) return false;
    iValueOffset = field;
    iPlacedSize = size <= UINT32_MAX ? uint32_t(size) : UINT32_MAX;
    // Checked before the resize below, so a damaged count cannot cause a huge allocation.
    if (!stream.Contains(iValueOffset, size) || size > kMaxValueSize) {
        // Held with no values, so that nothing walks a count it cannot read.
        iOutOfBounds = true;
        iUnreadCount = iCount;
        iCount = 0;
        return false;
    }
    iData.resize(size_t(size));
    if (stream.ReadAt(iValueOffset, iData.data(), iData.size()) != kNoErr) {
        // The resized buffer may be partly filled after a failed read, so it is emptied and the
        // entry takes the same state as one outside the stream.
        iData.clear();
        iOutOfBounds = true;
        iUnreadCount = iCount;
        iCount = 0;
        return false;
    }
    return true;
}

void QVTiffEntry::FillRecord(uint8_t* record, uint32_t at) {
    iRecordPosition = at;
    const bool big = IsBigEndian();
    // Zeroes the unused part of the value field: a single SHORT fills two of its four bytes, and
    // the other two must not carry stack contents into the file.
    std::memset(record, 0, 12);
    uint16_t type = iType;
    uint32_t count = iCount;
    const uint32_t fileUnit = TypeSize(iFileType);
    // Restores the IPTC type while the data still divides evenly. With LONG, 40 bytes are written
    // as 10 values; 41 bytes cannot be, so they go out as BYTE with count 41.
    if (iType == kTiffByte && fileUnit > 1 && iData.size() % fileUnit == 0) {
        type = iFileType;
        count = uint32_t(iData.size() / fileUnit);
    }
    StoreUnsigned(record, 2, iTag, big);
    StoreUnsigned(record + 2, 2, type, big);
    StoreUnsigned(record + 4, 4, count, big);
    if (iOutOfBounds) {
        // A value that could not be read is kept as the file had it, never
        // written as the zeros its empty data would give.
        StoreUnsigned(record + 4, 4, iUnreadCount, big);
        StoreUnsigned(record + 8, 4, iValueOffset, big);
    } else if (iData.size() <= 4) {
        if (!iData.empty()) std::memcpy(record + 8, iData.data(), iData.size());
    } else {
        StoreUnsigned(record + 8, 4, iValueOffset, big);
    }
}

// Writes the record alone. A changed long value must go through WriteDataInPlace first, or the
// record would point to the old bytes. Record positions are held in 32 bits, hence the limit.
NimbErr QVTiffEntry::Write(QVTiffStream& stream, uint64_t at) {
    if (at > UINT32_MAX) return kErrTooLarge;
    uint8_t record[12];
    FillRecord(record, uint32_t(at));
    return stream.WriteAt(at, record);
}

// Tries the value's present place, then a free place in the stream, then the end. Entry fields
// change after the bytes are written, so a failed write leaves offset and placed size describing
// the old value. The entry's modified flag is left for the caller to clear.
NimbErr QVTiffEntry::WriteDataInPlace(QVTiffStream& stream) {
    // There are no bytes to write, and the offset must survive for FillRecord to put back.
    if (iOutOfBounds) return kNoErr;
    const auto size = uint32_t(iData.size());
    if (size <= 4) {
        // An inline value travels in the record; a former out-of-line place is stale now.
        if (iValueOffset != 0) {
            stream.AddStaleRange(iValueOffset, iPlacedSize);
            iValueOffset = 0;
            iPlacedSize = size;
            if (iDirectory) iDirectory->SetModified(true);
        }
        return kNoErr;
    }
    if (iValueOffset != 0 && iPlacedSize >= size && stream.IsNewPlace(iValueOffset, iPlacedSize)) {
        if (NimbErr err = stream.WriteAt(iValueOffset, iData); err != kNoErr) return err;
        // The rest of the old value must not keep old text.
        stream.AddStaleRange(uint64_t(iValueOffset) + size, iPlacedSize - size);
        iPlacedSize = size;
        return kNoErr;
    }
    uint64_t position = 0;
    if (stream.TakeFreePlace(size, position)) {
        if (NimbErr err = stream.WriteAt(position, iData); err != kNoErr) return err;
    } else {
        // TIFF wants values to begin on an even offset, so the end is padded before appending. An
        // odd-sized value is padded afterwards as well, leaving the end even for what follows.
        if (NimbErr err = stream.PadToEven(); err != kNoErr) return err;
        if (NimbErr err = stream.Append(iData, position); err != kNoErr) return err;
        if (size & 1) {
            if (NimbErr err = stream.PadToEven(); err != kNoErr) return err;
        }
    }
    // Done after the new copy is written, so an error above does not give up the place that still
    // holds the value. The old offset has to be used here, before SetValueOffset replaces it.
    if (iValueOffset != 0) stream.AddStaleRange(iValueOffset, iPlacedSize);
    SetValueOffset(uint32_t(position));
    if (iDirectory) iDirectory->SetModified(true);
    iPlacedSize = size;
    return kNoErr;
}

void QVTiffEntry::ClearDataInFile(QVTiffStream& stream) const {
    // Uses the placed size, since the data in memory may have grown or shrunk since it was last
    // written. Inline values and unreadable ones (which hold no data) have nothing to mark.
    if (iData.size() > 4 && iValueOffset != 0) stream.AddStaleRange(iValueOffset, iPlacedSize);
}

void QVTiffEntry::GetValueText(NimbString& out) const {
    TiffValueToText(*this, IsBigEndian(), out);
}

// Returns an empty string, not null, for a tag without a name, so Dump can hand the result
// straight to %s.
const char* QVTiffEntry::GetDebugTagName(uint16_t tag) {
    switch (tag) {
        case 254:
            return "NewSubfileType";
        case 256:
            return "ImageWidth";
        case 257:
            return "ImageLength";
        case 258:
            return "BitsPerSample";
        case 259:
            return "Compression";
        case 262:
            return "Photometric";
        case 271:
            return "Make";
        case 272:
            return "Model";
        case 273:
            return "StripOffsets";
        case 274:
            return "Orientation";
        case 277:
            return "SamplesPerPixel";
        case 278:
            return "RowsPerStrip";
        case 279:
            return "StripByteCounts";
        case 282:
            return "XResolution";
        case 283:
            return "YResolution";
        case 284:
            return "PlanarConfiguration";
        case 305:
            return "Software";
        case 306:
            return "DateTime";
        case 33723:
            return "IPTC";
        case 34377:
            return "Photoshop";
        default:
            return "";
    }
}

void QVTiffEntry::Dump(NimbString& out) const {
    char line[160];
    std::snprintf(
        line, sizeof line,
        "\tTiffEntry: MyOffset: %u Tag: %u %-20s DataType: %u DataCount: %-20u DataOffset: "
        "%-20u DataSize: %zu\r\n",
        iRecordPosition, iTag, GetDebugTagName(iTag), iType, iCount, iValueOffset, iData.size());
    out += line;
}

// Does not stop at a zero byte, unlike TiffValueToText; cut the terminator off first if it should
// not appear in the text.
NimbString TiffTextToUtf8(std::string_view bytes) { return TextBytesToUtf8(bytes); }

void TiffValueToText(const QVTiffEntry& entry, bool bigEndian, NimbString& out) {
    out.clear();
    const std::vector<uint8_t>& data = entry.GetData();
    const uint32_t unit = entry.GetTypeSize();
    if (data.empty() || unit == 0) return;
    // Takes the smaller of the count and the number of whole values in the data, so a count that
    // is too high cannot lead past the buffer.
    const size_t values = std::min<size_t>(entry.GetCount(), data.size() / unit);
    const uint16_t type = entry.GetType();
    if (type == kTiffAscii || type == kTiffUndefined) {
        std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
        // Without a zero byte, find returns npos and substr keeps the whole value, so a missing
        // terminator is accepted.
        bytes = bytes.substr(0, bytes.find('\0'));
        out = TextBytesToUtf8(bytes);
        return;
    }
    for (size_t i = 0; i < values; ++i) {
        if (i) out += ' ';
        const uint8_t* p = data.data() + i * unit;
        switch (type) {
            case kTiffByte:
                AppendNumber(out, p[0]);
                break;
            case kTiffSByte:
                // The cast restores the sign: byte FF is read as 255 and printed as -1. The other
                // signed types do the same at their own width.
                AppendNumber(out, int8_t(p[0]));
                break;
            case kTiffShort:
                AppendNumber(out, static_cast<long long>(ReadUnsigned(p, 2, bigEndian)));
                break;
            case kTiffSShort:
                AppendNumber(out, int16_t(ReadUnsigned(p, 2, bigEndian)));
                break;
            case kTiffLong:
            case kTiffIfd:
                AppendNumber(out, static_cast<long long>(ReadUnsigned(p, 4, bigEndian)));
                break;
            case kTiffSLong:
                AppendNumber(out, int32_t(ReadUnsigned(p, 4, bigEndian)));
                break;
            case kTiffRational:
            case kTiffSRational: {
                const auto num = uint32_t(ReadUnsigned(p, 4, bigEndian));
                const auto den = uint32_t(ReadUnsigned(p + 4, 4, bigEndian));
                // A zero denominator prints as 0, which avoids the division and still yields one
                // number per value.
                if (den == 0)
                    AppendFloating(out, 0);
                else if (type == kTiffRational)
                    AppendFloating(out, double(num) / double(den));
                else
                    AppendFloating(out, double(int32_t(num)) / double(int32_t(den)));
                break;
            }
            case kTiffFloat: {
                const auto bits = uint32_t(ReadUnsigned(p, 4, bigEndian));
                float f;
                std::memcpy(&f, &bits, 4);
                AppendFloating(out, f);
                break;
            }
            case kTiffDouble: {
                const uint64_t bits = ReadUnsigned(p, 8, bigEndian);
                double d;
                std::memcpy(&d, &bits, 8);
                AppendFloating(out, d);
                break;
            }
            default:
                break;
        }
    }
}

// The type stays as it is and decides how the text is read. Numbers are gathered in a separate
// buffer and handed over once the whole text has parsed, so a bad number near the end leaves the
// old value in place.
bool TiffValueFromText(QVTiffEntry& entry, bool bigEndian, std::string_view text) {
    if (text.empty()) return false;
    const uint16_t type = entry.GetType();
    if (type == kTiffAscii) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        // The terminating zero is part of an ASCII value and of its count.
        if (bytes.back() != 0) bytes.push_back(0);
        entry.SetData(bytes);
        return true;
    }
    if (type == kTiffUndefined) {
        entry.SetData(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return true;
    }
    const bool isSigned = type == kTiffSByte || type == kTiffSShort || type == kTiffSLong;
    const uint32_t unit = QVTiffEntry::TypeSize(type);
    const bool integral = type == kTiffByte || type == kTiffSByte || type == kTiffShort ||
                          type == kTiffSShort || type == kTiffLong || type == kTiffSLong ||
                          type == kTiffIfd;
    if (!integral) return false;
    // Computed in 64 bits because a LONG reaches 4294967295. For one signed byte the limits are
    // 127 and -128.
    const long long maxValue = isSigned ? (1LL << (unit * 8 - 1)) - 1 : (1LL << (unit * 8)) - 1;
    const long long minValue = isSigned ? -(1LL << (unit * 8 - 1)) : 0;
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' ||
                                   text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i >= text.size()) break;
        long long value = 0;
        // from_chars skips no leading blanks, which is why the loop above does. It accepts a minus
        // sign but not a plus.
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (ec != std::errc() || value < minValue || value > maxValue) return false;
        i = size_t(end - text.data());
        // A number must end at a separator or at the end of the text, so "1.5" and "12x" are
        // refused instead of being read as 1 and 12.
        if (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t' &&
            text[i] != '\r' && text[i] != '\n')
            return false;
        const size_t at = bytes.size();
        bytes.resize(at + unit);
        // For big-endian SHORT, "1, 300" gives 00 01 01 2C, and SetData then derives count 2 from
        // the four bytes.
        StoreUnsigned(bytes.data() + at, unit, uint64_t(value), bigEndian);
    }
    // Text made up of separators alone holds no number and must not empty the entry.
    if (bytes.empty()) return false;
    entry.SetData(bytes);
    return true;
}
