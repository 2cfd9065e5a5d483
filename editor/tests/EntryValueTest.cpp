/*
 * These tests pin down the text rules behind an entry field: filtering typed characters,
 * splitting, joining and cleaning lists, reading an urgency, combining an inserted value with the
 * present text, and completing from a list. Most are tables of cases run in a loop, where
 * SCOPED_TRACE names the failing input and EXPECT lets the remaining rows run. The rows are
 * independent, but the list cleaning test passes one list through successive calls, so the order
 * of those calls matters.
 */
#include <gtest/gtest.h>

#include "editor/QVEntryFilter.h"
#include "editor/QVEntryValue.h"
#include "editor/QVTypeAhead.h"

TEST(EntryFilter, FiltersByNumber) {
    struct Case {
        int32_t filter;
        bool german;
        const char* in;
        const char* out;
    };
    // Filters drop the characters that do not fit and keep the rest, rather than refusing the
    // whole text. With filter 5 and german set, "25:00" loses its 5 because no hour is 25, yet the
    // colon and minutes still follow, giving "2:00". Without german, "13:00" loses its 3 the same
    // way, and "09:7x AM" loses both 7 and x.
    const Case cases[] = {
        {2, false, "abc \xc3\xa9", "ABC \xc3\x89"},
        {4, false, "(030) 12.34,5+6-7/8 x", "(030) 12345+6-7/8 "},
        {0, false, "as typed", "as typed"},
        {3, false, "2024-03", "2024-03"},
        {5, true, "25:00", "2:00"},
        {5, true, "23:59:59", "23:59"},
        {5, true, " 9:30", " 9:30"},
        {5, false, "11:45 PM", "11:45 PM"},
        {5, false, "11:45 P.M.", "11:45 P.M."},
        {5, false, "11:45 PM.", "11:45 PM."},
        {5, false, "13:00", "1:00"},
        {5, false, "09:7x AM", "09: AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(QVEntryFilter::Apply(c.filter, QString::fromUtf8(c.in), c.german),
                  QString::fromUtf8(c.out));
    }
    // Text exactly at the limit stays whole, and a limit of 0 means no limit rather than an empty
    // result.
    EXPECT_EQ(QVEntryFilter::LimitLength(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(QVEntryFilter::LimitLength(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(QVEntryFilter::LimitLength(QStringLiteral("abc"), 0), QStringLiteral("abc"));
}

TEST(EntryValue, SplittingNeverLoopsAndKeepsEmptyItems) {
    struct Case {
        const char* text;
        const char* separator;
        QStringList items;
    };
    // A trailing separator yields a last empty item, but empty text yields no items at all. An
    // empty separator returns the text as one item.
    const Case cases[] = {
        {"a, b, c", ", ", {"a", "b", "c"}},
        {"a, b, ", ", ", {"a", "b", ""}},
        {"a, , b", ", ", {"a", "", "b"}},
        {"", ", ", {}},
        {"a, b", "", {"a, b"}},
        {"one\r\ntwo", "\r\n", {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NimbWString text = QString::fromLatin1(c.text);
        // The leftover item shows that the split replaces the list's contents instead of appending
        // to them.
        QStringList items{"stale"};
        QVEntryValue::SplitString(items, text, QString::fromLatin1(c.separator));
        EXPECT_EQ(items, c.items);
        // The split uses up its text argument, so a caller that still needs the text must keep a
        // copy.
        EXPECT_TRUE(text.isEmpty());
    }
    EXPECT_EQ(QVEntryValue::JoinStrings({"a", "b"}, QStringLiteral("; ")), QStringLiteral("a; b"));
}

TEST(EntryValue, ListCleaning) {
    // Bracketed items may repeat here while the second plain "b" goes. Comparison is
    // case-sensitive, so "B" stays, and the first occurrence keeps its place.
    QStringList list{"b", "[ab]", "a", "b", "[ab]", "B"};
    QVEntryValue::RemoveDuplicatesExceptTags(list);
    EXPECT_EQ(list, (QStringList{"b", "[ab]", "a", "[ab]", "B"}));
    // This works on the previous result, where the repeated "[ab]" is the one duplicate left to
    // remove.
    QVEntryValue::RemoveDuplicateStrings(list);
    EXPECT_EQ(list, (QStringList{"b", "[ab]", "a", "B"}));

    // Commas and spaces are stripped from both ends even when they do not form the exact
    // separator, as in " ,a, ". Items left empty are dropped.
    QStringList spaced{" ,a, ", ", ", "b  ", ""};
    QVEntryValue::RemoveRedundantSpaces(spaced, QStringLiteral(", "));
    EXPECT_EQ(spaced, (QStringList{"a", "b"}));

    QStringList sorted{"pear", "apple", "fig"};
    QVEntryValue::SortList(sorted, true);
    EXPECT_EQ(sorted, (QStringList{"apple", "fig", "pear"}));
    QVEntryValue::SortList(sorted, false);
    EXPECT_EQ(sorted, (QStringList{"pear", "fig", "apple"}));
}

TEST(EntryValue, Urgency) {
    struct Case {
        const char* text;
        bool ok;
        int32_t index;
    };
    // The index is one less than the leading digit, so "5 - Normal" gives 4. Blank text is valid
    // and gives 9, whereas the typed digit "9" is rejected.
    const Case cases[] = {{"", true, 9},  {" ", true, 9},  {"1", true, 0},  {"5 - Normal", true, 4},
                          {"8", true, 7}, {"9", false, 0}, {"0", false, 0}, {"x", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t index = 0;
        EXPECT_EQ(QVEntryValue::ParseUrgency(QString::fromLatin1(c.text), index), c.ok);
        EXPECT_EQ(index, c.index);
    }
    EXPECT_EQ(QVEntryValue::UrgencyText(4), QStringLiteral("5"));
    EXPECT_EQ(QVEntryValue::UrgencyText(9), QString());
}

TEST(EntryValue, InsertModes) {
    struct Case {
        int32_t mode;
        bool listLike;
        const char* current;
        const char* value;
        const char* result;
    };
    // With listLike set, items already present are not repeated: mode 3 on "a, b" and "b, c"
    // appends just c, while mode 4 puts the whole value first and then what remains of the old
    // list, giving "b, c, a". An empty side adds no separator.
    const Case cases[] = {
        {0, false, "old", "new", "new"},      {1, false, "old", "new", "old"},
        {1, false, "", "new", "new"},         {2, false, "old", "new", "old"},
        {3, false, "old", "new", "old, new"}, {4, false, "old", "new", "new, old"},
        {4, false, "", "new", "new"},         {3, false, "old", "", "old"},
        {5, false, "old", "new", ""},         {3, true, "a, b", "b, c", "a, b, c"},
        {4, true, "a, b", "b, c", "b, c, a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + c.current);
        EXPECT_EQ(QVEntryValue::InsertByMode(c.mode, QString::fromLatin1(c.current),
                                             QString::fromLatin1(c.value), c.listLike,
                                             QStringLiteral(", "), QStringLiteral(", ")),
                  QString::fromLatin1(c.result));
    }
}

// The multi-picture save's question reads no picture's text where the insert
// keeps every text: that must hold for every text the insert could be given.
TEST(EntryValue, AnInsertThatKeepsAnyTextKeepsEveryText) {
    const char* currents[] = {"", "old", "a, b"};
    // Counts the combinations that reach the inner check, 20 in total; without it the test would
    // pass even if InsertKeepsAnyText always returned false.
    int kept = 0;
    for (const bool listLike : {false, true})
        for (const bool singleValue : {false, true}) {
            QVEntryValue::InsertShape shape;
            shape.listLike = listLike;
            shape.singleValue = singleValue;
            for (int32_t mode = QVEntryValue::kInsertReplace; mode <= QVEntryValue::kInsertEmpty;
                 ++mode)
                for (const char* value : {"", "new", "b, c"}) {
                    const QString text = QString::fromLatin1(value);
                    // The promise is tested in one direction: a false answer is skipped, not taken
                    // as proof that the text would change.
                    if (!QVEntryValue::InsertKeepsAnyText(shape, mode, text)) continue;
                    ++kept;
                    for (const char* current : currents) {
                        SCOPED_TRACE(std::to_string(mode) + " '" + value + "' over '" + current +
                                     "'" + (listLike ? " list" : "") +
                                     (singleValue ? " single" : ""));
                        EXPECT_EQ(QVEntryValue::InsertIntoField(shape, mode,
                                                                QString::fromLatin1(current), text),
                                  QString::fromLatin1(current));
                    }
                }
        }
    // For each of the two list shapes: Don't insert with any of the three
    // values, and the empty value put in where empty, added or put on top;
    // a single value takes Add and Insert at top whole.
    EXPECT_EQ(kept, 2 * ((3 + 3) + (3 + 1)));
}

TEST(TypeAhead, CompletesFromTheFirstMatchingItem) {
    // Order matters, as "pa" must complete to "Paris" before the later items are considered. A hex
    // escape runs on through any following hex digits, so these literals work because g is not
    // one.
    const QStringList items{"Paris", "Panama", "\xc3\x84gypten", "pa"};
    struct Case {
        const char* typed;
        qsizetype selectionEnd;  // -1: the end of the typed text
        int32_t index;
        const char* rest;
    };
    // Matching ignores case and the rest comes from the item, so "PAN" gives "ama". Nothing is
    // offered for empty text, for a fully typed "Paris", or when the selection ends before the end
    // of the text.
    const Case cases[] = {
        {"pa", -1, 0, "ris"},  {"PAN", -1, 1, "ama"}, {"\xc3\xa4g", -1, 2, "ypten"},
        {"Paris", -1, -1, ""}, {"pa", 1, -1, ""},     {"", -1, -1, ""},
        {"x", -1, -1, ""},
    };
    for (const Case& c : cases) {
        const NimbWString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed);
        // The end is measured on the decoded text, because the UTF-8 bytes of a non-ASCII case
        // outnumber its characters.
        const QVTypeAhead::Completion completion =
            QVTypeAhead::Find(items, typed, c.selectionEnd < 0 ? typed.size() : c.selectionEnd);
        EXPECT_EQ(completion.index, c.index);
        EXPECT_EQ(completion.rest, QString::fromUtf8(c.rest));
    }
}
