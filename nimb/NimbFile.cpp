#include "nimb/NimbFile.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbFile, NimbObject)

NimbFile::NimbFile() = default;
NimbFile::NimbFile(const NimbWString& path) { (void)InitWithPath(path); }
NimbFile::~NimbFile() = default;

NimbErr NimbFile::InitWithPath(const NimbWString& path) {
    if (path.isEmpty()) {
        iPath.clear();
        return kErrParam;
    }
    iPath = QDir::cleanPath(path);
    return kNoErr;
}

NimbPtr<NimbFile> NimbFile::Clone() const { return MakeNimb<NimbFile>(iPath); }

// The path is clean (no trailing separator but the root's): the name is what
// follows the last separator, without asking the file system anything.
NimbWString NimbFile::GetName() const { return iPath.sliced(iPath.lastIndexOf(u'/') + 1); }

NimbWString NimbFile::GetParentPath() const {
    if (iPath.isEmpty() || iPath == QStringLiteral("/")) return {};
    QFileInfo info(iPath);
    return info.path();
}

NimbPtr<NimbFile> NimbFile::GetParent() const {
    NimbWString parent = GetParentPath();
    if (parent.isEmpty()) return nullptr;
    return MakeNimb<NimbFile>(parent);
}

NimbWString NimbFile::GetExtension() const { return QFileInfo(iPath).suffix(); }

bool NimbFile::Exists() const { return !iPath.isEmpty() && QFileInfo::exists(iPath); }
bool NimbFile::IsFolder() const { return !iPath.isEmpty() && QFileInfo(iPath).isDir(); }
bool NimbFile::IsSameFile(const NimbFile& other) const {
    if (iPath == other.iPath) return true;
    if (iPath.isEmpty() || other.iPath.isEmpty()) return false;
    struct stat mine {};
    struct stat theirs {};
    return ::stat(QFile::encodeName(iPath).constData(), &mine) == 0 &&
           ::stat(QFile::encodeName(other.iPath).constData(), &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool NimbFile::IsSymLink() const { return !iPath.isEmpty() && QFileInfo(iPath).isSymLink(); }

int64_t NimbFile::GetSize() const {
    QFileInfo info(iPath);
    return info.isFile() ? int64_t(info.size()) : 0;
}

QDateTime NimbFile::GetModificationTime() const { return QFileInfo(iPath).lastModified(); }
QDateTime NimbFile::GetCreationTime() const {
    QFileInfo info(iPath);
    QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.metadataChangeTime();
}
