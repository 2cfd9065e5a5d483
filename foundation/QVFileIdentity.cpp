/*
 * Takes a snapshot of a file's status and compares two such snapshots. FromDescriptor and FromPath
 * ask the system directly, while OfWritten goes through the installed file layer; all three fill
 * the result through the constructor that marks it valid. IsSameFile is the base of ChangedSince
 * and OnlyChangeTimeMovedSince.
 */
#include "foundation/QVFileIdentity.h"

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "nimb/NimbFileName.h"

QVFileIdentity::QVFileIdentity(const struct stat& st)
    : iDevice(uint64_t(st.st_dev)),
      iInode(uint64_t(st.st_ino)),
      iSize(int64_t(st.st_size)),
      iModifiedSeconds(int64_t(st.st_mtim.tv_sec)),
      iModifiedNanos(int64_t(st.st_mtim.tv_nsec)),
      iChangedSeconds(int64_t(st.st_ctim.tv_sec)),
      iChangedNanos(int64_t(st.st_ctim.tv_nsec)),
      iLinkCount(uint64_t(st.st_nlink)),
      iValid(true) {}

NimbErr QVFileIdentity::FromDescriptor(int fd, QVFileIdentity& outIdentity) {
    // Reset first, so that a failed lookup leaves an invalid identity and not the caller's earlier
    // one.
    outIdentity = QVFileIdentity();
    struct stat st {};
    // A failure that left errno at 0 still answers an error, kErrIO.
    if (::fstat(fd, &st) != 0) return errno ? QVErrFromErrno(errno) : kErrIO;
    outIdentity = QVFileIdentity(st);
    return kNoErr;
}

NimbErr QVFileIdentity::OfWritten(int fd, QVFileIdentity& outIdentity) {
    outIdentity = QVFileIdentity();
    struct stat st {};
    if (QVFileLayer::Get().FStat(fd, &st) != 0) return errno ? QVErrFromErrno(errno) : kErrIO;
    outIdentity = QVFileIdentity(st);
    return kNoErr;
}

NimbErr QVFileIdentity::FromPath(const NimbWString& path, QVFileIdentity& outIdentity) {
    outIdentity = QVFileIdentity();
    if (path.isEmpty()) return kErrParam;
    struct stat st {};
    if (::stat(NimbFileName::Encode(path).constData(), &st) != 0)
        return errno ? QVErrFromErrno(errno) : kErrIO;
    outIdentity = QVFileIdentity(st);
    return kNoErr;
}

bool QVFileIdentity::IsSameFile(const QVFileIdentity& other) const {
    // Without the validity checks two default-made identities would match, both having device and
    // inode 0.
    return iValid && other.iValid && iDevice == other.iDevice && iInode == other.iInode;
}

bool QVFileIdentity::ChangedSince(const QVFileIdentity& earlier) const {
    // The link count is left out on purpose: its change moves the change
    // time, which is compared.
    return !IsSameFile(earlier) || iSize != earlier.iSize ||
           iModifiedSeconds != earlier.iModifiedSeconds ||
           iModifiedNanos != earlier.iModifiedNanos || iChangedSeconds != earlier.iChangedSeconds ||
           iChangedNanos != earlier.iChangedNanos;
}

bool QVFileIdentity::OnlyChangeTimeMovedSince(const QVFileIdentity& earlier) const {
    // Something changed, yet file, size and modification time are equal, so only the change time
    // is left to differ. A chmod of a 100-byte file gives true; a write that makes it 120 bytes
    // gives false.
    return iValid && earlier.iValid && ChangedSince(earlier) && IsSameFile(earlier) &&
           iSize == earlier.iSize && iModifiedSeconds == earlier.iModifiedSeconds &&
           iModifiedNanos == earlier.iModifiedNanos;
}
