/*
 * Bounds one walk by keeping the start and end of each record let through and running totals of
 * entries and value bytes. Enter looks for repeats and overlaps before it tests the caps, so a
 * skipped record uses up nothing. The first cap passed stays in iLimit, and from then on Enter and
 * TakeValueBytes both refuse.
 */
#include "formats/QVTiffScanBudget.h"

#include <atomic>
#include <iterator>

namespace {
constinit std::atomic<uint64_t> gEntriesParsed{0};
// Count, entries and next-directory offset.
uint64_t RecordSize(uint32_t count) { return 12 * uint64_t(count) + 6; }
}  // namespace

QVTiffScanBudget::QVTiffScanBudget(uint64_t streamLength)
    : iValueAllowance(streamLength + kValueSlack) {}

QVTiffScanBudget::Verdict QVTiffScanBudget::Refuse(Limit limit) {
    if (iLimit == Limit::kNone) iLimit = limit;
    return Verdict::kRefuse;
}

QVTiffScanBudget::Verdict QVTiffScanBudget::Enter(uint64_t offset, uint32_t count) {
    if (IsRefused()) return Verdict::kRefuse;
    if (iRecords.count(offset)) return Verdict::kSkip;
    // The end is exclusive: 2 entries at 100 end at 130, so a record at 130 may follow but one at
    // 120 is skipped.
    const uint64_t end = offset + RecordSize(count);
    // The records let through never overlap each other: the neighbours on
    // both sides are all that can overlap this one.
    auto after = iRecords.upper_bound(offset);
    if (after != iRecords.end() && after->first < end) return Verdict::kSkip;
    if (after != iRecords.begin() && std::prev(after)->second > offset) return Verdict::kSkip;
    if (count > kMaxEntriesPerDirectory) return Refuse(Limit::kEntriesPerDirectory);
    if (iRecords.size() >= size_t(kMaxDirectories)) return Refuse(Limit::kDirectories);
    // iEntries never exceeds kMaxEntries, so the subtraction cannot wrap.
    if (count > kMaxEntries - iEntries) return Refuse(Limit::kEntries);
    iRecords.emplace(offset, end);
    iEntries += count;
    return Verdict::kRead;
}

bool QVTiffScanBudget::TakeValueBytes(uint64_t bytes) {
    if (IsRefused()) return false;
    if (bytes > iValueAllowance - iValueBytes) {
        Refuse(Limit::kValueBytes);
        return false;
    }
    iValueBytes += bytes;
    return true;
}

void QVTiffScanBudget::NoteEntriesParsed(uint64_t count) {
    // Relaxed order is enough for a plain tally that guards no other data.
    gEntriesParsed.fetch_add(count, std::memory_order_relaxed);
}

uint64_t QVTiffScanBudget::GetEntriesParsed() {
    return gEntriesParsed.load(std::memory_order_relaxed);
}
