#pragma once
// The Exif record of one image file: the tags of IFD0 and of the Exif, GPS and
// Interoperability directories, each held as an entry without owner, grouped
// by directory kind and by the directory's place in its chain. Values are
// kept in the record's byte order.
//
// Only entries marked modified or removed change a file when the record is
// written; every other tag stays as it is. Marks are cleared only once the
// change was written.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/QVTiffEntry.h"
#include "nimb/NimbMessageHandler.h"

class QVAsset;
class QVTiffDirectory;
class QVTiffHeader;
class QVTiffMemoryStream;

class QVExifInfo : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVExifInfo)
public:
    // Directory kinds as the record's callers and plug-ins pass them.
    static constexpr int32_t kKindInfo = int32_t(QVTiffDirectoryKind::kInfo);
    static constexpr int32_t kKindExif = int32_t(QVTiffDirectoryKind::kExif);
    static constexpr int32_t kKindGps = int32_t(QVTiffDirectoryKind::kGps);
    static constexpr int32_t kKindInterop = int32_t(QVTiffDirectoryKind::kInterop);
    // Largest Exif block a JPEG APP1 segment holds, its "Exif\0\0" header included.
    static constexpr size_t kMaxJpegExifSize = 65533;
    static constexpr size_t kJpegExifHeaderSize = 6;

    // Entries of one directory by tag (owned by the record).
    using EntryMap = std::map<uint16_t, QVTiffEntry*>;

    QVExifInfo();
    ~QVExifInfo() override;
    NimbErr Init() override;
    void FreeMembers() override;
    // Empties the record: byte order "MM", no entries.
    void ResetMembers();

    // Reading. The JPEG Exif block: every directory of the IFD0 chain, Exif,
    // GPS and Interoperability directories.
    void ReadFromTiffHeader(QVTiffHeader& header);
    // A TIFF, CR2 or NEF file: of IFD0 only the descriptive tags (270, 271, 272,
    // 305, 306, 315, 33432), then Exif, GPS and Interoperability directories.
    void ReadFromTiffFile(QVTiffHeader& header);
    // The Exif directory and those it points to (GPS of files that kept it there).
    void ReadExifDirectory(QVTiffHeader& header, const QVTiffDirectory& exif);
    // Every entry of a directory chain as kind, index, index + 1 ...
    void AddDirectory(const QVTiffDirectory& directory, int32_t kind, int32_t index);
    // The TIFF-structured block of a JPEG APP1 segment (without "Exif\0\0").
    void ReadFromExifBlock(std::span<const uint8_t> block);
    // The same, keeping what was read until the next BuildJpegExifBlock: given
    // these very bytes as `existing`, that one puts the changes into the
    // structure read here instead of reading the block a second time.
    void ReadFromExifBlockToChange(std::span<const uint8_t> block);
    // What GetEntryText(tag, kKindInfo) of a record just read from the block
    // (ReadFromExifBlock) answers for each of `tags`, without building that
    // record: only the entry records of the IFD0 chain are walked, under the
    // caps of the directory reader, and only the asked values are read. No
    // text (nullopt) where that record would hold no such entry.
    static std::vector<std::optional<NimbString>> ReadInfoTexts(std::span<const uint8_t> block,
                                                                std::span<const uint16_t> tags);

    // Writing. The record's changes into a TIFF structure (a file is updated
    // through its copy); 0 or the error of the update.
    static NimbErr ApplyExifModel(QVTiffHeader& header, QVExifInfo& record);
    // The same for a JPEG Exif block in memory.
    static NimbErr ApplyExifModelToBlock(std::vector<uint8_t>& block, QVExifInfo& record);
    // The new Exif block of a JPEG file: the old one changed, or a new one when
    // `existing` is empty. kErrTooLarge when it would not fit in one segment
    // (nothing is changed then); the changes count as saved only once the
    // caller has written the block and calls MarkSaved.
    NimbErr BuildJpegExifBlock(std::span<const uint8_t> existing, std::vector<uint8_t>& out);
    // Clears the change marks after a write: modified entries are saved,
    // removed ones leave the record, the swapped pointer is mended.
    void MarkSaved();
    bool HasPendingChanges() const;

    // Directories.
    int32_t GetDirectoryCount(int32_t kind) const;
    const EntryMap* GetDirectory(int32_t kind, int32_t index) const;
    // Takes ownership; the entry's kind and index choose its map. An entry
    // whose tag the map already holds is dropped (the first one read counts).
    void AddEntry(NimbPtr<QVTiffEntry> entry);
    // A new tag goes into the first directory of its kind.
    QVTiffEntry* GetOrCreateEntry(uint16_t tag, int32_t kind);
    QVTiffEntry* FindEntryAt(uint16_t tag, int32_t kind, int32_t index) const;
    QVTiffEntry* FindEntry(uint16_t tag, int32_t kind) const;
    // The directories of a kind (1 to 4), in chain order, each a map from tag
    // to entry; null for other kinds. The record keeps the list and its entries.
    virtual const std::vector<EntryMap>* GetDirectoryList(int32_t kind) const {
        return GetList(kind);
    }

    // Removal marks: marked entries read as absent and leave the file on the next write.
    bool MarkEntryRemoved(uint16_t tag, int32_t kind);
    bool MarkFieldRemoved(uint16_t fieldId, int32_t kind);
    // Marks every entry of the kind whose tag is not in the list.
    bool MarkOthersRemoved(std::span<const uint16_t> keep, int32_t kind);

    // Text by tag (UTF-8). The descriptive IFD0 tags are read from and written
    // to IFD0 whatever kind is asked for. False for a missing or removed tag.
    bool GetEntryText(uint16_t tag, int32_t kind, NimbString& out) const;
    bool GetEntryTextW(uint16_t tag, int32_t kind, NimbWString* out) const;
    // An empty text, or one the tag's type cannot take, changes nothing (false).
    bool SetEntryText(uint16_t tag, int32_t kind, std::string_view text);
    bool SetEntryTextW(uint16_t tag, int32_t kind, const NimbWString& text);
    // The same by caption field id (61 to 71).
    bool GetFieldText(uint16_t fieldId, int32_t kind, NimbString& out) const;
    bool GetFieldTextW(uint16_t fieldId, int32_t kind, NimbWString* out) const;
    bool SetFieldText(uint16_t fieldId, int32_t kind, std::string_view text);
    bool SetFieldTextW(uint16_t fieldId, int32_t kind, const NimbWString& text);
    // The shown value of an entry (the comment text of a UserComment).
    void FormatEntryValue(const QVTiffEntry* entry, NimbString& out) const;
    void FormatEntryValueW(const QVTiffEntry* entry, NimbWString* out) const;

    uint16_t GetByteOrder() const { return iByteOrder; }
    void SetByteOrder(uint16_t order) { iByteOrder = order; }
    bool IsBigEndian() const { return iByteOrder == 0x4D4D; }
    // The Exif pointer could only be read in the opposite byte order.
    bool IsModified() const { return iPointerSwapped; }
    void SetModified(bool swapped) { iPointerSwapped = swapped; }
    QVAsset* GetAsset() const { return iAsset; }
    void SetAsset(QVAsset* asset) { iAsset = asset; }

    // Tables.
    // Field id 61..71 to tag, and a tag to the first field id of its group; else 0.
    static uint16_t GetTagForFieldId(uint16_t fieldIdOrTag);
    static void GetTagName(NimbWString& out, uint16_t tag);
    static void GetLocalizedTagName(NimbWString& out, uint16_t tag);
    static uint16_t GetDefaultTagType(uint16_t tag);
    static void GetDirectoryLabel(NimbWString& out, int32_t kind, int32_t index);
    static void GetEntryLabel(NimbWString& out, uint16_t tag, int32_t kind, int32_t index);
    static void GetEntryLabelText(NimbWString& out, uint16_t tag, int32_t kind, int32_t index) {
        GetEntryLabel(out, tag, kind, index);
    }
    void GetEntryLabelFor(NimbWString& out, const QVTiffEntry& entry) const;
    // The kind a tag belongs to when it is one of the descriptive IFD0 tags; 0 otherwise.
    static int32_t GetStandardKind(uint16_t tag);

    // Directories read from a structure, by the offset they were read at.
    using ReadDirectories = std::vector<std::pair<uint32_t, NimbPtr<QVTiffDirectory>>>;

private:
    struct KeptBlock;

    // ReadFromTiffHeader and ReadExifDirectory, handing what they read to
    // `keep` when there is one.
    void ReadStructure(QVTiffHeader& header, ReadDirectories* keep);
    void ReadExifChain(QVTiffHeader& header, const QVTiffDirectory& exif, ReadDirectories* keep);
    // ApplyExifModel taking a directory from `kept` where it was read at the
    // offset a pointer names; `kept` holds directories read from the header's
    // stream as it is now.
    static NimbErr ApplyChanges(QVTiffHeader& header, QVExifInfo& record, ReadDirectories* kept);
    // The changes into the block `stream` holds (`header` read over it, then
    // freed), taking directories from `kept`; the changed block goes to `out`.
    static NimbErr ApplyToMemory(QVTiffMemoryStream& stream, NimbPtr<QVTiffHeader> header,
                                 QVExifInfo& record, ReadDirectories* kept,
                                 std::vector<uint8_t>& out);

    std::vector<EntryMap>* GetList(int32_t kind);
    const std::vector<EntryMap>* GetList(int32_t kind) const;
    int32_t RouteKind(uint16_t tag, int32_t kind) const;

    std::vector<EntryMap> iLists[5];  // by kind; 0 unused
    uint16_t iByteOrder = 0x4D4D;
    QVAsset* iAsset = nullptr;
    bool iPointerSwapped = false;
    // What ReadFromExifBlockToChange read, until BuildJpegExifBlock uses it.
    std::unique_ptr<KeptBlock> iKept;
};
