// Reads arbitrary bytes as a JPEG head, exercises every accessor, applies a
// save request and checks that the rewrite keeps the unread tail as it was,
// save for the offsets an AFCP trailer records, which move with the image.
//
// Refusals are answers, not findings: a head that does not lead to the image
// data and a trailer whose offsets cannot be followed are refused with a
// reason, and the harness then only checks that the reason was given.

#include <cstdlib>
#include <cstring>

#include "formats/CJFIFHeader.h"
#include "formats/QVImageResourceBlock.h"

namespace {

// A refusal the code may answer for bytes it cannot rewrite safely; anything
// else than a clean write or one of these stops the run.
bool IsRefusal(CJFIFHeader& header, NimbErr err) {
    if (err == kErrCorrupt)
        return !header.ReachesImageData() && !header.GetRefusalReason().isEmpty();
    if (err == kErrTrailerNotAdjustable) return !header.GetRefusalReason().isEmpty();
    if (err == kErrTooLarge) return header.WasRefused();
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(bytes);
    if (!header) return 0;

    std::vector<uint8_t> unchanged;
    if (NimbErr err = header->WriteBytes(bytes, unchanged); err != kNoErr) {
        if (!IsRefusal(*header, err)) std::abort();
        // The head's end does not depend on the request: nothing more to write.
        if (err == kErrCorrupt) return 0;
    }

    (void)header->GetExif();
    (void)header->GetXMP();
    (void)header->GetAllXMP();
    (void)header->Dump(QStringLiteral("fuzz.jpg"));
    if (NimbPtr<QVImageResourceBlock> block = header->GetIRB()) (void)block->GetIptc();

    QVSaveRequest request;
    request.SetAllActions(kSaveActionWrite);
    request.iptcStream = std::vector<uint8_t>{0x1C, 0x02, 0x78, 0x00, 0x01, 'c'};
    request.xmpStream = std::vector<uint8_t>{'<', 'x', '/', '>'};
    if (header->ApplySaveRequest(request) != kNoErr) return 0;
    std::vector<uint8_t> out;
    if (NimbErr err = header->WriteBytes(bytes, out); err != kNoErr) {
        if (!IsRefusal(*header, err)) std::abort();
        return 0;
    }

    auto readAt = [&](uint64_t at, uint8_t* buffer, size_t length) {
        if (at > size || length > size - at) return false;
        std::memcpy(buffer, data + at, length);
        return true;
    };
    const uint64_t offset = header->GetImageDataOffset();
    const uint64_t end = CJFIFHeader::StripTrailerBlocks(readAt, offset, size);
    if (end < offset || end > size) std::abort();
    const uint64_t tail = end - offset;
    if (out.size() < tail + 2) std::abort();
    // The tail as it should be: the old bytes with the trailer's offsets
    // moved by as much as the head grew or shrank.
    std::vector<uint8_t> expected(data + offset, data + end);
    const int64_t shift = int64_t(out.size() - tail) - int64_t(offset);
    std::vector<CJFIFHeader::OffsetPatch> patches;
    if (header->AbsoluteTrailerPatches(readAt, offset, end, shift, patches) != kNoErr) std::abort();
    for (const CJFIFHeader::OffsetPatch& patch : patches) {
        if (patch.at < offset || patch.at > end || end - patch.at < 4) std::abort();
        std::memcpy(expected.data() + (patch.at - offset), patch.bytes, 4);
    }
    if (std::memcmp(out.data() + out.size() - tail, expected.data(), tail) != 0) std::abort();
    if (out[0] != 0xFF || out[1] != 0xD8) std::abort();
    return 0;
}
