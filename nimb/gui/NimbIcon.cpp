#include "nimb/gui/NimbIcon.h"

#include <QFileInfo>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbIcon, NimbObject)

namespace {
NimbWString& IconFolder() {
    static NimbWString folder = QStringLiteral(":/icons");
    return folder;
}
constexpr size_t kMaxNameLength = 128;
}  // namespace

NimbIcon::NimbIcon() = default;
NimbIcon::~NimbIcon() { FreeMembersOnce(); }

void NimbIcon::SetIconFolder(const NimbWString& folder) { IconFolder() = folder; }

bool NimbIcon::Load(const NimbString& name) {
    iIcon = QIcon();
    iName = name;
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    if (name == "." || name == "..") return false;
    for (const char* extension : {".png", ".svg", ""}) {
        const QString path =
            IconFolder() + u'/' + QString::fromLatin1(name.c_str()) + QLatin1String(extension);
        if (QFileInfo(path).isFile()) {
            iIcon = QIcon(path);
            return !iIcon.isNull();
        }
    }
    return false;
}

void NimbIcon::FreeMembers() {
    iIcon = QIcon();
    NimbObject::FreeMembers();
}
