#include "assets/QVSidecarRestorePoint.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "assets/QVXmpBridge.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVTempCleaner.h"

QVSidecarRestorePoint::~QVSidecarRestorePoint() {
    if (!iKept.isEmpty()) (void)QVFileLayer::Get().Unlink(iKept.constData());
}

bool QVSidecarRestorePoint::Keep(const NimbFile* file) {
    if (!file || !iKept.isEmpty()) return false;
    // A sidecar that is a symbolic link is written through to the file it
    // names, so that file is the one kept.
    const QFileInfo sidecar(GetSidecarPath(file));
    const QString real = sidecar.canonicalFilePath();
    if (real.isEmpty()) return false;
    iSidecar = QFile::encodeName(real);
    // The cleaner runs before the link is made, never after: the sidecar's
    // own rewrite would otherwise find the kept version unlocked and take it
    // for a killed save's leftover.
    QVTempCleaner::RemoveStaleTempsOnce(QFileInfo(real).path());
    const QByteArray folder = QFile::encodeName(QFileInfo(real).path());
    // A free temporary name of ours beside the sidecar (a hard link stays on
    // its volume); the link never replaces a name that is taken.
    for (int n = 1; n <= kMaxRestoreNames; ++n) {
        const QByteArray name = folder + '/' + kRestoreBaseName + QByteArray::number(n) + ".xmp";
        if (QVFileLayer::Get().Link(iSidecar.constData(), name.constData(), 0) == 0) {
            iKept = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

NimbErr QVSidecarRestorePoint::Restore() {
    if (iKept.isEmpty()) return kErrNotOpen;
    if (QVFileLayer::Get().Rename(iKept.constData(), iSidecar.constData()) != 0)
        return QVFileLayer::ErrorOf(errno);
    iKept.clear();
    return kNoErr;
}
