#include "nimb/NimbObjectResources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {
// Where the program's own resources are compiled in.
const char* const kBuiltInFolder = ":/objects";
// A resource document larger than this is refused.
constexpr qint64 kMaxResourceSize = 16 * 1024 * 1024;
}  // namespace

NimbObjectResources& NimbObjectResources::Get() {
    static NimbObjectResources resources;
    return resources;
}

NimbObjectResources::NimbObjectResources() = default;

void NimbObjectResources::EnsureBuiltIns() {
    if (iBuiltInsLoaded) return;
    iBuiltInsLoaded = true;
    if (QDir(QString::fromLatin1(kBuiltInFolder)).exists())
        (void)AddFolder(QString::fromLatin1(kBuiltInFolder));
}

NimbErr NimbObjectResources::AddResource(const QByteArray& json, const NimbString& moduleName,
                                         uint32_t code) {
    EnsureBuiltIns();
    if (json.size() > kMaxResourceSize) return kErrTooLarge;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return kErrCorrupt;
    NimbString name = moduleName;
    if (name.empty()) name = document.object().value("module").toString().toStdString();
    if (code == 0) {
        const QByteArray text = document.object().value("code").toString().toLatin1();
        if (!FourCCFromText(std::string_view(text.constData(), size_t(text.size())), code))
            return kErrCorrupt;
    }
    if (name.empty()) return kErrCorrupt;
    iResources[{name, code}] = json;
    const int order = document.object().value("singleton").toInt(0);
    if (order >= 1)
        iSingletonOrder[{name, code}] = order;
    else
        iSingletonOrder.erase({name, code});
    return kNoErr;
}

NimbErr NimbObjectResources::AddFolder(const NimbWString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return kErrFileNotFound;
    NimbErr first = kNoErr;
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        NimbErr err = kNoErr;
        if (!file.open(QIODevice::ReadOnly))
            err = kErrPermission;
        else if (file.size() > kMaxResourceSize)
            err = kErrTooLarge;
        else
            err = AddResource(file.readAll());
        if (err != kNoErr && first == kNoErr) first = err;
    }
    return first;
}

bool NimbObjectResources::RemoveResource(const NimbString& moduleName, uint32_t code) {
    EnsureBuiltIns();
    iSingletonOrder.erase({moduleName, code});
    return iResources.erase({moduleName, code}) != 0;
}

bool NimbObjectResources::HasResource(const NimbString& moduleName, uint32_t code) const {
    const_cast<NimbObjectResources*>(this)->EnsureBuiltIns();
    return iResources.count({moduleName, code}) != 0;
}

QByteArray NimbObjectResources::GetResource(const NimbString& moduleName, uint32_t code) const {
    const_cast<NimbObjectResources*>(this)->EnsureBuiltIns();
    auto it = iResources.find({moduleName, code});
    return it == iResources.end() ? QByteArray() : it->second;
}

std::vector<NimbString> NimbObjectResources::GetModuleNames(uint32_t code) const {
    const_cast<NimbObjectResources*>(this)->EnsureBuiltIns();
    std::vector<NimbString> names;
    for (const auto& [key, json] : iResources)
        if (key.second == code) names.push_back(key.first);
    return names;  // the map's order is by name already
}

std::vector<std::pair<NimbString, uint32_t>> NimbObjectResources::GetSingletons() const {
    const_cast<NimbObjectResources*>(this)->EnsureBuiltIns();
    std::vector<std::pair<int, std::pair<NimbString, uint32_t>>> ordered;
    for (const auto& [key, order] : iSingletonOrder) ordered.push_back({order, key});
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<NimbString, uint32_t>> keys;
    for (const auto& entry : ordered) keys.push_back(entry.second);
    return keys;
}
