/*
 * Checks the definition object behind an editor field: its built-in defaults, limits, round trip
 * through a preference space and remembered popup values, and how the asset manager and the text
 * search pick it up. Init takes a field id, binds the definition to a record and dataset and fills
 * in title, limits and popup flags; the tests then change it or read preferences over those
 * defaults. The custom mask code, the popup folder and the info columns live outside a single
 * definition, so tests that touch them use scopes or clean up. The last test compares the defaults
 * of a whole range of ids as text.
 */
#include <gtest/gtest.h>

#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntryControl.h"
#include "editor/tests/EntryTestSupport.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVTestDir.h"

namespace {

// A failed Init is reported with EXPECT, since gtest's fatal assertions work only in functions
// returning void. The definition is returned even then, so a caller's later checks may fail as a
// consequence of the first one.
NimbPtr<QVEntryControl> Definition(int32_t fieldId) {
    auto definition = MakeNimb<QVEntryControl>();
    EXPECT_EQ(definition->Init(fieldId), kNoErr);
    return definition;
}

// The mask code is static and so shared by all definitions of the process. Resetting it in a
// destructor also covers a test that leaves early through a failed ASSERT; otherwise later tests
// would read titles under the wrong key.
struct CustomMaskGuard {
    ~CustomMaskGuard() { QVEntryControl::SetCustomMaskCode(0); }
};

}  // namespace

TEST(EntryControl, FieldTableBindsAndDefaults) {
    struct Case {
        int32_t id;
        int32_t record, dataset;
        // The dataset is padded to two digits, so 2 and 5 give "2:05" while 2 and 120 give
        // "2:120". A field without a dataset has -1 for both numbers and the text "-1:", with
        // nothing after the colon.
        const char* recordDataset;
        // A null title skips the exact comparison for that row; field 70 is checked after the loop
        // only for having some title.
        const char* title;
        int32_t chars, filter;
        bool showPopup, multiSel, remember, hidden;
    };
    const Case cases[] = {
        {1, 2, 120, "2:120", "Caption", 2000, 0, false, true, false, false},
        {10, 2, 5, "2:05", "Object name", 64, 0, true, false, false, false},
        {11, 2, 55, "2:55", "Date", 32, 3, true, false, false, false},
        {18, 2, 10, "2:10", "Prior.", 1, 4, true, false, false, false},
        {19, 2, 25, "2:25", "Keywords", 64, 0, false, true, false, false},
        {20, -1, -1, "-1:", "", 32, 0, true, false, false, false},
        {21, 2, 37, "2:37", "Expiration Date", 32, 3, false, false, false, false},
        {24, 1, 70, "1:70", "Date Sent", 32, 3, false, false, false, false},
        {25, 1, 80, "1:80", "Time Sent", 32, 0, true, false, false, false},
        {33, 15, 33, "15:33", "", 32, 0, true, false, false, false},
        {40, 15, 40, "15:40", "Subcaption", 2000, 0, false, false, false, false},
        {42, 15, 42, "15:42", "Keywords (English)", 64, 0, false, false, false, false},
        {50, 15, 50, "15:50", "Copyright URL", 2000, 0, true, false, true, false},
        {52, 9998, 52, "9998:52", "Label", 32, 0, true, false, false, true},
        {61, 9999, 61, "9999:61", "Date Taken", 32, 3, true, false, false, false},
        {62, 9999, 62, "9999:62", "Time Taken", 32, 5, true, false, false, false},
        {70, 9999, 70, "9999:70", nullptr, 2000, 0, true, false, false, false},
        {72, 9999, 72, "9999:72", "Summary", 32, 0, true, false, false, false},
        {99, -1, -1, "-1:", "", 32, 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Names the field id in each failure of this round, as the checks below are the same lines
        // for every row.
        SCOPED_TRACE(c.id);
        auto definition = Definition(c.id);
        EXPECT_EQ(definition->GetRecord(), c.record);
        EXPECT_EQ(definition->GetDataset(), c.dataset);
        EXPECT_EQ(definition->GetRecordDatasetText(), QString::fromLatin1(c.recordDataset));
        if (c.title) {
            EXPECT_EQ(definition->GetTitle(), QString::fromLatin1(c.title));
        }
        EXPECT_EQ(definition->GetNoOfChars(), c.chars);
        EXPECT_EQ(definition->GetFilter(), c.filter);
        EXPECT_EQ(definition->GetShowPopup(), c.showPopup);
        EXPECT_EQ(definition->GetMultiSelPopup(), c.multiSel);
        EXPECT_EQ(definition->GetRememberValues(), c.remember);
        EXPECT_EQ(definition->IsHidden(), c.hidden);
    }
    EXPECT_FALSE(Definition(11)->IsFilterEnabled());
    EXPECT_FALSE(Definition(70)->GetTitle().isEmpty());
    // The display title puts "Exif" before the title of field 61, while field 52, also bound to a
    // record number outside the IPTC ones, shows its bare title.
    EXPECT_EQ(Definition(61)->GetDisplayTitle(), QStringLiteral("Exif Date Taken"));
    EXPECT_EQ(Definition(52)->GetDisplayTitle(), QStringLiteral("Label"));
    EXPECT_EQ(Definition(18)->GetPopupItems().size(), 8u);
    EXPECT_EQ(Definition(53)->GetPopupItems().size(), 8u);  // five ratings, separator, two
}

TEST(EntryControl, LimitsAndSeparatorStaySound) {
    auto definition = Definition(3);
    // Limits outside 1 to 2000 are pulled to the nearer end instead of being refused: -5 becomes 1
    // and 2001 becomes 2000. Both ends themselves are kept as they are.
    for (auto [set, kept] :
         {std::pair{0, 1}, {-5, 1}, {1, 1}, {2000, 2000}, {2001, 2000}, {99999, 2000}}) {
        definition->SetNoOfChars(set);
        EXPECT_EQ(definition->GetNoOfChars(), kept) << set;
    }
    // An empty separator is refused and the previous one stays, because list items joined with
    // nothing between them could not be split again.
    EXPECT_FALSE(definition->SetSeparator(QString()));
    EXPECT_EQ(definition->GetSeparator(), QStringLiteral(", "));
    EXPECT_TRUE(definition->SetSeparator(QStringLiteral("; ")));
    EXPECT_EQ(definition->GetListSeparator(), QStringLiteral("; "));
    // Mode 0 puts list items on lines of their own: the list separator becomes a line break,
    // although "; " was accepted just before.
    definition->SetListSepMode(0);
    EXPECT_EQ(definition->GetListSeparator(), QStringLiteral("\r\n"));
}

TEST(EntryControl, PreferencesRoundTrip) {
    // Declared first, so it is destroyed last, after every definition of this test.
    CustomMaskGuard guard;
    auto prefs = MakeNimb<NimbPrefSpace>();
    // Nearly every value set below differs from what field 12 starts with (title "City", 32
    // characters, popup shown), so a setting that was not stored would show up as its default
    // after reading.
    auto written = Definition(12);
    written->SetTitle(QStringLiteral("Stadt \u00e9"));
    written->SetSeparator(QStringLiteral(" | "));
    written->SetNoOfChars(77);
    written->SetCompulsory(true);
    written->SetProtected(true);
    written->SetFilter(2);
    written->SetShowPopup(false);
    written->SetMultiSelPopup(true);
    written->SetFixWithDefaultClip(true);
    auto font = std::make_unique<QVEntryControl::FieldFont>();
    font->font = NimbFont(QStringLiteral("DejaVu Sans"), 13, NimbFont::kStyleItalic);
    font->charset = 238;
    written->SetTextEditFont(std::move(font));
    written->WritePrefsTo(*prefs);
    EXPECT_TRUE(prefs->HasKey("QVEntry_12ETitleW"));

    auto read = Definition(12);
    read->ReadPrefsFrom(*prefs);
    EXPECT_EQ(read->GetTitle(), written->GetTitle());
    EXPECT_EQ(read->GetSeparator(), QStringLiteral(" | "));
    EXPECT_EQ(read->GetNoOfChars(), 77);
    EXPECT_TRUE(read->IsCompulsory());
    EXPECT_TRUE(read->IsProtected());
    EXPECT_EQ(read->GetFilter(), 2);
    EXPECT_FALSE(read->GetShowPopup());
    EXPECT_TRUE(read->GetMultiSelPopup());
    EXPECT_TRUE(read->GetFixWithDefaultClip());
    EXPECT_TRUE(read->GetRememberValues());  // the field's default, not stored otherwise
    ASSERT_NE(read->GetTextEditFont(), nullptr);
    EXPECT_EQ(*read->GetTextEditFont(), *written->GetTextEditFont());
    // Only the text edit font was written. A font that was never stored reads back as null, not as
    // some standard font.
    EXPECT_EQ(read->GetDefaultFont(), nullptr);

    // Titles of a custom mask live under their own key.
    QVEntryControl::SetCustomMaskCode(1);
    auto custom = Definition(12);
    custom->ReadPrefsFrom(*prefs);
    // With code 1 the title is looked up under another key, where nothing was stored. The built-in
    // "City" therefore stays, although "Stadt é" is still in the same preferences under the key
    // for code 0.
    EXPECT_EQ(custom->GetTitle(), QStringLiteral("City"));
    // The code stands between the "E" and "Title" of the key. For code 0 no digit is put there, as
    // the key checked after writing shows.
    EXPECT_EQ(custom->TitleKey(), "QVEntry_12E1Title");
}

TEST(EntryControl, StoredValuesOutsideTheirRangeAreMended) {
    auto prefs = MakeNimb<NimbPrefSpace>();
    // The version decides whether a stored title counts. The other values below are read at
    // version 1 as well, so only the title has to wait for the second read.
    prefs->SetInt("QVEntry_3Version", 1);
    prefs->SetWString("QVEntry_3ETitleW", QStringLiteral("Old title"));
    prefs->SetInt("QVEntry_3NoOfChars", 100000);
    prefs->SetWString("QVEntry_3ListSepStringW", QString());
    prefs->SetInt("QVEntry_3ListSep", 7);  // the older key: any non-zero is separator mode
    auto definition = Definition(3);
    definition->ReadPrefsFrom(*prefs);
    EXPECT_EQ(definition->GetTitle(), QStringLiteral("Headline"));  // version 1 titles are ignored
    EXPECT_EQ(definition->GetNoOfChars(), 2000);
    EXPECT_EQ(definition->GetSeparator(), QStringLiteral(", "));
    EXPECT_EQ(definition->GetListSepMode(), 1);

    // Nothing but the version changes before the same definition reads again. The title now
    // arriving proves that its key was right and that the version alone had held it back.
    prefs->SetInt("QVEntry_3Version", 2);
    definition->ReadPrefsFrom(*prefs);
    EXPECT_EQ(definition->GetTitle(), QStringLiteral("Old title"));
}

TEST(EntryControl, DamagedFontRecordsAreIgnored) {
    QVEntryControl::FieldFont font;
    font.font = NimbFont(QStringLiteral("Mono"), 10);
    const QByteArray good = QVEntryControl::FontRecord(font);
    // QByteArray shares its data until one copy is written to, so changing a byte of this copy
    // leaves the good record intact for the other cases.
    QByteArray hugeName = good;
    hugeName[3] = char(0x7F);  // name length far past the record
    struct Case {
        const char* name;
        QByteArray sizeBytes;
        QByteArray record;
    };
    // The constructor taking a length copies the four bytes, so the result stays valid after the
    // parameter is gone.
    auto size4 = [](uint32_t n) {
        return QByteArray(reinterpret_cast<const char*>(&n), 4);  // the test host is little-endian
    };
    // Size and record are stored under separate keys, and each case breaks a different rule. In
    // the first two the size field itself is wrong. In the last three it agrees with the stored
    // bytes, so the damage can only be noticed while the record is taken apart: it ends too early,
    // its name runs past the end, or a byte is left over.
    const Case cases[] = {
        {"size says more than stored", size4(uint32_t(good.size() + 10)), good},
        {"size field not four bytes", QByteArray("\x05", 1), good},
        {"record cut short", size4(uint32_t(good.size() - 3)), good.left(good.size() - 3)},
        {"name length past the end", size4(uint32_t(hugeName.size())), hugeName},
        {"bytes after the record", size4(uint32_t(good.size() + 1)), good + 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prefs = MakeNimb<NimbPrefSpace>();
        prefs->SetBytes("QVEntry_3DefaultFontSize2", c.sizeBytes);
        prefs->SetBytes("QVEntry_3DefaultFontData2", c.record);
        auto definition = Definition(3);
        definition->ReadPrefsFrom(*prefs);
        // A damaged record is dropped as a whole. The field is left without a default font, and
        // nothing is taken over from the part that could still be read.
        EXPECT_EQ(definition->GetDefaultFont(), nullptr);
    }
}

TEST(EntryControl, RememberedValuesAreSortedOnceBelowTheFieldsItems) {
    QVTestDir dir;  // the answers tell whether the popup file was written
    // Created after the directory and so destroyed before it, which ends the redirection of the
    // popup folder first.
    PopupFolderScope folder(dir.Path());
    auto definition = Definition(10);  // starts with its "Today" item
    bool changed = false;
    // An empty value is turned down and leaves no item behind, as the count of four further down
    // confirms.
    EXPECT_FALSE(definition->RememberValue(QString(), changed));
    EXPECT_TRUE(definition->RememberValue(QStringLiteral("Zurich"), changed));
    EXPECT_TRUE(definition->RememberValue(QStringLiteral("Bern"), changed));
    // A value already in the list is not added again, so the answer is false and the changed flag
    // is false as well.
    EXPECT_FALSE(definition->RememberValue(QStringLiteral("Zurich"), changed));
    EXPECT_FALSE(changed);
    const QVPopupItemList& items = definition->GetPopupItems();
    // Four items come from "Today", a separator and two remembered values. Zurich was remembered
    // first, but Bern stands before it because the remembered part is sorted; the field's own item
    // keeps its place on top. The fatal check keeps the indexing below within the list.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].GetKind(), QVPopupItem::kKindToday);
    EXPECT_EQ(items[1].GetKind(), QVPopupItem::kKindSeparator);
    EXPECT_EQ(items[2].GetText(), QStringLiteral("Bern"));
    EXPECT_EQ(items[3].GetText(), QStringLiteral("Zurich"));

    auto plain = Definition(12);  // only custom items: no separator
    EXPECT_TRUE(plain->RememberValue(QStringLiteral("Basel"), changed));
    ASSERT_EQ(plain->GetPopupItems().size(), 1u);
}

TEST(EntryControl, RatingAndLabelTexts) {
    // The text is made and read back rather than spelled out, so the check holds whatever wording
    // the rating texts use. Texts and digits that are no rating give an empty string.
    EXPECT_EQ(QVEntryControl::RatingDigitsFromText(QVEntryControl::RatingText(3)),
              QStringLiteral("3"));
    EXPECT_EQ(QVEntryControl::RatingDigitsFromText(QVEntryControl::RatingText(-1)),
              QStringLiteral("-1"));
    EXPECT_EQ(QVEntryControl::RatingDigitsFromText(QStringLiteral("nonsense")), QString());
    EXPECT_EQ(QVEntryControl::RatingTextFromDigits(QStringLiteral("9")), QString());
    // The argument is a position in the rating popup, not a rating. Positions 0 to 4 are the five
    // ratings, 5 is the separator and so has no value, and 6 is the first item after it, which
    // stands for "0".
    EXPECT_EQ(QVEntryControl::RatingValueText(6), QStringLiteral("0"));
    EXPECT_EQ(QVEntryControl::RatingValueText(5), QString());
    // The 1 is a marker: a known label overwrites it with its colour, while an unknown one such as
    // "Custom" must leave it alone and pass through as its own text.
    uint32_t colour = 1;
    EXPECT_EQ(
        QVEntryControl::LabelValueFromText(QVEntryControl::LabelTextAndColour("Review", &colour)),
        QStringLiteral("Review"));
    EXPECT_EQ(colour, 0xADD8E6u);
    colour = 1;
    EXPECT_EQ(QVEntryControl::LabelTextAndColour(QStringLiteral("Custom"), &colour),
              QStringLiteral("Custom"));
    EXPECT_EQ(colour, 1u);
    EXPECT_EQ(QVEntryControl::LabelValueFromText(QStringLiteral("Custom")),
              QStringLiteral("Custom"));
}

TEST(EntryControl, FieldsBecomeInfoColumnsOfTheAssetManager) {
    auto assets = MakeNimb<QVAssetMgr>();
    ASSERT_EQ(assets->Init(), kNoErr);
    ASSERT_EQ(assets->FinishCreate(), kNoErr);
    // Counting relative to the columns the manager brings along keeps the test independent of how
    // many there are.
    const int32_t builtIn = assets->GetInfoColumnCount();
    for (int32_t id : {1, 20, 61, 72})
        (void)Definition(id);  // columns outlive the definitions here
    // Of the four fields, 1 and 61 add a column each. Field 20 has no dataset to show, and field
    // 72 adds none although it is bound to one.
    EXPECT_EQ(assets->GetInfoColumnCount(), builtIn + 2);
    const QVAssetInfoProvider* caption = assets->FindInfoColumnByKey("IPTC:Record: 2Offset: 120");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetLabel(), QStringLiteral("Caption"));
    EXPECT_NE(assets->FindInfoColumnByKey("Exif:Record: 9999Offset: 61"), nullptr);

    // Creating this definition adds a column of its own, so there are now builtIn + 3. Its popup
    // lists "Today" and the builtIn + 2 earlier columns, which happens to be the same number.
    auto objectName = Definition(10);
    const QVPopupItemList& items = objectName->GetPopupItems();
    // "Today", then every column that existed before field 10's own.
    ASSERT_EQ(items.size(), size_t(assets->GetInfoColumnCount()));
    EXPECT_EQ(items.back().GetKind(), QVPopupItem::kKindAssetInfo);
    EXPECT_EQ(items.back().GetKey(), "Exif:Record: 9999Offset: 61");
    assets->RemoveAllInfoColumns();
}

TEST(EntryControl, FindTextSearchesTheFieldsOfTheDefinitions) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    record->SetCaption("A cat and a concat");
    record->GetKeywords() = {"cat", "dog"};
    record->SetSubcaption("Cat");
    // The first number asks for matching case and the second for whole words, so this search takes
    // "cat" in any case but not the end of "concat".
    const QVAnpaSearch search{0, 1, "CAT"};
    int32_t outRecord = 0, outDataset = 0, count = 0, index = 0;
    // The search is static and takes its fields from the definitions of a manager. None exists
    // yet, so nothing is found although the record holds the word.
    EXPECT_FALSE(QVEditorMgr::FindText(*record, search, 1, outRecord, outDataset, count, index));

    auto manager = MakeNimb<QVEditorMgr>();
    ASSERT_EQ(manager->Init(), kNoErr);
    for (int32_t id : {1, 20, 19, 40}) (void)manager->GetOrCreateDefinition(id);
    EXPECT_EQ(manager->GetDefinitionCount(true), 4);
    // The picture field has no text to search.
    ASSERT_EQ(manager->GetSearchFields().size(), size_t(3));
    // The second match is wanted. The caption gives one, as "concat" is not a whole word, and the
    // first keyword gives the other: dataset 25, item 0, count 2.
    EXPECT_TRUE(QVEditorMgr::FindText(*record, search, 2, outRecord, outDataset, count, index));
    EXPECT_EQ(outRecord, 2);
    EXPECT_EQ(outDataset, 25);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 2);
    count = 0;
    // Matching case now, "Cat" is neither in the caption nor in the keywords, so the first match
    // is the subcaption in 15:40.
    EXPECT_TRUE(
        QVEditorMgr::FindText(*record, {1, 0, "Cat"}, 1, outRecord, outDataset, count, index));
    EXPECT_EQ(outRecord, 15);
    EXPECT_EQ(outDataset, 40);
}

namespace {
// One line of what a definition starts with, naming only what differs from
// a field without defaults of its own.
std::string DescribeDefaults(int32_t fieldId) {
    auto definition = Definition(fieldId);
    std::string line = std::to_string(fieldId) + " \"" + definition->GetTitle().toStdString() + '"';
    if (definition->GetNoOfChars() != QVEntryControl::kDefaultChars)
        line += " chars " + std::to_string(definition->GetNoOfChars());
    if (!definition->IsNoOfCharEnabled()) line += " count-locked";
    if (definition->GetFilter() != QVEntryControl::kFilterNone)
        line += " filter " + std::to_string(definition->GetFilter());
    if (!definition->IsFilterEnabled()) line += " filter-locked";
    line += " popup ";
    line += definition->GetShowPopup() ? 'S' : '-';
    line += definition->GetEditablePopup() ? 'E' : '-';
    line += definition->GetHashPopup() ? 'H' : '-';
    line += definition->GetOnlyPopup() ? 'O' : '-';
    line += definition->GetMultiSelPopup() ? 'M' : '-';
    if (definition->GetRememberValues()) line += " remember";
    if (definition->IsHidden()) line += " hidden";
    // None of the expected lines holds "other", so this one condition pins seven settings for
    // every field in the range: not compulsory, not protected, list mode on, separator mode 1,
    // separator ", " and so on.
    if (definition->IsCompulsory() || definition->IsProtected() || !definition->IsListMode() ||
        definition->GetListSepMode() != 1 || definition->GetSeparator() != ", " ||
        definition->GetFixWithDefaultClip())
        line += " other";
    if (!definition->GetPopupItems().empty()) {
        line += " items";
        // Items appear by the number of their kind: 3 is "Today" in field 10, and the 1 between
        // the ratings is the separator.
        for (const QVPopupItem& item : definition->GetPopupItems())
            line += ' ' + std::to_string(item.GetKind());
    }
    return line;
}
}  // namespace

// The raw string needs its own delimiter because titles such as "Caption (English)" hold a
// parenthesis followed by a quote, which would end a plain one.
TEST(EntryControl, EveryFieldStartsWithItsDefaults) {
    // Every field that has defaults of its own, as the field list gave them;
    // all other ids start plain. Popup flags: Shown, Editable, Hash
    // (type-ahead), Only the listed values, Multiple selection.
    const std::string expected = R"fields(0 "Version" popup SEH--
1 "Caption" chars 2000 popup ----M
2 "Writer/Editor" popup SEH-- remember
3 "Headline" chars 256 popup SEH--
4 "Hints" chars 256 popup SEH-M
5 "Author" popup SEH-- remember
6 "Title" popup SEH--
7 "Credit" popup SEH-- remember
8 "Source" popup SEH--
9 "Copyright" popup SEH-- remember
10 "Object name" chars 64 popup SEH-- items 3
11 "Date" count-locked filter 3 filter-locked popup SEH--
12 "City" popup SEH-- remember
13 "Province" popup SEH-- remember
14 "Country" chars 64 popup SEH-- remember
15 "Transmission" popup SEH-- remember
16 "Category" chars 3 popup SEH-- remember
17 "Supplementary" popup SEH-M
18 "Prior." chars 1 filter 4 popup S--O- items 0 0 0 0 0 0 0 0
19 "Keywords" chars 64 popup ----M
21 "Expiration Date" filter 3 popup -EH--
22 "Audio Outcue" popup SEH--
23 "Edit Status" chars 64 popup SEH--
24 "Date Sent" filter 3 popup -EH--
25 "Time Sent" popup SEH--
26 "Digital Creation Date" filter 3 popup -EH--
27 "Sublocation" popup SEH--
28 "Originated Program" popup SEH--
29 "Fixture Identifier" popup SEH--
40 "Subcaption" chars 2000 popup -----
41 "Caption (English)" chars 2000 popup -----
42 "Keywords (English)" chars 64 popup -----
50 "Copyright URL" chars 2000 popup SEH-- remember
52 "Label" popup S--O- hidden items 0 0 0 0 0 1 0
53 "Rating" popup S--O- hidden items 0 0 0 0 0 1 0 0
61 "Date Taken" filter 3 popup SEH--
62 "Time Taken" filter 5 popup SEH--
63 "Date Modified" filter 3 popup SEH--
64 "Time Modified" filter 5 popup SEH--
65 "Date Digitized" filter 3 popup SEH--
66 "Time Digitized" filter 5 popup SEH--
67 "Artist" chars 64 popup SEH--
68 "Photographer" chars 64 popup SEH--
69 "Editor" chars 64 popup SEH--
70 "Image Descr." chars 2000 popup SEH--
71 "User Comment" chars 2000 popup SEH--
72 "Summary" popup SEH--
)fields";
    std::string fields;
    // The range starts below the first id and goes past the last listed one, so a field that gains
    // defaults by mistake adds a line and fails. Ids equal to the plain line are left out; 33 is
    // among them, since the line does not tell which dataset a field is bound to.
    for (int32_t id = -1; id <= 80; ++id) {
        const std::string line = DescribeDefaults(id);
        if (line != std::to_string(id) + R"( "" popup SEH--)") fields += line + '\n';
    }
    EXPECT_EQ(fields, expected);
}
