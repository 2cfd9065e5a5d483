#pragma once
// The store of object resources: JSON documents (see docs/object-resources.md)
// keyed by module name and four-character code. The program's own resources
// are compiled in under the Qt resource folder ":/objects"; plug-ins add theirs
// with AddQtResourceFolder, AddFolder or AddResource when they load.

#include <QByteArray>
#include <map>
#include <utility>
#include <vector>

#include "nimb/NimbTypes.h"

class NimbObjectResources {
public:
    static NimbObjectResources& Get();

    // Adds one resource document. Its "module" and "code" decide where it is
    // stored unless given here (an empty name keeps the document's). A later
    // resource under the same name and code replaces the earlier one.
    NimbErr AddResource(const QByteArray& json, const NimbString& moduleName = {},
                        uint32_t code = 0);
    // Adds every "*.json" file of a folder, on disk or in the Qt resource system
    // (":/..."); answers the first error, and adds the good files regardless.
    NimbErr AddFolder(const NimbWString& folder);
    NimbErr AddQtResourceFolder(const NimbWString& folder) { return AddFolder(folder); }
    bool RemoveResource(const NimbString& moduleName, uint32_t code);

    bool HasResource(const NimbString& moduleName, uint32_t code) const;
    // The document; empty when none.
    QByteArray GetResource(const NimbString& moduleName, uint32_t code) const;
    // The module name and code of every stored resource, sorted.
    std::vector<std::pair<NimbString, uint32_t>> GetKeys() const;
    // Names of the modules stored under the code, sorted.
    std::vector<NimbString> GetModuleNames(uint32_t code) const;
    // The resources whose document carries "singleton": N (N >= 1): the
    // managers the application builds once at start-up, by N, then by name.
    std::vector<std::pair<NimbString, uint32_t>> GetSingletons() const;

private:
    NimbObjectResources();
    void EnsureBuiltIns();

    bool iBuiltInsLoaded = false;
    std::map<std::pair<NimbString, uint32_t>, QByteArray> iResources;
    // Singleton order of the stored resources that have one.
    std::map<std::pair<NimbString, uint32_t>, int> iSingletonOrder;
};
