#pragma once
// The supplier of TIFF files, and the base of the raw camera suppliers. Every
// operation opens the file as a TIFF structure, works on IFD0's tags and saves
// within the call: the IPTC, URL and thumbnail resources of the Photoshop
// resource block (tag 34377), IPTC-NAA (33723) with ImageDescription (270),
// XMP (700) and the Exif directories reached from IFD0.
//
// Saves never write into the original: the structure is updated on a copy
// that replaces the file (QVTiffHeader). Writes answer 0 or an error; a file
// that does not read as TIFF is never touched and answers kErrCorrupt.

#include "assets/QVHFSSupplier.h"

class QVTiffHeader;

class QVTiffSupplier : public QVHFSSupplier {
    NIMB_DECLARE_CLASS(QVTiffSupplier)
public:
    // A command that every TIFF supplier accepts and ignores.
    static constexpr uint32_t kMsgIgnored = FourCC("AAAA");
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
    QVXmpPtr ReadCurrentXmp() override;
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
    // The XMP packet goes into tag 700 by this supplier itself: the XMP
    // toolkit would also rewrite the IPTC and Exif of the file.
    NimbErr PutXmpIntoFile(int32_t saveType, int32_t iptcSaveType) override;
    bool XmpReachedFile() override;

    // The file's structure with its stream open, or null when it is not TIFF.
    NimbPtr<QVTiffHeader> OpenHeader() const;
    // Writes the structure's changes: a full rewrite when saving under a new
    // name or when the preferences ask for it, else the update of a copy.
    NimbErr SaveHeader(QVTiffHeader& header);
    void ReadStreams(QVTiffHeader& header, QVMetaStreams& streams, bool iptc, bool thumbnail);

    int32_t iOrientation = -1;
    bool iXmpWritten = false;
};
