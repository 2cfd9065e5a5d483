#include "assets/QVXmpBridgePng.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "formats/QVPngInflate.h"
#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVReadAhead.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"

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
    // As far as the packet check walks: the copy passed it before it was written.
    const uint32_t maxChunks = QVXmpPacketCheck::GetWalkCaps().pngChunks;
    for (uint32_t i = 0; i < maxChunks && size - at >= 12; ++i) {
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

namespace {

// The data of an uncompressed XMP chunk up to its text, as the toolkit's
// handler takes it: the keyword, no compression, no language, no
// translated keyword.
constexpr std::string_view kPlainHead{"XML:com.adobe.xmp\0\0\0\0\0", 22};
// A compressed one: the keyword, compression flag 1, method 0.
constexpr std::string_view kCompressedHead{"XML:com.adobe.xmp\0\1\0", 20};

using ReadFunc = std::function<bool(uint64_t offset, void* buffer, size_t length)>;

struct XmpChunk {
    uint64_t at = 0;  // the chunk's length field
    uint32_t length = 0;
    bool compressed = false;
};

// The XMP chunks of a file of `size` bytes, walked as the packet check
// walks them (past IEND, a last chunk without its CRC included, up to its
// cap of chunks). The chunk heads are read a block at a time. False when it
// is no PNG or cannot be read.
bool FindXmpChunks(const ReadFunc& read, uint64_t size, std::vector<XmpChunk>& out) {
    // Every file read is asked first: one of another kind costs its first bytes only.
    uint8_t signature[8];
    if (size < 8 || !read(0, signature, 8) || std::memcmp(signature, kSignature, 8)) return false;
    QVReadAhead ahead(read, size);
    uint64_t pos = 8;
    const uint32_t maxChunks = QVXmpPacketCheck::GetWalkCaps().pngChunks;
    for (uint32_t i = 0; i < maxChunks && size - pos >= 8; ++i) {
        uint8_t head[8];
        if (!ahead.Read(pos, head, 8)) return false;
        const uint32_t length = QVByteReader::Get32(head, true);
        const uint64_t data = pos + 8;
        if (uint64_t(length) > size - data) break;
        if (std::memcmp(head + 4, "iTXt", 4) == 0 && length > kPlainHead.size()) {
            char start[kPlainHead.size()];
            if (!ahead.Read(data, start, sizeof(start))) return false;
            const std::string_view text(start, sizeof(start));
            if (text == kPlainHead)
                out.push_back({pos, length, false});
            else if (text.starts_with(kCompressedHead))
                out.push_back({pos, length, true});
        }
        if (size - data - length < 4) break;
        pos = data + length + 4;
    }
    return true;
}

// The packet of the one compressed XMP chunk of the file; see
// ReadCompressedPacket for the codes.
NimbErr InflateOnlyChunk(const ReadFunc& read, uint64_t size, QByteArray& packet,
                         XmpChunk* outChunk = nullptr) {
    std::vector<XmpChunk> chunks;
    if (!FindXmpChunks(read, size, chunks)) return kErrNotSupported;
    const bool anyCompressed =
        std::any_of(chunks.begin(), chunks.end(), [](const XmpChunk& c) { return c.compressed; });
    if (!anyCompressed) return kErrNotSupported;
    if (chunks.size() > 1 || chunks[0].length > kMaxXmpChunk) return kErrCorrupt;
    const XmpChunk chunk = chunks[0];
    QByteArray data(qsizetype(chunk.length), Qt::Uninitialized);
    if (!read(chunk.at + 8, data.data(), chunk.length)) return kErrIO;
    // The language tag and the translated keyword, each ending in a zero.
    const qsizetype language = data.indexOf('\0', qsizetype(kCompressedHead.size()));
    const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
    if (translated < 0) return kErrCorrupt;
    packet.clear();
    QVPngInflate inflate;
    const bool whole = inflate.Feed(
        std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(data.constData()) + translated + 1,
            size_t(data.size() - translated - 1)),
        true, [&packet](std::span<const uint8_t> out) {
            if (out.size() > QVXmpPacketCheck::kMaxPacketBytes - uint64_t(packet.size()))
                return false;
            packet.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
            return true;
        });
    if (!whole) return kErrCorrupt;
    if (outChunk) *outChunk = chunk;
    return kNoErr;
}

void AppendU32(QByteArray& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(value >> shift));
}

}  // namespace

NimbErr QVXmpBridgePng::ReadCompressedPacket(const QByteArray& nativePath, QByteArray& packet) {
    int fd = -1;
    struct stat st {};
    if (QVSafeOpen::ForReading(nativePath, fd, st) != kNoErr) return kErrIO;
    const ReadFunc read = [fd](uint64_t offset, void* buffer, size_t length) {
        return ReadFullyAt(fd, buffer, length, offset) == kNoErr;
    };
    const NimbErr err = InflateOnlyChunk(read, uint64_t(st.st_size), packet);
    (void)QVFileLayer::Get().Close(fd);
    return err;
}

NimbErr QVXmpBridgePng::CopyWithPlainXmp(QVSafeRewrite& rewrite) {
    const uint64_t size = uint64_t(rewrite.GetOriginalSize());
    const ReadFunc read = [&rewrite](uint64_t offset, void* buffer, size_t length) {
        return rewrite.ReadOriginal(offset, buffer, length) == kNoErr;
    };
    QByteArray packet;
    XmpChunk chunk;
    if (InflateOnlyChunk(read, size, packet, &chunk) != kNoErr)
        return rewrite.CopyFromOriginal(0, size);
    QByteArray typed =
        QByteArray("iTXt") + QByteArray(kPlainHead.data(), kPlainHead.size()) + packet;
    QByteArray plain;
    AppendU32(plain, uint32_t(typed.size() - 4));
    plain += typed;
    AppendU32(plain, uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                      size_t(typed.size()))));
    // The chunk's CRC may be cut off at the file's end.
    const uint64_t end = std::min<uint64_t>(size, chunk.at + 12 + chunk.length);
    NimbErr err = rewrite.CopyFromOriginal(0, chunk.at);
    if (err == kNoErr)
        err = rewrite.Write(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(plain.constData()), size_t(plain.size())));
    if (err == kNoErr) err = rewrite.CopyFromOriginal(end, size - end);
    return err;
}
