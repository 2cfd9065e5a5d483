/*
 * Finds the preview of a CR2 file by reading its description and strip position from IFD0, then
 * leaves fetching the bytes to ReadPreviewBytes.
 */
#include "assets/QVCR2Supplier.h"

#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVCR2Supplier, QVRawSupplier)

namespace {

constexpr uint16_t kImageHeight = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;

}  // namespace

QVCR2Supplier::QVCR2Supplier() = default;
QVCR2Supplier::~QVCR2Supplier() = default;

NimbErr QVCR2Supplier::Init() {
    const NimbErr err = QVRawSupplier::Init();
    // Must follow the base call, because QVAssetSupplier::Init sets the type code to 0.
    iTypeCode = FourCC("cr2 ");
    return err;
}

bool QVCR2Supplier::ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info) {
    const QVTiffDirectory* ifd0 = header.GetIfd0();
    if (!ifd0) return false;
    info.width = TagNumber(*ifd0, QVTiffTag::kImageWidth);
    info.height = TagNumber(*ifd0, kImageHeight);
    info.bitsPerSample = TagNumber(*ifd0, kBitsPerSample);
    info.compression = TagNumber(*ifd0, kCompression);
    info.orientation = TagNumber(*ifd0, QVTiffTag::kOrientation);
    // Both entries must exist before their numbers are used as offset and length. On false, info
    // may already hold the width and other fields, so callers go by the result.
    if (!ifd0->FindEntry(QVTiffTag::kStripOffsets) || !ifd0->FindEntry(QVTiffTag::kStripByteCounts))
        return false;
    return ReadPreviewBytes(header, TagNumber(*ifd0, QVTiffTag::kStripOffsets),
                            TagNumber(*ifd0, QVTiffTag::kStripByteCounts), info.data);
}
