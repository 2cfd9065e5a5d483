/*
 * Opens image files through Qt's reader to make 32-bit thumbnails and to tell size, depth, quality
 * and format, and turns pictures by their Exif orientation. OpenImporter leaves the estimate, path
 * and version of the file in the manager, next to the address of the reader it gave out. Draw
 * relies on them only when it is handed that same reader, so an open and its draw belong together,
 * with no other open between them. CreateThumbnailOfSize sends Photoshop documents to their own
 * decoder instead.
 */
#include "assets/QVQuickTimeMgr.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "assets/QVDecodeBudget.h"
#include "assets/QVDecodeEstimate.h"
#include "assets/QVDecodeRoom.h"
#include "assets/QVImageFileReader.h"
#include "assets/QVPictureRotation.h"
#include "assets/QVPsdThumbnail.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"

NIMB_DEFINE_CLASS(QVQuickTimeMgr, NimbMessageHandler)

namespace {
// Made by the first GetInstance and given up by DeleteInstance; a later GetInstance makes a new
// one.
QVQuickTimeMgr* gInstance = nullptr;

// The decoders thumbnails and the thumbnails written into files need.
const QList<QByteArray> kNeededFormats{"jpeg", "tiff"};

// A changeable copy of the default list, so that tests can exchange it.
QList<QByteArray>& NeededFormats() {
    static QList<QByteArray> formats = kNeededFormats;
    return formats;
}

// Whether the image library has a reader of `format`, asked by the format's
// name with no other to try: the library then loads that one decoder's
// plug-in, where listing the formats it knows loads every image plug-in
// installed. The reader is given no bytes: a decoder that was found reads
// nothing and sets no error.
bool HasReader(const QByteArray& format) {
    QBuffer nothing;
    (void)nothing.open(QIODevice::ReadOnly);
    QImageReader reader(&nothing, format);
    reader.setAutoDetectImageFormat(false);
    (void)reader.canRead();
    // canRead is false for the empty buffer either way; only the error tells a missing decoder
    // from one that found no data.
    return reader.error() != QImageReader::UnsupportedFormatError;
}

// Truncates toward zero into 16 bits, as the original rectangles did.
int16_t Short(float value) {
    const float t = std::trunc(value);
    // Every comparison with NaN is false, hence the negated form. 40000.7 gives 32767 and -3.9
    // gives -3.
    if (!(t >= -32768.0f)) return -32768;  // also NaN
    if (t > 32767.0f) return 32767;
    return int16_t(t);
}

// Counts the bits that carry picture data: the fourth byte of RGB32 is filler, so it counts as 24.
// Formats not listed, such as ARGB32, count as 32.
int32_t DepthOf(QImage::Format format) {
    switch (format) {
        case QImage::Format_Invalid:
            return -1;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return 1;
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return 8;
        case QImage::Format_Grayscale16:
            return 16;
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888:
            return 24;
        case QImage::Format_RGBX64:
        case QImage::Format_RGB30:
        case QImage::Format_BGR30:
            return 48;
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            return 64;
        default:
            return 32;
    }
}
}  // namespace

QVQuickTimeMgr::QVQuickTimeMgr() : iEstimate(std::make_unique<QVDecodeEstimate>()) {}
QVQuickTimeMgr::~QVQuickTimeMgr() = default;

QVQuickTimeMgr* QVQuickTimeMgr::GetInstance() {
    if (!gInstance) {
        // The pointer is set before Init, so a GetInstance call made during Init finds this object
        // and does not build a second one.
        gInstance = new QVQuickTimeMgr();
        (void)gInstance->Init();
    }
    return gInstance;
}

void QVQuickTimeMgr::DeleteInstance() {
    if (!gInstance) return;
    QVQuickTimeMgr* manager = gInstance;
    // Cleared before the disposal, so GetInstance cannot hand out the manager while it is being
    // taken down.
    gInstance = nullptr;
    manager->Dispose();
}

NimbErr QVQuickTimeMgr::Init() {
    NimbErr err = NimbMessageHandler::Init();
    // Forgetting the availability check here makes the next IsAvailable ask for the decoders anew.
    iAvailable = iAvailabilityChecked = iInitialised = false;
    if (err == kNoErr) err = Initialize();
    return err;
}

void QVQuickTimeMgr::FreeMembers() {
    Terminate();
    NimbMessageHandler::FreeMembers();
}

NimbErr QVQuickTimeMgr::Initialize() {
    // The limit belongs to the Qt library and holds for every QImageReader of the process, not
    // just for those opened here.
    QImageReader::setAllocationLimit(kMaxDecodeMegabytes);
    iInitialised = true;
    return kNoErr;
}

void QVQuickTimeMgr::Terminate() { iInitialised = false; }

// The decoders are asked for once; later calls return the kept answer.
bool QVQuickTimeMgr::IsAvailable() {
    if (!iAvailabilityChecked) {
        iAvailabilityChecked = true;
        const QList<QByteArray>& needed = NeededFormats();
        iAvailable = std::all_of(needed.begin(), needed.end(), HasReader);
    }
    return iAvailable;
}

// Call it before the first IsAvailable: an answer already kept does not change with the list. An
// empty list brings back the default.
void QVQuickTimeMgr::SetNeededFormatsForTest(const QList<QByteArray>& formats) {
    NeededFormats() = formats.isEmpty() ? kNeededFormats : formats;
}

NimbErr QVQuickTimeMgr::OpenImporter(const NimbFile* file,
                                     std::unique_ptr<QImageReader>& importer) {
    // The caller's reader is dropped at once, so every failure below leaves it null.
    importer.reset();
    if (!file || file->GetPath().isEmpty()) return kErrFileNotFound;
    if (!file->Exists()) return kErrFileNotFound;
    auto reader = std::make_unique<QImageReader>();
    // Forgotten before the estimate is filled again; otherwise a failed open could leave an
    // earlier reader paired with this file's estimate.
    iEstimated = nullptr;
    QVFileIdentity version;
    if (NimbErr err = QVImageFileReader::Open(file->GetPath(), *reader, iEstimate.get(), &version);
        err != kNoErr)
        return err == kErrTooComplex ? err : ToNimbErr(kErrCannotImport);
    // A version whose header the decoder could not read is not read again.
    using Stage = QVImageFileReader::Stage;
    if (QVImageFileReader::FailedBefore(version, Stage::kHeader))
        return ToNimbErr(kErrCannotImport);
    // Orientation is applied by the caller from the Exif record, never twice.
    reader->setAutoTransform(false);
    // A recognised header is not enough: the picture's size must be readable
    // too. The format is taken first: a decoder that failed on the header
    // names none any more, and the failure would go unnoted and be tried
    // (and printed by the library) again at every ask.
    const QByteArray format = reader->canRead() ? reader->format() : QByteArray();
    // A named format without a valid size means that a decoder knew the file but failed on its
    // header, and this is noted for the version. A file that no decoder recognises is not noted.
    if (format.isEmpty() || !reader->size().isValid()) {
        if (!format.isEmpty())
            QVImageFileReader::NoteFailed(file->GetPath(), version, Stage::kHeader);
        return ToNimbErr(kErrCannotImport);
    }
    // Kept only to compare addresses; the caller owns the reader. Moving the unique_ptr does not
    // change the address, so the comparison in Draw still holds.
    iEstimated = reader.get();
    iEstimatedPath = file->GetPath();
    iEstimatedVersion = version;
    importer = std::move(reader);
    return kNoErr;
}

NimbErr QVQuickTimeMgr::Draw(QImageReader& importer, NimbPtr<NimbPixMap>& picture, QVSize& size,
                             const QVSize* box) {
    const QSize natural = importer.size();
    if (!natural.isValid() || natural.isEmpty()) {
        size = {};
        return ToNimbErr(kErrCannotImport);
    }
    QVSize drawn{float(natural.width()), float(natural.height())};
    if (box) FitSize(drawn, *box, drawn);
    // From here on the earlier picture is gone, whatever the outcome.
    picture.reset();
    const int width = int(drawn.width);
    const int height = int(drawn.height);
    // The reported size keeps its fraction while the pixels are cut to whole numbers: 300 x 200 in
    // a box of 100 x 100 reports a height of 66.67 for a picture 66 high.
    size = drawn;
    if (width <= 0 || height <= 0) return ToNimbErr(kErrCannotImport);
    const QSize target = box ? QSize(width, height) : QSize();
    const QVDecodeEstimate unknown;
    // The kept estimate describes the file opened last, so any other reader gets an empty one.
    const QVDecodeEstimate& estimate = &importer == iEstimated ? *iEstimate : unknown;
    uint64_t bytes = 0;
    if (NimbErr err = QVDecodeBudget::CheckDecode(estimate, natural, importer.format(), target,
                                                  bytes, iRefusal);
        err != kNoErr) {
        size = {};
        return err;
    }
    // A version the decoder failed on is not decoded again.
    const bool opened = &importer == iEstimated;
    using Stage = QVImageFileReader::Stage;
    if (opened && QVImageFileReader::FailedBefore(iEstimatedVersion, Stage::kPixels)) {
        size = {};
        return ToNimbErr(kErrCannotImport);
    }
    // Must come before read, as it asks the decoder itself to deliver the smaller picture.
    if (box) importer.setScaledSize(target);
    // Held until the picture is drawn at its size: the decoded picture and
    // the copies on the way are what the estimate counted.
    const QVDecodeRoom room(bytes);
    QImage decoded;
    if (!importer.read(&decoded) || decoded.isNull()) {
        if (opened)
            QVImageFileReader::NoteFailed(iEstimatedPath, iEstimatedVersion, Stage::kPixels);
        size = {};
        return ToNimbErr(kErrCannotImport);
    }
    auto result = MakeNimb<NimbPixMap>();
    if (!result->Create32(width, height)) {
        size = {};
        return kErrMemFull;
    }
    // Painting brings whatever pixel format the decoder gave into the 32-bit picture, and scales
    // it if its size differs from the target.
    QPainter painter(&result->GetImage());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), decoded);
    // Ended before the picture is handed over, so the caller never gets an image with a painter
    // still active on it.
    painter.end();
    picture = std::move(result);
    return kNoErr;
}

NimbErr QVQuickTimeMgr::DrawThumbnail(QImageReader& importer, NimbPtr<NimbPixMap>& picture,
                                      QVSize& size) {
    return Draw(importer, picture, size, nullptr);
}

NimbErr QVQuickTimeMgr::DrawThumbnailOfSize(QImageReader& importer, NimbPtr<NimbPixMap>& picture,
                                            QVSize& size) {
    // The size comes in as the box and goes out as the drawn size; the copy keeps the box apart
    // from what Draw writes.
    const QVSize box = size;
    return Draw(importer, picture, size, &box);
}

NimbErr QVQuickTimeMgr::CreateThumbnail(const NimbFile* file, NimbPtr<NimbPixMap>& picture,
                                        QVSize& size) {
    std::unique_ptr<QImageReader> importer;
    NimbErr err = OpenImporter(file, importer);
    if (err == kNoErr) err = DrawThumbnail(*importer, picture, size);
    // Only a refusal for the decode budget goes into the log, with the reason Draw left in
    // iRefusal.
    if (err == kErrTooComplex && file && !iRefusal.isEmpty())
        QVDecodeBudget::Note(file->GetPath(), iRefusal);
    if (err != kNoErr) ReleasePicture(picture);
    return err;
}

NimbErr QVQuickTimeMgr::CreateThumbnailOfSize(const NimbFile* file, NimbPtr<NimbPixMap>& picture,
                                              QVSize& size) {
    // DecodeFitted opens the file and notes its own refusals, so this branch does neither. When it
    // fails, size still holds the box.
    if (file && QVPsdThumbnail::IsPsd(file->GetPath())) {
        QImage drawn;
        const NimbErr err = QVPsdThumbnail::DecodeFitted(
            file->GetPath(), QSize(int(size.width), int(size.height)), drawn);
        ReleasePicture(picture);
        if (err != kNoErr) return err;
        // Taken before the move below, which leaves the image empty.
        size = {float(drawn.width()), float(drawn.height())};
        picture = MakeNimb<NimbPixMap>(std::move(drawn));
        return kNoErr;
    }
    std::unique_ptr<QImageReader> importer;
    NimbErr err = OpenImporter(file, importer);
    if (err == kNoErr) err = DrawThumbnailOfSize(*importer, picture, size);
    if (err == kErrTooComplex && file && !iRefusal.isEmpty())
        QVDecodeBudget::Note(file->GetPath(), iRefusal);
    if (err != kNoErr) ReleasePicture(picture);
    return err;
}

NimbErr QVQuickTimeMgr::GetImageSize(const NimbFile* file, QVSize& size) {
    size = {};
    std::unique_ptr<QImageReader> importer;
    if (NimbErr err = OpenImporter(file, importer); err != kNoErr) return err;
    const QSize natural = importer->size();
    if (!natural.isValid()) return ToNimbErr(kErrCannotImport);
    size = {float(natural.width()), float(natural.height())};
    return kNoErr;
}

NimbErr QVQuickTimeMgr::GetImageDepth(const NimbFile* file, int32_t& depth) {
    depth = -1;
    std::unique_ptr<QImageReader> importer;
    if (NimbErr err = OpenImporter(file, importer); err != kNoErr) return err;
    // Asked without decoding the pixels. A decoder that cannot tell its format yet gives
    // Format_Invalid, so a depth of -1 can come with kNoErr.
    depth = DepthOf(importer->imageFormat());
    return kNoErr;
}

NimbErr QVQuickTimeMgr::GetImageQuality(const NimbFile* file, int32_t& quality) {
    std::unique_ptr<QImageReader> importer;
    if (NimbErr err = OpenImporter(file, importer); err != kNoErr) return err;
    // The normal quality of lossy codecs, and lossless for the others.
    const QByteArray format = importer->format();
    quality = (format == "jpeg" || format == "webp") ? 512 : 1024;
    return kNoErr;
}

NimbErr QVQuickTimeMgr::GetImageInfoText(const NimbFile* file, NimbWString& text) {
    text.clear();
    std::unique_ptr<QImageReader> importer;
    if (NimbErr err = OpenImporter(file, importer); err != kNoErr) return err;
    // Compressor names were at most 31 characters.
    text = QString::fromUtf8(importer->format().toUpper()).left(31);
    return kNoErr;
}

void QVQuickTimeMgr::ReleasePicture(NimbPtr<NimbPixMap>& picture) { picture.reset(); }

// Truncates the edges and not the width: x = 1.6 with width 2.6 gives left 1 and right 4, so the
// short rectangle is 3 wide.
void QVQuickTimeMgr::RectToShortRect(const QVRect& rect, QVShortRect& out) {
    out.left = Short(rect.x);
    out.top = Short(rect.y);
    out.right = Short(rect.x + rect.width);
    out.bottom = Short(rect.y + rect.height);
}

void QVQuickTimeMgr::ShortRectToRect(const QVShortRect& rect, QVRect& out) {
    out.x = rect.left;
    out.y = rect.top;
    // The subtraction is done in int, so edges of -32768 and 32767 give 65535 without overflow.
    out.width = float(rect.right - rect.left);
    out.height = float(rect.bottom - rect.top);
}

void QVQuickTimeMgr::FitSize(const QVSize& size, const QVSize& box, QVSize& out) {
    // Written as a negation so that NaN, like zero and negative sides, gives an empty size.
    if (!(size.width > 0 && size.height > 0 && box.width > 0 && box.height > 0)) {
        out = {};
        return;
    }
    // The side with the larger ratio decides and becomes the box's: 400 x 100 in 200 x 200 has
    // ratios 2 and 0.5 and gives 200 x 50. A smaller size is enlarged: 50 x 100 gives 100 x 200.
    const float a = size.width / box.width;
    const float b = size.height / box.height;
    // Built apart from out, because Draw passes the same object as size and out.
    QVSize fitted;
    if (a < b) {
        fitted.height = box.height;
        fitted.width = size.width / b;
    } else {
        fitted.width = box.width;
        fitted.height = size.height / a;
    }
    out = fitted;
}

namespace {
// A mirrored copy (left-right when horizontal, else top-bottom).
NimbPtr<NimbPixMap> Mirrored(const NimbPixMap* picture, bool horizontal) {
    if (!picture || picture->IsNull()) return nullptr;
    // The second flag is the opposite of the first, so exactly one axis is mirrored.
    QImage image = picture->GetImage().mirrored(horizontal, !horizontal);
    if (image.isNull()) return nullptr;
    return MakeNimb<NimbPixMap>(std::move(image));
}

// A quarter turn and then a left-right mirror: transpose and transverse.
NimbPtr<NimbPixMap> TurnedAndMirrored(const NimbPixMap* picture, bool clockwise) {
    // Clockwise, pixel (x, y) goes to (h - 1 - y, x) and the mirror brings it to (y, x), the
    // transpose. Counter-clockwise it ends at (h - 1 - y, w - 1 - x), the transverse.
    NimbPtr<NimbPixMap> turned = RotatePicture90(picture, clockwise);
    return turned ? Mirrored(turned.get(), true) : nullptr;
}
}  // namespace

NimbPtr<NimbPixMap> QVQuickTimeMgr::RotateForOrientation(const NimbPixMap* picture,
                                                         int32_t orientation) {
    if (!picture) return nullptr;
    switch (orientation) {
        case 2:
            return Mirrored(picture, true);
        case 3: {
            // Two quarter turns the same way make the half turn, at the cost of one picture in
            // between.
            NimbPtr<NimbPixMap> half = RotatePicture90(picture, false);
            return half ? RotatePicture90(half.get(), false) : nullptr;
        }
        case 4:
            return Mirrored(picture, false);
        case 5:
            return TurnedAndMirrored(picture, true);  // transpose
        case 6:
            return RotatePicture90(picture, true);
        case 7:
            return TurnedAndMirrored(picture, false);  // transverse
        case 8:
            return RotatePicture90(picture, false);
        default:
            // Null means that there is nothing to turn (1 and unknown values) as well as a failed
            // turn.
            return nullptr;
    }
}

void QVQuickTimeMgr::RotateForOrientationInPlace(NimbPtr<NimbPixMap>& picture,
                                                 int32_t orientation) {
    // On null the caller's picture stays as it was.
    if (NimbPtr<NimbPixMap> turned = RotateForOrientation(picture.get(), orientation))
        picture = std::move(turned);
}

NimbPtr<NimbPixMap> QVQuickTimeMgr::RotateBackForOrientation(const NimbPixMap* picture,
                                                             int32_t orientation) {
    if (!picture) return nullptr;
    switch (orientation) {
        // Mirrors, the half turn, transpose and transverse undo themselves.
        case 2:
        // Applying the same change twice gives the first picture again, so the forward method
        // serves here too.
        case 3:
        case 4:
        case 5:
        case 7:
            return RotateForOrientation(picture, orientation);
        // 6 and 8 are quarter turns in opposite directions, so each is undone by the other's turn.
        case 6:
            return RotatePicture90(picture, false);
        case 8:
            return RotatePicture90(picture, true);
        default:
            return nullptr;
    }
}
