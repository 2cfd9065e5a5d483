// libFuzzer harness: reads an Exif block into the record, shows every value
// and writes a changed block back.

#include <cstddef>
#include <cstdint>

#include "formats/QVExifInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NimbPtr<QVExifInfo> record(new QVExifInfo());
    (void)record->Init();
    record->ReadFromExifBlock(std::span<const uint8_t>(data, size));
    for (int32_t kind = 1; kind <= 4; ++kind) {
        for (int32_t i = 0; i < record->GetDirectoryCount(kind); ++i) {
            for (const auto& [tag, entry] : *record->GetDirectory(kind, i)) {
                NimbString text;
                record->FormatEntryValue(entry, text);
            }
        }
    }
    record->SetFieldText(67, QVExifInfo::kKindExif, "Fuzz artist");
    record->SetFieldText(71, QVExifInfo::kKindExif, "Fuzz \xC3\xA9");
    std::vector<uint8_t> out;
    (void)record->BuildJpegExifBlock(std::span<const uint8_t>(data, size), out);
    return 0;
}
