/*
 * Feeds hand-built IIM byte sequences to QVAnpaInfo and checks both the fields it reads and the
 * bytes it writes back. Most tests follow one path: QVIimBuilder makes the input, ReadRecord turns
 * it into a record, the test may edit that record, and the written bytes are split into datasets
 * again to compare order, data and encoding. Tests that change the program-wide encoding settings
 * use a fixture that puts them back, since later tests in the same process share them. Damaged
 * input and records from other programs are covered near the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"
#include "tests/support/QVIimBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Datasets = std::vector<QVIimBuilder::Dataset>;

// Init has to succeed before the record is used. A failure is recorded but does not stop the test,
// because ASSERT cannot be used in a function that returns a value.
NimbPtr<QVAnpaInfo> NewRecord() {
    auto record = MakeNimb<QVAnpaInfo>();
    EXPECT_EQ(record->Init(), kNoErr);
    return record;
}

// The mode only decides how text is read when nothing else does: an acknowledged 1:90 mark, or
// unmarked text that is valid UTF-8, takes precedence over it.
NimbPtr<QVAnpaInfo> ReadRecord(const Bytes& iim, int32_t mode = kIptcReadWindows) {
    auto record = NewRecord();
    EXPECT_EQ(record->ReadIIMWithEncoding(iim, mode), kNoErr);
    return record;
}

// Splitting is a check in itself, so bytes that end in an unparsed tail must not be passed here
// whole. The tests with such tails compare the end directly or cut it off first.
Datasets Split(const Bytes& bytes) {
    Datasets out;
    EXPECT_TRUE(QVIimBuilder::Split(bytes, out))
        << "written bytes are not a clean dataset sequence";
    return out;
}

// Returns the first match only. For a repeated dataset such as 2:25 the tests walk or index the
// split list instead.
std::optional<QVIimBuilder::Dataset> Find(const Datasets& datasets, uint8_t record,
                                          uint8_t dataset) {
    for (const auto& d : datasets) {
        if (d.record == record && d.dataset == dataset) return d;
    }
    return std::nullopt;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Restores the program-wide encoding settings a test changes.
class IimSettingsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so changed settings do not reach the next
    // test.
    void TearDown() override {
        QVAnpaInfo::SetReleaseAllRecordsHook(nullptr);
        QVAnpaInfo::SetReadEncoding(iRead);
        QVAnpaInfo::SetWriteEncoding(iWrite);
        QVAnpaInfo::SetAcknowledgeUnicode(iAcknowledge);
    }
    // These initializers run when the fixture is constructed, before the test body, and each test
    // gets its own fixture. They therefore hold the values from before any change.
    int32_t iRead = QVAnpaInfo::GetReadEncoding();
    int32_t iWrite = QVAnpaInfo::GetWriteEncoding();
    bool iAcknowledge = QVAnpaInfo::GetAcknowledgeUnicode();
};

// One input and the check on the record read from it. The check is a std::function because one
// row's lambda captures a local text.
struct ReadCase {
    const char* name;
    Bytes iim;
    std::function<void(QVAnpaInfo&)> check;
};

TEST(IimRead, TableOfInputs) {
    // More than 32767 bytes, the most a plain length field can state since its top bit marks an
    // extended length.
    const std::string big(40000, 'x');
    const std::string longKeyword(300, 'k');
    const std::vector<ReadCase> cases = {
        {"caption", QVIimBuilder().Text(2, 120, "Hello").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCaption(), "Hello"); }},
        {"empty data gives a cleared record",
         {},
         [](QVAnpaInfo& r) {
             // Both versions are 2 even without any version dataset in the input.
             EXPECT_EQ(r.GetModelVersion(), 2);
             EXPECT_EQ(r.GetRecordVersion(), 2);
             EXPECT_EQ(r.GetUrgency(), QVAnpaInfo::kUrgencyNone);
             EXPECT_TRUE(r.GetKeptDatasets().empty());
             // Having no datasets at all does not count as having only record 13.
             EXPECT_FALSE(r.HasOnlyRecord13());
         }},
        {"two zero bytes in front",
         QVIimBuilder().Raw(std::string_view("\0\0", 2)).Text(2, 90, "Bern").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCity(), "Bern"); }},
        {"odd junk is skipped byte by byte",
         QVIimBuilder().Raw("abc").Text(2, 90, "Bern").Raw("z").Text(2, 95, "BE").Bytes(),
         [](QVAnpaInfo& r) {
             // Three junk bytes stand before the first dataset and one before the second, so a
             // reader that stepped by two would miss the next 0x1C marker.
             EXPECT_EQ(r.GetCity(), "Bern");
             EXPECT_EQ(r.GetProvinceState(), "BE");
         }},
        {"urgency digit 5 is 4", QVIimBuilder().Text(2, 10, "5").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetUrgency(), 4); }},
        {"urgency without data is none, and the next dataset survives",
         QVIimBuilder().Text(2, 10, "").Text(2, 90, "Bern").Bytes(),
         [](QVAnpaInfo& r) {
             // With a length of zero there is no digit to take. Reading one anyway would consume
             // the marker of the city that follows.
             EXPECT_EQ(r.GetUrgency(), QVAnpaInfo::kUrgencyNone);
             EXPECT_EQ(r.GetCity(), "Bern");
         }},
        {"versions", QVIimBuilder().Number16(1, 0, 4).Number16(2, 0, 3).Bytes(),
         [](QVAnpaInfo& r) {
             EXPECT_EQ(r.GetModelVersion(), 4);
             EXPECT_EQ(r.GetRecordVersion(), 3);
         }},
        {"extended length does not swallow what follows",
         QVIimBuilder().Extended(2, 120, ToBytes(big)).Text(2, 90, "Bern").Bytes(),
         [&](QVAnpaInfo& r) {
             // The size shows that the whole extended value was read, and the city that reading
             // went on exactly behind it.
             EXPECT_EQ(r.GetCaption().size(), qsizetype(big.size()));
             EXPECT_EQ(r.GetCity(), "Bern");
         }},
        {"keywords and categories keep their order",
         QVIimBuilder()
             .Text(2, 25, "one")
             .Text(2, 20, "c1")
             .Text(2, 25, "two")
             .Text(2, 20, "c2")
             .Bytes(),
         [](QVAnpaInfo& r) {
             // The two datasets alternate in the input; each list must still keep its own values
             // in sequence.
             EXPECT_EQ(r.GetKeywords(), QStringList({"one", "two"}));
             EXPECT_EQ(r.GetSupplementalCategories(), QStringList({"c1", "c2"}));
         }},
        {"a keyword of 300 bytes keeps 255", QVIimBuilder().Text(2, 25, longKeyword).Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetKeywords().value(0).size(), 255); }},
        {"line ends become CR LF", QVIimBuilder().Text(2, 120, "a\nb\rc").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCaption(), "a\r\nb\r\nc"); }},
        {"service identifier of this program", QVIimBuilder().Text(1, 30, "Quorvel").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_TRUE(r.IsWrittenByQuorvel()); }},
        {"another service identifier", QVIimBuilder().Text(1, 30, "Quorvel 2").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_FALSE(r.IsWrittenByQuorvel()); }},
        {"unknown datasets are kept in order",
         QVIimBuilder().Text(2, 118, "contact").Text(3, 10, "x").Text(1, 5, "dest").Bytes(),
         [](QVAnpaInfo& r) {
             ASSERT_EQ(r.GetKeptDatasets().size(), 3u);
             // The tag holds the marker byte 0x1C in its low half and record 2 in its high half.
             // The dataset number is not part of it: 118 would be 0x76.
             EXPECT_EQ(r.GetKeptDatasets()[0]->GetTag(), 0x021C);
             EXPECT_EQ(r.GetKeptDatasets()[0]->GetData(), "contact");
             EXPECT_EQ(r.GetKeptDatasets()[1]->GetRecord(), 3);
             EXPECT_EQ(r.GetKeptDatasets()[2]->GetDataset(), 5);
         }},
        {"record 13 only",
         QVIimBuilder().Text(13, 1, "ab").Text(13, 3, "cd").Text(13, 2, "xx").Bytes(),
         [](QVAnpaInfo& r) {
             EXPECT_TRUE(r.HasOnlyRecord13());
             ASSERT_NE(r.GetPrivateData(), nullptr);
             // 13:1 and 13:3 are joined into the private data, while the "xx" of 13:2 is left out.
             EXPECT_EQ(std::string(r.GetPrivateData()->begin(), r.GetPrivateData()->end()), "abcd");
         }},
        {"record 14 is read and not kept",
         QVIimBuilder().Text(14, 1, "t").Text(2, 90, "Bern").Bytes(),
         [](QVAnpaInfo& r) {
             // Unlike the unknown datasets above, one from record 14 leaves nothing in the kept
             // list.
             EXPECT_TRUE(r.GetKeptDatasets().empty());
             EXPECT_EQ(r.GetCity(), "Bern");
         }},
        {"a header cut by the end", QVIimBuilder().Text(2, 90, "Bern").Raw("\x1c\x02").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCity(), "Bern"); }},
        {"data cut by the end", QVIimBuilder().Declared(2, 120, 100, ToBytes("short")).Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCaption(), "short"); }},
        {"a non-repeatable dataset read twice keeps the second",
         QVIimBuilder().Text(2, 90, "Bern").Text(2, 90, "Basel").Bytes(),
         [](QVAnpaInfo& r) { EXPECT_EQ(r.GetCity(), "Basel"); }},
    };
    for (const ReadCase& c : cases) {
        // Every row gets a fresh record, so no value carries over from the row before.
        SCOPED_TRACE(c.name);
        c.check(*ReadRecord(c.iim));
    }
}

TEST(IimWrite, ClearedRecordGolden) {
    // Each dataset has a five-byte header: marker, record, dataset and a two-byte length. With
    // their data the three take 7, 12 and 7 bytes.
    const Bytes mode1 = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x02,  // 1:00
                         0x1C, 0x01, 0x1E, 0x00, 0x07, 'Q',  'u',  'o',  'r', 'v',
                         'e',  'l',  0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};  // 2:00
    Bytes mode3 = mode1;
    const Bytes mark = {0x1C, 0x01, 0x5A, 0x00, 0x03, 0x1B, 0x25, 0x47};
    // Offset 19 is behind 1:00 and 1:30, 7 + 12 bytes, and before 2:00. The mark therefore closes
    // record 1, ahead of the texts of record 2.
    mode3.insert(mode3.begin() + 19, mark.begin(), mark.end());

    for (auto [mode, expected] :
         {std::pair{kIptcWriteWindows, mode1}, std::pair{kIptcWriteUnicode, mode3}}) {
        auto record = NewRecord();
        Bytes out;
        const auto result = record->WriteIIMWithEncoding(out, mode);
        EXPECT_EQ(out, expected) << "mode " << mode;
        EXPECT_EQ(result.mode, mode);
        // The write leaves its trace in the record too: it now reports this program as its writer
        // without being read again.
        EXPECT_TRUE(record->IsWrittenByQuorvel());
    }
}

TEST(IimWrite, UrgencyRoundTripGolden) {
    auto record = ReadRecord({0x1C, 0x02, 0x0A, 0x00, 0x01, 0x35});
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    // The urgency is the only value set, so it ends the output behind the version and identifier
    // datasets. 0x35 is the digit 5, which the record holds as 4.
    const Bytes tail = {0x1C, 0x02, 0x0A, 0x00, 0x01, 0x35};
    // Without this, stepping back from the end of a shorter output would leave the vector.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - long(tail.size())));
}

TEST(IimWrite, FullRecordOrder) {
    // The setters stand in the sequence in which the datasets are expected in the output. 1:0,
    // 1:30 and 2:0 have no setter here because the writer adds them itself.
    auto record = NewRecord();
    record->SetDateSent("20240101");
    record->SetTimeSent("120000+0000");
    record->SetCaption("cap");
    record->SetWriter("w");
    record->SetHeadline("h");
    record->SetSpecialInstructions("si");
    record->SetByline("by");
    record->SetBylineTitle("bt");
    record->SetCredit("cr");
    record->SetSource("src");
    record->SetObjectName("on");
    record->SetEditStatus("es");
    record->SetDateCreated("20240102");
    record->SetCity("ci");
    record->SetProvinceState("ps");
    record->SetCountry("co");
    record->SetTransmissionReference("tr");
    record->SetExpirationDate("20250101");
    record->SetAudioOutcue("ao");
    record->SetCategory("cat");
    record->GetSupplementalCategories() = {"s1", "s2"};
    record->SetUrgency(2);
    record->GetKeywords() = {"k1", "k2"};
    record->GetKeywordsEnglish() = {"e1"};
    record->SetDigitalCreationDate("20240103");
    record->SetSublocation("sl");
    record->SetOriginatingProgram("op");
    record->SetFixtureIdentifier("fi");
    record->SetDataset23("d23");
    record->SetCopyrightNotice("(c)");
    // Kept datasets of other records come after the whole of record 2; 3:05 is dropped.
    auto withKept = ReadRecord(QVIimBuilder()
                                   .Text(1, 5, "dest")
                                   .Text(3, 10, "r3")
                                   .Text(3, 5, "gone")
                                   .Text(2, 118, "contact")
                                   .Text(7, 10, "r7")
                                   .Bytes());
    Bytes keptOut;
    (void)withKept->WriteIIMWithEncoding(keptOut, kIptcWriteWindows);
    // 1:5 and 2:118 close their own records behind the datasets the writer makes, and 2:118 comes
    // before 3:10 although it was read after it.
    EXPECT_EQ(QVIimBuilder::Order(Split(keptOut)),
              (std::vector<std::string>{"1:0", "1:30", "1:5", "2:0", "2:118", "3:10", "7:10"}));

    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    // Within a record the order is fixed but not numeric: 1:70 comes before 1:30, and 2:120
    // directly follows the version. Repeated numbers stand for list values, so 2:25 appears three
    // times for two keywords and one English keyword.
    const std::vector<std::string> expected = {
        "1:0",   "1:70",  "1:80",  "1:30",  "2:0",  "2:120", "2:122", "2:105", "2:40",
        "2:80",  "2:85",  "2:110", "2:115", "2:5",  "2:7",   "2:55",  "2:90",  "2:95",
        "2:101", "2:103", "2:37",  "2:154", "2:15", "2:20",  "2:20",  "2:10",  "2:25",
        "2:25",  "2:25",  "2:62",  "2:92",  "2:65", "2:22",  "2:23",  "2:116"};
    const Datasets written = Split(out);
    EXPECT_EQ(QVIimBuilder::Order(written), expected);
    // The urgency was set to 2 and goes out as the digit one higher.
    EXPECT_EQ(Find(written, 2, 10)->data, "3");
    EXPECT_EQ(written[28].data, "e1");  // the English keyword follows the keywords
}

TEST(IimWrite, ValuesNotWritten) {
    struct Case {
        const char* name;
        std::function<void(QVAnpaInfo&)> set;
        uint8_t dataset;
    };
    // The record holds an urgency one below its digit, so 8 would be the digit 9. Such values must
    // leave the dataset out altogether, not write it empty.
    const std::vector<Case> cases = {
        {"date created of zeros", [](QVAnpaInfo& r) { r.SetDateCreated("00000000"); }, 55},
        {"urgency 8 (the digit 9)", [](QVAnpaInfo& r) { r.SetUrgency(8); }, 10},
        {"urgency none", [](QVAnpaInfo& r) { r.SetUrgency(9); }, 10},
        {"urgency that is no digit", [](QVAnpaInfo& r) { r.SetUrgency(42); }, 10},
        {"empty text", [](QVAnpaInfo& r) { r.SetCity(""); }, 90},
    };
    for (const Case& c : cases) {
        auto record = NewRecord();
        c.set(*record);
        Bytes out;
        (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
        EXPECT_FALSE(Find(Split(out), 2, c.dataset)) << c.name;
    }
}

TEST(IimWrite, EnglishCaptionAndListCuts) {
    auto record = NewRecord();
    record->SetCaption("Deutsch");
    record->SetCaptionEnglish("English");
    record->GetKeywords() = {QString(300, 'k')};
    // One byte over the 255 that are kept, the smallest text that has to be cut.
    record->GetSupplementalCategories() = {QString(256, 's')};
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    auto back = ReadRecord(out);
    // The English caption shares dataset 2:120 with the main one, joined by two line ends. Reading
    // back gives one caption holding both parts.
    EXPECT_EQ(back->GetCaption(), "Deutsch\r\n\r\nEnglish");
    // The reader keeps 255 bytes of a keyword as well, so this size describes the whole round
    // trip.
    EXPECT_EQ(back->GetKeywords().value(0).size(), 255);
    EXPECT_EQ(back->GetSupplementalCategories().value(0).size(), 255);
}

TEST(IimWrite, RepeatableDatasetsKeepEveryOccurrence) {
    const Bytes iim = QVIimBuilder()
                          .Text(2, 80, "Ann")
                          .Text(2, 80, "Bob")
                          .Text(2, 85, "T1")
                          .Text(2, 85, "T2")
                          .Text(2, 122, "W1")
                          .Text(2, 122, "W2")
                          .Text(2, 122, "W3")
                          .Bytes();
    auto record = ReadRecord(iim);
    // The first 2:80 value goes into the byline field and the rest into the list for that dataset
    // number. Code that changes the byline therefore leaves Bob in place.
    EXPECT_EQ(record->GetByline(), "Ann");
    EXPECT_EQ(*record->GetRepeatedValues(80), QStringList({"Bob"}));
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    std::vector<std::string> values;
    for (const auto& d : Split(out)) {
        if (d.record == 2 && (d.dataset == 80 || d.dataset == 85 || d.dataset == 122))
            values.push_back(d.data);
    }
    // The groups follow the writer's order, 122 before 80 before 85, and inside a group the values
    // stay as they were read.
    EXPECT_EQ(values, (std::vector<std::string>{"W1", "W2", "W3", "Ann", "Bob", "T1", "T2"}));
}

TEST(IimWrite, Record13DataSurvivesASave) {
    // Another program's private record: a save must not drop it.
    const Bytes iim = QVIimBuilder()
                          .Text(2, 120, "Caption")
                          .Text(13, 1, "head")
                          .Text(13, 2, "even")
                          .Text(13, 3, "tail")
                          .Text(9, 10, "later")
                          .Bytes();
    auto record = ReadRecord(iim);
    ASSERT_TRUE(record->GetPrivateData());
    // The private data joins 13:1 and 13:3 only, so 13:2 can survive the save below only if it is
    // held separately from it.
    EXPECT_EQ(std::string(record->GetPrivateData()->begin(), record->GetPrivateData()->end()),
              "headtail");
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    std::vector<std::string> tail;
    // Records 1 and 2 are passed over because the writer adds datasets of its own there.
    for (const auto& d : Split(out)) {
        if (d.record > 2)
            tail.push_back(std::to_string(d.record) + ":" + std::to_string(d.dataset) + "=" +
                           d.data);
    }
    // 9:10 was read last but is written before record 13: the records go out in rising order. The
    // private data is split into its original datasets again, with 13:2 back between them.
    EXPECT_EQ(tail,
              (std::vector<std::string>{"9:10=later", "13:1=head", "13:2=even", "13:3=tail"}));

    // Replaced private data goes out as one dataset instead.
    ASSERT_TRUE(record->SetPrivateData(ToBytes("new")));
    // The output buffer is emptied first so that it holds the second write alone.
    out.clear();
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    const Datasets written = Split(out);
    ASSERT_TRUE(Find(written, 13, 1));
    EXPECT_EQ(Find(written, 13, 1)->data, "new");
    // The old pieces must go with the data they belonged to; a leftover 13:3 would be joined to
    // the new data at the next read.
    EXPECT_FALSE(Find(written, 13, 3));
}

TEST(IimWrite, ExtendedDatasetsRoundTrip) {
    const std::string big(40000, 'x');
    auto record = ReadRecord(
        QVIimBuilder().Extended(2, 120, ToBytes(big)).Extended(2, 118, ToBytes(big)).Bytes());
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    const Datasets written = Split(out);
    // 2:120 is a field of the record and 2:118 a kept dataset, so the extended length is tested on
    // both ways through the writer.
    for (uint8_t dataset : {120, 118}) {
        const auto d = Find(written, 2, dataset);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->extended) << int(dataset);
        EXPECT_EQ(d->data, big);
    }
}

TEST(IimWrite, UnreadableExtendedLengthIsKeptVerbatim) {
    // In the length field 0x80 0x09 the top bit marks an extended length, and the rest says that
    // the length number itself takes nine bytes. Only three follow, so no length can be read.
    const Bytes junk = {0x1C, 0x02, 0x78, 0x80, 0x09, 1, 2, 3};
    auto record = ReadRecord(QVIimBuilder().Text(2, 90, "Bern").Raw(junk).Bytes());
    EXPECT_EQ(record->GetCity(), "Bern");
    // The tail begins with the marker of the dataset that could not be read, not behind its
    // header.
    EXPECT_EQ(record->GetUnparsedTail(), junk);
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteWindows);
    // The tail has to be the very last thing written. The output is compared directly because such
    // bytes do not split into datasets.
    EXPECT_TRUE(std::equal(junk.begin(), junk.end(), out.end() - long(junk.size())));
}

TEST(IimWrite, TooLongTextIsCutAtACharacterAndReported) {
    struct Case {
        int32_t mode;
        QString text;
        size_t expectedBytes;
    };
    // The limit is 65535 bytes. Two-byte letters end at 65534 because the limit is odd. One byte
    // plus 21844 letters of three bytes makes 65533, and the next letter would pass the limit.
    // Without the leading byte, 21845 such letters fill it exactly.
    const std::vector<Case> cases = {
        {kIptcWriteWindows, QString(70000, 'a'), 65535},
        {kIptcWriteUnicode, QString(40000, QChar(0x00E9)), 65534},  // two bytes each
        {kIptcWriteUnicode, "a" + QString(30000, QChar(0x20AC)),
         65533},  // three bytes each after one
        {kIptcWriteUnicode, QString(30000, QChar(0x20AC)), 65535 - 65535 % 3},
    };
    for (const Case& c : cases) {
        auto record = NewRecord();
        record->SetCaption(c.text);
        Bytes out;
        const auto result = record->WriteIIMWithEncoding(out, c.mode);
        EXPECT_TRUE(result.textCut);
        const auto caption = Find(Split(out), 2, 120);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->data.size(), c.expectedBytes) << c.mode;
        bool invalid = false;
        (void)IptcTextToUnicode(caption->data, c.mode, &invalid);
        // A cut inside a character would leave an incomplete sequence at the end and set this
        // flag.
        EXPECT_FALSE(invalid);
    }
    auto fits = NewRecord();
    // Exactly at the limit nothing is cut, so nothing may be reported either.
    fits->SetCaption(QString(65535, 'a'));
    Bytes out;
    EXPECT_FALSE(fits->WriteIIMWithEncoding(out, kIptcWriteWindows).textCut);
}

TEST_F(IimSettingsTest, EncodingModes) {
    // expectedMode is the mode the writer reports. It differs from writeMode only in the rows
    // whose text the requested encoding cannot hold.
    struct Case {
        const char* name;
        int32_t writeMode;
        QString text;
        std::string expectedBytes;
        int32_t expectedMode;
        int32_t readMode;
    };
    // The same letter é tells the encodings apart: 0xE9 in Windows-1252, 0x8E in Mac Roman, and
    // 0xC3 0xA9 in UTF-8.
    const std::vector<Case> cases = {
        {"Windows", kIptcWriteWindows, "Caf\u00e9", "Caf\xe9", kIptcWriteWindows, kIptcReadWindows},
        {"Mac Roman", kIptcWriteMacRoman, "Caf\u00e9", "Caf\x8e", kIptcWriteMacRoman,
         kIptcReadMacRoman},
        {"UTF-8", kIptcWriteUnicode, "Caf\u00e9", "Caf\xc3\xa9", kIptcWriteUnicode,
         kIptcReadUnicode},
        {"Windows cannot hold Omega: UTF-8", kIptcWriteWindows, "\u03a9mega", "\xce\xa9mega",
         kIptcWriteUnicode, kIptcReadWindows},
        {"Mac Roman cannot hold CJK: UTF-8", kIptcWriteMacRoman, "\u6771\u4eac",
         "\xe6\x9d\xb1\xe4\xba\xac", kIptcWriteUnicode, kIptcReadMacRoman},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = NewRecord();
        record->SetCaption(c.text);
        Bytes out;
        const auto result = record->WriteIIMWithEncoding(out, c.writeMode);
        EXPECT_EQ(result.mode, c.expectedMode);
        // A switch is reported only when the writer left the requested mode; asking for UTF-8 and
        // getting it is none.
        EXPECT_EQ(result.switchedToUtf8, c.expectedMode != c.writeMode);
        const Datasets written = Split(out);
        EXPECT_EQ(Find(written, 2, 120)->data, c.expectedBytes);
        // The mark must be there exactly when the bytes are UTF-8. Left out, readers would have to
        // guess; written over other bytes, it would make them decode wrongly.
        EXPECT_EQ(Find(written, 1, 90).has_value(), c.expectedMode == kIptcWriteUnicode);
        // Read back in the read mode matching the writer's choice: the 1:90 mark
        // makes the UTF-8 cases right whatever the reader was set to.
        EXPECT_EQ(ReadRecord(out, c.readMode)->GetCaption(), c.text);
    }
}

TEST_F(IimSettingsTest, AcknowledgeUtf8Mark) {
    const Bytes iim = QVIimBuilder().Text(1, 90, "\x1b%G").Text(2, 120, "Z\xc3\xbcrich").Bytes();
    // WriteIIM takes no mode, so this setting is what it uses unless an acknowledged mark calls
    // for UTF-8.
    QVAnpaInfo::SetWriteEncoding(kIptcWriteWindows);
    for (bool acknowledge : {true, false}) {
        SCOPED_TRACE(acknowledge);
        QVAnpaInfo::SetAcknowledgeUnicode(acknowledge);
        auto record = ReadRecord(iim);
        EXPECT_TRUE(record->IsUtf8Marked());
        // With the setting off the mark is noticed but not followed: 0xC3 0xBC is read as the two
        // Windows characters Ã and ¼. The detection of UTF-8 in unmarked text does not step in
        // here.
        EXPECT_EQ(record->GetCaption(),
                  acknowledge ? QString("Z\u00fcrich") : QString("Z\u00c3\u00bcrich"));
        Bytes out;
        const auto result = record->WriteIIM(out);
        const Datasets written = Split(out);
        EXPECT_EQ(result.mode, acknowledge ? kIptcWriteUnicode : kIptcWriteWindows);
        int marks = 0;
        for (const auto& d : written) marks += d.record == 1 && d.dataset == 90;
        // When the record goes out as Windows text, the mark that was read must not be kept, since
        // it would declare those bytes to be UTF-8.
        EXPECT_EQ(marks, acknowledge ? 1 : 0);
        // Either way the caption's bytes come back as they were read.
        EXPECT_EQ(Find(written, 2, 120)->data, "Z\xc3\xbcrich");
    }
    // Mode 3 with the acknowledgement off still writes exactly one mark.
    QVAnpaInfo::SetAcknowledgeUnicode(false);
    // The input brings a mark of its own and UTF-8 mode adds one. The count shows that the two do
    // not end up side by side.
    auto record = ReadRecord(iim);
    Bytes out;
    (void)record->WriteIIMWithEncoding(out, kIptcWriteUnicode);
    int marks = 0;
    for (const auto& d : Split(out)) marks += d.record == 1 && d.dataset == 90;
    EXPECT_EQ(marks, 1);
}

TEST_F(IimSettingsTest, MarkAfterEnvelopeTextsStillGovernsThem) {
    QVAnpaInfo::SetAcknowledgeUnicode(true);
    // The 1:70 text comes before the mark in the bytes, so the mark has to apply to texts that
    // were already passed when it is found.
    auto record =
        ReadRecord(QVIimBuilder().Text(1, 70, "2024\xc3\xa9").Text(1, 90, "\x1b%G").Bytes());
    EXPECT_EQ(record->GetDateSent(), QString("2024\u00e9"));
}

TEST_F(IimSettingsTest, MalformedUtf8IsReadAsWindowsText) {
    // 0xE9 opens a three-byte UTF-8 sequence, but the data ends there. The text is read as
    // Windows-1252 instead of getting a replacement character.
    auto record = ReadRecord(QVIimBuilder().Text(2, 120, "Caf\xe9").Bytes(), kIptcReadUnicode);
    EXPECT_EQ(record->GetCaption(), QString("Caf\u00e9"));
}

TEST_F(IimSettingsTest, KeptTextDatasetsFollowTheWrittenEncoding) {
    QVAnpaInfo::SetAcknowledgeUnicode(true);
    // Read as Windows-1252; the new caption forces UTF-8 for the whole record.
    auto record =
        ReadRecord(QVIimBuilder().Text(2, 118, "Jos\xe9").Text(2, 200, "\xe9\x01").Bytes());
    // Windows-1252 has no Omega, so this one field moves the whole record to UTF-8, including kept
    // datasets nobody edited.
    record->SetCaption("\u03a9");
    Bytes out;
    EXPECT_TRUE(record->WriteIIMWithEncoding(out, kIptcWriteWindows).switchedToUtf8);
    const Datasets written = Split(out);
    // 0xE9 has to become 0xC3 0xA9, because the mark now covers this dataset as well.
    EXPECT_EQ(Find(written, 2, 118)->data, "Jos\xc3\xa9");
    EXPECT_EQ(Find(written, 2, 200)->data, "\xe9\x01");  // binary stays bytes

    // Read as UTF-8 (marked), written in Mac Roman by choice.
    auto marked =
        ReadRecord(QVIimBuilder().Text(1, 90, "\x1b%G").Text(2, 118, "Jos\xc3\xa9").Bytes());
    Bytes mac;
    EXPECT_FALSE(marked->WriteIIMWithEncoding(mac, kIptcWriteMacRoman).switchedToUtf8);
    // The conversion also works towards a single-byte encoding: é goes from two UTF-8 bytes to
    // 0x8E, and no switch is reported since Mac Roman can hold it.
    EXPECT_EQ(Find(Split(mac), 2, 118)->data, "Jos\x8e");
}

TEST(IimRobustness, TruncationAndBitFlipsNeverBreakTheWriter) {
    // Mixes the kinds of dataset the reader treats differently: versions, the mark, texts,
    // repeated values, the urgency, an extended length, kept datasets and records 13 and 14.
    const Bytes iim = QVIimBuilder()
                          .Number16(1, 0, 4)
                          .Text(1, 90, "\x1b%G")
                          .Text(1, 30, "Other")
                          .Number16(2, 0, 4)
                          .Text(2, 120, "Caption \xc3\xa9")
                          .Text(2, 25, "k1")
                          .Text(2, 25, "k2")
                          .Text(2, 80, "a")
                          .Text(2, 80, "b")
                          .Text(2, 10, "3")
                          .Extended(2, 118, ToBytes("ext"))
                          .Text(3, 10, "r3")
                          .Text(13, 1, "p")
                          .Text(14, 1, "x")
                          .Bytes();
    // Whatever the damage, reading must report no error, which ReadRecord checks, and the output
    // must split into whole datasets, except for a tail that could not be parsed.
    auto check = [](const Bytes& input) {
        auto record = ReadRecord(input);
        Bytes out;
        (void)record->WriteIIM(out);
        Datasets written;
        if (record->GetUnparsedTail().empty()) {
            EXPECT_TRUE(QVIimBuilder::Split(out, written));
        } else {
            // An unparsed tail is copied to the end as it was read, so it is taken off by its
            // length and only the part before it has to split.
            const Bytes head(out.begin(), out.end() - long(record->GetUnparsedTail().size()));
            EXPECT_TRUE(QVIimBuilder::Split(head, written));
        }
    };
    // Runs up to and including the full size, so both empty input and the undamaged sequence are
    // tried.
    for (size_t cut = 0; cut <= iim.size(); ++cut)
        check(Bytes(iim.begin(), iim.begin() + long(cut)));
    // The fixed seed gives the same sequence of flips on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 500; ++round) {
        Bytes flipped = iim;
        // Flips one bit at a time, up to four per round; two flips may hit the same bit and cancel
        // out.
        for (int i = 0; i < 4; ++i)
            flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
        check(flipped);
    }
}

}  // namespace

// Records of other programs: what they wrote and the user did not change goes
// back byte for byte; a changed value is written in the save's own encoding.
struct ForeignCase {
    const char* name;
    Bytes iim;
    // Stands for the reader's setting. It can differ from writeMode, as when Mac Roman text is
    // read and then saved in Windows mode.
    int32_t readMode;
    std::function<void(QVAnpaInfo&)> edit;  // null: nothing changed
    int32_t writeMode;
    std::vector<std::pair<std::string, std::string>> expected;  // "r:d" and its bytes
};

TEST(IimWrite, ForeignDatasetsKeepTheirBytesUnlessChanged) {
    const std::string macRoman = "Z\x9Frich";  // "Zürich" in Mac Roman
    const std::string utf8 = "Z\xC3\xBCrich";
    // An edited text takes the file's line ends if they are uniform: "a\rb" has only CR, so the CR
    // LF and LF of the new caption both become CR. "a\rb\nc" mixes them and gives no style to
    // follow. Unchanged bytes stay even in another encoding than the save's, but not under the
    // UTF-8 mark, where the 0x9F of Mac Roman would be malformed, so ü is written as 0xC3 0xBC.
    const std::vector<ForeignCase> cases = {
        {"a wire service's identifier stays",
         QVIimBuilder().Text(1, 30, "AP").Bytes(),
         kIptcReadWindows,
         nullptr,
         kIptcWriteWindows,
         {{"1:30", "AP"}}},
        {"a record without one gets this program's",
         QVIimBuilder().Text(2, 120, "c").Bytes(),
         kIptcReadWindows,
         nullptr,
         kIptcWriteWindows,
         {{"1:30", "Quorvel"}}},
        {"lone CR and LF survive an unchanged caption",
         QVIimBuilder().Text(2, 120, "a\rb\nc").Text(2, 105, "h\ri").Bytes(),
         kIptcReadWindows,
         nullptr,
         kIptcWriteWindows,
         {{"2:120", "a\rb\nc"}, {"2:105", "h\ri"}}},
        {"a changed caption keeps the file's line ends, the headline stays",
         QVIimBuilder().Text(2, 120, "a\rb").Text(2, 105, "h\ri").Bytes(),
         kIptcReadWindows,
         [](QVAnpaInfo& r) { r.SetCaption("x\r\ny\nz"); },
         kIptcWriteWindows,
         {{"2:120", "x\ry\rz"}, {"2:105", "h\ri"}}},
        {"a caption with mixed line ends is written as given",
         QVIimBuilder().Text(2, 120, "a\rb\nc").Bytes(),
         kIptcReadWindows,
         [](QVAnpaInfo& r) { r.SetCaption("x\r\ny"); },
         kIptcWriteWindows,
         {{"2:120", "x\r\ny"}}},
        {"a record cleared and filled with the same text still writes it as read",
         QVIimBuilder().Text(2, 105, "h\ri").Bytes(),
         kIptcReadWindows,
         [](QVAnpaInfo& r) {
             // Clear empties the fields but not the memory of the bytes they were read from. The
             // headline set next equals the text as read, with its CR turned into CR LF, so the
             // original "h\ri" is written.
             r.Clear();
             r.SetHeadline("h\r\ni");
         },
         kIptcWriteWindows,
         {{"2:105", "h\ri"}}},
        {"Mac Roman without a mark stays Mac Roman",
         QVIimBuilder().Text(2, 90, macRoman).Bytes(),
         kIptcReadMacRoman,
         nullptr,
         kIptcWriteWindows,
         {{"2:90", macRoman}}},
        {"urgency GT stays",
         QVIimBuilder().Text(2, 10, "GT").Bytes(),
         kIptcReadWindows,
         nullptr,
         kIptcWriteWindows,
         {{"2:10", "GT"}}},
        {"a changed urgency is a digit",
         QVIimBuilder().Text(2, 10, "GT").Bytes(),
         kIptcReadWindows,
         [](QVAnpaInfo& r) { r.SetUrgency(2); },
         kIptcWriteWindows,
         {{"2:10", "3"}}},
        {"repeated keywords: only the changed one converts",
         QVIimBuilder().Text(2, 25, "a\rb").Text(2, 25, "c\rd").Bytes(),
         kIptcReadWindows,
         [](QVAnpaInfo& r) { r.GetKeywords()[1] = "e"; },
         kIptcWriteWindows,
         {{"2:25", "a\rb"}, {"2:25", "e"}}},
        {"Mac Roman bytes are not written under the UTF-8 mark",
         QVIimBuilder().Text(2, 90, macRoman).Bytes(),
         kIptcReadMacRoman,
         nullptr,
         kIptcWriteUnicode,
         {{"2:90", utf8}}},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = ReadRecord(c.iim, c.readMode);
        // A row without an edit holds an empty function, and calling that would throw.
        if (c.edit) c.edit(*record);
        Bytes out;
        (void)record->WriteIIMWithEncoding(out, c.writeMode);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& d : Split(out)) {
            const std::string key = std::to_string(d.record) + ":" + std::to_string(d.dataset);
            // Only datasets named in the row are compared, so the versions and the identifier need
            // not be listed each time. All occurrences of a named one are collected, so an
            // unexpected repeat still fails.
            if (std::ranges::any_of(c.expected, [&](const auto& e) { return e.first == key; }))
                got.emplace_back(key, d.data);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(IimRead, UnmarkedTextThatIsUtf8IsReadAsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t mode;
        const char16_t* expected;
    };
    // The setting gives way only when the text is valid UTF-8. 0xFC never occurs in UTF-8, 0x9F
    // cannot start a character, and 0xC3 needs a continuation byte but meets a space, so those
    // three rows stay in the encoding that was set.
    const std::vector<Case> cases = {
        {"UTF-8 under a Windows setting", "Z\xC3\xBCrich", kIptcReadWindows, u"Zürich"},
        {"UTF-8 under a Mac Roman setting", "\xE2\x82\xAC 5", kIptcReadMacRoman, u"€ 5"},
        {"Windows bytes stay Windows", "Z\xFCrich", kIptcReadWindows, u"Zürich"},
        {"Mac Roman bytes stay Mac Roman", "Z\x9Frich", kIptcReadMacRoman, u"Zürich"},
        {"a lone lead byte is no UTF-8", "\xC3 x", kIptcReadWindows, u"\u00C3 x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = ReadRecord(QVIimBuilder().Text(2, 90, c.bytes).Bytes(), c.mode);
        EXPECT_EQ(record->GetCity(), QString::fromUtf16(c.expected));
    }
}
