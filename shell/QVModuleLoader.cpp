/*
 * Plug-in files pass through here as records in one vector, and the state in a record decides
 * which step may touch it next. ReadFolder and AddPlugin append records, and LoadAll takes them
 * through Load and Initialize. StartAll and StopAll only move the state, while DeleteAll unloads
 * the libraries. Failures are written into the record's error text instead of being returned, so
 * callers learn of them through HasErrors or GetPlugins.
 */
#include "shell/QVModuleLoader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include "nimb/NimbFileName.h"

// Defined here and not in the header because QLibrary is only forward-declared there, and
// destroying or moving the unique_ptr needs the complete type.
QVModuleLoader::Plugin::Plugin() = default;
QVModuleLoader::Plugin::~Plugin() = default;
QVModuleLoader::Plugin::Plugin(Plugin&&) noexcept = default;
QVModuleLoader::Plugin& QVModuleLoader::Plugin::operator=(Plugin&&) noexcept = default;

QVModuleLoader::QVModuleLoader() = default;

// Libraries stay loaded unless DeleteAll ran (QLibrary does not unload on
// destruction): objects they made may still be alive, and their code must
// outlive them.
QVModuleLoader::~QVModuleLoader() = default;

NimbWString QVModuleLoader::WhyUntrusted(const NimbWString& path) {
    struct stat st {};
    // stat follows symbolic links, so the owner and mode tested below are those of the target.
    if (::stat(NimbFileName::Encode(path).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be examined").arg(path);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    // One write bit for group or others is enough to refuse: mode 0755 passes, 0775 does not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 can be changed by other users").arg(path);
    return {};
}

void QVModuleLoader::ReadFolder(const NimbWString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return;
    if (const NimbWString why = WhyUntrusted(dir.absolutePath()); !why.isEmpty()) {
        qWarning().noquote() << "Plug-ins not loaded:" << why;
        return;
    }
    // Sorting by name fixes the load order, which also decides which of two plug-ins with the same
    // name wins.
    const QStringList names = dir.entryList({QStringLiteral("*") + QLatin1String(kExtension)},
                                            QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) AddPlugin(dir.absoluteFilePath(name));
}

void QVModuleLoader::AddPlugin(const NimbWString& path) {
    Plugin plugin;
    plugin.path = QFileInfo(path).absoluteFilePath();
    iPlugins.push_back(std::move(plugin));
}

// One plug-in finishes both steps before the next is loaded, so the duplicate check in Initialize
// sees the names of those before it. A further call skips plug-ins already past Loaded and retries
// the others.
void QVModuleLoader::LoadAll() {
    for (Plugin& plugin : iPlugins) {
        Load(plugin);
        Initialize(plugin);
    }
}

void QVModuleLoader::Load(Plugin& plugin) {
    if (plugin.state != State::Read) return;
    // The folder was checked in ReadFolder, but files are checked here, which also covers paths
    // given straight to AddPlugin.
    if (const NimbWString why = WhyUntrusted(plugin.path); !why.isEmpty()) {
        plugin.error = QStringLiteral("Refused: %1").arg(why);
        qWarning().noquote() << "Plug-in" << plugin.error;
        return;
    }
    auto library = std::make_unique<QLibrary>(plugin.path);
    // Every symbol now: a plug-in built against another host fails here, not
    // in the middle of a call later.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        plugin.error =
            QStringLiteral("Cannot load %1: %2").arg(plugin.path, library->errorString());
        return;
    }
    // The record takes the library only after a successful load, so a plug-in still in Read has
    // none and DeleteAll can skip it.
    plugin.library = std::move(library);
    plugin.state = State::Loaded;
}

void QVModuleLoader::Initialize(Plugin& plugin) {
    if (plugin.state != State::Loaded) return;
    using Version = int (*)();
    // The version is asked before the entry is even looked up, because the entry already calls
    // into the host. A refused plug-in stays Loaded and keeps its library until DeleteAll.
    auto version = reinterpret_cast<Version>(plugin.library->resolve(kApiVersionName));
    if (!version || version() != kApiVersion) {
        plugin.error =
            QStringLiteral("%1 was built for another version of the program").arg(plugin.path);
        qWarning().noquote() << "Plug-in refused:" << plugin.error;
        return;
    }
    using Entry = const char* (*)();
    auto entry = reinterpret_cast<Entry>(plugin.library->resolve(kEntryName));
    if (!entry) {
        plugin.error =
            QStringLiteral("%1 has no entry %2").arg(plugin.path, QLatin1String(kEntryName));
        return;
    }
    const char* name = entry();
    if (!name || !*name) {
        plugin.error = QStringLiteral("%1 answered no name").arg(plugin.path);
        return;
    }
    // The plug-in being initialized is still Loaded, a state FindPlugin passes over, so it cannot
    // match itself.
    if (FindPlugin(name)) {
        plugin.error = QStringLiteral("%1: a plug-in named %2 is already loaded")
                           .arg(plugin.path, QString::fromUtf8(name));
        return;
    }
    plugin.name = name;
    plugin.state = State::Initialized;
    qInfo().noquote() << "Plug-in loaded:" << QString::fromUtf8(name) << "from" << plugin.path;
}

void QVModuleLoader::StartAll() {
    for (Plugin& plugin : iPlugins)
        if (plugin.state == State::Initialized) plugin.state = State::Running;
}

void QVModuleLoader::StopAll() {
    for (auto it = iPlugins.rbegin(); it != iPlugins.rend(); ++it)
        if (it->state == State::Running) it->state = State::Stopped;
}

void QVModuleLoader::DeleteAll() {
    for (auto it = iPlugins.rbegin(); it != iPlugins.rend(); ++it) {
        Plugin& plugin = *it;
        if (plugin.state == State::Read || plugin.state == State::Deleted) continue;
        // A failed unload is recorded, but the plug-in still becomes Deleted and is not tried
        // again.
        if (plugin.library && !plugin.library->unload())
            plugin.error = QStringLiteral("Cannot unload %1: %2")
                               .arg(plugin.path, plugin.library->errorString());
        plugin.library.reset();
        plugin.state = State::Deleted;
    }
}

// Plug-ins keep their name after StopAll and DeleteAll and are still found. The pointer leads into
// iPlugins, so a later AddPlugin may invalidate it.
const QVModuleLoader::Plugin* QVModuleLoader::FindPlugin(const NimbString& name) const {
    for (const Plugin& plugin : iPlugins)
        if (plugin.state != State::Read && plugin.state != State::Loaded && plugin.name == name)
            return &plugin;
    return nullptr;
}

bool QVModuleLoader::HasErrors() const {
    for (const Plugin& plugin : iPlugins)
        if (plugin.HasError()) return true;
    return false;
}

const char* QVModuleLoader::StateName(State state) {
    switch (state) {
        case State::Read:
            return "Read";
        case State::Loaded:
            return "Loaded";
        case State::Initialized:
            return "Initialized";
        case State::Running:
            return "Running";
        case State::Stopped:
            return "Stopped";
        case State::Deleted:
            return "Deleted";
    }
    return "?";
}
