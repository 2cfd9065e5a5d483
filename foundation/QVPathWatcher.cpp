#include "foundation/QVPathWatcher.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QPointer>
#include <map>
#include <set>

namespace {

struct Owner {
    QStringList paths;
    QVPathWatcher::Changed changed;
};

// The system watch and who follows what. It lives as long as the Qt
// application object that is its parent; a later application gets a new one.
class Engine : public QFileSystemWatcher {
public:
    explicit Engine(QObject* parent) : QFileSystemWatcher(parent) {
        connect(this, &QFileSystemWatcher::directoryChanged, this, &Engine::Changed);
        connect(this, &QFileSystemWatcher::fileChanged, this, &Engine::Changed);
    }

    std::map<const void*, Owner> iOwners;
    std::map<QString, int> iUsers;  // owners per path

private:
    void Changed(const QString& path) {
        // A function may end its own watch or another's: call on a copy.
        std::vector<QVPathWatcher::Changed> calls;
        for (const auto& [owner, entry] : iOwners)
            if (entry.paths.contains(path) && entry.changed) calls.push_back(entry.changed);
        for (const QVPathWatcher::Changed& call : calls) call(path);
    }
};

QPointer<Engine> gEngine;

Engine* GetEngine() {
    if (!gEngine && QCoreApplication::instance())
        gEngine = new Engine(QCoreApplication::instance());
    return gEngine;
}

void Release(Engine& engine, const QStringList& paths) {
    QStringList unused;
    for (const QString& path : paths) {
        auto found = engine.iUsers.find(path);
        if (found == engine.iUsers.end()) continue;
        if (--found->second > 0) continue;
        engine.iUsers.erase(found);
        unused << path;
    }
    // Paths the system already stopped watching are not an error here.
    if (!unused.isEmpty()) (void)engine.removePaths(unused);
}

}  // namespace

bool QVPathWatcher::Watch(const void* owner, const QStringList& paths, Changed changed) {
    Unwatch(owner);
    if (paths.isEmpty()) return true;
    Engine* engine = GetEngine();
    if (!engine) return false;
    QStringList unique = paths;
    unique.removeDuplicates();
    unique.removeAll(QString());
    engine->iOwners[owner] = Owner{unique, std::move(changed)};
    for (const QString& path : unique) ++engine->iUsers[path];
    // The system drops a path once it is removed or replaced: what it no
    // longer watches is added again, whoever asked first.
    const QStringList watched = engine->files() + engine->directories();
    QStringList missing;
    for (const QString& path : unique)
        if (!watched.contains(path)) missing << path;
    const QStringList refused = missing.isEmpty() ? QStringList() : engine->addPaths(missing);
    return refused.isEmpty();
}

void QVPathWatcher::Unwatch(const void* owner) {
    Engine* engine = gEngine;
    if (!engine) return;
    auto found = engine->iOwners.find(owner);
    if (found == engine->iOwners.end()) return;
    const QStringList paths = found->second.paths;
    engine->iOwners.erase(found);
    Release(*engine, paths);
}

bool QVPathWatcher::IsWatched(const QString& path) {
    Engine* engine = gEngine;
    return engine && (engine->files().contains(path) || engine->directories().contains(path));
}
