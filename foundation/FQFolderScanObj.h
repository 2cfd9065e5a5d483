#pragma once
// One entry that a folder scan found: its file object (owned), whether it is
// a folder, its path relative to the scan's start, the entry it was found in,
// and two values that the scanner's client hands through the walk.

#include <optional>

#include "nimb/NimbFile.h"
#include "nimb/NimbObject.h"

class FQFolderScanner;

class FQFolderScanObj : public NimbObject {
    NIMB_DECLARE_CLASS(FQFolderScanObj)
public:
    FQFolderScanObj();
    ~FQFolderScanObj() override;
    void FreeMembers() override;

    // An entry found inside the folder of `parent`, its folder flag known; the
    // relative path continues the parent's. Takes the file object.
    // `isLink` is what the listing found; a resolving scan asks the resolved file.
    virtual void InitFound(NimbPtr<NimbFile> file, bool isFolder, bool isLink, bool resolve,
                           void* value, FQFolderScanObj* parent);
    // A start entry (folder flag asked on first use). With `absolute` its
    // relative path is its full path. Takes the file object.
    virtual void InitRoot(NimbPtr<NimbFile> file, bool resolve, void* value,
                          FQFolderScanObj* parent, bool absolute);

    // Not owned; null for a start entry, and after the entry it points at is
    // gone (the scanner clears such links).
    FQFolderScanObj* GetParent() const { return iParent; }
    void SetParent(FQFolderScanObj* parent) { iParent = parent; }
    void SetValue(void* value) { iValue = value; }
    // The own value when set, else the parent's result (null without a parent):
    // a client builds a tree by setting each folder's result.
    void* GetValue() const;
    void SetResult(void* result) { iResult = result; }
    void* GetResult() const { return iResult; }
    NimbWString GetName() const;
    NimbFile* GetFile() const { return iFile.get(); }
    // relativePath = base + the name, plus a separator when a folder.
    void SetRelativePath(const NimbWString& base);
    NimbWString GetRelativePath() const { return iRelativePath; }
    int32_t GetExtra() const { return iExtra; }
    // Walks this entry's folder: each visible entry becomes a found entry of
    // the scanner (see FQFolderScanner).
    virtual void Collect(FQFolderScanner& scanner);
    void SetIsFolder(bool isFolder);
    // Asked of the file system once, then cached.
    bool IsFolder();
    // Whether the file object names a symbolic link. A linked folder found
    // during a walk is listed but never walked, so no link can make a loop.
    bool IsLink() const { return iIsLink; }
    // Hook for subclasses that resolve files; the base hands the file back.
    virtual NimbPtr<NimbFile> ResolveFile(NimbPtr<NimbFile> file);

protected:
    void Setup(NimbPtr<NimbFile> file, bool isFolder, bool isFolderKnown,
               std::optional<bool> listedAsLink, bool resolve, void* value, FQFolderScanObj* parent,
               bool absolute);

private:
    NimbPtr<NimbFile> iFile;
    void* iValue = nullptr;
    void* iResult = nullptr;
    FQFolderScanObj* iParent = nullptr;
    bool iIsFolder = false;
    bool iIsFolderKnown = false;
    bool iIsLink = false;
    bool iFound = false;  // made by a walk, not a start entry
    int32_t iExtra = 0;
    NimbWString iRelativePath;
};
