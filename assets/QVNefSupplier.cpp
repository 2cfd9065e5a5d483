/*
 * Looks for the camera's JPEG preview in a TIFF-structured raw file. ReadPreviewInfo first follows
 * a chain of two SubIFDs steps from IFD0, then walks IFD0's own list of sub-directories. Each
 * candidate directory goes through ReadJpegOf, which describes it, reads the bytes and accepts
 * them only when they begin as a JPEG. The first accepted candidate ends the search.
 */
#include "assets/QVNefSupplier.h"

#include <algorithm>

#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVNefSupplier, QVRawSupplier)

namespace {

constexpr uint16_t kImageHeight = 257;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;
// Sub-directories looked at for a preview; real files have two or three.
constexpr uint32_t kMaxSubDirectories = 16;

// Tests for the JPEG start-of-image marker FF D8. This is what turns down strips that hold other
// data, as the directory's compression value is recorded but never compared.
bool IsJpeg(const std::vector<uint8_t>& data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

void Describe(const QVTiffDirectory& directory, QVRawSupplier::PreviewInfo& info) {
    info.width = QVRawSupplier::TagNumber(directory, QVTiffTag::kImageWidth);
    info.height = QVRawSupplier::TagNumber(directory, kImageHeight);
    info.compression = QVRawSupplier::TagNumber(directory, kCompression);
    info.xResolution = QVRawSupplier::TagNumber(directory, kXResolution);
    info.yResolution = QVRawSupplier::TagNumber(directory, kYResolution);
    info.resolutionUnit = QVRawSupplier::TagNumber(directory, kResolutionUnit);
}

// A JPEG held by the directory, by 513/514 or in its first strip.
bool ReadJpegOf(QVTiffHeader& header, const QVTiffDirectory& directory, uint16_t offsetTag,
                uint16_t lengthTag, QVRawSupplier::PreviewInfo& info) {
    // With either tag absent, info stays untouched. A later failure leaves it partly filled, so
    // the loop in ReadPreviewInfo blanks it before each try.
    if (!directory.FindEntry(offsetTag) || !directory.FindEntry(lengthTag)) return false;
    Describe(directory, info);
    return QVRawSupplier::ReadPreviewBytes(header, QVRawSupplier::TagNumber(directory, offsetTag),
                                           QVRawSupplier::TagNumber(directory, lengthTag),
                                           info.data) &&
           IsJpeg(info.data);
}

}  // namespace

QVNefSupplier::QVNefSupplier() = default;
QVNefSupplier::~QVNefSupplier() = default;

NimbErr QVNefSupplier::Init() {
    const NimbErr err = QVRawSupplier::Init();
    // Set after the base's Init, so a type code set there cannot replace this one.
    iTypeCode = FourCC("nef ");
    return err;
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
                // The inner offset is already copied out, so the outer directory can go before the
                // next one is read.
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
    // The count comes from the file: 1000 entries are cut to 16, and a missing tag gives 0 and
    // skips the loop.
    const uint32_t count = subIfds ? std::min(subIfds->GetCount(), kMaxSubDirectories) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // An unreadable entry ends the search, while an unreadable directory costs only its own
        // turn.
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
    // Clears what the last failed candidate left, so that false comes with a blank info.
    info = PreviewInfo();
    return false;
}
