#include "nimb/NimbWholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "nimb/NimbFileLayer.h"
#include "nimb/NimbFileName.h"

namespace {

// Names tried before giving up on a free temporary name.
constexpr int kMaxTempNameAttempts = 10000;
// Where an unnamed file is reached to give it a name.
constexpr char kOwnDescriptors[] = "/proc/self/fd/";

QByteArray Native(const NimbWString& path) { return NimbFileName::Encode(path); }

NimbErr LastError() { return NimbFileLayer::ErrorOf(errno); }

// Locks the temporary file for as long as it exists. Answers false only when
// another process holds it: the cleaner of a save in another process, which
// took the file between its creation and this lock and removes it now. A file
// system without locks leaves the file unlocked (its cleaner removes nothing).
bool LockTemp(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (NimbFileLayer::Get().LockControl(fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EACCES;
    }
}

// The temporary file beside a target, open for writing; removed again by
// Discard on every failure path.
class TempFile {
public:
    TempFile(const NimbWString& folder, const char* base) : iFolder(folder), iBase(base) {}
    ~TempFile() { Discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] NimbErr Open(mode_t mode);
    [[nodiscard]] NimbErr WriteAll(std::span<const uint8_t> bytes);
    [[nodiscard]] NimbErr Flush();
    // Gives an unnamed file a temporary name (for a rename over the target).
    [[nodiscard]] NimbErr Name();
    // Links the file to `target`, which must be free: kErrDuplicateFile when taken.
    [[nodiscard]] NimbErr LinkTo(const QByteArray& target);
    // Renames the named file over `target`.
    [[nodiscard]] NimbErr RenameOver(const QByteArray& target);
    int GetFd() const { return iFd; }
    void Discard();

private:
    QByteArray Candidate(int attempt) const {
        return Native(iFolder) + '/' + iBase + (attempt ? QByteArray::number(attempt) : "");
    }
    // The name of the open unnamed file for linkat.
    QByteArray Self() const { return QByteArray(kOwnDescriptors) + QByteArray::number(iFd); }

    NimbWString iFolder;
    QByteArray iBase;
    QByteArray iName;  // empty while unnamed
    int iFd = -1;
};

NimbErr TempFile::Open(mode_t mode) {
    NimbFileLayer& layer = NimbFileLayer::Get();
    // An unnamed file needs /proc to be given a name.
    if (::access(kOwnDescriptors, X_OK) == 0) {
        iFd = layer.Open(Native(iFolder).constData(), O_TMPFILE | O_RDWR, mode);
        if (iFd >= 0) {
            // Nobody else can reach it yet: the lock cannot be refused.
            (void)LockTemp(iFd);
            return kNoErr;
        }
        // Any refusal (no O_TMPFILE on this file system, ...) leaves it to a
        // named file, which reports its own error if the folder takes none.
    }
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const QByteArray candidate = Candidate(attempt);
        // O_EXCL with O_CREAT also refuses a planted symbolic link.
        const int fd = layer.Open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return LastError();
        }
        if (!LockTemp(fd)) {
            layer.Close(fd);
            continue;
        }
        iFd = fd;
        iName = candidate;
        return kNoErr;
    }
    return kErrDuplicateFile;
}

NimbErr TempFile::WriteAll(std::span<const uint8_t> bytes) {
    NimbFileLayer& layer = NimbFileLayer::Get();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = layer.Write(iFd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return kErrIO;  // the system took nothing and named no error
        done += size_t(n);
    }
    return kNoErr;
}

NimbErr TempFile::Flush() { return NimbFileLayer::Get().Sync(iFd) == 0 ? kNoErr : LastError(); }

NimbErr TempFile::Name() {
    if (!iName.isEmpty()) return kNoErr;
    NimbFileLayer& layer = NimbFileLayer::Get();
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const QByteArray candidate = Candidate(attempt);
        // A link never replaces an existing name, planted links included.
        if (layer.Link(Self().constData(), candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
            iName = candidate;
            return kNoErr;
        }
        if (errno != EEXIST) return LastError();
    }
    return kErrDuplicateFile;
}

NimbErr TempFile::LinkTo(const QByteArray& target) {
    NimbFileLayer& layer = NimbFileLayer::Get();
    if (iName.isEmpty()) {
        if (layer.Link(Self().constData(), target.constData(), AT_SYMLINK_FOLLOW) == 0)
            return kNoErr;
        return errno == EEXIST ? kErrDuplicateFile : LastError();
    }
    int linked = layer.Link(iName.constData(), target.constData(), 0);
    if (linked != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
        // File systems without hard links: a rename that never replaces.
        linked = ::renameat2(AT_FDCWD, iName.constData(), AT_FDCWD, target.constData(),
                             RENAME_NOREPLACE);
        if (linked == 0) {
            iName.clear();
            return kNoErr;
        }
    }
    if (linked != 0) return errno == EEXIST ? kErrDuplicateFile : LastError();
    // The file has its real name now; the temporary one goes.
    (void)layer.Unlink(iName.constData());
    iName.clear();
    return kNoErr;
}

NimbErr TempFile::RenameOver(const QByteArray& target) {
    if (NimbFileLayer::Get().Rename(iName.constData(), target.constData()) != 0) return LastError();
    iName.clear();
    return kNoErr;
}

void TempFile::Discard() {
    NimbFileLayer& layer = NimbFileLayer::Get();
    if (!iName.isEmpty()) {
        (void)layer.Unlink(iName.constData());
        iName.clear();
    }
    // Closed after the name went: the lock keeps cleaners away until then.
    if (iFd >= 0) {
        (void)layer.Close(iFd);
        iFd = -1;
    }
}

// The new name is on disk only once its folder is.
NimbErr SyncFolder(const NimbWString& folder) {
    NimbFileLayer& layer = NimbFileLayer::Get();
    const int fd = layer.Open(Native(folder).constData(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return kErrSavedNotConfirmed;
    const bool synced = layer.Sync(fd) == 0;
    (void)layer.Close(fd);
    return synced ? kNoErr : kErrSavedNotConfirmed;
}

NimbErr Finish(NimbErr err, const NimbWString& folder) {
    return err == kNoErr ? SyncFolder(folder) : err;
}

}  // namespace

NimbErr NimbWholeFile::Create(const NimbWString& path, std::span<const uint8_t> bytes,
                              const char* tempBase, struct stat* outStat) {
    if (path.isEmpty() || !tempBase) return kErrParam;
    const NimbWString folder = QFileInfo(path).absolutePath();
    TempFile temp(folder, tempBase);
    NimbErr err = temp.Open(kNewFileMode);
    if (err == kNoErr) err = temp.WriteAll(bytes);
    if (err == kNoErr) err = temp.Flush();
    if (err == kNoErr) err = temp.LinkTo(Native(path));
    // Taken after the naming, which moves the file's change time.
    struct stat st {};
    if (err == kNoErr && ::fstat(temp.GetFd(), &st) != 0) err = LastError();
    temp.Discard();
    if (err == kNoErr && outStat) *outStat = st;
    return Finish(err, folder);
}

NimbErr NimbWholeFile::Replace(const NimbWString& path, const QByteArray& bytes,
                               const char* tempBase) {
    return Replace(path,
                   {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
                   tempBase);
}

NimbErr NimbWholeFile::Replace(const NimbWString& path, std::span<const uint8_t> bytes,
                               const char* tempBase) {
    if (path.isEmpty() || !tempBase) return kErrParam;
    const QFileInfo info(path);
    // A link stays a link: the file it names is the one replaced.
    const NimbWString target =
        info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (target.isEmpty()) return kErrFileNotFound;
    struct stat st {};
    if (::stat(Native(target).constData(), &st) != 0) {
        if (errno != ENOENT) return LastError();
        const NimbErr err = Create(target, bytes, tempBase);
        // Made by another writer meanwhile: replaced like any existing file.
        if (err != kErrDuplicateFile) return err;
        if (::stat(Native(target).constData(), &st) != 0) return LastError();
    }
    if (!S_ISREG(st.st_mode)) return kErrNotAFile;

    NimbFileLayer& layer = NimbFileLayer::Get();
    const NimbWString folder = QFileInfo(target).absolutePath();
    TempFile temp(folder, tempBase);
    // Private while it is written; the old file's permissions come before the flush.
    NimbErr err = temp.Open(S_IRUSR | S_IWUSR);
    if (err == kNoErr) err = temp.WriteAll(bytes);
    if (err == kNoErr && layer.ChangeMode(temp.GetFd(), st.st_mode & 07777) != 0) err = LastError();
    // Keeps the owner where we may (as root); elsewhere the file is ours anyway.
    if (err == kNoErr) (void)::fchown(temp.GetFd(), st.st_uid, st.st_gid);
    if (err == kNoErr) err = temp.Flush();
    if (err == kNoErr) err = temp.Name();
    if (err == kNoErr) err = temp.RenameOver(Native(target));
    temp.Discard();
    return Finish(err, folder);
}

NimbErr NimbWholeFile::ReadRegular(const NimbWString& path, int64_t maxSize, QByteArray& outBytes,
                                   struct stat* outStat) {
    outBytes.clear();
    if (path.isEmpty() || maxSize < 0) return kErrParam;
    const QByteArray native = Native(path);
    struct stat st {};
    // Looked at before the open: a device is not even opened, a FIFO never waited on.
    if (::stat(native.constData(), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return kErrNotAFile;
    if (st.st_size > maxSize) return kErrTooLarge;

    NimbFileLayer& layer = NimbFileLayer::Get();
    const int fd = layer.Open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    // ENXIO: a socket put in the file's place after the look-up.
    if (fd < 0) return errno == ENXIO ? kErrNotAFile : LastError();
    NimbErr err = kNoErr;
    // Judged again on what was opened: the name may lead elsewhere now.
    if (::fstat(fd, &st) != 0)
        err = LastError();
    else if (!S_ISREG(st.st_mode))
        err = kErrNotAFile;
    else if (st.st_size > maxSize)
        err = kErrTooLarge;
    QByteArray bytes;
    if (err == kNoErr) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (err == kNoErr && done < bytes.size()) {
            const ssize_t n =
                layer.PRead(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                err = LastError();
            else if (n == 0)
                err = kErrEOF;
            else
                done += n;
        }
    }
    (void)layer.Close(fd);
    if (err != kNoErr) return err;
    outBytes = std::move(bytes);
    if (outStat) *outStat = st;
    return kNoErr;
}
