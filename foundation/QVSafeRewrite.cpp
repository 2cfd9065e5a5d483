#include "foundation/QVSafeRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVTempCleaner.h"
#include "foundation/QVWriteAccess.h"
#include "foundation/QVWriterProbe.h"
#include "foundation/QVXattrCopy.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbWholeFile.h"

namespace {
// Names tried before giving up on finding a free temporary name.
constexpr int kMaxTempNameAttempts = 10000;
// Our own temporary file is locked at once or never: only a cleaner of
// another save can hold it, and then it goes.
constexpr std::chrono::milliseconds kNoWait{0};
// Where an unnamed file is reached to give it a name.
constexpr char kOwnDescriptors[] = "/proc/self/fd/";

QByteArray Native(const QString& path) { return NimbFileName::Encode(path); }

}  // namespace

std::optional<QVFileIdentity> QVSafeRewrite::GetWrittenVersion() const {
    if (!iRenamed) return std::nullopt;
    return iCommittedIdentity;
}

QVSafeRewrite::QVSafeRewrite() = default;

QVSafeRewrite::~QVSafeRewrite() {
    if (!iCommitted) Abort();
}

NimbErr QVSafeRewrite::Begin(const NimbWString& targetPath, const char* tempBaseName,
                             const char* tempSuffix, TempName tempName) {
    if (iOriginalFd >= 0 || iTempFd >= 0) return kErrParam;
    // By the name's bytes: a name that is not UTF-8 is still this file.
    const QByteArray native = Native(targetPath);
    struct stat named {};
    if (targetPath.isEmpty() || ::lstat(native.constData(), &named) != 0) return kErrFileNotFound;
    QString real = QDir::cleanPath(
        QDir::isAbsolutePath(targetPath) ? targetPath : QDir::currentPath() + u'/' + targetPath);
    // A link stays a link: the file it names is the one rewritten.
    if (S_ISLNK(named.st_mode)) {
        char* resolved = ::realpath(native.constData(), nullptr);
        if (!resolved) return kErrFileNotFound;
        real = NimbFileName::Decode(resolved);
        ::free(resolved);
    }
    iTargetPath = real;

    // A FIFO or device under the name is refused at once, without blocking.
    // The name looked up above is not asked again where it is the one opened.
    struct stat st {};
    const QByteArray opening = Native(iTargetPath);
    const NimbErr opened = opening == native
                               ? QVSafeOpen::ForReadingLookedUp(opening, named, iOriginalFd, st)
                               : QVSafeOpen::ForReading(opening, iOriginalFd, st);
    if (opened != kNoErr) return opened;
    if (NimbErr err = QVWriteAccess::CheckReplace(st); err != kNoErr) {
        Abort();
        return err;
    }
    iOriginalIdentity = QVFileIdentity(st);
    // Without a base (a stored file, a new one) only a change during the
    // rewrite counts: whether a record read without a known version may be
    // written at all is its supplier's rule, checked before it gets here.
    if (iBaseIdentity.IsValid() && iOriginalIdentity.ChangedSince(iBaseIdentity)) {
        Abort();
        return kErrFileBusy;
    }
    // A commit of this very file that a batch holds back keeps its lock: it
    // goes first, and this rewrite then starts from what it wrote.
    if (QVSaveBatch* batch = QVSaveBatch::Current();
        batch && batch->HoldsCommitOf(iOriginalIdentity)) {
        Abort();
        (void)batch->CommitGroup();
        return Begin(targetPath, tempBaseName, tempSuffix, tempName);
    }
    if (NimbErr err = LockOriginal(); err != kNoErr) {
        Abort();
        return err;
    }
    // The lock may have waited for another writer: its change counts as well.
    if (NimbErr err = CheckOriginalUnchanged(); err != kNoErr) {
        Abort();
        return err;
    }
    iOriginalSize = int64_t(st.st_size);
    iMode = st.st_mode & 07777;
    iOwner = st.st_uid;
    iGroup = st.st_gid;

    iTempFolder = GetParentPathW(real) + QLatin1Char('/');
    QVTempCleaner::RemoveStaleTempsOnce(GetParentPathW(real));
    iTempBase = QByteArray(tempBaseName);
    iTempSuffix = QByteArray(tempSuffix ? tempSuffix : "");
    iWritten = 0;
    // An unnamed file needs /proc to be named at Commit; whether the process
    // can reach it is asked once.
    static const bool ownDescriptors = ::access(kOwnDescriptors, X_OK) == 0;
    if (tempName == TempName::kHiddenWhileWriting && ownDescriptors) {
        QVFileLayer& layer = QVFileLayer::Get();
        QVSaveBatch* batch = QVSaveBatch::Current();
        int fd = batch ? TakeSpare(*batch, layer, st.st_dev) : -1;
        if (fd < 0) fd = OpenUnnamedTemp(layer, iTempFolder);
        if (fd >= 0) {
            iTempFd = fd;
            // Nobody else can reach the file yet: the lock cannot be refused.
            (void)QVOfdLock::Acquire(iTempFd, QVOfdLock::Kind::kExclusive, kNoWait);
            return kNoErr;
        }
        // Any refusal (no O_TMPFILE here, ...) leaves it to a named file,
        // which reports its own error if the folder takes no files at all.
    }
    return CreateNamedTemp();
}

int QVSafeRewrite::OpenUnnamedTemp(QVFileLayer& layer, const NimbWString& folder) {
    return layer.Open(Native(folder).constData(), O_TMPFILE | O_RDWR, 0600);
}

int QVSafeRewrite::TakeSpare(QVSaveBatch& batch, QVFileLayer& layer, dev_t device) const {
    const int fd = batch.TakeSpareTemp(iTempFolder, layer);
    if (fd < 0) return -1;
    // Made by the folder's name: a folder moved meanwhile may have put it on
    // another file system, where it could never take the original's name.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == device && S_ISREG(st.st_mode) && st.st_nlink == 0)
        return fd;
    layer.Close(fd);
    return -1;
}

QString QVSafeRewrite::TempCandidate(int attempt) const {
    return iTempFolder + QString::fromLatin1(iTempBase) +
           (attempt ? QString::number(attempt) : QString()) + QString::fromLatin1(iTempSuffix);
}

NimbErr QVSafeRewrite::CreateNamedTemp() {
    QVFileLayer& layer = QVFileLayer::Get();
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const QString candidate = TempCandidate(attempt);
        // O_EXCL with O_CREAT also refuses a planted symbolic link.
        const int fd = layer.Open(Native(candidate).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            // A cleaner of another save took the file between its creation
            // and our lock: it removes the file, and we take the next name.
            if (QVOfdLock::Acquire(fd, QVOfdLock::Kind::kExclusive, kNoWait) == kErrFileBusy) {
                layer.Close(fd);
                continue;
            }
            iTempFd = fd;
            iTempPath = candidate;
            return kNoErr;
        }
        if (errno != EEXIST) {
            const NimbErr err = QVErrFromErrno(errno);
            Abort();
            return err;
        }
    }
    Abort();
    return kErrDuplicateFile;
}

NimbErr QVSafeRewrite::NameTempFile() {
    QVFileLayer& layer = QVFileLayer::Get();
    const QByteArray self = QByteArray(kOwnDescriptors) + QByteArray::number(iTempFd);
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const QString candidate = TempCandidate(attempt);
        // A link never replaces an existing name, planted links included.
        if (layer.Link(self.constData(), Native(candidate).constData(), AT_SYMLINK_FOLLOW) == 0) {
            iTempPath = candidate;
            return kNoErr;
        }
        if (errno != EEXIST) return QVErrFromErrno(errno);
    }
    return kErrDuplicateFile;
}

NimbErr QVSafeRewrite::LockOriginal() {
    // A lock for writing needs a descriptor open for writing: the same file
    // is opened again through our own descriptor, so no other file that took
    // the name meanwhile is locked. The lock stays ours until the rename.
    const QByteArray self = QByteArray(kOwnDescriptors) + QByteArray::number(iOriginalFd);
    iLockFd = QVWriterProbe::OpenPastProbes(
        [&] { return ::open(self.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    const int fd = iLockFd >= 0 ? iLockFd : iOriginalFd;
    const QVOfdLock::Kind kind =
        iLockFd >= 0 ? QVOfdLock::Kind::kExclusive : QVOfdLock::Kind::kShared;
    const NimbErr err = QVOfdLock::Acquire(fd, kind, iLockWait);
    // Where the file system keeps no locks the identity checks stand alone.
    return err == kErrUnsupported ? kNoErr : err;
}

NimbErr QVSafeRewrite::CheckOriginalUnchanged() const {
    QVFileIdentity now;
    if (NimbErr err = QVFileIdentity::FromDescriptor(iOriginalFd, now); err != kNoErr) return err;
    if (now.ChangedSince(iOriginalIdentity)) return kErrFileBusy;
    QVFileIdentity named;
    const NimbErr err = QVFileIdentity::FromPath(iTargetPath, named);
    if (err == kErrFileNotFound) return kErrFileBusy;  // removed or renamed away
    if (err != kNoErr) return err;
    return named.ChangedSince(now) ? kErrFileBusy : kNoErr;
}

NimbErr QVSafeRewrite::ReadOriginal(uint64_t offset, void* buffer, size_t length) {
    if (iOriginalFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iOriginalSize) || length > uint64_t(iOriginalSize) - offset)
        return kErrEOF;
    return ReadFullyAt(iOriginalFd, buffer, length, offset);
}

NimbErr QVSafeRewrite::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (iTempFd < 0) return kErrNotOpen;
    NimbErr err = WriteFullyAt(iTempFd, bytes.data(), bytes.size(), offset);
    // The same bytes at the same place: what reached the file before the
    // disk filled is written over with itself.
    if (err == kErrDiskFull && MadeRoom())
        err = WriteFullyAt(iTempFd, bytes.data(), bytes.size(), offset);
    if (err != kNoErr) return NoteFailure(err);
    const int64_t end = int64_t(offset + bytes.size());
    if (end > iWritten) iWritten = end;
    return kNoErr;
}

NimbErr QVSafeRewrite::Write(std::span<const uint8_t> bytes) {
    return WriteAt(uint64_t(iWritten), bytes);
}

NimbErr QVSafeRewrite::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (iTempFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iWritten) || length > uint64_t(iWritten) - offset) return kErrEOF;
    return ReadFullyAt(iTempFd, buffer, length, offset);
}

NimbErr QVSafeRewrite::CopyExtentFromOriginal(uint64_t offset, uint64_t length) {
    if (iOriginalFd < 0 || iTempFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iOriginalSize) || length > uint64_t(iOriginalSize) - offset)
        return kErrEOF;
    uint64_t done = 0;
    NimbErr err = CopyFullyAt(iOriginalFd, offset, iTempFd, uint64_t(iWritten), length, &done);
    // Bytes copied before a failure are in the file all the same.
    iWritten += int64_t(done);
    if (err == kErrDiskFull && MadeRoom()) {
        uint64_t rest = 0;
        err = CopyFullyAt(iOriginalFd, offset + done, iTempFd, uint64_t(iWritten), length - done,
                          &rest);
        iWritten += int64_t(rest);
    }
    return err;
}

bool QVSafeRewrite::MadeRoom() {
    // A held rewrite only flushes and renames; one that met the full disk
    // once has been given all the room its batch could free.
    if (iHeldForGroup || iRoomMade) return false;
    QVSaveBatch* batch = QVSaveBatch::Current();
    if (!batch) return false;
    iRoomMade = true;
    batch->MakeRoom();
    return true;
}

NimbErr QVSafeRewrite::RefreshWrittenSize() {
    if (iTempFd < 0) return kErrNotOpen;
    // The other writer may have replaced the file under its name (a "safe
    // update" of its own): from now on work on what the name holds.
    QVFileLayer& layer = QVFileLayer::Get();
    const int fd = layer.Open(Native(iTempPath).constData(), O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0) return QVErrFromErrno(errno);
    layer.Close(iTempFd);
    iTempFd = fd;
    // The file under the name is new: it is locked as its predecessor was.
    (void)QVOfdLock::Acquire(iTempFd, QVOfdLock::Kind::kExclusive, kNoWait);
    struct stat st {};
    if (::fstat(iTempFd, &st) != 0) return QVErrFromErrno(errno);
    iWritten = int64_t(st.st_size);
    return kNoErr;
}

NimbErr QVSafeRewrite::Commit() {
    if (iTempFd < 0 || iCommitted) return kErrNotOpen;
    // Held back for its group only once it is complete; a named temporary
    // file would stay under its name the whole wait, and a kill would leave
    // each of them behind.
    QVSaveBatch* batch = QVSaveBatch::Current();
    const bool held = iTempPath.isEmpty() && batch && batch->MayHoldCommit();
    NimbErr err = PrepareCommit(held ? batch : nullptr);
    if (err == kNoErr && held) {
        const int64_t bytes = iWritten;
        batch->HoldCommit(Detach(), bytes);
        return kNoErr;
    }
    if (err == kNoErr) err = FlushTemp();
    return FinishCommit(err, batch ? Finish::kInBatch : Finish::kAlone);
}

NimbErr QVSafeRewrite::PrepareCommit(QVSaveBatch* batch) {
    QVFileLayer& layer = QVFileLayer::Get();
    NimbErr err = kNoErr;
    // Writes past the end leave nothing stale, but a shorter rewrite of a
    // copy must not. Cut before the writeback starts, and only when there is
    // something to cut: a truncation waits for the writeback of the file's
    // last page.
    struct stat st {};
    if (::fstat(iTempFd, &st) != 0)
        err = QVErrFromErrno(errno);
    else if (st.st_size != off_t(iWritten) && layer.Truncate(iTempFd, off_t(iWritten)) != 0)
        err = QVErrFromErrno(errno);
    // The content is complete: its writeback starts now and runs while the
    // attributes are copied, so the flush below waits less. A system that
    // cannot start it early leaves all of it to the flush.
    if (err == kNoErr && !(batch && batch->StartWritebackOf(iTempFd, layer)))
        (void)layer.StartWriteback(iTempFd);
    if (err == kNoErr && layer.ChangeMode(iTempFd, iMode) != 0) err = QVErrFromErrno(errno);
    // Keeps the owner where we may (as root); elsewhere the file is ours anyway.
    if (err == kNoErr) (void)::fchown(iTempFd, iOwner, iGroup);
    // After the owner: a change of owner drops some attributes (capabilities).
    if (err == kNoErr) err = QVXattrCopy::Copy(iOriginalFd, iTempFd);
    return err;
}

NimbErr QVSafeRewrite::FlushTemp() {
    if (iTempFd < 0) return kErrNotOpen;
    return QVFileLayer::Get().Sync(iTempFd) == 0 ? kNoErr : QVErrFromErrno(errno);
}

NimbErr QVSafeRewrite::FinishCommit(NimbErr err, Finish finish) {
    QVFileLayer& layer = QVFileLayer::Get();
    // A rewrite that could write unnamed makes the next one of its folder
    // ahead in a batch; one that needs a named file would leave it unused.
    const bool unnamed = iTempPath.isEmpty();
    if (err == kNoErr && unnamed) err = NameTempFile();
    // The last moment before the switch: another writer's change since Begin
    // would be lost by the rename.
    if (err == kNoErr) err = CheckOriginalUnchanged();
    if (err == kNoErr &&
        layer.Rename(Native(iTempPath).constData(), Native(iTargetPath).constData()) != 0)
        err = QVErrFromErrno(errno);
    if (err != kNoErr) {
        (void)NoteFailure(err);
        Abort();
        return err;
    }
    iCommitted = true;
    iTempPath.clear();
    // Taken after the rename, which moves the file's change time.
    (void)QVFileIdentity::OfWritten(iTempFd, iCommittedIdentity);
    iRenamed = true;
    // The folder watch does not tell the program of its own save.
    QVPathWatcher::NoteOwnWrite(iTargetPath);
    // Closed only now: the lock kept cleaners away from the named file until
    // it took the original's name. Its content was flushed above.
    layer.Close(iTempFd);
    iTempFd = -1;
    // In a batch the folder is flushed once after all of its renames, before
    // the batch reports success; the replaced original, whose last close
    // frees its blocks, is closed by the batch meanwhile.
    const QString folder = GetParentPathW(iTargetPath);
    if (QVSaveBatch* batch = QVSaveBatch::Current(); batch && finish == Finish::kInBatch) {
        const int replaced[] = {iOriginalFd, iLockFd};
        iOriginalFd = -1;
        iLockFd = -1;
        batch->AfterRename(replaced, unnamed ? iTempFolder : QString(), layer);
        batch->NoteRenamedInto(folder);
        return kNoErr;
    }
    if (iOriginalFd >= 0) {
        layer.Close(iOriginalFd);
        iOriginalFd = -1;
    }
    ReleaseOriginalLock();
    if (finish == Finish::kInGroup) return kNoErr;
    // The rename is done and cannot be undone: a failed folder flush only
    // means that the system could not confirm the new name is on disk.
    return QVSaveBatch::SyncFolder(folder) == kNoErr ? kNoErr : kErrSavedNotConfirmed;
}

std::unique_ptr<QVSafeRewrite> QVSafeRewrite::Detach() {
    auto held = std::make_unique<QVSafeRewrite>();
    held->iTargetPath = iTargetPath;
    held->iTempPath = iTempPath;
    held->iTempFolder = iTempFolder;
    held->iTempBase = iTempBase;
    held->iTempSuffix = iTempSuffix;
    held->iBaseIdentity = iBaseIdentity;
    held->iOriginalIdentity = iOriginalIdentity;
    held->iOriginalFd = std::exchange(iOriginalFd, -1);
    held->iTempFd = std::exchange(iTempFd, -1);
    held->iLockFd = std::exchange(iLockFd, -1);
    held->iLockWait = iLockWait;
    held->iOriginalSize = iOriginalSize;
    held->iWritten = iWritten;
    held->iMode = iMode;
    held->iOwner = iOwner;
    held->iGroup = iGroup;
    held->iFirstFailure = std::exchange(iFirstFailure, kNoErr);
    held->iHeldForGroup = true;
    iTempPath.clear();
    iCommitted = true;
    return held;
}

NimbErr QVSafeRewrite::CopyFromOriginal(uint64_t offset, uint64_t length) {
    return NoteFailure(CopyDataFromOriginal(offset, length));
}

NimbErr QVSafeRewrite::NoteFailure(NimbErr err) {
    if (err != kNoErr && iFirstFailure == kNoErr) iFirstFailure = err;
    // A full disk commits what a batch holds back, and it holds back no more
    // (a held rewrite's group notes it itself).
    if (err == kErrDiskFull && !iHeldForGroup)
        if (QVSaveBatch* batch = QVSaveBatch::Current()) batch->NoteDiskFull();
    return err;
}

// Walks the data extents of the range and copies only those: a hole is
// skipped in the temporary file as well, and reads as zeros there.
NimbErr QVSafeRewrite::CopyDataFromOriginal(uint64_t offset, uint64_t length) {
    if (iOriginalFd < 0 || iTempFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iOriginalSize) || length > uint64_t(iOriginalSize) - offset)
        return kErrEOF;
    QVFileLayer& layer = QVFileLayer::Get();
    const int64_t destination = iWritten;
    const uint64_t end = offset + length;
    uint64_t at = offset;
    while (at < end) {
        uint64_t dataStart = at;
        uint64_t dataEnd = end;
        const off_t data = layer.Seek(iOriginalFd, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end of the file
            // Without extent queries the whole rest counts as data.
            if (errno != EINVAL && errno != EOPNOTSUPP) return QVErrFromErrno(errno);
        } else {
            dataStart = std::min<uint64_t>(uint64_t(data), end);
            if (dataStart >= end) break;
            const off_t hole = layer.Seek(iOriginalFd, off_t(dataStart), SEEK_HOLE);
            if (hole < 0) return QVErrFromErrno(errno);
            dataEnd = std::min<uint64_t>(std::max<uint64_t>(uint64_t(hole), dataStart + 1), end);
        }
        iWritten = destination + int64_t(dataStart - offset);
        if (NimbErr err = CopyExtentFromOriginal(dataStart, dataEnd - dataStart); err != kNoErr)
            return err;
        at = dataEnd;
    }
    const int64_t rangeEnd = destination + int64_t(length);
    if (iWritten < rangeEnd) {
        // The range ends in a hole: the file grows by a hole, so that what
        // follows and every read of the copy find their places.
        struct stat st {};
        if (::fstat(iTempFd, &st) != 0) return QVErrFromErrno(errno);
        if (st.st_size < rangeEnd && layer.Truncate(iTempFd, off_t(rangeEnd)) != 0)
            return QVErrFromErrno(errno);
        iWritten = rangeEnd;
    }
    return kNoErr;
}

void QVSafeRewrite::Abort() {
    QVFileLayer& layer = QVFileLayer::Get();
    // A batch names the file whose rewrite failed; a rewrite given up
    // without a failure (nothing to write) is none.
    if (iFirstFailure != kNoErr && !iTargetPath.isEmpty() && !iHeldForGroup) {
        if (QVSaveBatch* batch = QVSaveBatch::Current())
            batch->NoteFailure(iTargetPath, iFirstFailure);
        iFirstFailure = kNoErr;
    }
    if (iTempFd >= 0) {
        layer.Close(iTempFd);
        iTempFd = -1;
    }
    if (!iTempPath.isEmpty()) {
        layer.Unlink(Native(iTempPath).constData());
        iTempPath.clear();
    }
    if (iOriginalFd >= 0) {
        layer.Close(iOriginalFd);
        iOriginalFd = -1;
    }
    ReleaseOriginalLock();
}

void QVSafeRewrite::ReleaseOriginalLock() {
    if (iLockFd < 0) return;
    ::close(iLockFd);
    iLockFd = -1;
}

NimbErr QVSafeRewrite::ReplaceWhole(const NimbWString& path, std::span<const uint8_t> bytes,
                                    const char* tempBaseName, const char* tempSuffix,
                                    const QVFileIdentity* base, QVFileIdentity* outIdentity) {
    const bool expectMissing = base && !base->IsValid();
    QVFileIdentity existing;
    NimbErr err = QVFileIdentity::FromPath(path, existing);
    if (err == kErrFileNotFound) {
        // Removed by another writer since it was read.
        if (base && base->IsValid()) return kErrFileBusy;
        QVTempCleaner::RemoveStaleTempsOnce(GetParentPathW(path));
        struct stat st {};
        err = NimbWholeFile::Create(path, bytes, tempBaseName, &st);
        if (err == kNoErr || err == kErrSavedNotConfirmed) {
            if (outIdentity) *outIdentity = QVFileIdentity(st);
            return err;
        }
        // Anything else keeps its code, named to the batch as a failed
        // rewrite is; a name taken meanwhile is another writer's new file,
        // which only a save without a base replaces.
        if (err != kErrDuplicateFile) {
            if (QVSaveBatch* batch = QVSaveBatch::Current()) batch->NoteFailure(path, err);
            return err;
        }
        if (expectMissing) return kErrFileBusy;
    } else if (err != kNoErr) {
        return err;
    } else if (expectMissing) {
        // Created by another writer since the caller found no file.
        return kErrFileBusy;
    }
    QVSafeRewrite rewrite;
    if (base && base->IsValid()) rewrite.SetBaseIdentity(*base);
    err = rewrite.Begin(path, tempBaseName, tempSuffix);
    if (err == kNoErr) err = rewrite.Write(bytes);
    if (err == kNoErr) err = rewrite.Commit();
    if ((err == kNoErr || err == kErrSavedNotConfirmed) && outIdentity)
        *outIdentity = rewrite.GetCommittedIdentity();
    return err;
}
