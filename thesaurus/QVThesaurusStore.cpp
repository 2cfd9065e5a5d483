#include "thesaurus/QVThesaurusStore.h"

#include <sys/stat.h>

#include <QFile>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbFileName.h"
#include "thesaurus/QVThesaurusBinary.h"

namespace {

constexpr const char* kTempBaseName = "QVTempThes";

std::span<const uint8_t> BytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

}  // namespace

NimbErr QVThesaurusStore::ReadFile(const QString& path, QByteArray& out,
                                   QVFileIdentity* outIdentity) {
    // Only a regular file is opened: a pipe named like a thesaurus would
    // block the program, a device would be woken.
    int fd = -1;
    struct stat st {};
    NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st);
    if (err != kNoErr) return err;
    QByteArray bytes;
    if (st.st_size > QVThesaurusLimits::Get().fileBytes) {
        err = kErrTooLarge;
    } else {
        bytes.resize(qsizetype(st.st_size));
        err = ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0);
    }
    if (err == kNoErr && outIdentity) err = QVFileIdentity::FromDescriptor(fd, *outIdentity);
    (void)QVFileLayer::Get().Close(fd);
    if (err != kNoErr) return err;
    out = std::move(bytes);
    return kNoErr;
}

NimbErr QVThesaurusStore::WriteFile(const QString& path, const QByteArray& bytes) {
    return QVSafeRewrite::ReplaceWhole(path, BytesOf(bytes), kTempBaseName);
}

NimbErr QVThesaurusStore::WriteFileOver(const QString& path, const QByteArray& bytes,
                                        const QVFileIdentity& base, QVFileIdentity* outWritten) {
    QVFileIdentity existing;
    NimbErr err = kNoErr;
    if (QVFileIdentity::FromPath(path, existing) != kNoErr) {
        // Gone since it was read: nothing of another writer's can be lost.
        err = WriteFile(path, bytes);
    } else if (!base.IsValid()) {
        // Created by another writer since the thesaurus was read.
        return kErrFileBusy;
    } else {
        QVSafeRewrite rewrite;
        rewrite.SetBaseIdentity(base);
        err = rewrite.Begin(path, kTempBaseName);
        if (err == kNoErr) err = rewrite.Write(BytesOf(bytes));
        if (err == kNoErr) err = rewrite.Commit();
    }
    if (err != kNoErr && err != kErrSavedNotConfirmed) return err;
    if (outWritten) (void)QVFileIdentity::FromPath(path, *outWritten);
    return err;
}

NimbErr QVThesaurusStore::LoadLocal(const QString& path, QVThesaurusObj& root,
                                    std::vector<QVThesaurusRecord>& outFileRecords,
                                    QString& outKeptCopy, QVFileIdentity* outIdentity) {
    outKeptCopy.clear();
    int fd = -1;
    struct stat st {};
    NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st);
    if (err == kErrFileNotFound) return kNoErr;
    if (err != kNoErr) return err;
    QVFileIdentity identity;
    err = QVFileIdentity::FromDescriptor(fd, identity);
    if (err == kNoErr && st.st_size > QVThesaurusLimits::Get().fileBytes) err = kErrTooLarge;
    // An empty file is what an interrupted first save of an older version
    // left: it counts as missing, and the next save replaces it.
    if (err != kNoErr || st.st_size == 0) {
        (void)QVFileLayer::Get().Close(fd);
        if (err == kNoErr && outIdentity) *outIdentity = identity;
        return err;
    }
    // Read record by record: the file's bytes are never held beside the tree.
    err = QVThesaurusBinary::ReadFile(fd, uint64_t(st.st_size), root, outFileRecords);
    (void)QVFileLayer::Get().Close(fd);
    if (outIdentity) *outIdentity = identity;
    if (err == kNoErr) return kNoErr;
    // Keep what was there before the next save replaces it.
    QByteArray bytes;
    NimbWString copy = path + QStringLiteral(".damaged");
    if (ReadFile(path, bytes) == kNoErr && MakeUniquePath(copy) == kNoErr &&
        WriteFile(copy, bytes) == kNoErr)
        outKeptCopy = copy;
    return err;
}

NimbErr QVThesaurusStore::CopySharedToLocal(const QString& sharedPath, const QString& localPath,
                                            QVThesaurusObj& outRoot,
                                            std::vector<QVThesaurusRecord>& outRecords,
                                            const QVFileIdentity& localBase,
                                            QVFileIdentity* outLocal) {
    QByteArray bytes;
    NimbErr err = ReadFile(sharedPath, bytes);
    if (err != kNoErr) return err;
    // A shared file that does not read as a thesaurus must not replace a good local one.
    QVThesaurusObj scratch;
    std::vector<QVThesaurusRecord> records;
    if (err = QVThesaurusBinary::Read(bytes, scratch, records); err != kNoErr) return err;
    err = WriteFileOver(localPath, bytes, localBase, outLocal);
    if (err != kNoErr && err != kErrSavedNotConfirmed) return err;
    scratch.MoveChildrenTo(outRoot);
    outRecords = std::move(records);
    return kNoErr;
}

NimbErr QVThesaurusStore::CopyLocalToShared(const QString& localPath, const QString& sharedPath) {
    QByteArray bytes;
    NimbErr err = ReadFile(localPath, bytes);
    if (err == kErrFileNotFound) return kNoErr;
    if (err != kNoErr) return err;
    return WriteFile(sharedPath, bytes);
}

QByteArray QVThesaurusStore::Stamp(const QString& path) {
    struct stat st {};
    if (::stat(NimbFileName::Encode(path).constData(), &st) != 0) return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':' +
           QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}
