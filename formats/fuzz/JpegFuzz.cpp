// Reads arbitrary bytes as a JPEG head, exercises every accessor, applies a
// save request and checks that the rewrite keeps the unread tail as it was.

#include <cstdlib>
#include <cstring>

#include "formats/CJFIFHeader.h"
#include "formats/QVImageResourceBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(bytes);
    if (!header) return 0;

    std::vector<uint8_t> unchanged;
    const NimbErr unchangedErr = header->WriteBytes(bytes, unchanged);

    (void)header->GetExif();
    (void)header->GetXMP();
    (void)header->Dump(QStringLiteral("fuzz.jpg"));
    if (NimbPtr<QVImageResourceBlock> block = header->GetIRB()) (void)block->GetIptc();

    // A head whose segments do not lead to the image data is refused, never written.
    if (!header->ReachesImageData()) {
        if (unchangedErr != kErrCorrupt) std::abort();
        return 0;
    }
    if (unchangedErr != kNoErr) std::abort();

    QVSaveRequest request;
    request.SetAllActions(kSaveActionWrite);
    request.iptcStream = std::vector<uint8_t>{0x1C, 0x02, 0x78, 0x00, 0x01, 'c'};
    request.xmpStream = std::vector<uint8_t>{'<', 'x', '/', '>'};
    if (header->ApplySaveRequest(request) != kNoErr) return 0;
    std::vector<uint8_t> out;
    if (header->WriteBytes(bytes, out) != kNoErr) std::abort();
    const uint64_t offset = header->GetImageDataOffset();
    const uint64_t end = CJFIFHeader::StripTrailerBlocks(
        [&](uint64_t at, uint8_t* buffer, size_t length) {
            if (at > size || length > size - at) return false;
            std::memcpy(buffer, data + at, length);
            return true;
        },
        offset, size);
    const uint64_t tail = end - offset;
    if (out.size() < tail || std::memcmp(out.data() + out.size() - tail, data + offset, tail) != 0)
        std::abort();
    return 0;
}
