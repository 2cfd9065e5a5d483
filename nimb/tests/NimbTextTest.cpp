// The name order a gallery shows: case folded first, then case as the tie,
// whatever long start the names share. Characters outside the basic plane
// fold as whole characters, never as their two halves.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "nimb/NimbText.h"

TEST(NimbTextTest, NameOrderFoldsCaseThenBreaksTiesByCase) {
    struct Row {
        const char* name;
        QStringList sorted;
    };
    const Row rows[] = {
        {"case folded before the tie",
         {"IMG_0001.jpg", "img_0001.jpg", "IMG_0002.jpg", "img_0002.JPG", "img_00020.jpg"}},
        {"a shorter name first when it starts the longer",
         {"bench", "bench-0001.jpg", "Bench-0001.jpg.xmp", "bench-0001.jpg.xmp"}},
        {"a long shared folder path decides nothing",
         {"/photos/desk/2026/a.jpg", "/photos/desk/2026/B.jpg", "/photos/desk/2026/b.jpg",
          "/photos/desk/2026/c.jpg"}},
        // U+10400 and U+10428 are one letter in two cases; they share their
        // first half, so only folding whole characters sorts these by the
        // letter that follows.
        {"letters outside the basic plane",
         {QString::fromUtf8("x\xF0\x90\x90\xA8"
                            "a"),
          QString::fromUtf8("x\xF0\x90\x90\x80"
                            "b"),
          QString::fromUtf8("x\xF0\x90\x90\xA8"
                            "c")}},
        {"identical names", {"same.jpg", "same.jpg"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList shuffled = row.sorted;
        std::reverse(shuffled.begin(), shuffled.end());
        std::stable_sort(shuffled.begin(), shuffled.end(), [](const QString& a, const QString& b) {
            return NimbText::CompareWithOption(a, b, NimbText::kCaseInsensitive) < 0;
        });
        EXPECT_EQ(shuffled, row.sorted);
        for (qsizetype i = 0; i + 1 < row.sorted.size(); ++i) {
            const int32_t forward =
                NimbText::CompareWithOption(row.sorted[i], row.sorted[i + 1], 0);
            const int32_t backward =
                NimbText::CompareWithOption(row.sorted[i + 1], row.sorted[i], 0);
            EXPECT_EQ(forward, -backward);
            EXPECT_EQ(forward == 0, row.sorted[i] == row.sorted[i + 1]);
        }
    }
}
