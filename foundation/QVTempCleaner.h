#pragma once
// Removes what killed saves and copies left in a folder: our temporary files
// (NimbWholeFile::IsTempName; a running save keeps its file locked with an
// OFD lock), the XMP
// toolkit's own temporary copies of them ("QVTempXmp.<ext>._00_") and the
// partial folders of folder copies (kTempFolderBase and a number, nothing
// else: a user's folder is never emptied; locked with flock, since a folder
// cannot be opened for writing, which an exclusive OFD lock needs).
// Only items of the current user are touched, and only those this process
// can lock: a save or copy still running in another process, here or on
// another workstation, holds its lock and keeps its item. Where the file
// system keeps no locks nothing is removed, since a running save could not
// be told from a dead one. Call it before a save or copy into a folder (once
// per folder is enough: RemoveStaleTempsOnce).

#include <string_view>

#include "nimb/NimbTypes.h"
#include "nimb/NimbWholeFile.h"

class QVTempCleaner {
public:
    static constexpr const char* kTempPrefix = NimbWholeFile::kTempPrefix;
    static constexpr char kTempFolderBase[] = "QVTempFolder";

    // Whether `name` is one this cleaner removes when stale: a temporary
    // file's, the toolkit's copy of one, or a partial folder's. A user's
    // "QVTemplate.txt" shares the prefix and is none of them.
    [[nodiscard]] static bool IsTempItemName(std::string_view name);

    // Answers kNoErr, or the code of a folder that cannot be listed; files
    // that cannot be removed are left alone. `outRemoved` receives the
    // number of files removed.
    [[nodiscard]] static NimbErr RemoveStaleTemps(const NimbWString& folder,
                                                  int* outRemoved = nullptr);
    // The same for each folder once per process; a folder that cannot be
    // listed is no reason to refuse the save or copy that asked.
    static void RemoveStaleTempsOnce(const NimbWString& folder);

    // Makes a partial folder under a free name "<kTempFolderBase><n>" in
    // `parent`, private to the user, and locks it for as long as `outLockFd`
    // stays open: the caller closes it once the folder has its real name or
    // is removed. Codes: kErrDuplicateFile (no free name), else the errno's.
    [[nodiscard]] static NimbErr CreateTempFolder(const NimbWString& parent, NimbWString& outPath,
                                                  int& outLockFd);
};
