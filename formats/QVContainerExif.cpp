#include "formats/QVContainerExif.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"

namespace {

using Place = QVContainerExif::Place;
using Kind = QVContainerExif::Kind;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kPngChunkFrame = 12;  // length, type and CRC around the data
constexpr size_t kPsdHeaderBytes = 26;
// A resource section larger than this is no document's.
constexpr uint32_t kMaxSectionBytes = 64u << 20;
// Bytes moved at a time when the tail of the file shifts.
constexpr size_t kMoveBlock = 1u << 20;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Reads exactly `out.size()` bytes at `offset`; the end of the file there
// is a broken structure, not a failed read.
NimbErr ReadAt(int fd, uint64_t offset, std::span<uint8_t> out) {
    const NimbErr err = ReadFullyAt(fd, out.data(), out.size(), offset);
    return err == kErrEOF ? kErrCorrupt : err;
}

// The record's bytes (`length` at `offset`) into the place, the JPEG
// header some writers put in front of it kept apart.
NimbErr TakeRecord(int fd, uint64_t offset, uint32_t length, Place& out) {
    if (length > QVContainerExif::kMaxRecordBytes) return kErrTooLarge;
    std::vector<uint8_t> bytes(length);
    if (const NimbErr err = ReadAt(fd, offset, bytes); err != kNoErr) return err;
    if (bytes.size() >= sizeof kExifHeader &&
        std::equal(std::begin(kExifHeader), std::end(kExifHeader), bytes.begin())) {
        out.prefix.assign(bytes.begin(), bytes.begin() + sizeof kExifHeader);
        bytes.erase(bytes.begin(), bytes.begin() + sizeof kExifHeader);
    }
    out.tiff = std::move(bytes);
    return kNoErr;
}

NimbErr FindInPng(int fd, uint64_t size, Place& out) {
    uint64_t at = sizeof kPngSignature;
    const uint32_t maxChunks = QVXmpPacketCheck::GetWalkCaps().pngChunks;
    for (uint32_t i = 0; at < size; ++i) {
        if (i == maxChunks) return kErrTooComplex;
        uint8_t head[8];
        // the chunk's length and type, then its data and CRC, must be there
        if (size - at < kPngChunkFrame) return kErrCorrupt;
        if (const NimbErr err = ReadAt(fd, at, head); err != kNoErr) return err;
        const uint32_t length = QVByteReader::Get32(head, true);
        if (length > size - at - kPngChunkFrame) return kErrCorrupt;
        if (std::memcmp(head + 4, "eXIf", 4) == 0) {
            out.kind = Kind::kPng;
            out.start = at;
            out.end = at + kPngChunkFrame + length;
            return TakeRecord(fd, at + 8, length, out);
        }
        // nothing a reader takes for the picture's comes after the end chunk
        if (std::memcmp(head + 4, "IEND", 4) == 0) return kNoErr;
        at += kPngChunkFrame + length;
    }
    return kNoErr;
}

// A resource of the section: its signature, id and name, and where its
// size field starts.
NimbErr FindInPsdResources(int fd, uint64_t sectionStart, uint32_t sectionLength, Place& out) {
    std::vector<uint8_t> section(sectionLength);
    if (const NimbErr err = ReadAt(fd, sectionStart, section); err != kNoErr) return err;
    QVByteReader reader(section);
    const uint32_t maxResources = QVXmpPacketCheck::GetWalkCaps().psdResources;
    for (uint32_t i = 0; !reader.AtEnd(); ++i) {
        if (i == maxResources) return kErrTooComplex;
        uint8_t signature[4];
        uint16_t id = 0;
        uint8_t nameLength = 0;
        if (!reader.ReadBytes(signature, 4) || !reader.ReadU16(id, true) ||
            !reader.ReadU8(nameLength))
            return kErrCorrupt;
        // the name's length byte and its text together take an even count
        const size_t nameBytes = size_t(nameLength) + ((nameLength + 1) % 2);
        if (!reader.Skip(nameBytes)) return kErrCorrupt;
        const size_t sizeAt = reader.GetOffset();
        uint32_t length = 0;
        if (!reader.ReadU32(length, true)) return kErrCorrupt;
        const size_t padded = size_t(length) + (length % 2);
        // a last resource may lack its padding byte
        if (!reader.Need(length)) return kErrCorrupt;
        if (std::memcmp(signature, "8BIM", 4) == 0 && id == QVContainerExif::kPsdExifResource) {
            out.kind = Kind::kPsd;
            out.start = sectionStart + sizeAt;
            out.end = sectionStart + reader.GetOffset() + std::min(padded, reader.Remaining());
            return TakeRecord(fd, sectionStart + reader.GetOffset(), length, out);
        }
        if (!reader.Skip(std::min(padded, reader.Remaining()))) return kErrCorrupt;
    }
    return kNoErr;
}

NimbErr FindInPsd(int fd, uint64_t size, Place& out) {
    // header, then the colour mode data and the resource section, each after its length
    uint8_t field[4];
    uint64_t at = kPsdHeaderBytes;
    if (size - at < sizeof field) return kErrCorrupt;
    if (const NimbErr err = ReadAt(fd, at, field); err != kNoErr) return err;
    const uint32_t colourLength = QVByteReader::Get32(field, true);
    at += sizeof field;
    if (colourLength > size - at || size - at - colourLength < sizeof field) return kErrCorrupt;
    at += colourLength;
    if (const NimbErr err = ReadAt(fd, at, field); err != kNoErr) return err;
    const uint32_t sectionLength = QVByteReader::Get32(field, true);
    const uint64_t sectionStart = at + sizeof field;
    if (sectionLength > size - sectionStart) return kErrCorrupt;
    if (sectionLength > kMaxSectionBytes) return kErrTooLarge;
    Place found;
    if (const NimbErr err = FindInPsdResources(fd, sectionStart, sectionLength, found);
        err != kNoErr)
        return err;
    if (!found.Found()) return kNoErr;
    found.sectionLengthAt = at;
    found.sectionLength = sectionLength;
    out = std::move(found);
    return kNoErr;
}

// Moves the bytes [from, size) of the file to start at `to`, without
// overwriting any not yet moved.
NimbErr MoveTail(int fd, uint64_t from, uint64_t size, uint64_t to) {
    if (from == to || from >= size) return kNoErr;
    std::vector<uint8_t> buffer(std::min<uint64_t>(kMoveBlock, size - from));
    const uint64_t total = size - from;
    for (uint64_t done = 0; done < total;) {
        const uint64_t step = std::min<uint64_t>(buffer.size(), total - done);
        // a later place is filled from the end backwards, an earlier one from the start
        const uint64_t offset = to > from ? total - done - step : done;
        if (const NimbErr err = ReadFullyAt(fd, buffer.data(), size_t(step), from + offset);
            err != kNoErr)
            return err;
        if (const NimbErr err = WriteFullyAt(fd, buffer.data(), size_t(step), to + offset);
            err != kNoErr)
            return err;
        done += step;
    }
    return kNoErr;
}

}  // namespace

NimbErr QVContainerExif::Find(int fd, uint64_t size, Place& out) {
    out = {};
    uint8_t head[8] = {};
    if (size < sizeof head) return kNoErr;
    if (const NimbErr err = ReadAt(fd, 0, head); err != kNoErr) return err;
    if (std::equal(std::begin(kPngSignature), std::end(kPngSignature), head))
        return FindInPng(fd, size, out);
    if (std::memcmp(head, "8BPS", 4) == 0 && size >= kPsdHeaderBytes)
        return FindInPsd(fd, size, out);
    return kNoErr;
}

NimbErr QVContainerExif::Replace(int fd, uint64_t size, const Place& place,
                                 std::span<const uint8_t> tiff) {
    if (!place.Found() || place.start > place.end || place.end > size) return kErrParam;
    std::vector<uint8_t> record(place.prefix);
    record.insert(record.end(), tiff.begin(), tiff.end());
    if (record.size() > kMaxRecordBytes) return kErrTooLarge;
    std::vector<uint8_t> framed;
    Put32(framed, uint32_t(record.size()));
    if (place.kind == Kind::kPng) {
        framed.insert(framed.end(), {'e', 'X', 'I', 'f'});
        framed.insert(framed.end(), record.begin(), record.end());
        // the CRC covers the type and the data
        Put32(framed, uint32_t(crc32_z(0, framed.data() + 4, framed.size() - 4)));
    } else {
        framed.insert(framed.end(), record.begin(), record.end());
        if (record.size() % 2) framed.push_back(0);
    }
    const uint64_t oldBytes = place.end - place.start;
    if (place.kind == Kind::kPsd) {
        // the section counts every resource: the old one's bytes out, the new one's in
        const uint64_t section = uint64_t(place.sectionLength) - oldBytes + framed.size();
        if (section > UINT32_MAX) return kErrTooLarge;
        std::vector<uint8_t> field;
        Put32(field, uint32_t(section));
        if (const NimbErr err = WriteFullyAt(fd, field.data(), field.size(), place.sectionLengthAt);
            err != kNoErr)
            return err;
    }
    uint64_t newSize = 0;
    return ReplaceRange(fd, size, place.start, place.end, framed, newSize);
}

NimbErr QVContainerExif::ReplaceRange(int fd, uint64_t size, uint64_t start, uint64_t end,
                                      std::span<const uint8_t> bytes, uint64_t& outSize) {
    outSize = size;
    if (start > end || end > size) return kErrParam;
    const uint64_t newEnd = start + bytes.size();
    if (const NimbErr err = MoveTail(fd, end, size, newEnd); err != kNoErr) return err;
    if (const NimbErr err = WriteFullyAt(fd, bytes.data(), bytes.size(), start); err != kNoErr)
        return err;
    const uint64_t newSize = size - (end - start) + bytes.size();
    if (newSize < size && QVFileLayer::Get().Truncate(fd, off_t(newSize)) != 0)
        return QVErrFromErrno(errno);
    outSize = newSize;
    return kNoErr;
}
