#pragma once
// The byte ranges a classic TIFF structure uses, found by walking it from a
// first-directory offset: the header, every directory record reachable through
// the chain and the pointer tags (Exif, GPS, Interoperability, SubIFDs), every
// out-of-line value and every block of image data (strips, tiles, a JPEG
// thumbnail). The walk reads raw records, so it also sees what the directory
// reader would drop, and says why a file cannot be updated by appending.
//
// "Main" directories are the IFD0 chain and the Exif, GPS and Interoperability
// directories: an update may move them and their values. Everything else that
// is used (image data, maker notes, DNG private data, SubIFDs with all they
// hold) is pinned: other structures may hold its offset, so it never moves.

#include <cstdint>
#include <map>
#include <vector>

#include "formats/QVTiffScanBudget.h"
#include "nimb/NimbTypes.h"

class QVTiffStream;

class QVTiffLayout {
public:
    // Why a structure cannot be updated by appending; kNone when it can.
    enum class Problem {
        kNone,
        kNotTiff,           // no byte order and 42 at the start
        kBigTiff,           // 64-bit offsets (43): not written by this program
        kNoFirstDirectory,  // the header names no directory inside the file
        kDirectoryPastEnd,  // a directory record runs past the end of the file
        kValuePastEnd,      // a value runs past the end of the file
        kImageDataPastEnd,  // a strip, tile or thumbnail runs past the end of the file
        // Strip or tile offsets or lengths of a type that holds no whole
        // number (a DOUBLE): nobody can tell where that image data lies.
        kImageDataUnnamed,
        // A directory names a directory past the end of the file where the
        // bytes a save appends would become one (any pointer of a directory
        // the save may rewrite, others once the save would reach them).
        kPointerPastEnd,
        // A value or image data shares the header's bytes, whose directory
        // offset every save rewrites.
        kInHeader,
        // A directory a save may move is named by a second pointer too.
        kDirectoryNamedTwice,
        kUnreadableEntry,    // an entry of unknown type in a directory an update rewrites
        kBeyondOffsetLimit,  // the file is longer than 32-bit offsets reach
        // Past the caps every walk shares (QVTiffScanBudget):
        kTooManyDirectories,
        kDirectoryTooLarge,  // one directory of more entries than any real one
        kTooManyEntries,     // all directories together
        kTooMuchValueData,   // entries naming the same bytes over and over
    };

    struct Range {
        uint64_t offset = 0;
        uint64_t length = 0;
        bool pinned = false;
    };

    // Walks the structure whose IFD0 lies at `ifd0Offset` (0: the offset in the
    // header). Reads only; answers kNoErr, or the code that goes with the
    // problem found (kErrUnsupported, kErrCorrupt, kErrTooLarge,
    // kErrTooComplex) or a read error. With `earlier`, a scan of the same
    // stream before bytes were added behind its frozen length, a directory it
    // walked from bytes below that length is taken from it, not read again:
    // a save walks the file once, and then only what it added.
    [[nodiscard]] NimbErr Scan(QVTiffStream& stream, uint32_t ifd0Offset = 0,
                               const QVTiffLayout* earlier = nullptr);

    Problem GetProblem() const { return iProblem; }
    static const char* ProblemText(Problem problem);
    static Problem ProblemFor(QVTiffScanBudget::Limit limit);
    bool IsBigEndian() const { return iBigEndian; }
    uint32_t GetIfd0Offset() const { return iIfd0Offset; }
    const std::vector<Range>& GetRanges() const { return iRanges; }

    // Bytes of the stream that no range covers. Gaps of fewer than
    // kAlignmentSlack bytes are the padding that aligns values and are not counted.
    uint64_t CountUnusedBytes(uint64_t length) const;
    // The same, counted only from `from` on.
    uint64_t CountUnusedBytesFrom(uint64_t from, uint64_t length) const;
    // End of the last pinned range (at least the header): a copy that keeps
    // every pinned offset keeps the bytes before it.
    uint64_t GetPinnedEnd() const;
    // End of the last range of any kind.
    uint64_t GetUsedEnd() const;
    // Whether a walked directory holds an entry that may be an offset nobody
    // here follows: a LONG or IFD value of a tag this program does not know.
    // The bytes it names look unused, so such a file keeps every byte in place.
    bool HasForeignPointers() const { return iForeignPointers; }
    // The least stream length at which a pointer the scan dropped for lying
    // past the end would lead into the stream; UINT64_MAX when none would.
    uint64_t GetReachedAt() const;
    // Whether a pointer named a record overlapping one walked. Such a record
    // is passed over here, but which of the two a reader takes depends on
    // the order it walks in: the bytes of the one passed over look unused.
    bool HasOverlappingDirectories() const { return iOverlapping; }
    // Whether [offset, offset + length) overlaps no range.
    bool IsUnused(uint64_t offset, uint64_t length) const;
    // The parts of [offset, offset + length) that no range covers, in order.
    std::vector<Range> UnusedParts(uint64_t offset, uint64_t length) const;

    static constexpr uint64_t kAlignmentSlack = 4;

private:
    struct Pending {
        uint32_t offset;
        int depth;
        bool main;
    };
    // What walking one directory gave, kept for a later scan of the same stream.
    struct Walked {
        int depth = 0;
        bool main = false;
        uint16_t count = 0;
        uint64_t valueBytes = 0;  // what it took of the budget for offsets and pointers
        uint64_t end = 0;         // end of the last byte it uses
        // The least stream length at which a pointer it dropped for lying
        // past the end would lead somewhere.
        uint64_t reachedAt = UINT64_MAX;
        bool foreignPointers = false;
        std::vector<Range> ranges;
        std::vector<Pending> children;
    };
    [[nodiscard]] NimbErr ScanDirectory(QVTiffStream& stream, const Pending& at,
                                        QVTiffScanBudget& budget, std::vector<Pending>& pending);
    [[nodiscard]] NimbErr ScanRecord(QVTiffStream& stream, const Pending& at,
                                     QVTiffScanBudget& budget, std::vector<Pending>& pending,
                                     Walked& walked, bool& outRead);
    // A pointer of the directory at `at` to `target`, which lies past the
    // end of the file as it was: refused in a main directory or when it
    // leads into the `length` bytes of the stream now, else dropped as the
    // reader drops it.
    [[nodiscard]] NimbErr DropPastEnd(const Pending& at, uint32_t target, uint64_t length,
                                      Walked& walked);
    // A directory met again by another pointer: refused when a save may move it.
    [[nodiscard]] NimbErr NamedAgain(const Pending& at);
    const Walked* Reusable(const Pending& at, const QVTiffStream& stream) const;
    [[nodiscard]] NimbErr Reuse(const Walked& walked, const Pending& at, QVTiffScanBudget& budget,
                                std::vector<Pending>& pending);
    [[nodiscard]] NimbErr Refuse(Problem problem);
    void Add(uint64_t offset, uint64_t length, bool pinned);
    std::vector<Range> Merged() const;

    Problem iProblem = Problem::kNone;
    bool iBigEndian = false;
    bool iForeignPointers = false;
    bool iOverlapping = false;
    uint32_t iIfd0Offset = 0;
    uint64_t iHeaderSize = 8;
    std::vector<Range> iRanges;
    std::map<uint32_t, Walked> iWalked;  // by record offset
};
