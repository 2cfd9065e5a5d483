#pragma once
// Builds IPTC-IIM dataset bytes for tests: 1C, record, dataset, length, data.
//
//   QVIimBuilder b;
//   b.Text(2, 120, "Caption").Text(2, 25, "one").Text(2, 25, "two");
//   std::vector<uint8_t> iim = b.Bytes();

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QVIimBuilder {
public:
    // A dataset with a 16-bit length (the usual form).
    QVIimBuilder& Text(uint8_t record, uint8_t dataset, std::string_view bytes);
    QVIimBuilder& Data(uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes);
    // A 16-bit big-endian number with length 2 (1:00, 2:00).
    QVIimBuilder& Number16(uint8_t record, uint8_t dataset, uint16_t value);
    // The extended-length form: length field 0x8000 | 4, then a 32-bit length.
    QVIimBuilder& Extended(uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes);
    // A header that declares `declaredLength` but carries only `bytes` (cut data).
    QVIimBuilder& Declared(uint8_t record, uint8_t dataset, uint16_t declaredLength,
                           std::span<const uint8_t> bytes);
    // Any bytes as they stand (junk, padding).
    QVIimBuilder& Raw(std::span<const uint8_t> bytes);
    QVIimBuilder& Raw(std::string_view bytes);

    const std::vector<uint8_t>& Bytes() const { return iBytes; }

    // One dataset of written IIM bytes, as Split finds it.
    struct Dataset {
        uint8_t record;
        uint8_t dataset;
        std::string data;
        bool extended;  // the length came in the extended form
    };
    // Splits IIM bytes into datasets without the reader under test. Answers
    // false (with what it found up to there) when the bytes are not a clean
    // sequence of datasets: junk, a cut header, a length past the end.
    static bool Split(std::span<const uint8_t> bytes, std::vector<Dataset>& out);
    // "record:dataset" of each dataset, in order ("1:0", "2:120").
    static std::vector<std::string> Order(const std::vector<Dataset>& datasets);
    size_t Size() const { return iBytes.size(); }

private:
    std::vector<uint8_t> iBytes;
};
