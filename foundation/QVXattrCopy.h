#pragma once
// Carries a file's extended attributes over to its replacement, so that a
// rewrite through a temporary file keeps what other programs attached to the
// picture: the user's own attributes (user.*) and its access control list
// (system.posix_acl_*) must arrive, or the rewrite fails; labels of security
// modules and trusted attributes (security.*, trusted.*, and any other name
// space) are copied where the system permits it, and their refusal is no
// failure: the file's content matters more than a label we may not set.

#include "nimb/NimbTypes.h"

class QVXattrCopy {
public:
    // Copies from one open file to another. kNoErr also when the file
    // system keeps no attributes; else the errno's code of the first
    // required attribute that could not be read or set.
    [[nodiscard]] static NimbErr Copy(int fromFd, int toFd);
};
