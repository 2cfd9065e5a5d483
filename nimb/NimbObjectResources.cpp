#include "nimb/NimbObjectResources.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {
// Where the program's own resources are compiled in.
const char* const kBuiltInFolder = ":/objects";
// A resource document larger than this is refused.
constexpr qint64 kMaxResourceSize = 16 * 1024 * 1024;

// What storing a document needs of it: its top-level "module", "code" and
// "singleton". The program's and the plug-ins' documents (some hundred KB)
// are stored at every start, and most are never used in a run: their members
// are looked up by one pass over the bytes here, and the whole document is
// parsed by the code that uses it. Anything this pass does not take plainly
// (escapes in a wanted value, a number that is not a plain integer, bytes
// that do not follow JSON's shape) is left to the full parser.
struct TopLevelMembers {
    std::string_view module;
    std::string_view code;
    int singleton = 0;
    bool moduleIsString = false;
    bool codeIsString = false;
};

class TopLevelScan {
public:
    explicit TopLevelScan(const QByteArray& json)
        : iAt(json.constData()), iEnd(json.constData() + json.size()) {}

    // False when the full parser must judge the document.
    bool Run(TopLevelMembers& out) {
        SkipSpace();
        if (!Take('{')) return false;
        SkipSpace();
        if (Take('}')) return AtEnd();
        while (true) {
            std::string_view key;
            bool plain = false;
            SkipSpace();
            if (!String(key, plain) || !plain) return false;
            SkipSpace();
            if (!Take(':')) return false;
            SkipSpace();
            if (key == "module" || key == "code") {
                std::string_view value;
                bool isString = false;
                if (iAt < iEnd && *iAt == '"') {
                    if (!String(value, plain) || !plain) return false;
                    isString = true;
                } else if (!SkipValue()) {
                    return false;
                }
                (key == "module" ? out.module : out.code) = value;
                (key == "module" ? out.moduleIsString : out.codeIsString) = isString;
            } else if (key == "singleton") {
                if (iAt < iEnd && (*iAt == '-' || (*iAt >= '0' && *iAt <= '9'))) {
                    if (!Integer(out.singleton)) return false;
                } else {
                    if (!SkipValue()) return false;
                    out.singleton = 0;
                }
            } else if (!SkipValue()) {
                return false;
            }
            SkipSpace();
            if (Take(',')) continue;
            if (Take('}')) return AtEnd();
            return false;
        }
    }

private:
    void SkipSpace() {
        while (iAt < iEnd && (*iAt == ' ' || *iAt == '\n' || *iAt == '\r' || *iAt == '\t')) ++iAt;
    }
    bool Take(char c) {
        if (iAt >= iEnd || *iAt != c) return false;
        ++iAt;
        return true;
    }
    bool AtEnd() {
        SkipSpace();
        return iAt == iEnd;
    }
    // A string at iAt; `plain` when it holds no escape (its bytes are its text).
    bool String(std::string_view& out, bool& plain) {
        if (!Take('"')) return false;
        const char* start = iAt;
        plain = true;
        // From quote to quote by memchr: the text between is looked at only
        // for a backslash, which may hide a quote.
        while (true) {
            const auto* quote = static_cast<const char*>(std::memchr(iAt, '"', size_t(iEnd - iAt)));
            if (!quote) return false;
            const auto* escape =
                static_cast<const char*>(std::memchr(iAt, '\\', size_t(quote - iAt)));
            if (!escape) {
                iAt = quote;
                break;
            }
            plain = false;
            iAt = escape + 2;  // the escaped character, whatever it is
            if (iAt > iEnd) return false;
        }
        out = std::string_view(start, size_t(iAt - start));
        ++iAt;
        return true;
    }
    // An integer without fraction or exponent, in int's range.
    bool Integer(int& out) {
        const bool negative = Take('-');
        int64_t value = 0;
        int digits = 0;
        while (iAt < iEnd && *iAt >= '0' && *iAt <= '9') {
            value = value * 10 + (*iAt++ - '0');
            if (++digits > 9) return false;
        }
        if (digits == 0 || (iAt < iEnd && (*iAt == '.' || *iAt == 'e' || *iAt == 'E')))
            return false;
        out = int(negative ? -value : value);
        return true;
    }
    // Any value: strings skipped whole, brackets matched, the rest (numbers
    // and literals) up to the next delimiter.
    bool SkipValue() {
        int depth = 0;
        const char* start = iAt;
        while (iAt < iEnd) {
            const char c = *iAt;
            if (c == '"') {
                std::string_view ignored;
                bool plain = false;
                if (!String(ignored, plain)) return false;
                if (depth == 0) return true;
                continue;
            }
            if (c == '{' || c == '[') {
                if (++depth > kMaxDepth) return false;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return iAt > start;
                --depth;
                if (depth == 0) {
                    ++iAt;
                    return true;
                }
            } else if (c == ',' && depth == 0) {
                return iAt > start;
            }
            ++iAt;
        }
        return false;
    }

    static constexpr int kMaxDepth = 1024;
    const char* iAt;
    const char* iEnd;
};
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
    TopLevelMembers members;
    QByteArray moduleText, codeText;
    if (TopLevelScan(json).Run(members)) {
        if (members.moduleIsString)
            moduleText = QByteArray(members.module.data(), qsizetype(members.module.size()));
        if (members.codeIsString)
            codeText = QByteArray(members.code.data(), qsizetype(members.code.size()));
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return kErrCorrupt;
        moduleText = document.object().value("module").toString().toUtf8();
        codeText = document.object().value("code").toString().toLatin1();
        members.singleton = document.object().value("singleton").toInt(0);
    }
    NimbString name = moduleName;
    if (name.empty()) name = moduleText.toStdString();
    if (code == 0) {
        if (!FourCCFromText(std::string_view(codeText.constData(), size_t(codeText.size())), code))
            return kErrCorrupt;
    }
    if (name.empty()) return kErrCorrupt;
    iResources[{name, code}] = json;
    const int order = members.singleton;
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

std::vector<std::pair<NimbString, uint32_t>> NimbObjectResources::GetKeys() const {
    const_cast<NimbObjectResources*>(this)->EnsureBuiltIns();
    std::vector<std::pair<NimbString, uint32_t>> keys;
    for (const auto& [key, json] : iResources) keys.push_back(key);
    return keys;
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
