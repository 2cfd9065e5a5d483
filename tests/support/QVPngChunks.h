#pragma once
// PNG chunks for tests, framed and checksummed here without the program's own
// code, so a test that reads a chunk the program wrote checks it independently.

#include <QByteArray>
#include <cstdint>

namespace QVPngChunks {

// `value` as four bytes, most significant first, after `out`.
inline void Append32(QByteArray& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(value >> shift));
}

// The chunk checksum: CRC-32 of the type and data, computed bit by bit.
inline uint32_t Crc32(const QByteArray& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= uint8_t(byte);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// A chunk of `type` holding `data`, its length field `length` (a damaged
// chunk may claim another than it holds).
inline QByteArray Chunk(const char* type, const QByteArray& data, uint32_t length) {
    QByteArray chunk;
    Append32(chunk, length);
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    Append32(chunk, Crc32(typed));
    return chunk;
}

inline QByteArray Chunk(const char* type, const QByteArray& data) {
    return Chunk(type, data, uint32_t(data.size()));
}

}  // namespace QVPngChunks
