#pragma once
// The one forward search for the marks an XMP packet is found by in a file:
// "<?xpacket begin", "<?xpacket end", the roots a packet may start with
// ("<x:xmpmeta", "<x:xapmeta", "<rdf:RDF") and any short text (the "?>" that
// closes an end mark). The whole-file check (QVXmpPacketCheck) and the
// program's packet scan (QVXmpBridgeScan) both read through it.
//
// The file is read forward into one block that the thread keeps from one
// search to the next (never zeroed, never given back to the system between
// files), and each byte is read once: a mark cut by the end of the block
// keeps its first bytes at the front of the block, and the read goes on
// behind them. A raw file without a packet costs a read of its bytes into a
// block that stays in the processor's cache, and a look at each sixteen of
// them at once: only a '<' followed by a mark's second character is looked
// at any further.
//
// Reads go through the file layer (foundation/QVFullIO.h). A file that ends
// before the size it was opened with is searched as far as it goes
// (Shortened tells).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "nimb/NimbTypes.h"

class QVXmpPacketMarks {
public:
    enum Kind : uint32_t {
        kBegin = 1u << 0,    // "<?xpacket begin"
        kEnd = 1u << 1,      // "<?xpacket end"
        kXmpMeta = 1u << 2,  // "<x:xmpmeta"
        kXapMeta = 1u << 3,  // "<x:xapmeta"
        kRdf = 1u << 4,      // "<rdf:RDF"
    };
    // The places a packet may begin.
    static constexpr uint32_t kStarts = kBegin | kXmpMeta | kXapMeta | kRdf;
    static constexpr uint32_t kAll = kStarts | kEnd;
    // A block of this size stays in a core's own cache while it is searched.
    static constexpr size_t kBlockBytes = size_t(256) << 10;
    // The longest mark; a block holds more than this.
    static constexpr size_t kLongestMark = 15;

    static std::string_view TextOf(Kind kind);

    // The search of the file open at `fd`, `fileSize` bytes long. A block
    // of another size than kBlockBytes (a test's, to put marks across the
    // edges of blocks) is the search's own.
    QVXmpPacketMarks(int fd, uint64_t fileSize, size_t blockBytes = kBlockBytes);
    ~QVXmpPacketMarks();
    QVXmpPacketMarks(const QVXmpPacketMarks&) = delete;
    QVXmpPacketMarks& operator=(const QVXmpPacketMarks&) = delete;

    // The first mark of one of `kinds` that starts at or after `from` and
    // ends at or before `to`: `outFound`, with its place and kind. Codes:
    // those of reading (kErrIO, ...).
    [[nodiscard]] NimbErr NextMark(uint64_t from, uint64_t to, uint32_t kinds, uint64_t& outAt,
                                   Kind& outKind, bool& outFound);
    // The first `text` (at most kLongestMark bytes, at least one) that
    // starts at or after `from` and ends at or before `to`. Codes as NextMark.
    [[nodiscard]] NimbErr Find(std::string_view text, uint64_t from, uint64_t to, uint64_t& outAt,
                               bool& outFound);
    // Find within the bytes the block holds now, reading nothing: true with
    // `outAt` when found; false with `outDecidedTo`, the place up to which
    // the held bytes rule the text out (`from` itself when they say nothing).
    bool FindHeld(std::string_view text, uint64_t from, uint64_t& outAt,
                  uint64_t& outDecidedTo) const;
    // [from, from + length) when the block holds all of it, else empty.
    std::span<const uint8_t> Held(uint64_t from, uint64_t length) const;

    int Fd() const { return iFd; }
    // The file's size, or where it ended when it turned out shorter.
    uint64_t FileSize() const { return iSize; }
    bool Shortened() const { return iShortened; }

private:
    class Block;
    // Searches [from, to) for the first place `match` takes; `longest` is
    // the longest text it matches.
    template <typename Match>
    NimbErr Search(uint64_t from, uint64_t to, size_t longest, const Match& match, uint64_t& outAt,
                   bool& outFound);
    // Makes the block hold the bytes from `from` on, keeping those it holds;
    // nothing at or past `upTo` is read.
    NimbErr HoldFrom(uint64_t from, uint64_t upTo);
    NimbErr ReadMore(uint64_t upTo);

    int iFd;
    uint64_t iSize;
    bool iShortened = false;
    std::unique_ptr<Block> iBlock;
    uint64_t iStart = 0;  // the file's place of the block's first byte
    size_t iHeld = 0;     // how many bytes of the block are the file's
};
