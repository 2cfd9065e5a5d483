#pragma once
// Rewrites one file without ever touching the original until the new content
// is complete and on disk:
//   Begin      resolves a symbolic link to the real file, creates the temporary
//              file exclusively beside it (base name plus a counter while the
//              name exists; O_EXCL, so a planted link is never followed)
//   Write...   fills the temporary file (every write checked)
//   Commit     gives it the original's permissions, flushes it, renames it over
//              the original in one step and flushes the folder
// Any failure, or destruction before Commit, removes the temporary file and
// leaves the original byte-identical. Hard links to the original are broken by
// the rename: the other names keep the old content.

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "nimb/NimbTypes.h"

class QVSafeRewrite {
public:
    QVSafeRewrite();
    ~QVSafeRewrite();
    QVSafeRewrite(const QVSafeRewrite&) = delete;
    QVSafeRewrite& operator=(const QVSafeRewrite&) = delete;

    // targetPath must name an existing regular file (or a link to one).
    // tempBaseName is e.g. "QVTempJPG"; the temporary name is the base, the
    // counter and then tempSuffix (for tools that judge a file by its extension).
    [[nodiscard]] NimbErr Begin(const NimbWString& targetPath, const char* tempBaseName,
                                const char* tempSuffix = "");

    // The original, open read-only (valid between Begin and Commit/Abort).
    int GetOriginalFd() const { return iOriginalFd; }
    int64_t GetOriginalSize() const { return iOriginalSize; }
    // Reads exactly `length` bytes of the original at `offset`.
    [[nodiscard]] NimbErr ReadOriginal(uint64_t offset, void* buffer, size_t length);

    // Appends to the temporary file.
    [[nodiscard]] NimbErr Write(std::span<const uint8_t> bytes);
    // Appends `length` bytes of the original starting at `offset` (in-kernel
    // copy where the file system allows it, else a large buffer).
    [[nodiscard]] NimbErr CopyFromOriginal(uint64_t offset, uint64_t length);
    // Random access into the temporary file (for in-place updates of a copy).
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length);
    int64_t GetWrittenSize() const { return iWritten; }
    // After another writer (a library working by path) changed the temporary
    // file, takes its size from the disk so Commit keeps all of it.
    [[nodiscard]] NimbErr RefreshWrittenSize();

    [[nodiscard]] NimbErr Commit();
    // Removes the temporary file; the original stays as it was.
    void Abort();

    const NimbWString& GetTargetPath() const { return iTargetPath; }
    const NimbWString& GetTempPath() const { return iTempPath; }

private:
    NimbWString iTargetPath;  // the real file, links resolved
    NimbWString iTempPath;
    int iOriginalFd = -1;
    int iTempFd = -1;
    int64_t iOriginalSize = 0;
    int64_t iWritten = 0;  // end of the data in the temporary file
    mode_t iMode = 0644;
    uid_t iOwner = 0;
    gid_t iGroup = 0;
    bool iCommitted = false;
};
