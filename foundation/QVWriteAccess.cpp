/*
 * Judges from a file's stat data whether it may be replaced; the path form only fetches that data
 * and passes it on.
 */
#include "foundation/QVWriteAccess.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "nimb/NimbFileName.h"

NimbErr QVWriteAccess::CheckReplace(const struct stat& st) {
    const uid_t user = ::geteuid();
    // Tested before the mode, so another user's 0444 file gives kErrNotOwner, not kErrFileLocked,
    // unless we are root.
    if (st.st_uid != user && user != 0) return kErrNotOwner;
    if ((st.st_mode & S_IWUSR) == 0) return kErrFileLocked;
    return kNoErr;
}

NimbErr QVWriteAccess::CheckReplace(const NimbWString& path) {
    struct stat st {};
    if (::stat(NimbFileName::Encode(path).constData(), &st) != 0)
        return errno ? QVErrFromErrno(errno) : kErrIO;
    return CheckReplace(st);
}
