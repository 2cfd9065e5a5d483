#include "assets/QVXmpBridgePng.h"

#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <cstring>

#include "foundation/QVByteReader.h"
#include "foundation/QVSafeOpen.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
// The chunk that holds the packet is read whole; a larger one is left alone.
constexpr uint32_t kMaxXmpChunk = 16u << 20;

// Where the text of an uncompressed XMP iTXt chunk starts; 0 when the chunk
// is not one (keyword, compression flag and method, language, translated
// keyword, each text ending in a zero).
size_t XmpTextStart(const QByteArray& data) {
    const size_t keyword = sizeof kXmpKeyword;  // counts its zero
    if (size_t(data.size()) < keyword + 2 || std::memcmp(data.constData(), kXmpKeyword, keyword))
        return 0;
    if (data[qsizetype(keyword)] != 0) return 0;  // a compressed packet is not written in place
    const qsizetype language = data.indexOf('\0', qsizetype(keyword) + 2);
    if (language < 0) return 0;
    const qsizetype translated = data.indexOf('\0', language + 1);
    return translated < 0 ? 0 : size_t(translated + 1);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Turns the bytes between the packet's end and the chunk's end into padding
// before the trailer; false when the text needs nothing or is no packet.
bool MendText(QByteArray& text) {
    const qsizetype meta = text.indexOf("</x:xmpmeta>");
    if (meta < 0) return false;
    const qsizetype trailer = text.indexOf("<?xpacket end=", meta);
    if (trailer < 0) return false;
    const qsizetype trailerEnd = text.indexOf("?>", trailer);
    if (trailerEnd < 0) return false;
    const qsizetype end = trailerEnd + 2;
    bool stale = false;
    for (qsizetype i = end; i < text.size() && !stale; ++i) stale = !IsSpace(text[i]);
    if (!stale) return false;
    const QByteArray closing = text.mid(trailer, end - trailer);
    const qsizetype padding = text.size() - trailer - closing.size();
    text.replace(trailer, text.size() - trailer, QByteArray(padding, ' ') + closing);
    // Padding ends in a line end before the trailer, as packets write it.
    if (padding > 0) text[trailer + padding - 1] = '\n';
    return true;
}

}  // namespace

NimbErr QVXmpBridgePng::MendPacketTail(const QByteArray& nativePath) {
    int fd = -1;
    if (QVSafeOpen::ForUpdate(nativePath, fd) != kNoErr) return kErrIO;
    QFile file;
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    const qint64 size = file.size();
    uint8_t head[8];
    if (file.read(reinterpret_cast<char*>(head), 8) != 8 || std::memcmp(head, kSignature, 8))
        return kErrCorrupt;
    qint64 at = 8;
    for (int i = 0; i < kMaxChunks && size - at >= 12; ++i) {
        uint8_t record[8];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(record), 8) != 8) return kErrIO;
        const uint32_t length = QVByteReader::Get32(record, true);
        // The length counts the data only: type and CRC come on top.
        if (length > uint64_t(size - at) - 12) return kErrCorrupt;
        if (std::memcmp(record + 4, "IEND", 4) == 0) return kNoErr;
        if (std::memcmp(record + 4, "iTXt", 4) == 0 && length <= kMaxXmpChunk) {
            QByteArray data = file.read(length);
            if (data.size() != qsizetype(length)) return kErrIO;
            const size_t start = XmpTextStart(data);
            if (start != 0) {
                QByteArray text = data.mid(qsizetype(start));
                if (!MendText(text)) return kNoErr;
                data.replace(qsizetype(start), text.size(), text);
                uLong crc = crc32_z(0, record + 4, 4);
                crc =
                    crc32_z(crc, reinterpret_cast<const Bytef*>(data.constData()), size_t(length));
                const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16),
                                             uint8_t(crc >> 8), uint8_t(crc)};
                if (!file.seek(at + 8) || file.write(data) != qsizetype(length) ||
                    file.write(reinterpret_cast<const char*>(crcBytes), 4) != 4 || !file.flush())
                    return kErrIO;
                return kNoErr;
            }
        }
        at += 12 + qint64(length);
    }
    return kNoErr;
}
