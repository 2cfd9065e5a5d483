#include "thesaurus/QVThesaurusStore.h"

#include <QFile>

#include "foundation/QVFileUtils.h"
#include "foundation/QVSafeRewrite.h"
#include "thesaurus/QVThesaurusBinary.h"

namespace {

constexpr const char* kTempBaseName = "QVTempThes";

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
    return QVSafeRewrite::ReplaceWhole(
        path, {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
        kTempBaseName);
}

NimbErr QVThesaurusStore::LoadLocal(const QString& path, QVThesaurusObj& root,
                                    std::vector<QVThesaurusRecord>& outFileRecords,
                                    QString& outKeptCopy) {
    outKeptCopy.clear();
    QByteArray bytes;
    NimbErr err = ReadFile(path, bytes);
    // An empty file is what an interrupted first save of an older version
    // left: it counts as missing, and the next save replaces it.
    if (err == kErrFileNotFound || (err == kNoErr && bytes.isEmpty())) return kNoErr;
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
