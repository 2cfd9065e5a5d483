#pragma once
// A Photoshop thumbnail resource (0x040C of the image resource block): a
// 28-byte head (format, width, height, row bytes, total and compressed
// sizes, bits per pixel, planes; big-endian) followed by a JPEG.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class NimbPixMap;

class QVIrbThumbnail {
public:
    using Bytes = std::vector<uint8_t>;

    // The JPEG the resource holds (its stated length cut to what the stream
    // holds); none when the head is not whole.
    static std::optional<std::span<const uint8_t>> JpegOf(std::span<const uint8_t> stream);
    // The picture as a resource, its JPEG written at `quality`; null for a
    // null picture or when it cannot be compressed.
    static std::unique_ptr<Bytes> Make(const NimbPixMap* picture, int quality);
};
