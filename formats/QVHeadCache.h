#pragma once
// The JPEG heads of the few files whose type was checked last. Choosing a
// supplier looks into a file, and the caption read that usually follows at
// once wants the head of the same file: the check reads and parses the head
// in its one open and keeps it here, and the read takes it instead of
// opening the file a second time. Bounded to a handful of heads (the oldest
// goes first, a head larger than kMaxKeptHeadBytes is never kept), so a
// folder whose suppliers are all made before any read costs little and
// simply misses. A head is given out once, and only while a fresh look at
// the name (device, inode, size, modification and change time) finds the
// file as it was when it was read. Safe to use from several threads.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/CJFIFHeader.h"
#include "foundation/QVFileIdentity.h"

class QVHeadCache {
public:
    static constexpr size_t kMaxHeads = 4;
    static constexpr uint64_t kMaxKeptHeadBytes = 1 << 20;

    // Takes `head`, read from the file at `nativePath` through a descriptor
    // whose identity is `identity`; replaces an older head of it.
    static void Keep(const std::string& nativePath, const QVFileIdentity& identity,
                     NimbPtr<CJFIFHeader> head);
    // The kept head of `nativePath` (the caller owns it) when the name still
    // holds the same file in the same version; null otherwise. `current` is
    // what the caller found under the name just now, spared a second stat
    // here; null to look here.
    static NimbPtr<CJFIFHeader> Take(const std::string& nativePath,
                                     const QVFileIdentity* current = nullptr);
    static void Clear();

    // One buffer passed from a finished head read to the next, so that a
    // folder's heads do not each cost a large allocation and its release.
    // Empty, with whatever capacity it had.
    static std::vector<uint8_t> TakeSpare();
    static void GiveBack(std::vector<uint8_t> buffer);
};
