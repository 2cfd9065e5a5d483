#pragma once
// Whether the user may replace a file. A rewrite replaces the file through its
// folder (a new file renamed over the old one), and the folder's write
// permission would let it replace a file that the user made read-only, or a
// file of another user in a shared folder. The file's own mode and owner
// decide instead, from the mode bits rather than access(), so the answer is
// the same when the program runs as root.

#include <sys/stat.h>

#include "nimb/NimbTypes.h"

class QVWriteAccess {
public:
    // Codes: kNoErr, kErrFileLocked (the owner's write bit is clear: the
    // file is read-only, whoever we are), kErrNotOwner (another user's file,
    // and we are not root).
    [[nodiscard]] static NimbErr CheckReplace(const struct stat& st);
    // The same for the file a name leads to (following a symbolic link).
    [[nodiscard]] static NimbErr CheckReplace(const NimbWString& path);
};
