/*
 * Builds a resource block in one byte vector, in call order. Both Add overloads and AddCut share
 * PutHead for the fields before the data; they differ in whether the size is the real one and
 * whether a pad byte follows.
 */
#include "tests/support/QVIrbBuilder.h"

QVIrbBuilder::QVIrbBuilder(std::string_view header) {
    iBytes.assign(header.begin(), header.end());
    iBytes.push_back(0);
}

// An empty header text would still leave its zero byte, so the tag constructor is needed to start
// with no bytes at all.
QVIrbBuilder QVIrbBuilder::NoHeader() { return QVIrbBuilder(NoHeaderTag{}); }

void QVIrbBuilder::PutHead(uint16_t id, std::string_view name, std::string_view signature,
                           uint32_t size) {
    std::string sig(signature.substr(0, 4));
    // A short signature is filled with spaces, as the field is four bytes wide.
    sig.resize(4, ' ');
    iBytes.insert(iBytes.end(), sig.begin(), sig.end());
    iBytes.push_back(uint8_t(id >> 8));
    iBytes.push_back(uint8_t(id));
    const size_t nameLength = name.size() > 255 ? 255 : name.size();
    iBytes.push_back(uint8_t(nameLength));
    iBytes.insert(iBytes.end(), name.begin(), name.begin() + nameLength);
    // "ab" becomes 02 61 62 00; an empty name becomes 00 00.
    if (nameLength % 2 == 0) iBytes.push_back(0);  // length byte and name take an even count
    for (int shift = 24; shift >= 0; shift -= 8) iBytes.push_back(uint8_t(size >> shift));
}

QVIrbBuilder& QVIrbBuilder::Add(uint16_t id, std::span<const uint8_t> data, std::string_view name,
                                std::string_view signature) {
    PutHead(id, name, signature, uint32_t(data.size()));
    iBytes.insert(iBytes.end(), data.begin(), data.end());
    // The pad is not counted in the size: three data bytes declare 3 and take 4.
    if (data.size() % 2) iBytes.push_back(0);
    return *this;
}

QVIrbBuilder& QVIrbBuilder::Add(uint16_t id, std::string_view data, std::string_view name,
                                std::string_view signature) {
    return Add(id,
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
               name, signature);
}

QVIrbBuilder& QVIrbBuilder::AddCut(uint16_t id, uint32_t declaredSize,
                                   std::span<const uint8_t> data) {
    PutHead(id, {}, "8BIM", declaredSize);
    iBytes.insert(iBytes.end(), data.begin(), data.end());
    return *this;
}

QVIrbBuilder& QVIrbBuilder::Raw(std::span<const uint8_t> bytes) {
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

QVIrbBuilder& QVIrbBuilder::Raw(std::string_view bytes) {
    iBytes.insert(iBytes.end(), bytes.begin(), bytes.end());
    return *this;
}
