#pragma once
// The marker segments at the head of a JPEG file, in file order, up to the
// start of the scan. The list owns its segments. Everything from the scan on
// (and whatever a damaged head leaves unread) is never parsed: a rewrite
// copies it byte for byte from the old file.
//
// Caption metadata lives in three segment kinds: APP1 Exif, APP1 XMP and the
// Photoshop image resource block in "Photoshop 3.0" APP13 segments (split over
// consecutive segments when it is larger than one segment can hold).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/JFIFItem.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVSaveRequest.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"

class CJFIFHeader : public NimbList {
    NIMB_DECLARE_CLASS(CJFIFHeader)
public:
    static constexpr char kTempBaseName[] = "QVTempJPG";
    // Headers larger than this are not read: no real file carries that much
    // metadata in front of its image, and the list is held in memory.
    static constexpr uint64_t kMaxHeadBytes = 64ull << 20;
    // The segments and fill bytes a head may hold are the XMP check's
    // (QVXmpPacketCheck::GetWalkCaps): the head the caption is read from
    // and written back to is the one the check walked before the toolkit
    // was let near the file, so a read and the save after it stop at the
    // same place.
    // Room for resource data in one APP13 segment after "Photoshop 3.0" 00.
    static constexpr size_t kMaxIrbChunk = JFIFItem::kMaxDataLength - 14;
    // Room for the standard XMP packet after its signature and zero byte.
    static constexpr size_t kMaxStandardXmp = JFIFItem::kMaxDataLength - 29;
    // Room for a portion of Extended XMP after its signature, the GUID, the
    // full length and the portion's offset.
    static constexpr size_t kMaxExtendedXmpPortion = JFIFItem::kMaxDataLength - 35 - 32 - 4 - 4;

    CJFIFHeader();
    ~CJFIFHeader() override;

    NimbErr Init() override;
    void FreeMembers() override;

    // A new list, or null when the file cannot be read or does not start with FF D8.
    // `current`: the identity the caller found under the file's name just
    // now, which a kept head is checked against instead of a stat of its own.
    static NimbPtr<CJFIFHeader> ReadFile(const NimbFile& file,
                                         const QVFileIdentity* current = nullptr);
    // The same over bytes in memory (the whole file).
    static NimbPtr<CJFIFHeader> ReadBytes(std::span<const uint8_t> bytes);
    static bool IsJpegFile(const NimbFile& file);
    // Reads the head into the kept heads (QVHeadCache), as the type check
    // does, for a caption read that comes soon, and answers a copy of its
    // first standard XMP packet: none for a file that holds none, is no
    // JPEG or whose head stops at a cap. Safe on any thread.
    static std::optional<std::vector<uint8_t>> ReadHeadAhead(const NimbFile& file);

    // Rewrites the file: FF D8, the segments, then the old file's bytes from the
    // image data offset on, through a temporary file that replaces it only when
    // complete. Answers kErrTooLarge (file untouched) when a segment exceeds its
    // limit or an Exif/XMP block was refused since the list was read, and
    // kErrFileBusy when the file is no longer the one the list was read from.
    [[nodiscard]] virtual NimbErr Write(const NimbFile& file);
    // The version of the file the caller's edits were made from: Write then
    // answers kErrFileBusy when the file is no longer that version.
    void SetBaseIdentity(const QVFileIdentity& identity) { iBaseIdentity = identity; }
    // The version the last Write left under the file's name, as its rewrite
    // took it from the written file; none when that Write renamed nothing
    // into place (a failure, nothing to change, or a commit its batch holds
    // back for its group, which tells the version itself).
    const std::optional<QVFileIdentity>& GetWrittenVersion() const { return iWritten; }
    // The same output in memory: `source` is the whole old file.
    [[nodiscard]] NimbErr WriteBytes(std::span<const uint8_t> source, std::vector<uint8_t>& out);

    // The image resource block (the caller owns it): the first block that holds
    // IPTC, else the first block; null without a "Photoshop 3.0" APP13.
    virtual NimbPtr<QVImageResourceBlock> GetIRB();
    // Adds an APP13 holding an empty block; answers that block.
    virtual NimbPtr<QVImageResourceBlock> CreateIRB();
    // Stores the block in place of the one GetIRB found (else the first one),
    // split over as many segments as it needs; a list without a Photoshop
    // APP13 gains one after its last APP1. A block that cannot be written marks
    // the list refused.
    virtual void SetIRB(const QVImageResourceBlock& block);
    // The same with the block's bytes ("Photoshop 3.0" 00 and the resources).
    std::optional<std::vector<uint8_t>> GetIRBBytes();
    void SetIRBBytes(std::span<const uint8_t> block);
    virtual JFIFItem* FindByMarker(uint16_t marker) const;
    virtual JFIFItem* FindExif() const;
    // The Exif payload after "Exif" 00 00.
    virtual std::optional<std::vector<uint8_t>> GetExif() const;
    // The segment's whole data (signature included) becomes `data`.
    virtual bool ReplaceExif(std::vector<uint8_t> data);
    virtual void RemoveExif();
    // False (and the list marked refused) when the payload does not fit one segment.
    virtual bool SetExif(std::span<const uint8_t> payload);
    virtual JFIFItem* FindXMP() const;
    // The packet after the signature and its zero byte.
    virtual std::optional<std::vector<uint8_t>> GetXMP() const;
    virtual bool SetXMP(std::span<const uint8_t> packet);
    void RemoveXMP();
    // The packets of every standard XMP segment, in file order (other
    // programs sometimes leave two; readers see both).
    std::vector<std::vector<uint8_t>> GetAllXMP() const;
    // Replaces the packet of the standard XMP segment at `index` (0 is the
    // one FindXMP finds); false (the list marked refused when too large)
    // when there is no such segment or the packet does not fit.
    bool SetXMPAt(size_t index, std::span<const uint8_t> packet);
    // The Extended XMP whose chunks carry `guid`, joined by their offsets;
    // nullopt unless they give every byte of the full length they state
    // exactly once.
    std::optional<std::vector<uint8_t>> GetExtendedXMP(std::string_view guid) const;
    // Puts `text` as the Extended XMP of `guid` in place of the chunks of
    // `replaces` (and of `guid`), right after the standard XMP segment; the
    // chunks of other GUIDs stay. An empty `text` only takes the chunks of
    // `replaces` out. False (the list marked refused) without a standard
    // segment or for a malformed GUID.
    bool SetExtendedXMP(std::string_view guid, std::span<const uint8_t> text,
                        std::string_view replaces);
    // Carries out a save request on the list: the resource block's IPTC, URL
    // and thumbnail, the XMP segments and the Exif segment. A resource block is written
    // back only when this save changes it. New IPTC updates the IPTC digest
    // (0x0425, where the block has one) unless the file keeps XMP that this
    // save did not rewrite: the stale digest then tells readers that the IPTC
    // is newer than the XMP. kErrTooLarge when a block was refused.
    [[nodiscard]] NimbErr ApplySaveRequest(const QVSaveRequest& request);
    // Reads the file, applies the request and rewrites it; a file that is not
    // a readable JPEG is left alone (kErrNotJPEG). outReason (optional) gets
    // the reason of a refusal that has one (GetRefusalReason).
    [[nodiscard]] static NimbErr SaveWithRequest(const NimbFile& file, const QVSaveRequest& request,
                                                 NimbWString* outReason = nullptr);
    // The same over `head`, read from `file` since the request's base
    // identity was taken: the rewrite refuses a file changed since then, so
    // the head is as good as one read now. `head` takes the request.
    [[nodiscard]] static NimbErr SaveWithRequest(const NimbFile& file, CJFIFHeader& head,
                                                 const QVSaveRequest& request,
                                                 NimbWString* outReason = nullptr);
    // Hands the listing to the dump place of the format settings as
    // "JPEGInfo.txt" for the file; nothing while none is set.
    virtual void Dump(const NimbFile& file) const;
    // The listing's text for the given file name.
    std::string Dump(const NimbWString& fileName) const;

    JFIFItem* GetSegment(int32_t index) const { return GetItemAs<JFIFItem>(index); }
    // Where the verbatim part of the old file begins.
    uint64_t GetImageDataOffset() const { return iImageDataOffset; }
    // The two bytes found there, big-endian (0xFFDA for an intact file).
    uint16_t GetImageStart() const { return iImageStart; }
    // Whether a block was refused as too large since the list was read.
    bool WasRefused() const { return iRefused; }

    // How the reading of the segments ended. Only a head whose segments lead
    // to the image data (kImageData) is written: in any other the image data
    // is not where the segments say, and a rewrite would move or cut it.
    enum class HeadEnd : int32_t {
        kImageData,        // the start-of-scan marker, after fill bytes or none
        kEndOfImage,       // the end-of-image marker before any image data
        kNoMarker,         // bytes that are no marker (or a second start of image)
        kBadLength,        // a segment length below 2
        kCut,              // a segment running past the end of the data read
        kTooManySegments,  // more segments than the walk's cap
        kTooMuchFill,      // more fill bytes in all than the walk's cap
    };
    HeadEnd GetHeadEnd() const { return iHeadEnd; }
    bool ReachesImageData() const { return iHeadEnd == HeadEnd::kImageData; }
    // Whether the reading stopped at one of the caps, not at the image data
    // or at damage: what lies behind the cap was never seen, so nothing
    // the head holds may be shown as the file's caption.
    bool StoppedAtCap() const {
        return iHeadEnd == HeadEnd::kTooManySegments || iHeadEnd == HeadEnd::kTooMuchFill;
    }
    // Where the reading ended, in the file.
    uint64_t GetHeadEndOffset() const { return iHeadEndOffset; }
    // Why a head that does not reach the image data cannot be written, in
    // words; empty for one that does.
    NimbWString HeadEndReason() const;

    // Where the copied tail should end: trailer blocks ending A1 B2 C3 D4 that
    // follow the end-of-image marker are left off. `readAt` reads bytes of the
    // old file; `tailStart` is where the copied part begins.
    using ReadAtFunc = std::function<bool(uint64_t offset, uint8_t* buffer, size_t length)>;
    static uint64_t StripTrailerBlocks(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t size);

    // The length of another program's trailer that ends at `end` and states
    // its length in its last bytes (FotoStation, PhotoMechanic, Canon VRD,
    // MIE); 0 when no such trailer ends there or its length does not fit
    // between `tailStart` and `end`.
    static uint64_t TrailerLength(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t end);
    // A trailer that records absolute file offsets (the AFCP trailer: an index
    // "AXS!" big-endian or "AXS*" little-endian of entries holding offsets, and
    // at its end the same mark with the index's offset) must move with the
    // image data. Trailers of the kinds TrailerLength knows may follow it. Answers the 4-byte
    // values to put at the given offsets of the old file once the head grew by `shift` bytes (none
    // without such a trailer), or kErrTrailerNotAdjustable with GetRefusalReason() when the
    // trailer's offsets cannot be followed or would no longer fit.
    struct OffsetPatch {
        uint64_t at;  // in the old file
        uint8_t bytes[4];
    };
    NimbErr AbsoluteTrailerPatches(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t end,
                                   int64_t shift, std::vector<OffsetPatch>& out);
    // Whether the data between `tailStart` and `end`, which does not end the
    // image data, holds a whole AFCP trailer (its index and the closing mark
    // that names it).
    static bool HoldsAfcpTrailer(const ReadAtFunc& readAt, uint64_t tailStart, uint64_t end);
    // Why the last write refused the file; empty when it did not.
    const NimbWString& GetRefusalReason() const { return iRefusalReason; }

private:
    using Bytes = std::vector<uint8_t>;
    // "AXS!" (big-endian) or "AXS*" (little-endian), the first 4 of `mark`.
    static bool IsAfcpMark(const uint8_t* mark);
    struct HeadParse;
    // `head`, when given, holds `bytes`: the segments view it instead of
    // copying their data.
    static HeadParse ParseHead(std::span<const uint8_t> bytes, bool complete,
                               const std::shared_ptr<const Bytes>& head);
    // The head read through an open descriptor of a file of `size` bytes:
    // the first bytes, and more only for a segment that runs past them. Null
    // when it cannot be read or parsed; `outStartsLikeJpeg` tells whether the
    // file starts with FF D8 all the same.
    static NimbPtr<CJFIFHeader> ReadOpenHead(int fd, uint64_t size, bool& outStartsLikeJpeg);
    // Reads the file's head and keeps it (QVHeadCache); `outXmp`, when given,
    // gets a copy of its first standard packet before the head is kept.
    static bool ReadAndKeepHead(const NimbFile& file, std::optional<Bytes>* outXmp);
    void Take(HeadParse& parse);
    std::vector<uint8_t> BuildHead() const;
    NimbErr CheckLimits() const;
    // Marks the list refused: `block` (a name for the user) does not fit.
    void RefuseBlock(const char* block);
    // Why a refused list is not written, in words.
    NimbWString TooLargeReason() const;
    // kErrCorrupt, with the reason, for a head that does not reach the image data.
    NimbErr CheckHeadEnd();
    // Index after the last APP1, else after a leading APP0, else 0.
    int32_t App13InsertIndex() const;
    // Index for a new Exif or XMP segment.
    int32_t App1InsertIndex(bool forXmp) const;
    // Runs of consecutive Photoshop APP13 segments: first index and count.
    std::vector<std::pair<int32_t, int32_t>> IrbGroups() const;
    std::vector<uint8_t> JoinGroup(std::pair<int32_t, int32_t> group) const;
    JFIFItem* NewSegment(uint16_t marker, std::span<const uint8_t> data);
    void DeleteSegment(JFIFItem* item);

    uint64_t iImageDataOffset = 0;
    uint16_t iImageStart = 0;
    HeadEnd iHeadEnd = HeadEnd::kCut;
    uint64_t iHeadEndOffset = 0;
    uint64_t iHeadEndCap = 0;  // the cap the reading stopped at, for the reason
    bool iRefused = false;
    const char* iRefusedBlock = nullptr;  // the first block refused, for the reason
    // Size of the file the list was read from; -1 when read from elsewhere.
    int64_t iSourceSize = -1;
    QVFileIdentity iBaseIdentity;
    std::optional<QVFileIdentity> iWritten;
    NimbWString iRefusalReason;
};

// Deletes every item of a list that owns its items and empties it.
void DeleteAllListItems(NimbList& list);
