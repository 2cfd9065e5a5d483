#include "foundation/QVSafeOpen.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVWriteAccess.h"
#include "foundation/QVWriterProbe.h"
#include "nimb/NimbFileName.h"

namespace {

// The one open of both: `forUpdate` opens read-write and first refuses a file
// the user may not write (its own mode and owner decide, as for every save).
// `lookedUp` (optional): what the caller's lstat of the name just found.
NimbErr OpenRegular(const QByteArray& nativePath, bool forUpdate, int& outFd, struct stat& st,
                    const struct stat* lookedUp = nullptr) {
    outFd = -1;
    if (nativePath.isEmpty()) return kErrParam;
    if (lookedUp && S_ISREG(lookedUp->st_mode))
        st = *lookedUp;
    else if (::stat(nativePath.constData(), &st) != 0)
        return QVErrFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return kErrNotAFile;
    if (forUpdate) {
        if (NimbErr err = QVWriteAccess::CheckReplace(st); err != kNoErr) return err;
    }

    QVFileLayer& layer = QVFileLayer::Get();
    const int access = forUpdate ? O_RDWR : O_RDONLY;
    const auto openFile = [&] {
        return layer.Open(nativePath.constData(), access | O_NONBLOCK | O_NOCTTY, 0);
    };
    // A probe's read lease holds back only opens for writing: a read, on
    // every picture's way, is not made to wait past it.
    const int fd = forUpdate ? QVWriterProbe::OpenPastProbes(openFile) : openFile();
    if (fd < 0) {
        // A socket put in the file's place after the look-up; a lease that
        // another program holds on the file and does not give up.
        if (errno == EWOULDBLOCK) return kErrFileBusy;
        return errno == ENXIO ? kErrNotAFile : QVErrFromErrno(errno);
    }
    NimbErr err = kNoErr;
    if (::fstat(fd, &st) != 0) {
        err = QVErrFromErrno(errno);
    } else if (!S_ISREG(st.st_mode)) {
        err = kErrNotAFile;
    } else if (forUpdate) {
        // Judged again on what was opened: the name may lead elsewhere now.
        err = QVWriteAccess::CheckReplace(st);
    }
    // The status flags this open set are known: of those F_SETFL changes only
    // O_NONBLOCK was asked for, so setting the access mode alone clears it
    // without reading the flags back first.
    if (err == kNoErr && ::fcntl(fd, F_SETFL, access) != 0) err = QVErrFromErrno(errno);
    if (err != kNoErr) {
        layer.Close(fd);
        return err;
    }
    outFd = fd;
    return kNoErr;
}

}  // namespace

NimbErr QVSafeOpen::ForReading(const QByteArray& nativePath, int& outFd) {
    struct stat st {};
    return OpenRegular(nativePath, false, outFd, st);
}

NimbErr QVSafeOpen::ForReading(const QByteArray& nativePath, int& outFd, struct stat& outStat) {
    return OpenRegular(nativePath, false, outFd, outStat);
}

NimbErr QVSafeOpen::ForReadingLookedUp(const QByteArray& nativePath, const struct stat& lookedUp,
                                       int& outFd, struct stat& outStat) {
    return OpenRegular(nativePath, false, outFd, outStat, &lookedUp);
}

NimbErr QVSafeOpen::ForUpdate(const QByteArray& nativePath, int& outFd) {
    struct stat st {};
    return OpenRegular(nativePath, true, outFd, st);
}

NimbErr QVSafeOpen::ForReading(const NimbWString& path, int& outFd) {
    return ForReading(NimbFileName::Encode(path), outFd);
}

NimbErr QVSafeOpen::CheckReadable(const QByteArray& nativePath) {
    int fd = -1;
    const NimbErr err = ForReading(nativePath, fd);
    if (err == kNoErr) QVFileLayer::Get().Close(fd);
    return err;
}
