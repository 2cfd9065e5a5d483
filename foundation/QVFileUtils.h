#pragma once
// Files and folders by file object or path: existence, names, parents,
// folder creation, copy and move, unique names and the trash. File objects
// made here belong to the caller. Results are NimbErr codes (kNoErr on
// success); the optional `outErr` arguments receive the same code.

#include <QChar>
#include <cstdint>

#include "nimb/NimbFile.h"
#include "nimb/NimbTypes.h"

NimbPtr<NimbFile> NewFileFromFile(const NimbFile* file);
// Null for an empty path. Relative paths are taken from the current folder.
NimbPtr<NimbFile> NewFileFromPathW(const NimbWString& path);
// The same for a UTF-8 path; null for an empty one.
NimbPtr<NimbFile> NewFileFromPathA(const NimbString& path, NimbErr* outErr = nullptr);

// The item's full path (full = true) or its folder's path.
NimbWString GetFilePathW(const NimbFile* file, bool full, NimbErr* outErr = nullptr);
// The full path as UTF-8.
NimbString GetFilePathA(const NimbFile* file, NimbErr* outErr = nullptr);
// Empty for a null file object.
NimbWString GetFileName(const NimbFile* file);

// Whether there is an item at the path; a dangling symbolic link counts, since
// nothing else may be created in its place.
bool ItemExistsAtPath(const NimbWString& path);
bool FileExists(const NimbFile* file, NimbErr* outErr = nullptr);
bool ItemExists(const NimbFile* file, NimbErr* outErr = nullptr);
bool PathExistsW(const NimbWString& path, NimbErr* outErr = nullptr);
bool PathExistsA(const NimbString& path);
bool IsFolder(const NimbFile* file);
bool IsFolderPath(const NimbWString& path);
// Exact identity: the cleaned paths are equal.
bool IsSameFile(const NimbFile* file, const NimbFile* other);
// Deletes a file, a symbolic link or an empty folder.
NimbErr RemoveFile(const NimbFile* file, NimbErr* outErr = nullptr);
// True when the item exists, else whether its topmost folder below the root
// does: the recent lists tell a missing file from an unmounted volume.
bool ItemOrRootExists(const NimbFile* file);
// Null at the root.
NimbPtr<NimbFile> GetParentFolder(const NimbFile* file, NimbErr* outErr = nullptr);
// The number of folders above the item ("/a/b.jpg" has 2: "/a" and "/").
int GetFolderDepth(const NimbFile* file);
// The target of a symbolic link (made absolute), else null.
NimbPtr<NimbFile> ResolveShortcut(const NimbFile* file, NimbErr* outErr = nullptr);
// The item's name without its extension, a dot and `extension`, in its folder.
NimbPtr<NimbFile> NewSiblingFileWithExtension(const NimbFile* file, const NimbWString& extension);

// The name up to its last dot when that dot is not the first character
// (upper-cased then when `upper`), else the whole name unchanged.
NimbWString GetFileNameWithoutExtension(const NimbFile* file, bool upper);
// The text after the last dot of the name, as UTF-8; empty without one.
NimbString GetFileExtensionA(const NimbFile* file, bool upper);
// For sorting: folders after files, then names case-insensitively (exact
// order breaks ties, so different paths never compare equal). -1, 0 or 1.
int ComparePaths(const NimbWString& a, const NimbWString& b);

// Creates one folder (mode 0777 before the umask); kErrDuplicateFile when
// something is already there.
NimbErr CreateFolderW(const NimbWString& path);
NimbErr CreateFolderA(const NimbString& path);
NimbErr CreateFolderForFile(const NimbFile* file);

// Copies a regular file with its permissions, modification time and extended
// attributes. The copy is written beside the destination and renamed into
// place, so a failed copy never leaves a half-written destination.
// kErrDuplicateFile when `failIfExists` and the destination exists.
NimbErr CopyFileByPath(const NimbWString& source, const NimbWString& destination,
                       bool failIfExists);
NimbErr CopyFileToFolder(const NimbFile* file, const NimbFile* folder, bool failIfExists);
// Moves the item into the folder, under `newName` when given. Never replaces an
// existing item (kErrDuplicateFile). Files also move across volumes.
NimbErr MoveFileToFolder(const NimbFile* file, const NimbFile* folder,
                         const NimbWString& newName = {});

// Makes `name` unique in `folder`: unchanged when free, else the digit run at
// the end of its stem counts up as text ("img.jpg" -> "img1.jpg", "img007.jpg"
// -> "img008.jpg", "a99.txt" -> "a100.txt"). Another process may take the
// name at once: callers that create the file use CreateUniqueFile.
// kErrDuplicateFile when no free name was found within a bounded count.
NimbErr MakeUniqueName(const NimbWString& folder, NimbWString& name, QChar separator = QChar(u'/'));
// The same for a whole path; a final separator is kept.
NimbErr MakeUniquePath(NimbWString& path, QChar separator = QChar(u'/'));
// Makes the name unique as above and creates the empty file exclusively
// (mode 0666 before the umask), so no other writer can hold the name.
NimbErr CreateUniqueFile(const NimbWString& folder, NimbWString& name);

// Moves the item to the user's trash (freedesktop trash). kNoErr when it is
// there, with the path it now has in `outTrashPath`; kErrUnsupported when
// there is no usable trash for the item: then the item is where it was.
NimbErr TryMoveToTrash(const NimbWString& path, NimbWString* outTrashPath = nullptr);
// Deletes the item for good (a folder with everything in it): only once the
// user said yes to it, which the command asks (shell/QVRecycleBin.h asks for
// a move to the trash that found none). kErrParam for an empty path.
NimbErr DeleteForGood(const NimbWString& path);
