/*
 * Turns an icon id into a QIcon by trying the icon folder and the desktop theme in turn. Load
 * strips the suffix, checks that the id is a plain name, looks for a file of that name, and only
 * then translates the id through kIconNames for the theme and the fallback drawing. The folder is
 * one setting shared by all icons; changing it affects later loads, not pictures already held.
 */
#include "nimb/gui/NimbIcon.h"

#include <QFileInfo>
#include <array>
#include <string_view>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbIcon, NimbObject)

namespace {
NimbWString& IconFolder() {
    static NimbWString folder = QStringLiteral(":/icons");
    return folder;
}
constexpr size_t kMaxNameLength = 128;
constexpr std::string_view kIconSuffix = ".ico";

struct IconName {
    std::string_view id;
    // A freedesktop name; the program's own drawing carries the same name, so
    // a name only this program uses ("quorvel-…") always comes from there.
    std::string_view themeName;
};
// Searched from the top, so the first entry wins if an id appears twice. Several ids may share one
// theme name.
constexpr std::array kIconNames = {
    IconName{"10085", "document-save"},
    IconName{"10100", "edit-paste"},
    IconName{"10060", "go-previous"},
    IconName{"10065", "go-next"},
    IconName{"10105", "view-list-details"},
    IconName{"RotateRight", "object-rotate-right"},
    IconName{"RotateLeft", "object-rotate-left"},
    IconName{"MoveUp", "go-up"},
    IconName{"MoveDown", "go-down"},
    IconName{"FindNext", "edit-find"},
    IconName{"1804", "folder-pictures"},
    IconName{"1860", "view-filter"},
    IconName{"1840", "changes-prevent"},
    IconName{"1843", "document-save-as"},
    IconName{"10003", "accessories-text-editor"},
    IconName{"10001", "insert-text"},
    IconName{"Thesaurus", "accessories-dictionary"},
    IconName{"1830", "accessories-dictionary"},
    IconName{"DocumentIconGallery", "folder-pictures"},
    IconName{"DocumentIconEditor", "accessories-text-editor"},
    IconName{"File", "text-x-generic"},
    IconName{"FolderOpen", "folder-open"},
    IconName{"FolderClose", "folder"},
    IconName{"1806", "folder"},
    IconName{"ThesaurusTrash", "user-trash"},
    // The insert modes in their menu order; no theme draws these.
    IconName{"InsertMode0", "quorvel-insert-replace"},
    IconName{"InsertMode1", "quorvel-insert-if-empty"},
    IconName{"InsertMode2", "quorvel-insert-none"},
    IconName{"InsertMode3", "quorvel-insert-append"},
    IconName{"InsertMode4", "quorvel-insert-at-top"},
    IconName{"InsertMode5", "quorvel-insert-clear"},
    // The same modes under the ids the insert-mode controls' resources use.
    IconName{"10106", "quorvel-insert-replace"},
    IconName{"10107", "quorvel-insert-if-empty"},
    IconName{"10108", "quorvel-insert-none"},
    IconName{"10109", "quorvel-insert-append"},
    IconName{"10113", "quorvel-insert-at-top"},
    IconName{"10114", "quorvel-insert-clear"},
};
// Must match the InsertMode entries above, numbered 0 to 5 without gaps, because InsertModeIconId
// builds the id from the number.
constexpr int32_t kInsertModeCount = 6;

// "10060.ico" becomes "10060". A name that is just ".ico" stays as it is, so the result is empty
// only for an empty name. The match is case-sensitive.
NimbString WithoutIconSuffix(const NimbString& name) {
    if (name.size() > kIconSuffix.size() && std::string_view(name).ends_with(kIconSuffix))
        return name.substr(0, name.size() - kIconSuffix.size());
    return name;
}

// Separators and the two dot names are refused because the name becomes part of a path. A NUL is
// refused because PictureInFolder passes c_str(), which would cut the name there. The length is
// counted in bytes, after the suffix is gone.
bool IsPlainName(const NimbString& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return name != "." && name != "..";
}

// The freedesktop name of an id without its suffix; empty when unknown.
NimbString ThemeNameOfId(const NimbString& id) {
    for (const IconName& entry : kIconNames)
        if (entry.id == id) return NimbString(entry.themeName);
    return {};
}

// Null when the folder has no picture of that name.
QIcon PictureInFolder(const NimbString& name) {
    // With both files present the .png is taken.
    for (const char* extension : {".png", ".svg"}) {
        const QString path =
            IconFolder() + u'/' + QString::fromUtf8(name.c_str()) + QLatin1String(extension);
        if (QFileInfo(path).isFile()) return QIcon(path);
    }
    return {};
}
}  // namespace

NimbIcon::NimbIcon() = default;
NimbIcon::~NimbIcon() { FreeMembersOnce(); }

void NimbIcon::SetIconFolder(const NimbWString& folder) { IconFolder() = folder; }

NimbString NimbIcon::ThemeNameOf(const NimbString& name) {
    return ThemeNameOfId(WithoutIconSuffix(name));
}

std::vector<NimbString> NimbIcon::KnownIds() {
    std::vector<NimbString> ids;
    for (const IconName& entry : kIconNames) ids.emplace_back(entry.id);
    return ids;
}

// Mode 5 gives "InsertMode5"; 6 and -1 give an empty id.
NimbString NimbIcon::InsertModeIconId(int32_t mode) {
    if (mode < 0 || mode >= kInsertModeCount) return {};
    return "InsertMode" + std::to_string(mode);
}

// The old picture is dropped first, so a failed load leaves a null icon; iName keeps the name as
// given, suffix included, even then.
bool NimbIcon::Load(const NimbString& name) {
    iIcon = QIcon();
    iName = name;
    const NimbString id = WithoutIconSuffix(name);
    if (!IsPlainName(id)) return false;
    iIcon = PictureInFolder(id);
    if (iIcon.isNull()) {
        const NimbString themeName = ThemeNameOfId(id);
        if (themeName.empty()) return false;
        const QString theme = QString::fromLatin1(themeName.data(), qsizetype(themeName.size()));
        // The folder's drawing is looked up before fromTheme runs, and is returned only when the
        // theme lacks the name. For "10060.ico" the search goes 10060.png, 10060.svg, the theme's
        // go-previous, then go-previous.png or .svg.
        iIcon = QIcon::fromTheme(theme, PictureInFolder(themeName));
    }
    return !iIcon.isNull();
}

// Releases the picture but leaves iName; the base class runs last.
void NimbIcon::FreeMembers() {
    iIcon = QIcon();
    NimbObject::FreeMembers();
}
