#pragma once
// Writes a new TIFF structure into the temporary file of a QVSafeRewrite (the
// full rewrite of a file). The rewrite is not owned.

#include "formats/QVTiffStream.h"

class QVSafeRewrite;

class QVTiffRewriteStream : public QVTiffStream {
public:
    explicit QVTiffRewriteStream(QVSafeRewrite& rewrite);
    ~QVTiffRewriteStream() override;

    uint64_t GetLength() const override;
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length) override;
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;

private:
    QVSafeRewrite& iRewrite;
};
