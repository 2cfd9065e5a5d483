#pragma once
// The supplier of Nikon NEF raw files: captions, Exif and XMP as a TIFF file
// (never fully rewritten), pictures from the JPEG preview the camera stored
// in a sub-directory (SubIFDs 330). Nothing is ever written into a raw file
// as a picture.

#include "assets/QVCR2Supplier.h"

class QVNefSupplier : public QVTiffSupplier {
    NIMB_DECLARE_CLASS(QVNefSupplier)
public:
    using PreviewInfo = QVCR2Supplier::PreviewInfo;

    QVNefSupplier();
    ~QVNefSupplier() override;

    NimbErr Init() override;
    bool IsRawFile() const override;
    NimbPtr<NimbPixMap> GetEmbeddedThumbnailOfSize(QVSize& size) override;
    NimbPtr<NimbPixMap> GetPreviewOfSize(QVSize& size) override;
    // Raw files take no pictures: success without writing.
    NimbErr WriteThumbnail(const NimbPixMap* picture) override;
    NimbErr WritePreview(const NimbPixMap* picture) override;

    // The preview fitted into a square box (the caller owns it); null when
    // the file has none or it does not decode.
    virtual NimbPtr<NimbPixMap> GetEmbeddedPreview(QVSize& outSize, int32_t box);
    virtual NimbPtr<NimbPixMap> ScalePictureToFit(const PreviewInfo& info, QVSize& outSize,
                                                  int32_t box);

    // Any file named .nef gets this supplier.
    static bool CanHandle(const NimbFile& file);

protected:
    // The directory behind IFD0's SubIFDs and its own SubIFDs first; then
    // every sub-directory of IFD0 with a JPEG given by 513/514 or in strips.
    virtual bool ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info);
};
