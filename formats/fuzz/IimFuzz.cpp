// Reads arbitrary bytes as IIM datasets, writes the record back in every
// write mode and reads the result again.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    for (int32_t readMode : {kIptcReadWindows, kIptcReadMacRoman, kIptcReadUnicode}) {
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        (void)record->ReadIIMWithEncoding(input, readMode);
        for (int32_t writeMode : {kIptcWriteWindows, kIptcWriteMacRoman, kIptcWriteUnicode}) {
            std::vector<uint8_t> out;
            (void)record->WriteIIMWithEncoding(out, writeMode);
            auto again = MakeNimb<QVAnpaInfo>();
            (void)again->Init();
            (void)again->ReadIIMWithEncoding(out, readMode);
        }
    }
    return 0;
}
