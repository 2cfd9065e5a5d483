/*
 * Appends IIM datasets to one byte vector in call order, and takes such bytes apart again. Text
 * and Number16 go through Data, and Data through Declared, so the plain five-byte header is
 * written in one place; Extended writes its own nine-byte header. Split and Order are static and
 * use no builder's state, so they also work on bytes that came from elsewhere.
 */
#include "tests/support/QVIimBuilder.h"

QVIimBuilder& QVIimBuilder::Text(uint8_t record, uint8_t dataset, std::string_view bytes) {
    return Data(
        record, dataset,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Data over 0x7FFF bytes belongs in Extended: the top bit of the 16-bit length is what Split reads
// as the mark of the extended form.
QVIimBuilder& QVIimBuilder::Data(uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes) {
    return Declared(record, dataset, uint16_t(bytes.size()), bytes);
}

QVIimBuilder& QVIimBuilder::Number16(uint8_t record, uint8_t dataset, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    return Data(record, dataset, bytes);
}

QVIimBuilder& QVIimBuilder::Extended(uint8_t record, uint8_t dataset,
                                     std::span<const uint8_t> bytes) {
    const uint32_t n = uint32_t(bytes.size());
    const uint8_t head[] = {0x1C,      record,           dataset,          0x80,
                            0x04,      uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                            uint8_t(n)};
    iBytes.insert(iBytes.end(), head, head + sizeof head);
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

QVIimBuilder& QVIimBuilder::Declared(uint8_t record, uint8_t dataset, uint16_t declaredLength,
                                     std::span<const uint8_t> bytes) {
    const uint8_t head[] = {0x1C, record, dataset, uint8_t(declaredLength >> 8),
                            uint8_t(declaredLength)};
    iBytes.insert(iBytes.end(), head, head + sizeof head);
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

QVIimBuilder& QVIimBuilder::Raw(std::span<const uint8_t> bytes) {
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

QVIimBuilder& QVIimBuilder::Raw(std::string_view bytes) {
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

bool QVIimBuilder::Split(std::span<const uint8_t> bytes, std::vector<Dataset>& out) {
    out.clear();
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 5 || bytes[at] != 0x1C) return false;
        // 1C 02 78 00 03 gives length 3 after a 5-byte head; 1C 02 78 80 04 00 00 00 03 gives
        // count 4, then length 3 after a 9-byte head.
        uint64_t length = uint64_t(bytes[at + 3] << 8 | bytes[at + 4]);
        size_t head = 5;
        const bool extended = (length & 0x8000) != 0;
        if (extended) {
            const size_t count = size_t(length & 0x7FFF);
            // More than eight length bytes would not fit the 64-bit `length`.
            if (count == 0 || count > 8 || bytes.size() - at - head < count) return false;
            length = 0;
            for (size_t i = 0; i < count; ++i) length = length << 8 | bytes[at + head + i];
            head += count;
        }
        // Compared with what is left, not added to `at`: an eight-byte length could wrap the sum.
        if (length > bytes.size() - at - head) return false;
        const auto* data = reinterpret_cast<const char*>(bytes.data() + at + head);
        out.push_back({bytes[at + 1], bytes[at + 2], std::string(data, size_t(length)), extended});
        at += head + size_t(length);
    }
    return true;
}

// Repeated datasets stay repeated, so two keywords 2:25 give "2:25" twice.
std::vector<std::string> QVIimBuilder::Order(const std::vector<Dataset>& datasets) {
    std::vector<std::string> out;
    for (const Dataset& d : datasets)
        out.push_back(std::to_string(d.record) + ":" + std::to_string(d.dataset));
    return out;
}
