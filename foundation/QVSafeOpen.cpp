#include "foundation/QVSafeOpen.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"

namespace {}  // namespace

NimbErr QVSafeOpen::ForReading(const QByteArray& nativePath, int& outFd) {
    outFd = -1;
    if (nativePath.isEmpty()) return kErrParam;
    struct stat st {};
    if (::stat(nativePath.constData(), &st) != 0) return QVErrFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return kErrNotAFile;

    QVFileLayer& layer = QVFileLayer::Get();
    const int fd = layer.Open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) {
        // A socket put in the file's place after the look-up.
        return errno == ENXIO ? kErrNotAFile : QVErrFromErrno(errno);
    }
    NimbErr err = kNoErr;
    if (::fstat(fd, &st) != 0) {
        err = QVErrFromErrno(errno);
    } else if (!S_ISREG(st.st_mode)) {
        err = kErrNotAFile;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            err = QVErrFromErrno(errno);
    }
    if (err != kNoErr) {
        layer.Close(fd);
        return err;
    }
    outFd = fd;
    return kNoErr;
}

NimbErr QVSafeOpen::ForReading(const NimbWString& path, int& outFd) {
    return ForReading(QFile::encodeName(path), outFd);
}

NimbErr QVSafeOpen::CheckReadable(const QByteArray& nativePath) {
    int fd = -1;
    const NimbErr err = ForReading(nativePath, fd);
    if (err == kNoErr) QVFileLayer::Get().Close(fd);
    return err;
}
