#pragma once
// A TIFF structure held in memory (the Exif block of a JPEG file, or a new one).

#include "formats/QVTiffStream.h"

class QVTiffMemoryStream : public QVTiffStream {
public:
    QVTiffMemoryStream();
    explicit QVTiffMemoryStream(std::vector<uint8_t> bytes);
    ~QVTiffMemoryStream() override;

    uint64_t GetLength() const override { return iBytes.size(); }
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length) override;
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;

    const std::vector<uint8_t>& GetBytes() const { return iBytes; }
    std::vector<uint8_t> TakeBytes() { return std::move(iBytes); }

private:
    std::vector<uint8_t> iBytes;
};
