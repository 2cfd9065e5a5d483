#include "assets/QVXmpBridgeCheck.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QStringList>
#include <algorithm>
#include <cerrno>

#include "assets/QVImageFileReader.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVReadAhead.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kPsdHeaderBytes = 26;
// The property where the toolkit keeps the digest of the native IPTC it wrote.
constexpr char kIptcDigestPath[] = "photoshop:LegacyIPTCDigest";

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) QVFileLayer::Get().Close(fd);
    }
};

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

NimbErr HashRange(int fd, uint64_t offset, uint64_t length, QCryptographicHash& hash) {
    QByteArray buffer;
    while (length > 0) {
        const size_t want = size_t(std::min<uint64_t>(kChunkBytes, length));
        buffer.resize(qsizetype(want));
        if (const NimbErr err = ReadFullyAt(fd, buffer.data(), want, offset); err != kNoErr)
            return err == kErrEOF ? kErrCorrupt : err;
        hash.addData(buffer);
        offset += want;
        length -= want;
    }
    return kNoErr;
}

// Every IDAT chunk's data, in order; the chunks around them may change.
NimbErr PngFingerprint(int fd, uint64_t size, QCryptographicHash& hash) {
    uint8_t head[8];
    if (size < sizeof head || ReadFullyAt(fd, head, sizeof head, 0) != kNoErr ||
        !std::equal(head, head + 8, kPngSignature))
        return kErrCorrupt;
    uint64_t position = sizeof head;
    // The chunk heads a block at a time: a file of many small chunks costs
    // few reads.
    NimbErr readErr = kNoErr;
    QVReadAhead heads(
        [fd, &readErr](uint64_t offset, void* out, size_t length) {
            readErr = ReadFullyAt(fd, out, length, offset);
            return readErr == kNoErr;
        },
        size);
    while (size - position >= 12) {
        uint8_t chunk[8];
        if (!heads.Read(position, chunk, sizeof chunk))
            return readErr == kNoErr || readErr == kErrEOF ? kErrCorrupt : readErr;
        const uint64_t length = BigEndian32(chunk);
        position += sizeof chunk;
        // the data is followed by its four-byte CRC
        if (length > size - position || size - position - length < 4) return kErrCorrupt;
        if (std::equal(chunk + 4, chunk + 8, "IDAT")) {
            if (const NimbErr err = HashRange(fd, position, length, hash); err != kNoErr)
                return err;
        }
        position += length + 4;
        if (std::equal(chunk + 4, chunk + 8, "IEND")) break;
    }
    return kNoErr;
}

// The header, the colour mode data, the layers and the merged image; the
// image resources between them are the toolkit's to rewrite.
NimbErr PsdFingerprint(int fd, uint64_t size, QCryptographicHash& hash) {
    uint8_t header[kPsdHeaderBytes];
    if (size < sizeof header || ReadFullyAt(fd, header, sizeof header, 0) != kNoErr ||
        !std::equal(header, header + 4, "8BPS"))
        return kErrCorrupt;
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(header), sizeof header));
    uint64_t position = sizeof header;
    auto section = [&](bool include) -> NimbErr {
        uint8_t field[4];
        if (size - position < sizeof field) return kErrCorrupt;
        if (const NimbErr err = ReadFullyAt(fd, field, sizeof field, position); err != kNoErr)
            return err == kErrEOF ? kErrCorrupt : err;
        position += sizeof field;
        const uint64_t length = BigEndian32(field);
        if (length > size - position) return kErrCorrupt;
        NimbErr err = kNoErr;
        if (include) err = HashRange(fd, position, length, hash);
        position += length;
        return err;
    };
    if (const NimbErr err = section(true); err != kNoErr) return err;   // colour mode data
    if (const NimbErr err = section(false); err != kNoErr) return err;  // image resources
    // the layer section and the merged image run to the end of the file
    return HashRange(fd, position, size - position, hash);
}

// One line per leaf and qualifier: schema, path and value.
QStringList PropertyLines(_Xmp* xmp) {
    QStringList lines;
    if (!xmp) return lines;
    XmpIteratorPtr iterator = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_JUSTLEAFNODES);
    if (!iterator) return lines;
    XmpStringPtr schema = xmp_string_new();
    XmpStringPtr path = xmp_string_new();
    XmpStringPtr value = xmp_string_new();
    uint32_t options = 0;
    while (xmp_iterator_next(iterator, schema, path, value, &options)) {
        const QString name = QString::fromUtf8(xmp_string_cstr(path));
        if (name.isEmpty() || name == QLatin1String(kIptcDigestPath)) continue;
        lines.append(QString::fromUtf8(xmp_string_cstr(schema)) + QLatin1Char(' ') + name +
                     QLatin1Char('=') + QString::fromUtf8(xmp_string_cstr(value)));
    }
    xmp_string_free(value);
    xmp_string_free(path);
    xmp_string_free(schema);
    xmp_iterator_free(iterator);
    lines.sort();
    return lines;
}

// The properties Photoshop writes of a document's own image (its size, depth
// and the digests of its native blocks), which the toolkit's Photoshop
// handler derives from the document and drops from the packet it writes.
constexpr std::pair<const char*, const char*> kDerivedFromDocument[] = {
    {NS_TIFF, "tiff:ImageWidth"},   {NS_TIFF, "tiff:ImageLength"},  {NS_TIFF, "tiff:BitsPerSample"},
    {NS_TIFF, "tiff:NativeDigest"}, {NS_EXIF, "exif:NativeDigest"},
};

// A line's schema and property, without the item or qualifier it names.
QString PropertyKey(const QString& line) {
    const qsizetype end = line.indexOf(QLatin1Char('='));
    QString key = line.left(end < 0 ? line.size() : end);
    const qsizetype path = key.indexOf(QLatin1Char(' '));
    for (const QChar mark : {QLatin1Char('['), QLatin1Char('/')}) {
        const qsizetype at = key.indexOf(mark, path < 0 ? 0 : path);
        if (at >= 0) key.truncate(at);
    }
    return key;
}

bool IsDerivedFromDocument(const QString& line) {
    const QString key = PropertyKey(line);
    return std::ranges::any_of(kDerivedFromDocument, [&](const auto& property) {
        return key ==
               QLatin1String(property.first) + QLatin1Char(' ') + QLatin1String(property.second);
    });
}

// Per thread, as the toolkit's own error number is, so that saves on other
// threads do not mix.
thread_local QVXmpBridgeCheck::Finding tFinding = QVXmpBridgeCheck::Finding::kPassed;

}  // namespace

QVXmpBridgeCheck::Finding QVXmpBridgeCheck::LastFinding() { return tFinding; }

void QVXmpBridgeCheck::NoteFinding(Finding finding) { tFinding = finding; }

NimbErr QVXmpBridgeCheck::ImageFingerprint(const QByteArray& nativePath, uint32_t format,
                                           QByteArray& outFingerprint) {
    outFingerprint.clear();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (format == XMP_FT_PNG || format == XMP_FT_PHOTOSHOP) {
        FdGuard file;
        if (const NimbErr err = QVSafeOpen::ForReading(nativePath, file.fd); err != kNoErr)
            return err;
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) return QVErrFromErrno(errno);
        const uint64_t size = uint64_t(info.st_size);
        const NimbErr err = format == XMP_FT_PNG ? PngFingerprint(file.fd, size, hash)
                                                 : PsdFingerprint(file.fd, size, hash);
        if (err != kNoErr) return err;
        outFingerprint = hash.result();
        return kNoErr;
    }
    QImageReader reader;
    if (const NimbErr err = QVImageFileReader::Open(NimbFileName::Decode(nativePath), reader);
        err != kNoErr)
        return err;
    const QSize size = reader.size();
    outFingerprint = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
    return kNoErr;
}

bool QVXmpBridgeCheck::SameProperties(_Xmp* put, _Xmp* readBack) {
    if (!put || !readBack) return false;
    return PropertyLines(put) == PropertyLines(readBack);
}

bool QVXmpBridgeCheck::SamePropertiesOrNative(_Xmp* put, _Xmp* packet, _Xmp* smart,
                                              uint32_t format) {
    if (!put || !packet) return false;
    QStringList wanted = PropertyLines(put);
    const QStringList written = PropertyLines(packet);
    const QStringList native = smart ? PropertyLines(smart) : QStringList();
    if (format == XMP_FT_PHOTOSHOP) {
        // What the handler takes from the document itself it leaves out of
        // the packet: such a property counts as reached where the copy gives
        // it no other value.
        wanted.removeIf([&](const QString& line) {
            if (!IsDerivedFromDocument(line)) return false;
            const QString key = PropertyKey(line);
            const auto other = [&](const QString& held) { return PropertyKey(held) == key; };
            return std::ranges::none_of(written, other) && std::ranges::none_of(native, other);
        });
    }
    // Both lists are sorted: one pass finds what each lacks.
    qsizetype w = 0;
    for (const QString& line : wanted) {
        if (w < written.size() && written[w] < line) return false;  // written, never put
        if (w < written.size() && written[w] == line) {
            ++w;
            continue;
        }
        if (!std::binary_search(native.begin(), native.end(), line)) return false;
    }
    return w == written.size();
}
