/*
 * Runs editor entries through loading, typing, undo, popup choice, find and replace, and writing
 * back to IPTC and Exif records. A manager holds one definition per field id, and a mask owns the
 * entries, which follow the definition of their field; a limit or filter changed there counts for
 * every entry of that field. Values go from a record through LoadEntries into the texts, are
 * edited there, and return through WriteEntries, which leaves untouched fields as they were and
 * adds a message for each value it refuses. Helpers at the top build records from bytes and read
 * them back for comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/QVClipboard.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "tests/support/QVIimBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parses real IIM bytes instead of calling setters, so loading starts from what a file would hold.
// Failures are reported without stopping, since the function returns a value.
NimbPtr<QVAnpaInfo> ReadRecord(const Bytes& iim) {
    auto record = MakeNimb<QVAnpaInfo>();
    EXPECT_EQ(record->Init(), kNoErr);
    EXPECT_EQ(record->ReadIIM(iim), kNoErr);
    return record;
}

Bytes Write(QVAnpaInfo& record) {
    Bytes out;
    (void)record.WriteIIM(out);
    return out;
}

NimbPtr<QVExifInfo> NewExif() {
    auto exif = MakeNimb<QVExifInfo>();
    EXPECT_EQ(exif->Init(), kNoErr);
    return exif;
}

// A field that is absent leaves the text empty, so the tests read an empty result as a removed
// tag.
NimbWString ExifText(const QVExifInfo& exif, int32_t fieldId) {
    NimbWString text;
    (void)exif.GetFieldTextW(uint16_t(fieldId), QVEntryValue::kExifKindExif, &text);
    return text;
}

// The stored Copyright bytes up to the terminating zero (the text form stops
// at the zero byte between photographer and editor).
std::string CopyrightBytes(const QVExifInfo& exif) {
    const QVTiffEntry* entry = exif.FindEntry(33432, QVEntryValue::kExifKindInfo);
    // A removed entry can still be found in the list with its data, so its mark has to be checked
    // as well as the pointer.
    if (!entry || entry->IsRemoved()) return {};
    // Built from a range and not from a C string, so the zero between the two names survives. Only
    // zeros at the end are dropped: "Ann", zero, "Bob", zero becomes seven bytes.
    std::string bytes(entry->GetData().begin(), entry->GetData().end());
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

class EntryModelTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, which could not work without an
    // initialised manager.
    void SetUp() override { ASSERT_EQ(iManager->Init(), kNoErr); }
    // The mask takes ownership, and the returned pointer is only borrowed: it must not be used
    // once the mask has gone.
    QVEntryModel* Add(int32_t fieldId) {
        return iMask.AddEntry(std::make_unique<QVEntryModel>(fieldId), iManager.get());
    }
    // Declared before the mask and therefore destroyed after it, so the manager is still there
    // while the entries go.
    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    QVEntryMask iMask;
};

// One single-valued IPTC field: where it is stored, what the bytes hold at first and what the user
// changes it to. Repeated datasets such as keywords are handled outside this table.
struct FieldCase {
    int32_t id;
    uint8_t record, dataset;
    std::string stored;  // "" leaves the dataset out
    const char* edited;
};

const std::vector<FieldCase>& IptcCases() {
    static const std::vector<FieldCase> cases = {
        {1, 2, 120, "a caption, in lower case", "New caption"},
        {2, 2, 122, "writer", "Writer two"},
        {3, 2, 105, std::string(300, 'h'), "Short headline"},  // longer than its limit 256
        {4, 2, 40, "hints", "More hints"},
        {5, 2, 80, "byline", "Byline two"},
        {6, 2, 85, "title", "Title two"},
        {7, 2, 110, "credit", "Credit two"},
        {8, 2, 115, "source", "Source two"},
        {9, 2, 116, "(c) someone", "(c) else"},
        {10, 2, 5, "object", "Object two"},
        {11, 2, 55, "20240305", "20231224"},
        {12, 2, 90, "city", "Town"},
        {13, 2, 95, "province", "State"},
        {14, 2, 101, "country", "Land"},
        {15, 2, 103, "ref", "Ref two"},
        {16, 2, 15, "abcd", "XYZ"},  // longer than 3, in lower case under a capitals filter
        {18, 2, 10, "3", "5"},
        {21, 2, 37, "20250101", "20260202"},
        {22, 2, 154, "outcue", "Outcue two"},
        {23, 2, 7, "status", "Status two"},
        {24, 1, 70, "20240101", "20240229"},
        {25, 1, 80, "101112+0100", "090000+0000"},
        {26, 2, 62, "20240305", "20240306"},
        {27, 2, 92, "subloc", "Subloc two"},
        {28, 2, 65, "program", "Program two"},
        {29, 2, 22, "fixture", "Fixture two"},
    };
    return cases;
}

Bytes CaseBytes() {
    QVIimBuilder builder;
    // Dataset 0 of records 1 and 2 is the version number that IIM puts at the start of each
    // record.
    builder.Number16(1, 0, 4).Number16(2, 0, 4);
    for (const FieldCase& c : IptcCases()) {
        if (!c.stored.empty()) builder.Text(c.record, c.dataset, c.stored);
    }
    // IIM stores a list by repeating its dataset, one value each. The second keyword contains the
    // list separator, and the third, at 70 characters, is over the field's 64, so both must
    // survive an untouched save.
    builder.Text(2, 25, "one").Text(2, 25, "two, with comma").Text(2, 25, std::string(70, 'k'));
    builder.Text(2, 20, "sup");
    return builder.Bytes();
}

}  // namespace

TEST_F(EntryModelTest, IptcFieldsRoundTripThroughRealBytes) {
    auto record = ReadRecord(CaseBytes());
    // The reference is what the record itself writes, not the builder's bytes. A later difference
    // can then only come from the mask.
    const Bytes original = Write(*record);
    for (const FieldCase& c : IptcCases()) Add(c.id);
    QVEntryModel* keywords = Add(19);
    Add(17);
    // The capitals filter is set before loading to show that it works on typing alone: "abcd"
    // still has to appear in lower case.
    iManager->GetOrCreateDefinition(16)->SetFilter(QVEntryControl::kFilterCapitalization);
    iMask.LoadEntries(record.get(), nullptr);

    for (const FieldCase& c : IptcCases()) {
        SCOPED_TRACE(c.id);
        QVEntryModel* entry = iMask.FindEntry(c.id);
        EXPECT_EQ(entry->GetText(), QString::fromStdString(c.stored));  // shown exactly as stored
        EXPECT_FALSE(entry->IsEdited());
    }
    // Values over the limit are marked, not cut: 300 characters against 256 here, then 4 against
    // 3, and for the keywords one item of 70 against 64.
    EXPECT_TRUE(iMask.FindEntry(3)->IsOverLimit());
    EXPECT_TRUE(iMask.FindEntry(16)->IsOverLimit());
    EXPECT_FALSE(iMask.FindEntry(1)->IsOverLimit());
    EXPECT_TRUE(keywords->IsOverLimit());
    EXPECT_FALSE(iMask.IsModified());

    // Untouched entries leave every byte as the file had it.
    QStringList messages;
    ASSERT_TRUE(iMask.WriteEntries(record.get(), nullptr, messages));
    EXPECT_EQ(Write(*record), original);

    // From here on every field of the table is edited, while field 17 stays untouched to show that
    // an edit elsewhere does not disturb it.
    for (const FieldCase& c : IptcCases())
        iMask.FindEntry(c.id)->SetText(QString::fromLatin1(c.edited));
    keywords->SetText(QStringLiteral("alpha, beta"));
    EXPECT_TRUE(iMask.IsModified());
    ASSERT_TRUE(iMask.WriteEntries(record.get(), nullptr, messages))
        << messages.join(" ").toStdString();

    std::vector<QVIimBuilder::Dataset> datasets;
    ASSERT_TRUE(QVIimBuilder::Split(Write(*record), datasets));
    // Collects every value of a dataset in the order written, so that a value added twice or a
    // list out of order is noticed.
    auto find = [&](uint8_t rec, uint8_t set) {
        std::vector<std::string> values;
        for (const auto& d : datasets) {
            if (d.record == rec && d.dataset == set) values.push_back(d.data);
        }
        return values;
    };
    for (const FieldCase& c : IptcCases()) {
        SCOPED_TRACE(c.id);
        const std::vector<std::string> values = find(c.record, c.dataset);
        // Exactly one value means that the new text replaced the old dataset instead of being
        // added beside it. It also guards the access to the first value.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], c.edited);
    }
    // Two values replace the three that were loaded; none of the old ones is left over.
    EXPECT_EQ(find(2, 25), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(find(2, 20), (std::vector<std::string>{"sup"}));  // untouched list kept
}

TEST_F(EntryModelTest, ProgramOwnFieldsRoundTrip) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    record->SetCustomText33(QStringLiteral("custom"));
    record->SetCopyrightUrl(QStringLiteral("https://example.org"));
    record->SetLabel(QStringLiteral("Review"));
    record->SetRating(QStringLiteral("4"));
    record->GetKeywordsEnglish() = QStringList{"en1", "en2"};
    for (int32_t id : {33, 50, 52, 53, 42}) Add(id);
    iMask.LoadEntries(record.get(), nullptr);
    EXPECT_EQ(iMask.FindEntry(52)->GetText(), QString());  // hidden fields load nothing
    iManager->GetOrCreateDefinition(52)->SetHidden(false);
    iManager->GetOrCreateDefinition(53)->SetHidden(false);
    // Showing a field does not fetch its value. The first load skipped both, so the record has to
    // be loaded again.
    iMask.LoadEntries(record.get(), nullptr);
    EXPECT_EQ(iMask.FindEntry(33)->GetText(), QStringLiteral("custom"));
    EXPECT_EQ(iMask.FindEntry(52)->GetText(), QStringLiteral("Review"));
    // The entry's text is the stored value, while the shown text is the wording made from it. Both
    // fields keep these apart, so the record receives "4" and not the rating's display form.
    EXPECT_EQ(iMask.FindEntry(52)->GetShownText(), QVEntryControl::LabelTextAndColour("Review"));
    EXPECT_EQ(iMask.FindEntry(53)->GetShownText(), QVEntryControl::RatingText(4));
    EXPECT_EQ(iMask.FindEntry(42)->GetText(), QStringLiteral("en1, en2"));

    iMask.FindEntry(53)->ChoosePopupItem(1);  // the second rating item: two stars
    iMask.FindEntry(33)->SetText(QStringLiteral("changed"));
    QStringList messages;
    ASSERT_TRUE(iMask.WriteEntries(record.get(), nullptr, messages));
    EXPECT_EQ(record->GetRating(), QStringLiteral("2"));
    EXPECT_EQ(record->GetCustomText33(), QStringLiteral("changed"));
    // The label was loaded but not edited, so the write leaves it as it was.
    EXPECT_EQ(record->GetLabel(), QStringLiteral("Review"));
}

TEST_F(EntryModelTest, ExifFieldsLoadAndWriteWholeDateTimes) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    auto exif = NewExif();
    ASSERT_TRUE(exif->SetFieldTextW(61, 2, QStringLiteral("2024:03:05 10:11:12")));
    // The length is given because the literal holds a zero byte: without it the string would end
    // after "Ann". Photographer and editor share this one value, three bytes, a zero and three
    // more.
    ASSERT_TRUE(exif->SetFieldText(68, 2, std::string("Ann\0Bob", 7)));
    ASSERT_TRUE(exif->SetFieldTextW(67, 2, QStringLiteral("Artist")));
    for (int32_t id : {61, 62, 65, 67, 68, 69}) Add(id);
    iMask.LoadEntries(record.get(), exif.get());
    // One tag feeds two entries: field 61 takes the date without its colons, field 62 the time.
    EXPECT_EQ(iMask.FindEntry(61)->GetText(), QStringLiteral("20240305"));
    EXPECT_EQ(iMask.FindEntry(62)->GetText(), QStringLiteral("10:11:12"));
    EXPECT_EQ(iMask.FindEntry(68)->GetText(), QStringLiteral("Ann"));
    EXPECT_EQ(iMask.FindEntry(69)->GetText(), QStringLiteral("Bob"));

    iMask.FindEntry(61)->SetText(QStringLiteral("20240306"));
    iMask.FindEntry(69)->SetText(QStringLiteral("Cid"));
    iMask.FindEntry(67)->SetText(QString());
    QStringList messages;
    ASSERT_TRUE(iMask.WriteEntries(record.get(), exif.get(), messages));
    // Only the date was edited, and the time comes from what is already known, so the tag is
    // written whole. In the same way the new editor is put behind the unchanged "Ann" below.
    EXPECT_EQ(ExifText(*exif, 61), QStringLiteral("2024:03:06 10:11:12"));
    EXPECT_EQ(CopyrightBytes(*exif), std::string("Ann\0Cid", 7));
    EXPECT_EQ(ExifText(*exif, 67), QString());  // cleared: removed

    // A date without any known time is refused, not written with an invented one.
    iMask.FindEntry(65)->SetText(QStringLiteral("20240101"));
    // Messages are added to the list, so it is emptied before counting what this write reports.
    messages.clear();
    EXPECT_FALSE(iMask.WriteEntries(record.get(), exif.get(), messages));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(ExifText(*exif, 65), QString());

    // Clearing date and time removes the tag.
    iMask.FindEntry(61)->SetText(QString());
    iMask.FindEntry(62)->SetText(QString());
    // Field 65 still holds the date refused above. Unless it is cleared too, this write would be
    // refused for the same reason.
    iMask.FindEntry(65)->SetText(QString());
    messages.clear();
    EXPECT_TRUE(iMask.WriteEntries(record.get(), exif.get(), messages))
        << messages.join(" ").toStdString();
    EXPECT_EQ(ExifText(*exif, 61), QString());

    // Without an IPTC record nothing is written, Exif fields included.
    iMask.FindEntry(69)->SetText(QStringLiteral("Dee"));
    // Writing nothing still counts as success, so only the unchanged bytes show that "Dee" did not
    // go in.
    EXPECT_TRUE(iMask.WriteEntries(nullptr, exif.get(), messages));
    EXPECT_EQ(CopyrightBytes(*exif), std::string("Ann\0Cid", 7));
}

// Writing a field into a record reads it: the field stays as edited as it
// was, so the next save writes it. Only a save that reached the file marks
// the text it wrote; a change after that (an undo past the save too) makes
// the field edited again. A save into an emptied record writes the caption
// fields nobody touched as well, never the Exif ones.
TEST_F(EntryModelTest, OnlyASaveMarksAFieldSavedAndDecidesWhatAWriteTakes) {
    // Only the headline is stored, so the city starts empty. Both cases have to behave alike when
    // the record has been emptied.
    auto record = ReadRecord(QVIimBuilder().Number16(2, 0, 4).Text(2, 105, "Old").Bytes());
    QVEntryModel* headline = Add(3);
    QVEntryModel* city = Add(12);
    QVEntryModel* exifArtist = Add(67);
    auto exif = NewExif();
    iMask.LoadEntries(record.get(), exif.get());
    // The argument tells whether the record was emptied before the save. With false, only an edit
    // makes a field worth writing, and nothing has been edited yet.
    for (QVEntryModel* entry : {headline, city, exifArtist}) {
        EXPECT_FALSE(entry->IsEdited());
        EXPECT_FALSE(entry->NeedsWrite(false));
    }
    EXPECT_TRUE(headline->NeedsWrite(true));
    EXPECT_TRUE(city->NeedsWrite(true));
    EXPECT_FALSE(exifArtist->NeedsWrite(true)) << "no save empties the Exif record";

    headline->SetText(QStringLiteral("New"));
    auto throwaway = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(throwaway->Init(), kNoErr);
    NimbWString message;
    // Writes into a record that belongs to no file, as when the current values are merely looked
    // at. It must not touch the edited state.
    ASSERT_TRUE(headline->WriteIptcValue(throwaway.get(), nullptr, message));
    NimbWString written;
    ASSERT_TRUE(throwaway->GetValue(written, 2, 105, nullptr));
    EXPECT_EQ(written, QStringLiteral("New"));
    EXPECT_TRUE(headline->IsEdited()) << "a read is no save";
    EXPECT_TRUE(headline->NeedsWrite(false));

    headline->MarkSaved(QStringLiteral("New"));
    EXPECT_FALSE(headline->IsEdited());
    EXPECT_FALSE(headline->NeedsWrite(false));
    // "Old" is what was loaded, but the text to compare with is now the saved "New". Returning to
    // the loaded value is therefore a change again.
    headline->SetText(QStringLiteral("Old"));  // as an undo past the save
    EXPECT_TRUE(headline->IsEdited());
}

TEST_F(EntryModelTest, DatesThatAreNoDatesAreKeptOrRefused) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    // Holds a date without the fixed eight digits. Text and date parts are checked separately
    // below: the text is kept, while the parts stay empty.
    record->SetDateCreated(QStringLiteral("2024-3-5"));
    record->SetExpirationDate(QStringLiteral("20240305"));
    QVEntryModel* created = Add(11);
    QVEntryModel* expires = Add(21);
    iMask.LoadEntries(record.get(), nullptr);
    EXPECT_EQ(created->GetText(), QStringLiteral("2024-3-5"));  // cannot be shown, still kept
    EXPECT_EQ(created->GetDateFields()->GetIptcDate(), QString());

    // Typing a day of 32 is taken at first; the beep comes when the part is entered, and the
    // invalid day stays in the entry for the checks that follow.
    bool beep = false;
    (void)expires->TypeDateField(QVDateFields::kDay, QStringLiteral("32"), 2);
    (void)expires->EnterDateField(QVDateFields::kDay, beep);
    EXPECT_TRUE(beep);
    QStringList messages;
    EXPECT_FALSE(iMask.CheckEntries(messages));
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("“Expiration Date”: Invalid Date")});
    messages.clear();
    EXPECT_FALSE(iMask.WriteEntries(record.get(), nullptr, messages));
    // A refused value leaves the record as it was, and the unreadable creation date is not
    // rewritten either.
    EXPECT_EQ(record->GetExpirationDate(), QStringLiteral("20240305"));
    EXPECT_EQ(record->GetDateCreated(), QStringLiteral("2024-3-5"));

    (void)expires->TypeDateField(QVDateFields::kDay, QStringLiteral("07"), 2);
    EXPECT_TRUE(iMask.WriteEntries(record.get(), nullptr, messages));
    // Only the day was typed again. Year and month still come from the loaded value, so 20240305
    // with day 07 gives 20240307.
    EXPECT_EQ(record->GetExpirationDate(), QStringLiteral("20240307"));
}

TEST_F(EntryModelTest, UrgencyThatIsNoUrgencyIsRefused) {
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    // The record counts urgencies from 0 and the entry shows them from 1: 2 appears as "3", and
    // the "5" chosen below is stored as 4.
    record->SetUrgency(2);
    QVEntryModel* urgency = Add(18);
    iMask.LoadEntries(record.get(), nullptr);
    EXPECT_EQ(urgency->GetText(), QStringLiteral("3"));
    // The popup offers 1 to 8, but set text does not pass through it. The write has to refuse the
    // 9, and the record keeps its 2.
    urgency->SetText(QStringLiteral("9"));
    QStringList messages;
    EXPECT_FALSE(iMask.WriteEntries(record.get(), nullptr, messages));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(record->GetUrgency(), 2);
    urgency->ChoosePopupItem(4);  // "5 - Normal"
    EXPECT_EQ(urgency->GetText(), QStringLiteral("5"));
    EXPECT_TRUE(iMask.WriteEntries(record.get(), nullptr, messages));
    EXPECT_EQ(record->GetUrgency(), 4);
}

TEST_F(EntryModelTest, TypingRunsThroughFilterLimitAndUndo) {
    QVEntryModel* category = Add(16);
    iManager->GetOrCreateDefinition(16)->SetFilter(QVEntryControl::kFilterCapitalization);
    // TypeText gets the whole text as it stands after the keystroke, with the selection behind the
    // new part, and returns what the field should show instead.
    QVEntryModel::Typed typed = category->TypeText(QStringLiteral("ab"), 2, 2);
    EXPECT_EQ(typed.text, QStringLiteral("AB"));
    // The limit is 3: "c" still fits and becomes a capital, "d" is dropped with a beep. Typing up
    // to the limit, as in the next call, gives none.
    typed = category->TypeText(QStringLiteral("ABcd"), 4, 4);
    EXPECT_EQ(typed.text, QStringLiteral("ABC"));
    EXPECT_TRUE(typed.beep);
    typed = category->TypeText(QStringLiteral("ABC"), 3, 3);
    EXPECT_FALSE(typed.beep);

    // A loaded value over the limit is not cut when the user types into it.
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    record->SetCategory(QStringLiteral("abcd"));
    iMask.LoadEntries(record.get(), nullptr);
    // The loaded four characters already exceed the limit of 3. The new "e" is dropped, but the
    // old text is not shortened to fit.
    typed = category->TypeText(QStringLiteral("abcde"), 5, 5);
    EXPECT_EQ(typed.text, QStringLiteral("abcd"));
    EXPECT_TRUE(typed.beep);
    // Replacing "c" by "x" does not make the text longer, so it is allowed. Only the new character
    // goes through the capitals filter; the loaded letters around it stay small.
    typed = category->TypeText(QStringLiteral("abxd"), 3, 3);
    EXPECT_EQ(typed.text, QStringLiteral("abXd"));
}

// New text stops at whichever limit it reaches first: the definition's
// characters or the IIM dataset's maximum in UTF-8 bytes. Only what was typed
// or pasted is cut, at a character boundary, and the note names the limit.
TEST_F(EntryModelTest, NewTextStopsAtTheSmallerLimitWithANote) {
    struct Case {
        const char* name;
        int32_t field;
        int32_t chars;  // the definition's character limit
        const char* before;
        const char* typed;  // the field's text after the paste
        // Counted in UTF-16 units, as Qt does: 63 letters and one emoji put it at 65. The new text
        // ends here, which tells it from older text behind.
        qsizetype caret;
        const char* shown;
        const char* notePart;  // null: nothing was cut
    };
    // Bytes are counted in UTF-8. 41 "ö" take 82 bytes, and 32 of them fill the 64 allowed. After
    // 63 letters a four-byte emoji would reach 67, so it goes as a whole. In the middle paste the
    // four old characters leave room for two new ones out of six, which makes "ab12yz".
    const Case cases[] = {
        {"bytes first: Object Name holds 64", 10, 64, "",
         "ööööööööööööööööööööööööööööööööööööööööö", 41, "öööööööööööööööööööööööööööööööö",
         "64 bytes"},
        {"characters first", 10, 5, "", "abcdefg", 7, "abcde", "5 characters"},
        {"a four-byte character is never split", 10, 100, "",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa😀", 65,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "64 bytes"},
        {"a paste in the middle keeps the text after it", 10, 6, "abyz", "ab12345yz", 7, "ab12yz",
         "6 characters"},
        {"within both limits nothing is said", 10, 64, "", "Öl", 2, "Öl", nullptr},
        {"a field without an IIM dataset counts characters only", 32, 200, "",
         "öööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööö", 66,
         "öööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööööö", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEntryModel* entry = Add(c.field);
        // Several cases use field 10 and so share its definition. Each sets the limit anew and
        // does not depend on the case before.
        iManager->GetOrCreateDefinition(c.field)->SetNoOfChars(c.chars);
        entry->SetSuppressNotify(true);
        entry->ShowText(QString::fromUtf8(c.before));
        entry->SetSuppressNotify(false);
        const QVEntryModel::Typed typed =
            entry->TypeText(QString::fromUtf8(c.typed), c.caret, c.caret);
        EXPECT_EQ(typed.text, QString::fromUtf8(c.shown));
        EXPECT_EQ(entry->GetText(), QString::fromUtf8(c.shown));
        if (c.notePart) {
            EXPECT_TRUE(typed.limitNote.contains(QString::fromUtf8(c.notePart)))
                << typed.limitNote.toStdString();
        } else {
            EXPECT_TRUE(typed.limitNote.isEmpty()) << typed.limitNote.toStdString();
        }
    }
}

TEST_F(EntryModelTest, UndoStatesBelongToTheEntryThatMadeThem) {
    // Two entries of the same field: the state must go back to the one typed in.
    QVEntryModel* first = Add(12);
    QVEntryModel* second = iMask.AddEntry(std::make_unique<QVEntryModel>(12), iManager.get());
    (void)first->TypeText(QStringLiteral("x"), 1, 1);
    for (const char* text : {"a", "ab", "abc"}) {
        const qsizetype end = qsizetype(strlen(text));
        (void)second->TypeText(QString::fromLatin1(text), end, end);
    }
    // Typing at the end three times in a row joins into one state, which with the one of the first
    // entry makes two.
    EXPECT_EQ(iMask.GetUndoCount(), 2u);  // continued typing is one state
    ASSERT_TRUE(iMask.Undo());
    // Undo goes back to before the whole run, not to "ab", and leaves the other entry of the same
    // field alone.
    EXPECT_EQ(second->GetText(), QString());
    EXPECT_EQ(first->GetText(), QStringLiteral("x"));
    ASSERT_TRUE(iMask.Redo());
    EXPECT_EQ(second->GetText(), QStringLiteral("abc"));

    // Typing elsewhere in the text starts a new state.
    (void)second->TypeText(QStringLiteral("Xabc"), 1, 1);
    EXPECT_EQ(iMask.GetUndoCount(), 3u);

    // An entry that goes away takes its states with it.
    iMask.ForgetEntry(second);
    // The second entry had two states, its run and the insertion in front, so only the one of the
    // first entry remains.
    EXPECT_EQ(iMask.GetUndoCount(), 1u);
}

TEST_F(EntryModelTest, ListFieldsJoinSplitAndDropDuplicates) {
    QVEntryModel* keywords = Add(19);
    // With no separator behind it, the last "a" may still become another word, so it is not yet
    // treated as a duplicate. The separator typed next completes it, and then it is dropped.
    QVEntryModel::Typed typed = keywords->TypeText(QStringLiteral("a, b, a"), 7, 7);
    EXPECT_EQ(typed.text, QStringLiteral("a, b, a"));  // the last item is still being typed
    typed = keywords->TypeText(QStringLiteral("a, b, a, "), 9, 9);
    EXPECT_EQ(typed.text, QStringLiteral("a, b, "));
    keywords->SetText(QStringLiteral("x, y, x"));
    EXPECT_EQ(keywords->GetValueList(), (QStringList{"x", "y"}));

    QVEntryControl* definition = iManager->GetOrCreateDefinition(19);
    // The entry was made before this change, but it reads the separator from its definition each
    // time, so the new one counts at once.
    ASSERT_TRUE(definition->SetSeparator(QStringLiteral("; ")));
    keywords->SetText(QStringLiteral("p; q"));
    EXPECT_EQ(keywords->GetValueList(), (QStringList{"p", "q"}));
}

TEST_F(EntryModelTest, HidingLabelOrRatingResizesOnlyANeighbourThatExists) {
    auto label = std::make_unique<QVEntryModel>(52);
    // The arguments are the left edge and the width, so this label covers 300 to 400.
    label->SetFrame(300, 100);
    QVEntryModel* labelEntry = iMask.AddEntry(std::move(label), iManager.get());
    EXPECT_FALSE(labelEntry->IsVisible());  // hidden by default, no field 50 to resize

    // A second mask with the same manager: its label follows the same definition as the one above,
    // but each mask looks for a neighbour among its own entries only.
    QVEntryMask mask;
    auto url = std::make_unique<QVEntryModel>(50);
    url->SetFrame(10, 280);
    QVEntryModel* urlEntry = mask.AddEntry(std::move(url), iManager.get());
    auto secondLabel = std::make_unique<QVEntryModel>(52);
    secondLabel->SetFrame(300, 100);
    QVEntryModel* shownLabel = mask.AddEntry(std::move(secondLabel), iManager.get());
    // The field starts at 10 and now reaches the label's right edge at 400, which gives 390.
    EXPECT_EQ(urlEntry->GetWidth(), 390);  // grew over the hidden label

    QVEntryControl* definition = iManager->GetOrCreateDefinition(52);
    // Changing the definition alone does not alter any entry. Each one takes the new state over in
    // its own UpdateHidden, which also gives the field beside it a width of 300 less 10.
    definition->SetHidden(false);
    (void)shownLabel->UpdateHidden();
    EXPECT_EQ(urlEntry->GetWidth(), 290);  // back beside the label
    (void)labelEntry->UpdateHidden();      // shown again; still nothing to resize
    EXPECT_TRUE(labelEntry->IsVisible());
}

TEST_F(EntryModelTest, DescriptionsInsertByMode) {
    QVEntryModel* city = Add(12);
    QVEntryModel* hints = Add(4);
    city->SetText(QStringLiteral("Bern"));
    hints->SetText(QStringLiteral("one"));
    auto description = MakeNimb<QVClipboard>();
    description->SetValueKind(12, 0);
    description->SetText(12, QStringLiteral("ignored"));
    description->SetInsertMode(12, 5);
    description->SetValueKind(4, 0);
    description->SetText(4, QStringLiteral("two"));
    // Mode 3 adds the text behind the present one with the list separator, so "one" becomes "one,
    // two". In mode 5 above the text of the description plays no part.
    description->SetInsertMode(4, 3);
    city->InsertFromDescription(*description);
    hints->InsertFromDescription(*description);
    EXPECT_EQ(city->GetText(), QString());  // mode 5 empties the field
    EXPECT_EQ(hints->GetText(), QStringLiteral("one, two"));

    // A description holding this marker leaves the field alone, even when it is told to replace
    // everything.
    description->SetText(4, QString::fromLatin1(QVEntryModel::kIgnoreString));
    description->SetReplaceAll(true);
    hints->InsertFromDescription(*description);
    EXPECT_EQ(hints->GetText(), QStringLiteral("one, two"));

    auto stored = MakeNimb<QVClipboard>();
    hints->SetInsertMode(4);
    hints->StoreToDescription(*stored, true);
    EXPECT_EQ(stored->GetText(4), QStringLiteral("one, two"));
    EXPECT_EQ(stored->GetInsertMode(4), 4);
    // City was not stored to this description, and a field nobody stored is reported as absent
    // rather than as empty.
    EXPECT_EQ(stored->GetValueKind(12), QVClipboard::kKindAbsent);
}

TEST_F(EntryModelTest, FindAndReplaceKeepPositionsOfTheOriginalText) {
    QVEntryModel* caption = Add(1);
    // The literal is split after the "ß" because a hex escape takes in every hex digit that
    // follows, and the next letter is an "e".
    caption->SetText(
        QString::fromUtf8("Die Stra\xc3\x9f"
                          "e in K\xc3\xb6ln, K\xc3\x96LN"));
    struct Case {
        const char* search;
        bool matchCase, wholeWord;
        int32_t occurrence;
        qsizetype at;
    };
    // Occurrences count from 0 and positions refer to the text as shown. "Köln" stands at 14 and
    // "KÖLN" at 20; if "ß" were widened to "ss" for the comparison, the later position would come
    // out one too far. Both "e" are parts of longer words, and an empty search finds nothing.
    const Case cases[] = {
        {"k\xc3\xb6ln", false, false, 1, 20},
        {"k\xc3\xb6ln", true, false, 0, -1},
        {"K\xc3\xb6ln", true, false, 0, 14},
        {"e", false, true, 0, -1},
        {"", false, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(QVEntryModel::FindOccurrence(caption->GetText(), QString::fromUtf8(c.search),
                                               c.matchCase, c.wholeWord, c.occurrence),
                  c.at);
    }
    QVFindRequest request;
    request.searchText = QString::fromUtf8("K\xc3\x96LN");
    request.wholeWord = true;
    request.replacement = QStringLiteral("Bonn");
    request.replace = true;
    request.occurrence = 1;
    const QVFindResult result = caption->SelectFindMatch(request);
    ASSERT_TRUE(result.found);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(caption->GetText(), QString::fromUtf8("Die Stra\xc3\x9f"
                                                    "e in K\xc3\xb6ln, Bonn"));
    // The selection covers the replacement: from 20 over the four letters of "Bonn" to 24.
    EXPECT_EQ(caption->GetSelectionStart(), 20);
    EXPECT_EQ(caption->GetSelectionEnd(), 24);
    EXPECT_EQ(result.passed, 1);  // the first "Köln" lies before the replacement
}

// A replacement goes in where the occurrence stands, as a paste there: the
// field's limit cuts it with a note, a protected field keeps its text, and
// the count of occurrences passed tells a search where to go on, so that a
// replacement holding the search text is never found again.
TEST_F(EntryModelTest, ReplacementsGoInAsAPasteAndTellWhereTheSearchGoesOn) {
    struct Case {
        const char* name;
        const char* text;
        const char* search;
        bool wholeWord;
        int32_t occurrence;
        const char* replacement;
        int32_t limit;  // characters; 0 the field's usual one
        bool isProtected;
        const char* after;
        bool changed;
        // The last number says how many occurrences lie before the end of the selection, and the
        // next search starts with that one. "cat cat" put in for the first "cat" gives 2, so the
        // search goes on at the old second word; a protected "cat" counts as 1, or it would be
        // found for ever.
        int32_t selStart, selEnd, passed;
        bool noted;
    };
    // Matching ignores case but not letters: "CAFE" passes over "cafe" with a combining accent and
    // hits the plain word at 6, and "ı" does not match the "i" after it. With a limit of 7, "a "
    // leaves five places, so "tigers" ends as "tiger".
    const Case cases[] = {
        {"after ß", "Straße cat cat", "CAT", false, 1, "dog", 0, false, "Straße cat dog", true, 11,
         14, 1, false},
        {"replacement holds the word", "cat cat", "cat", true, 0, "cat cat", 0, false,
         "cat cat cat", true, 0, 7, 2, false},
        {"replacement equals the occurrence", "cat cat", "CAT", false, 0, "cat", 0, false,
         "cat cat", false, 0, 3, 1, false},
        {"only the case changes", "Cat Cat", "cat", false, 0, "cat", 0, false, "cat Cat", true, 0,
         3, 1, false},
        {"a limit cuts the replacement", "a cat", "cat", false, 0, "tigers", 7, false, "a tiger",
         true, 2, 7, 0, true},
        {"a protected field keeps its text", "a cat", "cat", false, 0, "dog", 0, true, "a cat",
         false, 2, 5, 1, false},
        {"CJK", "東京と東京", "東京", false, 1, "大阪", 0, false, "東京と大阪", true, 3, 5, 1,
         false},
        {"combining accent", "cafe\u0301 cafe", "CAFE", false, 0, "bar", 0, false, "cafe\u0301 bar",
         true, 6, 9, 0, false},
        {"dotless i", "Kırıkkale ıi", "ı", false, 2, "y", 0, false, "Kırıkkale yi", true, 10, 11, 2,
         false},
    };
    QVEntryControl* definition = iManager->GetOrCreateDefinition(1);
    const int32_t usualLimit = definition->GetNoOfChars();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEntryModel* caption = Add(1);
        definition->SetNoOfChars(c.limit ? c.limit : usualLimit);
        definition->SetProtected(c.isProtected);
        // Shown text gets into a protected field as well, which the protected case relies on for
        // its starting text.
        caption->ShowText(QString::fromUtf8(c.text));
        QVFindRequest request;
        request.searchText = QString::fromUtf8(c.search);
        request.wholeWord = c.wholeWord;
        request.replacement = QString::fromUtf8(c.replacement);
        request.replace = true;
        request.occurrence = c.occurrence;
        const QVFindResult result = caption->SelectFindMatch(request);
        // Found holds for the protected field too: the occurrence is selected even though nothing
        // may be replaced.
        EXPECT_TRUE(result.found);
        EXPECT_EQ(caption->GetText(), QString::fromUtf8(c.after));
        EXPECT_EQ(result.changed, c.changed);
        EXPECT_EQ(caption->GetSelectionStart(), c.selStart);
        EXPECT_EQ(caption->GetSelectionEnd(), c.selEnd);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(!result.limitNote.isEmpty(), c.noted) << result.limitNote.toStdString();
        // All cases share the definition of field 1, so limit and protection are put back before
        // the next one.
        definition->SetNoOfChars(usualLimit);
        definition->SetProtected(false);
    }
}

TEST_F(EntryModelTest, ThesaurusTermsAppendByTheFieldsRules) {
    QVEntryModel* caption = Add(1);
    QVEntryModel* writer = Add(2);
    // The text already ends with the separator, so the term goes straight behind it. The writer
    // field, in contrast, has its whole text replaced by the term.
    caption->SetText(QStringLiteral("text, "));
    caption->ApplyThesaurus(QStringLiteral("term"));
    EXPECT_EQ(caption->GetText(), QStringLiteral("text, term"));  // no second separator
    writer->SetText(QStringLiteral("Ann"));
    writer->ApplyThesaurus(QStringLiteral("Bob"));
    EXPECT_EQ(writer->GetText(), QStringLiteral("Bob"));
    // Protection is set on the definition after the entry was made and still holds the next term
    // off.
    iManager->GetOrCreateDefinition(2)->SetProtected(true);
    writer->ApplyThesaurus(QStringLiteral("Cid"));
    EXPECT_EQ(writer->GetText(), QStringLiteral("Bob"));
}
