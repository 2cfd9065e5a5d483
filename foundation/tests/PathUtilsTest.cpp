/*
 * Checks path splitting, folder containment, relative paths, size texts and small string edits
 * against literal inputs, without creating a file or folder. The larger tests walk a table of rows
 * and print the row's input when a check fails, so a new case needs only a new row. The tests
 * share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include "foundation/QVPathUtils.h"

namespace {

TEST(PathUtils, ParentAndName) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
    };
    // The root is its own name and has no parent, a bare name has an empty parent, and doubled or
    // trailing slashes add no component.
    const Case cases[] = {
        {"/a/b/", "/a", "b"}, {"/a/b.jpg", "/a", "b.jpg"}, {"/a", "/", "a"}, {"/", "", "/"},
        {"name", "", "name"}, {"/a//b", "/a", "b"},        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetParentPathW(c.path), QString(c.parent)) << c.path;
        EXPECT_EQ(GetNameFromPath(c.path), QString(c.name)) << c.path;
    }
}

TEST(PathUtils, InsideFolderComparesWholeComponentsExactly) {
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    };
    // A slash ending the folder changes nothing, and a folder is not inside itself. An empty
    // folder contains nothing, while the root contains "/a".
    const Case cases[] = {
        {"/a/Photos", "/a/Photos/x.jpg", true},
        {"/a/Photos/", "/a/Photos/sub/x.jpg", true},
        {"/a/Photos", "/a/Photos2/x.jpg", false},
        {"/a/Photos", "/a/photos/x.jpg", false},
        {"/a/Photos", "/a/Photos", false},
        {"/a/Photos", "/a/Photos/", false},
        {"/", "/a", true},
        {"", "/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPathInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
        // Despite its name this must agree with the check above on every row, so "/a/photos/x.jpg"
        // is refused for "/a/Photos".
        EXPECT_EQ(StartsWithNoCase(c.folder, c.path), c.inside) << c.folder << " " << c.path;
    }
    EXPECT_TRUE(IsSamePath("/a//b/", "/a/b"));
    EXPECT_FALSE(IsSamePath("/a/IMG.jpg", "/a/img.jpg"));
    EXPECT_TRUE(EqualsNoCase("IMG.jpg", "img.JPG"));
}

TEST(PathUtils, RelativePathsByComponents) {
    struct Case {
        const char* base;
        const char* target;
        const char* relative;
    };
    const Case cases[] = {
        {"/a/b", "/a/c/d.jpg", "../c/d.jpg"},
        {"/a/b/", "/a/b/c/d.jpg", "c/d.jpg"},
        // A folder whose name starts with the base's is no child of it.
        {"/a/b", "/a/bc/d.jpg", "../bc/d.jpg"},
        {"/x/y", "/a/d.jpg", "../../a/d.jpg"},
    };
    for (const Case& c : cases) {
        QString relative;
        ASSERT_TRUE(MakeRelativePath(c.base, c.target, relative)) << c.target;
        EXPECT_EQ(relative, QString(c.relative)) << c.target;
        QString resolved;
        // Resolving must undo the making: from "/a/b", "../c/d.jpg" leads back to "/a/c/d.jpg".
        ASSERT_TRUE(ResolveRelativePath(c.base, relative, resolved));
        EXPECT_EQ(resolved, QString(c.target)) << c.target;
    }
    // Filled beforehand, so that finding it empty proves the refused call cleared it.
    QString out = QStringLiteral("stale");
    EXPECT_FALSE(MakeRelativePath("relative/base", "/a/b.jpg", out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(PathUtils, SizeTextRoundsIntoOneDecimal) {
    struct Case {
        int64_t size;
        const char* text;
    };
    // The unit is chosen with rounding in mind: 1048575 bytes would read 1024.0 kByte, so it moves
    // up to 1.0 MByte. GByte is the last unit, so larger sizes just grow the number, and a
    // negative size reads as zero.
    const Case cases[] = {
        {-5, "0 Byte"},
        {1023, "1023 Byte"},
        {1024, "1.0 kByte"},
        {1536, "1.5 kByte"},
        {2047, "2.0 kByte"},
        {1048575, "1.0 MByte"},
        {1572864, "1.5 MByte"},
        {int64_t(3) << 30, "3.0 GByte"},
        {(int64_t(5) << 40) + 1, "5120.0 GByte"},
        {INT64_MAX, "8589934592.0 GByte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SizeTextA(c.size), c.text) << c.size;
    }
    EXPECT_EQ(SizeTextW(2047), QStringLiteral("2.0 kByte"));
}

TEST(PathUtils, SmallTextHelpers) {
    QString text = QStringLiteral("/a");
    AppendCharIfMissing(&text, u'/');
    AppendCharIfMissing(&text, u'/');
    EXPECT_EQ(text, QStringLiteral("/a/"));
    // A null pointer must be tolerated.
    AppendCharIfMissing(nullptr, u'/');
    RemoveTrailingChar(text, u'/');
    EXPECT_EQ(text, QStringLiteral("/a"));
    NimbString narrow = "/b";
    // The character appended is a forward slash, and the second call must add no other.
    AppendBackslashA(narrow);
    AppendBackslashA(narrow);
    EXPECT_EQ(narrow, "/b/");

    // The carry keeps leading zeros and so the width; only when all digits are nines does the text
    // grow by one. The next input is too long for a 64-bit integer.
    EXPECT_EQ(IncrementDigitText("0099"), QStringLiteral("0100"));
    EXPECT_EQ(IncrementDigitText("99999999999999999999999"),
              QStringLiteral("100000000000000000000000"));
}

}  // namespace
