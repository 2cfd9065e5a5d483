// libFuzzer harness: reads a TIFF structure, follows its pointers and runs an
// in-memory update and a full write over whatever the input holds.

#include <cstddef>
#include <cstdint>

#include "formats/QVTiffHeader.h"
#include "formats/QVTiffMemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVTiffMemoryStream stream(std::vector<uint8_t>(data, data + size));
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    for (QVTiffDirectoryKind kind :
         {QVTiffDirectoryKind::kExif, QVTiffDirectoryKind::kGps, QVTiffDirectoryKind::kInterop})
        (void)header->ReadSubDirectory(kind);
    if (header->GetIfd0()) {
        QVTiffMemoryStream out;
        (void)header->Write(out);
        header->SetImageDescriptionStream(std::vector<uint8_t>{'f', 'u', 'z', 'z', '!'});
        (void)header->UpdateInPlace();
    }
    return 0;
}
