/*
 * Steps through a Photoshop document's length-prefixed sections, from the fixed header over the
 * colour mode data to the image resources, and loads only those for the block parser; any failed
 * step yields null.
 */
#include "formats/QVPsdResources.h"

#include <cstring>
#include <vector>

#include "foundation/QVByteReader.h"
#include "foundation/QVDescriptorGuard.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

constexpr size_t kHeaderBytes = 26;  // signature, version, reserved, sizes, depth, mode

// `out` is set only on success, so callers test the result before they use the number.
bool ReadU32At(int fd, uint64_t offset, uint32_t& out) {
    uint8_t bytes[4];
    if (ReadFullyAt(fd, bytes, sizeof bytes, offset) != kNoErr) return false;
    out = QVByteReader::Get32(bytes, true);
    return true;
}

}  // namespace

NimbPtr<QVImageResourceBlock> QVPsdResources::Read(const NimbWString& path) {
    int fd = -1;
    if (QVSafeOpen::ForReading(path, fd) != kNoErr) return nullptr;
    const QVDescriptorGuard file(fd);
    uint8_t header[kHeaderBytes];
    if (ReadFullyAt(file.Get(), header, sizeof header, 0) != kNoErr) return nullptr;
    const uint16_t version = uint16_t((header[4] << 8) | header[5]);
    // version 1 is a PSD, 2 a large document (PSB); both start the same
    if (std::memcmp(header, "8BPS", 4) != 0 || (version != 1 && version != 2)) return nullptr;
    uint32_t colourModeBytes = 0;
    if (!ReadU32At(file.Get(), kHeaderBytes, colourModeBytes) || colourModeBytes > kMaxSectionBytes)
        return nullptr;
    // With 768 bytes of colour mode data the resource length lies at 26 + 4 + 768 = 798 and the
    // resources at 802.
    const uint64_t sectionAt = kHeaderBytes + 4 + uint64_t(colourModeBytes);
    uint32_t sectionBytes = 0;
    // The cap is tested before the buffer is sized from this length, so a damaged count cannot
    // demand gigabytes.
    if (!ReadU32At(file.Get(), sectionAt, sectionBytes) || sectionBytes > kMaxSectionBytes)
        return nullptr;
    // The parser takes a block's header text; a document's section has none.
    std::vector<uint8_t> block(size_t(sectionBytes) + 1, 0);
    // Byte 0 stays zero as the empty header text; a section cut short by the file's end is refused
    // whole.
    if (ReadFullyAt(file.Get(), block.data() + 1, sectionBytes, sectionAt + 4) != kNoErr)
        return nullptr;
    return QVImageResourceBlock::Parse(block);
}
