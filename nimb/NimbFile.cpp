/*
 * Holds one cleaned path and answers questions about it in two ways. Name, parent and extension
 * come from the path's text alone, while existence, kind, size and times ask the system afresh at
 * each call, so two answers can differ if the item changes in between. Those calls encode the path
 * with NimbFileName, which keeps names that are not UTF-8 reachable. A failed status call shows as
 * false, 0 or an invalid date, not as an error code.
 */
#include "nimb/NimbFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"

NIMB_DEFINE_CLASS(NimbFile, NimbObject)

NimbFile::NimbFile() = default;
// The status is dropped: an empty path gives an object whose path is empty and whose Exists is
// false.
NimbFile::NimbFile(const NimbWString& path) { (void)InitWithPath(path); }
NimbFile::~NimbFile() = default;

NimbErr NimbFile::InitWithPath(const NimbWString& path) {
    if (path.isEmpty()) {
        iPath.clear();
        return kErrParam;
    }
    // ".." is resolved in the text without following links: "/a/link/.." becomes "/a" wherever the
    // link leads.
    iPath = QDir::cleanPath(path);
    return kNoErr;
}

NimbPtr<NimbFile> NimbFile::Clone() const { return MakeNimb<NimbFile>(iPath); }

// The path is clean (no trailing separator but the root's): the name is what
// follows the last separator, without asking the file system anything.
NimbWString NimbFile::GetName() const { return iPath.sliced(iPath.lastIndexOf(u'/') + 1); }

// "/a/b" gives "/a", "/a" gives "/", and "/" gives empty, which ends a walk up through GetParent.
NimbWString NimbFile::GetParentPath() const {
    if (iPath.isEmpty() || iPath == QStringLiteral("/")) return {};
    QFileInfo info(iPath);
    return info.path();
}

NimbPtr<NimbFile> NimbFile::GetParent() const {
    NimbWString parent = GetParentPath();
    if (parent.isEmpty()) return nullptr;
    return MakeNimb<NimbFile>(parent);
}

// Only what follows the last dot counts: "a.tar.gz" gives "gz".
NimbWString NimbFile::GetExtension() const { return QFileInfo(iPath).suffix(); }

namespace {

// The item's status by its bytes, following links or not; false when it cannot be had.
bool StatPath(const NimbWString& path, bool followLinks, struct stat& st) {
    if (path.isEmpty()) return false;
    const QByteArray native = NimbFileName::Encode(path);
    return (followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) == 0;
}

QDateTime TimeOf(const struct timespec& time) {
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

}  // namespace

bool NimbFile::Exists() const {
    struct stat st;
    return StatPath(iPath, true, st);
}

bool NimbFile::IsFolder() const {
    struct stat st;
    return StatPath(iPath, true, st) && S_ISDIR(st.st_mode);
}

bool NimbFile::IsSameFile(const NimbFile& other) const {
    // Equal paths need no look at the disk, so a missing file is still the same as itself.
    if (iPath == other.iPath) return true;
    struct stat mine {};
    struct stat theirs {};
    return StatPath(iPath, true, mine) && StatPath(other.iPath, true, theirs) &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// Looks at the link itself, so a link to nothing answers true here while Exists answers false.
bool NimbFile::IsSymLink() const {
    struct stat st;
    return StatPath(iPath, false, st) && S_ISLNK(st.st_mode);
}

int64_t NimbFile::GetSize() const {
    struct stat st;
    return StatPath(iPath, true, st) && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

QDateTime NimbFile::GetModificationTime() const {
    struct stat st;
    return StatPath(iPath, true, st) ? TimeOf(st.st_mtim) : QDateTime();
}

QDateTime NimbFile::GetCreationTime() const {
    // The birth time where the file system keeps one, else the last status change.
    struct statx stx {};
    if (!iPath.isEmpty() && ::statx(AT_FDCWD, NimbFileName::Encode(iPath).constData(), 0,
                                    STATX_BTIME | STATX_CTIME, &stx) == 0) {
        // The mask says which times the file system really supplied; stx_btime means nothing
        // without its bit.
        const struct statx_timestamp& time =
            (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
        return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
    }
    return {};
}
