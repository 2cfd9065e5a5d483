#pragma once
// The supplier of TIFF files, and the base of the raw camera suppliers. Every
// operation opens the file as a TIFF structure, works on IFD0's tags and saves
// within the call: the IPTC, URL and thumbnail resources of the Photoshop
// resource block (tag 34377), IPTC-NAA (33723) with ImageDescription (270),
// XMP (700) and the Exif directories reached from IFD0.
//
// Every write is one update of the file (UpdateFile): the file is opened
// once, locked, checked against the version the edits were read from, parsed
// from that descriptor, and IPTC, the resource block, Exif and XMP of the
// write reach it in one commit (QVTiffAppendWriter: appended and switched, or
// through a temporary copy for a file with several names, a compaction or a
// whole rewrite). Writes answer 0 or an error; a file that does not read as
// TIFF is never touched and answers kErrCorrupt; kErrFileBusy when another
// program changed the file since it was read, or holds our lock.

#include <functional>

#include "assets/QVHFSSupplier.h"

class QVTiffHeader;

class QVTiffSupplier : public QVHFSSupplier {
    NIMB_DECLARE_CLASS(QVTiffSupplier)
public:
    static constexpr const char* kSwitchWriteStructure = "writeExifTiffStructure";

    QVTiffSupplier();
    ~QVTiffSupplier() override;

    NimbErr Init() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool CanSaveAs() const override;

    bool IsTiffFile() const override;
    // Tag 274 of IFD0, -1 when the file has none.
    int32_t GetOrientation() override;
    NimbErr SaveExif() override;
    NimbErr DeleteIptc() override;
    void ReadIptcStreams(QVMetaStreams& streams) override;
    void ReadAllMetaStreams(QVMetaStreams& streams) override;
    void ReadThumbnailStream(QVMetaStreams& streams) override;
    void LoadExifInfo(QVMetaStreams& streams) override;
    bool CanWriteIptc() const override;
    // The digest resource (0x0425) of the resource block against the IIM the
    // caption is read from (0x0404, else tag 33723).
    int32_t GetIptcDigestState() override;
    NimbErr WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                             const Bytes* xmpPacket, QVExifInfo* exif) override;
    NimbErr WriteThumbnailToFile(const NimbPixMap* picture) override;

    // Fills the supplier's Exif record from the structure (only while the
    // Exif module is loaded).
    virtual void ReadExifFromTiffHeader(QVTiffHeader* header);
    // Raw camera files: never fully rewritten, since moving their data breaks
    // the private offsets of the camera.
    virtual bool IsRawFile() const;

    static bool CanHandle(const NimbFile& file);
    // The caption from tag 33723 and the URL resource of the resource block.
    static void ReadTiffCaption(QVAnpaInfo& record, const NimbFile& file);
    // Takes resource 0x0404 out of the resource block (tag 33723 stays).
    [[nodiscard]] static NimbErr DeleteIptcFromFile(const NimbFile* file);

protected:
    // The format's part of a caption save: one update of the file with IPTC,
    // Exif and XMP as the save plan says, made in the structure parsed from
    // the locked file; a sidecar of the pair is committed last before the
    // file's own commit. Never grouped.
    QVSavePlan::Facts SaveFacts() override;
    [[nodiscard]] NimbErr CheckBeforeWrite(const QVSavePlan& plan) override;
    NimbErr WriteBlocks(const QVSavePlan& plan, BlockWrite& write) override;

    // The file's structure with its stream open, or null when it is not TIFF.
    NimbPtr<QVTiffHeader> OpenHeader() const;
    // Changes the structure parsed from the locked file; what it answers
    // other than kNoErr stops the update before anything is written.
    using HeaderEdit = std::function<NimbErr(QVTiffHeader& header)>;
    // The one update of the file: kNoErr once the edited structure is the
    // file; kErrFileBusy (changed since its edits were read, locked by another
    // save, or replaced under its name), kErrFileLocked / kErrNotOwner (the
    // user may not write it), the writer's refusal (the outcome's reason
    // says why) or the error of the write, the file then reading as before.
    [[nodiscard]] NimbErr UpdateFile(const HeaderEdit& edit);
    // Whether the user asked for the whole file to be written anew.
    bool WantsWholeRewrite() const;
    void ReadStreams(QVTiffHeader& header, QVMetaStreams& streams, bool iptc, bool thumbnail);

    int32_t iOrientation = -1;

private:
    struct CaptionEdits;
    // The reason of a refusal to write a read-only file or another user's.
    void NoteAccessReason(NimbErr err);
    // The caption's edits into the structure parsed from the locked file.
    NimbErr EditCaption(QVTiffHeader& header, const QVSavePlan& plan, CaptionEdits& save,
                        QVSidecarRestorePoint& point);
    // The caption's IIM over the IPTC the file holds (`current`, the
    // resource's else the tag's); kErrCorrupt when its IPTC blocks disagree
    // on a field the user did not set.
    NimbErr PutIimIntoEdits(QVTiffHeader& header, CaptionEdits& save,
                            std::optional<Bytes>& current);
    // What a save that wrote the file notes of its own: the Exif record, the
    // streams as written, the caption status.
    void NoteCaptionSaved(const CaptionEdits& save);
};
