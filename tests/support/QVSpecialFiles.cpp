/*
 * Makes a FIFO or a bound socket file with the plain system calls, reporting failure as false. It
 * is bind that creates the socket's file.
 */
#include "tests/support/QVSpecialFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

bool QVSpecialFiles::MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool QVSpecialFiles::MakeSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct sockaddr_un address {};
    // A name as long as sun_path is refused too, as the zeroed array must keep a terminating zero.
    if (size_t(native.size()) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}
