#pragma once
// Builds Photoshop image resource blocks for tests: a header text and its zero
// byte, then resources (signature, id, padded Pascal name, size, padded data).
//
//   QVIrbBuilder b;                        // header "Photoshop 3.0"
//   b.Add(0x0404, iim.Bytes()).Add(0x040B, "http://x");
//   std::vector<uint8_t> app13Payload = b.Bytes();
//   QVIrbBuilder::NoHeader().Add(...)      // for TIFF tag 34377 (no header text)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QVIrbBuilder {
public:
    explicit QVIrbBuilder(std::string_view header = "Photoshop 3.0");
    // Resources only, no header text and no zero byte.
    static QVIrbBuilder NoHeader();

    QVIrbBuilder& Add(uint16_t id, std::span<const uint8_t> data, std::string_view name = {},
                      std::string_view signature = "8BIM");
    QVIrbBuilder& Add(uint16_t id, std::string_view data, std::string_view name = {},
                      std::string_view signature = "8BIM");
    // A resource whose size field says `declaredSize` but that carries only `data`
    // and no pad (a block cut by the end of its segment).
    QVIrbBuilder& AddCut(uint16_t id, uint32_t declaredSize, std::span<const uint8_t> data);
    QVIrbBuilder& Raw(std::span<const uint8_t> bytes);
    QVIrbBuilder& Raw(std::string_view bytes);

    const std::vector<uint8_t>& Bytes() const { return iBytes; }
    size_t Size() const { return iBytes.size(); }

private:
    struct NoHeaderTag {};
    explicit QVIrbBuilder(NoHeaderTag) {}
    void PutHead(uint16_t id, std::string_view name, std::string_view signature, uint32_t size);

    std::vector<uint8_t> iBytes;
};
