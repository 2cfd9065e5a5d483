#pragma once
// A TIFF structure: the 8-byte header, the chain of directories from IFD0, and
// the stream they are read from. Used for TIFF, CR2 and NEF files (over a
// QVTiffFileStream) and for the Exif block of JPEG files (over memory).
//
// An update over a file stream runs on a copy in an exclusive temporary file
// "QVTempTiff" beside it (new values and directories first, the pointer that
// makes them live last, the old places of replaced values zeroed), which then
// takes the original's place in one step. Write builds a whole new structure
// that carries every directory IFD0's chain points to. Saves of files go
// through QVTiffAppendWriter, which appends behind the file's end and then
// switches the header's first-directory offset, or writes a copy.

#include <span>
#include <vector>

#include "formats/QVTiffDirectory.h"
#include "nimb/NimbObject.h"

class QVTiffStream;
class QVTiffFileStream;

class QVTiffHeader : public NimbObject {
    NIMB_DECLARE_CLASS(QVTiffHeader)
public:
    static constexpr uint16_t kLittleEndian = 0x4949;  // "II"
    static constexpr uint16_t kBigEndian = 0x4D4D;     // "MM"

    QVTiffHeader();
    ~QVTiffHeader() override;
    void FreeMembers() override;

    // Whether the file starts with a byte order followed by 42.
    static bool IsTiffFile(const NimbWString& path);
    // Opens and reads a file; null when it cannot be opened. A file that is not
    // a TIFF still gives a header (IsTiff false, no IFD0). Without keepOpen the
    // file is closed after reading (nothing can be saved then).
    static NimbPtr<QVTiffHeader> Open(const NimbWString& path, bool keepOpen);

    // Reads a file through a new owned file stream.
    [[nodiscard]] NimbErr InitWithFile(const NimbWString& path);
    // Reads a structure in memory (or starts an empty one with a null stream).
    void InitWithMemoryStream(QVTiffStream* stream, bool ownsStream);
    void SetOwnsStream(bool owns) { iOwnsStream = owns; }
    QVTiffStream* GetStream() const { return iStream; }
    void CloseStream();

    // Reads header and IFD0 chain from the stream.
    void Read();
    bool IsTiff() const { return iIsTiff; }
    bool HasRawCameraMarker() const { return iRawCameraMarker; }

    QVTiffDirectory* GetIfd0() const { return iIfd0; }
    // Takes ownership.
    void SetIfd0(QVTiffDirectory* ifd0);
    QVTiffDirectory* GetOrCreateIfd0();
    QVTiffEntry* FindIfd0Entry(uint16_t tag) const;
    void RemoveIfd0Entry(uint16_t tag);

    // A directory (and its chain) read at an offset; null for 0 or an offset
    // without 2 bytes behind it. The caller owns it.
    NimbPtr<QVTiffDirectory> ReadDirectoryAt(uint32_t offset) const;
    // The Exif, GPS or Interoperability directory as IFD0 points to it; null
    // for the IFD0 chain itself.
    NimbPtr<QVTiffDirectory> ReadSubDirectory(QVTiffDirectoryKind kind) const;
    // The pointer value of a tag; retried in the opposite byte order when it
    // lies beyond the end of the stream (outSwapped tells).
    bool GetPointerValue(const QVTiffDirectory& directory, uint16_t tag, uint32_t& outOffset,
                         bool* outSwapped = nullptr, QVTiffEntry** outEntry = nullptr) const;
    QVTiffDirectory* FindDirectoryAt(uint32_t offset) const;

    // Metadata tags of IFD0 as bytes: IPTC-NAA 33723, XMP 700, Photoshop image
    // resource block 34377, ImageDescription 270. False when IFD0 lacks the tag.
    bool GetIptcStream(std::vector<uint8_t>& out) const {
        return GetIfd0Bytes(QVTiffTag::kIptc, out);
    }
    bool GetXmpStream(std::vector<uint8_t>& out) const {
        return GetIfd0Bytes(QVTiffTag::kXmp, out);
    }
    bool GetImageResourceBlock(std::vector<uint8_t>& out) const {
        return GetIfd0Bytes(QVTiffTag::kPhotoshop, out);
    }
    // A new 33723 is LONG (padded to whole values), 700 and 34377 BYTE; an
    // existing entry keeps the type the file gave it (LONG padded, or
    // UNDEFINED or BYTE as it was).
    void SetIptcStream(std::span<const uint8_t> bytes);
    void SetXmpStream(std::span<const uint8_t> bytes);
    void SetImageResourceBlock(std::span<const uint8_t> bytes);
    // UTF-8 text; stored as ASCII with its terminating zero.
    void SetImageDescriptionStream(std::span<const uint8_t> text);
    void RemoveIptc() { RemoveIfd0Entry(QVTiffTag::kIptc); }
    void RemoveXmp() { RemoveIfd0Entry(QVTiffTag::kXmp); }
    void RemoveImageDescription() { RemoveIfd0Entry(QVTiffTag::kImageDescription); }

    // Stores a number in IFD0 (LONG when new), in the opposite byte order while
    // swapped pointers are being kept.
    void SetIfd0Number(uint16_t tag, uint32_t value);
    void RemoveExifPointers();
    // Takes 34665, 34853 and 40965 out of IFD0; the directories they named are
    // zeroed with the next update (which answers kErrTooComplex, writing
    // nothing, when they passed the caps of a walk).
    void RemoveSubDirectoryPointers();
    // Attaches a directory written in place of the Exif directory (owned).
    void SetExifDirectory(NimbPtr<QVTiffDirectory> exif);
    QVTiffDirectory* GetExifDirectory() const { return iExifDirectory; }
    // The directory `tag` of `directory` names, or a new empty one (the pointer
    // entry then created). The caller owns it.
    NimbPtr<QVTiffDirectory> GetOrCreateSubDirectory(QVTiffDirectory& directory, uint16_t tag);
    void SetSwappedPointers(bool swapped) { iSwappedPointers = swapped; }

    uint16_t GetByteOrder() const { return iByteOrder; }
    void SetByteOrder(uint16_t order) { iByteOrder = order; }
    bool IsBigEndian() const { return iByteOrder == kBigEndian; }
    uint32_t GetIfd0Offset() const { return iIfd0Offset; }
    void SetIfd0Offset(uint32_t offset);
    bool IsModified() const { return iModified; }
    void SetModified(bool modified) { iModified = modified; }
    static constexpr uint32_t GetFirstDirectoryOffset() { return 8; }
    [[nodiscard]] NimbErr WriteHeader(QVTiffStream& stream) const;

    // Full write of the structure into an empty stream. kErrTooComplex when
    // what it carries passes the caps of a walk (GetScanLimit says which).
    [[nodiscard]] NimbErr Write(QVTiffStream& out);
    QVTiffScanBudget::Limit GetScanLimit() const { return iScanLimit; }
    // Writes what changed; a file is updated on a copy that then replaces it.
    // Old places of replaced values are zeroed unless the new structure still
    // uses their bytes.
    [[nodiscard]] NimbErr UpdateInPlace();
    // Whether a full rewrite would break the file (raw files, maker notes).
    bool NeedsCopyAndUpdate() const;
    // Marks the file as raw camera data (the CR2 and NEF suppliers say so).
    void SetRawFile(bool raw) { iRawFile = raw; }

    void Dump(NimbString& out) const;

private:
    bool GetIfd0Bytes(uint16_t tag, std::vector<uint8_t>& out) const;
    void SetIfd0Bytes(uint16_t tag, uint16_t newType, std::span<const uint8_t> bytes);
    [[nodiscard]] NimbErr ZeroStaleRanges();

    uint16_t iByteOrder = 0;
    bool iIsTiff = false;
    uint32_t iIfd0Offset = 0;
    QVTiffDirectory* iIfd0 = nullptr;
    QVTiffStream* iStream = nullptr;
    bool iRawCameraMarker = false;
    bool iModified = false;
    bool iOwnsStream = true;
    QVTiffDirectory* iExifDirectory = nullptr;
    bool iSwappedPointers = false;
    bool iRawFile = false;
    // An edit that could not see all it had to (RemoveSubDirectoryPointers
    // past the caps): the next write answers it and writes nothing.
    NimbErr iPendingError = kNoErr;
    QVTiffScanBudget::Limit iScanLimit = QVTiffScanBudget::Limit::kNone;
};
