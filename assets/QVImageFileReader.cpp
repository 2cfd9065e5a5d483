#include "assets/QVImageFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include "assets/QVDecodeBudget.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

NimbErr QVImageFileReader::Open(const QString& path, QImageReader& reader,
                                QVDecodeEstimate* outEstimate) {
    int fd = -1;
    struct stat st {};
    if (const NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st);
        err != kNoErr)
        return err;
    // The program's own parsers look at the structure before the decoder
    // reads any of it.
    QString why;
    if (const NimbErr err = QVDecodeBudget::CheckFile(fd, uint64_t(st.st_size), why, outEstimate);
        err != kNoErr) {
        ::close(fd);
        if (err == kErrTooComplex) QVDecodeBudget::Note(path, why);
        return err;
    }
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
