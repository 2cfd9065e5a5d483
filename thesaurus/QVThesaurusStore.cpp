#include "thesaurus/QVThesaurusStore.h"

#include <fcntl.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeRewrite.h"
#include "thesaurus/QVThesaurusBinary.h"

namespace {

constexpr const char* kTempBaseName = "QVTempThes";

// Creates an empty file where none is; answers whether this call made it.
NimbErr CreateIfMissing(const QString& path, bool& outCreated) {
    outCreated = false;
    const QByteArray native = QFile::encodeName(path);
    QVFileLayer& layer = QVFileLayer::Get();
    const int fd = layer.Open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? kNoErr : QVErrFromErrno(errno);
    layer.Close(fd);
    outCreated = true;
    return kNoErr;
}

}  // namespace

NimbErr QVThesaurusStore::ReadFile(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.exists()) return kErrFileNotFound;
    if (!file.open(QIODevice::ReadOnly)) return kErrPermission;
    out = file.readAll();
    if (file.error() != QFileDevice::NoError) return kErrIO;
    return kNoErr;
}

NimbErr QVThesaurusStore::WriteFile(const QString& path, const QByteArray& bytes) {
    bool created = false;
    if (const NimbErr err = CreateIfMissing(path, created); err != kNoErr) return err;
    NimbErr err = kNoErr;
    {
        QVSafeRewrite rewrite;
        err = rewrite.Begin(path, kTempBaseName);
        if (err == kNoErr)
            err = rewrite.Write(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        if (err == kNoErr) err = rewrite.Commit();
        // The file was replaced; only the folder's flush is unconfirmed.
        if (err == kErrSavedNotConfirmed) return err;
    }
    if (err != kNoErr && created) QFile::remove(path);
    return err;
}

NimbErr QVThesaurusStore::LoadLocal(const QString& path, QVThesaurusObj& root,
                                    std::vector<QVThesaurusRecord>& outFileRecords,
                                    QString& outKeptCopy) {
    outKeptCopy.clear();
    QByteArray bytes;
    NimbErr err = ReadFile(path, bytes);
    if (err == kErrFileNotFound) return kNoErr;
    if (err != kNoErr) return err;
    err = QVThesaurusBinary::Read(bytes, root, outFileRecords);
    if (err == kNoErr) return kNoErr;
    // Keep what was there before the next save replaces it.
    NimbWString copy = path + QStringLiteral(".damaged");
    if (MakeUniquePath(copy) == kNoErr && WriteFile(copy, bytes) == kNoErr) outKeptCopy = copy;
    return err;
}

NimbErr QVThesaurusStore::CopySharedToLocal(const QString& sharedPath, const QString& localPath) {
    QByteArray bytes;
    NimbErr err = ReadFile(sharedPath, bytes);
    if (err == kErrFileNotFound) return kNoErr;
    if (err != kNoErr) return err;
    QVThesaurusObj scratch;
    std::vector<QVThesaurusRecord> records;
    // A shared file that does not read as a thesaurus must not replace a good local one.
    if (err = QVThesaurusBinary::Read(bytes, scratch, records); err != kNoErr) return err;
    return WriteFile(localPath, bytes);
}

NimbErr QVThesaurusStore::CopyLocalToShared(const QString& localPath, const QString& sharedPath) {
    QByteArray bytes;
    NimbErr err = ReadFile(localPath, bytes);
    if (err == kErrFileNotFound) return kNoErr;
    if (err != kNoErr) return err;
    return WriteFile(sharedPath, bytes);
}
