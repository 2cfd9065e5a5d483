#pragma once
// Builds TIFF bytes for tests: a header, directories in either byte order with
// any entries (valid or not), pointers between directories, and gray images in
// strips or tiles whose pixel bytes follow a known pattern.
//
// Layout of Build(): header, then each directory in the order it was added,
// each followed by its out-of-line values, then the image data.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class QVTiffBuilder {
public:
    explicit QVTiffBuilder(bool bigEndian);

    bool IsBigEndian() const { return iBigEndian; }

    // A new directory; the first one is IFD0. Answers its index.
    int AddDirectory();
    // Chains `next` behind `dir` (its next-directory offset).
    void SetNext(int dir, int next);

    // Entries. Values are given as numbers and stored in the builder's byte order.
    void Raw(int dir, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> valueBytes);
    void Ascii(int dir, uint16_t tag, std::string_view text);  // terminating zero counted
    void Bytes(int dir, uint16_t tag, uint16_t type, std::vector<uint8_t> bytes);
    void Shorts(int dir, uint16_t tag, std::vector<uint16_t> values);
    void Longs(int dir, uint16_t tag, std::vector<uint32_t> values);
    void Rationals(int dir, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values);
    // A LONG entry holding the offset of directory `target`.
    void Pointer(int dir, uint16_t tag, int target);

    // An 8-bit gray image in strips (273/279) of `rowsPerStrip` rows, with the
    // baseline tags; offsets as SHORT when asked (only possible in small files).
    void GrayStrips(int dir, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                    bool shortOffsets = false);
    // The same in tiles (322-325); tile sizes must be multiples of 16.
    void GrayTiles(int dir, uint32_t width, uint32_t height, uint32_t tileWidth,
                   uint32_t tileHeight);
    // A data block (e.g. a JPEG thumbnail) pointed at by 513 with its length in 514.
    void JpegThumbnail(int dir, std::vector<uint8_t> bytes);

    // Entries are written sorted by tag unless turned off (to build unsorted files).
    void SetSortEntries(bool sort) { iSort = sort; }
    // Moves IFD0's offset in the header (0 makes a file without directories).
    void SetIfd0OffsetOverride(uint32_t offset) {
        iIfd0Override = offset;
        iHasIfd0Override = true;
    }

    std::vector<uint8_t> Build() const;

    // A little-endian file made to keep a TIFF walk busy: IFD0 with a small
    // image and SubIFDs naming `count` directory records of `entries` entries
    // each, `stride` bytes apart. A stride of 12 lays them over each other
    // (each reads the next one's bytes as entries, its next-directory offset
    // past the end); a larger one keeps them apart. With a `sharedValue`, every
    // entry is UNDEFINED data of that size at one place.
    static std::vector<uint8_t> ManySubDirectories(int count, uint16_t entries, uint32_t stride,
                                                   uint32_t sharedValue = 0);

    // Makes byte 64 of the file the start of the raw-camera marker ("This image
    // file was created by a Kodak"), in the value of a directory nobody reaches.
    // Called on a new builder, before its IFD0 is added (which then starts at 128).
    void AddRawCameraMarker();
    // Pads `file` to an even length and appends `block` (another program's data,
    // beside the structure); answers its offset. A LONG value `placeholder` in
    // the file, when given, becomes that offset (a private pointer tag naming it).
    static uint32_t AppendBlock(std::vector<uint8_t>& file, const std::vector<uint8_t>& block,
                                uint32_t placeholder = 0);

    // The pixel byte the image helpers put at a running index (to compare image data).
    static uint8_t PixelAt(size_t index) { return uint8_t((index * 7 + 3) & 0xFF); }

private:
    enum class Kind { kPlain, kPointer, kBlockOffsets };
    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        std::vector<uint8_t> value;
        Kind kind = Kind::kPlain;
        int target = -1;  // directory for kPointer, block group for kBlockOffsets
    };
    struct Directory {
        std::vector<Entry> entries;
        int next = -1;
    };

    void Add(int dir, Entry entry);
    void PutU16(std::vector<uint8_t>& out, uint16_t v) const;
    void PutU32(std::vector<uint8_t>& out, uint32_t v) const;
    void AddBlocks(int dir, uint16_t offsetsTag, uint16_t countsTag,
                   std::vector<std::vector<uint8_t>> blocks, bool shortOffsets);

    bool iBigEndian;
    bool iSort = true;
    bool iHasIfd0Override = false;
    uint32_t iIfd0Override = 0;
    std::vector<Directory> iDirs;
    std::vector<std::vector<std::vector<uint8_t>>> iBlockGroups;
};
