/*
 * Drives a QVAnpaInfo record through its numeric record:dataset access, its typed accessors and
 * its text search, and compares what comes back. The tests that need a record take a new one from
 * NewRecord, so nothing set in one leaks into another. The exception is the read encoding and its
 * release hook, which are static: the test that changes them has to put them back. Most tests walk
 * a table of cases, where a row holds the input and the expected result.
 */
#include <gtest/gtest.h>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"

namespace {

// Uses EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
// compile in a function that returns one. If Init fails, the failure is reported and the test goes
// on with that record.
NimbPtr<QVAnpaInfo> NewRecord() {
    auto record = MakeNimb<QVAnpaInfo>();
    EXPECT_EQ(record->Init(), kNoErr);
    return record;
}

TEST(IimRecord, NewRecordDefaults) {
    auto record = NewRecord();
    NimbWString out;
    // A new record gives "9" for dataset 10, the same text that an emptied urgency gives in the
    // table further down. Dataset 0 gives "2", the text form of the model version.
    EXPECT_TRUE(record->GetApplicationValue(out, 10, nullptr));
    EXPECT_EQ(out, "9");
    EXPECT_TRUE(record->GetApplicationValue(out, 0, nullptr));
    EXPECT_EQ(out, "2");
    EXPECT_EQ(record->GetModelVersion(), 2);
    EXPECT_FALSE(record->HasOnlyRecord13());
    EXPECT_FALSE(record->IsWrittenByQuorvel());
}

TEST(IimRecord, AccessByRecordAndDataset) {
    struct Case {
        int32_t record;
        int32_t dataset;
        QString set;
        bool accepted;
        QString got;  // what GetValue gives afterwards
    };
    // In "  7x" the leading blanks are skipped and reading ends at the first character that is no
    // digit, which leaves "7". Rows with accepted set to false expect an empty string from
    // GetValue, even though a value was offered.
    const std::vector<Case> cases = {
        {2, 120, "cap", true, "cap"},
        {2, 10, "3", true, "3"},
        {2, 10, "  7x", true, "7"},
        {2, 10, "", true, "9"},  // an emptied field is no urgency
        {2, 0, "4", true, "4"},
        {2, 25, "a; b", true, "a; b"},
        {2, 7, "es", true, "es"},
        {2, 37, "20240101", false, ""},  // typed accessors only
        {2, 154, "x", false, ""},
        {2, 200, "x", false, ""},
        {1, 70, "20240101", true, "20240101"},
        {1, 30, "x", false, ""},
        {15, 35, "custom", true, "custom"},
        {15, 42, "e1; e2", true, "e1; e2"},
        {15, 50, "http://x", true, "http://x"},
        {15, 43, "x", false, ""},
        {9998, 52, "x", false, ""},
        {9999, 61, "x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.record << ":" << c.dataset);
        auto record = NewRecord();
        EXPECT_EQ(record->SetValue(c.set, c.record, c.dataset, nullptr), c.accepted);
        // The text put in beforehand proves that GetValue empties its output for a refused pair.
        // If it left the string alone, those rows would see "stale" and not "".
        NimbWString out = "stale";
        (void)record->GetValue(out, c.record, c.dataset, nullptr);
        EXPECT_EQ(out, c.got);
    }
    // The numeric setter and the typed getter work on one field: text "3" written to dataset 10 is
    // read back as the number 3.
    auto record = NewRecord();
    (void)record->SetApplicationValue("3", 10, nullptr);
    EXPECT_EQ(record->GetUrgency(), 3);
}

TEST(IimRecord, SplitAndJoinLists) {
    struct Case {
        QString text;
        QString separator;
        QStringList pieces;
    };
    // An empty separator stands for "; ", blank included, so "a;b" stays whole. A separator at the
    // end gives an empty last piece, while one at the very start isn't split off and "; a" remains
    // one piece. Empty text gives an empty list, not a list with one empty piece.
    const std::vector<Case> cases = {
        {"a; b", "", {"a", "b"}},
        {"a; b; ", "", {"a", "b", ""}},
        {"; a", "", {"; a"}},
        {"a;b", "", {"a;b"}},
        {"", "", {}},
        {"a, b, c", ", ", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        auto record = NewRecord();
        // The old entry must be gone afterwards, as SplitList replaces the list and doesn't append
        // to it. It also empties the text it is given, hence the copy of the row's text.
        QStringList list = {"old"};
        QString text = c.text;
        record->SplitList(list, text, &c.separator);
        EXPECT_EQ(list, c.pieces) << c.text.toStdString();
        EXPECT_TRUE(text.isEmpty());
    }
    auto record = NewRecord();
    // GetKeywords returns a reference that can be assigned through. When joining, a null separator
    // pointer means "; ".
    record->GetKeywords() = {"a", "b", "c"};
    NimbWString joined;
    (void)record->GetApplicationValue(joined, 25, nullptr);
    EXPECT_EQ(joined, "a; b; c");
    const QString comma = ", ";
    (void)record->GetApplicationValue(joined, 25, &comma);
    EXPECT_EQ(joined, "a, b, c");
}

TEST(IimRecord, FlagsAndOwnFields) {
    auto record = NewRecord();
    record->SetCreatorTool("Quorvel 3.1");
    EXPECT_TRUE(record->IsCreatorToolQuorvel());
    record->SetCreatorTool("quorvel 3.1");
    EXPECT_FALSE(record->IsCreatorToolQuorvel());

    record->SetLabel("red");
    record->SetRating("3");
    record->SetCity("c");
    // Clear empties the city but leaves label and rating as they were, so code that reuses a
    // record must reset those two itself.
    record->Clear();
    EXPECT_EQ(record->GetLabel(), "red");
    EXPECT_EQ(record->GetRating(), "3");
    EXPECT_TRUE(record->GetCity().isEmpty());

    // The limit is inclusive: exactly kMaxPrivateDataBytes is accepted and one byte more is
    // refused. The refused vector is filled with 2, so reading back a 1 shows that the earlier
    // data survived the refusal. Passing nullopt removes the data, and the getter then returns
    // null.
    EXPECT_TRUE(record->SetPrivateData(std::vector<uint8_t>(QVAnpaInfo::kMaxPrivateDataBytes, 1)));
    EXPECT_FALSE(
        record->SetPrivateData(std::vector<uint8_t>(QVAnpaInfo::kMaxPrivateDataBytes + 1, 2)));
    ASSERT_NE(record->GetPrivateData(), nullptr);
    EXPECT_EQ(record->GetPrivateData()->at(0), 1);
    EXPECT_TRUE(record->SetPrivateData(std::nullopt));
    EXPECT_EQ(record->GetPrivateData(), nullptr);
}

// Lives outside the test so that the hook's lambda can count without capturing anything.
int gReleased = 0;

TEST(IimRecord, ChangingTheReadEncodingDropsRecordsOnlyOnChange) {
    const int32_t before = QVAnpaInfo::GetReadEncoding();
    gReleased = 0;
    QVAnpaInfo::SetReleaseAllRecordsHook([] { ++gReleased; });
    QVAnpaInfo::SetReadEncoding(before);
    EXPECT_EQ(gReleased, 0);
    // Picks whichever of the two encodings is not the current one, so this is a real change
    // whatever the encoding was at the start.
    QVAnpaInfo::SetReadEncoding(before == kIptcReadWindows ? kIptcReadMacRoman : kIptcReadWindows);
    EXPECT_EQ(gReleased, 1);
    QVAnpaInfo::SetReadEncoding(before);
    QVAnpaInfo::SetReleaseAllRecordsHook(nullptr);
}

TEST(IimRecord, FindTextCountsMatchesThroughTheGivenFields) {
    auto record = NewRecord();
    record->SetCaption("A cat and a concat");
    record->GetKeywords() = {"cat", "dog"};
    record->SetSubcaption("Cat");
    record->SetCity("cat city");
    // Caption, keywords, subcaption; the city's field lies in a record the search skips.
    const std::vector<QVAnpaSearchField> fields = {
        {2, 120, ""}, {3, 90, ""}, {2, 25, "; "}, {15, 40, ""}};
    struct Case {
        QVAnpaSearch search;
        int32_t wanted;
        bool found;
        // When a match is found, count is its position over all fields, starting at 1, and index
        // its position within its own field, starting at 0. The second "cat" of the caption thus
        // has count 2 and index 1. When nothing is found, count is the total: two in the caption,
        // one keyword and one subcaption make 4.
        int32_t record, dataset, index, count;
    };
    const std::vector<Case> cases = {
        {{0, 0, "CAT"}, 2, true, 2, 120, 1, 2},  // "concat" counts without whole words
        {{0, 1, "CAT"}, 2, true, 2, 25, 0, 2},   // whole words: the keyword is next
        {{1, 0, "Cat"}, 1, true, 15, 40, 0, 1},  // case-sensitive
        {{0, 0, "CAT"}, 9, false, 0, 0, 0, 4},   // every match counted
        {{0, 0, ""}, 1, false, 0, 0, 0, 0},
    };
    int32_t outRecord = 0, outDataset = 0, count = 0, index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.text.toStdString() + " " + std::to_string(c.wanted));
        // Cleared for each row, so that a result can't be left over from the row before.
        outRecord = outDataset = count = index = 0;
        EXPECT_EQ(record->FindText(c.search, fields, c.wanted, outRecord, outDataset, count, index),
                  c.found);
        EXPECT_EQ(count, c.count);
        if (!c.found) continue;
        EXPECT_EQ(outRecord, c.record);
        EXPECT_EQ(outDataset, c.dataset);
        EXPECT_EQ(index, c.index);
    }
    // The fields' order is the order of the count.
    count = 0;
    // Reversed, the subcaption's field 15:40 comes first, so its "Cat" is match number 1 and the
    // caption is not reached.
    const std::vector<QVAnpaSearchField> reversed(fields.rbegin(), fields.rend());
    EXPECT_TRUE(record->FindText({0, 1, "CAT"}, reversed, 1, outRecord, outDataset, count, index));
    EXPECT_EQ(outDataset, 40);
}

// Every match of a caption counted as it stands, the way the editor's field
// finds them: an upper-cased copy would count "ß" as "SS", "ı" as "I" and an
// "e" that carries a combining accent as a plain "e".
TEST(IimRecord, FindTextCountsTheTextAsItStands) {
    struct Case {
        const char* name;
        const char* caption;
        QVAnpaSearch search;
        int32_t count;
    };
    // Case is ignored in all rows, yet "strasse" finds two of the three words, since "ß" never
    // equals "ss", while "ẞ" and "ß" do match each other. For whole words, the "cat" in "category"
    // is passed over and the search goes on in the same caption, giving 2. In "東京、東京駅" the comma
    // ends the first word, but the second runs on into a letter, so the count is 1.
    const Case cases[] = {
        {"ß is no SS", "Straße, STRASSE, strasse", {0, 0, "strasse"}, 2},
        {"ss is not in ß", "Straße", {0, 0, "SS"}, 0},
        {"capital ß", "STRAẞE und Straße", {0, 0, "straße"}, 2},
        {"ı is not i", "Kırıkkale", {0, 0, "I"}, 0},
        {"ı finds itself", "Kırıkkale", {0, 0, "ı"}, 2},
        {"an accent made of two characters", "Cafe\u0301 cafe", {0, 0, "CAFE"}, 1},
        {"CJK", "東京タワーと東京駅", {0, 0, "東京"}, 2},
        {"every occurrence tested as a whole word", "category cat, (cat)", {0, 1, "CAT"}, 2},
        {"whole words in CJK stand between non-letters", "東京、東京駅", {0, 1, "東京"}, 1},
    };
    const std::vector<QVAnpaSearchField> fields = {{2, 120, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = NewRecord();
        record->SetCaption(QString::fromUtf8(c.caption));
        int32_t outRecord = 0, outDataset = 0, count = 0, index = 0;
        // Asking for match 99, more than any row contains, makes the search run to the end and
        // return false, with the total left in count.
        EXPECT_FALSE(record->FindText(c.search, fields, 99, outRecord, outDataset, count, index));
        EXPECT_EQ(count, c.count);
    }
}

}  // namespace
