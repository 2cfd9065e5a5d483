#pragma once

#include <optional>
#include <string>
// The supplier of JPEG files. Every operation reads the file's marker
// segments anew (CJFIFHeader), works on them and rewrites the file through
// the segment list's temporary file; nothing of the list is kept between
// operations. IPTC, URL and thumbnail live in the Photoshop resource block,
// Exif and XMP in their APP1 segments. XMP is written here as a segment, never
// through the XMP toolkit, which would rewrite the other blocks as well.
//
// Writes answer 0 or an error; a file whose segments cannot be read is never
// touched and answers kErrNotJPEG.

#include "assets/QVHFSSupplier.h"

class CJFIFHeader;
class QVImageResourceBlock;

class QVJPEGSupplier : public QVHFSSupplier {
    NIMB_DECLARE_CLASS(QVJPEGSupplier)
public:
    // The file's own XMP segment or a sidecar; the segment list tells.
    bool HasXmpData() override;
    int32_t GetIptcDigestState() override;
    // A JPEG's, without opening the file through the toolkit: this supplier
    // is only made for data that starts like one.
    uint32_t GetCachedXmpFileFormat() const override;
    static constexpr const char* kSwitchWriteStructure = "writeJPEGStructure";

    QVJPEGSupplier();
    ~QVJPEGSupplier() override;

    NimbErr Init() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool CanSaveAs() const override;

    bool IsJpegFile() const override;
    // A packet the caption read left in the file is read from it again.
    std::unique_ptr<Bytes> GetXmpPacket() override;
    NimbErr SaveExif() override;
    NimbErr WriteExifInfo() override;
    NimbErr DeleteIptc() override;
    void ReadIptcStreams(QVMetaStreams& streams) override;
    void ReadAllMetaStreams(QVMetaStreams& streams) override;
    void ReadThumbnailStream(QVMetaStreams& streams) override;
    void LoadExifInfo(QVMetaStreams& streams) override;
    NimbErr WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                             const Bytes* xmpPacket, QVExifInfo* exif) override;
    NimbErr SaveWithRequest(QVSaveRequest& request) override;
    // SaveWithRequest over the head the save read already (taking it), which
    // spares the file another read.
    NimbErr SaveWithRequestOver(QVSaveRequest& request, NimbPtr<CJFIFHeader> head);
    NimbErr WriteThumbnailToFile(const NimbPixMap* picture) override;

    // The caption as IIM, URL resource and (with the XMP module) XMP packet.
    virtual NimbErr SaveIptcWithXmpPacket();

    // Whether the file starts with FF D8.
    static bool CanHandle(const NimbFile& file);
    // Takes resource 0x0404 out of the file's resource block; `outWritten`
    // (optional) receives the version the rewrite left (CJFIFHeader::GetWrittenVersion).
    [[nodiscard]] static NimbErr RemoveIptcFromFile(
        const NimbFile* file, std::optional<QVFileIdentity>* outWritten = nullptr);

protected:
    // The packet of the XMP segment read with the head; the toolkit only for
    // what the segment cannot answer (a damaged head, an extended packet,
    // the reconciled read).
    QVXmpPtr ReadFileXmp(int32_t mode) override;
    // The packet of the XMP segment read with the head where ReadFileXmp
    // would parse it alone (no extended packet follows it).
    std::optional<Bytes> ReadFilePacket(int32_t mode) override;
    // From the Exif segment of the head.
    bool ReadExifCaptionTexts(std::vector<std::optional<NimbString>>& out) override;
    void HoldHead(bool hold) override;

    // The format's part of a caption save: the blocks as the file holds them
    // now, the new IIM, packets and Exif into one request, a sidecar of the
    // pair committed first, then the rewrite of the picture, whose commit
    // may wait for its batch's group where no sidecar is kept in step.
    QVSavePlan::Facts SaveFacts() override;
    [[nodiscard]] NimbErr CheckBeforeWrite(const QVSavePlan& plan) override;
    NimbErr WriteBlocks(const QVSavePlan& plan, BlockWrite& write) override;

private:
    // What a save that wrote the picture notes of its own: the streams as
    // written, the Exif record, the caption status.
    void NoteStreamsSaved(const QVSaveRequest& request, bool xmpChanged, bool recordExif);
    // What the save's packet was built from of the Extended XMP the file's
    // standard packet names.
    enum class Continuation {
        kNone,        // none named, or the packet came from a sidecar
        kJoined,      // joined into the packet: it holds every property readers show
        kUnjoinable,  // named, but damaged or incomplete: the packet lacks its properties
    };
    // The caption's packet (`xmp`) and the further standard packets of
    // `current` into the request; `anyChanged` tells whether one changed
    // (else the request keeps the file's XMP). `continuation` tells what
    // the caption's packet holds of the file's Extended XMP.
    NimbErr PutXmpIntoRequest(QVSaveRequest& request, const CJFIFHeader* current, QVXmpForSave& xmp,
                              bool& anyChanged, Continuation& continuation);
    // A standard packet larger than its segment becomes the standard part
    // and Extended XMP (QVExtendedXmp); the chunks of the continuation the
    // file named before give way to the new ones. kErrTooLarge, with the
    // reason, when it cannot be split.
    NimbErr FitXmpIntoSegments(QVSaveRequest& request, const CJFIFHeader* current,
                               Continuation continuation);
    // The save's packet `packet`, read joined with the continuation
    // `oldGuid` that the file's standard packet `standard` names, parted
    // into the request (QVExtendedXmp::Resplit): what the save left of the
    // continuation stays there as its writer wrote it. False when it cannot
    // be parted so (the whole packet is then split anew).
    static bool PartJoinedPacket(QVSaveRequest& request, const CJFIFHeader& current, _Xmp* standard,
                                 _Xmp* packet, const std::string& oldGuid);
    // A save that removes the XMP removes the chunks of the Extended XMP
    // the file's standard packet names too: nothing would name them.
    static void RemoveContinuationWithXmp(QVSaveRequest& request, const CJFIFHeader* current);
    // The GUID of the Extended XMP the standard packet of `head` names;
    // empty without one.
    static std::string NamedContinuation(const CJFIFHeader& head);
    // The caption's IIM (not written again when it comes out as the file's
    // `currentIim`) and a changed URL into the request.
    void PutIimIntoRequest(QVSaveRequest& request, const std::optional<Bytes>& currentIim);
    // Puts the standard packet's values of the properties the toolkit's
    // aliases stand for over those of the joined packet.
    static void KeepStandardAliasTargets(_Xmp* joined, _Xmp* standard);
    // Why a save of the caption would drop a value of one of the block's
    // IPTC resources that the user did not change; empty when none would.
    NimbWString IptcClash(const QVImageResourceBlock& block) const;
    NimbPtr<CJFIFHeader> ReadHeader() const;
    // The head for a read that leaves it unchanged: the one held for the
    // current caption read, else a new read, which `local` owns (or the
    // supplier, while a caption read holds it). Null when the file is no
    // readable JPEG, and when the head's reading stopped at a cap: a
    // caption read from part of it would show values a save could not
    // write, so none is shown (`outLeftOut`, optional, tells; the log says
    // so).
    CJFIFHeader* HeadForReading(NimbPtr<CJFIFHeader>& local, bool* outLeftOut = nullptr);
    // The same, whatever its reading stopped at.
    CJFIFHeader* HeldOrReadHead(NimbPtr<CJFIFHeader>& local);
    bool ShouldWrite(int32_t kind) const;
    bool ShouldDelete(int32_t kind) const;
    // Puts the record's Exif changes into the list; kErrTooLarge when the
    // block would not fit. `changed` tells whether the list now differs.
    NimbErr PutExifRecord(CJFIFHeader& header, bool& changed);
    // The packet of the XMP segment of `current` (the file's head as the
    // save read it); null without one. `languages` (optional) gets what the
    // packet's bytes tell of its languages.
    static QVXmpPtr SegmentXmpOf(const CJFIFHeader* current, XmpLanguages* languages = nullptr);
    // The packet readers show of `current`: its standard packet joined with
    // the Extended XMP that packet names (QVExtendedXmp::Join), or the
    // standard packet alone when it names none or that one cannot be joined
    // (`continuation` says which).
    static QVXmpPtr JoinedXmpOf(const CJFIFHeader* current, XmpLanguages& languages,
                                Continuation& continuation);
    // The caption fields into Exif as the plan says: with the record's
    // changes when the mode writes Exif, else (the mode keeps Exif) alone
    // into the tags the file's current block holds (`head`, the file's
    // head as the save read it). Sets the request's Exif action and stream;
    // kErrTooLarge when the block would not fit.
    NimbErr PutCaptionIntoExifTags(QVSaveRequest& request, const QVSavePlan& plan,
                                   const CJFIFHeader* head);
    void RememberStream(int32_t kind, const std::optional<Bytes>& stream);

    // Whether the last header read had an XMP segment; unknown until one was read.
    std::optional<bool> iHasXmpSegment;
    // Set only while a caption read holds the head (iHeadHolds > 0).
    NimbPtr<CJFIFHeader> iHeldHeader;
    int32_t iHeadHolds = 0;
    // The head a save has just read, lent to the reads it makes meanwhile.
    CJFIFHeader* iLentHeader = nullptr;
};
