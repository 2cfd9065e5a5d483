#include "assets/QVSidecarMemo.h"

#include <sys/stat.h>

#include <array>
#include <cstddef>

#include "assets/QVSidecarListing.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileSettle.h"
#include "nimb/NimbFileName.h"

namespace {

struct Answer {
    QString picture;
    QString folder;
    QVFileIdentity folderIdentity;
    QString sidecar;
    bool exists = false;
    // The save scope the answer was found in (0: none); it holds to that
    // scope's end whatever the folder's times say.
    uint64_t scope = 0;
};

// A batch looks up one picture after another: four answers cover a read
// and a save that meet another picture's lookup between them.
constexpr size_t kAnswers = 4;

struct Memo {
    std::array<Answer, kAnswers> answers;
    size_t next = 0;
};

thread_local Memo tMemo;
thread_local int64_t tNamesAsked = 0;
thread_local int tScopeDepth = 0;
thread_local uint64_t tScope = 0;  // the open outermost scope's number

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.first(slash);
}

// Whether the answer holds: found in the open save scope, or its folder
// still has the identity the answer was found under, after which it holds
// for the rest of the scope. An answer that no longer holds is dropped.
bool StillHolds(Answer& answer) {
    if (tScopeDepth > 0 && answer.scope == tScope) return true;
    QVFileIdentity now;
    if (QVFileIdentity::FromPath(answer.folder, now) == kNoErr &&
        !now.ChangedSince(answer.folderIdentity)) {
        if (tScopeDepth > 0) answer.scope = tScope;
        return true;
    }
    answer = Answer();
    return false;
}

enum class Name { kMissing, kFile, kLinkToFile, kDanglingLink };

// What the name holds, asked without following a link first: a missing name
// costs one call, as the plain existence check does.
Name LookUpName(const QString& path) {
    ++tNamesAsked;
    const QByteArray native = NimbFileName::Encode(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return Name::kMissing;
    if (!S_ISLNK(st.st_mode)) return Name::kFile;
    return ::stat(native.constData(), &st) == 0 ? Name::kLinkToFile : Name::kDanglingLink;
}

void Keep(const Answer& found) {
    Answer* slot = nullptr;
    // A picture looked up again takes its old place.
    for (Answer& answer : tMemo.answers)
        if (answer.picture == found.picture) slot = &answer;
    if (!slot) {
        slot = &tMemo.answers[tMemo.next];
        tMemo.next = (tMemo.next + 1) % kAnswers;
    }
    *slot = found;
}

}  // namespace

QString QVSidecarMemo::SidecarOf(const QString& picturePath, const QString& stem, bool* outFound) {
    for (Answer& answer : tMemo.answers) {
        if (answer.picture.isEmpty() || answer.picture != picturePath) continue;
        if (StillHolds(answer)) {
            if (outFound) *outFound = answer.exists;
            return answer.sidecar;
        }
    }
    Answer found{picturePath, FolderOf(picturePath), {}, {}, false, tScopeDepth > 0 ? tScope : 0};
    // Taken before any name is asked: a name added meanwhile changes it.
    // Within a save scope the answer holds without the folder's identity.
    struct stat folder {};
    const bool settled = found.scope == 0 &&
                         ::stat(NimbFileName::Encode(found.folder).constData(), &folder) == 0 &&
                         QVFileSettle::IsSettled(folder);
    // An answer outside a scope is checked against the folder's identity.
    if (settled) found.folderIdentity = QVFileIdentity(folder);
    const bool keep = settled || found.scope != 0;
    bool linked = false;
    for (const char* spelling : QVSidecarListing::kSpellings) {
        const QString path = stem + QLatin1String(spelling);
        const Name name = LookUpName(path);
        linked = linked || name == Name::kLinkToFile || name == Name::kDanglingLink;
        if (name == Name::kFile || name == Name::kLinkToFile) {
            found.sidecar = path;
            found.exists = true;
            break;
        }
    }
    if (!found.exists) found.sidecar = stem + QLatin1String(QVSidecarListing::kSpellings[0]);
    if (keep && !linked) Keep(found);
    if (outFound) *outFound = found.exists;
    return found.sidecar;
}

QVSidecarMemo::SaveScope::SaveScope() {
    static thread_local uint64_t scopes = 0;
    if (tScopeDepth++ == 0) tScope = ++scopes;
}

QVSidecarMemo::SaveScope::~SaveScope() {
    if (--tScopeDepth == 0) tScope = 0;
}

void QVSidecarMemo::ForgetAll() { tMemo = Memo(); }

int64_t QVSidecarMemo::NamesAsked() { return tNamesAsked; }
