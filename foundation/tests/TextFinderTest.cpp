// The finder of search fields: case-folded characters in place of an
// upper-cased copy, so positions stay the text's own, and whole words tested
// at every occurrence.

#include <gtest/gtest.h>

#include "foundation/QVTextFinder.h"

// IndexIn answers a position in UTF-16 units of the searched text, or -1 when nothing matches.
TEST(TextFinder, FindsWhereTheTextStands) {
    struct Case {
        const char* name;
        const char16_t* find;
        bool caseSensitive;
        bool wholeWord;
        const char16_t* in;
        qsizetype at;
    };
    // A refused candidate must not end the search: in "A12 12" the hit at 1 has a letter before
    // it, so the finder goes on to 4. Case folding is not decomposition: "cafe" is refused in
    // front of a combining accent because the match would end inside the visible character. The
    // Kelvin sign folds to k, so "KELVIN" is found at 2.
    const Case cases[] = {
        {"without case", u"HAM", false, false, u"Hamburg", 0},
        {"with case", u"HAM", true, false, u"Hamburg", -1},
        {"with case, exact", u"burg", true, false, u"Hamburg", 3},
        {"inside a word is no whole word", u"burg", false, true, u"Hamburg", -1},
        {"a later occurrence is a whole word", u"burg", false, true, u"Hamburg burg", 8},
        {"with case, a later whole word", u"burg", true, true, u"Hamburg, burg", 9},
        {"digits join words", u"12", false, true, u"A12 12", 4},
        // Upper-casing makes "ß" two letters and would put the match one
        // place too far.
        {"ß keeps its place", u"STRAẞE", false, false, u"Große Straße", 6},
        {"a whole word after ß", u"ball", false, true, u"Fuß ball", 4},
        {"İ keeps its place", u"IST", false, true, u"İzmir ist", 6},
        {"ı is not i", u"kirmizi", false, false, u"kırmızı", -1},
        {"ı is found as itself", u"KıRMıZı", false, false, u"kırmızı", 0},
        {"final sigma and capital sigma", u"ΟΔΟΣ", false, false, u"οδος οδός", 0},
        {"a surrogate pair folds", u"\U00010428", false, false, u"x\U00010400", 1},
        {"a sign that folds to an ASCII letter", u"KELVIN", false, false, u"5 \u212Aelvin", 2},
        {"a letter outside the BMP joins the word", u"burg", false, true, u"\U0001D400burg", -1},
        {"not inside a character with marks", u"cafe", false, false, u"cafe\u0301", -1},
        {"a mark before it joins the word", u"x", false, true, u"a\u0301x", -1},
        {"precomposed", u"CAFÉ", false, false, u"Das Café", 4},
        {"empty text finds nothing", u"", false, false, u"abc", -1},
        {"nothing in empty text", u"a", false, false, u"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVTextFinder finder(QString::fromUtf16(c.find), c.caseSensitive, c.wholeWord);
        EXPECT_EQ(finder.IndexIn(QString::fromUtf16(c.in)), c.at);
    }
}

TEST(TextFinder, SearchesOnFromAGivenPlace) {
    const QVTextFinder finder(QStringLiteral("an"), false, false);
    const QString text = QStringLiteral("Anna and Ann");
    // The matches stand at 0, 5 and 9. The start itself is included, so 0 finds the first one,
    // while 1 skips it and 6 skips the second. From 11 a single letter is left, too short for a
    // match.
    EXPECT_EQ(finder.IndexIn(text, 0), 0);
    EXPECT_EQ(finder.IndexIn(text, 1), 5);
    EXPECT_EQ(finder.IndexIn(text, 6), 9);
    EXPECT_EQ(finder.IndexIn(text, 11), -1);
    // A negative start finds nothing; it does not count from the end as QString::indexOf does.
    EXPECT_EQ(finder.IndexIn(text, -1), -1);
}

// The length is the occurrence's own in the searched text: a replacement is
// spliced over exactly that much.
TEST(TextFinder, AnswersTheLengthOfTheOccurrence) {
    struct Case {
        const char* name;
        const char16_t* find;
        const char16_t* in;
        qsizetype at, length;
    };
    // Lengths are in UTF-16 units: the surrogate pair takes two and the X one, giving 3. Without a
    // match the length is 0.
    const Case cases[] = {
        {"plain", u"straße", u"Die STRAẞE", 4, 6},
        {"a surrogate pair", u"\U00010428x", u"a\U00010400X", 1, 3},
        {"none", u"zz", u"abc", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVTextFinder finder(QString::fromUtf16(c.find), false, false);
        // A value no search can give, so an output left unset is noticed even when nothing is
        // found.
        qsizetype length = -7;
        EXPECT_EQ(finder.IndexIn(QString::fromUtf16(c.in), 0, length), c.at);
        EXPECT_EQ(length, c.length);
    }
}
