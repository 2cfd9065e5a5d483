#pragma once
// The Exif record of a PNG (its eXIf chunk) or of a Photoshop document (its
// image resource 0x0422), found through an open descriptor, and the update
// that puts a new record in its place, in a file that is the program's own
// copy (nobody else sees it before it is committed).
//
// Legacy PNG text chunks that carry Exif as hexadecimal ("Raw profile type
// exif") are not taken for a record here: QVPngRawProfile reads them.

#include <cstdint>
#include <span>
#include <vector>

#include "nimb/NimbTypes.h"

class QVContainerExif {
public:
    enum class Kind { kNone, kPng, kPsd };

    // A record larger than this is not read (a JPEG's holds 64 KiB).
    static constexpr uint32_t kMaxRecordBytes = 16u << 20;
    // The resource that holds a Photoshop document's Exif record.
    static constexpr uint16_t kPsdExifResource = 0x0422;

    struct Place {
        Kind kind = Kind::kNone;
        // The bytes that hold the record with its framing: PNG, the whole
        // chunk (length, type, data, CRC); Photoshop, the resource's size
        // field, its data and the padding to an even length.
        uint64_t start = 0;
        uint64_t end = 0;
        // Photoshop: the length field of the resource section, which counts
        // the resource.
        uint64_t sectionLengthAt = 0;
        uint32_t sectionLength = 0;
        // "Exif\0\0", where a writer put the JPEG segment's header before the
        // TIFF header; it stays in front of the new record.
        std::vector<uint8_t> prefix;
        // The TIFF-structured record.
        std::vector<uint8_t> tiff;

        bool Found() const { return kind != Kind::kNone; }
    };

    // Finds the first record of the file open at `fd` (`size` bytes). kNoErr
    // with nothing found when the file is neither PNG nor Photoshop or holds
    // no record; kErrCorrupt when its chunks or resources do not lead to
    // their ends; kErrTooLarge for a record over kMaxRecordBytes;
    // kErrTooComplex when more chunks or resources come before the record
    // or the end than the XMP check walks (QVXmpPacketCheck::WalkCaps): a
    // record behind them is not taken for missing. The read's code
    // otherwise.
    [[nodiscard]] static NimbErr Find(int fd, uint64_t size, Place& out);

    // Puts `tiff` in the place of the record in the file open for update at
    // `fd` (`size` bytes, as Find saw it): the bytes after the record move,
    // the lengths that count it and a PNG chunk's CRC are written anew, and
    // the file ends where its content does. kErrTooLarge when a length field
    // cannot count the new record; the write's code otherwise. A failure
    // leaves the file broken: it must be a copy that is then thrown away.
    [[nodiscard]] static NimbErr Replace(int fd, uint64_t size, const Place& place,
                                         std::span<const uint8_t> tiff);

    // Puts `bytes` in the place of the bytes [start, end) of the file open
    // for update at `fd` (`size` bytes): what follows moves, the file ends
    // where its content does (`outSize`). The write's code on failure, which
    // leaves the file broken, as Replace's does.
    [[nodiscard]] static NimbErr ReplaceRange(int fd, uint64_t size, uint64_t start, uint64_t end,
                                              std::span<const uint8_t> bytes, uint64_t& outSize);
};
