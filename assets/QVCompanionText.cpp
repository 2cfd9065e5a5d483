/*
 * Loads the caption text beside a picture into memory, treating a picture of another kind as
 * success with no bytes.
 */
#include "assets/QVCompanionText.h"

#include <unistd.h>

#include <QFile>

#include "foundation/QVFileUtils.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFile.h"

NimbErr QVCompanionText::Read(const NimbFile* picture, std::unique_ptr<Bytes>& out) {
    out.reset();
    if (!picture) return kNoErr;
    const NimbWString path = picture->GetPath();
    if (!GetFileName(picture).toLower().contains(QLatin1String(".jbh")) || path.size() < 3)
        return kNoErr;
    int fd = -1;
    // Only the last three characters are exchanged: "scan.JBH" keeps "scan." and becomes
    // "scan.txt".
    if (NimbErr err =
            QVSafeOpen::ForReading(path.left(path.size() - 3) + QStringLiteral("txt"), fd);
        err != kNoErr)
        return err;
    QFile companion;
    if (!companion.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    // Checked before readAll allocates; exactly kMaxBytes still passes.
    if (companion.size() > kMaxBytes) return kErrTooLarge;
    const QByteArray bytes = companion.readAll();
    if (companion.error() != QFileDevice::NoError) return kErrIO;
    out = std::make_unique<Bytes>(bytes.begin(), bytes.end());
    return kNoErr;
}
