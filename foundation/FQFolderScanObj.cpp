#include "foundation/FQFolderScanObj.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <vector>

#include "foundation/FQFolderScanner.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"

NIMB_DEFINE_CLASS(FQFolderScanObj, NimbObject)

namespace {

struct ListedEntry {
    NimbWString name;
    bool isFolder = false;
    bool isLink = false;
};

// The entries of a folder by name, as a picture browser lists them: no dot
// names, and nothing that is neither a file nor a folder (dangling links,
// pipes, devices, sockets), which no one can read as a picture. Only a link
// is looked up, to learn where it leads.
std::vector<ListedEntry> ListFolder(const NimbWString& folderPath) {
    using Kind = NimbFileName::Kind;
    std::vector<ListedEntry> listed;
    const NimbWString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    for (NimbFileName::Entry& entry : NimbFileName::ListWithKinds(folderPath)) {
        if (entry.name.startsWith(u'.')) continue;
        Kind kind = entry.kind;
        const bool isLink = kind == Kind::kLink;
        if (isLink) {
            struct stat st {};
            if (::stat(NimbFileName::Encode(prefix + entry.name).constData(), &st) != 0) continue;
            kind = S_ISDIR(st.st_mode)   ? Kind::kFolder
                   : S_ISREG(st.st_mode) ? Kind::kFile
                                         : Kind::kOther;
        }
        if (kind != Kind::kFolder && kind != Kind::kFile) continue;
        listed.push_back({std::move(entry.name), kind == Kind::kFolder, isLink});
    }
    std::sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
        return a.name.compare(b.name) < 0;
    });
    return listed;
}

}  // namespace

FQFolderScanObj::FQFolderScanObj() = default;
FQFolderScanObj::~FQFolderScanObj() = default;

void FQFolderScanObj::FreeMembers() {
    iFile.reset();
    iRelativePath.clear();
    NimbObject::FreeMembers();
}

void FQFolderScanObj::InitFound(NimbPtr<NimbFile> file, bool isFolder, bool isLink, bool resolve,
                                void* value, FQFolderScanObj* parent) {
    Setup(std::move(file), isFolder, true, isLink, resolve, value, parent, false);
    iFound = true;
}

void FQFolderScanObj::InitRoot(NimbPtr<NimbFile> file, bool resolve, void* value,
                               FQFolderScanObj* parent, bool absolute) {
    Setup(std::move(file), false, false, std::nullopt, resolve, value, parent, absolute);
}

void FQFolderScanObj::Setup(NimbPtr<NimbFile> file, bool isFolder, bool isFolderKnown,
                            std::optional<bool> listedAsLink, bool resolve, void* value,
                            FQFolderScanObj* parent, bool absolute) {
    (void)NimbObject::Init();
    iExtra = 0;
    iIsFolder = isFolder;
    iIsFolderKnown = isFolderKnown;
    iFile = resolve ? ResolveFile(std::move(file)) : std::move(file);
    // The listing already knows a link from the folder's own record; a
    // resolved file may be another one and is asked.
    iIsLink = listedAsLink && !resolve ? *listedAsLink : iFile && iFile->IsSymLink();
    iValue = value;
    iParent = parent;
    iResult = nullptr;
    if (absolute) {
        iRelativePath = iFile ? iFile->GetPath() : NimbWString();
    } else {
        SetRelativePath(parent ? parent->GetRelativePath() : NimbWString());
    }
}

void* FQFolderScanObj::GetValue() const {
    if (iValue) return iValue;
    return iParent ? iParent->GetResult() : nullptr;
}

NimbWString FQFolderScanObj::GetName() const { return iFile ? iFile->GetName() : NimbWString(); }

void FQFolderScanObj::SetRelativePath(const NimbWString& base) {
    iRelativePath = base;
    // An empty base stays empty: a leading separator would read as an absolute path.
    if (!iRelativePath.isEmpty() && !iRelativePath.endsWith(u'/')) iRelativePath += u'/';
    iRelativePath += GetName();
    if (IsFolder()) iRelativePath += u'/';
}

void FQFolderScanObj::SetIsFolder(bool isFolder) {
    iIsFolder = isFolder;
    iIsFolderKnown = true;
}

bool FQFolderScanObj::IsFolder() {
    if (!iIsFolderKnown) SetIsFolder(iFile && iFile->IsFolder());
    return iIsFolder;
}

NimbPtr<NimbFile> FQFolderScanObj::ResolveFile(NimbPtr<NimbFile> file) { return file; }

void FQFolderScanObj::Collect(FQFolderScanner& scanner) {
    if (!IsFolder()) return;
    // A start entry is walked even when it is a link: the user chose it.
    if (iFound && iIsLink) return;
    const NimbWString folderPath = iFile->GetPath();
    if (!scanner.MarkFolderVisited(folderPath)) return;

    const NimbWString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    for (const ListedEntry& entry : ListFolder(folderPath)) {
        // Made to size: the path stays with the picture's asset.
        NimbWString path;
        path.reserve(prefix.size() + entry.name.size());
        path.append(prefix).append(entry.name);
        NimbPtr<NimbFile> file(new NimbFile(path));
        scanner.AddFoundScanObj(std::move(file), entry.isFolder, entry.isLink, nullptr, this);
        if (!scanner.NotifyNextObject()) break;
    }
}
