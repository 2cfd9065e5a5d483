#include "tests/support/QVIimBuilder.h"

QVIimBuilder& QVIimBuilder::Text(uint8_t record, uint8_t dataset, std::string_view bytes) {
    return Data(record, dataset,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

QVIimBuilder& QVIimBuilder::Data(uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes) {
    return Declared(record, dataset, uint16_t(bytes.size()), bytes);
}

QVIimBuilder& QVIimBuilder::Number16(uint8_t record, uint8_t dataset, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    return Data(record, dataset, bytes);
}

QVIimBuilder& QVIimBuilder::Extended(uint8_t record, uint8_t dataset, std::span<const uint8_t> bytes) {
    const uint32_t n = uint32_t(bytes.size());
    const uint8_t head[] = {0x1C, record, dataset, 0x80, 0x04,
                            uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    iBytes.insert(iBytes.end(), head, head + sizeof head);
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

QVIimBuilder& QVIimBuilder::Declared(uint8_t record, uint8_t dataset, uint16_t declaredLength,
                                     std::span<const uint8_t> bytes) {
    const uint8_t head[] = {0x1C, record, dataset, uint8_t(declaredLength >> 8), uint8_t(declaredLength)};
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
