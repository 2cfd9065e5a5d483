#pragma once
// The base of the raw camera suppliers (CR2, NEF): captions, Exif and XMP as
// a TIFF file (never fully rewritten), pictures from the JPEG preview the
// camera stored in the file, decoded fitted into their box. Nothing is ever
// written into a raw file as a picture. Where the preview sits differs per
// camera maker: each subclass reads it in ReadPreviewInfo.
//
// The order of the virtual operations is fixed: code built against a raw
// supplier finds each one in the slot it was built with.

#include <span>

#include "assets/QVTiffSupplier.h"

class QVTiffDirectory;

class QVRawSupplier : public QVTiffSupplier {
    NIMB_DECLARE_CLASS(QVRawSupplier)
public:
    // The box of embedded thumbnails.
    static constexpr int32_t kThumbnailBox = 202;
    // Previews larger than this are not read: no camera stores one that big.
    static constexpr uint32_t kMaxPreviewBytes = 64u << 20;
    static constexpr const char* kSwitchWriteStructure = "writeCr2TiffStructure";
    static constexpr const char* kSwitchWriteThumbStream = "writeThumbStream";

    // What the file says about its preview image; 0 where a tag is missing.
    struct PreviewInfo {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bitsPerSample = 0;
        uint32_t compression = 0;
        uint32_t orientation = 0;
        uint32_t xResolution = 0;
        uint32_t yResolution = 0;
        uint32_t resolutionUnit = 0;
        std::vector<uint8_t> data;
    };

    QVRawSupplier();
    ~QVRawSupplier() override;

    bool IsRawFile() const override;
    NimbPtr<NimbPixMap> GetEmbeddedThumbnailOfSize(QVSize& size) override;
    NimbPtr<NimbPixMap> GetPreviewOfSize(QVSize& size) override;
    // Raw files take no pictures: success without writing.
    NimbErr WriteThumbnail(const NimbPixMap* picture) override;
    NimbErr WritePreview(const NimbPixMap* picture) override;

    // The preview fitted into a square box (the caller owns it); null when
    // the file has none or it does not decode. outSize gets the fitted size.
    virtual NimbPtr<NimbPixMap> GetEmbeddedPreview(QVSize& outSize, int32_t box);
    // Decoded fitted into the box like every other preview: the camera's
    // full-size JPEG must not become a full-size picture for a thumbnail,
    // and data that does not decode gives no picture.
    virtual NimbPtr<NimbPixMap> ScalePictureToFit(const PreviewInfo& info, QVSize& outSize,
                                                  int32_t box);

    // Any file named like a raw file gets its supplier, so long as the name
    // is not a folder's; one that is not TIFF simply has no preview and
    // refuses saves.
    static bool CanHandle(const NimbFile& file);

    // The size of a width × height picture fitted into a square box, unrounded.
    static QVSize FitIntoBox(double width, double height, int32_t box);
    // Decodes JPEG data at the given size (scaled while decoding); null when
    // the data is not a JPEG that decodes.
    static NimbPtr<NimbPixMap> DecodeJpegScaled(std::span<const uint8_t> jpeg, const QVSize& size);
    // The JPEG decoded fitted into the box; outSize gets the fitted size.
    static NimbPtr<NimbPixMap> DecodeFitted(std::span<const uint8_t> jpeg, QVSize& outSize,
                                            int32_t box);
    // The bytes at `offset`, `length` long (cut to the file and capped).
    static bool ReadPreviewBytes(QVTiffHeader& header, uint32_t offset, uint32_t length,
                                 std::vector<uint8_t>& out);
    static uint32_t TagNumber(const QVTiffDirectory& directory, uint16_t tag);

protected:
    // Reads the preview description and data from the open structure.
    virtual bool ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info) = 0;
    void DumpStructure(QVTiffHeader& header) const;
    void DumpPreview(const PreviewInfo& info) const;
};
