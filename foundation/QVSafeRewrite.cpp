#include "foundation/QVSafeRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"

namespace {
// Names tried before giving up on finding a free temporary name.
constexpr int kMaxTempNameAttempts = 10000;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

NimbErr SyncFolderOf(const QString& path) {
    QVFileLayer& layer = QVFileLayer::Get();
    const QByteArray folder = Native(QFileInfo(path).absolutePath());
    const int fd = layer.Open(folder.constData(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return QVErrFromErrno(errno);
    const int rc = layer.Sync(fd);
    const int error = errno;
    layer.Close(fd);
    return rc == 0 ? kNoErr : QVErrFromErrno(error);
}
}  // namespace

QVSafeRewrite::QVSafeRewrite() = default;

QVSafeRewrite::~QVSafeRewrite() {
    if (!iCommitted) Abort();
}

NimbErr QVSafeRewrite::Begin(const NimbWString& targetPath, const char* tempBaseName,
                             const char* tempSuffix) {
    if (iOriginalFd >= 0 || iTempFd >= 0) return kErrParam;
    QFileInfo info(targetPath);
    // A link stays a link: the file it names is the one rewritten.
    const QString real = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (real.isEmpty()) return kErrFileNotFound;
    QFileInfo realInfo(real);
    if (!realInfo.exists()) return kErrFileNotFound;
    if (!realInfo.isFile()) return kErrParam;
    iTargetPath = real;

    QVFileLayer& layer = QVFileLayer::Get();
    iOriginalFd = layer.Open(Native(iTargetPath).constData(), O_RDONLY, 0);
    if (iOriginalFd < 0) return QVErrFromErrno(errno);
    struct stat st {};
    if (::fstat(iOriginalFd, &st) != 0) {
        const NimbErr err = QVErrFromErrno(errno);
        Abort();
        return err;
    }
    iOriginalSize = int64_t(st.st_size);
    iMode = st.st_mode & 07777;
    iOwner = st.st_uid;
    iGroup = st.st_gid;

    const QString folder = realInfo.absolutePath() + QLatin1Char('/');
    const QString base = QString::fromLatin1(tempBaseName);
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const QString candidate = folder + base + (attempt ? QString::number(attempt) : QString()) +
                                  QString::fromLatin1(tempSuffix ? tempSuffix : "");
        // O_EXCL with O_CREAT also refuses a planted symbolic link.
        const int fd = layer.Open(Native(candidate).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            iTempFd = fd;
            iTempPath = candidate;
            iWritten = 0;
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

NimbErr QVSafeRewrite::ReadOriginal(uint64_t offset, void* buffer, size_t length) {
    if (iOriginalFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iOriginalSize) || length > uint64_t(iOriginalSize) - offset)
        return kErrEOF;
    return ReadFullyAt(iOriginalFd, buffer, length, offset);
}

NimbErr QVSafeRewrite::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (iTempFd < 0) return kErrNotOpen;
    if (NimbErr err = WriteFullyAt(iTempFd, bytes.data(), bytes.size(), offset); err != kNoErr)
        return err;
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

NimbErr QVSafeRewrite::CopyFromOriginal(uint64_t offset, uint64_t length) {
    if (iOriginalFd < 0 || iTempFd < 0) return kErrNotOpen;
    if (offset > uint64_t(iOriginalSize) || length > uint64_t(iOriginalSize) - offset)
        return kErrEOF;
    uint64_t done = 0;
    const NimbErr err =
        CopyFullyAt(iOriginalFd, offset, iTempFd, uint64_t(iWritten), length, &done);
    // Bytes copied before a failure are in the file all the same.
    iWritten += int64_t(done);
    return err;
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
    struct stat st {};
    if (::fstat(iTempFd, &st) != 0) return QVErrFromErrno(errno);
    iWritten = int64_t(st.st_size);
    return kNoErr;
}

NimbErr QVSafeRewrite::Commit() {
    if (iTempFd < 0 || iCommitted) return kErrNotOpen;
    QVFileLayer& layer = QVFileLayer::Get();
    NimbErr err = kNoErr;
    // Writes past the end leave nothing stale, but a shorter rewrite of a copy must not.
    if (layer.Truncate(iTempFd, off_t(iWritten)) != 0) err = QVErrFromErrno(errno);
    if (err == kNoErr && layer.ChangeMode(iTempFd, iMode) != 0) err = QVErrFromErrno(errno);
    // Keeps the owner where we may (as root); elsewhere the file is ours anyway.
    if (err == kNoErr) (void)::fchown(iTempFd, iOwner, iGroup);
    if (err == kNoErr && layer.Sync(iTempFd) != 0) err = QVErrFromErrno(errno);
    if (err == kNoErr) {
        const int rc = layer.Close(iTempFd);
        iTempFd = -1;
        if (rc != 0) err = QVErrFromErrno(errno);
    }
    if (err == kNoErr &&
        layer.Rename(Native(iTempPath).constData(), Native(iTargetPath).constData()) != 0)
        err = QVErrFromErrno(errno);
    if (err != kNoErr) {
        Abort();
        return err;
    }
    iCommitted = true;
    iTempPath.clear();
    if (iOriginalFd >= 0) {
        layer.Close(iOriginalFd);
        iOriginalFd = -1;
    }
    // The rename is done; a failed folder flush is reported but cannot be undone.
    return SyncFolderOf(iTargetPath);
}

void QVSafeRewrite::Abort() {
    QVFileLayer& layer = QVFileLayer::Get();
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
}
