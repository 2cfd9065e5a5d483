/*
 * Collects directories, entries and image blocks in memory and turns them into TIFF bytes. Entries
 * that must hold a file offset carry only an index into the directories or block groups, as
 * offsets are not known until Build lays out the file. Build first computes the positions and then
 * writes in the same order, so the two passes must agree on each size and pad byte.
 * ManySubDirectories and AppendBlock work on finished bytes instead, patching offsets in place.
 */
#include "tests/support/QVTiffBuilder.h"

#include <algorithm>
#include <string>

namespace {
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kUndefined = 7;
constexpr uint16_t kSubIfds = 330;

// Bytes per value of a TIFF field type. An unknown type gives 0, so Build drops the entry's bytes
// and writes a zero value field after its type and count.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;
    }
}
}  // namespace

QVTiffBuilder::QVTiffBuilder(bool bigEndian) : iBigEndian(bigEndian) {}

int QVTiffBuilder::AddDirectory() {
    iDirs.emplace_back();
    return int(iDirs.size()) - 1;
}

// `next` may be an index not added yet, as it is looked up in Build; a negative one ends the
// chain.
void QVTiffBuilder::SetNext(int dir, int next) { iDirs.at(size_t(dir)).next = next; }

void QVTiffBuilder::PutU16(std::vector<uint8_t>& out, uint16_t v) const {
    if (iBigEndian) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

void QVTiffBuilder::PutU32(std::vector<uint8_t>& out, uint32_t v) const {
    if (iBigEndian) {
        PutU16(out, uint16_t(v >> 16));
        PutU16(out, uint16_t(v));
    } else {
        PutU16(out, uint16_t(v));
        PutU16(out, uint16_t(v >> 16));
    }
}

void QVTiffBuilder::Add(int dir, Entry entry) {
    iDirs.at(size_t(dir)).entries.push_back(std::move(entry));
}

// Count and bytes need not agree: Build cuts or zero-pads the bytes to type size times count, so
// two SHORTs given as 3 bytes get a fourth.
void QVTiffBuilder::Raw(int dir, uint16_t tag, uint16_t type, uint32_t count,
                        std::vector<uint8_t> valueBytes) {
    Add(dir, Entry{tag, type, count, std::move(valueBytes)});
}

void QVTiffBuilder::Ascii(int dir, uint16_t tag, std::string_view text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    const auto count = uint32_t(bytes.size());
    Raw(dir, tag, 2, count, std::move(bytes));
}

void QVTiffBuilder::Bytes(int dir, uint16_t tag, uint16_t type, std::vector<uint8_t> bytes) {
    const auto count = uint32_t(bytes.size());
    Raw(dir, tag, type, count, std::move(bytes));
}

void QVTiffBuilder::Shorts(int dir, uint16_t tag, std::vector<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) PutU16(bytes, v);
    Raw(dir, tag, kShort, uint32_t(values.size()), std::move(bytes));
}

void QVTiffBuilder::Longs(int dir, uint16_t tag, std::vector<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) PutU32(bytes, v);
    Raw(dir, tag, kLong, uint32_t(values.size()), std::move(bytes));
}

void QVTiffBuilder::Rationals(int dir, uint16_t tag,
                              std::vector<std::pair<uint32_t, uint32_t>> values) {
    std::vector<uint8_t> bytes;
    for (auto [num, den] : values) {
        PutU32(bytes, num);
        PutU32(bytes, den);
    }
    Raw(dir, tag, 5, uint32_t(values.size()), std::move(bytes));
}

// The empty value is filled in by Build, so the target may be added later, but it must exist by
// then: the lookup with at() throws otherwise.
void QVTiffBuilder::Pointer(int dir, uint16_t tag, int target) {
    Entry entry{tag, kLong, 1, {}};
    entry.kind = Kind::kPointer;
    entry.target = target;
    Add(dir, std::move(entry));
}

void QVTiffBuilder::AddBlocks(int dir, uint16_t offsetsTag, uint16_t countsTag,
                              std::vector<std::vector<uint8_t>> blocks, bool shortOffsets) {
    std::vector<uint32_t> counts;
    // Sizes are taken now, before the blocks are moved into their group.
    for (const auto& block : blocks) counts.push_back(uint32_t(block.size()));
    // Offsets stored as SHORT keep only the low 16 bits, so they hold true up to 65535.
    Entry offsets{offsetsTag, shortOffsets ? kShort : kLong, uint32_t(blocks.size()), {}};
    offsets.kind = Kind::kBlockOffsets;
    offsets.target = int(iBlockGroups.size());
    iBlockGroups.push_back(std::move(blocks));
    Add(dir, std::move(offsets));
    Longs(dir, countsTag, counts);
}

// The pixel index runs on through the strips, so column x of row y holds PixelAt(y * width + x)
// whatever the strip height. With 8 rows of 16 pixels and 3 rows per strip, the strips hold 48, 48
// and 32 bytes. rowsPerStrip must not be 0, or the row loop would never advance.
void QVTiffBuilder::GrayStrips(int dir, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                               bool shortOffsets) {
    Longs(dir, 256, {width});
    Longs(dir, 257, {height});
    Shorts(dir, 258, {8});
    Shorts(dir, 259, {1});
    Shorts(dir, 262, {1});
    Shorts(dir, 277, {1});
    Longs(dir, 278, {rowsPerStrip});
    Rationals(dir, 282, {{72, 1}});
    Rationals(dir, 283, {{72, 1}});
    Shorts(dir, 296, {2});
    std::vector<std::vector<uint8_t>> strips;
    size_t index = 0;
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height - row);
        std::vector<uint8_t> strip(size_t(rows) * width);
        for (auto& b : strip) b = PixelAt(index++);
        strips.push_back(std::move(strip));
    }
    AddBlocks(dir, 273, 279, std::move(strips), shortOffsets);
}

// Each tile is stored whole, also where it hangs over the image's edge, and the pattern runs in
// storage order, tile after tile, not along the image's rows.
void QVTiffBuilder::GrayTiles(int dir, uint32_t width, uint32_t height, uint32_t tileWidth,
                              uint32_t tileHeight) {
    Longs(dir, 256, {width});
    Longs(dir, 257, {height});
    Shorts(dir, 258, {8});
    Shorts(dir, 259, {1});
    Shorts(dir, 262, {1});
    Shorts(dir, 277, {1});
    Rationals(dir, 282, {{72, 1}});
    Rationals(dir, 283, {{72, 1}});
    Shorts(dir, 296, {2});
    Longs(dir, 322, {tileWidth});
    Longs(dir, 323, {tileHeight});
    std::vector<std::vector<uint8_t>> tiles;
    size_t index = 0;
    // Rounded up: 40 pixels across tiles of 16 give 55 / 16 = 3 tiles.
    const uint32_t across = (width + tileWidth - 1) / tileWidth;
    const uint32_t down = (height + tileHeight - 1) / tileHeight;
    for (uint32_t i = 0; i < across * down; ++i) {
        std::vector<uint8_t> tile(size_t(tileWidth) * tileHeight);
        for (auto& b : tile) b = PixelAt(index++);
        tiles.push_back(std::move(tile));
    }
    AddBlocks(dir, 324, 325, std::move(tiles), false);
}

void QVTiffBuilder::JpegThumbnail(int dir, std::vector<uint8_t> bytes) {
    Entry offset{513, kLong, 1, {}};
    offset.kind = Kind::kBlockOffsets;
    offset.target = int(iBlockGroups.size());
    const auto length = uint32_t(bytes.size());
    iBlockGroups.push_back({std::move(bytes)});
    Add(dir, std::move(offset));
    Longs(dir, 514, {length});
}

// Works on a copy of the directories, so sorting leaves the builder as it was and Build can be
// called again after more is added.
std::vector<uint8_t> QVTiffBuilder::Build() const {
    std::vector<Directory> dirs = iDirs;
    if (iSort) {
        for (auto& dir : dirs) {
            // Stable, so entries with the same tag keep the order they were added in.
            std::stable_sort(dir.entries.begin(), dir.entries.end(),
                             [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        }
    }
    auto valueSize = [](const Entry& e) { return uint64_t(TypeSize(e.type)) * e.count; };

    // Layout first: every offset is known before any byte is written.
    uint64_t offset = 8;
    std::vector<uint32_t> dirOffsets(dirs.size());
    std::vector<std::vector<uint32_t>> dataOffsets(dirs.size());
    for (size_t d = 0; d < dirs.size(); ++d) {
        dirOffsets[d] = uint32_t(offset);
        // Entry count, 12 bytes per entry and the next-directory offset: a first directory with
        // one entry spans 8 to 26, where its out-of-line values begin.
        offset += 2 + 12 * dirs[d].entries.size() + 4;
        for (const Entry& e : dirs[d].entries) {
            const uint64_t size = valueSize(e);
            // Up to 4 bytes live in the entry itself. A longer value goes out of line and is
            // rounded up to an even length, so 5 bytes take 6.
            dataOffsets[d].push_back(size > 4 ? uint32_t(offset) : 0);
            if (size > 4) offset += size + (size & 1);
        }
    }
    std::vector<std::vector<uint32_t>> blockOffsets(iBlockGroups.size());
    for (size_t g = 0; g < iBlockGroups.size(); ++g) {
        for (const auto& block : iBlockGroups[g]) {
            blockOffsets[g].push_back(uint32_t(offset));
            offset += block.size() + (block.size() & 1);
        }
    }

    std::vector<uint8_t> out;
    out.reserve(size_t(offset));
    out.push_back(iBigEndian ? 'M' : 'I');
    out.push_back(iBigEndian ? 'M' : 'I');
    PutU16(out, 42);
    PutU32(out, iHasIfd0Override ? iIfd0Override : (dirs.empty() ? 0 : dirOffsets[0]));

    for (size_t d = 0; d < dirs.size(); ++d) {
        std::vector<std::vector<uint8_t>> values;
        for (const Entry& e : dirs[d].entries) {
            std::vector<uint8_t> value = e.value;
            if (e.kind == Kind::kPointer) {
                value.clear();
                PutU32(value, dirOffsets.at(size_t(e.target)));
            } else if (e.kind == Kind::kBlockOffsets) {
                value.clear();
                for (uint32_t o : blockOffsets[size_t(e.target)]) {
                    if (e.type == kShort)
                        PutU16(value, uint16_t(o));
                    else
                        PutU32(value, o);
                }
            }
            // The layout counted exactly this size; a value of another length would shift what
            // follows and make the offsets wrong.
            value.resize(size_t(valueSize(e)), 0);
            values.push_back(std::move(value));
        }
        PutU16(out, uint16_t(dirs[d].entries.size()));
        for (size_t i = 0; i < dirs[d].entries.size(); ++i) {
            const Entry& e = dirs[d].entries[i];
            PutU16(out, e.tag);
            PutU16(out, e.type);
            PutU32(out, e.count);
            if (values[i].size() > 4) {
                PutU32(out, dataOffsets[d][i]);
            } else {
                // Short values sit at the start of the field: SHORT 8 is 08 00 00 00 little-endian
                // and 00 08 00 00 big-endian.
                std::vector<uint8_t> field = values[i];
                field.resize(4, 0);
                out.insert(out.end(), field.begin(), field.end());
            }
        }
        PutU32(out, dirs[d].next >= 0 ? dirOffsets.at(size_t(dirs[d].next)) : 0);
        for (const auto& value : values) {
            if (value.size() <= 4) continue;
            out.insert(out.end(), value.begin(), value.end());
            if (value.size() & 1) out.push_back(0);
        }
    }
    for (const auto& group : iBlockGroups) {
        for (const auto& block : group) {
            out.insert(out.end(), block.begin(), block.end());
            if (block.size() & 1) out.push_back(0);
        }
    }
    return out;
}

// Builds a normal small file, with zeros holding the place of the SubIFDs offsets, then appends
// the shared data and the records, and finally writes the records' addresses over those zeros.
// Record k starts at `first` + `stride` * k.
std::vector<uint8_t> QVTiffBuilder::ManySubDirectories(int count, uint16_t entries, uint32_t stride,
                                                       uint32_t sharedValue) {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Longs(ifd0, kSubIfds, std::vector<uint32_t>(size_t(count), 0));
    std::vector<uint8_t> file = b.Build();
    if (file.size() % 2) file.push_back(0);
    const uint32_t value = uint32_t(file.size());
    file.resize(file.size() + sharedValue, 0x5A);
    const uint32_t first = uint32_t(file.size());
    const auto put16 = [&file](size_t at, uint32_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    const size_t recordSize = 12 * size_t(entries) + 6;
    if (stride == 12) {
        // One run of 12-byte records, each a count of `entries` followed by
        // what reads, 2 bytes on, as an entry of one SHORT; the next-directory
        // offsets land on a tag and a type (0x00039999), past the end.
        file.resize(first + 12 * size_t(count - 1) + recordSize + 12, 0);
        // Each pass writes the first 10 of 12 bytes; the 2 left at zero and the next record's
        // count are read as the entry's value.
        for (size_t at = first; at + 12 <= file.size(); at += 12) {
            put16(at, entries);
            put16(at + 2, 0x9999);
            put16(at + 4, kShort);
            put32(at + 6, 1);
        }
    } else {
        // The stride must be no smaller than a record (126 bytes for 10 entries), or records run
        // into each other and the last one past the end. The zero fill also serves as each
        // record's next-directory offset, ending its chain at once.
        file.resize(first + size_t(stride) * size_t(count), 0);
        for (int k = 0; k < count; ++k) {
            const size_t at = first + size_t(stride) * size_t(k);
            put16(at, entries);
            for (size_t i = 0; i < entries; ++i) {
                const size_t record = at + 2 + 12 * i;
                put16(record, 0x9000 + uint32_t(i));
                if (sharedValue) {
                    put16(record + 2, kUndefined);
                    put32(record + 4, sharedValue);
                    // These entries all name the same bytes, so the file stays small while the
                    // declared data adds up: 10 entries of 1000 bytes declare 10000 per record.
                    put32(record + 8, value);
                } else {
                    put16(record + 2, kShort);
                    put32(record + 4, 1);
                }
            }
        }
    }
    // The SubIFDs value: found through IFD0's record, patched in place.
    const uint32_t ifd0At =
        file[4] | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    const uint32_t ifd0Count = file[ifd0At] | uint32_t(file[ifd0At + 1]) << 8;
    for (uint32_t i = 0; i < ifd0Count; ++i) {
        const uint8_t* record = file.data() + ifd0At + 2 + 12 * i;
        if ((record[0] | record[1] << 8) != kSubIfds) continue;
        // One pointer fits into the record itself; more lie out of line.
        const uint32_t pointers = count == 1
                                      ? uint32_t(record + 8 - file.data())
                                      : record[8] | uint32_t(record[9]) << 8 |
                                            uint32_t(record[10]) << 16 | uint32_t(record[11]) << 24;
        for (int k = 0; k < count; ++k)
            put32(pointers + 4 * size_t(k), first + stride * uint32_t(k));
    }
    return file;
}

void QVTiffBuilder::AddRawCameraMarker() {
    // Header (8) and a directory of one entry (18) put its value at 26: 38
    // bytes of it come before the marker.
    const int holder = AddDirectory();
    // The 38 filler bytes, 38 of marker text, 25 more and the terminating zero make 102, so the
    // next directory starts at 26 + 102 = 128 and the header is pointed there. The holder has
    // index 0, so the real IFD0 gets index 1.
    Ascii(holder, 305,
          std::string(38, 'x') + "This image file was created by a Kodak" + std::string(25, 'x'));
    SetIfd0OffsetOverride(26 + 102);
}

// Only the first run of bytes equal to the placeholder is replaced, wherever it lies, so the value
// must not turn up earlier in the file. If it is not found, the block is still appended.
uint32_t QVTiffBuilder::AppendBlock(std::vector<uint8_t>& file, const std::vector<uint8_t>& block,
                                    uint32_t placeholder) {
    if (file.size() & 1) file.push_back(0);
    const auto at = uint32_t(file.size());
    if (placeholder != 0 && file.size() >= 8) {
        const bool big = file[0] == 'M';
        uint8_t wanted[4];
        uint8_t offset[4];
        for (int i = 0; i < 4; ++i) {
            const int shift = big ? 8 * (3 - i) : 8 * i;
            wanted[i] = uint8_t(placeholder >> shift);
            offset[i] = uint8_t(at >> shift);
        }
        auto found = std::search(file.begin(), file.end(), std::begin(wanted), std::end(wanted));
        if (found != file.end()) std::copy(std::begin(offset), std::end(offset), found);
    }
    file.insert(file.end(), block.begin(), block.end());
    return at;
}
