// The IIM of a save over the IIM the file holds: the datasets of values the
// user did not change come back byte for byte and in their order, whatever
// their length, zone or encoding; the changed ones take their place (or join
// the end of their record) and only they are cut to their IIM maxima.
// Values the other form won at the read replace differing ones in place.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"
#include "tests/support/QVIimBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file's IIM as another program wrote it: a keyword before the caption,
// a By-line of 33 bytes and a Category of 6 where IIM allows 32 and 3, a
// TimeCreated with its zone, a Windows-1252 city and a dataset of record 3.
Bytes FileIim() {
    return QVIimBuilder()
        .Number16(1, 0, 4)
        .Number16(2, 0, 4)
        .Text(2, 25, "harbour")
        .Text(2, 80, "Bartholomew Fitzgerald-Pennington")
        .Text(2, 15, "Things")
        .Text(2, 120, "Ferry at dawn")
        .Text(2, 55, "20110825")
        .Text(2, 60, "000000+0000")
        .Text(2, 90, "Z\xFCrich")
        .Text(3, 10, "x")
        .Bytes();
}

std::vector<std::string> Order(const Bytes& iim) {
    std::vector<QVIimBuilder::Dataset> datasets;
    EXPECT_TRUE(QVIimBuilder::Split(iim, datasets));
    return QVIimBuilder::Order(datasets);
}

std::string DataOf(const Bytes& iim, uint8_t record, uint8_t dataset) {
    std::vector<QVIimBuilder::Dataset> datasets;
    (void)QVIimBuilder::Split(iim, datasets);
    for (const auto& d : datasets)
        if (d.record == record && d.dataset == dataset) return d.data;
    return "<none>";
}

}  // namespace

TEST(IimForSave, UntouchedDatasetsKeepTheirBytesAndPlaces) {
    const Bytes file = FileIim();
    const std::vector<std::string> fileOrder = Order(file);
    struct Case {
        const char* name;
        std::function<void(QVAnpaInfo&)> edit;
        std::vector<std::string> order;                         // empty: the file's
        std::vector<std::pair<std::string, std::string>> data;  // "r:d" and its bytes
        QStringList cut;
    };
    const Case cases[] = {
        {"nothing changed", [](QVAnpaInfo&) {}, {}, {}, {}},
        {"values another form gave, noted as shown",
         [](QVAnpaInfo& r) {
             // As when XMP won the read: a value the file holds otherwise is
             // brought in step in its place; one over the IIM maximum keeps
             // the file's bytes, as nobody typed it to be cut; a time
             // without its zone says the same as the file's; a value the
             // file lacks stays out.
             r.SetCity(QStringLiteral("Bern"));
             r.SetCategory(QStringLiteral("Others"));
             r.SetKeptTexts(60, {QStringLiteral("000000")});
             r.SetTransmissionReference(QStringLiteral("What is a transmission reference?"));
             r.NoteValuesShown();
         },
         {},
         {{"2:90", "Bern"}, {"2:15", "Things"}, {"2:60", "000000+0000"}, {"2:103", "<none>"}},
         {}},
        {"headline added at the end of record 2",
         [](QVAnpaInfo& r) { r.SetHeadline(QStringLiteral("Ferry")); },
         {"1:0", "2:0", "2:25", "2:80", "2:15", "2:120", "2:55", "2:60", "2:90", "2:105", "3:10"},
         {{"2:105", "Ferry"}, {"2:80", "Bartholomew Fitzgerald-Pennington"}, {"2:15", "Things"}},
         {}},
        {"a changed By-line is cut in its place",
         [](QVAnpaInfo& r) { r.SetByline(QString(40, u'b')); },
         {},
         {{"2:80", std::string(32, 'b')}, {"2:15", "Things"}},
         {"2:80 By-line"}},
        {"a removed keyword goes",
         [](QVAnpaInfo& r) { r.GetKeywords().clear(); },
         {"1:0", "2:0", "2:80", "2:15", "2:120", "2:55", "2:60", "2:90", "3:10"},
         {},
         {}},
        {"a text Windows-1252 cannot hold makes the record UTF-8",
         [](QVAnpaInfo& r) { r.SetCaption(QString::fromUtf8("F\xC3\xA4hre \xCE\xA9")); },
         {"1:0", "1:90", "2:0", "2:25", "2:80", "2:15", "2:120", "2:55", "2:60", "2:90", "3:10"},
         {{"1:90", "\x1B%G"},
          {"2:120", "F\xC3\xA4hre \xCE\xA9"},
          {"2:90", "Z\xC3\xBCrich"},
          {"2:80", "Bartholomew Fitzgerald-Pennington"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        ASSERT_EQ(record->ReadIIMWithEncoding(file, kIptcReadWindows), kNoErr);
        c.edit(*record);
        Bytes out;
        (void)record->WriteIIMForSave(file, out);
        if (c.order.empty() && c.data.empty()) {
            EXPECT_EQ(out, file);
        }
        EXPECT_EQ(Order(out), c.order.empty() ? fileOrder : c.order);
        for (const auto& [key, data] : c.data) {
            const size_t colon = key.find(':');
            EXPECT_EQ(DataOf(out, uint8_t(std::stoi(key.substr(0, colon))),
                             uint8_t(std::stoi(key.substr(colon + 1)))),
                      data)
                << key;
        }
        EXPECT_EQ(record->GetCutFields(), c.cut);
        // A second save of what was saved changes nothing.
        record->NoteValuesShown();
        Bytes again;
        (void)record->WriteIIMForSave(out, again);
        EXPECT_EQ(again, out);
    }
}

// A date or time another form gave says what the file holds when their
// parts agree: blanks around them, an unknown month or day, and a fraction
// or zone only one of them gives make no difference. Anything off the IIM
// form (other digits, a mark without its digits, a short zone) compares as
// plain text.
TEST(IimForSave, DatesAndTimesCompareComponentWise) {
    struct Case {
        const char* name;
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    const Case dates[] = {
        {"the same date", u"20110825", u"20110825", true},
        {"blanks around one", u" 20110825\n", u"20110825", true},
        {"an unknown day", u"20110800", u"20110825", true},
        {"an unknown month and day", u"20110000", u"20111231", true},
        {"another day", u"20110826", u"20110825", false},
        {"another year", u"20120000", u"20110000", false},
        {"seven digits", u"2011082", u"2011082 ", false},
        {"Arabic-Indic digits", u"\u0662\u0660\u0661\u0661\u0660\u0668\u0662\u0665", u"20110825",
         false},
        {"an unknown day against another form", u"20110800", u"2011-08-25", false},
        {"the same text off the form", u"2011-08-25", u"2011-08-25", true},
    };
    const Case times[] = {
        {"the same time", u"120000", u"120000", true},
        {"one of them blank", u"  ", u"120000", true},
        {"a zone only one gives", u"120000+0100", u"120000", true},
        {"a fraction only one gives", u"120000,5+0100", u"120000+0100", true},
        {"a comma or a point", u"120000,5", u"120000.5", true},
        {"another zone", u"120000+0100", u"120000-0100", false},
        {"another fraction", u"120000.5", u"120000.50", false},
        {"another second", u"120001", u"120000 ", false},
        {"a mark without digits", u"120000.", u"120000", false},
        {"a short zone", u"120000+010", u"120000", false},
        {"seven digits", u"1200001", u"120000", false},
        {"full-width digits", u"\uFF11\uFF12\uFF10\uFF10\uFF10\uFF10", u"120000", false},
        {"the same text off the form", u"12:00:00", u"12:00:00", true},
    };
    using Same = bool (*)(const NimbWString&, const NimbWString&);
    const std::pair<std::span<const Case>, Same> tables[] = {{dates, &QVAnpaInfo::SameIimDate},
                                                             {times, &QVAnpaInfo::SameIimTime}};
    for (const auto& [table, same] : tables) {
        for (const Case& c : table) {
            SCOPED_TRACE(c.name);
            const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
            EXPECT_EQ(same(a, b), c.same);
            EXPECT_EQ(same(b, a), c.same);
        }
    }
}

// A file without IIM gets only record 2 for a new value: its version and
// the value, and no envelope the user did not ask for.
TEST(IimForSave, NewIimHoldsOnlyWhatChanged) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    record->NoteValuesShown();
    record->SetHeadline(QStringLiteral("Ferry"));
    Bytes out;
    (void)record->WriteIIMForSave({}, out);
    EXPECT_EQ(Order(out), (std::vector<std::string>{"2:0", "2:105"}));
    EXPECT_TRUE(record->HasChangedValues());
    record->NoteValuesShown();
    EXPECT_FALSE(record->HasChangedValues());
}

// A value the save leaves as the file holds it (too long to be brought in
// step, and not changed) still tells, as every write does, that it is too
// long for one dataset.
TEST(IimForSave, AnUntouchedTextTooLongForOneDatasetTellsItsCut) {
    struct Case {
        const char* name;
        qsizetype length;
        bool textCut;
    };
    const Case cases[] = {
        {"longer than one dataset holds", 70000, true},
        {"over its IIM maximum only", 3000, false},
    };
    const Bytes file = FileIim();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        ASSERT_EQ(record->ReadIIMWithEncoding(file, kIptcReadWindows), kNoErr);
        record->SetCaption(QString(c.length, u'a'));
        record->NoteValuesShown();
        Bytes out;
        EXPECT_EQ(record->WriteIIMForSave(file, out).textCut, c.textCut);
        EXPECT_EQ(out, file);
    }
}

// The caption and the values noted as shown share one set of values until
// one of them changes: each way of changing the caption counts as a change
// and leaves the noted values, and a copy taken before, as they were read.
TEST(IimForSave, EditsAfterANoteLeaveTheNotedValues) {
    const auto summary = [](const QVAnpaInfo& r) {
        NimbWString city;
        (void)r.GetApplicationValue(city, 90, nullptr);
        const QStringList* more = r.GetRepeatedValues(80);
        const QVAnpaInfo::Bytes* data = r.GetPrivateData();
        return QStringList{r.GetCaption(),
                           r.GetKeywords().join(u','),
                           more ? more->join(u',') : QString(),
                           city,
                           r.GetCustomText30(),
                           data ? QString::number(data->size()) : QString()}
            .join(u'|');
    };
    struct Case {
        const char* name;
        std::function<void(QVAnpaInfo&)> edit;
    };
    const std::vector<Case> cases = {
        {"caption", [](QVAnpaInfo& r) { r.SetCaption(QStringLiteral("Ferry at dusk")); }},
        {"keyword list", [](QVAnpaInfo& r) { r.GetKeywords().append(QStringLiteral("sea")); }},
        {"further by-line",
         [](QVAnpaInfo& r) { r.GetRepeatedValues(80)->append(QStringLiteral("Ann")); }},
        {"city by dataset",
         [](QVAnpaInfo& r) { (void)r.SetApplicationValue(QStringLiteral("Basel"), 90, nullptr); }},
        {"custom text", [](QVAnpaInfo& r) { r.SetCustomText30(QStringLiteral("note")); }},
        {"record 13",
         [](QVAnpaInfo& r) {
             (void)r.SetPrivateData(Bytes{1, 2});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        ASSERT_EQ(record->ReadIIM(FileIim()), kNoErr);
        ASSERT_FALSE(record->HasChangedValues());
        const QString read = summary(*record);
        const NimbPtr<QVAnpaInfo> copy = record->CopyOfValues();
        c.edit(*record);
        EXPECT_NE(summary(*record), read);
        EXPECT_TRUE(record->HasChangedValues());
        ASSERT_NE(record->GetShownValues(), nullptr);
        EXPECT_EQ(summary(*record->GetShownValues()), read);
        EXPECT_EQ(summary(*copy), read);
    }
}

// Repeats of a dataset interleaved with others, in the encodings several
// programs leave in one block: each occurrence an edit leaves alone comes
// back as its own bytes, whichever occurrence the user changed, and a text
// read as UTF-8 in a block without the mark is recognised as the same text.
TEST(IimForSave, InterleavedRepeatsInMixedEncodingsKeepTheirBytes) {
    const Bytes file = QVIimBuilder()
                           .Number16(2, 0, 4)
                           .Text(2, 25, "Z\xC3\xBCrich")
                           .Text(2, 80, "Anna")
                           .Text(2, 25, "M\xFCnchen")
                           .Text(2, 120, "Line one\nline two")
                           .Text(2, 80, "Bj\xF6rn")
                           .Text(2, 25, "Zurich")
                           .Text(2, 80, "Anna")
                           .Text(2, 25, "Z\xC3\xBCrich")
                           .Bytes();
    // The bytes of each dataset's occurrences in order, by "r:d", less the
    // given occurrence of one (a changed value gathers the occurrences of its
    // dataset in one place, so only the order within a dataset is kept).
    using Keyed = std::map<std::string, std::vector<std::string>>;
    auto without = [](const Bytes& iim, const std::string& key, size_t occurrence) {
        std::vector<QVIimBuilder::Dataset> datasets;
        EXPECT_TRUE(QVIimBuilder::Split(iim, datasets));
        Keyed out;
        std::string left = "<none>";
        for (const auto& d : datasets) {
            const std::string name = std::to_string(d.record) + ":" + std::to_string(d.dataset);
            if (name == key && out[name].size() == occurrence && left == "<none>")
                left = d.data;
            else
                out[name].push_back(d.data);
        }
        return std::make_pair(out, left);
    };
    struct Case {
        const char* name;
        std::function<void(QVAnpaInfo&)> edit;
        std::string key;  // the occurrence changed ("" none)
        size_t occurrence;
        std::string written;  // its bytes after the save
    };
    const Case cases[] = {
        {"nothing changed", [](QVAnpaInfo&) {}, "", 0, ""},
        {"the second keyword", [](QVAnpaInfo& r) { r.GetKeywords()[1] = QStringLiteral("Munich"); },
         "2:25", 1, "Munich"},
        {"the last keyword, a duplicate of the first",
         [](QVAnpaInfo& r) { r.GetKeywords()[3] = QStringLiteral("Zug"); }, "2:25", 3, "Zug"},
        {"a repeated By-line",
         [](QVAnpaInfo& r) { (*r.GetRepeatedValues(80))[0] = QStringLiteral("Bo"); }, "2:80", 1,
         "Bo"},
        {"the caption", [](QVAnpaInfo& r) { r.SetCaption(QStringLiteral("One line")); }, "2:120", 0,
         "One line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        ASSERT_EQ(record->ReadIIMWithEncoding(file, kIptcReadWindows), kNoErr);
        ASSERT_EQ(record->GetKeywords().value(0), QString::fromUtf8("Z\xC3\xBCrich"));
        ASSERT_EQ(record->GetKeywords().value(1), QString::fromUtf8("M\xC3\xBCnchen"));
        c.edit(*record);
        Bytes out;
        (void)record->WriteIIMForSave(file, out);
        if (c.key.empty()) {
            EXPECT_EQ(out, file);
            continue;
        }
        const auto [fileRest, fileLeft] = without(file, c.key, c.occurrence);
        const auto [outRest, outLeft] = without(out, c.key, c.occurrence);
        EXPECT_EQ(outRest, fileRest);
        EXPECT_EQ(outLeft, c.written);
    }
}
