#include "assets/QVSidecarListing.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "nimb/NimbFileName.h"

namespace {

// The listing the innermost scope of this thread put in scope.
thread_local const QVSidecarListing* tInScope = nullptr;

constexpr QLatin1StringView kSidecarEnd(".xmp");

bool IsAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// Names whose last four characters are plain ASCII other than ".xmp" in some
// case can be no sidecar on any file system, and are passed over unfolded.
bool MayBeSidecarName(const QString& name) {
    if (name.size() < kSidecarEnd.size()) return false;
    const QStringView end = QStringView(name).last(kSidecarEnd.size());
    return !IsAscii(end) || end.compare(kSidecarEnd, Qt::CaseInsensitive) == 0;
}

// The names of `folder` (without "." and ".."); false when it cannot be read
// to its end, as a listing cut short would rule out names it never reached.
bool ListNames(const QString& folder, QStringList& names) {
    DIR* dir = ::opendir(NimbFileName::Encode(folder).constData());
    if (!dir) return false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names << NimbFileName::Decode(name);
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

}  // namespace

QString QVSidecarListing::Fold(const QString& name) {
    // Compatibility decomposition and case folding put together what file
    // systems that ignore case (FAT, exFAT, NTFS, SMB shares) or case and
    // composition (casefolded ext4 and F2FS) take for one name. The sharp s
    // is folded in full as well: the one full folding the composition does
    // not cover. Keys that merge more than a file system would only send the
    // lookup to the file system. Plain ASCII (camera names) has no
    // decomposition and folds to its lower case.
    if (IsAscii(name)) return name.toLower();
    QString folded = name.normalized(QString::NormalizationForm_KD).toCaseFolded();
    folded.replace(QChar(0x00DF), QLatin1StringView("ss"));
    return folded;
}

std::shared_ptr<QVSidecarListing> QVSidecarListing::Take(const QStringList& folders) {
    auto listing = std::make_shared<QVSidecarListing>();
    for (const QString& folder : folders) {
        if (listing->iNames.contains(folder)) continue;
        QStringList names;
        if (!ListNames(folder, names)) continue;
        QSet<QString>& sidecars = listing->iNames[folder];
        for (const QString& name : names)
            if (MayBeSidecarName(name)) sidecars.insert(Fold(name));
    }
    return listing;
}

bool QVSidecarListing::RulesOut(const QString& folder, const QString& baseName) const {
    if (IsWithdrawn()) return false;
    const auto found = iNames.constFind(folder);
    if (found == iNames.cend()) return false;
    return !found->contains(Fold(baseName + kSidecarEnd));
}

bool QVSidecarListing::RulesOutSidecarOf(const QString& picturePath) {
    if (!tInScope) return false;
    // The folder and the name as the sidecar's path is made of them: the
    // name up to its last dot.
    const qsizetype slash = picturePath.lastIndexOf(u'/');
    if (slash < 0) return false;
    const QString folder = slash == 0 ? QStringLiteral("/") : picturePath.first(slash);
    const QStringView name = QStringView(picturePath).sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return tInScope->RulesOut(folder, (dot < 0 ? name : name.first(dot)).toString());
}

QVSidecarListing::Scope::Scope(std::shared_ptr<const QVSidecarListing> listing)
    : iListing(std::move(listing)), iOuter(tInScope) {
    tInScope = iListing.get();
}

QVSidecarListing::Scope::~Scope() { tInScope = iOuter; }
