// Structure files and the stored structure: version 7 written and read back
// unchanged, versions 6 and 5 read, and hostile files (truncated, huge
// counts, texts past the end, unknown choices, too large, not a regular
// file) refused with their reason. The preference store's forms likewise,
// with stored columns matched to today's fields by record and dataset.

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <functional>

#include "foundation/QVByteWriter.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/portling/QVStructurePrefs.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"

namespace {

using Item = QVPortlingStructure::Item;
using Field = QVPortlingStructure::Field;
using Problem = QVStructureFile::Problem;

// Today's fields as record and dataset pairs. The preference tests lean on what is in here and
// what is not: 2/120 is a field, 7/7 is none, and 2/25, 2/55 and 15/40 are missing from the
// columns stored below, so the reader has to add them.
const std::vector<Field> kFields = {{2, 120}, {2, 25}, {2, 55}, {15, 40}};

// The columns cover a negative record, an inactive entry and a record far above the others, and
// the separators hold a non-ASCII character and control characters. A reader that lost a sign, a
// flag, a mode or a 16-bit unit would therefore break the round trip.
QVPortlingStructure Sample() {
    QVPortlingStructure s;
    s.items = {{-1, 1, true, 0}, {2, 25, true, 3}, {2, 120, false, 4}, {9999, 70, true, 1}};
    s.fieldSeparator = QStringLiteral("\u00A7\t");
    s.recordSeparator = QStringLiteral("\r\n");
    s.dateFormat = QVPortlingStructure::kDateSlashed;
    s.encoding = QVPortlingStructure::kEncodingMacRoman;
    return s;
}

// The span only points into the array, so the bytes must outlive it. Pass a named array, not a
// temporary that is gone by the time the span is read.
std::span<const uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

// Byte builder of structure files, big-endian as the format is.
class FileBytes {
public:
    // Returns the same builder, so that a chain of calls fills a single buffer in the order in
    // which it is written.
    FileBytes& U32(uint32_t v) {
        iOut.PutU32(v, true);
        return *this;
    }
    // The count is in UTF-16 units, not bytes: "<-->" followed by a tab writes 5 and then 10
    // bytes.
    FileBytes& Text(const QString& text) {
        U32(uint32_t(text.size()));
        for (QChar c : text) iOut.PutU16(c.unicode(), true);
        return *this;
    }
    // The count is in bytes, as version 5 has it. The two bytes C2 A7 write a count of 2, although
    // they read back as one character.
    FileBytes& ByteText(const QByteArray& text) {
        U32(uint32_t(text.size()));
        iOut.PutBytes(text.constData(), size_t(text.size()));
        return *this;
    }
    // Writes 4 + 4 + 1 + 4 = 13 bytes. The flag is a whole byte rather than a bool, so that a case
    // can store 7, which is neither on nor off.
    FileBytes& Item(int32_t record, int32_t offset, uint8_t active, int32_t mode) {
        U32(uint32_t(record)).U32(uint32_t(offset));
        iOut.PutU8(active);
        return U32(uint32_t(mode));
    }
    // The 16-bit form of the magic text, which versions 6 and 7 use. The version 5 cases write the
    // same text with ByteText, and a 5 after this form is refused.
    FileBytes& Magic() { return Text(QString::fromLatin1(QVStructureFile::kMagic)); }
    // Makes a copy, so the result stays valid when a builder made inside an expression is
    // destroyed at the end of it.
    QByteArray Bytes() const {
        return QByteArray(reinterpret_cast<const char*>(iBytes.data()), qsizetype(iBytes.size()));
    }

private:
    // Must stay declared before the writer, which is built on it: members are initialized in the
    // order of their declaration.
    std::vector<uint8_t> iBytes;
    QVByteWriter iOut{iBytes};
};

}  // namespace

// The round trip alone would also pass if writer and reader shared the same mistake, so the raw
// bytes are compared with fixed values as well.
TEST(StructureFile, Version7ReadsBackWhatWasWritten) {
    const QVPortlingStructure written = Sample();
    const QByteArray bytes = QVStructureFile::Write(written);
    const QVStructureFile::Result read = QVStructureFile::Read(Span(bytes));
    ASSERT_TRUE(read.Ok());
    EXPECT_EQ(read.version, 7);
    EXPECT_TRUE(read.hasEncoding);
    EXPECT_EQ(read.structure.items, written.items);
    EXPECT_EQ(read.structure.fieldSeparator, written.fieldSeparator);
    EXPECT_EQ(read.structure.recordSeparator, written.recordSeparator);
    EXPECT_EQ(read.structure.dateFormat, written.dateFormat);
    EXPECT_EQ(read.structure.encoding, written.encoding);
    // The layout: magic text, version, count, 13 bytes per item.
    EXPECT_EQ(bytes.mid(0, 4), QByteArray::fromHex("00000017"));
    // The magic text has 0x17 = 23 units, which take 46 bytes after the 4-byte count. The version
    // thus starts at offset 50 and holds 7, and the column count of 4 follows it.
    EXPECT_EQ(bytes.mid(4 + 46, 8), QByteArray::fromHex("0000000700000004"));
    // The first column starts at 50 + 8 = 58. Record -1 is stored as ffffffff, followed by offset
    // 1, the flag byte 01 and mode 0. The two literals join to 26 digits, which are 13 bytes.
    EXPECT_EQ(bytes.mid(58, 13), QByteArray::fromHex("ffffffff00000001010000000"
                                                     "0"));
}

// Runs each file through the reader and compares the reason, the version and the encoding flag. A
// refused file still reports the version it got as far as reading, and 0 when the magic text was
// not recognized.
TEST(StructureFile, OlderVersionsAndHostileFiles) {
    const QByteArray seven = QVStructureFile::Write(Sample());
    struct Case {
        const char* name;
        QByteArray bytes;
        Problem problem;
        int32_t version;
        // Expected true only where an encoding was read. It is false for versions 5 and 6, and
        // also for version 7 files that are refused, even when the bad value is the encoding
        // itself.
        bool hasEncoding;
    };
    // In the swapped version 5 file only the version is turned round: 0x05000000 is written as 05
    // 00 00 00, which is 5 when read from the low byte up. The 1025 columns come with all their
    // 13325 bytes, so only the cap can refuse them. The repeated four-byte character needs two
    // UTF-16 units each, so 513 of them make 1026 units although there are fewer characters than
    // that. Cutting 8 bytes off the sample removes exactly the date format and the encoding.
    const Case cases[] = {
        {"version 6 has no encoding",
         FileBytes()
             .Magic()
             .U32(6)
             .U32(1)
             .Item(-1, 1, 1, 0)
             .Text("<-->\t")
             .Text("<--->\r\n")
             .U32(0)
             .Bytes(),
         Problem::kNone, 6, false},
        {"version 5, 8-bit texts",
         FileBytes()
             .ByteText(QVStructureFile::kMagic)
             .U32(5)
             .U32(1)
             .Item(2, 120, 1, 3)
             .ByteText("\xC2\xA7")
             .ByteText("#")
             .U32(2)
             .Bytes(),
         Problem::kNone, 5, false},
        {"version 5 in the other byte order",
         FileBytes()
             .ByteText(QVStructureFile::kMagic)
             .U32(0x05000000)
             .U32(0)
             .ByteText(";")
             .ByteText("#")
             .U32(1)
             .Bytes(),
         Problem::kNone, 5, false},
        {"empty file", QByteArray(), Problem::kWrongFile, 0, false},
        {"another magic", FileBytes().Text("Other Structure").U32(7).Bytes(), Problem::kWrongFile,
         0, false},
        {"magic count beyond the bytes", QByteArray::fromHex("7fffffff0051"), Problem::kWrongFile,
         0, false},
        {"version 8", FileBytes().Magic().U32(8).U32(0).Bytes(), Problem::kWrongVersion, 8, false},
        {"version 5 number in a new file", FileBytes().Magic().U32(5).Bytes(),
         Problem::kWrongVersion, 5, false},
        {"huge count", FileBytes().Magic().U32(7).U32(0xFFFFFFFF).Bytes(), Problem::kWrongCount, 7,
         false},
        {"count over the cap though bytes are there",
         FileBytes().Magic().U32(7).U32(1025).Bytes() + QByteArray(1025 * 13, '\0'),
         Problem::kWrongCount, 7, false},
        {"count beyond the bytes", FileBytes().Magic().U32(7).U32(2).Item(2, 5, 1, 0).Bytes(),
         Problem::kWrongCount, 7, false},
        {"active flag that is no flag", FileBytes().Magic().U32(7).U32(1).Item(2, 5, 7, 0).Bytes(),
         Problem::kDamaged, 7, false},
        {"separator text past the end",
         FileBytes().Magic().U32(7).U32(0).U32(40).U32(0x003B003B).Bytes(), Problem::kDamaged, 7,
         false},
        {"separator longer than the cap",
         FileBytes().Magic().U32(7).U32(0).Text(QString(1025, u';')).Bytes(), Problem::kDamaged, 7,
         false},
        {"version 5 separator of more characters than the cap",
         FileBytes()
             .ByteText(QVStructureFile::kMagic)
             .U32(5)
             .U32(0)
             .ByteText(QByteArray(1025, ';'))
             .ByteText("#")
             .U32(1)
             .Bytes(),
         Problem::kDamaged, 5, false},
        {"version 5 separator of more units than the cap",
         FileBytes()
             .ByteText(QVStructureFile::kMagic)
             .U32(5)
             .U32(0)
             .ByteText(";")
             .ByteText(QByteArray("\xF0\x9F\x93\xB7").repeated(513))
             .U32(1)
             .Bytes(),
         Problem::kDamaged, 5, false},
        {"truncated before the date format", seven.left(seven.size() - 8), Problem::kDamaged, 7,
         false},
        {"truncated in the encoding", seven.left(seven.size() - 1), Problem::kDamaged, 7, false},
        {"unknown date format",
         FileBytes().Magic().U32(7).U32(0).Text(";").Text("#").U32(3).U32(0).Bytes(),
         Problem::kDateFormat, 7, false},
        {"unknown encoding",
         FileBytes().Magic().U32(7).U32(0).Text(";").Text("#").U32(0).U32(0xFFFFFFFF).Bytes(),
         Problem::kEncoding, 7, false},
    };
    for (const Case& c : cases) {
        // Puts the name of the case into a failure message. The checks below do not stop the loop,
        // so one run shows each case that fails.
        SCOPED_TRACE(c.name);
        const QVStructureFile::Result read = QVStructureFile::Read(Span(c.bytes));
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(read.version, c.version);
        EXPECT_EQ(read.hasEncoding, c.hasEncoding);
        if (c.problem != Problem::kNone) {
            EXPECT_FALSE(QVStructureFile::ProblemText(c.problem).isEmpty());
        }
    }
    // The loop compares only the outcome, so the version 5 file is read again for its contents.
    // The index is the place in the table above: a case put in before it must move it.
    const QVStructureFile::Result old = QVStructureFile::Read(Span(cases[1].bytes));
    EXPECT_EQ(old.structure.items, (std::vector<Item>{{2, 120, true, 3}}));
    // Two stored bytes, one character: the 8-bit text is decoded, not widened byte by byte.
    EXPECT_EQ(old.structure.fieldSeparator, QStringLiteral("\u00A7"));
    EXPECT_EQ(old.structure.dateFormat, 2);
}

// One pass through the disk for a good file, then the paths that must be refused, each with its
// own error code.
TEST(StructureFile, FilesAreRegularAndSmall) {
    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const QString path = dir.File("Portling Settings.qv");
    ASSERT_EQ(QVStructureFile::WriteFile(path, Sample()), kNoErr);
    QByteArray bytes;
    ASSERT_EQ(QVStructureFile::ReadFile(path, bytes), kNoErr);
    EXPECT_TRUE(QVStructureFile::Read(Span(bytes)).Ok());

    // One byte over the cap, without the disk space: refused before a read.
    const QString big = dir.File("big.qv");
    {
        // The inner block closes the file before ReadFile opens the same path.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(QVStructureFile::kMaxFileBytes + 1));
    }
    EXPECT_EQ(QVStructureFile::ReadFile(big, bytes), kErrTooLarge);
    // A folder exists and has a path like a file, yet it must give the error for something that is
    // no file, not the one for a missing file.
    EXPECT_EQ(QVStructureFile::ReadFile(dir.Path(), bytes), kErrNotAFile);
    // A pipe named like a structure file is refused, not waited on.
    const QString fifo = dir.File("pipe.qv");
    // Opening a pipe for reading normally blocks until somebody writes to it, so the kind of file
    // has to be found out first. Without that the test would hang here rather than fail.
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(fifo));
    EXPECT_EQ(QVStructureFile::ReadFile(fifo, bytes), kErrNotAFile);
    EXPECT_EQ(QVStructureFile::ReadFile(dir.File("missing.qv"), bytes), kErrFileNotFound);
    // Asking for a missing file must not leave an empty one behind, as an open for writing would.
    EXPECT_FALSE(QFile::exists(dir.File("missing.qv")));
}

// Shows how stored columns meet a list of fields that has changed since they were stored.
TEST(StructurePrefs, ColumnsAreMatchedByRecordAndDataset) {
    NimbPrefSpace prefs;
    QVPortlingStructure stored = Sample();
    // 2/120 is stored twice, with different flags and modes, so the result tells which of the two
    // was kept: the first, active with mode 3. The fields that were not stored follow in the order
    // of kFields.
    stored.items = {{2, 120, true, 3}, {-1, 1, true, 0}, {2, 120, false, 0}, {7, 7, true, 1}};
    QVStructurePrefs::Write(prefs, stored);
    const QVStructurePrefs::Result read = QVStructurePrefs::Read(prefs, kFields, {});
    // Adding and dropping columns does not count as falling back to the defaults.
    EXPECT_FALSE(read.usedDefaults);
    // The stored order stays, the second column of one field goes, a column
    // of no field stays, and the fields added since come inactive at the end.
    EXPECT_EQ(read.structure.items, (std::vector<Item>{{2, 120, true, 3},
                                                       {-1, 1, true, 0},
                                                       {7, 7, true, 1},
                                                       {2, 25, false, 0},
                                                       {2, 55, false, 0},
                                                       {15, 40, false, 0}}));
    EXPECT_EQ(read.structure.fieldSeparator, stored.fieldSeparator);
    EXPECT_EQ(read.structure.recordSeparator, stored.recordSeparator);
    EXPECT_EQ(read.structure.dateFormat, stored.dateFormat);
    EXPECT_EQ(read.structure.encoding, stored.encoding);
}

// Damaged or outdated preferences must end in a structure that can be used: either the stored
// columns or the complete defaults, with separators that are neither empty nor too long.
TEST(StructurePrefs, StoredValuesAreCheckedBeforeUse) {
    const std::vector<Item> defaults = QVPortlingStructure::DefaultItems(kFields);
    // Builds a version 5 column as the preferences hold it: 16 bytes, low byte first, with the
    // record at 0, the dataset at 4, the flag at 8, three zero bytes, and the mode at 12. This
    // differs from the 13-byte big-endian column of a structure file.
    auto oldItem = [](int32_t record, int32_t dataset, bool active, int32_t mode) {
        QByteArray value(16, '\0');
        qToLittleEndian<int32_t>(record, value.data());
        qToLittleEndian<int32_t>(dataset, value.data() + 4);
        value[8] = active ? 1 : 0;
        qToLittleEndian<int32_t>(mode, value.data() + 12);
        return value;
    };
    struct Case {
        const char* name;
        std::function<void(NimbPrefSpace&)> store;
        bool usedDefaults;
        // -1 where the defaults are expected. kFields has no such record: DefaultItems puts a
        // column of its own in front.
        int32_t firstRecord;
        bool unknownDateFormat;
        bool unknownEncoding;
    };
    // The position of a case matters once: the version 5 columns are fetched again by index after
    // the loop.
    const Case cases[] = {
        {"nothing stored", [](NimbPrefSpace&) {}, true, -1, false, false},
        {"version 4", [](NimbPrefSpace& p) { p.SetInt("Portling_Version", 4); }, true, -1, false,
         false},
        {"count of zero",
         [](NimbPrefSpace& p) {
             p.SetInt("Portling_Version", 7);
             p.SetInt("Portling_Count_v1", 0);
         },
         true, -1, false, false},
        {"huge count",
         [](NimbPrefSpace& p) {
             p.SetInt("Portling_Version", 7);
             p.SetInt("Portling_Count_v1", 0x7FFFFFFF);
         },
         true, -1, false, false},
        {"unknown date format and encoding",
         [](NimbPrefSpace& p) {
             // Neither the date format nor the encoding is known here, yet the column is kept.
             // Each bad choice is reported by its own flag and does not throw the rest away.
             p.SetInt("Portling_Version", 7);
             p.SetInt("Portling_Count_v1", 1);
             p.SetInt("Portling_Item_0_record", 2);
             p.SetInt("Portling_Item_0_offset", 25);
             p.SetInt("Portling_DateFormat", 9);
             p.SetInt("Portling_Encoding", -4);
         },
         false, 2, true, true},
        {"version 5 columns",
         [&oldItem](NimbPrefSpace& p) {
             // Version 5 has its own keys: a count without the _v1 ending, and one block of bytes
             // for a column instead of one number for each of its parts.
             p.SetInt("Portling_Version", 5);
             p.SetInt("Portling_Count", 2);
             p.SetBytes("Portling_Item0", oldItem(2, 55, true, 1));
             p.SetBytes("Portling_Item1", oldItem(-1, 1, true, 0));
             // The stored length decides, not the number of bytes: length 1 with three semicolons
             // gives a single semicolon.
             p.SetInt("Portling_IPTC_SEP_Len", 1);
             p.SetBytes("Portling_IPTC_SEP_String", QByteArray(";;;"));
         },
         false, 2, false, false},
        {"version 5 column of another size",
         [&oldItem](NimbPrefSpace& p) {
             p.SetInt("Portling_Version", 5);
             p.SetInt("Portling_Count", 1);
             // One byte short of 16. It is the only column, so nothing usable is left and the
             // defaults come in.
             p.SetBytes("Portling_Item0", oldItem(2, 55, true, 1).left(15));
         },
         true, -1, false, false},
        {"version 5 separator length beyond its bytes",
         [&oldItem](NimbPrefSpace& p) {
             p.SetInt("Portling_Version", 5);
             p.SetInt("Portling_Count", 1);
             p.SetBytes("Portling_Item0", oldItem(2, 55, true, 1));
             // A length of 4000 with a single byte behind it must not be followed. The column is
             // still good and stays.
             p.SetInt("Portling_IPTC_SEP_Len", 4000);
             p.SetBytes("Portling_IPTC_SEP_String", QByteArray(";"));
         },
         false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPrefSpace prefs;
        c.store(prefs);
        QVPortlingStructure current;
        // Differs from the dotted format expected with the defaults, so a reader that merely kept
        // the current value would be noticed.
        current.dateFormat = QVPortlingStructure::kDateDigits;
        const QVStructurePrefs::Result read = QVStructurePrefs::Read(prefs, kFields, current);
        EXPECT_EQ(read.usedDefaults, c.usedDefaults);
        // Has to stop the test, because front() on an empty list is undefined.
        ASSERT_FALSE(read.structure.items.empty());
        EXPECT_EQ(read.structure.items.front().record, c.firstRecord);
        if (c.usedDefaults) {
            EXPECT_EQ(read.structure.items, defaults);
            EXPECT_EQ(read.structure.dateFormat, QVPortlingStructure::kDateDotted);
        }
        EXPECT_EQ(read.unknownDateFormat, c.unknownDateFormat);
        EXPECT_EQ(read.unknownEncoding, c.unknownEncoding);
        // Separators come only from values that can be used.
        EXPECT_FALSE(read.structure.fieldSeparator.isEmpty());
        EXPECT_LE(read.structure.fieldSeparator.size(), QVPortlingStructure::kMaxSeparatorChars);
    }
    // The loop looks only at the first record, so the version 5 case is loaded into a fresh space
    // to compare its separator and both columns in full.
    NimbPrefSpace prefs;
    cases[5].store(prefs);
    const QVStructurePrefs::Result old = QVStructurePrefs::Read(prefs, kFields, {});
    EXPECT_EQ(old.structure.fieldSeparator, QStringLiteral(";"));
    EXPECT_EQ(old.structure.items.front(), (Item{2, 55, true, 1}));
    EXPECT_EQ(old.structure.items[1], (Item{-1, 1, true, 0}));
}
