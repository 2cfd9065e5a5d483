/*
 * Makes picture files in memory, either with Qt's image writers, sometimes patching the bytes they
 * produce, or by laying out PNG, TIFF and Photoshop structures field by field. The hand-made
 * formats share small helpers that append integers in a chosen byte order, deflate repeated rows
 * and frame chunks or resources. Offsets are worked out before anything is appended, so the order
 * of the appends must match that arithmetic. Sizes that a header claims need not agree with the
 * data behind it, since some pictures depend on the difference.
 */
#include "tests/support/QVPictureFixtures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

// The value 0x1234 is appended as 12 34 when `big` is set and as 34 12 otherwise.
void Put16(QByteArray& out, uint16_t v, bool big) {
    if (big) {
        out.append(char(v >> 8)).append(char(v));
    } else {
        out.append(char(v)).append(char(v >> 8));
    }
}

void Put32(QByteArray& out, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) out.append(char(v >> (big ? 24 - 8 * i : 8 * i)));
}

// `count` copies of `row` deflated as one zlib stream.
QByteArray DeflateRows(const QByteArray& row, uint64_t count) {
    // Only one row and a 64 KB output buffer are held besides the compressed result, so a very
    // tall picture needs no memory for its raw pixels. A `count` of zero never enters the loop and
    // gives no bytes at all, not even an empty zlib stream.
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return {};
    QByteArray out;
    std::vector<unsigned char> chunk(1 << 16);
    for (uint64_t i = 0; i < count; ++i) {
        // zlib moves next_in and avail_in forward as it reads, so both are set again to feed the
        // same row once more.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = uInt(row.size());
        // Only the last row finishes the stream; finishing earlier would end it before the other
        // rows were added.
        const int flush = i + 1 == count ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means more may be waiting, so deflate is called again with an empty
        // one. The loop stops once a call leaves room in the buffer.
        do {
            stream.next_out = chunk.data();
            stream.avail_out = uInt(chunk.size());
            (void)deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()),
                       qsizetype(chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in != 0));
    }
    deflateEnd(&stream);
    return out;
}

uint32_t Crc(const QByteArray& typed) {
    return uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    // The length counts the data alone, while the checksum below covers the type and the data.
    Put32(chunk, uint32_t(data.size()), true);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    Put32(chunk, Crc(typed), true);
    return chunk;
}

// One image resource: signature, id, empty name (padded), size, data (padded).
QByteArray Resource(uint16_t id, const QByteArray& data) {
    QByteArray out("8BIM");
    Put16(out, id, true);
    out.append(char(0)).append(char(0));
    Put32(out, uint32_t(data.size()), true);
    out += data;
    // The padding byte comes after the size was written and is not counted in it: 5 bytes of data
    // are recorded as 5 but take up 6.
    if (data.size() % 2) out.append(char(0));
    return out;
}

// A TIFF entry of one SHORT or LONG value, or of a value elsewhere.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// Writes a little-endian directory of 2 + 12 x entries + 4 bytes, a size the callers use to place
// what follows. Entries are written in the order given, so callers list them by ascending tag as
// TIFF requires.
QByteArray TiffDirectory(const std::vector<Entry>& entries) {
    QByteArray out;
    Put16(out, uint16_t(entries.size()), false);
    for (const Entry& e : entries) {
        Put16(out, e.tag, false);
        Put16(out, e.type, false);
        Put32(out, e.count, false);
        // A single SHORT sits in the first two bytes of the four-byte field, with zeros after it.
        // Three SHORTs do not fit, so their entry carries an offset instead.
        if (e.type == 3 && e.count == 1) {
            Put16(out, uint16_t(e.value), false);
            Put16(out, 0, false);
        } else {
            Put32(out, e.value, false);
        }
    }
    // A next-directory offset of zero ends the chain.
    Put32(out, 0, false);
    return out;
}

// The size a JPEG's header gives, without decoding it.
QSize JpegSize(const QByteArray& jpeg) {
    // QBuffer needs a byte array it may modify, hence the copy. Data that is not a readable JPEG
    // gives an invalid size.
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").size();
}

}  // namespace

QByteArray QVPictureFixtures::Jpeg(QSize size, bool progressive, QColor colour) {
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull()) return {};
    image.fill(colour);
    {
        // The inner block ends the painter before the image is handed to the writer.
        QPainter painter(&image);
        QLinearGradient band(0, 0, size.width(), 0);
        band.setColorAt(0, Qt::white);
        band.setColorAt(1, colour.darker());
        // The band covers the middle third: for a height of 48, rows 16 to 31.
        painter.fillRect(0, size.height() / 3, size.width(), size.height() / 3, band);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(60);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? out : QByteArray();
}

QByteArray QVPictureFixtures::ClaimedProgressiveJpeg(QSize claimed) {
    QByteArray jpeg = Jpeg(QSize(64, 48), true);
    // FF C2 starts a progressive frame header. Only its size fields are overwritten, so the
    // compressed data remains that of a 64 x 48 picture.
    const qsizetype frame = jpeg.indexOf("\xFF\xC2");
    if (frame < 0) return {};
    // Marker, length, precision, then height and width.
    jpeg[frame + 5] = char(claimed.height() >> 8);
    // Each dimension has 16 bits, high byte first: a height of 20000 is 0x4E20, stored as 4E 20.
    // Anything above 65535 loses its upper bits.
    jpeg[frame + 6] = char(claimed.height());
    jpeg[frame + 7] = char(claimed.width() >> 8);
    jpeg[frame + 8] = char(claimed.width());
    return jpeg;
}

QByteArray QVPictureFixtures::EmptyScansJpeg(QSize size, int scans) {
    QByteArray jpeg = Jpeg(size, true);
    const qsizetype frame = jpeg.indexOf("\xFF\xC2");
    // The last FF D9 is the end-of-image marker. The new scans must go in front of it, because a
    // decoder stops there.
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    if (frame < 0 || end < 0) return {};
    // Marker, length, precision, height, width, then the components: an
    // identifier and two bytes more each.
    const int components = uint8_t(jpeg[frame + 9]);
    QByteArray scan("\xFF\xDA", 2);
    // The scan length covers itself (2), the component count (1), two bytes a component and the
    // three closing bytes. With three components that is 12, or 14 with the marker.
    scan.append(char(0)).append(char(6 + 2 * components)).append(char(components));
    // Component identifiers stand three bytes apart in the frame header and are copied, since a
    // scan may only name components the frame declares. The zero selects entropy tables 0.
    for (int c = 0; c < components; ++c) scan.append(jpeg[frame + 10 + 3 * c]).append(char(0));
    // Spectral selection 0 to 0, no successive approximation.
    scan.append(char(0)).append(char(0)).append(char(0));
    jpeg.insert(end, scan.repeated(scans));
    return jpeg;
}

QByteArray QVPictureFixtures::DeepPng(uint32_t side) {
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    Put32(header, side, true);
    Put32(header, side, true);
    // 16 bits, RGB, deflate, adaptive filters, not interlaced.
    header.append(char(16)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    out += PngChunk("IHDR", header);
    // Each row: filter type 0 and six bytes a pixel.
    const QByteArray row(qsizetype(1 + uint64_t(side) * 6), '\0');
    // A side of 1000 makes rows of 6001 bytes, deflated 1000 times over as one stream, so the data
    // matches what the header promises.
    out += PngChunk("IDAT", DeflateRows(row, side));
    out += PngChunk("IEND", {});
    return out;
}

QByteArray QVPictureFixtures::ManySamplesTiff() {
    constexpr uint32_t kWidth = 65535, kHeight = 900, kSamples = 65535;
    // With 8-bit samples, one row claims 65,535 x 65,535 = 4,294,836,225 bytes, just under 2^32,
    // while the strip's byte count is only 16. 65,535 is also the most a SHORT can hold.
    const std::vector<Entry> entries = {
        {256, 4, 1, kWidth},   {257, 4, 1, kHeight}, {258, 3, 1, 8},
        {259, 3, 1, 1},        {262, 3, 1, 2},       {273, 4, 1, 0},
        {277, 3, 1, kSamples}, {278, 4, 1, kHeight}, {279, 4, 1, 16},
    };
    QByteArray out("II*\0", 4);
    Put32(out, 8, false);
    const uint32_t strip = uint32_t(8 + 2 + 12 * entries.size() + 4);
    std::vector<Entry> placed = entries;
    // Index 5 is the strip offset entry (tag 273), so reordering the list would patch the wrong
    // tag. With nine entries the strip starts at 8 + 2 + 108 + 4 = 122.
    placed[5].value = strip;
    out += TiffDirectory(placed);
    out += QByteArray(16, '\0');
    return out;
}

QByteArray QVPictureFixtures::DeflateTiff(QSize size, const QByteArray& preview) {
    constexpr uint32_t kRowsPerStrip = 64;
    const uint32_t width = uint32_t(size.width());
    const uint32_t height = uint32_t(size.height());
    // Rounds up, so 130 rows need (130 + 63) / 64 = 3 strips. The shared strip always holds 64
    // full rows, even where fewer remain for the last one.
    const uint32_t strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
    // One strip of black rows; every strip points at the same bytes.
    const QByteArray stripData =
        DeflateRows(QByteArray(qsizetype(uint64_t(width) * 3 * kRowsPerStrip), '\0'), 1);
    QByteArray resources;
    if (!preview.isEmpty()) {
        resources = Resource(0x040C, ThumbnailResource(preview, JpegSize(preview)));
    }
    // This count must equal the number of entries listed below, as every later offset depends on
    // it. Eleven entries put the first value at 146, twelve at 158.
    const uint16_t entryCount = resources.isEmpty() ? 11 : 12;
    const uint32_t afterDirectory = 8 + 2 + 12 * uint32_t(entryCount) + 4;
    const uint32_t bitsAt = afterDirectory;
    // Three SHORTs take 6 bytes, and the other 2 are the zero SHORT written after them below.
    const uint32_t offsetsAt = bitsAt + 6 + 2;
    const uint32_t countsAt = offsetsAt + 4 * strips;
    const uint32_t resourcesAt = countsAt + 4 * strips;
    const uint32_t dataAt = resourcesAt + uint32_t(resources.size());
    std::vector<Entry> entries = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, 3, bitsAt},
        {259, 3, 1, 8},
        {262, 3, 1, 2},
        {273, 4, strips, offsetsAt},
        {277, 3, 1, 3},
        {278, 4, 1, kRowsPerStrip},
        {279, 4, strips, countsAt},
        {284, 3, 1, 1},
        {296, 3, 1, 1},
    };
    // Tag 34377 is higher than the others, so adding it at the end keeps the directory in
    // ascending order.
    if (!resources.isEmpty())
        entries.push_back({34377, 7, uint32_t(resources.size()), resourcesAt});
    QByteArray out("II*\0", 4);
    Put32(out, 8, false);
    out += TiffDirectory(entries);
    for (int i = 0; i < 3; ++i) Put16(out, 8, false);
    Put16(out, 0, false);
    // From here the appends follow the offsets computed above: strip offsets, strip byte counts,
    // resources, then the one strip that all the offsets share.
    for (uint32_t i = 0; i < strips; ++i) Put32(out, dataAt, false);
    for (uint32_t i = 0; i < strips; ++i) Put32(out, uint32_t(stripData.size()), false);
    out += resources;
    out += stripData;
    return out;
}

QByteArray QVPictureFixtures::ThumbnailResource(const QByteArray& jpeg, QSize size) {
    // Rows of 24-bit pixels are rounded up to a multiple of four bytes: a width of 101 needs 303
    // and gets 304. The fields form a 28-byte header in front of the JPEG.
    const uint32_t rowBytes = (uint32_t(size.width()) * 24 + 31) / 32 * 4;
    QByteArray out;
    Put32(out, 1, true);  // JPEG, RGB
    Put32(out, uint32_t(size.width()), true);
    Put32(out, uint32_t(size.height()), true);
    Put32(out, rowBytes, true);
    Put32(out, rowBytes * uint32_t(size.height()), true);
    Put32(out, uint32_t(jpeg.size()), true);
    Put16(out, 24, true);
    Put16(out, 1, true);
    return out + jpeg;
}

// Writes the sections in the fixed order the format needs: header, colour mode data, image
// resources, layers and masks, composite. The thumbnail's size is read from its own JPEG header,
// so it need not be related to `size`.
QByteArray QVPictureFixtures::Psd(QSize size, QColor colour, const QByteArray& thumbnail,
                                  uint16_t thumbnailId, bool packBits, const QByteArray& xmp) {
    const uint32_t width = uint32_t(size.width());
    const uint32_t height = uint32_t(size.height());
    QByteArray out("8BPS");
    Put16(out, 1, true);
    out += QByteArray(6, '\0');
    Put16(out, 3, true);  // channels
    Put32(out, height, true);
    Put32(out, width, true);
    Put16(out, 8, true);  // depth
    Put16(out, 3, true);  // RGB
    Put32(out, 0, true);  // colour mode data
    QByteArray resources;
    if (!thumbnail.isEmpty()) {
        resources = Resource(thumbnailId, ThumbnailResource(thumbnail, JpegSize(thumbnail)));
    }
    if (!xmp.isEmpty()) resources += Resource(0x0424, xmp);
    Put32(out, uint32_t(resources.size()), true);
    out += resources;
    Put32(out, 0, true);  // layers and masks
    Put16(out, packBits ? 1 : 0, true);
    const int values[3] = {colour.red(), colour.green(), colour.blue()};
    if (!packBits) {
        // The composite is planar: all the red bytes, then all the green, then all the blue.
        for (int value : values)
            out += QByteArray(qsizetype(uint64_t(width) * height), char(value));
        return out;
    }
    // Runs of up to 128 equal bytes: a header of 1 - run, then the byte.
    QByteArray rows[3];
    // Rows of one channel are identical, so each channel is packed once. A width of 300 splits
    // into runs of 128, 128 and 44 with headers 129, 129 and 213. A final run of 1 gets header 0,
    // which PackBits reads as one literal byte, so it still decodes correctly.
    for (int c = 0; c < 3; ++c) {
        for (uint32_t left = width; left > 0;) {
            const uint32_t run = std::min<uint32_t>(left, 128);
            rows[c].append(char(uint8_t(257 - run))).append(char(values[c]));
            left -= run;
        }
    }
    // The packed size of every row, channel by channel, comes before any of the packed data. For a
    // width of 300 each entry is 6.
    for (int c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < height; ++y) Put16(out, uint16_t(rows[c].size()), true);
    for (int c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < height; ++y) out += rows[c];
    return out;
}

QByteArray QVPictureFixtures::Nef(const char* caption) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    const int sub = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    tiff.Ascii(ifd0, 271, "NIKON CORPORATION");
    tiff.Pointer(ifd0, 330, sub);
    tiff.Longs(sub, 259, {6});
    tiff.JpegThumbnail(sub, QVJpegBuilder::EncodeImage(300, 200, 80, 3));
    // Only a null caption leaves tag 33723 out; an empty string still writes it.
    if (caption) {
        QVIimBuilder iim;
        iim.Number16(2, 0, 4).Text(2, 120, caption);
        tiff.Bytes(ifd0, 33723, 7, iim.Bytes());
    }
    const std::vector<uint8_t> bytes = tiff.Build();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray QVPictureFixtures::Png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    // A size without pixels makes a null image, for which save writes nothing, so the result is
    // then empty.
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
