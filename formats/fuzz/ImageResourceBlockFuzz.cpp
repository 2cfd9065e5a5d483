// Parses arbitrary bytes as an image resource block, changes it the way the
// savers do, writes it and parses the result again.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/QVImageResourceBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto block = QVImageResourceBlock::Parse(std::span<const uint8_t>(data, size));
    (void)block->GetThumbnail();
    if (auto iptc = block->GetIptc()) block->SetIptc(*iptc);
    (void)block->UpdateIptcDigest();
    for (bool withHeader : {true, false}) {
        std::vector<uint8_t> out;
        if (block->Write(out, withHeader) != kNoErr) continue;
        auto again = QVImageResourceBlock::Parse(out);
        (void)again->GetCount();
    }
    return 0;
}
