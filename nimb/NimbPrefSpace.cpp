#include "nimb/NimbPrefSpace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileLayer.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbWholeFile.h"

NIMB_DEFINE_CLASS(NimbPrefSpace, NimbObject)

namespace {
constexpr quint32 kMagic = 0x51565046;    // "QVPF"
constexpr quint32 kTrailer = 0x454E4450;  // "ENDP": a truncated file lacks it
constexpr quint32 kVersion = 1;
constexpr quint32 kMaxEntries = 1000000;
constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;
// The temporary file of a save; its stale copies are the cleaner's.
constexpr char kTempBaseName[] = "QVTempPrefs";
// How long a save waits for another copy's save of the same file: far
// longer than a save takes, short enough that a hung copy never holds a quit.
constexpr std::chrono::milliseconds kSaveLockWait{5000};
constexpr std::chrono::milliseconds kSaveLockPause{10};
// Files another copy makes under the name meanwhile before a save gives up.
constexpr int kMaxSaveAttempts = 5;

QByteArray Bytes32(uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);  // little-endian
    return b;
}

bool From32(const QByteArray& b, uint32_t& v) {
    if (b.size() != 4) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[i]);
    return true;
}

bool ValidKind(quint8 kind) { return kind >= 1 && kind <= 7; }

// Damaged copies kept beside the preference file before one more is refused.
constexpr int kMaxDamagedCopies = 100;

// Renames without replacing anything; false when the name is taken or the
// rename fails.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a link fails when the name is taken.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

// Moves the file to "<path>.damaged", else "<path>.damaged.1", ".2", ...;
// answers the new path, empty when it stays where it is.
NimbWString KeepDamagedFile(const NimbWString& path) {
    const QByteArray from = NimbFileName::Encode(path);
    const NimbWString base = path + QStringLiteral(".damaged");
    for (int number = 0; number < kMaxDamagedCopies; ++number) {
        const NimbWString candidate = number == 0 ? base : base + u'.' + QString::number(number);
        if (RenameNoReplace(from, NimbFileName::Encode(candidate))) return candidate;
        if (errno != EEXIST) return {};
    }
    return {};
}
// Holds the lock of the file under a path while a save reads, merges and
// replaces it, so that two copies of the program saving at once take turns
// and the second merges over the first. The lock is on the file itself: the
// save replaces it, and a save that waited finds another file under the name
// and locks that one. Where nothing can be locked the saves go on without.
class SaveLock {
public:
    explicit SaveLock(const QByteArray& path);
    ~SaveLock() {
        if (iFd >= 0) NimbFileLayer::Get().Close(iFd);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int iFd = -1;
};

SaveLock::SaveLock(const QByteArray& path) {
    NimbFileLayer& layer = NimbFileLayer::Get();
    const auto deadline = std::chrono::steady_clock::now() + kSaveLockWait;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat named {};
        // Nothing there yet (the save makes the file), or nothing of ours to lock.
        if (::stat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode)) return;
        const int fd = layer.Open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY, 0);
        if (fd < 0) return;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (layer.LockControl(fd, F_OFD_SETLK, &lock) == 0) {
            struct stat locked {};
            struct stat now {};
            // Still the file under the name: no other save replaced it meanwhile.
            if (::fstat(fd, &locked) == 0 && ::stat(path.constData(), &now) == 0 &&
                locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
                iFd = fd;
                return;
            }
            layer.Close(fd);
            continue;
        }
        const int error = errno;
        layer.Close(fd);
        if (error != EAGAIN && error != EACCES && error != EINTR) return;
        std::this_thread::sleep_for(kSaveLockPause);
    }
}

std::span<const uint8_t> AsSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}
}  // namespace

NimbPrefSpace::NimbPrefSpace() = default;
NimbPrefSpace::~NimbPrefSpace() = default;

void NimbPrefSpace::RemoveAll() {
    for (const auto& [key, value] : iValues) iChanged.insert(key);
    iValues.clear();
    iCleared = true;
}

std::vector<NimbString> NimbPrefSpace::GetKeys() const {
    std::vector<NimbString> keys;
    for (const auto& [key, value] : iValues) keys.push_back(key);
    return keys;
}

// ---------------------------------------------------------------- raw storage

void NimbPrefSpace::StoreValue(const NimbString& key, Kind kind, const QByteArray& data) {
    const Value value{kind, data};
    auto it = iValues.find(key);
    // Writing back what was read is no change: another copy of the program
    // may have changed that key in the file meanwhile, and its value stays.
    if (it != iValues.end() && it->second == value) return;
    iValues[key] = value;
    iChanged.insert(key);
}

bool NimbPrefSpace::FetchValue(const NimbString& key, Kind& outKind, QByteArray& outData) const {
    auto it = iValues.find(key);
    if (it == iValues.end()) return false;
    outKind = it->second.kind;
    outData = it->second.data;
    return true;
}

bool NimbPrefSpace::HasValue(const NimbString& key) const { return iValues.count(key) != 0; }

bool NimbPrefSpace::RemoveValue(const NimbString& key) {
    if (iValues.erase(key) == 0) return false;
    iChanged.insert(key);
    return true;
}

bool NimbPrefSpace::Fetch(const NimbString& key, Kind kind, QByteArray& outData) const {
    Kind stored;
    return FetchValue(key, stored, outData) && stored == kind;
}

// ---------------------------------------------------------------- typed access

bool NimbPrefSpace::GetBool(const NimbString& key, bool defaultValue) const {
    QByteArray data;
    uint32_t v = 0;
    if (Fetch(key, Kind::kBool, data) && data.size() == 1) return data[0] != 0;
    // Older stores kept some switches as integers.
    if (Fetch(key, Kind::kInt32, data) && From32(data, v)) return v != 0;
    return defaultValue;
}

int32_t NimbPrefSpace::GetInt(const NimbString& key, int32_t defaultValue) const {
    QByteArray data;
    uint32_t v = 0;
    if (Fetch(key, Kind::kInt32, data) && From32(data, v)) return int32_t(v);
    if (Fetch(key, Kind::kBool, data) && data.size() == 1) return data[0] != 0 ? 1 : 0;
    return defaultValue;
}

float NimbPrefSpace::GetFloat(const NimbString& key, float defaultValue) const {
    QByteArray data;
    uint32_t v = 0;
    if (!Fetch(key, Kind::kFloat, data) || !From32(data, v)) return defaultValue;
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

NimbString NimbPrefSpace::GetString(const NimbString& key, const NimbString& defaultValue) const {
    QByteArray data;
    if (!Fetch(key, Kind::kString, data)) return defaultValue;
    return NimbString(data.constData(), size_t(data.size()));
}

NimbWString NimbPrefSpace::GetWString(const NimbString& key,
                                      const NimbWString& defaultValue) const {
    QByteArray data;
    if (!Fetch(key, Kind::kWString, data)) return defaultValue;
    return QString::fromUtf8(data);
}

QByteArray NimbPrefSpace::GetBytes(const NimbString& key, const QByteArray& defaultValue) const {
    QByteArray data;
    return Fetch(key, Kind::kBytes, data) ? data : defaultValue;
}

NimbPtr<NimbObjStream> NimbPrefSpace::GetObject(const NimbString& key) const {
    QByteArray data;
    if (!Fetch(key, Kind::kObject, data)) return nullptr;
    auto stream = MakeNimb<NimbObjStream>();
    if (stream->OpenForReading(data) != kNoErr) return nullptr;
    return stream;
}

void NimbPrefSpace::SetBool(const NimbString& key, bool value) {
    StoreValue(key, Kind::kBool, QByteArray(1, value ? '\1' : '\0'));
}

void NimbPrefSpace::SetInt(const NimbString& key, int32_t value) {
    StoreValue(key, Kind::kInt32, Bytes32(uint32_t(value)));
}

void NimbPrefSpace::SetFloat(const NimbString& key, float value) {
    uint32_t v;
    std::memcpy(&v, &value, sizeof v);
    StoreValue(key, Kind::kFloat, Bytes32(v));
}

void NimbPrefSpace::SetString(const NimbString& key, const NimbString& value) {
    StoreValue(key, Kind::kString, QByteArray(value.data(), qsizetype(value.size())));
}

void NimbPrefSpace::SetWString(const NimbString& key, const NimbWString& value) {
    StoreValue(key, Kind::kWString, value.toUtf8());
}

void NimbPrefSpace::SetBytes(const NimbString& key, const QByteArray& value) {
    StoreValue(key, Kind::kBytes, value);
}

NimbErr NimbPrefSpace::SetObject(const NimbString& key, const NimbObjStream& stream) {
    NimbErr err = kNoErr;
    const QByteArray document = stream.GetDocument(&err);
    if (err != kNoErr) return err;
    StoreValue(key, Kind::kObject, document);
    return kNoErr;
}

// ---------------------------------------------------------------- file

NimbErr NimbPrefSpace::Load() {
    iDamagedPath.clear();
    iValues.clear();
    iChanged.clear();
    iCleared = false;
    iLoadError = iPath.isEmpty() ? kErrParam : ReadFile(iValues);
    // A file read and found damaged is kept aside: the defaults written next
    // would replace settings that may still be read from it by hand or by a
    // later version. One that could not be read at all may be whole: it
    // stays where it is, and nothing of this session is written over it.
    iUnreadKept = false;
    if (iLoadError == kErrCorrupt || iLoadError == kErrTooLarge || iLoadError == kErrEOF)
        iDamagedPath = KeepDamagedFile(iPath);
    else if (iLoadError != kNoErr && iLoadError != kErrParam)
        iUnreadKept = true;
    return iLoadError;
}

NimbErr NimbPrefSpace::ReadFile(Values& outValues, bool* outExists) const {
    outValues.clear();
    if (outExists) *outExists = false;
    QByteArray bytes;
    const NimbErr err = NimbWholeFile::ReadRegular(iPath, kMaxFileSize, bytes);
    if (err == kErrFileNotFound) return kNoErr;
    if (outExists) *outExists = true;
    if (err != kNoErr) return err;
    return Parse(bytes, outValues);
}

NimbErr NimbPrefSpace::Parse(const QByteArray& bytes, Values& outValues) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion ||
        count > kMaxEntries)
        return kErrCorrupt;
    Values values;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray key, data;
        quint8 kind = 0;
        in >> key >> kind >> data;
        if (in.status() != QDataStream::Ok || !ValidKind(kind) || key.isEmpty()) return kErrCorrupt;
        values[NimbString(key.constData(), size_t(key.size()))] = {Kind(kind), data};
    }
    quint32 trailer = 0;
    in >> trailer;
    if (in.status() != QDataStream::Ok || trailer != kTrailer || !in.atEnd()) return kErrCorrupt;
    outValues = std::move(values);
    return kNoErr;
}

QByteArray NimbPrefSpace::Serialize(const Values& values) {
    // Into memory, where writing cannot fail half-way; the file gets all of it or nothing.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.setByteOrder(QDataStream::LittleEndian);
    out << kMagic << kVersion << quint32(values.size());
    for (const auto& [key, value] : values)
        out << QByteArray(key.data(), qsizetype(key.size())) << quint8(value.kind) << value.data;
    out << kTrailer;
    return bytes;
}

NimbErr NimbPrefSpace::Save() {
    if (iPath.isEmpty()) return kErrParam;
    if (!IsDirty()) return kNoErr;
    // The file could not be read: what this session holds are defaults.
    if (iUnreadKept) return iLoadError;
    if (!QDir().mkpath(QFileInfo(iPath).absolutePath())) return kErrPermission;
    Values merged;
    NimbErr err = kErrDuplicateFile;
    for (int attempt = 0; attempt < kMaxSaveAttempts && err == kErrDuplicateFile; ++attempt) {
        const SaveLock lock(NimbFileName::Encode(iPath));
        // What the file holds now, with another copy's saves since our load.
        bool exists = false;
        err = ReadFile(merged, &exists);
        if (err == kErrCorrupt || err == kErrTooLarge || err == kErrEOF) {
            // Damaged since it was loaded: kept aside as at loading, never overwritten.
            if (KeepDamagedFile(iPath).isEmpty()) return kErrCorrupt;
            merged.clear();
            exists = false;
            err = kNoErr;
        }
        if (err != kNoErr) return err;
        if (iCleared) merged.clear();
        for (const NimbString& key : iChanged) {
            auto it = iValues.find(key);
            if (it == iValues.end())
                merged.erase(key);
            else
                merged[key] = it->second;
        }
        const QByteArray bytes = Serialize(merged);
        // A file another copy made meanwhile is merged with in the next turn.
        err = exists ? NimbWholeFile::Replace(iPath, bytes, kTempBaseName)
                     : NimbWholeFile::Create(iPath, AsSpan(bytes), kTempBaseName);
    }
    // Replaced; only the folder's flush is unconfirmed.
    if (err == kErrSavedNotConfirmed) err = kNoErr;
    if (err != kNoErr) return err;
    iValues = std::move(merged);
    iChanged.clear();
    iCleared = false;
    return kNoErr;
}
