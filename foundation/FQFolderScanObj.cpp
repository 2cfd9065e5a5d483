#include "foundation/FQFolderScanObj.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/FQFolderScanner.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(FQFolderScanObj, NimbObject)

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

    // Without QDir::Hidden dot names stay out; without QDir::System so do
    // dangling links, pipes and devices, which no one can read as a picture.
    const QFileInfoList infos =
        QDir(folderPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        NimbPtr<NimbFile> file(new NimbFile(info.absoluteFilePath()));
        scanner.AddFoundScanObj(std::move(file), info.isDir(), info.isSymLink(), nullptr, this);
        if (!scanner.NotifyNextObject()) break;
    }
}
