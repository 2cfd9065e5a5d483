#pragma once
// Image decoding for thumbnails, previews and a few facts about an image
// (natural size, bits per pixel, quality, compressor name), over Qt's image
// readers (libjpeg-turbo for JPEG, with scaled decoding for fitted pictures).
// The name is the one plug-ins and callers know it by.

#include <QImageReader>
#include <memory>

#include "assets/QVGeometry.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbPixMap.h"

class NimbFile;
class QVDecodeEstimate;

class QVQuickTimeMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVQuickTimeMgr)
public:
    // No decoder for this kind of file, or the file cannot be decoded.
    static constexpr int32_t kErrCannotImport = -8969;
    // The image decoders are missing altogether.
    static constexpr int32_t kErrNotAvailable = -2095;
    // Pictures larger than this are refused instead of allocated.
    static constexpr int kMaxDecodeMegabytes = 1024;

    QVQuickTimeMgr();
    ~QVQuickTimeMgr() override;

    // The manager, made (and initialised) on first use.
    static QVQuickTimeMgr* GetInstance();
    static void DeleteInstance();

    NimbErr Init() override;
    void FreeMembers() override;

    // Each returns 0 or an error code; on error no picture is given. A
    // picture over the decode budget (QVDecodeBudget) is not decoded at all:
    // kErrTooComplex, with a note naming the file in the log. One within it
    // waits for room beside the other decodes (QVDecodeRoom). A Photoshop
    // document is drawn from its thumbnail (QVPsdThumbnail).
    virtual NimbErr CreateThumbnail(const NimbFile* file, NimbPtr<NimbPixMap>& picture,
                                    QVSize& size);
    // `size` holds the box on entry and the size drawn on return.
    virtual NimbErr CreateThumbnailOfSize(const NimbFile* file, NimbPtr<NimbPixMap>& picture,
                                          QVSize& size);
    virtual NimbErr GetImageSize(const NimbFile* file, QVSize& size);
    // Bits per pixel; -1 when unknown.
    virtual NimbErr GetImageDepth(const NimbFile* file, int32_t& depth);
    // Spatial quality on the scale 0 (lowest) to 1024 (lossless).
    virtual NimbErr GetImageQuality(const NimbFile* file, int32_t& quality);
    // The compressor's name ("JPEG", "TIFF", ...).
    virtual NimbErr GetImageInfoText(const NimbFile* file, NimbWString& text);
    virtual NimbErr Initialize();
    virtual void Terminate();
    // Whether the decoders thumbnails need (JPEG and TIFF) are there. Asked
    // once per manager, by their names: only those decoders are loaded.
    virtual bool IsAvailable();
    virtual NimbErr OpenImporter(const NimbFile* file, std::unique_ptr<QImageReader>& importer);
    virtual NimbErr DrawThumbnail(QImageReader& importer, NimbPtr<NimbPixMap>& picture,
                                  QVSize& size);
    virtual NimbErr DrawThumbnailOfSize(QImageReader& importer, NimbPtr<NimbPixMap>& picture,
                                        QVSize& size);
    virtual void ReleasePicture(NimbPtr<NimbPixMap>& picture);

    static void RectToShortRect(const QVRect& rect, QVShortRect& out);
    static void ShortRectToRect(const QVShortRect& rect, QVRect& out);
    // Fits `size` into `box`, keeping the aspect ratio and touching the box on
    // one side (small pictures are scaled up). An empty size or box gives 0 x 0.
    static void FitSize(const QVSize& size, const QVSize& box, QVSize& out);

    // The picture as it is to be shown for an Exif orientation (2 to 8: mirrors
    // and turns); null for 1 and unknown values, when nothing changes.
    static NimbPtr<NimbPixMap> RotateForOrientation(const NimbPixMap* picture, int32_t orientation);
    static void RotateForOrientationInPlace(NimbPtr<NimbPixMap>& picture, int32_t orientation);
    static NimbPtr<NimbPixMap> RotateBackForOrientation(const NimbPixMap* picture,
                                                        int32_t orientation);

    // Test hook: the formats IsAvailable asks for from now on (a manager
    // made later asks; an empty list restores JPEG and TIFF).
    static void SetNeededFormatsForTest(const QList<QByteArray>& formats);

private:
    NimbErr Draw(QImageReader& importer, NimbPtr<NimbPixMap>& picture, QVSize& size,
                 const QVSize* box);

    // Why the last Draw refused a picture over the decode budget.
    QString iRefusal;
    // The header's facts of the file the importer last opened by OpenImporter
    // named (`iEstimated`), its path and the version opened; a Draw with
    // another importer counts the picture from the size its reader reports.
    std::unique_ptr<QVDecodeEstimate> iEstimate;
    const QImageReader* iEstimated = nullptr;
    QString iEstimatedPath;
    QVFileIdentity iEstimatedVersion;
    bool iAvailable = false;
    bool iAvailabilityChecked = false;
    bool iInitialised = false;
};
