#include "formats/QVXmpPacketMarks.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/QVFullIO.h"

namespace {

constexpr size_t kNone = SIZE_MAX;

// Where the held bytes [pos, end) decide on a text of `longest` bytes: one
// that starts before the answer lies wholly in them or reaches past `limit`.
// `pos` itself when they decide nothing.
uint64_t DecidedTo(uint64_t pos, uint64_t end, uint64_t limit, size_t longest) {
    if (end >= limit) return limit;
    return end - pos > longest - 1 ? end - (longest - 1) : pos;
}

struct MarkText {
    QVXmpPacketMarks::Kind kind;
    std::string_view text;
};
constexpr std::array<MarkText, 5> kMarkTexts = {{
    {QVXmpPacketMarks::kBegin, "<?xpacket begin"},
    {QVXmpPacketMarks::kEnd, "<?xpacket end"},
    {QVXmpPacketMarks::kXmpMeta, "<x:xmpmeta"},
    {QVXmpPacketMarks::kXapMeta, "<x:xapmeta"},
    {QVXmpPacketMarks::kRdf, "<rdf:RDF"},
}};

// The bytes a candidate's second look compares with: one to three of them.
struct Seconds {
    std::array<uint8_t, 3> bytes{};
    size_t count = 0;
};

// The first i below `count` with p[i] == first and p[i + offset] one of
// `Seconds`' first N bytes, else `count`. p[i + offset] is readable for
// every i < count. Sixty-four places are looked at per round where the
// processor compares sixteen bytes at once: in a raw file's data a '<'
// stands every 256 bytes, a '<' before a mark's second character every 20
// kilobytes.
template <size_t N>
size_t FirstPair(const uint8_t* p, size_t count, uint8_t first, size_t offset,
                 const Seconds& seconds) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i wantFirst = _mm_set1_epi8(char(first));
    __m128i wantSecond[N];
    for (size_t k = 0; k < N; ++k) wantSecond[k] = _mm_set1_epi8(char(seconds.bytes[k]));
    const auto lane = [&](size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + offset));
        __m128i second = _mm_cmpeq_epi8(b, wantSecond[0]);
        for (size_t k = 1; k < N; ++k)
            second = _mm_or_si128(second, _mm_cmpeq_epi8(b, wantSecond[k]));
        return _mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), second);
    };
    for (; count - i >= 64; i += 64) {
        const __m128i l0 = lane(i);
        const __m128i l1 = lane(i + 16);
        const __m128i l2 = lane(i + 32);
        const __m128i l3 = lane(i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(l0, l1), _mm_or_si128(l2, l3))) == 0)
            continue;
        const uint64_t mask = uint64_t(uint32_t(_mm_movemask_epi8(l0))) |
                              uint64_t(uint32_t(_mm_movemask_epi8(l1))) << 16 |
                              uint64_t(uint32_t(_mm_movemask_epi8(l2))) << 32 |
                              uint64_t(uint32_t(_mm_movemask_epi8(l3))) << 48;
        return i + size_t(__builtin_ctzll(mask));
    }
    for (; count - i >= 16; i += 16)
        if (const int mask = _mm_movemask_epi8(lane(i)); mask != 0)
            return i + size_t(__builtin_ctz(unsigned(mask)));
#endif
    while (i < count) {
        const void* at = std::memchr(p + i, first, count - i);
        if (!at) return count;
        i = size_t(static_cast<const uint8_t*>(at) - p);
        const uint8_t second = p[i + offset];
        for (size_t k = 0; k < N; ++k)
            if (second == seconds.bytes[k]) return i;
        ++i;
    }
    return count;
}

size_t FirstPair(const uint8_t* p, size_t count, uint8_t first, size_t offset,
                 const Seconds& seconds) {
    switch (seconds.count) {
        case 1:
            return FirstPair<1>(p, count, first, offset, seconds);
        case 2:
            return FirstPair<2>(p, count, first, offset, seconds);
        default:
            return FirstPair<3>(p, count, first, offset, seconds);
    }
}

}  // namespace

// ---- The block ----

namespace {

// The blocks of kBlockBytes a thread's searches read into, kept for its next
// searches: a check takes one, and the look for end marks beside it another.
struct KeptBlocks {
    std::array<std::unique_ptr<uint8_t[]>, 2> bytes;
    std::array<bool, 2> taken{};
};
thread_local KeptBlocks tKeptBlocks;

}  // namespace

// A block of the thread's (given back when the search ends, on the thread
// that took it: a search lives on one thread), or one of the search's own.
class QVXmpPacketMarks::Block {
public:
    explicit Block(size_t bytes) : iSize(bytes) {
        if (bytes == kBlockBytes) {
            for (size_t i = 0; i < tKeptBlocks.bytes.size(); ++i) {
                if (tKeptBlocks.taken[i]) continue;
                if (!tKeptBlocks.bytes[i])
                    tKeptBlocks.bytes[i] = std::make_unique_for_overwrite<uint8_t[]>(bytes);
                tKeptBlocks.taken[i] = true;
                iKept = int(i);
                iData = tKeptBlocks.bytes[i].get();
                return;
            }
        }
        iOwn = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        iData = iOwn.get();
    }
    ~Block() {
        if (iKept >= 0) tKeptBlocks.taken[size_t(iKept)] = false;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uint8_t* Data() const { return iData; }
    size_t Size() const { return iSize; }

private:
    size_t iSize;
    int iKept = -1;
    std::unique_ptr<uint8_t[]> iOwn;
    uint8_t* iData = nullptr;
};

// ---- The search ----

std::string_view QVXmpPacketMarks::TextOf(Kind kind) {
    for (const MarkText& mark : kMarkTexts)
        if (mark.kind == kind) return mark.text;
    return {};
}

QVXmpPacketMarks::QVXmpPacketMarks(int fd, uint64_t fileSize, size_t blockBytes)
    : iFd(fd),
      iSize(fileSize),
      iBlock(std::make_unique<Block>(std::max(blockBytes, kLongestMark + 1))) {}

QVXmpPacketMarks::~QVXmpPacketMarks() = default;

NimbErr QVXmpPacketMarks::ReadMore(uint64_t upTo) {
    const uint64_t end = iStart + iHeld;
    if (end >= upTo) return kNoErr;
    const size_t want = size_t(std::min<uint64_t>(iBlock->Size() - iHeld, upTo - end));
    if (want == 0) return kNoErr;
    size_t done = 0;
    const NimbErr err = ReadFullyAt(iFd, iBlock->Data() + iHeld, want, end, &done);
    iHeld += done;
    if (err == kErrEOF) {
        iSize = iStart + iHeld;
        iShortened = true;
        return kNoErr;
    }
    return err;
}

NimbErr QVXmpPacketMarks::HoldFrom(uint64_t from, uint64_t upTo) {
    if (from >= iStart && from - iStart < iHeld) {
        // The bytes from `from` on move to the front; the read goes on behind them.
        const size_t skip = size_t(from - iStart);
        std::memmove(iBlock->Data(), iBlock->Data() + skip, iHeld - skip);
        iHeld -= skip;
    } else {
        iHeld = 0;
    }
    iStart = from;
    return ReadMore(upTo);
}

template <typename Match>
NimbErr QVXmpPacketMarks::Search(uint64_t from, uint64_t to, size_t longest, const Match& match,
                                 uint64_t& outAt, bool& outFound) {
    outFound = false;
    uint64_t pos = from;
    bool read = false;  // whether the bytes from `pos` on were read for this round
    for (;;) {
        const uint64_t limit = std::min(to, iSize);
        if (pos >= limit) return kNoErr;
        if (pos < iStart || pos - iStart >= iHeld) {
            if (const NimbErr err = HoldFrom(pos, limit); err != kNoErr) return err;
            read = true;
            continue;  // the file may have ended
        }
        const uint64_t end = iStart + iHeld;
        const bool all = end >= limit;
        const uint64_t bound = all ? limit : end;
        const uint64_t decided = DecidedTo(pos, end, limit, longest);
        if (decided > pos) {
            const size_t at = match(iBlock->Data(), size_t(pos - iStart), size_t(decided - iStart),
                                    size_t(bound - iStart));
            if (at != kNone) {
                outAt = iStart + at;
                outFound = true;
                return kNoErr;
            }
            if (all) return kNoErr;
            pos = decided;
            read = false;
        }
        // The bytes from `pos` on stay and more follow them. A block holds
        // more than a mark, so a read that still decided nothing was short.
        if (read && decided <= pos) return kErrIO;
        if (const NimbErr err = HoldFrom(pos, limit); err != kNoErr) return err;
        read = true;
    }
}

NimbErr QVXmpPacketMarks::NextMark(uint64_t from, uint64_t to, uint32_t kinds, uint64_t& outAt,
                                   Kind& outKind, bool& outFound) {
    Seconds seconds;
    size_t shortest = kLongestMark;
    for (const MarkText& mark : kMarkTexts) {
        if (!(kinds & mark.kind)) continue;
        shortest = std::min(shortest, mark.text.size());
        const uint8_t second = uint8_t(mark.text[1]);
        const auto known = seconds.bytes.begin() + ptrdiff_t(seconds.count);
        if (std::find(seconds.bytes.begin(), known, second) == known)
            seconds.bytes[seconds.count++] = second;
    }
    outFound = false;
    if (seconds.count == 0) return kNoErr;
    const auto match = [&](const uint8_t* data, size_t start, size_t decided,
                           size_t bound) -> size_t {
        if (bound - start < shortest) return kNone;
        const size_t last = std::min(decided, bound - shortest + 1);
        for (size_t i = start; i < last; ++i) {
            i += FirstPair(data + i, last - i, '<', 1, seconds);
            if (i >= last) break;
            for (const MarkText& mark : kMarkTexts) {
                if (!(kinds & mark.kind) || mark.text.size() > bound - i ||
                    std::memcmp(data + i, mark.text.data(), mark.text.size()) != 0)
                    continue;
                outKind = mark.kind;
                return i;
            }
        }
        return kNone;
    };
    return Search(from, to, kLongestMark, match, outAt, outFound);
}

namespace {

// The first place in [start, decided) where `text` starts and ends at or
// before `bound`, in `data`; kNone when there is none.
size_t FindText(const uint8_t* data, size_t start, size_t decided, size_t bound,
                std::string_view text) {
    const size_t length = text.size();
    if (bound - start < length) return kNone;
    const size_t last = std::min(decided, bound - length + 1);
    const Seconds seconds{{uint8_t(text.back())}, 1};
    for (size_t i = start; i < last; ++i) {
        i += FirstPair(data + i, last - i, uint8_t(text.front()), length - 1, seconds);
        if (i >= last) break;
        if (std::memcmp(data + i, text.data(), length) == 0) return i;
    }
    return kNone;
}

}  // namespace

NimbErr QVXmpPacketMarks::Find(std::string_view text, uint64_t from, uint64_t to, uint64_t& outAt,
                               bool& outFound) {
    outFound = false;
    if (text.empty() || text.size() > kLongestMark) return kErrParam;
    const auto match = [text](const uint8_t* data, size_t start, size_t decided, size_t bound) {
        return FindText(data, start, decided, bound, text);
    };
    return Search(from, to, text.size(), match, outAt, outFound);
}

bool QVXmpPacketMarks::FindHeld(std::string_view text, uint64_t from, uint64_t& outAt,
                                uint64_t& outDecidedTo) const {
    outDecidedTo = from;
    if (text.empty() || text.size() > kLongestMark || from < iStart || from - iStart >= iHeld)
        return false;
    const uint64_t end = iStart + iHeld;
    const uint64_t bound = std::min(end, iSize);
    const uint64_t decided = DecidedTo(from, end, iSize, text.size());
    if (decided <= from) return false;
    const size_t at = FindText(iBlock->Data(), size_t(from - iStart), size_t(decided - iStart),
                               size_t(bound - iStart), text);
    if (at == kNone) {
        outDecidedTo = decided;
        return false;
    }
    outAt = iStart + at;
    return true;
}

std::span<const uint8_t> QVXmpPacketMarks::Held(uint64_t from, uint64_t length) const {
    if (from < iStart || from - iStart > iHeld || length > iHeld - (from - iStart)) return {};
    return {iBlock->Data() + (from - iStart), size_t(length)};
}
