#include "foundation/QVPathWatcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVTempCleaner.h"
#include "nimb/NimbFileName.h"

namespace {

// Reports that come together (a copy's pieces, a save's rename and close)
// are told once, this long after the first of them (milliseconds).
constexpr int kGatherDelay = 50;
// Own writes remembered at most; beyond, all are forgotten (a forgotten one
// is only told once more).
constexpr size_t kMaxOwnWrites = 1024;
// The lease check of QVWriterProbe makes and removes a file of this name.
constexpr std::string_view kLeaseCheckPrefix = ".QVLeaseCheck-";

constexpr uint32_t kFolderMask =
    IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFileMask =
    IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// The path itself is gone or no longer the one watched.
constexpr uint32_t kGoneMask = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The files the program wrote itself, at the version it left them.
struct OwnWrites {
    std::mutex lock;
    std::map<QString, QVFileIdentity> files;
};

OwnWrites& Own() {
    static OwnWrites own;
    return own;
}

// Whether `path` is still at the version one of our own writes left.
bool IsOwnVersion(const QString& path) {
    OwnWrites& own = Own();
    std::lock_guard guard(own.lock);
    auto found = own.files.find(path);
    if (found == own.files.end()) return false;
    QVFileIdentity now;
    if (QVFileIdentity::FromPath(path, now) == kNoErr && now == found->second) return true;
    own.files.erase(found);  // another program's version from here on
    return false;
}

bool IsOwnTempName(std::string_view name) {
    return QVTempCleaner::IsTempItemName(name) || name.starts_with(kLeaseCheckPrefix);
}

struct Owner {
    QStringList paths;
    QVPathWatcher::Changed changed;
    bool writes = false;
};

// Who follows what, and the telling; the system's side is the subclass's.
// It lives as long as the Qt application object that is its parent; a
// later application gets a new one.
class Engine : public QObject {
public:
    explicit Engine(QObject* parent) : QObject(parent) {
        iGather.setSingleShot(true);
        iGather.setInterval(kGatherDelay);
        connect(&iGather, &QTimer::timeout, this, &Engine::Tell);
    }

    // Watches `path` (again, or with another mask); false when the system refuses.
    virtual bool Add(const QString& path, bool writes) = 0;
    virtual void Remove(const QString& path) = 0;
    virtual bool IsWatching(const QString& path) const = 0;
    virtual bool ReportsWrites() const = 0;

    std::map<const void*, Owner> iOwners;
    std::map<QString, int> iUsers;    // owners per path
    std::map<QString, int> iWriters;  // owners per path that want writes

protected:
    // `written`: a file of the folder was only closed after writing, which
    // only the owners that asked for writes hear of.
    void Note(const QString& path, bool written = false) {
        auto [pending, added] = iPending.emplace(path, written);
        if (!added) pending->second = pending->second && written;
        if (!iGather.isActive()) iGather.start();
    }

private:
    void Tell() {
        const std::map<QString, bool> pending = std::exchange(iPending, {});
        for (const auto& [path, written] : pending) {
            // A function may end its own watch or another's: call on a copy.
            std::vector<QVPathWatcher::Changed> calls;
            for (const auto& [owner, entry] : iOwners)
                if (entry.paths.contains(path) && entry.changed && (entry.writes || !written))
                    calls.push_back(entry.changed);
            for (const QVPathWatcher::Changed& call : calls) call(path);
        }
    }

    QTimer iGather;
    std::map<QString, bool> iPending;  // path, whether only written
};

// Where inotify cannot be had: entries and watched files only.
class QtEngine : public Engine {
public:
    explicit QtEngine(QObject* parent) : Engine(parent) {
        connect(&iWatcher, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString& path) { Note(path); });
        connect(&iWatcher, &QFileSystemWatcher::fileChanged, this,
                [this](const QString& path) { Note(path); });
    }
    bool Add(const QString& path, bool) override {
        return IsWatching(path) || iWatcher.addPath(path);
    }
    void Remove(const QString& path) override {
        // Paths the system already stopped watching are not an error here.
        if (IsWatching(path)) (void)iWatcher.removePath(path);
    }
    bool IsWatching(const QString& path) const override {
        return iWatcher.files().contains(path) || iWatcher.directories().contains(path);
    }
    bool ReportsWrites() const override { return false; }

private:
    QFileSystemWatcher iWatcher;
};

class InotifyEngine : public Engine {
public:
    InotifyEngine(QObject* parent, int fd) : Engine(parent), iFd(fd) {
        iNotifier = new QSocketNotifier(iFd, QSocketNotifier::Read, this);
        connect(iNotifier, &QSocketNotifier::activated, this, &InotifyEngine::Read);
    }
    ~InotifyEngine() override {
        delete iNotifier;
        ::close(iFd);
    }

    bool Add(const QString& path, bool writes) override {
        auto found = iPaths.find(path);
        if (found != iPaths.end() && found->second.writes == writes) return true;
        struct stat st {};
        const QByteArray native = NimbFileName::Encode(path);
        const bool folder = ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        const uint32_t mask = folder ? kFolderMask | (writes ? IN_CLOSE_WRITE : 0) : kFileMask;
        const int wd = ::inotify_add_watch(iFd, native.constData(), mask);
        if (found != iPaths.end()) Forget(path);
        if (wd < 0) return false;
        iPaths[path] = {wd, writes};
        iByWatch[wd].insert(path);
        return true;
    }
    void Remove(const QString& path) override {
        auto found = iPaths.find(path);
        if (found == iPaths.end()) return;
        const int wd = found->second.wd;
        Forget(path);
        if (!iByWatch.count(wd)) (void)::inotify_rm_watch(iFd, wd);
    }
    bool IsWatching(const QString& path) const override { return iPaths.count(path) != 0; }
    bool ReportsWrites() const override { return true; }

private:
    struct Watched {
        int wd = -1;
        bool writes = false;
    };

    void Forget(const QString& path) {
        auto found = iPaths.find(path);
        if (found == iPaths.end()) return;
        auto paths = iByWatch.find(found->second.wd);
        if (paths != iByWatch.end()) {
            paths->second.erase(path);
            if (paths->second.empty()) iByWatch.erase(paths);
        }
        iPaths.erase(found);
    }

    void Read() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(iFd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
                Handle(*event);
            }
        }
    }

    void Handle(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Reports were lost: every path may have changed.
            for (const auto& [path, watched] : iPaths) Note(path);
            return;
        }
        auto found = iByWatch.find(event.wd);
        if (found == iByWatch.end()) return;
        const std::set<QString> paths = found->second;
        if (event.mask & kGoneMask) {
            // The system let go (or will): the owner's next Watch takes the
            // path up again, whatever is under its name then.
            if (!(event.mask & IN_IGNORED)) (void)::inotify_rm_watch(iFd, event.wd);
            for (const QString& path : paths) {
                Forget(path);
                Note(path);
            }
            return;
        }
        const std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
        if (!name.empty() && IsOwnTempName(name)) return;
        for (const QString& path : paths) {
            const QString file =
                name.empty()
                    ? path
                    : path + QLatin1Char('/') +
                          NimbFileName::Decode(QByteArray(name.data(), qsizetype(name.size())));
            if (!(event.mask & (IN_DELETE | IN_MOVED_FROM)) && IsOwnVersion(file)) continue;
            Note(path, !name.empty() && (event.mask & IN_CLOSE_WRITE));
        }
    }

    int iFd;
    QSocketNotifier* iNotifier = nullptr;
    std::map<QString, Watched> iPaths;
    std::map<int, std::set<QString>> iByWatch;
};

QPointer<Engine> gEngine;
bool gFallback = false;

Engine* GetEngine() {
    if (!gEngine && QCoreApplication::instance()) {
        QObject* app = QCoreApplication::instance();
        const int fd = gFallback ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            gEngine = new InotifyEngine(app, fd);
        else
            gEngine = new QtEngine(app);
    }
    return gEngine;
}

// Brings the system's watch of each of `paths` in line with its owners.
// Answers false when one of `wanted` could not be watched.
bool Reconcile(Engine& engine, const QStringList& paths, const QStringList& wanted) {
    bool all = true;
    for (const QString& path : paths) {
        auto users = engine.iUsers.find(path);
        if (users != engine.iUsers.end() && users->second <= 0) {
            engine.iUsers.erase(users);
            users = engine.iUsers.end();
        }
        if (auto writers = engine.iWriters.find(path);
            writers != engine.iWriters.end() && writers->second <= 0)
            engine.iWriters.erase(writers);
        if (users == engine.iUsers.end()) {
            engine.Remove(path);
            continue;
        }
        if (!engine.Add(path, engine.iWriters.count(path) != 0) && wanted.contains(path))
            all = false;
    }
    return all;
}

bool Follow(Engine& engine, const void* owner, const QStringList& paths,
            QVPathWatcher::Changed changed, bool writes) {
    QStringList affected;
    if (auto before = engine.iOwners.find(owner); before != engine.iOwners.end()) {
        for (const QString& path : before->second.paths) {
            --engine.iUsers[path];
            if (before->second.writes) --engine.iWriters[path];
        }
        affected = before->second.paths;
        engine.iOwners.erase(before);
    }
    if (!paths.isEmpty()) {
        engine.iOwners[owner] = Owner{paths, std::move(changed), writes};
        for (const QString& path : paths) {
            ++engine.iUsers[path];
            if (writes) ++engine.iWriters[path];
        }
    }
    affected += paths;
    affected.removeDuplicates();
    return Reconcile(engine, affected, paths);
}

}  // namespace

bool QVPathWatcher::Watch(const void* owner, const QStringList& paths, Changed changed,
                          Events events) {
    QStringList unique = paths;
    unique.removeDuplicates();
    unique.removeAll(QString());
    Engine* engine = unique.isEmpty() ? gEngine.data() : GetEngine();
    if (!engine) return unique.isEmpty();
    const bool all =
        Follow(*engine, owner, unique, std::move(changed), events == Events::kEntriesAndWrites);
    return unique.isEmpty() || all;
}

void QVPathWatcher::Unwatch(const void* owner) {
    if (Engine* engine = gEngine) (void)Follow(*engine, owner, {}, {}, false);
}

bool QVPathWatcher::IsWatched(const QString& path) {
    Engine* engine = gEngine;
    return engine && engine->IsWatching(path);
}

bool QVPathWatcher::ReportsWrites() {
    Engine* engine = GetEngine();
    return engine && engine->ReportsWrites();
}

void QVPathWatcher::UseFallbackForTest(bool fallback) {
    gFallback = fallback;
    delete gEngine.data();
}

void QVPathWatcher::NoteOwnWrite(const QString& path) {
    QVFileIdentity now;
    if (QVFileIdentity::FromPath(path, now) != kNoErr) return;
    OwnWrites& own = Own();
    std::lock_guard guard(own.lock);
    if (own.files.size() >= kMaxOwnWrites) own.files.clear();
    own.files[path] = now;
}
