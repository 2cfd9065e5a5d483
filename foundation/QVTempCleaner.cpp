#include "foundation/QVTempCleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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

namespace {
// A stale file is one whose writer is gone: its lock is free at once.
constexpr std::chrono::milliseconds kNoWait{0};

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
}  // namespace

NimbErr QVTempCleaner::RemoveStaleTemps(const NimbWString& folder, int* outRemoved) {
    if (outRemoved) *outRemoved = 0;
    if (folder.isEmpty()) return kErrParam;
    const int folderFd = ::open(QFile::encodeName(folder).constData(),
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
        if (std::strncmp(entry->d_name, kTempPrefix, std::strlen(kTempPrefix)) != 0) continue;
        if (RemoveIfStale(folderFd, entry->d_name)) ++removed;
    }
    ::closedir(listing);
    ::close(folderFd);
    if (outRemoved) *outRemoved = removed;
    return kNoErr;
}
