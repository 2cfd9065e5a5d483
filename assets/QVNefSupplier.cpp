#include "assets/QVNefSupplier.h"

#include <algorithm>

#include "assets/QVAssetSettings.h"
#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbStream.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVNefSupplier, QVTiffSupplier)

namespace {

constexpr uint16_t kImageHeight = 257;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;
// Sub-directories looked at for a preview; real files have two or three.
constexpr uint32_t kMaxSubDirectories = 16;

bool SwitchOn(const char* name) {
    QVAppServices* app = QVAppServices::Get();
    return app && app->IsSwitchOn(name);
}

bool IsJpeg(const std::vector<uint8_t>& data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

void Describe(const QVTiffDirectory& directory, QVCR2Supplier::PreviewInfo& info) {
    info.width = QVCR2Supplier::TagNumber(directory, QVTiffTag::kImageWidth);
    info.height = QVCR2Supplier::TagNumber(directory, kImageHeight);
    info.compression = QVCR2Supplier::TagNumber(directory, kCompression);
    info.xResolution = QVCR2Supplier::TagNumber(directory, kXResolution);
    info.yResolution = QVCR2Supplier::TagNumber(directory, kYResolution);
    info.resolutionUnit = QVCR2Supplier::TagNumber(directory, kResolutionUnit);
}

// A JPEG held by the directory, by 513/514 or in its first strip.
bool ReadJpegOf(QVTiffHeader& header, const QVTiffDirectory& directory, uint16_t offsetTag,
                uint16_t lengthTag, QVCR2Supplier::PreviewInfo& info) {
    if (!directory.FindEntry(offsetTag) || !directory.FindEntry(lengthTag)) return false;
    Describe(directory, info);
    return QVCR2Supplier::ReadPreviewBytes(header, QVCR2Supplier::TagNumber(directory, offsetTag),
                                           QVCR2Supplier::TagNumber(directory, lengthTag),
                                           info.data) &&
           IsJpeg(info.data);
}

}  // namespace

QVNefSupplier::QVNefSupplier() = default;
QVNefSupplier::~QVNefSupplier() = default;

NimbErr QVNefSupplier::Init() {
    const NimbErr err = QVTiffSupplier::Init();
    iTypeCode = FourCC("nef ");
    return err;
}

bool QVNefSupplier::IsRawFile() const { return true; }
// Chosen by name alone, so long as the name is not a folder's.
bool QVNefSupplier::CanHandle(const NimbFile& file) { return !file.IsFolder(); }

NimbPtr<NimbPixMap> QVNefSupplier::GetEmbeddedThumbnailOfSize(QVSize& size) {
    return GetEmbeddedPreview(size, QVCR2Supplier::kThumbnailBox);
}

NimbPtr<NimbPixMap> QVNefSupplier::GetPreviewOfSize(QVSize& size) {
    return GetEmbeddedPreview(size, QVAssetSettings::Get().previewSize);
}

NimbErr QVNefSupplier::WriteThumbnail(const NimbPixMap*) { return kNoErr; }
NimbErr QVNefSupplier::WritePreview(const NimbPixMap*) { return kNoErr; }

NimbPtr<NimbPixMap> QVNefSupplier::GetEmbeddedPreview(QVSize& outSize, int32_t box) {
    PreviewInfo info;
    {
        OpenGuard guard(*this);
        NimbPtr<QVTiffHeader> header = OpenHeader();
        if (!header) return nullptr;
        QVAppServices* app = QVAppServices::Get();
        if (app && iFile && SwitchOn(QVCR2Supplier::kSwitchWriteStructure)) {
            NimbString dump;
            header->Dump(dump);
            app->DumpObject(NimbStream(QByteArray::fromStdString(dump)), *iFile, "TiffInfo.txt");
        }
        const bool found = ReadPreviewInfo(*header, info);
        header->CloseStream();
        if (!found) return nullptr;
    }
    QVAppServices* app = QVAppServices::Get();
    if (app && iFile && SwitchOn(QVCR2Supplier::kSwitchWriteThumbStream)) {
        const QByteArray bytes(reinterpret_cast<const char*>(info.data.data()),
                               qsizetype(info.data.size()));
        app->DumpObject(NimbStream(bytes), *iFile, "thumb.jpg");
    }
    return ScalePictureToFit(info, outSize, box);
}

bool QVNefSupplier::ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info) {
    const QVTiffDirectory* ifd0 = header.GetIfd0();
    if (!ifd0) return false;

    // The directory that IFD0's SubIFDs names, then the one its own SubIFDs names.
    uint32_t offset = 0;
    if (ifd0->GetEntryNumber(QVTiffTag::kSubIfds, offset)) {
        if (NimbPtr<QVTiffDirectory> first = header.ReadDirectoryAt(offset)) {
            uint32_t inner = 0;
            if (first->GetEntryNumber(QVTiffTag::kSubIfds, inner)) {
                first.reset();
                if (NimbPtr<QVTiffDirectory> preview = header.ReadDirectoryAt(inner)) {
                    if (ReadJpegOf(header, *preview, QVTiffTag::kStripOffsets,
                                   QVTiffTag::kStripByteCounts, info))
                        return true;
                }
            }
        }
    }

    // Cameras keep the preview in one of IFD0's sub-directories, as a JPEG
    // given by 513/514 or as strips with JPEG compression.
    const QVTiffEntry* subIfds = ifd0->FindEntry(QVTiffTag::kSubIfds);
    const uint32_t count = subIfds ? std::min(subIfds->GetCount(), kMaxSubDirectories) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!subIfds->GetUnsigned(i, header.IsBigEndian(), offset)) break;
        NimbPtr<QVTiffDirectory> directory = header.ReadDirectoryAt(offset);
        if (!directory) continue;
        info = PreviewInfo();
        if (ReadJpegOf(header, *directory, QVTiffTag::kJpegOffset, QVTiffTag::kJpegLength, info))
            return true;
        info = PreviewInfo();
        if (ReadJpegOf(header, *directory, QVTiffTag::kStripOffsets, QVTiffTag::kStripByteCounts,
                       info))
            return true;
    }
    info = PreviewInfo();
    return false;
}

NimbPtr<NimbPixMap> QVNefSupplier::ScalePictureToFit(const PreviewInfo& info, QVSize& outSize,
                                                     int32_t box) {
    // Decoded fitted into the box like every other preview: the camera's
    // full-size JPEG must not become a full-size picture for a thumbnail,
    // and data that does not decode gives no picture.
    return QVCR2Supplier::DecodeFitted(info.data, outSize, box);
}
