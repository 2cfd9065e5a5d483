/*
 * Turns the JPEG preview that a raw file carries into a picture fitted to a square box. Thumbnails
 * and previews take the same path and differ only in the box. The TIFF structure is opened, the
 * subclass copies the tags and JPEG bytes into a PreviewInfo, the stream is closed, and only then
 * are the bytes checked against the decode budget and decoded. The static helpers keep no state,
 * so subclasses can use them for reading and fitting. Two switches dump the structure and the
 * preview bytes along the way.
 */
#include "assets/QVRawSupplier.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "assets/QVAssetSettings.h"
#include "assets/QVDecodeBudget.h"
#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffStream.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbStream.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_ABSTRACT_CLASS(QVRawSupplier, QVTiffSupplier)

namespace {

// Without app services every switch counts as off, so nothing is dumped.
bool SwitchOn(const char* name) {
    QVAppServices* app = QVAppServices::Get();
    return app && app->IsSwitchOn(name);
}

}  // namespace

QVRawSupplier::QVRawSupplier() = default;
QVRawSupplier::~QVRawSupplier() = default;

bool QVRawSupplier::IsRawFile() const { return true; }
bool QVRawSupplier::CanHandle(const NimbFile& file) { return !file.IsFolder(); }

NimbPtr<NimbPixMap> QVRawSupplier::GetEmbeddedThumbnailOfSize(QVSize& size) {
    return GetEmbeddedPreview(size, kThumbnailBox);
}

NimbPtr<NimbPixMap> QVRawSupplier::GetPreviewOfSize(QVSize& size) {
    return GetEmbeddedPreview(size, QVAssetSettings::Get().previewSize);
}

NimbErr QVRawSupplier::WriteThumbnail(const NimbPixMap*) { return kNoErr; }
NimbErr QVRawSupplier::WritePreview(const NimbPixMap*) { return kNoErr; }

NimbPtr<NimbPixMap> QVRawSupplier::GetEmbeddedPreview(QVSize& outSize, int32_t box) {
    PreviewInfo info;
    {
        // The guard covers only this block. PreviewInfo owns its bytes, so the slow decode below
        // needs no open file.
        OpenGuard guard(*this);
        NimbPtr<QVTiffHeader> header = OpenHeader();
        if (!header) return nullptr;
        if (SwitchOn(kSwitchWriteStructure)) DumpStructure(*header);
        const bool found = ReadPreviewInfo(*header, info);
        // Closed before `found` is tested, so both outcomes leave the stream closed.
        header->CloseStream();
        if (!found) return nullptr;
    }
    if (SwitchOn(kSwitchWriteThumbStream)) DumpPreview(info);
    // A preview over the decode budget is told once in the log.
    uint64_t bytes = 0;
    // Only kErrTooComplex stops here. Any other result goes on to the decode, which makes its own
    // budget check; that one also covers a supplier without iFile, which has no path to name in
    // the log.
    if (QString why; iFile && QVDecodeBudget::CheckJpeg(info.data, QSize(box, box), bytes, why) ==
                                  kErrTooComplex) {
        QVDecodeBudget::Note(iFile->GetPath(), why);
        return nullptr;
    }
    return ScalePictureToFit(info, outSize, box);
}

NimbPtr<NimbPixMap> QVRawSupplier::ScalePictureToFit(const PreviewInfo& info, QVSize& outSize,
                                                     int32_t box) {
    return DecodeFitted(info.data, outSize, box);
}

namespace {

// A JPEG's own size as its header gives it; invalid when it gives none.
QSize JpegSize(std::span<const uint8_t> jpeg) {
    // fromRawData does not copy, so `jpeg` must stay alive until the reader is done.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

}  // namespace

NimbPtr<NimbPixMap> QVRawSupplier::DecodeFitted(std::span<const uint8_t> jpeg, QVSize& outSize,
                                                int32_t box) {
    // The size comes from the JPEG itself, not from tags that may disagree.
    const QSize natural = JpegSize(jpeg);
    if (!natural.isValid() || natural.isEmpty()) return nullptr;
    const QVSize fitted = FitIntoBox(natural.width(), natural.height(), box);
    NimbPtr<NimbPixMap> picture = DecodeJpegScaled(jpeg, fitted);
    // outSize changes only on success, and stays unrounded: 6000 x 4000 in a box of 202 reports
    // 202 x 134.67, while the picture is 135 high.
    if (picture) outSize = fitted;
    return picture;
}

// The longer side gets the box, so small pictures grow: 100 x 50 in a box of 202 gives 202 x 101.
// A square takes the else branch and fills both sides.
QVSize QVRawSupplier::FitIntoBox(double width, double height, int32_t box) {
    QVSize size;
    if (width <= 0 || height <= 0 || box <= 0) return size;
    if (height < width) {
        size.width = float(box);
        size.height = float(box * height / width);
    } else {
        size.height = float(box);
        size.width = float(box * width / height);
    }
    return size;
}

NimbPtr<NimbPixMap> QVRawSupplier::DecodeJpegScaled(std::span<const uint8_t> jpeg,
                                                    const QVSize& size) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return nullptr;
    const QSize natural = JpegSize(jpeg);
    if (!natural.isValid() || natural.isEmpty()) return nullptr;
    if (natural.width() > NimbPixMap::kMaxSide || natural.height() > NimbPixMap::kMaxSide)
        return nullptr;
    // A very flat picture can round to nothing: 5000 x 10 in a box of 202 is 0.4 high, and the
    // lower clamp makes that 1.
    const QSize target(std::clamp(int(std::lround(size.width)), 1, NimbPixMap::kMaxSide),
                       std::clamp(int(std::lround(size.height)), 1, NimbPixMap::kMaxSide));
    // The decoder scales while decoding, so a large preview never becomes a
    // full-size picture on its way into a small box; a preview whose decode
    // would pass the memory budget (a progressive one keeps every
    // coefficient) is not decoded.
    QImage image;
    QString why;
    if (QVDecodeBudget::DecodeJpeg(jpeg, target, image, why) != kNoErr) return nullptr;
    auto picture = MakeNimb<NimbPixMap>();
    picture->SetImage(image.convertToFormat(QImage::Format_ARGB32));
    return picture;
}

bool QVRawSupplier::ReadPreviewBytes(QVTiffHeader& header, uint32_t offset, uint32_t length,
                                     std::vector<uint8_t>& out) {
    out.clear();
    QVTiffStream* stream = header.GetStream();
    if (!stream || length == 0) return false;
    const uint64_t fileLength = stream->GetLength();
    if (offset >= fileLength) return false;
    // Cannot wrap below zero, because the offset was checked first. With 1000 bytes in the file,
    // offset 900 and length 500 give 100 bytes and still return true, so callers must go by
    // out.size().
    const uint64_t available = fileLength - offset;
    const size_t count = size_t(std::min<uint64_t>({length, available, kMaxPreviewBytes}));
    out.resize(count);
    if (stream->ReadAt(offset, out.data(), count) != kNoErr) {
        // Leaves no partly filled buffer behind after a failed read.
        out.clear();
        return false;
    }
    return true;
}

// A missing tag and a stored 0 look the same to the caller.
uint32_t QVRawSupplier::TagNumber(const QVTiffDirectory& directory, uint16_t tag) {
    uint32_t value = 0;
    return directory.GetEntryNumber(tag, value) ? value : 0;
}

void QVRawSupplier::DumpStructure(QVTiffHeader& header) const {
    QVAppServices* app = QVAppServices::Get();
    if (!app || !iFile) return;
    NimbString dump;
    header.Dump(dump);
    app->DumpObject(NimbStream(QByteArray::fromStdString(dump)), *iFile, "TiffInfo.txt");
}

void QVRawSupplier::DumpPreview(const PreviewInfo& info) const {
    QVAppServices* app = QVAppServices::Get();
    if (!app || !iFile) return;
    const QByteArray bytes(reinterpret_cast<const char*>(info.data.data()),
                           qsizetype(info.data.size()));
    app->DumpObject(NimbStream(bytes), *iFile, "thumb.jpg");
}
