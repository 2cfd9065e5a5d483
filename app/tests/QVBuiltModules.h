#pragma once
// The plug-ins as the build installs them, for tests that start the program
// as a desk has it: the build's Modules folder, the optional plug-ins a desk
// copies into a Modules folder of its own, and a guard that takes back the
// object resources the plug-ins added once the program that loaded them has
// gone (their classes went with their libraries).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <set>
#include <utility>

#include "nimb/NimbObjectResources.h"

// The Modules folder exactly as the build made it.
inline QString BuiltModulesFolder() { return QString::fromUtf8(QV_BUILT_MODULES_DIR); }

// The plug-in files of a folder, by name.
inline QStringList PluginFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.Module")}, QDir::Files, QDir::Name);
}

// Makes `folder` a copy of the build's Modules folder with the plug-in files
// `extra` copied in, as a desk installs an optional plug-in.
inline bool InstallBuiltModules(const QString& folder, const QStringList& extra) {
    if (!QDir().mkpath(folder)) return false;
    for (const QString& name : PluginFilesIn(BuiltModulesFolder()))
        if (!QFile::copy(QDir(BuiltModulesFolder()).filePath(name), QDir(folder).filePath(name)))
            return false;
    for (const QString& path : extra)
        if (!QFile::copy(path, QDir(folder).filePath(QFileInfo(path).fileName()))) return false;
    return true;
}

class QVPluginResourcesGuard {
public:
    QVPluginResourcesGuard() {
        for (const auto& key : NimbObjectResources::Get().GetKeys()) iBefore.insert(key);
    }
    ~QVPluginResourcesGuard() {
        NimbObjectResources& resources = NimbObjectResources::Get();
        for (const auto& key : resources.GetKeys())
            if (!iBefore.count(key)) resources.RemoveResource(key.first, key.second);
    }
    QVPluginResourcesGuard(const QVPluginResourcesGuard&) = delete;
    QVPluginResourcesGuard& operator=(const QVPluginResourcesGuard&) = delete;

private:
    std::set<std::pair<NimbString, uint32_t>> iBefore;
};
