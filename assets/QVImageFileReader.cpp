#include "assets/QVImageFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QMutex>
#include <map>
#include <utility>

#include "assets/QVDecodeBudget.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

namespace {

struct Failure {
    QVFileIdentity identity;
    QVImageFileReader::Stage stage;
};

QMutex& FailuresLock() {
    static QMutex lock;
    return lock;
}

// The last version of each file (device, inode) its decoder failed on.
std::map<std::pair<uint64_t, uint64_t>, Failure>& Failures() {
    static std::map<std::pair<uint64_t, uint64_t>, Failure> failures;
    return failures;
}

}  // namespace

NimbErr QVImageFileReader::Open(const QString& path, QImageReader& reader,
                                QVDecodeEstimate* outEstimate, QVFileIdentity* outIdentity) {
    int fd = -1;
    struct stat st {};
    if (const NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st);
        err != kNoErr)
        return err;
    if (outIdentity) *outIdentity = QVFileIdentity(st);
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

bool QVImageFileReader::FailedBefore(const QVFileIdentity& identity, Stage stage) {
    if (!identity.IsValid()) return false;
    QMutexLocker locked(&FailuresLock());
    const auto found = Failures().find({identity.GetDevice(), identity.GetInode()});
    return found != Failures().end() && found->second.identity == identity &&
           found->second.stage <= stage;
}

void QVImageFileReader::NoteFailed(const QString& path, const QVFileIdentity& identity,
                                   Stage stage) {
    if (!identity.IsValid()) return;
    {
        QMutexLocker locked(&FailuresLock());
        Failure& failure = Failures()[{identity.GetDevice(), identity.GetInode()}];
        const bool noted = failure.identity == identity;
        if (!noted || stage < failure.stage) failure = {identity, stage};
        if (noted) return;
    }
    qWarning().noquote() << "No picture drawn for" << path << "- its decoder could not read it";
}
