#pragma once
// What one walk of a TIFF structure may read. Every walker (the layout scan of
// a save, the directory reader, the full rewrite and the collection of live
// ranges) takes its directories through one budget, so the same file meets
// the same caps on every road and a file made to keep a walk busy for minutes
// (directories of thousands of entries laid over each other, thousands of
// entries sharing one large value) is passed over or refused after little work.
//
//   Enter        before a directory record is read: kRead, or kSkip for a
//                record read before or one whose bytes overlap a record read
//                before (such a record is another directory's entries seen
//                from a wrong offset, not a directory of its own), or kRefuse
//                once a cap is passed (GetLimit says which).
//   TakeValueBytes  before value bytes are read: a sound file's values do not
//                overlap, so together they never pass the stream's length.
// A refused budget refuses every later request.

#include <cstdint>
#include <map>

class QVTiffScanBudget {
public:
    // libtiff takes a record of more entries for no directory; real ones hold
    // a few hundred at most.
    static constexpr uint32_t kMaxEntriesPerDirectory = 4096;
    static constexpr uint64_t kMaxEntries = 65536;
    static constexpr int kMaxDirectories = 4096;
    // Value bytes allowed beyond the stream's length (values shared by a few
    // entries, as some writers do for texts).
    static constexpr uint64_t kValueSlack = 1u << 20;

    enum class Verdict { kRead, kSkip, kRefuse };
    enum class Limit { kNone, kDirectories, kEntriesPerDirectory, kEntries, kValueBytes };

    explicit QVTiffScanBudget(uint64_t streamLength);

    [[nodiscard]] Verdict Enter(uint64_t offset, uint32_t count);
    [[nodiscard]] bool TakeValueBytes(uint64_t bytes);
    // Whether Enter let the record at `offset` be read.
    bool WasEntered(uint64_t offset) const { return iRecords.count(offset) != 0; }
    bool IsRefused() const { return iLimit != Limit::kNone; }
    Limit GetLimit() const { return iLimit; }

    // Entries the walkers of this process parsed, over every budget: tests
    // measure the work of a save with it (walkers call NoteEntriesParsed).
    static void NoteEntriesParsed(uint64_t count);
    static uint64_t GetEntriesParsed();

private:
    Verdict Refuse(Limit limit);

    std::map<uint64_t, uint64_t> iRecords;  // start -> end of every record let through
    uint64_t iEntries = 0;
    uint64_t iValueBytes = 0;
    uint64_t iValueAllowance;
    Limit iLimit = Limit::kNone;
};
