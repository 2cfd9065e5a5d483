// The scrolling text of the splash and about box.

#include <gtest/gtest.h>

#include "nimb/gui/FQScrollText.h"

namespace {

TEST(SpineSplashTest, FadeFollowsTheLinePosition) {
    struct Case {
        int32_t y;
        int32_t index;
    } const cases[] = {{-5, 0},  {0, 0},  {10, 10}, {16, 15}, {70, 15},
                       {75, 10}, {80, 5}, {84, 1},  {85, 0},  {99, 0}};
    for (const Case& c : cases) EXPECT_EQ(FQScrollText::FadeIndex(c.y, 100), c.index) << c.y;
}

TEST(SpineSplashTest, TextSplitsIntoLinesWithinTheBuffer) {
    QByteArray many;
    for (int i = 0; i < 120; ++i) many += "line\n";
    struct Case {
        const char* name;
        QByteArray text;
        int32_t lines;
        QByteArray last;
    } const cases[] = {
        {"no final line feed", "one\r\ntwo", 2, "two"},
        {"final line feed", "one\ntwo\n", 2, "two"},
        {"empty", "", 0, ""},
        {"empty lines kept", "\n\nx", 3, "x"},
        {"only the first hundred", many, FQScrollText::kMaxLines, "line"},
    };
    for (const Case& c : cases) {
        FQScrollText view;
        view.SetText(c.text);
        EXPECT_EQ(view.CountLines(), c.lines) << c.name;
        // For the empty text this asks for line -1, so GetLine has to answer an empty array below
        // the range as well as past its end.
        EXPECT_EQ(view.GetLine(view.CountLines() - 1), c.last) << c.name;
        EXPECT_EQ(view.GetLine(view.CountLines()), QByteArray()) << c.name;
    }
    // The cases above look at last lines only, so the first line gets its own check.
    FQScrollText view;
    view.SetText("one\r\ntwo");
    EXPECT_EQ(view.GetLine(0), QByteArray("one\r"));  // the carriage return stays in its line
}

}  // namespace
