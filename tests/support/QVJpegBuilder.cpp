/*
 * Puts a JPEG together from three parts: the segments collected in iHead, a picture encoded by
 * libjpeg, and the trailer. The Add methods append in call order, so that order is the order in
 * the file, while SetImage and SetProgressive only store settings that Build uses. The static
 * functions walk finished bytes marker by marker to find the scan or the places to cut.
 */
#include "tests/support/QVJpegBuilder.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {
void PutMarker(std::vector<uint8_t>& out, uint16_t marker) {
    out.push_back(uint8_t(marker >> 8));
    out.push_back(uint8_t(marker));
}

void PutSegment(std::vector<uint8_t>& out, uint16_t marker, uint16_t lengthField,
                std::span<const uint8_t> data) {
    PutMarker(out, marker);
    out.push_back(uint8_t(lengthField >> 8));
    out.push_back(uint8_t(lengthField));
    out.insert(out.end(), data.begin(), data.end());
}

std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// These markers have no length field, so a walk steps over two bytes and must not read a length
// after them.
bool IsStandalone(uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD9); }
}  // namespace

QVJpegBuilder::QVJpegBuilder() = default;

QVJpegBuilder& QVJpegBuilder::SetImage(int width, int height, int quality, uint32_t seed) {
    iWidth = width;
    iHeight = height;
    iQuality = quality;
    iSeed = seed;
    return *this;
}

QVJpegBuilder& QVJpegBuilder::SetProgressive(bool progressive) {
    iProgressive = progressive;
    return *this;
}

QVJpegBuilder& QVJpegBuilder::AddSegment(uint16_t marker, std::span<const uint8_t> data) {
    // The length field counts its own two bytes, so 65,533 + 2 = 65,535 is the most it can hold.
    // The Add methods for Exif, XMP and Photoshop data end here too, and their signatures use up
    // part of that room.
    if (data.size() > 65533) throw std::length_error("segment data over 65,533 bytes");
    PutSegment(iHead, marker, uint16_t(data.size() + 2), data);
    return *this;
}

QVJpegBuilder& QVJpegBuilder::AddSegment(uint16_t marker, std::string_view data) {
    return AddSegment(marker, Bytes(data));
}

// No check of `lengthField` against the data: the walks below follow the field, not the bytes
// really there.
QVJpegBuilder& QVJpegBuilder::AddRawSegment(uint16_t marker, uint16_t lengthField,
                                            std::span<const uint8_t> data) {
    PutSegment(iHead, marker, lengthField, data);
    return *this;
}

QVJpegBuilder& QVJpegBuilder::AddRaw(std::span<const uint8_t> bytes) {
    iHead.insert(iHead.end(), bytes.begin(), bytes.end());
    return *this;
}

QVJpegBuilder& QVJpegBuilder::AddJfif() {
    static const uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
    return AddSegment(kAPP0, kJfif);
}

QVJpegBuilder& QVJpegBuilder::AddExif(std::span<const uint8_t> tiff) {
    std::vector<uint8_t> data = {'E', 'x', 'i', 'f', 0, 0};
    data.insert(data.end(), tiff.begin(), tiff.end());
    return AddSegment(kAPP1, data);
}

// The signature and its zero byte take 29 bytes, which leaves 65,504 for the packet before
// AddSegment throws.
QVJpegBuilder& QVJpegBuilder::AddXmp(std::string_view packet) {
    std::vector<uint8_t> data(kXmpSignature.begin(), kXmpSignature.end());
    data.push_back(0);
    data.insert(data.end(), packet.begin(), packet.end());
    return AddSegment(kAPP1, data);
}

// `resources` must start at the first resource, as from Resource or QVIrbBuilder::NoHeader; the
// header text is put in front here.
QVJpegBuilder& QVJpegBuilder::AddPhotoshop(std::span<const uint8_t> resources) {
    std::vector<uint8_t> data = {'P', 'h', 'o', 't', 'o', 's', 'h',
                                 'o', 'p', ' ', '3', '.', '0', 0};
    data.insert(data.end(), resources.begin(), resources.end());
    return AddSegment(kAPP13, data);
}

// Transform 1 has to agree with EncodeImage, where libjpeg's defaults turn RGB input into YCbCr.
QVJpegBuilder& QVJpegBuilder::AddAdobe() {
    static const uint8_t kAdobe[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
    return AddSegment(kAPP14, kAdobe);
}

QVJpegBuilder& QVJpegBuilder::AddTrailer(std::span<const uint8_t> bytes) {
    iTrailer.insert(iTrailer.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> QVJpegBuilder::Build() const {
    const std::vector<uint8_t> image = EncodeImage(iWidth, iHeight, iQuality, iSeed, iProgressive);
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.insert(out.end(), iHead.begin(), iHead.end());
    // The encoded picture brings its own start-of-image marker; its two bytes are skipped because
    // `out` already has one.
    out.insert(out.end(), image.begin() + 2, image.end());
    out.insert(out.end(), iTrailer.begin(), iTrailer.end());
    return out;
}

std::vector<uint8_t> QVJpegBuilder::EncodeImage(int width, int height, int quality, uint32_t seed,
                                                bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager must be in place before jpeg_create_compress, which reports its own errors
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Must follow jpeg_set_defaults, which turns the JFIF header on for YCbCr output. Left on, it
    // would add a second APP0 next to that of AddJfif.
    cinfo.write_JFIF_header = FALSE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);

    // Smooth colours with some noise: real-looking entropy data of a
    // predictable size.
    std::vector<uint8_t> row(size_t(width) * 3);
    // The pixels depend only on the size and the seed, so the same settings give the same picture
    // each time.
    uint32_t state = seed * 2654435761u + 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Taken from the high bits, as the low bits of such a generator repeat quickly. Noise
            // runs from -32 to 31: at x = 32 of width 64 the red base is 127, so red lies between
            // 95 and 158.
            const int noise = int((state >> 24) & 0x3F) - 32;
            row[size_t(x) * 3] =
                uint8_t(std::clamp((x * 255) / std::max(width, 1) + noise, 0, 255));
            row[size_t(x) * 3 + 1] =
                uint8_t(std::clamp((y * 255) / std::max(height, 1) + noise, 0, 255));
            row[size_t(x) * 3 + 2] = uint8_t(std::clamp(int(seed * 37 % 256) + noise, 0, 255));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // `buffer` and `size` are final only after jpeg_finish_compress. The memory belongs to the
    // caller, and jpeg_destroy_compress does not release it, hence the free below.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Starts after the two start-of-image bytes without checking them. A byte other than FF where a
// marker should be, or a length leading past the end, gives the size, and ScanData is then empty.
size_t QVJpegBuilder::FindScanStart(std::span<const uint8_t> jpeg) {
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF) return jpeg.size();
        const uint8_t code = jpeg[pos + 1];
        if (code == 0xFF) {
            // One byte only: the second FF may itself be the first byte of the marker.
            ++pos;
            continue;
        }
        if (code == 0xDA) return pos;
        if (IsStandalone(code)) {
            pos += 2;
            continue;
        }
        const size_t length = (size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        // The length covers its own two bytes but not the marker: a field of 00 10 moves 18 bytes
        // on.
        pos += 2 + length;
    }
    return jpeg.size();
}

std::vector<uint8_t> QVJpegBuilder::ScanData(std::span<const uint8_t> jpeg) {
    const size_t start = FindScanStart(jpeg);
    return std::vector<uint8_t>(jpeg.begin() + std::ptrdiff_t(start), jpeg.end());
}

std::vector<uint8_t> QVJpegBuilder::Resource(uint16_t id, std::span<const uint8_t> data) {
    std::vector<uint8_t> out = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), 0, 0};
    const uint32_t size = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(size >> shift));
    out.insert(out.end(), data.begin(), data.end());
    // The head is 12 bytes, so the parity of `out` is that of the data.
    if (out.size() % 2) out.push_back(0);
    return out;
}

std::vector<size_t> QVJpegBuilder::SegmentBoundaries(std::span<const uint8_t> jpeg) {
    std::vector<size_t> cuts = {0, 2};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        if (IsStandalone(jpeg[pos + 1]) || jpeg[pos + 1] == 0xFF) {
            pos += jpeg[pos + 1] == 0xFF ? 1 : 2;
        } else {
            pos += 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
        }
        // Each fill byte adds a cut of its own, while a position past the end is dropped.
        if (pos <= jpeg.size()) cuts.push_back(pos);
    }
    return cuts;
}
