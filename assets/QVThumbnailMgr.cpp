/*
 * Turns pictures into cache records and back, and finds each record's place from the image's
 * parent folder and name. A read opens the record, bounds its size and hands the bytes to
 * PictureFromStream; a write encodes with PictureToStream and then replaces the record file. Only
 * a read makes the cache folder, so a write beside an image whose folder was never made ends
 * without a file. Apart from this, two static checks tell whether the image itself may be written
 * and whether a failure came from protection.
 */
#include "assets/QVThumbnailMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "foundation/QVSafeOpen.h"
#include "foundation/QVWriteAccess.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbWholeFile.h"

NIMB_DEFINE_CLASS(QVThumbnailMgr, NimbMessageHandler)

namespace {
// Not owned: FinishCreate sets it, and the destructor of the manager it points to clears it.
QVThumbnailMgr* gInstance = nullptr;
// Two four-byte tags and the four-byte version between them; the PNG data starts at offset 12.
constexpr int kHeadSize = 12;
// A thumbnail record larger than this is damage.
constexpr qint64 kMaxRecordBytes = 64 << 20;

void PutTag(QByteArray& out, const char* tag) { out.append(tag, 4); }
}  // namespace

QVThumbnailMgr::QVThumbnailMgr() = default;
QVThumbnailMgr::~QVThumbnailMgr() {
    // An older manager freed after a newer one took its place must leave the newer one registered.
    if (gInstance == this) gInstance = nullptr;
}

QVThumbnailMgr* QVThumbnailMgr::GetInstance() { return gInstance; }

NimbErr QVThumbnailMgr::FinishCreate() {
    NimbErr err = NimbMessageHandler::FinishCreate();
    gInstance = this;
    return err;
}

int32_t QVThumbnailMgr::FirstHook(void*) { return 0; }
void QVThumbnailMgr::SecondHook(void*, void*) {}
int32_t QVThumbnailMgr::LastHook() { return 0; }

NimbWString QVThumbnailMgr::GetCacheFolderPath(const NimbFile* image) {
    if (!image || image->GetParentPath().isEmpty()) return {};
    NimbWString folder = image->GetParentPath();
    // An image in the root has the parent "/", which must not get a second slash.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + QLatin1String(kCacheFolderName);
}

NimbWString QVThumbnailMgr::GetCacheFilePath(const NimbFile* image) {
    const NimbWString folder = GetCacheFolderPath(image);
    if (folder.isEmpty()) return {};
    // The image's extension stays in the name, so a.jpg and a.png get separate records.
    return folder + QLatin1Char('/') + image->GetName() + QStringLiteral(".QVCache");
}

namespace {
// access() answers for the medium and the folder even for root, which the
// mode bits alone cannot: a read-only mount says EROFS whoever asks.
bool RefusesWriting(const QByteArray& path) {
    if (::access(path.constData(), W_OK) == 0) return false;
    // Other failures, such as a missing path, do not count as a refusal.
    return errno == EROFS || errno == EACCES || errno == EPERM;
}
}  // namespace

bool QVThumbnailMgr::MayWriteIntoImage(const NimbWString& path) {
    if (path.isEmpty() || QVWriteAccess::CheckReplace(path) != kNoErr) return false;
    const NimbFile file(path);
    // The new version is written beside the file and renamed over it.
    return !RefusesWriting(NimbFileName::Encode(file.GetPath())) &&
           !RefusesWriting(NimbFileName::Encode(file.GetParentPath()));
}

bool QVThumbnailMgr::IsProtectionError(NimbErr err) {
    return err == kErrPermission || err == kErrFileLocked || err == kErrNotOwner;
}

NimbErr QVThumbnailMgr::ReadCachedThumbnail(const NimbFile* image, NimbPtr<NimbPixMap>& picture) {
    picture.reset();
    const NimbWString folder = GetCacheFolderPath(image);
    if (folder.isEmpty()) return kErrFileNotFound;
    const NimbFile folderInfo(folder);
    // A symbolic link under this name never reaches mkdir; one that leads to no folder ends in the
    // branch below.
    if (!folderInfo.Exists() && !folderInfo.IsSymLink()) {
        if (::mkdir(NimbFileName::Encode(folder).constData(), 0777) != 0) return kErrIO;
    } else if (!folderInfo.IsFolder()) {
        return kErrUserCancelled;
    }
    int fd = -1;
    if (NimbErr err = QVSafeOpen::ForReading(GetCacheFilePath(image), fd); err != kNoErr)
        return err == kErrFileNotFound ? err : kErrIO;
    QFile file;
    // The file object closes the descriptor only once this open succeeds, so the failure branch
    // must close it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    // Checked before readAll, so an oversized file is never loaded into memory; the picture stays
    // null.
    if (file.size() > kMaxRecordBytes) return kNoErr;  // not a record we wrote
    const QByteArray record = file.readAll();
    if (file.error() != QFileDevice::NoError) return kErrIO;
    picture = PictureFromStream(record);
    return kNoErr;
}

NimbErr QVThumbnailMgr::WriteCachedThumbnail(const NimbFile* image, const NimbPixMap* picture) {
    if (!picture) return kErrParam;
    const NimbWString folder = GetCacheFolderPath(image);
    if (folder.isEmpty() || !NimbFile(folder).IsFolder()) return kErrUserCancelled;
    const QByteArray record = PictureToStream(picture);
    if (record.isEmpty()) return kErrParam;
    // Replaced whole or not at all.
    // Written by the picture's own name bytes, whole or not at all.
    const NimbErr err = NimbWholeFile::Replace(GetCacheFilePath(image), record, "QVTempStream");
    if (err == kNoErr || err == kErrSavedNotConfirmed) return kNoErr;
    return err == kErrDiskFull ? kErrDiskFull : kErrIO;
}

QByteArray QVThumbnailMgr::PictureToStream(const NimbPixMap* picture) {
    if (!picture || picture->IsNull()) return {};
    QByteArray record;
    PutTag(record, "QvTh");
    for (int shift = 24; shift >= 0; shift -= 8)
        record.append(char((kRecordVersion >> shift) & 0xFF));
    PutTag(record, "QvWi");
    QBuffer buffer(&record);
    // Append keeps the 12 bytes already in the record; otherwise the PNG would be written over
    // them from position 0.
    buffer.open(QIODevice::Append);
    if (!picture->GetImage().save(&buffer, "PNG")) return {};
    return record;
}

NimbPtr<NimbPixMap> QVThumbnailMgr::PictureFromStream(const QByteArray& record) {
    // Must come before the version is put together, which reads bytes 4 to 7 directly.
    if (record.size() < kHeadSize) return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(record.constData());
    const uint32_t version =
        (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    if (record.left(4) != "QvTh" || version != kRecordVersion || record.mid(8, 4) != "QvWi")
        return nullptr;
    QImage image;
    if (!image.loadFromData(record.mid(kHeadSize), "PNG") || image.isNull()) return nullptr;
    return MakeNimb<NimbPixMap>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}
