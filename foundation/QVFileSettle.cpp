/*
 * Decides by the later of the two times, with a margin that depends on how finely they are kept.
 */
#include "foundation/QVFileSettle.h"

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace {
constexpr int64_t kNanos = 1000000000;
constexpr int64_t kFineMargin = 50 * (kNanos / 1000);
constexpr int64_t kCoarseMargin = 3 * kNanos;

int64_t Nanos(const struct timespec& time) { return int64_t(time.tv_sec) * kNanos + time.tv_nsec; }
}  // namespace

bool QVFileSettle::IsSettled(const struct stat& st) {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const int64_t last = std::max(Nanos(st.st_mtim), Nanos(st.st_ctim));
    // 123456789 ns leaves 456789, so fine; 123000000 leaves 0, and when both times leave 0 the
    // coarse margin applies.
    const bool fine = st.st_mtim.tv_nsec % 1000000 != 0 || st.st_ctim.tv_nsec % 1000000 != 0;
    // A time in the future gives a negative age, which is not settled.
    return Nanos(now) - last > (fine ? kFineMargin : kCoarseMargin);
}
