#pragma once
// The first bytes of the few files whose type was checked last. Choosing a
// supplier looks at a file's first bytes, and the caption read that usually
// follows at once wants the head of the same file: kept here, the read takes
// the bytes instead of opening the file a second time. Bounded to a handful
// of heads (the oldest goes first), so a folder whose suppliers are all made
// before any read costs a few kilobytes and simply misses. A head is given
// out once, and only while a fresh look at the name (device, inode, size,
// modification and change time) finds the file as it was when it was read.
// Safe to use from several threads.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class QVHeadCache {
public:
    static constexpr size_t kMaxHeads = 4;

    // Keeps `head`, read from the start of the file at `nativePath` through a
    // descriptor whose identity is `identity`; replaces an older head of it.
    static void Keep(const std::string& nativePath, const QVFileIdentity& identity,
                     std::vector<uint8_t> head);
    // Hands out the kept head of `nativePath` when the name still holds the
    // same file in the same version (one stat); false otherwise. A head is
    // handed out once. `outSize` is the file's size when the head was read.
    [[nodiscard]] static bool Take(const std::string& nativePath, std::vector<uint8_t>& outHead,
                                   int64_t& outSize);
    static void Clear();

    // One buffer passed from a finished read to the next type check, so that
    // a folder's heads do not each cost a large allocation and its release.
    // Empty, with whatever capacity it had.
    static std::vector<uint8_t> TakeSpare();
    static void GiveBack(std::vector<uint8_t> buffer);
};
