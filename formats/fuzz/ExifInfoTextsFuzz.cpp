// libFuzzer harness: reads the IFD0 texts of an Exif block the light way
// (QVExifInfo::ReadInfoTexts) and through the whole record, and aborts where
// they disagree: the light read must answer what the record answers, on
// sound and damaged blocks alike, or a caption shown would differ from the
// one a save works on.
//
// Asked: the caption tags, texts the record formats its own way (the user
// comment, the IPTC block held as bytes, a number), and the tag the block's
// last two bytes name, so any tag of the chain is met (a pointer, one asked
// twice).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> block(data, size);
    std::vector<uint16_t> tags = {QVTiffTag::kImageDescription,
                                  315,    // Artist
                                  33432,  // Copyright
                                  QVTiffTag::kMake,
                                  306,  // DateTime
                                  274,  // Orientation
                                  QVTiffTag::kIptc,
                                  QVTiffTag::kUserComment,
                                  0x9C9B};  // XPTitle
    if (size >= 2) tags.push_back(uint16_t(data[size - 2] | data[size - 1] << 8));
    const std::vector<std::optional<NimbString>> light = QVExifInfo::ReadInfoTexts(block, tags);
    if (light.size() != tags.size()) {
        std::fprintf(stderr, "ExifInfoTextsFuzz: %zu answers for %zu tags\n", light.size(),
                     tags.size());
        std::abort();
    }
    NimbPtr<QVExifInfo> record(new QVExifInfo());
    (void)record->Init();
    record->ReadFromExifBlock(block);
    for (size_t i = 0; i < tags.size(); ++i) {
        NimbString whole;
        const bool found = record->GetEntryText(tags[i], QVExifInfo::kKindInfo, whole);
        if (found == light[i].has_value() && (!found || whole == *light[i])) continue;
        std::fprintf(stderr,
                     "ExifInfoTextsFuzz: tag %u: the record %s \"%s\", the light read %s \"%s\"\n",
                     unsigned(tags[i]), found ? "reads" : "has none", whole.c_str(),
                     light[i] ? "reads" : "has none", light[i] ? light[i]->c_str() : "");
        std::abort();
    }
    return 0;
}
