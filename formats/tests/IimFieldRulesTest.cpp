// Every per-field rule of the record at once, held to the bytes it wrote
// when the rules were checked one by one: which datasets go out and in which
// order, the repeats, the cuts, the lists, the encodings, what a save leaves
// as the file had it, and which fields answer by their dataset number.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"
#include "tests/support/QVIimBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes in hex, a run of six or more as "(hh*count)".
std::string Hex(const Bytes& bytes) {
    // Lower case, as in the expected strings, which are compared as text.
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        // The run counts the byte at i itself, so it is at least one and the loop moves forward
        // even where no byte repeats.
        size_t run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
        const std::string byte{kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]};
        // Runs are found in the raw bytes without regard to dataset borders or characters. The
        // time 000000+0000 comes out as (30*6)2b30303030: its first six zeros are folded, the four
        // after the plus sign are not.
        if (run >= 6) {
            out += "(" + byte + "*" + std::to_string(run) + ")";
        } else {
            for (size_t k = 0; k < run; ++k) out += byte;
        }
        i += run;
    }
    return out;
}

// A file's IIM with a value in every kind of place: envelope texts, kept
// datasets of records 1, 2, 3 and 13, repeats interleaved with others, an
// urgency that is no digit, line ends and Windows-1252 text.
Bytes FileIim() {
    // In the expected strings a dataset is the byte 1c, its record, its number, a two-byte length
    // with the high byte first, then the data. The version 1:0 with the value 4 thus reads 1c 01
    // 00 0002 0004, and the city 2:90 reads 1c 02 5a 0006 5afc72696368. By-lines and keywords are
    // kept apart here so that a case shows whether a write gathers them or leaves their places.
    return QVIimBuilder()
        .Number16(1, 0, 4)
        .Text(1, 5, "dest")
        .Text(1, 70, "20240101")
        .Number16(2, 0, 4)
        .Text(2, 25, "harbour")
        .Text(2, 80, "Ann")
        .Text(2, 118, "contact")
        .Text(2, 80, "Bj\xF6rn")
        .Text(2, 10, "GT")
        .Text(2, 122, "W1")
        .Text(2, 120, "Ferry\rat dawn")
        .Text(2, 55, "20110825")
        .Text(2, 60, "000000+0000")
        .Text(2, 90, "Z\xFCrich")
        .Text(2, 25, "sea")
        .Text(3, 10, "x")
        .Text(13, 1, "head")
        .Text(13, 3, "tail")
        .Bytes();
}

// Gives the cases a record that has just read the given bytes; empty bytes give a new one. The
// checks are EXPECT because the ASSERT macros return without a value and so cannot stand in a
// function that returns one.
NimbPtr<QVAnpaInfo> Read(const Bytes& iim) {
    auto record = MakeNimb<QVAnpaInfo>();
    EXPECT_EQ(record->Init(), kNoErr);
    EXPECT_EQ(record->ReadIIMWithEncoding(iim, kIptcReadWindows), kNoErr);
    return record;
}

// Sets every field the record knows by a name to a value of its own.
void SetEveryField(QVAnpaInfo& r, const QString& mark) {
    // The calls follow roughly the order of a plain write, in which 1:70 and 1:80 come before
    // record 2. Changing a value here changes the expected bytes of each case that calls this
    // function.
    r.SetDateSent("20240102");
    r.SetTimeSent("101010+0100");
    r.SetCaption("Caption " + mark);
    // Has no dataset of its own: it goes into 2:120 behind the caption, after two line ends. With
    // the mark é that is 9 + 2 + 9 = 20 bytes, the length 0014 in the first case.
    r.SetCaptionEnglish("English " + mark);
    r.SetWriter("Writer " + mark);
    r.SetHeadline("Headline " + mark);
    r.SetSpecialInstructions("Instructions " + mark);
    r.SetByline("Byline " + mark);
    // Must come after SetByline, which replaces the further by-lines too: the Björn of the file is
    // gone from the second case, while this value follows the first by-line there.
    r.GetRepeatedValues(80)->append("Second byline");
    r.SetBylineTitle("Title " + mark);
    r.SetCredit("Credit " + mark);
    r.SetSource("Source " + mark);
    r.SetObjectName("Object " + mark);
    r.SetEditStatus("Status " + mark);
    r.SetDateCreated("20240103");
    r.SetCity("City " + mark);
    r.SetProvinceState("State " + mark);
    r.SetCountry("Country " + mark);
    r.SetTransmissionReference("Reference " + mark);
    r.SetExpirationDate("20250101");
    r.SetAudioOutcue("Outcue " + mark);
    r.SetCategory("CAT");
    // The second value is too long on purpose. A plain write cuts it to 255 bytes (00ff), a save
    // to 32 (0020).
    r.GetSupplementalCategories() = {"s1 " + mark, QString(300, 's')};
    // The number is one less than the digit written: 2 goes out as 33, the character 3, and the 4
    // set in a later case as 35, the character 5.
    r.SetUrgency(2);
    // As with the categories, the long value shows two limits: 255 bytes in a plain write, 64 in a
    // save.
    r.GetKeywords() = {"k1 " + mark, QString(300, 'k')};
    // These share dataset 2:25 with the keywords and are written after them.
    r.GetKeywordsEnglish() = {"e1 " + mark};
    r.SetDigitalCreationDate("20240104");
    r.SetSublocation("Sublocation " + mark);
    r.SetOriginatingProgram("Program " + mark);
    r.SetFixtureIdentifier("Fixture " + mark);
    // The one long text that a save leaves whole although it is a single line: with 300 characters
    // as the mark its length is 0136, that is 10 + 300 = 310 bytes.
    r.SetDataset23("Dataset23 " + mark);
    r.SetCopyrightNotice("(c) " + mark);
}

// The record is built inside write, so a failing check in Read is reported under the name of its
// own case. Since Hex returns a std::string, comparing it with expected compares the characters,
// not the pointers.
struct Case {
    const char* name;
    std::function<Bytes()> write;
    const char* expected;
};

}  // namespace

TEST(IimFieldRules, EveryRuleWritesTheBytesItWroteBefore) {
    // Windows-1252 has the first letter but not the second, so a record with this mark cannot be
    // written in it. Cases that capture it by reference run within this test, while it still
    // exists.
    const QString wide = QString::fromUtf8("\xC3\xA9\xCE\xA9");  // é and Ω
    const std::vector<Case> cases = {
        {"a new record with every field, Windows-1252",
         [] {
             // Nothing was read, so the version goes out as 2, and as é fits Windows-1252 it is
             // the single byte e9 and no 1:90 is written.
             auto r = Read({});
             SetEveryField(*r, QString::fromUtf8("\xC3\xA9"));
             Bytes out;
             (void)r->WriteIIMWithEncoding(out, kIptcWriteWindows);
             return out;
         },
         "1c0100000200021c0146000832303234303130321c0150000b3130313031302b303130301c011e000751756f7"
         "276656c1c0200000200021c0278001443617074696f6e20e90a0a456e676c69736820e91c027a000857726974"
         "657220e91c0269000a486561646c696e6520e91c0228000e496e737472756374696f6e7320e91c02500008427"
         "96c696e6520e91c0250000d5365636f6e642062796c696e651c025500075469746c6520e91c026e0008437265"
         "64697420e91c02730008536f7572636520e91c020500084f626a65637420e91c0207000853746174757320e91"
         "c0237000832303234303130331c025a00064369747920e91c025f0007537461746520e91c02650009436f756e"
         "74727920e91c0267000b5265666572656e636520e91c0225000832303235303130311c029a00084f757463756"
         "520e91c020f00034341541c02140004733120e91c021400ff(73*255)"
         "1c020a0001331c021900046b3120e91c021900ff(6b*255)"
         "1c02190004653120e91c023e000832303234303130341c025c000d5375626c6f636174696f6e20e91c0241000"
         "950726f6772616d20e91c021600094669787475726520e91c0217000b44617461736574323320e91c02740005"
         "28632920e9"},
        {"a read record with every field, one text only UTF-8 holds",
         [&] {
             // Windows-1252 is asked for, but the Ω turns the whole record to UTF-8: 1:90 carries
             // 1b2547 and é becomes c3a9. The caption's two line ends are 0d0d, as the file's
             // caption uses that form. Datasets no setter touches, such as 1:5, 2:118 and 3:10,
             // are still written.
             auto r = Read(FileIim());
             SetEveryField(*r, wide);
             Bytes out;
             (void)r->WriteIIMWithEncoding(out, kIptcWriteWindows);
             return out;
         },
         "1c0100000200041c0146000832303234303130321c0150000b3130313031302b303130301c011e000751756f7"
         "276656c1c01050004646573741c015a00031b25471c0200000200041c0278001a43617074696f6e20c3a9cea9"
         "0d0d456e676c69736820c3a9cea91c027a000b57726974657220c3a9cea91c0269000d486561646c696e6520c"
         "3a9cea91c02280011496e737472756374696f6e7320c3a9cea91c0250000b42796c696e6520c3a9cea91c0250"
         "000d5365636f6e642062796c696e651c0255000a5469746c6520c3a9cea91c026e000b43726564697420c3a9c"
         "ea91c0273000b536f7572636520c3a9cea91c0205000b4f626a65637420c3a9cea91c0207000b537461747573"
         "20c3a9cea91c0237000832303234303130331c025a00094369747920c3a9cea91c025f000a537461746520c3a"
         "9cea91c0265000c436f756e74727920c3a9cea91c0267000e5265666572656e636520c3a9cea91c0225000832"
         "303235303130311c029a000b4f757463756520c3a9cea91c020f00034341541c02140007733120c3a9cea91c0"
         "21400ff(73*255)1c020a0001331c021900076b3120c3a9cea91c021900ff(6b*255)"
         "1c02190007653120c3a9cea91c023e000832303234303130341c025c00105375626c6f636174696f6e20c3a9c"
         "ea91c0241000c50726f6772616d20c3a9cea91c0216000c4669787475726520c3a9cea91c0217000e44617461"
         "736574323320c3a9cea91c0274000828632920c3a9cea91c02760007636f6e746163741c023c000b(30*6)"
         "2b303030301c030a0001781c0d010004686561641c0d0300047461696c"},
        {"a read record written again unchanged, Mac Roman",
         [] {
             // Untouched texts keep the bytes they were read from, whatever encoding is asked for:
             // ö stays f6 and ü stays fc. The order is the writer's own, so by-lines and keywords
             // now stand together, and the urgency that is no digit goes out as GT.
             auto r = Read(FileIim());
             Bytes out;
             (void)r->WriteIIMWithEncoding(out, kIptcWriteMacRoman);
             return out;
         },
         "1c0100000200041c0146000832303234303130311c011e000751756f7276656c1c01050004646573741c02000"
         "00200041c0278000d46657272790d6174206461776e1c027a000257311c02500003416e6e1c02500005426af6"
         "726e1c0237000832303131303832351c025a00065afc726963681c020a000247541c02190007686172626f757"
         "21c021900037365611c02760007636f6e746163741c023c000b(30*6)"
         "2b303030301c030a0001781c0d010004686561641c0d0300047461696c"},
        {"a copy of the values, without the read forms",
         [&] {
             // The copy has the values and the kept datasets, but not the line-end form of the
             // file, so the caption is joined with 0a0a where the second case has 0d0d.
             auto r = Read(FileIim());
             SetEveryField(*r, wide);
             Bytes out;
             (void)r->CopyOfValues()->WriteIIMWithEncoding(out, kIptcWriteUnicode);
             return out;
         },
         "1c0100000200041c0146000832303234303130321c0150000b3130313031302b303130301c011e000751756f7"
         "276656c1c01050004646573741c015a00031b25471c0200000200041c0278001a43617074696f6e20c3a9cea9"
         "0a0a456e676c69736820c3a9cea91c027a000b57726974657220c3a9cea91c0269000d486561646c696e6520c"
         "3a9cea91c02280011496e737472756374696f6e7320c3a9cea91c0250000b42796c696e6520c3a9cea91c0250"
         "000d5365636f6e642062796c696e651c0255000a5469746c6520c3a9cea91c026e000b43726564697420c3a9c"
         "ea91c0273000b536f7572636520c3a9cea91c0205000b4f626a65637420c3a9cea91c0207000b537461747573"
         "20c3a9cea91c0237000832303234303130331c025a00094369747920c3a9cea91c025f000a537461746520c3a"
         "9cea91c0265000c436f756e74727920c3a9cea91c0267000e5265666572656e636520c3a9cea91c0225000832"
         "303235303130311c029a000b4f757463756520c3a9cea91c020f00034341541c02140007733120c3a9cea91c0"
         "21400ff(73*255)1c020a0001331c021900076b3120c3a9cea91c021900ff(6b*255)"
         "1c02190007653120c3a9cea91c023e000832303234303130341c025c00105375626c6f636174696f6e20c3a9c"
         "ea91c0241000c50726f6772616d20c3a9cea91c0216000c4669787475726520c3a9cea91c0217000e44617461"
         "736574323320c3a9cea91c0274000828632920c3a9cea91c02760007636f6e746163741c023c000b(30*6)"
         "2b303030301c030a0001781c0d010004686561641c0d0300047461696c"},
        {"a record with every field cleared",
         [] {
             auto r = Read(FileIim());
             SetEveryField(*r, "x");
             // Drops the named fields and kept texts such as 1:5 and 3:10, and the version falls
             // from 4 back to 2. Record 13 survives, but its two datasets come out as one 13:1 of
             // 8 bytes, headtail.
             r->Clear();
             Bytes out;
             (void)r->WriteIIMWithEncoding(out, kIptcWriteWindows);
             return out;
         },
         "1c0100000200021c011e000751756f7276656c1c0200000200021c0d010008686561647461696c"},
        {"a save without a note cuts every field over its maximum",
         [] {
             auto r = Read({});
             // With 300 characters each text passes its limit, which counts the label too: the
             // writer keeps 7 + 25 = 32 bytes and the headline 9 + 247 = 256.
             SetEveryField(*r, QString(300, 'x'));
             r->SetKeptTexts(118, {QString(200, 'c')});
             // Replaces the date set just above; a date of zeros is not written, so 2:55 is absent
             // from the result.
             r->SetDateCreated("00000000");
             Bytes out;
             (void)r->WriteIIMForSave({}, out);
             return out;
         },
         "1c0100000200021c0146000832303234303130321c0150000b3130313031302b303130301c0200000200021c0"
         "278026a43617074696f6e20(78*300)0a0a456e676c69736820(78*300)1c027a002057726974657220(78*"
         "25)1c02690100486561646c696e6520(78*247)1c02280100496e737472756374696f6e7320(78*243)"
         "1c0250002042796c696e6520(78*25)"
         "1c0250000d5365636f6e642062796c696e651c025500205469746c6520(78*26)"
         "1c026e002043726564697420(78*25)1c02730020536f7572636520(78*25)1c020500404f626a65637420("
         "78*57)1c0207004053746174757320(78*57)1c025a00204369747920(78*27)1c025f0020537461746520("
         "78*26)1c02650040436f756e74727920(78*56)1c026700205265666572656e636520(78*22)"
         "1c0225000832303235303130311c029a00404f757463756520(78*57)"
         "1c020f00034341541c02140020733120(78*29)1c02140020(73*32)1c020a0001331c021900406b3120(78*"
         "61)1c02190040(6b*64)1c02190040653120(78*61)"
         "1c023e000832303234303130341c025c00205375626c6f636174696f6e20(78*20)"
         "1c0241002050726f6772616d20(78*24)1c021600204669787475726520(78*24)"
         "1c0217013644617461736574323320(78*300)1c0274008028632920(78*124)1c02760080(63*128)"},
        {"a save over the file of a few edits, marked as this program's",
         [] {
             auto r = Read(FileIim());
             // Takes the place of Ann and removes Björn as well, since setting the by-line
             // replaces its repeats.
             r->SetByline("Bo");
             // Leaves only sea, which moves up to where harbour stood: a changed dataset gathers
             // at its first place.
             r->GetKeywords().removeFirst();
             // The file has no headline, so it joins the end of record 2, before 3:10, cut to 256
             // bytes.
             r->SetHeadline(QString(300, 'h'));
             r->SetUrgency(4);
             (void)r->SetPrivateData(Bytes{'n', 'e', 'w'});
             Bytes out;
             (void)r->WriteIIMForSave(FileIim(), out, true);
             return out;
         },
         "1c0100000200041c01050004646573741c0146000832303234303130311c011e000751756f7276656c1c02000"
         "00200041c021900037365611c02500002426f1c02760007636f6e746163741c020a0001351c027a000257311c"
         "0278000d46657272790d6174206461776e1c0237000832303131303832351c023c000b(30*6)"
         "2b303030301c025a00065afc726963681c02690100(68*256)1c030a0001781c0d0100036e6577"},
        {"a save over the file that brings other forms' values in step",
         [&] {
             auto r = Read(FileIim());
             r->SetCity("Bern");
             r->SetKeptTexts(118, {"another contact"});
             // The file has no 1:80 and the value is noted below without a later change, so the
             // save leaves it out.
             r->SetTimeSent("101010");
             // Parts the two kinds of edit. What was set before counts as shown, and only brings
             // datasets the file already has in step, as Bern does in 2:90; what is set after
             // counts as changed by the user.
             r->NoteValuesShown();
             r->SetCaption("Ferry" + wide);
             (*r->GetRepeatedValues(80))[0] = "Bob";
             // Index 0 is the second by-line, as the first is held apart. Ann stays, and Bob moves
             // up beside her, ahead of 2:118.
             Bytes out;
             (void)r->WriteIIMForSave(FileIim(), out);
             return out;
         },
         "1c0100000200041c01050004646573741c0146000832303234303130311c015a00031b25471c0200000200041"
         "c02190007686172626f75721c02500003416e6e1c02500003426f621c0276000f616e6f7468657220636f6e74"
         "6163741c020a000247541c027a000257311c027800094665727279c3a9cea91c0237000832303131303832351"
         "c023c000b(30*6)"
         "2b303030301c025a00044265726e1c021900037365611c030a0001781c0d010004686561641c0d03000474616"
         "96c"},
        {"the same save leaving untouched values as the file has them",
         [] {
             auto r = Read(FileIim());
             r->SetCity("Bern");
             // The last argument of the save makes the difference to the case before: Bern was
             // noted, not changed, so 2:90 keeps the Zürich of the file. Only the two values set
             // after this line are written, W2 in the place of W1 and the new category at the end
             // of record 2.
             r->NoteValuesShown();
             r->SetWriter("W2");
             r->GetSupplementalCategories() = {"cat"};
             Bytes out;
             (void)r->WriteIIMForSave(FileIim(), out, true, true);
             return out;
         },
         "1c0100000200041c01050004646573741c0146000832303234303130311c011e000751756f7276656c1c02000"
         "00200041c02190007686172626f75721c02500003416e6e1c02760007636f6e746163741c02500005426af672"
         "6e1c020a000247541c027a000257321c0278000d46657272790d6174206461776e1c023700083230313130383"
         "2351c023c000b(30*6)"
         "2b303030301c025a00065afc726963681c021900037365611c021400036361741c030a0001781c0d010004686"
         "561641c0d0300047461696c"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure; the loop goes on, so one run reports each case that
        // differs.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.write()), c.expected);
    }
}

// Which fields answer by their number, and what a number sets.
TEST(IimFieldRules, FieldsByNumberAnswerAsBefore) {
    std::string answers;
    for (int32_t record : {1, 2, 15}) {
        for (int32_t dataset = 0; dataset < 256; ++dataset) {
            // A fresh record for each number, so that a value set through one cannot show up under
            // another.
            auto r = Read(FileIim());
            const QString separator = QStringLiteral(" / ");
            // The text suits several kinds of field at once: 2:0 and 2:10 keep only the leading 7,
            // while a list can split it at the separator and give the same text when joined again.
            const bool set = r->SetValue(QStringLiteral("7 / x"), record, dataset, &separator);
            NimbWString got;
            const bool get = r->GetValue(got, record, dataset, &separator);
            // Numbers that neither set nor get leave no trace, so 1:5 and 2:118 are missing from
            // the answers although the file holds both.
            if (!set && !get) continue;
            // An s means the number can be set, a g that it can be read back. 1:0 gives 1:0s= with
            // nothing after it, as it takes a value but does not return one.
            answers += std::to_string(record) + ":" + std::to_string(dataset) + (set ? "s" : "") +
                       (get ? "g" : "") + "=" + got.toStdString() + "|";
        }
    }
    // One string holds all the answers, so a number that starts or stops answering fails the test
    // just as a changed value does.
    EXPECT_EQ(answers,
              "1:0s=|1:70sg=7 / x|1:80sg=7 / x|2:0sg=7|2:5sg=7 / x|2:7sg=7 / x|2:10sg=7|2:15sg=7 / "
              "x|2:20sg=7 / x|2:22sg=7 / x|2:23sg=7 / x|2:25sg=7 / x|2:40sg=7 / x|2:55sg=7 / "
              "x|2:62sg=7 / x|2:65sg=7 / x|2:80sg=7 / x|2:85sg=7 / x|2:90sg=7 / x|2:92sg=7 / "
              "x|2:95sg=7 / x|2:101sg=7 / x|2:103sg=7 / x|2:105sg=7 / x|2:110sg=7 / x|2:115sg=7 / "
              "x|2:116sg=7 / x|2:120sg=7 / x|2:122sg=7 / x|15:30sg=7 / x|15:31sg=7 / x|15:32sg=7 / "
              "x|15:33sg=7 / x|15:34sg=7 / x|15:35sg=7 / x|15:36sg=7 / x|15:37sg=7 / x|15:38sg=7 / "
              "x|15:39sg=7 / x|15:40sg=7 / x|15:41sg=7 / x|15:42sg=7 / x|15:50sg=7 / x|");
}
