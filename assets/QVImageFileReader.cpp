#include "assets/QVImageFileReader.h"

#include <unistd.h>

#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

NimbErr QVImageFileReader::Open(const QString& path, QImageReader& reader) {
    int fd = -1;
    if (const NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd); err != kNoErr)
        return err;
    // The name's extension is the reader's first guess of the format, as it
    // is for a reader given the path.
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    if (dot > slash + 1) reader.setFormat(path.mid(dot + 1).toLower().toLatin1());
    reader.setFileName(QStringLiteral("/proc/self/fd/") + QString::number(fd));
    // The reader opens its device on the first question; it must do so while
    // the descriptor it names is ours.
    if (QIODevice* device = reader.device(); device && !device->isOpen())
        (void)device->open(QIODevice::ReadOnly);
    ::close(fd);
    return kNoErr;
}
