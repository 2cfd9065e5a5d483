#pragma once
// Path texts. Paths are Unicode, '/'-separated and compared exactly: Linux file
// names are case-sensitive, so "IMG.jpg" and "img.jpg" are two files. Nothing
// here touches the file system.

#include <QChar>
#include <cstdint>

#include "nimb/NimbTypes.h"

inline constexpr char16_t kPathSeparator = u'/';

// The folder holding the item: the text before the last separator, a trailing
// separator ignored; "/" for an item right below the root; empty when the
// path has no parent (a bare name, or the root itself).
NimbWString GetParentPathW(const NimbWString& path);
// The last component without a trailing separator; the whole text when the
// path has no separator.
NimbWString GetNameFromPath(const NimbWString& path);

// Appends `character` unless the text already ends with it; nothing for null.
void AppendCharIfMissing(NimbWString* text, QChar character);
// The 8-bit form of the above with the path separator (the name is kept for
// callers that build paths from 8-bit texts; they are UTF-8).
void AppendBackslashA(NimbString& text);
// Removes the last character when it is `character`.
void RemoveTrailingChar(NimbWString& text, QChar character);

// Case-insensitive texts: for sorting and display only, never for identity.
bool EqualsNoCase(const NimbWString& a, const NimbWString& b);

// Whether `path` lies strictly inside `folder`, comparing whole components
// exactly: "/a/Photos" does not contain "/a/Photos2/x.jpg", nor "/a/photos/x".
bool IsPathInsideFolder(const NimbWString& folder, const NimbWString& path);
// The name older callers use for the same test (prefix = folder, text = path).
// It compares exactly and by components despite its name.
inline bool StartsWithNoCase(const NimbWString& prefix, const NimbWString& text) {
    return IsPathInsideFolder(prefix, text);
}
// Exact identity of two paths once cleaned ("/a//b/" is "/a/b").
bool IsSamePath(const NimbWString& a, const NimbWString& b);

// The path of `target` relative to the folder `baseFolder`, made by components
// ("../c/d.jpg"). False, with `out` empty, unless both are absolute.
bool MakeRelativePath(const NimbWString& baseFolder, const NimbWString& target, NimbWString& out);
// The absolute path that `relative` names from `baseFolder` ("../" steps taken
// by components); an absolute `relative` stands for itself. Always true.
bool ResolveRelativePath(const NimbWString& baseFolder, const NimbWString& relative,
                         NimbWString& out);

// "512 Byte", "1.5 kByte", "2.0 kByte" (2,047 bytes), "1.0 MByte": one decimal
// rounded half up, 1024-based units, the unit moving up when rounding reaches
// 1024 of the smaller one. Negative sizes count as 0. Unit words are localised.
NimbString SizeTextA(int64_t size);
NimbWString SizeTextW(int64_t size);

// Increments a run of decimal digits as text ("0099" -> "0100", "99" -> "100"),
// so a run of any length never overflows.
NimbWString IncrementDigitText(const NimbWString& digits);
