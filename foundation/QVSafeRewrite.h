#pragma once
// Rewrites one file without ever touching the original until the new content
// is complete and on disk:
//   Begin      resolves a symbolic link to the real file, opens it without
//              blocking (only a regular file goes on), refuses a file the user
//              may not replace (its own mode or owner, not the folder's),
//              locks the original (QVOfdLock, held until Commit or Abort; a
//              lock another writer keeps past the wait answers kErrFileBusy,
//              a file system without locks leaves the identity checks alone),
//              removes stale temporary files of ours from the folder
//              (QVTempCleaner, once per folder and process), and creates the
//              temporary file beside it: unnamed (O_TMPFILE) where the
//              file system allows it, so that a killed save leaves nothing
//              behind (inside a QVSaveBatch, the one the batch made ahead);
//              else named (base name plus a counter while the name exists;
//              O_EXCL, so a planted link is never followed). The
//              temporary file is locked (QVOfdLock) for as long as it exists,
//              which tells QVTempCleaner that it is not stale.
//   Write...   fills the temporary file (every write checked); copies keep
//              the holes of a sparse original
//   Commit     starts the writeback of the temporary file, gives it the
//              original's permissions, owner and extended attributes (access
//              control lists included), flushes it, names an unnamed one,
//              checks that the original is still the file it began with (else
//              kErrFileBusy), renames it over the original in one step and
//              flushes the folder; inside a QVSaveBatch the batch flushes the
//              folder once after all of its renames instead (and closes the
//              replaced original meanwhile), and a failed write or commit is
//              named to the batch. A commit the batch may hold back (see
//              QVSaveBatch::CommitMayWait) hands the writeback to the
//              batch's thread and stops there:
//              the batch flushes, names, checks and renames it with the rest
//              of its group, and tells the caller the outcome then
// Inside a QVSaveBatch, a write that finds the disk full is tried once more
// after the batch committed what it holds and closed the originals it
// replaced (QVSaveBatch::MakeRoom); the new file comes out byte for byte as
// without the wait.
// Any failure, or destruction before Commit, removes the temporary file and
// leaves the original byte-identical. Hard links to the original are broken by
// the rename: the other names keep the old content.

#include <sys/types.h>

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVOfdLock.h"
#include "nimb/NimbTypes.h"

class QVSaveBatch;

class QVSafeRewrite {
public:
    QVSafeRewrite();
    ~QVSafeRewrite();
    QVSafeRewrite(const QVSafeRewrite&) = delete;
    QVSafeRewrite& operator=(const QVSafeRewrite&) = delete;

    enum class TempName {
        kHiddenWhileWriting,  // unnamed until Commit where the file system allows it
        kNamed,               // named from the start (for libraries that work by path)
    };

    // The version of the file the caller's edits are based on (from the read
    // they were made from): Begin then answers kErrFileBusy when the file is
    // no longer that version. Without it only changes after Begin count.
    void SetBaseIdentity(const QVFileIdentity& identity) { iBaseIdentity = identity; }
    // How long Begin waits for another writer's lock on the original.
    void SetLockWait(std::chrono::milliseconds wait) { iLockWait = wait; }

    // Replaces the whole file with `bytes`. A missing file is made whole
    // before it gets its name (NimbWholeFile::Create: written and flushed
    // unnamed, then linked to a name that must still be free), so that no
    // failure or kill leaves it empty or cut short under its name; an
    // existing one goes through Begin and Commit. `base` (optional) is the
    // version the bytes were made from, as the caller read it; an invalid
    // identity says the file was missing then. kErrFileBusy, with nothing
    // written, when the file is no longer that version: another writer
    // created, changed or removed it. `outIdentity` (optional) receives the
    // identity of the file written. kErrSavedNotConfirmed: written, the
    // folder's flush unconfirmed.
    [[nodiscard]] static NimbErr ReplaceWhole(const NimbWString& path,
                                              std::span<const uint8_t> bytes,
                                              const char* tempBaseName, const char* tempSuffix = "",
                                              const QVFileIdentity* base = nullptr,
                                              QVFileIdentity* outIdentity = nullptr);
    // targetPath must name an existing regular file (or a link to one).
    // tempBaseName is e.g. "QVTempJPG"; the temporary name is the base, the
    // counter and then tempSuffix (for tools that judge a file by its extension).
    // Codes besides the errno's: kErrNotAFile, kErrFileLocked, kErrNotOwner,
    // kErrFileBusy (see SetBaseIdentity), kErrDuplicateFile (no free name).
    [[nodiscard]] NimbErr Begin(const NimbWString& targetPath, const char* tempBaseName,
                                const char* tempSuffix = "",
                                TempName tempName = TempName::kHiddenWhileWriting);

    // Creates an unnamed temporary file in `folder` for a rewrite there (the
    // batch makes one ahead the same way): the descriptor, or -1 and errno.
    [[nodiscard]] static int OpenUnnamedTemp(QVFileLayer& layer, const NimbWString& folder);

    // The original, open read-only (valid between Begin and Commit/Abort).
    int GetOriginalFd() const { return iOriginalFd; }
    int64_t GetOriginalSize() const { return iOriginalSize; }
    // Reads exactly `length` bytes of the original at `offset`.
    [[nodiscard]] NimbErr ReadOriginal(uint64_t offset, void* buffer, size_t length);

    // Appends to the temporary file.
    [[nodiscard]] NimbErr Write(std::span<const uint8_t> bytes);
    // Appends `length` bytes of the original starting at `offset` (in-kernel
    // copy where the file system allows it, else a large buffer). Holes of
    // the original stay holes.
    [[nodiscard]] NimbErr CopyFromOriginal(uint64_t offset, uint64_t length);
    // Random access into the temporary file (for in-place updates of a copy).
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length);
    int64_t GetWrittenSize() const { return iWritten; }
    // After another writer (a library working by path) changed the temporary
    // file, takes its size from the disk so Commit keeps all of it.
    [[nodiscard]] NimbErr RefreshWrittenSize();

    // Codes besides the errno's: kErrFileBusy when the original was changed
    // or replaced since Begin (nothing is replaced then); kErrSavedNotConfirmed
    // when the file was replaced but the folder could not be flushed: the
    // save happened, and the caller records it as done (with a warning).
    [[nodiscard]] NimbErr Commit();
    // Removes the temporary file; the original stays as it was.
    void Abort();

    const NimbWString& GetTargetPath() const { return iTargetPath; }
    // Empty while an unnamed temporary file is written.
    const NimbWString& GetTempPath() const { return iTempPath; }
    // The original as Begin opened it.
    const QVFileIdentity& GetOriginalIdentity() const { return iOriginalIdentity; }
    // The new file under the target's name, after a successful Commit.
    const QVFileIdentity& GetCommittedIdentity() const { return iCommittedIdentity; }
    // The version this rewrite's commit left under the name, taken from the
    // written file's descriptor after the rename (invalid when that lookup
    // failed), never from whatever is under the name by the time the writer
    // notes its save. None before the rename: also for a commit the batch
    // holds back for its group, whose version the group hands to the
    // commit's QVSaveBatch::CommitMayWait::Then.
    std::optional<QVFileIdentity> GetWrittenVersion() const;

private:
    friend class QVSaveBatch;

    // The steps of Commit up to the flush: the content cut to its end, its
    // writeback started (by `batch`'s thread when given: the commit is held
    // for its group, which flushes it much later), the original's
    // permissions, owner and attributes.
    [[nodiscard]] NimbErr PrepareCommit(QVSaveBatch* batch);
    // Flushes the temporary file's content.
    [[nodiscard]] NimbErr FlushTemp();
    // Who flushes the folder after the rename and lets the original go.
    enum class Finish {
        kAlone,    // this rewrite, at once
        kInBatch,  // the batch of this thread, after all of its renames
        kInGroup,  // the group this held rewrite is committed with (on any
                   // thread): the original is closed here, the group
                   // flushes the folder and names a failure to the batch
    };
    // The steps after the flush (`err` is that of the steps before): names
    // an unnamed file, checks the original, renames, lets the original go.
    [[nodiscard]] NimbErr FinishCommit(NimbErr err, Finish finish);
    // A rewrite that takes over this one's files and state (for the batch
    // that holds the commit back); this one is left done, with nothing open.
    std::unique_ptr<QVSafeRewrite> Detach();
    [[nodiscard]] NimbErr CopyDataFromOriginal(uint64_t offset, uint64_t length);
    // Remembers the first failure of the writing steps for the batch; answers `err`.
    NimbErr NoteFailure(NimbErr err);
    // Copies one range of the original that holds data.
    [[nodiscard]] NimbErr CopyExtentFromOriginal(uint64_t offset, uint64_t length);
    // A write met a full disk: in a batch, the batch commits what it holds
    // and lets the replaced originals go (QVSaveBatch::MakeRoom), and the
    // write is worth trying once more. Once per rewrite.
    bool MadeRoom();
    // The batch's unnamed temporary file made ahead in the temporary folder,
    // if it is one on the original's `device`; else -1.
    [[nodiscard]] int TakeSpare(QVSaveBatch& batch, QVFileLayer& layer, dev_t device) const;
    NimbWString TempCandidate(int attempt) const;
    [[nodiscard]] NimbErr CreateNamedTemp();
    // Gives the unnamed temporary file its unique temporary name.
    [[nodiscard]] NimbErr NameTempFile();
    // kErrFileBusy when another writer holds its lock on the original past the wait.
    [[nodiscard]] NimbErr LockOriginal();
    void ReleaseOriginalLock();
    // kErrFileBusy when the original was written or its name given to another file.
    [[nodiscard]] NimbErr CheckOriginalUnchanged() const;

    NimbWString iTargetPath;  // the real file, links resolved
    NimbWString iTempPath;    // empty while the temporary file is unnamed
    NimbWString iTempFolder;
    QByteArray iTempBase;
    QByteArray iTempSuffix;
    QVFileIdentity iBaseIdentity;
    QVFileIdentity iOriginalIdentity;
    QVFileIdentity iCommittedIdentity;
    int iOriginalFd = -1;
    int iTempFd = -1;
    int iLockFd = -1;  // the original opened for writing, only to hold its lock
    std::chrono::milliseconds iLockWait = QVOfdLock::kDefaultWait;
    int64_t iOriginalSize = 0;
    int64_t iWritten = 0;  // end of the data in the temporary file
    mode_t iMode = 0644;
    uid_t iOwner = 0;
    gid_t iGroup = 0;
    bool iCommitted = false;
    bool iRenamed = false;       // the commit's rename is done
    bool iHeldForGroup = false;  // Detach made it; its group names its failure
    bool iRoomMade = false;      // MadeRoom ran for this rewrite
    NimbErr iFirstFailure = kNoErr;
};
