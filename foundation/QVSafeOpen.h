#pragma once
// Opens a file for reading its metadata or thumbnail without ever blocking:
// a FIFO without a writer, a socket, a folder or a device named like a
// picture is refused at once (kErrNotAFile) instead of hanging the program or
// waking a device. The name is looked up with stat first, so a device is not
// even opened; then the open itself is non-blocking (O_NONBLOCK|O_NOCTTY,
// following a symbolic link) and fstat of the descriptor decides, which
// closes the gap between the look-up and the open. Only a regular file goes
// on, with O_NONBLOCK cleared again so that reads behave as usual.

#include <sys/stat.h>

#include <QByteArray>

#include "nimb/NimbTypes.h"

class QVSafeOpen {
public:
    // On kNoErr `outFd` is a read-only descriptor the caller closes (through
    // QVFileLayer). Codes: kErrNotAFile, or the errno's code (kErrFileNotFound,
    // kErrPermission, ...); `outFd` is then -1.
    [[nodiscard]] static NimbErr ForReading(const QByteArray& nativePath, int& outFd);
    [[nodiscard]] static NimbErr ForReading(const NimbWString& path, int& outFd);
    // The same, with what fstat found for the descriptor, spared a second look.
    [[nodiscard]] static NimbErr ForReading(const QByteArray& nativePath, int& outFd,
                                            struct stat& outStat);
    // The same for a name the caller has just looked up without following a
    // link (`lookedUp`, from lstat): a regular file found there is not looked
    // up again before the open, whose fstat decides as always.
    [[nodiscard]] static NimbErr ForReadingLookedUp(const QByteArray& nativePath,
                                                    const struct stat& lookedUp, int& outFd,
                                                    struct stat& outStat);
    // The same open, read-write, for an update of the file where it is. The
    // user's right to write it is judged from the file's own mode and owner
    // (kErrFileLocked, kErrNotOwner), never from the folder's.
    [[nodiscard]] static NimbErr ForUpdate(const QByteArray& nativePath, int& outFd);

    // For libraries that open the file by its name themselves: whether the
    // name holds a regular file that can be opened for reading (the same
    // codes). It opens and closes the file once.
    [[nodiscard]] static NimbErr CheckReadable(const QByteArray& nativePath);
};
