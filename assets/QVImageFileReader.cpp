#include "assets/QVImageFileReader.h"

#include <unistd.h>

#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

NimbErr QVImageFileReader::Open(const QString& path, QImageReader& reader) {
    int fd = -1;
    if (const NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd); err != kNoErr)
        return err;
    // The descriptor's name has no extension: the reader tells the format
    // from the content.
    reader.setFileName(QStringLiteral("/proc/self/fd/") + QString::number(fd));
    // The reader opens its device on the first question; it must do so while
    // the descriptor it names is ours.
    if (QIODevice* device = reader.device(); device && !device->isOpen())
        (void)device->open(QIODevice::ReadOnly);
    ::close(fd);
    return kNoErr;
}
