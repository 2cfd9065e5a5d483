/*
 * Converts between a thumbnail resource and its JPEG: one method finds the JPEG in a stream, the
 * other encodes a picture and puts the head in front. Both handle the head's fields in the same
 * order, so a change to one must be matched in the other.
 */
#include "assets/QVIrbThumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <algorithm>

#include "foundation/QVByteReader.h"
#include "nimb/NimbPixMap.h"

std::optional<std::span<const uint8_t>> QVIrbThumbnail::JpegOf(std::span<const uint8_t> stream) {
    QVByteReader reader(stream);
    uint32_t format = 0, width = 0, height = 0, rowBytes = 0, totalSize = 0, compressedSize = 0;
    uint16_t bitsPerPixel = 0, planes = 0;
    // Only the compressed size is used, but reading every field moves the reader to the JPEG's
    // first byte.
    if (!reader.ReadU32(format, true) || !reader.ReadU32(width, true) ||
        !reader.ReadU32(height, true) || !reader.ReadU32(rowBytes, true) ||
        !reader.ReadU32(totalSize, true) || !reader.ReadU32(compressedSize, true) ||
        !reader.ReadU16(bitsPerPixel, true) || !reader.ReadU16(planes, true))
        return std::nullopt;
    // The stated length is cut to what the stream holds.
    const size_t length = std::min<size_t>(compressedSize, reader.Remaining());
    // The span owns no bytes: the caller's stream must outlive the result.
    std::span<const uint8_t> jpeg;
    if (!reader.ReadSpan(length, jpeg)) return std::nullopt;
    return jpeg;
}

std::unique_ptr<QVIrbThumbnail::Bytes> QVIrbThumbnail::Make(const NimbPixMap* picture,
                                                            int quality) {
    if (!picture || picture->IsNull()) return nullptr;
    const QImage image = picture->GetImage().convertToFormat(QImage::Format_RGB888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image) || jpeg.isEmpty()) return nullptr;

    // The resource describes the picture as 24-bit RGB, as Photoshop writes it.
    constexpr uint32_t kDepth = 24;
    const uint32_t width = uint32_t(image.width());
    const uint32_t height = uint32_t(image.height());
    // Rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and gives 2455 /
    // 32 * 4 = 304.
    const uint32_t rowBytes = (width * kDepth + 31) / 32 * 4;
    auto out = std::make_unique<Bytes>();
    // Highest byte first: 304 goes out as 0, 0, 1, 48.
    auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
    };
    auto put16 = [&out](uint16_t v) {
        out->push_back(uint8_t(v >> 8));
        out->push_back(uint8_t(v));
    };
    put32(1);
    put32(width);
    put32(height);
    put32(rowBytes);
    // The size of the uncompressed padded rows, not of the JPEG.
    put32(rowBytes * height);
    put32(uint32_t(jpeg.size()));
    put16(uint16_t(kDepth));
    put16(1);
    out->insert(out->end(), jpeg.begin(), jpeg.end());
    return out;
}
