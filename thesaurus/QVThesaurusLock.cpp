/*
 * Keeps two sessions from editing one shared thesaurus at once. Acquire first tries an
 * open-file-description lock on the .lock file; where that is unsupported, AcquireExclusiveFile
 * makes the mere existence of the .lock-excl file the lock. Either way the holder is written into
 * the file as text, which another session parses to name it or to find that it is gone. iFd and
 * iExclusivePath record which kind is held, and Release, also run by the destructor and at the
 * start of Acquire, undoes it.
 */
#include "thesaurus/QVThesaurusLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"

namespace {

// A refused lock is retried this long before the holder counts as present.
constexpr std::chrono::milliseconds kLockWait{100};
// An exclusive file left behind is taken over at most this often per call,
// so two takers cannot chase each other for ever.
constexpr int kMaxTakeOvers = 1;
constexpr qsizetype kMaxHolderText = 4096;

// Reads at offset 0 through the descriptor already open. A failed read and an empty file both give
// empty text, which Parse reports as no holder.
QByteArray ReadHolderText(int fd) {
    QByteArray text(kMaxHolderText, '\0');
    const ssize_t got = QVFileLayer::Get().PRead(fd, text.data(), size_t(text.size()), 0);
    text.resize(got > 0 ? qsizetype(got) : 0);
    return text;
}

// The exclusive file's text; empty when it cannot be read. Only a regular
// file is opened (a pipe named like it would block the program), and only
// one within the cap is read.
QByteArray ReadHolderFile(const QString& path) {
    int fd = -1;
    struct stat st {};
    if (QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st) != kNoErr) return {};
    QByteArray text;
    if (st.st_size <= kMaxHolderText) {
        text.resize(qsizetype(st.st_size));
        if (ReadFullyAt(fd, text.data(), size_t(text.size()), 0) != kNoErr) text.clear();
    }
    (void)QVFileLayer::Get().Close(fd);
    return text;
}

// Opens (creating it) the lock file, only when it is a regular file: the
// name is looked at first, so a device is never opened, and the open does
// not wait for a pipe's writer; the descriptor decides in the end.
NimbErr OpenLockFile(const QByteArray& path, int& outFd) {
    outFd = -1;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return kErrNotAFile;
    QVFileLayer& layer = QVFileLayer::Get();
    // O_CLOEXEC matters for the lock: it belongs to the open file description, so a started
    // program with an inherited descriptor could keep it alive after this process died.
    const int fd = layer.Open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return QVErrFromErrno(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        layer.Close(fd);
        return kErrNotAFile;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    outFd = fd;
    return kNoErr;
}

QString HostName() {
    // The zeroed buffer and the length one short keep the name terminated even when it is cut at
    // 255 bytes.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromUtf8(name);
}

QString UserName() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty()) user = QString::number(getuid());
    return user;
}

}  // namespace

QVThesaurusLock::Holder QVThesaurusLock::Holder::Current() {
    Holder holder;
    holder.host = HostName();
    holder.pid = getpid();
    holder.user = UserName();
    holder.start = QDateTime::currentDateTimeUtc();
    return holder;
}

QByteArray QVThesaurusLock::Holder::Serialize() const {
    QByteArray text;
    text += "host=" + host.toUtf8() + '\n';
    text += "pid=" + QByteArray::number(qlonglong(pid)) + '\n';
    text += "user=" + user.toUtf8() + '\n';
    text += "start=" + start.toString(Qt::ISODate).toUtf8() + '\n';
    return text;
}

// Cuts each line at its first '=', so user=a=b gives the user a=b. Blank lines, lines without a
// key and unknown keys are passed over. One known key is enough for true, so the holder may have
// gaps: a missing or unreadable pid is 0, which IsOnThisHostAndGone never takes for gone.
bool QVThesaurusLock::Holder::Parse(const QByteArray& text, Holder& out) {
    out = Holder();
    bool any = false;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
        if (key == "host") {
            out.host = value;
        } else if (key == "pid") {
            out.pid = value.toLongLong();
        } else if (key == "user") {
            out.user = value;
        } else if (key == "start") {
            out.start = QDateTime::fromString(value, Qt::ISODate);
        } else {
            continue;
        }
        any = true;
    }
    return any;
}

QString QVThesaurusLock::Holder::Describe() const {
    QString text = NimbLocalizer::Localize(
        "$$$/QVThesaurus2/LockHolder=^user on ^host (process ^pid) since ^start");
    text.replace(QStringLiteral("^user"), user.isEmpty() ? QStringLiteral("?") : user);
    text.replace(QStringLiteral("^host"), host.isEmpty() ? QStringLiteral("?") : host);
    text.replace(QStringLiteral("^pid"), QString::number(pid));
    text.replace(QStringLiteral("^start"),
                 start.isValid() ? start.toLocalTime().toString(Qt::ISODate) : QStringLiteral("?"));
    return text;
}

// Signal 0 delivers nothing and only checks that the process exists. A pid of 0 or below would
// address process groups, and a pid from another host says nothing here, so both answer false.
// False means not proven gone, not that the holder is alive.
bool QVThesaurusLock::Holder::IsOnThisHostAndGone() const {
    if (host.isEmpty() || host != HostName() || pid <= 0) return false;
    // EPERM: the process exists but belongs to someone else.
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QVThesaurusLock::QVThesaurusLock() = default;

QVThesaurusLock::~QVThesaurusLock() { Release(); }

QString QVThesaurusLock::LockPathFor(const QString& sharedFile) {
    return sharedFile + QStringLiteral(".lock");
}

QString QVThesaurusLock::ExclusivePathFor(const QString& sharedFile) {
    return sharedFile + QStringLiteral(".lock-excl");
}

// A lock this object already holds is dropped first, so a failed call leaves it holding nothing.
// On this path iFd is set only at the very end; the failing returns after the open close the
// descriptor, which also ends a lock already taken on it.
NimbErr QVThesaurusLock::Acquire(const QString& sharedFile, const AskTakeOver& ask,
                                 Holder& outOther) {
    Release();
    outOther = Holder();
    QVFileLayer& layer = QVFileLayer::Get();
    int fd = -1;
    if (const NimbErr openErr = OpenLockFile(NimbFileName::Encode(LockPathFor(sharedFile)), fd);
        openErr != kNoErr)
        return openErr;
    const NimbErr err = QVOfdLock::Acquire(fd, QVOfdLock::Kind::kExclusive, kLockWait);
    if (err == kErrUnsupported) {
        layer.Close(fd);
        return AcquireExclusiveFile(ExclusivePathFor(sharedFile), ask, outOther);
    }
    if (err != kNoErr) {
        if (err == kErrFileBusy) Holder::Parse(ReadHolderText(fd), outOther);
        layer.Close(fd);
        return err;
    }
    // A session on a file system without these locks shows itself by its file.
    const QString exclusive = ExclusivePathFor(sharedFile);
    if (QFile::exists(exclusive)) {
        Holder other;
        // The caller is asked only about a holder that is not provably gone. With no question to
        // ask, the file counts as busy; a no counts as cancelled.
        if (Holder::Parse(ReadHolderFile(exclusive), other) && !other.IsOnThisHostAndGone()) {
            if (!ask || !ask(other)) {
                outOther = other;
                layer.Close(fd);
                return ask ? kErrUserCancelled : kErrFileBusy;
            }
        }
        QFile::remove(exclusive);
    }
    const QByteArray text = Holder::Current().Serialize();
    // Truncated first, since a shorter text written over a longer one would leave the old tail
    // behind. A failed sync is ignored because the kernel's lock, not the text, keeps others out.
    NimbErr writeErr = layer.Truncate(fd, 0) == 0 ? kNoErr : QVErrFromErrno(errno);
    if (writeErr == kNoErr) writeErr = WriteFullyAt(fd, text.constData(), size_t(text.size()), 0);
    if (writeErr == kNoErr) (void)layer.Sync(fd);
    if (writeErr != kNoErr) {
        layer.Close(fd);
        return writeErr;
    }
    iFd = fd;
    return kNoErr;
}

// O_EXCL lets just one creator succeed, and that success is the lock. If the text cannot be
// written or synced the file is unlinked, or it would block others without naming its holder.
// iExclusivePath is set last, so Release only unlinks a file this object created.
NimbErr QVThesaurusLock::CreateExclusive(const QString& path) {
    QVFileLayer& layer = QVFileLayer::Get();
    const QByteArray native = NimbFileName::Encode(path);
    const int fd = layer.Open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return QVErrFromErrno(errno);
    const QByteArray text = Holder::Current().Serialize();
    NimbErr err = WriteFullyAt(fd, text.constData(), size_t(text.size()), 0);
    if (err == kNoErr && layer.Sync(fd) != 0) err = QVErrFromErrno(errno);
    layer.Close(fd);
    if (err != kNoErr) {
        layer.Unlink(native.constData());
        return err;
    }
    iExclusivePath = path;
    return kNoErr;
}

// With kMaxTakeOvers at 1, round 0 may unlink the file it found and round 1 tries to create it
// anew. If another session was quicker, round 1 meets a duplicate again and returns kErrFileBusy
// with that session in outOther.
NimbErr QVThesaurusLock::AcquireExclusiveFile(const QString& path, const AskTakeOver& ask,
                                              Holder& outOther) {
    for (int takeOvers = 0;; ++takeOvers) {
        const NimbErr err = CreateExclusive(path);
        if (err != kErrDuplicateFile) return err;
        Holder other;
        Holder::Parse(ReadHolderFile(path), other);
        outOther = other;
        if (takeOvers >= kMaxTakeOvers) return kErrFileBusy;
        // Taken over without asking only when the holder provably is gone.
        if (!other.IsOnThisHostAndGone()) {
            if (!ask) return kErrFileBusy;
            if (!ask(other)) return kErrUserCancelled;
        }
        // ENOENT means the file went away in the meantime, which serves as well as removing it.
        if (QVFileLayer::Get().Unlink(NimbFileName::Encode(path).constData()) != 0 &&
            errno != ENOENT)
            return QVErrFromErrno(errno);
    }
}

void QVThesaurusLock::Release() {
    QVFileLayer& layer = QVFileLayer::Get();
    if (iFd >= 0) {
        // An empty lock file tells a reader that nobody holds it.
        (void)layer.Truncate(iFd, 0);
        // Unlocked only after the truncation: the other way round, a new holder could already have
        // written its text, which would then be wiped.
        QVOfdLock::Release(iFd);
        layer.Close(iFd);
        iFd = -1;
    }
    if (!iExclusivePath.isEmpty()) {
        layer.Unlink(NimbFileName::Encode(iExclusivePath).constData());
        iExclusivePath.clear();
    }
}
