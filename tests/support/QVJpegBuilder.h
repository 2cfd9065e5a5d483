#pragma once
// Builds real, decodable JPEG files with chosen marker segments in front of
// the image, for the segment-list tests and the benchmark.
//
//   auto bytes = QVJpegBuilder().AddExif(tiff).AddPhotoshop(irb).Build();
//
// The image part comes from libjpeg (no JFIF header of its own), so the
// segments added here are the only application segments in the file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QVJpegBuilder {
public:
    // Start-of-scan, end-of-image and the application markers in use.
    static constexpr uint16_t kSOS = 0xFFDA;
    static constexpr uint16_t kEOI = 0xFFD9;
    static constexpr uint16_t kAPP0 = 0xFFE0;
    static constexpr uint16_t kAPP1 = 0xFFE1;
    static constexpr uint16_t kAPP13 = 0xFFED;
    static constexpr uint16_t kAPP14 = 0xFFEE;
    static constexpr uint16_t kCOM = 0xFFFE;
    // The XMP namespace signature of JPEG APP1 segments (without its zero byte).
    static constexpr std::string_view kXmpSignature = "http://ns.adobe.com/xap/1.0/";

    QVJpegBuilder();

    // Size and look of the encoded picture; the seed varies the pixels.
    QVJpegBuilder& SetImage(int width, int height, int quality = 85, uint32_t seed = 1);
    QVJpegBuilder& SetProgressive(bool progressive);

    // A segment with any marker and data (the length field is computed).
    QVJpegBuilder& AddSegment(uint16_t marker, std::span<const uint8_t> data);
    QVJpegBuilder& AddSegment(uint16_t marker, std::string_view data);
    // A segment written with a length field of our choice (broken files).
    QVJpegBuilder& AddRawSegment(uint16_t marker, uint16_t lengthField,
                                 std::span<const uint8_t> data);
    // Bytes put between the segments as they stand (fill bytes, junk).
    QVJpegBuilder& AddRaw(std::span<const uint8_t> bytes);
    QVJpegBuilder& AddJfif();
    // "Exif" 00 00 and the TIFF structure given.
    QVJpegBuilder& AddExif(std::span<const uint8_t> tiff);
    QVJpegBuilder& AddXmp(std::string_view packet);
    // "Photoshop 3.0" 00 and the resource block given (no splitting).
    QVJpegBuilder& AddPhotoshop(std::span<const uint8_t> resources);
    // Adobe APP14 (colour transform 1: YCbCr).
    QVJpegBuilder& AddAdobe();
    // Bytes appended after the end-of-image marker.
    QVJpegBuilder& AddTrailer(std::span<const uint8_t> bytes);

    std::vector<uint8_t> Build() const;

    // A plain encoded picture: SOI, tables, scan, EOI.
    static std::vector<uint8_t> EncodeImage(int width, int height, int quality, uint32_t seed,
                                            bool progressive = false);
    // Offset of the first start-of-scan marker, or the size when there is none.
    static size_t FindScanStart(std::span<const uint8_t> jpeg);
    // The bytes from the first start-of-scan marker to the end of the data.
    static std::vector<uint8_t> ScanData(std::span<const uint8_t> jpeg);
    // One resource of an image resource block ('8BIM', id, empty name, data).
    static std::vector<uint8_t> Resource(uint16_t id, std::span<const uint8_t> data);
    // Offsets at which each segment before the scan begins (marker positions),
    // then the scan start: the places where a truncation test cuts.
    static std::vector<size_t> SegmentBoundaries(std::span<const uint8_t> jpeg);

private:
    std::vector<uint8_t> iHead;  // everything between SOI and the image's own tables
    std::vector<uint8_t> iTrailer;
    int iWidth = 64;
    int iHeight = 48;
    int iQuality = 85;
    uint32_t iSeed = 1;
    bool iProgressive = false;
};
