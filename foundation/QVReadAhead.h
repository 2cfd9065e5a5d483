#pragma once
// Reads at offsets for a walk over many small structures (a PNG's chunk
// heads): a short read is served from a block read ahead in one go, so a walk
// over a hundred thousand empty chunks costs a few dozen reads of the file
// instead of a hundred thousand. A longer read (a chunk's data) goes to the
// source as it is. The source is read only within the size given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QVReadAhead {
public:
    // Reads exactly `length` bytes at `offset` into `out`; false when it cannot.
    using Source = std::function<bool(uint64_t offset, void* out, size_t length)>;

    QVReadAhead(Source source, uint64_t size);

    // Exactly `length` bytes at `offset`; false when they lie past the size
    // or the source's read fails.
    [[nodiscard]] bool Read(uint64_t offset, void* out, size_t length);

    // Reads this short are served from the block.
    static constexpr size_t kShortReadBytes = 256;
    static constexpr size_t kBlockBytes = 64 * 1024;

private:
    Source iSource;
    uint64_t iSize;
    uint64_t iStart = 0;
    std::vector<uint8_t> iBlock;
};
