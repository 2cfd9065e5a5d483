/*
 * Reads and writes 16- and 32-bit integers in a chosen byte order, on a map stream or a memory
 * stream. The named functions pick the type and stream; ReadValue and WriteValue do the work and
 * call ToDataOrder16 or ToDataOrder32 around the transfer. The helpers at the end write a
 * length-prefixed copy of a stream and runs of line ends or tabs.
 */
#include "foundation/QVByteOrder.h"

#include <QByteArray>
#include <bit>

#include "foundation/QVMapStream.h"
#include "nimb/NimbStream.h"

namespace {
// Whether values must be swapped between host order and data order.
bool NeedsSwap(bool bigEndian) { return IsHostLittleEndian() == bigEndian; }

// 0x1234 becomes 0x3412; the shift happens in int, so the cast drops the bits above 16.
uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) {
    // 0x11223344 becomes 0x44332211; the masks keep the two inner bytes apart.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Reads raw bytes into a local and converts them before storing, so the caller gets either a
// host-order value or 0.
template <class Stream, class T>
NimbErr ReadValue(Stream& stream, T& out, bool bigEndian) {
    T value = 0;
    const NimbErr err = stream.Read(&value, sizeof value);
    if (err != kNoErr) {
        out = 0;
        return err;
    }
    // Swapping twice restores a value, so the same call serves both directions.
    if constexpr (sizeof(T) == 2)
        ToDataOrder16(&value, bigEndian);
    else
        ToDataOrder32(&value, bigEndian);
    out = value;
    return kNoErr;
}

template <class Stream, class T>
NimbErr WriteValue(Stream& stream, T value, bool bigEndian) {
    if constexpr (sizeof(T) == 2)
        ToDataOrder16(&value, bigEndian);
    else
        ToDataOrder32(&value, bigEndian);
    return stream.Write(&value, sizeof value);
}
}  // namespace

bool IsHostLittleEndian() { return std::endian::native == std::endian::little; }

void ToDataOrder16(uint16_t* value, bool bigEndian) {
    // A swap is needed when host and data order differ, whichever of them is big-endian; a null
    // pointer is ignored.
    if (value && NeedsSwap(bigEndian)) *value = Swap16(*value);
}

void ToDataOrder32(uint32_t* value, bool bigEndian) {
    if (value && NeedsSwap(bigEndian)) *value = Swap32(*value);
}

NimbErr ReadUInt16(QVMapStream& stream, uint16_t& out, bool bigEndian) {
    return ReadValue(stream, out, bigEndian);
}
NimbErr WriteUInt16(QVMapStream& stream, uint16_t value, bool bigEndian) {
    return WriteValue(stream, value, bigEndian);
}
NimbErr ReadUInt32(QVMapStream& stream, uint32_t& out, bool bigEndian) {
    return ReadValue(stream, out, bigEndian);
}
NimbErr WriteUInt32(QVMapStream& stream, uint32_t value, bool bigEndian) {
    return WriteValue(stream, value, bigEndian);
}

NimbErr ReadUInt16FromMemory(NimbStream& stream, uint16_t& out, bool bigEndian) {
    return ReadValue(stream, out, bigEndian);
}
NimbErr AppendUInt16(NimbStream& stream, uint16_t value, bool bigEndian) {
    return WriteValue(stream, value, bigEndian);
}
NimbErr ReadUInt32FromMemory(NimbStream& stream, uint32_t& out, bool bigEndian) {
    return ReadValue(stream, out, bigEndian);
}
NimbErr AppendUInt32(NimbStream& stream, uint32_t value, bool bigEndian) {
    return WriteValue(stream, value, bigEndian);
}

NimbErr WriteBigEndian32(NimbStream& stream, uint32_t value) {
    return WriteValue(stream, value, true);
}

NimbErr WriteLengthPrefixedStream(const NimbStream& source, NimbStream& destination) {
    const QByteArray& content = source.GetData();
    // The prefix has 32 bits, so a larger size is refused before anything reaches the destination.
    if (uint64_t(content.size()) > UINT32_MAX) return kErrTooLarge;
    const NimbErr err = WriteBigEndian32(destination, uint32_t(content.size()));
    if (err != kNoErr) return err;
    return destination.Write(content);
}

NimbErr WriteNewlines(NimbStream& stream, int count) {
    if (count <= 0) return kNoErr;
    QByteArray bytes;
    // The 2 leaves out the literal's terminator; a count of 3 gives 6 bytes.
    for (int i = 0; i < count; ++i) bytes.append("\r\n", 2);
    return stream.Write(bytes);
}

NimbErr WriteTabs(NimbStream& stream, int count) {
    if (count <= 0) return kNoErr;
    return stream.Write(QByteArray(count, '\t'));
}
