#pragma once
// Whether a file's times lie far enough back that any change from now on
// gives it other times. A file system stamps a change with its clock's
// current tick, so a change within the same tick as the last one leaves the
// modification and change times as they were, and a file identity
// (QVFileIdentity) taken between the two would still match. An answer kept
// for an identity is only as good as this.

#include <sys/stat.h>

class QVFileSettle {
public:
    // Times with digits below the millisecond come from a file system that
    // keeps the kernel's clock (ticks of at most 10 ms): settled 50 ms
    // after the last change. Others may keep whole seconds or two: 3 s.
    static bool IsSettled(const struct stat& st);
};
