#pragma once
// Removes what killed saves left in a folder: our temporary files ("QVTemp…",
// which a running save keeps locked) and the XMP toolkit's own temporary
// copies of them ("QVTempXmp.<ext>._00_"). Only files of the current user
// are touched, and only those this process can lock: a save still running in
// another process, here or on another workstation, holds its lock and keeps
// its file. Where the file system keeps no locks nothing is removed, since a
// running save could not be told from a dead one. Call it before a save into
// a folder (once per folder is enough).

#include "nimb/NimbTypes.h"

class QVTempCleaner {
public:
    static constexpr char kTempPrefix[] = "QVTemp";

    // Answers kNoErr, or the code of a folder that cannot be listed; files
    // that cannot be removed are left alone. `outRemoved` receives the
    // number of files removed.
    [[nodiscard]] static NimbErr RemoveStaleTemps(const NimbWString& folder,
                                                  int* outRemoved = nullptr);
};
