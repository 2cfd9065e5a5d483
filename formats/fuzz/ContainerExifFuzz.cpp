// libFuzzer harness: finds the Exif record of arbitrary bytes taken for a PNG
// or a Photoshop document, puts a record of another length in its place and
// the same record again, each in a copy held in memory. A record found must
// be the bytes its framing names; a replacement must keep every byte before
// the record (but the section length it counts in) and behind it, frame the
// new record with a right length and CRC, and be found again where it was.
//
// The first byte steers: its low two bits pick the new record's length (none,
// half, the same, longer); bit 7 puts a PNG signature (bit 6 clear) or a
// Photoshop header (bit 6 set) in front of the rest, so the fuzzer need not
// keep one. The bytes after it are the file.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/QVContainerExif.h"
#include "foundation/QVFullIO.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Kind = QVContainerExif::Kind;
using Place = QVContainerExif::Place;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A Photoshop header: signature, version 1, reserved, 3 channels, 3 by 4, 8 bits, RGB.
constexpr uint8_t kPsdHeader[26] = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                    3,   0,   0,   0,   3, 0, 0, 0, 4, 0, 8, 0, 3};

int gFd = -1;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "ContainerExifFuzz: %s\n", what);
    std::abort();
}

uint32_t Get32(const Bytes& bytes, uint64_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
}

// Bit by bit, apart from the table the reader uses.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

void Load(const Bytes& bytes) {
    Check(::ftruncate(gFd, 0) == 0, "the memory file cannot be emptied");
    Check(WriteFullyAt(gFd, bytes.data(), bytes.size(), 0) == kNoErr,
          "the memory file cannot be written");
}

Bytes Contents() {
    const off_t length = ::lseek(gFd, 0, SEEK_END);
    Check(length >= 0, "the memory file has no length");
    Bytes bytes(static_cast<size_t>(length));
    Check(ReadFullyAt(gFd, bytes.data(), bytes.size(), 0) == kNoErr,
          "the memory file cannot be read");
    return bytes;
}

bool Equal(const Bytes& a, uint64_t aAt, const Bytes& b, uint64_t bAt, uint64_t count) {
    return std::equal(a.begin() + ptrdiff_t(aAt), a.begin() + ptrdiff_t(aAt + count),
                      b.begin() + ptrdiff_t(bAt));
}

// The record with the framing a replacement writes around it.
uint64_t FramedSize(Kind kind, uint64_t record) {
    return kind == Kind::kPng ? 12 + record : 4 + record + record % 2;
}

// What the fuzzer's bytes make of the record in place of `old`.
Bytes NewRecord(int mode, const Bytes& old, size_t inputSize) {
    Bytes record(old.rbegin(), old.rend());
    switch (mode) {
        case 0:
            return {};
        case 1:
            record.resize(old.size() / 2);
            break;
        case 2:
            break;
        default:
            for (size_t i = 0, more = inputSize % 301 + 1; i < more; ++i)
                record.push_back(uint8_t(i * 31 + 7));
    }
    return record;
}

// Replaces the record in `file` (found at `place`) with `tiff`, checks the
// file that results and returns it.
Bytes ReplaceAndCheck(const Bytes& file, const Place& place, const Bytes& tiff) {
    Load(file);
    Check(QVContainerExif::Replace(gFd, file.size(), place, tiff) == kNoErr,
          "a record found cannot be replaced");
    const Bytes out = Contents();
    Bytes record = place.prefix;
    record.insert(record.end(), tiff.begin(), tiff.end());
    const uint64_t oldBytes = place.end - place.start;
    const uint64_t framed = FramedSize(place.kind, record.size());
    Check(out.size() == file.size() - oldBytes + framed, "the file has the wrong length");
    if (place.kind == Kind::kPng) {
        Check(Equal(out, 0, file, 0, place.start), "bytes before the chunk changed");
        const uint64_t at = place.start;
        Check(Get32(out, at) == record.size(), "the chunk's length is not the record's");
        Check(out[at + 4] == 'e' && out[at + 5] == 'X' && out[at + 6] == 'I' && out[at + 7] == 'f',
              "the chunk lost its type");
        Check(Equal(out, at + 8, record, 0, record.size()), "the chunk does not hold the record");
        Check(Get32(out, at + 8 + record.size()) == Crc32(&out[at + 4], 4 + record.size()),
              "the chunk's CRC is wrong");
    } else {
        const uint64_t field = place.sectionLengthAt;
        Check(field + 4 <= place.start, "the section length lies behind the record");
        Check(Equal(out, 0, file, 0, field) &&
                  Equal(out, field + 4, file, field + 4, place.start - field - 4),
              "bytes before the resource changed");
        Check(Get32(out, field) == place.sectionLength - oldBytes + framed,
              "the section length does not count the new resource");
        const uint64_t at = place.start;
        Check(Get32(out, at) == record.size(), "the resource's size is not the record's");
        Check(Equal(out, at + 4, record, 0, record.size()),
              "the resource does not hold the record");
        Check(record.size() % 2 == 0 || out[at + 4 + record.size()] == 0,
              "the resource is not padded to an even length");
    }
    Check(Equal(out, place.start + framed, file, place.end, file.size() - place.end),
          "bytes behind the record changed");

    Place again;
    Check(QVContainerExif::Find(gFd, out.size(), again) == kNoErr,
          "a replaced record cannot be read");
    Check(again.kind == place.kind && again.start == place.start &&
              again.end == place.start + framed && again.sectionLengthAt == place.sectionLengthAt,
          "a replaced record is found elsewhere");
    Bytes found = again.prefix;
    found.insert(found.end(), again.tiff.begin(), again.tiff.end());
    Check(found == record, "a replaced record reads back other bytes");
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFd = ::memfd_create("ContainerExifFuzz", MFD_CLOEXEC);
    return gFd >= 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t steer = data[0];
    Bytes file;
    if (steer & 0x80) {
        if (steer & 0x40)
            file.assign(std::begin(kPsdHeader), std::end(kPsdHeader));
        else
            file.assign(std::begin(kPngSignature), std::end(kPngSignature));
    }
    file.insert(file.end(), data + 1, data + size);
    Load(file);
    Place place;
    if (QVContainerExif::Find(gFd, file.size(), place) != kNoErr || !place.Found()) return 0;

    Check(place.start < place.end && place.end <= file.size(), "the record lies outside the file");
    Bytes record = place.prefix;
    record.insert(record.end(), place.tiff.begin(), place.tiff.end());
    const uint64_t dataAt = place.start + (place.kind == Kind::kPng ? 8 : 4);
    Check(Get32(file, place.start) == record.size(), "the record is not what its length says");
    Check(dataAt + record.size() <= place.end && Equal(file, dataAt, record, 0, record.size()),
          "the record is not the bytes of the file");
    if (place.kind == Kind::kPng)
        Check(place.end == dataAt + record.size() + 4, "the chunk does not end after its CRC");
    else
        Check(place.end - dataAt - record.size() <= record.size() % 2,
              "the resource takes more than its padding");

    (void)ReplaceAndCheck(file, place, NewRecord(steer & 3, place.tiff, size));

    // The same record again gives the same file, where it was framed as a
    // replacement frames it.
    const Bytes same = ReplaceAndCheck(file, place, place.tiff);
    const bool framedAlike =
        place.kind == Kind::kPng
            ? Get32(file, place.end - 4) == Crc32(&file[place.start + 4], 4 + record.size())
            : place.end - place.start == FramedSize(Kind::kPsd, record.size()) &&
                  (record.size() % 2 == 0 || file[place.end - 1] == 0);
    Check(!framedAlike || same == file, "putting the same record back changed the file");
    return 0;
}
