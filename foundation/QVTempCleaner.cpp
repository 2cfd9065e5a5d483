#include "foundation/QVTempCleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QMutex>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVOfdLock.h"
#include "nimb/NimbFileName.h"

namespace {
// A stale file is one whose writer is gone: its lock is free at once.
constexpr std::chrono::milliseconds kNoWait{0};
// Names tried for a partial folder before giving up.
constexpr int kMaxTempNameAttempts = 10000;
// Levels below a partial folder that are emptied; a copy never nests deeper.
constexpr int kMaxTreeDepth = 128;

bool SameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The toolkit's copy of "<name>" is "<name>._NN_".
bool IsToolkitCopy(std::string_view name, std::string_view& outBase) {
    constexpr size_t kSuffix = 5;  // "._NN_"
    if (name.size() <= kSuffix) return false;
    const std::string_view tail = name.substr(name.size() - kSuffix);
    if (tail[0] != '.' || tail[1] != '_' || tail[4] != '_') return false;
    if (tail[2] < '0' || tail[2] > '9' || tail[3] < '0' || tail[3] > '9') return false;
    outBase = name.substr(0, name.size() - kSuffix);
    return true;
}

// Opens a file of ours by its name in the folder, without following a link
// and without blocking; -1 when it is not one.
int OpenOurs(int folderFd, const char* name, struct stat& outSt) {
    if (::fstatat(folderFd, name, &outSt, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(outSt.st_mode) || outSt.st_uid != ::geteuid()) return -1;
    return ::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

// Whether a running save holds the file under `name` (a missing file is free).
bool IsHeld(int folderFd, const std::string& name) {
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    const NimbErr err = QVOfdLock::Acquire(fd, QVOfdLock::Kind::kShared, kNoWait);
    ::close(fd);
    return err != kNoErr;
}

// Removes one stale file; answers whether it did.
bool RemoveIfStale(int folderFd, const char* name) {
    std::string_view base;
    if (IsToolkitCopy(name, base) && IsHeld(folderFd, std::string(base))) return false;
    struct stat st {};
    const int fd = OpenOurs(folderFd, name, st);
    if (fd < 0) return false;
    bool removed = false;
    if (QVOfdLock::Acquire(fd, QVOfdLock::Kind::kShared, kNoWait) == kNoErr) {
        // Locked: no save is writing it. The name must still lead to what was
        // locked, or a new save's file could be removed.
        QVFileIdentity locked, named;
        struct stat now {};
        if (QVFileIdentity::FromDescriptor(fd, locked) == kNoErr &&
            ::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0) {
            named = QVFileIdentity(now);
            removed = named.IsSameFile(locked) && ::unlinkat(folderFd, name, 0) == 0;
        }
    }
    ::close(fd);
    return removed;
}

// Removes everything inside the folder open as `fd`: links are removed, never
// followed, and another file system mounted below is never entered.
bool EmptyFolder(int fd, dev_t device, int depth) {
    if (depth > kMaxTreeDepth) return false;
    const int listFd = ::dup(fd);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0) ::close(listFd);
        return false;
    }
    bool emptied = true;
    while (const struct dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            emptied = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(fd, name, 0) != 0) emptied = false;
            continue;
        }
        const int child =
            st.st_dev != device
                ? -1
                : ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (child < 0) {
            emptied = false;
            continue;
        }
        const bool inner = EmptyFolder(child, device, depth + 1);
        ::close(child);
        if (!inner || ::unlinkat(fd, name, AT_REMOVEDIR) != 0) emptied = false;
    }
    ::closedir(listing);
    return emptied;
}

// Removes a partial folder whose copy is gone; answers whether it did.
bool RemoveFolderIfStale(int folderFd, const char* name, const struct stat& named) {
    if (named.st_uid != ::geteuid()) return false;
    const int fd =
        ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    // Held while it is emptied: a new copy that made the folder under this
    // name meanwhile finds it taken and moves on to the next name.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat locked {};
        struct stat now {};
        if (::fstat(fd, &locked) == 0 &&
            ::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameItem(locked, now))
            removed =
                EmptyFolder(fd, locked.st_dev, 0) && ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
    }
    ::close(fd);
    return removed;
}

// Exactly the base and a number (or none): what CreateTempFolder names.
bool IsPartialFolderName(std::string_view name) {
    const std::string_view base = QVTempCleaner::kTempFolderBase;
    if (name.substr(0, base.size()) != base) return false;
    for (const char c : name.substr(base.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

bool RemoveItemIfStale(int folderFd, const char* name) {
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return IsPartialFolderName(name) && RemoveFolderIfStale(folderFd, name, st);
    return RemoveIfStale(folderFd, name);
}
}  // namespace

bool QVTempCleaner::IsTempItemName(std::string_view name) {
    if (!name.starts_with(kTempPrefix)) return false;
    // A folder's name is checked on its own rule; a file must carry one of
    // our base names (and a toolkit copy be a copy of one).
    std::string_view base = name;
    (void)IsToolkitCopy(name, base);
    return IsPartialFolderName(name) || NimbWholeFile::IsTempName(base);
}

NimbErr QVTempCleaner::RemoveStaleTemps(const NimbWString& folder, int* outRemoved) {
    if (outRemoved) *outRemoved = 0;
    if (folder.isEmpty()) return kErrParam;
    const int folderFd = ::open(NimbFileName::Encode(folder).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folderFd < 0) return errno ? QVErrFromErrno(errno) : kErrIO;
    // The listing gets its own descriptor: closedir closes it.
    const int listFd = ::dup(folderFd);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        const NimbErr err = errno ? QVErrFromErrno(errno) : kErrIO;
        if (listFd >= 0) ::close(listFd);
        ::close(folderFd);
        return err;
    }
    int removed = 0;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!IsTempItemName(entry->d_name)) continue;
        if (RemoveItemIfStale(folderFd, entry->d_name)) ++removed;
    }
    ::closedir(listing);
    ::close(folderFd);
    if (outRemoved) *outRemoved = removed;
    return kNoErr;
}

void QVTempCleaner::RemoveStaleTempsOnce(const NimbWString& folder) {
    static QMutex mutex;
    static QSet<QString> cleaned;
    {
        QMutexLocker lock(&mutex);
        if (cleaned.contains(folder)) return;
        cleaned.insert(folder);
    }
    (void)RemoveStaleTemps(folder);
}

NimbErr QVTempCleaner::CreateTempFolder(const NimbWString& parent, NimbWString& outPath,
                                        int& outLockFd) {
    outPath.clear();
    outLockFd = -1;
    if (parent.isEmpty()) return kErrParam;
    RemoveStaleTempsOnce(parent);
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const NimbWString candidate = parent + QLatin1Char('/') +
                                      QString::fromLatin1(kTempFolderBase) +
                                      (attempt ? QString::number(attempt) : QString());
        const QByteArray native = NimbFileName::Encode(candidate);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return QVErrFromErrno(errno);
        }
        const int fd = ::open(native.constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const NimbErr err = QVErrFromErrno(errno);
            (void)::rmdir(native.constData());
            return err;
        }
        // A cleaner holds it: it removes the folder, and we take the next
        // name. A file system without locks leaves it unlocked (and uncleaned).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        // A cleaner may have removed it between the mkdir and the lock.
        struct stat locked {};
        struct stat now {};
        if (::fstat(fd, &locked) != 0 || ::lstat(native.constData(), &now) != 0 ||
            !SameItem(locked, now)) {
            ::close(fd);
            continue;
        }
        outPath = candidate;
        outLockFd = fd;
        return kNoErr;
    }
    return kErrDuplicateFile;
}
