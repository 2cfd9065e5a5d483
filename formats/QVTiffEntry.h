#pragma once
// One 12-byte TIFF directory entry with its value bytes. The bytes are kept in
// the byte order of the directory that holds the entry (or, for entries of the
// Exif record, which have no directory, in the record's byte order).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "nimb/NimbObject.h"

class QVTiffDirectory;
class QVTiffStream;

// Value types; any other number is not a valid type.
enum QVTiffType : uint16_t {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffSByte = 6,
    kTiffUndefined = 7,
    kTiffSShort = 8,
    kTiffSLong = 9,
    kTiffSRational = 10,
    kTiffFloat = 11,
    kTiffDouble = 12,
    kTiffIfd = 13,  // a LONG that holds a directory offset (SubIFDs of raw files)
};

// Tags with a meaning to the program.
namespace QVTiffTag {
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageDescription = 270;
constexpr uint16_t kMake = 271;
constexpr uint16_t kModel = 272;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kOrientation = 274;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kSoftware = 305;
constexpr uint16_t kDateTime = 306;
constexpr uint16_t kArtist = 315;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
constexpr uint16_t kSubIfds = 330;
constexpr uint16_t kJpegOffset = 513;
constexpr uint16_t kJpegLength = 514;
constexpr uint16_t kXmp = 700;
constexpr uint16_t kCopyright = 33432;
constexpr uint16_t kIptc = 33723;
constexpr uint16_t kPhotoshop = 34377;
constexpr uint16_t kExifIfd = 34665;
constexpr uint16_t kGpsIfd = 34853;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kUserComment = 37510;
constexpr uint16_t kInteropIfd = 40965;

// The tags whose values are offsets of further directories.
constexpr bool IsDirectoryPointer(uint16_t tag) {
    return tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd || tag == kSubIfds;
}
}  // namespace QVTiffTag

// Which directory of a TIFF structure an entry comes from. The values are
// kept: Exif records index their directory lists by them.
enum class QVTiffDirectoryKind : int32_t {
    kInfo = 1,     // the IFD0 chain
    kExif = 2,     // pointed to by 34665 in IFD0
    kGps = 3,      // pointed to by 34853 in IFD0
    kInterop = 4,  // pointed to by 40965 in the Exif directory
};

class QVTiffEntry : public NimbObject {
    NIMB_DECLARE_CLASS(QVTiffEntry)
public:
    QVTiffEntry();
    ~QVTiffEntry() override;

    void FreeMembers() override;
    // Owner (not owned), every field zero, from the IFD0 chain.
    void InitWithDirectory(QVTiffDirectory* directory);
    // A new entry with the same fields and its own copy of the data; it keeps
    // the owner only when asked. The caller owns it.
    NimbPtr<QVTiffEntry> Clone(bool keepOwner) const;

    // Size of one value of a type, 0 for an invalid type.
    static uint32_t TypeSize(uint16_t type);
    // Reverses the byte order of every value of `type` held in `data`.
    static void SwapValueBytes(uint16_t type, std::span<uint8_t> data);

    uint16_t GetTag() const { return iTag; }
    void SetTag(uint16_t tag);
    uint16_t GetType() const { return iType; }
    void SetType(uint16_t type);
    uint32_t GetTypeSize() const { return TypeSize(iType); }
    uint32_t GetCount() const { return iCount; }
    void SetCountFromSize(uint32_t size);
    uint32_t GetValueOffset() const { return iValueOffset; }
    void SetValueOffset(uint32_t offset);
    const std::vector<uint8_t>& GetData() const { return iData; }
    uint32_t GetDataSize() const { return uint32_t(iData.size()); }
    void AllocateData(uint32_t size) { iData.assign(size, 0); }
    // count := size rounded up to whole values, zero-padded; marks the owner
    // modified, and the entry when its data lies out of line.
    void SetData(std::span<const uint8_t> bytes);
    // Takes type and count too (a replacement value of another type).
    void SetTypedData(uint16_t type, uint32_t count, std::span<const uint8_t> bytes);

    // The i-th value of a BYTE, SHORT, LONG or IFD entry as a number; false when
    // there is no such value or the type holds no unsigned integers.
    bool GetUnsigned(uint32_t index, bool bigEndian, uint32_t& out) const;
    // Stores a number as the i-th value (in the entry's type, which must be SHORT, LONG or IFD).
    bool SetUnsigned(uint32_t index, uint32_t value, bool bigEndian);
    // BYTE and SHORT values become LONG (offsets that may no longer fit in them).
    void WidenToLong(bool bigEndian);

    bool IsModified() const { return iModified; }
    void SetModified(bool modified) { iModified = modified; }
    QVTiffDirectory* GetDirectory() const { return iDirectory; }
    void SetDirectory(QVTiffDirectory* directory) { iDirectory = directory; }
    QVTiffDirectoryKind GetDirectoryKind() const { return iDirectoryKind; }
    void SetDirectoryKind(QVTiffDirectoryKind kind) { iDirectoryKind = kind; }
    int32_t GetDirectoryIndex() const { return iDirectoryIndex; }
    void SetDirectoryIndex(int32_t index) { iDirectoryIndex = index; }
    // The type the file gave an IPTC-NAA entry that is held as bytes (LONG,
    // SHORT and the like; 0 when it came as BYTE or UNDEFINED, or is new).
    // The record is written in that type again while the data fills whole
    // values of it, so a save does not change what other readers find.
    uint16_t GetFileType() const { return iFileType; }
    bool IsRemoved() const { return iRemoved; }
    void SetRemoved(bool removed) { iRemoved = removed; }
    bool IsOutOfBounds() const { return iOutOfBounds; }
    uint32_t GetRecordPosition() const { return iRecordPosition; }
    uint32_t GetPlacedSize() const { return iPlacedSize; }
    void SetPlacedSize(uint32_t size) { iPlacedSize = size; }

    // Reads the 12-byte record at `recordOffset` (and an out-of-line value).
    // False for an invalid type, a value that lies outside the stream or is
    // larger than the program holds. The caller drops such an entry, except one
    // IsOutOfBounds(): it has no data and no count, and its record is written
    // back as it was.
    bool Read(QVTiffStream& stream, uint64_t recordOffset);
    // Writes the 12-byte record at `at`.
    [[nodiscard]] NimbErr Write(QVTiffStream& stream, uint64_t at);
    // The 12-byte record as it is written at `at` (recordPosition := at).
    void FillRecord(uint8_t* record, uint32_t at);
    // Writes a changed out-of-line value: over its old place when it fits (the
    // rest of the old place is left to be zeroed), else at the end of the stream.
    [[nodiscard]] NimbErr WriteDataInPlace(QVTiffStream& stream);
    [[nodiscard]] NimbErr UpdateData(QVTiffStream& stream) { return WriteDataInPlace(stream); }
    // Marks the out-of-line value's place as stale (it is zeroed once the update is live).
    void ClearDataInFile(QVTiffStream& stream) const;

    // The value as text (see TiffValueToText) in the owner's byte order.
    void GetValueText(NimbString& out) const;
    bool IsBigEndian() const;

    // Debugging.
    void Dump(NimbString& out) const;
    static const char* GetDebugTagName(uint16_t tag);

private:
    QVTiffDirectory* iDirectory = nullptr;
    uint16_t iTag = 0;
    uint16_t iType = 0;
    uint32_t iCount = 0;
    uint32_t iValueOffset = 0;
    std::vector<uint8_t> iData;
    uint32_t iRecordPosition = 0;
    bool iModified = false;
    uint32_t iPlacedSize = 0;
    QVTiffDirectoryKind iDirectoryKind = QVTiffDirectoryKind::kInfo;
    bool iOutOfBounds = false;
    uint32_t iUnreadCount = 0;  // the count the file gave a value that could not be read
    bool iRemoved = false;
    uint16_t iFileType = 0;
    int32_t iDirectoryIndex = 0;
};

// The value of an entry as 8-bit text, `bigEndian` being the byte order of its
// data. Numbers are decimal, every value separated by a blank (so the text
// gives back the same count); rationals as decimal fractions; FLOAT and DOUBLE
// in the data's byte order. ASCII and UNDEFINED bytes end at the first zero
// byte and come out as UTF-8: bytes that are not valid UTF-8 are read as
// Windows-1252. Line breaks become CR LF.
void TiffValueToText(const QVTiffEntry& entry, bool bigEndian, NimbString& out);
// Text bytes of a value as UTF-8: valid UTF-8 stays, anything else is read as
// Windows-1252; line breaks become CR LF.
NimbString TiffTextToUtf8(std::string_view bytes);
// Sets an entry's value from text. BYTE, SHORT, LONG (signed or not) take a
// list of decimal numbers, which gives the count; ASCII takes UTF-8 text plus a
// terminating zero; UNDEFINED takes the text's bytes. Rationals and floating
// types are not set from text. False (nothing changed) for an empty text, a
// number that does not parse or fit, or a type not set from text.
bool TiffValueFromText(QVTiffEntry& entry, bool bigEndian, std::string_view text);
