#include "tests/support/QVFormatForms.h"

#include <zlib.h>

#include <QDir>
#include <QFile>

#include "formats/QVXmpPacketCheck.h"

namespace QVFormatForms {

namespace {

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void PutLE16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutLE32(Bytes& out, uint32_t value) {
    PutLE16(out, value & 0xFFFF);
    PutLE16(out, value >> 16);
}

void PutBE32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A JPEG 2000 box: its length (itself included), its type, its content.
void PutBox(Bytes& out, std::string_view type, const Bytes& content) {
    PutBE32(out, uint32_t(8 + content.size()));
    Append(out, type);
    out.insert(out.end(), content.begin(), content.end());
}

Bytes Deflated(std::string_view text) {
    Bytes out(compressBound(uLong(text.size())) + 16);
    z_stream stream{};
    // Raw deflate, as a zip entry holds it.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int done = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return done == Z_STREAM_END ? out : Bytes();
}

// One zip entry: its local header and data, and its central directory record.
struct ZipEntry {
    std::string_view name;
    uint16_t method;  // 0 stored, 8 deflated
    Bytes data;
    uint32_t crc;
    uint64_t uncompressed;
};

void PutEntryHead(Bytes& out, const ZipEntry& entry) {
    PutLE16(out, 20);  // version needed
    PutLE16(out, 0);   // flags
    PutLE16(out, entry.method);
    PutLE32(out, 0);  // time and date
    PutLE32(out, entry.crc);
    PutLE32(out, uint32_t(entry.data.size()));
    PutLE32(out, uint32_t(entry.uncompressed));
    PutLE16(out, uint32_t(entry.name.size()));
    PutLE16(out, 0);  // extra field
}

}  // namespace

Bytes GifWithXmp(std::string_view data, uint32_t commentSubBlocks) {
    Bytes gif;
    Append(gif, "GIF89a");
    PutLE16(gif, 1);  // width
    PutLE16(gif, 1);  // height
    // A global colour table of two colours, black and white.
    gif.insert(gif.end(), {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
    if (commentSubBlocks > 0) {
        gif.insert(gif.end(), {0x21, 0xFE});
        for (uint32_t i = 0; i < commentSubBlocks; ++i) gif.insert(gif.end(), {0x01, '.'});
        gif.push_back(0x00);
    }
    // The image: position and size, no local table, code size 2, one
    // sub-block of LZW data, the empty sub-block.
    gif.insert(gif.end(), {0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                           0x44, 0x01, 0x00});
    gif.insert(gif.end(), {0x21, 0xFF, 0x0B});
    Append(gif, "XMP DataXMP");
    Append(gif, data);
    // The magic trailer: 1, 255 down to 1, and two zeros.
    gif.push_back(0x01);
    for (int value = 0xFF; value > 0; --value) gif.push_back(uint8_t(value));
    gif.insert(gif.end(), {0x00, 0x00});
    gif.push_back(0x3B);
    return gif;
}

Bytes Jp2WithXmp(std::string_view packet) {
    Bytes jp2;
    PutBox(jp2, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    Bytes type;
    Append(type, "jp2 ");
    PutBE32(type, 0);
    Append(type, "jp2 ");
    PutBox(jp2, "ftyp", type);
    // Image header: 1 x 1, one component of 8 bits, wavelet; sRGB.
    Bytes image;
    PutBE32(image, 1);
    PutBE32(image, 1);
    image.insert(image.end(), {0x00, 0x01, 0x07, 0x07, 0x00, 0x00});
    Bytes header;
    PutBox(header, "ihdr", image);
    PutBox(header, "colr", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11});
    PutBox(jp2, "jp2h", header);
    Bytes xmp = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    Append(xmp, packet);
    PutBox(jp2, "uuid", xmp);
    PutBox(jp2, "jp2c", {0xFF, 0x4F, 0xFF, 0xD9});
    return jp2;
}

Bytes UcfClaiming(uint64_t claimed) {
    const std::string_view mimetype = "application/vnd.adobe.indesign-idml-package";
    const std::string metadata = QVXmpBombs::PlainPacket("Package caption");
    const ZipEntry entries[] = {
        {"mimetype", 0, Bytes(mimetype.begin(), mimetype.end()),
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(mimetype.data()), uInt(mimetype.size()))),
         mimetype.size()},
        {"META-INF/metadata.xml", 8, Deflated(metadata),
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(metadata.data()), uInt(metadata.size()))),
         claimed},
    };
    Bytes zip;
    std::vector<uint32_t> offsets;
    for (const ZipEntry& entry : entries) {
        offsets.push_back(uint32_t(zip.size()));
        PutLE32(zip, 0x04034B50);
        PutEntryHead(zip, entry);
        Append(zip, entry.name);
        zip.insert(zip.end(), entry.data.begin(), entry.data.end());
    }
    const uint32_t directory = uint32_t(zip.size());
    for (size_t i = 0; i < std::size(entries); ++i) {
        PutLE32(zip, 0x02014B50);
        PutLE16(zip, 20);  // version made by
        PutEntryHead(zip, entries[i]);
        PutLE16(zip, 0);  // comment
        PutLE16(zip, 0);  // disk
        PutLE16(zip, 0);  // internal attributes
        PutLE32(zip, 0);  // external attributes
        PutLE32(zip, offsets[i]);
        Append(zip, entries[i].name);
    }
    const uint32_t directoryBytes = uint32_t(zip.size()) - directory;
    PutLE32(zip, 0x06054B50);
    PutLE16(zip, 0);
    PutLE16(zip, 0);
    PutLE16(zip, uint32_t(std::size(entries)));
    PutLE16(zip, uint32_t(std::size(entries)));
    PutLE32(zip, directoryBytes);
    PutLE32(zip, directory);
    PutLE16(zip, 0);  // comment
    return zip;
}

std::string UnmarkedDeepPacket(int levels) {
    std::string out;
    out.reserve(size_t(levels) * 3);
    for (int i = 0; i < levels; ++i) out += "<a>";
    return out;
}

std::vector<Form> HostileForms(int levels) {
    const Bytes ucf = UcfClaiming();
    return {
        {"gif-unmarked-deep.gif", GifWithXmp(UnmarkedDeepPacket(levels))},
        {"ucf-claims-3-gib.zip", ucf},
        {"ucf-named-as-png.png", ucf},
        {"ucf-named-as-jpeg.jpg", ucf},
    };
}

QStringList WriteForms(const QString& folder, int levels) {
    if (!QDir().mkpath(folder)) return {};
    std::vector<Form> forms = HostileForms(levels);
    // Bytes that hold no mark and close nothing, read by the handler as
    // sub-blocks of 255 bytes (as few as the walk's cap lets through): only
    // the byte cap refuses it.
    forms.push_back({"gif-over-byte-cap.gif",
                     GifWithXmp(std::string(QVXmpPacketCheck::kMaxPacketBytes + 1, '\xFE'))});
    return QVXmpCrashForms::WriteInto(folder, forms);
}

}  // namespace QVFormatForms
