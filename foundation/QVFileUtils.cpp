#include "foundation/QVFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <vector>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVTempCleaner.h"
#include "foundation/QVXattrCopy.h"
#include "nimb/NimbFileName.h"

namespace {

// Candidates tried before MakeUniqueName gives up; each costs one lookup.
constexpr int kMaxUniqueNameAttempts = 100000;
// Temporary names tried beside a copy's destination.
constexpr int kMaxTempNameAttempts = 1000;
// The temporary file of a copy; the stale ones of killed copies are the cleaner's.
constexpr char kCopyTempBase[] = "QVTempCopy";
// Our own temporary file is locked at once or never.
constexpr std::chrono::milliseconds kNoLockWait{0};
constexpr size_t kCopyBufferSize = 1 << 20;

QByteArray Native(const NimbWString& path) { return NimbFileName::Encode(path); }

// The item's own status (a link's, not its target's).
bool LinkStatus(const NimbWString& path, struct stat& st) {
    return !path.isEmpty() && ::lstat(Native(path).constData(), &st) == 0;
}

bool IsRealFolderPath(const NimbWString& path) {
    struct stat st;
    return LinkStatus(path, st) && S_ISDIR(st.st_mode);
}

// An absolute, clean path from the text alone: the file system is not asked,
// so a name's bytes that are not UTF-8 survive.
NimbWString AbsolutePath(const NimbWString& path) {
    if (path.isEmpty()) return {};
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::currentPath() + kPathSeparator + path);
}

NimbWString JoinName(const NimbWString& folder, const NimbWString& name, QChar separator) {
    if (folder.isEmpty()) return name;
    if (name.isEmpty()) return folder;
    if (folder.endsWith(separator) || name.startsWith(separator)) return folder + name;
    return folder + separator + name;
}

void SetOut(NimbErr err, NimbErr* outErr) {
    if (outErr) *outErr = err;
}

NimbErr Report(NimbErr err, NimbErr* outErr) {
    if (outErr) *outErr = err;
    return err;
}

bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Renames without ever replacing what is at `to`; 0 or the errno.
int RenameNoReplaceErrno(const NimbWString& from, const NimbWString& to) {
    const QByteArray source = Native(from);
    const QByteArray target = Native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a hard link fails atomically when the
    // name is taken; folders cannot be linked and take the last resort.
    if (::link(source.constData(), target.constData()) == 0) {
        if (::unlink(source.constData()) == 0) return 0;
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    if (errno == EEXIST || ItemExistsAtPath(to)) return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

NimbErr RenameNoReplace(const NimbWString& from, const NimbWString& to) {
    const int error = RenameNoReplaceErrno(from, to);
    return error == 0 ? kNoErr : QVErrFromErrno(error);
}

// Creates an unused temporary file beside `destination`, locked for as long
// as it is open so that the cleaner of stale temporary files leaves it
// alone while the copy runs, and removes it once its copy is gone; -1 when
// none could be made.
int CreateTempBeside(const NimbWString& destination, NimbWString& outPath, NimbErr& outErr) {
    QVFileLayer& layer = QVFileLayer::Get();
    const NimbWString folder = GetParentPathW(AbsolutePath(destination));
    QVTempCleaner::RemoveStaleTempsOnce(folder);
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        outPath = folder + kPathSeparator + QLatin1String(kCopyTempBase) +
                  (attempt ? QString::number(attempt) : QString());
        const int fd = layer.Open(Native(outPath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            // A cleaner took the file between its creation and our lock: it
            // removes the file, and we take the next name.
            if (QVOfdLock::Acquire(fd, QVOfdLock::Kind::kExclusive, kNoLockWait) == kErrFileBusy) {
                layer.Close(fd);
                continue;
            }
            return fd;
        }
        if (errno != EEXIST) {
            outErr = QVErrFromErrno(errno);
            return -1;
        }
    }
    outErr = kErrDuplicateFile;
    return -1;
}

// Copies until the source ends, so a file that grows while it is copied is
// copied as far as it went.
NimbErr CopyContent(int from, int to) {
    std::vector<uint8_t> buffer(kCopyBufferSize);
    for (uint64_t offset = 0;; offset += buffer.size()) {
        size_t got = 0;
        const NimbErr readErr = ReadFullyAt(from, buffer.data(), buffer.size(), offset, &got);
        if (readErr != kNoErr && readErr != kErrEOF) return readErr;
        if (NimbErr err = WriteFullyAt(to, buffer.data(), got, offset); err != kNoErr) return err;
        if (readErr == kErrEOF) return kNoErr;
    }
}

// Removes an item and, for a folder that is not a link, everything in it, by
// the names' bytes.
NimbErr RemoveTreeByName(const NimbWString& path) {
    if (IsRealFolderPath(path)) {
        NimbErr err = kNoErr;
        for (const NimbWString& name : NimbFileName::List(path)) {
            const NimbErr one = RemoveTreeByName(path + kPathSeparator + name);
            if (err == kNoErr) err = one;
        }
        if (err != kNoErr) return err;
        return ::rmdir(Native(path).constData()) == 0 ? kNoErr : QVErrFromErrno(errno);
    }
    return QVFileLayer::Get().Unlink(Native(path).constData()) == 0 ? kNoErr
                                                                    : QVErrFromErrno(errno);
}

// A folder only the user may enter; an existing folder is fine.
bool MakePrivateFolder(const NimbWString& path) {
    if (::mkdir(Native(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return IsRealFolderPath(path);
}

// The user's trash folder ("files" holds the items), created when missing.
// Empty when it cannot be made.
NimbWString PrepareHomeTrash() {
    const NimbWString dataHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) return {};
    if (!QDir().mkpath(dataHome)) return {};
    const NimbWString trash = QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
    if (!MakePrivateFolder(trash) || !MakePrivateFolder(trash + QStringLiteral("/files")) ||
        !MakePrivateFolder(trash + QStringLiteral("/info")))
        return {};
    return trash + QStringLiteral("/files");
}

// Whether a path that the trash call reported lies in a trash: the user's, or
// a volume's own ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
bool IsInTrash(const NimbWString& trashedPath, const NimbWString& homeFiles) {
    if (!homeFiles.isEmpty() && IsPathInsideFolder(homeFiles, trashedPath)) return true;
    const NimbWString uid = QString::number(::getuid());
    const NimbWString parent = GetParentPathW(QDir::cleanPath(trashedPath));
    if (GetNameFromPath(parent) != QStringLiteral("files")) return false;
    const NimbWString trashRoot = GetParentPathW(parent);
    const NimbWString rootName = GetNameFromPath(trashRoot);
    if (rootName == QStringLiteral(".Trash-") + uid) return true;
    return rootName == uid &&
           GetNameFromPath(GetParentPathW(trashRoot)) == QStringLiteral(".Trash");
}

// The trash record's text of a path: its bytes escaped as in a URI, so a
// name that is not UTF-8 is recorded as it is.
QByteArray TrashInfoText(const NimbWString& absolute) {
    return QByteArrayLiteral("[Trash Info]\nPath=") +
           Native(absolute).toPercentEncoding(QByteArrayLiteral("/")) +
           QByteArrayLiteral("\nDeletionDate=") +
           QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + '\n';
}

// The trash of the system's text paths cannot reach a name that is not
// UTF-8: such an item goes into the user's trash by its bytes, its record
// made first (exclusively, so no other item's record is replaced), then the
// item renamed beside it without replacing anything. Another volume's item
// is not moved (kErrUnsupported).
NimbErr MoveToHomeTrashByName(const NimbWString& absolute, const NimbWString& homeFiles,
                              NimbWString* outTrashPath) {
    struct stat item;
    struct stat trash;
    if (!LinkStatus(absolute, item)) return QVErrFromErrno(errno);
    if (::stat(Native(homeFiles).constData(), &trash) != 0) return kErrUnsupported;
    if (item.st_dev != trash.st_dev) return kErrUnsupported;
    const NimbWString infoFolder = GetParentPathW(homeFiles) + QStringLiteral("/info/");
    const NimbWString name = GetNameFromPath(absolute);
    const qsizetype dot = name.lastIndexOf(u'.');
    const NimbWString stem = dot > 0 ? name.left(dot) : name;
    const NimbWString extension = dot > 0 ? name.mid(dot) : NimbWString();
    const QByteArray record = TrashInfoText(absolute);
    QVFileLayer& layer = QVFileLayer::Get();
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        const NimbWString candidate =
            attempt == 0 ? name : stem + u' ' + QString::number(attempt) + extension;
        const QByteArray infoPath = Native(infoFolder + candidate + QStringLiteral(".trashinfo"));
        const int fd = layer.Open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return QVErrFromErrno(errno);
        }
        NimbErr err = WriteFullyAt(fd, record.constData(), size_t(record.size()), 0);
        if (layer.Close(fd) != 0 && err == kNoErr) err = QVErrFromErrno(errno);
        const NimbWString target = homeFiles + kPathSeparator + candidate;
        const int error = err == kNoErr ? RenameNoReplaceErrno(absolute, target) : 0;
        if (err == kNoErr && error == 0) {
            if (outTrashPath) *outTrashPath = target;
            return kNoErr;
        }
        layer.Unlink(infoPath.constData());
        if (err != kNoErr) return err;
        if (error == EEXIST) continue;
        return error == EXDEV ? kErrUnsupported : QVErrFromErrno(error);
    }
    return kErrDuplicateFile;
}

}  // namespace

NimbErr DeleteForGood(const NimbWString& path) {
    if (path.isEmpty()) return kErrParam;
    return RemoveTreeByName(path);
}

NimbPtr<NimbFile> NewFileFromFile(const NimbFile* file) {
    if (!file || file->GetPath().isEmpty()) return nullptr;
    return file->Clone();
}

NimbPtr<NimbFile> NewFileFromPathW(const NimbWString& path) {
    if (path.isEmpty()) return nullptr;
    return MakeNimb<NimbFile>(AbsolutePath(path));
}

NimbPtr<NimbFile> NewFileFromPathA(const NimbString& path, NimbErr* outErr) {
    SetOut(kNoErr, outErr);
    return NewFileFromPathW(QString::fromUtf8(path));
}

NimbWString GetFilePathW(const NimbFile* file, bool full, NimbErr* outErr) {
    if (!file || file->GetPath().isEmpty()) {
        SetOut(kErrParam, outErr);
        return {};
    }
    SetOut(kNoErr, outErr);
    return full ? file->GetPath() : file->GetParentPath();
}

NimbString GetFilePathA(const NimbFile* file, NimbErr* outErr) {
    return GetFilePathW(file, true, outErr).toStdString();
}

NimbWString GetFileName(const NimbFile* file) { return file ? file->GetName() : NimbWString(); }

bool ItemExistsAtPath(const NimbWString& path) {
    if (path.isEmpty()) return false;
    struct stat st;
    return ::lstat(Native(path).constData(), &st) == 0;
}

bool FileExists(const NimbFile* file, NimbErr* outErr) {
    SetOut(kNoErr, outErr);
    return file && ItemExistsAtPath(file->GetPath());
}

bool ItemExists(const NimbFile* file, NimbErr* outErr) { return FileExists(file, outErr); }

bool PathExistsW(const NimbWString& path, NimbErr* outErr) {
    SetOut(kNoErr, outErr);
    return ItemExistsAtPath(path);
}

bool PathExistsA(const NimbString& path) { return ItemExistsAtPath(QString::fromUtf8(path)); }

bool IsFolder(const NimbFile* file) { return file && file->IsFolder(); }

bool IsFolderPath(const NimbWString& path) { return NimbFile(path).IsFolder(); }

bool IsSameFile(const NimbFile* file, const NimbFile* other) {
    return file && other && !file->GetPath().isEmpty() && file->IsSameFile(*other);
}

NimbErr RemoveFile(const NimbFile* file, NimbErr* outErr) {
    if (!file || file->GetPath().isEmpty()) return Report(kErrParam, outErr);
    const QByteArray path = Native(file->GetPath());
    const int rc = IsRealFolderPath(file->GetPath()) ? ::rmdir(path.constData())
                                                     : QVFileLayer::Get().Unlink(path.constData());
    return Report(rc == 0 ? kNoErr : QVErrFromErrno(errno), outErr);
}

bool ItemOrRootExists(const NimbFile* file) {
    if (!file || file->GetPath().isEmpty()) return false;
    if (ItemExistsAtPath(file->GetPath())) return true;
    // The topmost folder below the root stands for the volume ("/media/x").
    NimbWString top = file->GetPath();
    for (NimbWString parent = GetParentPathW(top);
         !parent.isEmpty() && parent != QStringLiteral("/"); parent = GetParentPathW(parent))
        top = parent;
    return ItemExistsAtPath(top);
}

NimbPtr<NimbFile> GetParentFolder(const NimbFile* file, NimbErr* outErr) {
    if (!file || file->GetPath().isEmpty()) {
        SetOut(kErrParam, outErr);
        return nullptr;
    }
    SetOut(kNoErr, outErr);
    return file->GetParent();
}

int GetFolderDepth(const NimbFile* file) {
    if (!file) return 0;
    int depth = 0;
    for (NimbWString parent = GetParentPathW(file->GetPath()); !parent.isEmpty();
         parent = GetParentPathW(parent))
        ++depth;
    return depth;
}

NimbPtr<NimbFile> ResolveShortcut(const NimbFile* file, NimbErr* outErr) {
    SetOut(kNoErr, outErr);
    if (!file || !file->IsSymLink()) return nullptr;
    // The link's text, resolved against its folder when relative.
    std::vector<char> text(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(Native(file->GetPath()).constData(), text.data(), PATH_MAX);
    NimbWString target;
    if (length > 0) {
        target = NimbFileName::Decode(QByteArray(text.data(), length));
        if (!QDir::isAbsolutePath(target)) target = file->GetParentPath() + kPathSeparator + target;
    }
    if (target.isEmpty()) {
        SetOut(kErrFileNotFound, outErr);
        return nullptr;
    }
    return NewFileFromPathW(target);
}

NimbPtr<NimbFile> NewSiblingFileWithExtension(const NimbFile* file, const NimbWString& extension) {
    if (!file || file->GetPath().isEmpty()) return nullptr;
    const NimbWString stem = GetFileNameWithoutExtension(file, false);
    return MakeNimb<NimbFile>(JoinName(file->GetParentPath(), stem + u'.' + extension, u'/'));
}

NimbWString GetFileNameWithoutExtension(const NimbFile* file, bool upper) {
    const NimbWString name = GetFileName(file);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name;
    return upper ? name.left(dot).toUpper() : name.left(dot);
}

NimbString GetFileExtensionA(const NimbFile* file, bool upper) {
    if (!file) return {};
    NimbWString name = file->GetName();
    if (name.isEmpty()) name = file->GetPath();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot + 1 >= name.size()) return {};
    const NimbWString extension = name.mid(dot + 1);
    return (upper ? extension.toUpper() : extension).toStdString();
}

int ComparePaths(const NimbWString& a, const NimbWString& b) {
    const bool aFolder = IsFolderPath(a);
    const bool bFolder = IsFolderPath(b);
    if (aFolder != bFolder) return aFolder ? 1 : -1;
    int order = a.compare(b, Qt::CaseInsensitive);
    if (order == 0) order = a.compare(b, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

NimbErr CreateFolderW(const NimbWString& path) {
    if (path.isEmpty()) return kErrParam;
    return ::mkdir(Native(path).constData(), 0777) == 0 ? kNoErr : QVErrFromErrno(errno);
}

NimbErr CreateFolderA(const NimbString& path) { return CreateFolderW(QString::fromUtf8(path)); }

NimbErr CreateFolderForFile(const NimbFile* file) {
    if (!file) return kErrParam;
    return CreateFolderW(file->GetPath());
}

NimbErr CopyFileByPath(const NimbWString& source, const NimbWString& destination,
                       bool failIfExists) {
    if (source.isEmpty() || destination.isEmpty()) return kErrParam;
    if (IsSamePath(AbsolutePath(source), AbsolutePath(destination))) return kErrDuplicateFile;
    if (failIfExists && ItemExistsAtPath(destination)) return kErrDuplicateFile;
    QVFileLayer& layer = QVFileLayer::Get();
    const int from = layer.Open(Native(source).constData(), O_RDONLY, 0);
    if (from < 0) return QVErrFromErrno(errno);
    struct stat st;
    if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        layer.Close(from);
        return kErrParam;
    }
    NimbWString tempPath;
    NimbErr err = kNoErr;
    const int to = CreateTempBeside(destination, tempPath, err);
    if (to < 0) {
        layer.Close(from);
        return err;
    }
    err = CopyContent(from, to);
    // What other programs attached to the file travels with it, as on a save.
    if (err == kNoErr) err = QVXattrCopy::Copy(from, to);
    if (err == kNoErr && layer.ChangeMode(to, st.st_mode & 07777) != 0) err = QVErrFromErrno(errno);
    if (err == kNoErr) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(to, times) != 0) err = QVErrFromErrno(errno);
    }
    if (err == kNoErr && layer.Sync(to) != 0) err = QVErrFromErrno(errno);
    layer.Close(from);
    if (err == kNoErr) {
        if (failIfExists) {
            err = RenameNoReplace(tempPath, destination);
        } else if (layer.Rename(Native(tempPath).constData(), Native(destination).constData()) !=
                   0) {
            err = QVErrFromErrno(errno);
        }
    }
    if (err != kNoErr) layer.Unlink(Native(tempPath).constData());
    // Closed only now: its lock kept cleaners away until the file had its
    // name. The content was flushed above.
    layer.Close(to);
    return err;
}

NimbErr CopyFileToFolder(const NimbFile* file, const NimbFile* folder, bool failIfExists) {
    if (!file || !folder || file->GetPath().isEmpty() || folder->GetPath().isEmpty())
        return kErrParam;
    return CopyFileByPath(file->GetPath(), JoinName(folder->GetPath(), file->GetName(), u'/'),
                          failIfExists);
}

NimbErr MoveFileToFolder(const NimbFile* file, const NimbFile* folder, const NimbWString& newName) {
    if (!file || !folder || file->GetPath().isEmpty() || folder->GetPath().isEmpty())
        return kErrParam;
    const NimbWString name = newName.isEmpty() ? file->GetName() : newName;
    if (name.isEmpty() || name.contains(kPathSeparator) || name == QStringLiteral(".") ||
        name == QStringLiteral(".."))
        return kErrParam;
    const NimbWString destination = JoinName(folder->GetPath(), name, u'/');
    const int error = RenameNoReplaceErrno(file->GetPath(), destination);
    if (error == 0) return kNoErr;
    if (error != EXDEV) return QVErrFromErrno(error);
    // Another volume: a file is copied and then removed; a folder is refused.
    struct stat st;
    if (!LinkStatus(file->GetPath(), st) || !S_ISREG(st.st_mode)) return kErrUnsupported;
    NimbErr copyErr = CopyFileByPath(file->GetPath(), destination, true);
    if (copyErr != kNoErr) return copyErr;
    if (QVFileLayer::Get().Unlink(Native(file->GetPath()).constData()) != 0) {
        copyErr = QVErrFromErrno(errno);
        QVFileLayer::Get().Unlink(Native(destination).constData());
    }
    return copyErr;
}

NimbErr MakeUniqueName(const NimbWString& folder, NimbWString& name, QChar separator) {
    if (!ItemExistsAtPath(JoinName(folder, name, separator))) return kNoErr;
    // A dot that starts the name begins no extension (".hidden").
    const qsizetype dot = name.lastIndexOf(u'.');
    const NimbWString extension = dot > 0 ? name.mid(dot) : NimbWString();
    NimbWString stem = dot > 0 ? name.left(dot) : name;
    qsizetype digitsStart = stem.size();
    while (digitsStart > 0 && IsAsciiDigit(stem.at(digitsStart - 1))) --digitsStart;
    NimbWString digits = stem.mid(digitsStart);
    stem.truncate(digitsStart);
    if (digits.isEmpty()) digits = QStringLiteral("0");
    for (int attempt = 0; attempt < kMaxUniqueNameAttempts; ++attempt) {
        digits = IncrementDigitText(digits);
        const NimbWString candidate = stem + digits + extension;
        if (!ItemExistsAtPath(JoinName(folder, candidate, separator))) {
            name = candidate;
            return kNoErr;
        }
    }
    return kErrDuplicateFile;
}

NimbErr MakeUniquePath(NimbWString& path, QChar separator) {
    const bool finalSeparator = path.size() > 1 && path.endsWith(separator);
    const NimbWString trimmed = finalSeparator ? path.left(path.size() - 1) : path;
    const qsizetype split = trimmed.lastIndexOf(separator);
    NimbWString folder = split < 0 ? NimbWString() : trimmed.left(split + 1);
    NimbWString name = split < 0 ? trimmed : trimmed.mid(split + 1);
    const NimbErr err = MakeUniqueName(folder, name, separator);
    if (err != kNoErr) return err;
    path = folder + name;
    if (finalSeparator) path += separator;
    return kNoErr;
}

NimbErr CreateUniqueFile(const NimbWString& folder, NimbWString& name) {
    if (folder.isEmpty() || name.isEmpty()) return kErrParam;
    QVFileLayer& layer = QVFileLayer::Get();
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        NimbWString candidate = name;
        const NimbErr err = MakeUniqueName(folder, candidate, u'/');
        if (err != kNoErr) return err;
        const QByteArray path = Native(JoinName(folder, candidate, u'/'));
        const int fd = layer.Open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            layer.Close(fd);
            name = candidate;
            return kNoErr;
        }
        // Taken between the lookup and the creation: count on.
        if (errno != EEXIST) return QVErrFromErrno(errno);
    }
    return kErrDuplicateFile;
}

NimbErr TryMoveToTrash(const NimbWString& path, NimbWString* outTrashPath) {
    if (outTrashPath) outTrashPath->clear();
    if (path.isEmpty()) return kErrParam;
    const NimbWString absolute = AbsolutePath(path);
    if (!ItemExistsAtPath(absolute)) return kErrFileNotFound;
    // Qt falls back to "files" and "info" below the current folder whenever
    // it finds no trash, and reports success. The user's trash is made
    // first; without it Qt is not asked at all (a volume's own trash is then
    // given up too, since Qt would fall back the same way when that fails),
    // and what it answers is still checked.
    const NimbWString homeFiles = PrepareHomeTrash();
    if (homeFiles.isEmpty()) return kErrUnsupported;
    if (NimbFileName::HasRawBytes(absolute))
        return MoveToHomeTrashByName(absolute, homeFiles, outTrashPath);
    NimbWString trashed;
    if (!QFile::moveToTrash(absolute, &trashed)) return kErrUnsupported;
    trashed = QDir::cleanPath(trashed);
    if (!trashed.isEmpty() && IsInTrash(trashed, homeFiles)) {
        if (outTrashPath) *outTrashPath = trashed;
        return kNoErr;
    }
    // Somewhere that is no trash: put the item back and drop the stray record.
    if (!trashed.isEmpty() && ItemExistsAtPath(trashed)) {
        if (RenameNoReplace(trashed, absolute) != kNoErr) {
            if (outTrashPath) *outTrashPath = trashed;
            return kErrIO;
        }
        const NimbWString info = GetParentPathW(GetParentPathW(trashed)) +
                                 QStringLiteral("/info/") + GetNameFromPath(trashed) +
                                 QStringLiteral(".trashinfo");
        ::unlink(Native(info).constData());
    }
    return kErrUnsupported;
}
