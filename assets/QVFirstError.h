#pragma once
// Keeps the first failure of a save that runs several writes: a later
// success never hides it, and a later failure does not replace the cause.

#include "nimb/NimbTypes.h"

class QVFirstError {
public:
    void Keep(NimbErr err) {
        if (iErr == kNoErr) iErr = err;
    }
    [[nodiscard]] NimbErr Get() const { return iErr; }

private:
    NimbErr iErr = kNoErr;
};
