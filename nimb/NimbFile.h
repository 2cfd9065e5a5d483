#pragma once
// A file or folder named by its absolute path. Path identity is exact: Linux
// file names are case-sensitive, so "IMG.jpg" and "img.jpg" are two files.

#include <QDateTime>

#include "nimb/NimbObject.h"

class NimbFile : public NimbObject {
    NIMB_DECLARE_CLASS(NimbFile)
public:
    NimbFile();
    explicit NimbFile(const NimbWString& path);
    ~NimbFile() override;

    NimbErr InitWithPath(const NimbWString& path);
    // A new file object for the same path (the caller owns it).
    NimbPtr<NimbFile> Clone() const;

    // The path as given, cleaned (no "." or "..", single separators, no trailing
    // separator except for the root).
    const NimbWString& GetPath() const { return iPath; }
    // The last component.
    NimbWString GetName() const;
    // The folder holding this item; empty for the root.
    NimbWString GetParentPath() const;
    NimbPtr<NimbFile> GetParent() const;
    NimbWString GetExtension() const;  // without the dot; empty when none

    bool Exists() const;
    bool IsFolder() const;
    bool IsSymLink() const;
    int64_t GetSize() const;  // 0 for a folder or a missing file
    QDateTime GetModificationTime() const;
    QDateTime GetCreationTime() const;

    // The same path, or two names of one file: a hard link, a symbolic link or
    // a spelling through other folders leads to the same device and inode.
    bool IsSameFile(const NimbFile& other) const;

private:
    NimbWString iPath;
};
