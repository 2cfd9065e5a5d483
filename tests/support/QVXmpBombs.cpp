#include "tests/support/QVXmpBombs.h"

#include <QBuffer>
#include <QImage>
#include <QString>
#include <algorithm>

#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"

namespace QVXmpBombs {

namespace {

constexpr std::string_view kGuid = "0123456789ABCDEF0123456789ABCDEF";

std::string Wrap(std::string_view body, std::string_view caption, std::string_view extra = {}) {
    std::string out =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"";
    out += extra;
    out += "><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
    out += caption;
    out += "</rdf:li></rdf:Alt></dc:description>";
    out += body;
    out += "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    return out;
}

void PutU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

std::string NestedPacket(int levels, bool closed, std::string_view caption) {
    // Structures inside structures: sound RDF at any depth, so the toolkit
    // builds the whole tree rather than stopping at the first element.
    constexpr std::string_view kOpen = "<xmpNote:n rdf:parseType=\"Resource\">";
    constexpr std::string_view kClose = "</xmpNote:n>";
    std::string body;
    body.reserve(size_t(levels) * (kOpen.size() + kClose.size()) + 64);
    for (int i = 0; i < levels; ++i) body += kOpen;
    if (closed)
        for (int i = 0; i < levels; ++i) body += kClose;
    return Wrap(body, caption);
}

std::string PlainPacket(std::string_view caption) { return Wrap({}, caption); }

std::string DuplicatedPropertyPacket(std::string_view caption) {
    const std::string title =
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Twice</rdf:li></rdf:Alt></dc:title>";
    return Wrap(title + title, caption);
}

std::string Widened(std::string_view packet, int unitBytes, bool bigEndian, bool mark) {
    QList<uint> codes = QString::fromUtf8(packet.data(), qsizetype(packet.size())).toUcs4();
    if (mark) codes.prepend(0xFEFF);
    std::string out;
    auto put = [&](uint32_t unit) {
        for (int i = 0; i < unitBytes; ++i) {
            const int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
            out.push_back(char(uint8_t(unit >> shift)));
        }
    };
    for (const uint code : codes) {
        if (unitBytes == 2 && code > 0xFFFF) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

Bytes JpegWithExtendedXmp(std::string_view extended, bool reversed, uint32_t claimed) {
    const std::string standard =
        Wrap({}, "Standard caption", " xmpNote:HasExtendedXMP=\"" + std::string(kGuid) + "\"");
    QVJpegBuilder builder;
    builder.SetImage(64, 48);
    builder.AddXmp(standard);
    // Signature, GUID, full length and offset before each chunk's data.
    constexpr std::string_view kSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
    constexpr size_t kChunk = 65000;
    std::vector<Bytes> segments;
    for (size_t offset = 0; offset < extended.size(); offset += kChunk) {
        Bytes data(kSignature.begin(), kSignature.end());
        data.insert(data.end(), kGuid.begin(), kGuid.end());
        PutU32(data, claimed ? claimed : uint32_t(extended.size()));
        PutU32(data, uint32_t(offset));
        const std::string_view piece = extended.substr(offset, kChunk);
        data.insert(data.end(), piece.begin(), piece.end());
        segments.push_back(std::move(data));
    }
    if (reversed) std::reverse(segments.begin(), segments.end());
    for (const Bytes& segment : segments) builder.AddSegment(QVJpegBuilder::kAPP1, segment);
    return builder.Build();
}

Bytes JpegWithXmp(std::string_view packet) {
    return QVJpegBuilder().SetImage(64, 48).AddXmp(packet).Build();
}

Bytes TiffWithXmp(std::string_view packet) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    tiff.Bytes(ifd0, 700, 1, Bytes(packet.begin(), packet.end()));
    return tiff.Build();
}

Bytes PngWithXmp(std::string_view packet) {
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Bytes png(encoded.begin(), encoded.end());
    // Keyword, compression flag and method, empty language and translation.
    Bytes chunk;
    const std::string_view type = "iTXt";
    chunk.insert(chunk.end(), type.begin(), type.end());
    const std::string_view keyword{"XML:com.adobe.xmp\0\0\0\0\0", 22};
    chunk.insert(chunk.end(), keyword.begin(), keyword.end());
    chunk.insert(chunk.end(), packet.begin(), packet.end());
    Bytes whole;
    PutU32(whole, uint32_t(chunk.size() - 4));
    whole.insert(whole.end(), chunk.begin(), chunk.end());
    PutU32(whole, Crc32(chunk.data(), chunk.size()));
    // After the signature (8 bytes) and the header chunk (25 bytes).
    png.insert(png.begin() + 33, whole.begin(), whole.end());
    return png;
}

Bytes PsdWithXmp(std::string_view packet) {
    Bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    psd.insert(psd.end(), {0, 1});        // channels
    PutU32(psd, 4);                       // height
    PutU32(psd, 4);                       // width
    psd.insert(psd.end(), {0, 8, 0, 1});  // depth 8, grayscale
    PutU32(psd, 0);                       // colour mode data
    Bytes resource = {'8', 'B', 'I', 'M', 0x04, 0x24, 0, 0};
    PutU32(resource, uint32_t(packet.size()));
    resource.insert(resource.end(), packet.begin(), packet.end());
    if (packet.size() & 1) resource.push_back(0);
    PutU32(psd, uint32_t(resource.size()));
    psd.insert(psd.end(), resource.begin(), resource.end());
    PutU32(psd, 0);                 // layers
    psd.insert(psd.end(), {0, 0});  // raw image data
    psd.insert(psd.end(), 16, uint8_t(0x80));
    return psd;
}

}  // namespace QVXmpBombs
