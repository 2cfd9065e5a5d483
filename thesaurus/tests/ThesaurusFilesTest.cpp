// The thesaurus's file forms: binary round trips with the records it does
// not interpret, damaged and hostile binary data, text in each encoding,
// XML, and saving through a temporary file.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "foundation/QVFileLayer.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusStore.h"
#include "thesaurus/QVThesaurusText.h"
#include "thesaurus/QVThesaurusXml.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

// Big-endian by shifting, so the host's byte order plays no part; the cast to char keeps the low
// eight bits of each shift. 0x1F becomes 00 00 00 1F.
QByteArray Be32(uint32_t value) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(value >> shift));
    return out;
}

// The length counts the payload alone, not the eight bytes of tag and length before it. Cases
// below that need a wrong length therefore put tag and length together by hand with Be32.
QByteArray Record(uint32_t tag, const QByteArray& payload) {
    return Be32(tag) + Be32(uint32_t(payload.size())) + payload;
}

// The count is in UTF-16 units, not bytes, so the text takes twice as many bytes as the count
// says: "A" gives 00000001 0041, six bytes. A character outside the basic plane counts as two.
QByteArray Wide(const QString& text) {
    QByteArray out = Be32(uint32_t(text.size()));
    for (QChar c : text) out.append(char(c.unicode() >> 8)).append(char(c.unicode()));
    return out;
}

// Program, version, document kind and platform, in that order, under the wide header's tag 16. A
// different program name gives a header that is well formed but refused.
QByteArray Header(const char* program = "Quorvel") {
    return Record(16, Wide(program) + Wide("1.0") + Wide("Thesaurus") + Wide("Windows"));
}

// An entry payload titled `title` with the given extra records inside.
QByteArray EntryPayload(const QString& title, const QByteArray& inner = {}) {
    // The leading 1 is the entry's version and the closing 10 its end marker, a bare tag with no
    // length after it. The title comes before the extra records, and the test of older records
    // relies on that order. To nest an entry, wrap such a payload in a record with tag 25; at the
    // top of a file the tag is 40.
    return Be32(1) + Record(21, Wide(title)) + inner + Be32(10);
}

// The end marker here closes the file and comes on top of the one that closes each entry.
QByteArray FileOf(const QByteArray& records) { return Header() + records + Be32(10); }

// The bytes as a file, read by the file reader.
NimbErr ReadThroughFile(const QVTestDir& dir, const QByteArray& bytes, QVThesaurusObj& root,
                        std::vector<QVThesaurusRecord>& records) {
    // The reader gets a bare descriptor, which is valid only while the QFile is open, so the
    // object has to live until the read returns. A failed open gives kErrIO, a code none of the
    // callers expects, so it cannot pass for a refusal by the reader.
    QFile file(dir.Write("through-file", bytes));
    if (!file.open(QIODevice::ReadOnly)) return kErrIO;
    return QVThesaurusBinary::ReadFile(file.handle(), uint64_t(bytes.size()), root, records);
}

}  // namespace

TEST(ThesaurusBinary, AnEntryIsWrittenAsTheFormatSays) {
    QVThesaurusObj root;
    root.AddNewChild(QStringLiteral("A"));
    const QByteArray file = QVThesaurusBinary::Write(root, {});
    // Tag 40, then length 0x1F = 31: 4 for the version, 14 for the title record (8 + 6), 9 for the
    // disabled record (8 + 1) and 4 for the end marker. The title's 6 bytes are its count of 1 and
    // the one unit 0041. The disabled record is written even for an enabled entry, with 00 as its
    // byte.
    const QByteArray entry = QByteArray::fromHex(
        "00000028"
        "0000001F"
        "00000001"
        "00000015"
        "00000006"
        "00000001"
        "0041"
        "0000000F"
        "00000001"
        "00"
        "0000000A");
    EXPECT_TRUE(file.contains(entry)) << file.toHex().toStdString();
    EXPECT_TRUE(file.startsWith(Be32(16)));
    // Nothing may stand between the last entry and the file's own end marker when there are no
    // file records to keep.
    EXPECT_TRUE(file.endsWith(entry + Be32(10)));
}

TEST(ThesaurusBinary, RoundTripKeepsTreeFlagsAndUninterpretedRecordsInOrder) {
    QVThesaurusObj root;
    FillSampleTree(root);
    // Records are kept at two levels, inside an entry and in the file itself. The explicit length
    // of 2 is needed because a plain literal would end at its zero byte, and the test wants binary
    // payloads kept too.
    root.GetChild(0)->SetOtherRecords({{77, "inner-a"}, {78, QByteArray("\0\1", 2)}});
    // The tags run downwards, so a writer or reader that sorted them would fail the comparison.
    const std::vector<QVThesaurusRecord> fileRecords = {{99, "file-a"}, {98, "file-b"}};
    const QByteArray bytes = QVThesaurusBinary::Write(root, fileRecords);

    QVThesaurusObj back;
    std::vector<QVThesaurusRecord> records;
    ASSERT_EQ(QVThesaurusBinary::Read(bytes, back, records), kNoErr);
    EXPECT_EQ(Describe(back), Describe(root));
    EXPECT_EQ(records, fileRecords);
    EXPECT_EQ(back.GetChild(0)->GetOtherRecords(), root.GetChild(0)->GetOtherRecords());
    // Written again, the same bytes.
    EXPECT_EQ(QVThesaurusBinary::Write(back, records), bytes);
}

TEST(ThesaurusBinary, OlderRecordsAreReadAsTheFormatSays) {
    // An 8-bit title after a wide one leaves the wide one; 8-bit synonyms
    // count only until a wide one came.
    const QByteArray inner = Record(20, Be32(3) + "old") + Record(30, Be32(2) + "s1") +
                             Record(31, Wide("w1")) + Record(30, Be32(2) + "s2");
    // The older header has tag 15 and strings of one byte per character behind their count, so it
    // is built by hand and not with Header(). Inside an entry the same tag 15 is the disabled
    // record; what a tag means depends on the level it is found at.
    const QByteArray older = Record(15, Be32(7) + "Quorvel" + Be32(3) + "1.0" + Be32(9) +
                                            "Thesaurus" + Be32(7) + "Windows") +
                             Record(40, EntryPayload("Neu", inner)) + Be32(10);
    QVThesaurusObj root;
    std::vector<QVThesaurusRecord> records;
    ASSERT_EQ(QVThesaurusBinary::Read(older, root, records), kNoErr);
    // EntryPayload puts the wide title "Neu" first, so "old" is ignored. Then s1 is taken, w1 is
    // added, and s2 is dropped because it follows a wide synonym.
    EXPECT_EQ(Describe(root), QStringList{"Neu[s1|w1]"});
}

TEST(ThesaurusBinary, DamagedOrHostileDataFailsWholeAndLeavesTheTargetAlone) {
    // The base for the truncated cases. Cutting 4 bytes takes exactly the file's end marker;
    // cutting 9 also takes the entry's end marker and the last byte of "ok", so the entry's length
    // then runs past the data.
    const QByteArray good = FileOf(Record(40, EntryPayload("ok")));
    // Built from the inside out: each turn wraps the payload so far as the child of a new entry.
    // With the leaf that makes kMaxDepth + 3 levels, beyond the cap whether or not the root is
    // counted.
    QByteArray deep = EntryPayload("leaf");
    for (int i = 0; i < QVThesaurusObj::kMaxDepth + 2; ++i)
        deep = EntryPayload("n", Record(25, deep));
    struct Case {
        const char* name;
        QByteArray data;
        NimbErr expected;
    };
    // The expected code tells how far the reader came. Without a header it accepts, the data is
    // not supported; after a good header, damage is corruption; too deep a nesting has a code of
    // its own. The large numbers also test the arithmetic: 0x7FFFFFFF wide units are 0xFFFFFFFE
    // bytes, and adding the 4 bytes of the count would wrap to 2 in 32 bits.
    const Case cases[] = {
        {"empty", {}, kErrNotSupported},
        {"another program's header", Header("Other") + Be32(10), kErrNotSupported},
        {"header length past the end", Be32(16) + Be32(0xFFFFFFF0) + "x", kErrNotSupported},
        {"wide string count past the header", Record(16, Be32(0x7FFFFFFF)), kErrNotSupported},
        {"truncated in the middle", good.left(good.size() - 9), kErrCorrupt},
        {"no end marker", good.left(good.size() - 4), kErrCorrupt},
        {"entry length past the end", Header() + Be32(40) + Be32(0xFFFFFFFF) + Be32(1),
         kErrCorrupt},
        {"entry without its version", FileOf(Record(40, {})), kErrCorrupt},
        {"entry without end marker", FileOf(Record(40, Be32(1) + Record(21, Wide("x")))),
         kErrCorrupt},
        {"title count beyond its record",
         FileOf(Record(40, Be32(1) + Record(21, Be32(1000)) + Be32(10))), kErrCorrupt},
        {"child record length past its parent",
         FileOf(Record(40, Be32(1) + Be32(25) + Be32(0x10000) + Be32(10))), kErrCorrupt},
        {"disabled record without its byte",
         FileOf(Record(40, Be32(1) + Record(15, {}) + Be32(10))), kErrCorrupt},
        {"nesting beyond the cap", FileOf(Record(40, deep)), kErrTooLarge},
    };
    // Both readers: of the bytes in memory, and of a file record by record.
    QVTestDir dir;
    for (const Case& c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? ", from a file" : ", in memory"));
            // The target starts with an entry and a record of its own, so a reader that cleared it
            // first, or filled it before it met the damage, would be noticed.
            QVThesaurusObj root;
            root.AddNewChild(QStringLiteral("kept"));
            // Cleared after the setup, so that the check of the flag below speaks only of the
            // read.
            root.ClearModified();
            std::vector<QVThesaurusRecord> records = {{5, "mine"}};
            EXPECT_EQ(fromFile ? ReadThroughFile(dir, c.data, root, records)
                               : QVThesaurusBinary::Read(c.data, root, records),
                      c.expected);
            EXPECT_EQ(Describe(root), QStringList{"kept[]"});
            EXPECT_FALSE(root.IsModified());
            EXPECT_EQ(records.size(), 1u);
        }
    }
}

TEST(ThesaurusBinary, ALargeFileReadByItsRecordsIsTheTreeThatWasWritten) {
    // Large enough for the file reader to share the entries among threads.
    QVThesaurusObj root;
    // 60 parents with 300 children each, 18060 entries in all. The numbers in the titles make each
    // one different, so entries put together in the wrong order would change the bytes.
    for (int i = 0; i < 60; ++i) {
        QVThesaurusObj* top = root.AddNewChild(QStringLiteral("Oberbegriff %1").arg(i));
        for (int j = 0; j < 300; ++j)
            top->AddNewChild(QStringLiteral("Begriff %1/%2 mit einem längeren Titel").arg(i).arg(j))
                ->AddSynonym(QStringLiteral("Synonym %1").arg(j));
    }
    // A flag and an inner record on entries in the middle must come back on the same entries,
    // wherever the work was divided.
    root.GetChild(7)->SetDisabled(true);
    root.GetChild(33)->SetOtherRecords({{77, "inner"}});
    const std::vector<QVThesaurusRecord> fileRecords = {{99, "file-a"}, {98, "file-b"}};
    const QByteArray bytes = QVThesaurusBinary::Write(root, fileRecords);
    // A guard on the test itself: if the sample became smaller, the reader might take the path for
    // small files and the test would pass without checking the other one.
    ASSERT_GT(bytes.size(), 2 * 1024 * 1024);
    QVTestDir dir;
    QVThesaurusObj back;
    std::vector<QVThesaurusRecord> records;
    ASSERT_EQ(ReadThroughFile(dir, bytes, back, records), kNoErr);
    EXPECT_EQ(records, fileRecords);
    // One comparison of bytes covers titles, order, synonyms, the flag and the inner records. It
    // relies on equal trees being written as equal bytes, which the round trip test above checks.
    EXPECT_EQ(QVThesaurusBinary::Write(back, records), bytes);
}

TEST(ThesaurusText, RoundTripsNonAsciiTitlesAndSynonymsInEachEncoding) {
    struct Case {
        const char* name;
        QVThesaurusText::Encoding encoding;
        QByteArray umlautBytes;  // "ä" as the encoding writes it
    };
    // The same letter is a different byte in the two 8-bit encodings and two bytes in UTF-8, so a
    // mixed-up encoding shows in the written bytes and not only after reading back.
    const Case cases[] = {
        {"Mac Roman", QVThesaurusText::Encoding::kMacRoman, QByteArray("\x8a")},
        {"Windows-1252", QVThesaurusText::Encoding::kWindows1252, QByteArray("\xe4")},
        {"UTF-8", QVThesaurusText::Encoding::kUtf8, QByteArray("\xc3\xa4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        FillSampleTree(root);
        QByteArray bytes;
        QString bad;
        QString badParentPath;
        ASSERT_EQ(QVThesaurusText::Write(root, c.encoding, QStringLiteral(", "), bytes, bad,
                                         badParentPath),
                  kNoErr)
            << bad.toStdString();
        // One line for each entry: a TAB for each level, the title, then the synonyms, each after
        // the separator, and CR LF at the end. The bytes are checked besides the round trip
        // because a writer and a reader that shared a mistake would still agree with each other.
        EXPECT_TRUE(bytes.startsWith("S" + c.umlautBytes + "ugetiere, Mammalia, S" + c.umlautBytes +
                                     "uger\r\n\tKatze, Mieze\r\n"))
            << bytes.toHex().toStdString();
        QVThesaurusObj back;
        ASSERT_EQ(QVThesaurusText::Read(bytes, back, c.encoding, QStringLiteral(", ")), kNoErr);
        // The disabled flag is not part of the text form.
        EXPECT_EQ(Describe(back, false), Describe(root, false));
    }
}

TEST(ThesaurusText, ReadsLineEndsDepthsAndSeparatorsAsWritten) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected;
    };
    // In the first case LF ends a, CR ends b, the TAB puts c below b, and d counts without a line
    // end. For ", y,z" the separator at the start would leave no title, so the line is split at
    // bare commas into "", " y" and "z": an empty title and two synonyms, the first with its
    // space. Three TABs below a can only mean one level down, so the other two stay in the title.
    const Case cases[] = {
        {"LF, CR and a last line without end",
         "a\nb\r\tc, x, y\rd",
         {"a[]", "b[]", ".c[x|y]", "d[]"}},
        {"blank lines keep the structure", "a\r\n\r\n\r\n\tb\r\n", {"a[]", ".b[]"}},
        {"separator at the start splits at a comma", ", y,z\r\n", {"[ y|z]"}},
        {"extra TABs stay in the title", "a\r\n\t\t\tb\r\n", {"a[]", ".\t\tb[]"}},
        {"trailing TABs are dropped", "a\t\t\r\n", {"a[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        ASSERT_EQ(QVThesaurusText::Read(c.text, root, QVThesaurusText::Encoding::kUtf8,
                                        QStringLiteral(", ")),
                  kNoErr);
        EXPECT_EQ(Describe(root), c.expected);
    }
}

TEST(ThesaurusText, RefusesTitlesThatWouldNotReadBack) {
    struct Case {
        const char* name;
        QString title;
        QString synonym;
        QVThesaurusText::Encoding encoding;
        QString bad;  // what the refusal names; empty for a missing title
        // Needs a flag of its own, since an empty synonym in the case means that none is added.
        bool emptyLastSynonym = false;
    };
    const Case cases[] = {
        {"TAB in a title", "a\tb", {}, QVThesaurusText::Encoding::kUtf8, "a\tb"},
        {"line end in a title", "a\r\nb", {}, QVThesaurusText::Encoding::kUtf8, "a\r\nb"},
        {"separator in a title", "a, b", {}, QVThesaurusText::Encoding::kUtf8, "a, b"},
        {"separator in a synonym", "a", "b, c", QVThesaurusText::Encoding::kUtf8, "b, c"},
        {"character Mac Roman lacks",
         QString::fromUtf8("日本"),
         {},
         QVThesaurusText::Encoding::kMacRoman,
         QString::fromUtf8("日本")},
        // Read back as a blank line, so the entry and its children were lost.
        {"empty title", {}, {}, QVThesaurusText::Encoding::kUtf8, {}},
        // Read back split at a comma, so the synonyms became a wrong title.
        {"empty title with synonyms", {}, "x", QVThesaurusText::Encoding::kUtf8, {}},
        // "x, " reads back as the one synonym "x": every round lost one.
        {"empty last synonym", "a", "x", QVThesaurusText::Encoding::kUtf8, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        QVThesaurusObj* parent = root.AddNewChild(QStringLiteral("Tiere"));
        // The entry sits one level down and has a child, so the refusal has a parent to name and
        // the empty title would cost a whole branch.
        QVThesaurusObj* entry = parent->AddNewChild(c.title);
        entry->AddNewChild(QStringLiteral("child"));
        if (!c.synonym.isEmpty()) entry->AddSynonym(c.synonym);
        if (c.emptyLastSynonym) entry->AddSynonym({});
        // Start values that no refusal produces. Some cases expect an empty name, and without
        // "stale" a writer that never set it would pass them.
        QByteArray bytes = "untouched";
        QString bad = "stale";
        QString badParentPath;
        EXPECT_EQ(QVThesaurusText::Write(root, c.encoding, QStringLiteral(", "), bytes, bad,
                                         badParentPath),
                  kErrParam);
        EXPECT_EQ(bad, c.bad);
        // The path is that of the parent, not of the refused entry, so there is something to show
        // even when the title is empty.
        EXPECT_EQ(badParentPath, QStringLiteral("Tiere"));
        EXPECT_EQ(bytes, QByteArray("untouched"));
    }
}

TEST(ThesaurusXml, RoundTripsAsUtf8WithTheDisabledFlag) {
    QVThesaurusObj root;
    FillSampleTree(root);
    QByteArray bytes;
    QString bad;
    ASSERT_EQ(QVThesaurusXml::Write(root, bytes, bad), kNoErr);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Non-ASCII text is there as UTF-8 bytes, not as references.
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("Œuvre € ß").toUtf8()));
    // The flag is written as an attribute of the entry, which lets XML carry what the text form
    // drops.
    EXPECT_TRUE(bytes.contains("use=\"no\""));
    QVThesaurusObj back;
    ASSERT_EQ(QVThesaurusXml::Read(bytes, back), kNoErr);
    // Compared with the disabled flag this time, unlike in the text test, which passes false to
    // leave it out.
    EXPECT_EQ(Describe(back), Describe(root));

    // A selected entry writes only its children.
    QByteArray sub;
    ASSERT_EQ(QVThesaurusXml::Write(*root.GetChild(0), sub, bad), kNoErr);
    QVThesaurusObj subBack;
    ASSERT_EQ(QVThesaurusXml::Read(sub, subBack), kNoErr);
    // The entry passed in acts as the root: its own title is not in the document, and its children
    // come back at the top level, without the dot of a lower one.
    EXPECT_EQ(Describe(subBack), (QStringList{"Katze[Mieze]", "Hund[]"}));
}

TEST(ThesaurusXml, RefusesSynonymsThatWouldNotReadBack) {
    struct Case {
        const char* name;
        QStringList synonyms;
        QString bad;
    };
    // Synonyms share one attribute, joined by a plain comma, so "a" and "b,c" would come back as
    // the three synonyms a, b and c.
    const Case cases[] = {
        {"comma in a synonym", {"a", "b,c"}, "b,c"},
        // "a," reads back as the one synonym "a": every round lost one.
        {"empty last synonym", {"a", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        QVThesaurusObj* entry = root.AddNewChild(QStringLiteral("Tiere"))->AddNewChild("Katze");
        for (const QString& synonym : c.synonyms) entry->AddSynonym(synonym);
        QByteArray bytes = "untouched";
        // The second case expects an empty name, so the start value must be something else to show
        // that the writer set it.
        QString bad = "stale";
        EXPECT_EQ(QVThesaurusXml::Write(root, bytes, bad), kErrParam);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(bytes, QByteArray("untouched"));
    }
}

TEST(ThesaurusXml, BrokenOrForeignDocumentsLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        QByteArray data;
        NimbErr expected;
    };
    // The first two never reach a thesaurus root element and are not supported. The third has the
    // right root and breaks later, which makes it corrupt.
    const Case cases[] = {
        {"not XML", "Hund\r\nKatze\r\n", kErrNotSupported},
        {"another root element", "<?xml version=\"1.0\"?><other/>", kErrNotSupported},
        {"unclosed entry", "<thesaurus><entry title=\"a\"><entry title=\"b\"></thesaurus>",
         kErrCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        EXPECT_EQ(QVThesaurusXml::Read(c.data, root), c.expected);
        // In the unclosed case two entries have gone by before the error, so zero children shows
        // that the tree is handed over only after the whole document parsed.
        EXPECT_EQ(root.CountChildren(), 0);
    }
    // Entries without a title go with their content.
    QVThesaurusObj root;
    // "lost" has a title but sits inside an entry without one and is not moved up to the parent
    // level. The entry after it is still read, so a missing title is no error for the document.
    ASSERT_EQ(QVThesaurusXml::Read("<thesaurus><entry><entry title=\"lost\"/></entry>"
                                   "<entry title=\"kept\" synonyms=\"a,b\"/></thesaurus>",
                                   root),
              kNoErr);
    EXPECT_EQ(Describe(root), QStringList{"kept[a|b]"});
}

TEST(ThesaurusStore, ABadLocalFileIsKeptAsACopyAndNotRead) {
    QVTestDir dir;
    const QByteArray text = "Hund\r\nKatze\r\n";
    const QString path = dir.Write("Thesaurus", text);
    QVThesaurusObj root;
    std::vector<QVThesaurusRecord> records;
    QString kept;
    EXPECT_EQ(QVThesaurusStore::LoadLocal(path, root, records, kept), kErrNotSupported);
    EXPECT_EQ(root.CountChildren(), 0);
    ASSERT_FALSE(kept.isEmpty());
    // The original stays where it was beside its copy, with its bytes unchanged.
    EXPECT_EQ(QVTestDir::ReadBytes(kept), QVTestDir::ReadBytes(path));
    // A missing file is no error: there is nothing to read yet.
    EXPECT_EQ(QVThesaurusStore::LoadLocal(dir.File("none"), root, records, kept), kNoErr);
    // Nor an empty one, what an interrupted first save left: it is no foreign file.
    const QString empty = dir.Write("empty", QByteArray());
    EXPECT_EQ(QVThesaurusStore::LoadLocal(empty, root, records, kept), kNoErr);
    // The variable held the path of the first copy, so finding it empty shows that a load without
    // a copy resets it, and not just that it was never set.
    EXPECT_TRUE(kept.isEmpty());
}

TEST(ThesaurusStore, AFailedWriteLeavesTheOldFileWhole) {
    QVTestDir dir;
    const QString path = dir.Write("Thesaurus", QByteArray("old content"));
    // Two points of failure: the first pass stops after 4 of the 1000 bytes, the second writes
    // them all and fails when the temporary file should take the old one's name.
    for (int failure = 0; failure < 2; ++failure) {
        SCOPED_TRACE(failure);
        QVFailingFileLayer layer;
        if (failure == 0) layer.iFailAfterBytes = 4;
        if (failure == 1) layer.iFailRename = true;
        // Declared after the layer it points to, so it is destroyed first and the layer outlives
        // its use.
        QVFileLayerScope scope(&layer);
        EXPECT_NE(QVThesaurusStore::WriteFile(path, QByteArray(1000, 'n')), kNoErr);
    }
    EXPECT_EQ(QVTestDir::ReadBytes(path),
              std::vector<uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    // The listing shows that the temporary file is gone as well, after either failure.
    EXPECT_EQ(dir.Entries(), QStringList{"Thesaurus"});
    // A file the failed write would have created is not left behind.
    {
        // The block ends the failing layer before the directory is listed. Here the bytes are
        // written and the sync fails, which must count as a failed write too.
        QVFailingFileLayer layer;
        layer.iFailSync = true;
        QVFileLayerScope scope(&layer);
        EXPECT_NE(QVThesaurusStore::WriteFile(dir.File("new"), "x"), kNoErr);
    }
    EXPECT_EQ(dir.Entries(), QStringList{"Thesaurus"});
}

TEST(ThesaurusStore, TheSharedFileReplacesTheLocalOneOnlyOnceItParsed) {
    QVTestDir dir;
    QVThesaurusObj root;
    FillSampleTree(root);
    const QByteArray good = QVThesaurusBinary::Write(root, {});
    const QString local = dir.Write("local", good);
    const QString shared = dir.Write("shared", QByteArray("garbage"));
    QVFileIdentity base;
    // The identity of the local file as it was when the copy was planned. The copy goes ahead only
    // if the file at that path still matches it.
    ASSERT_EQ(QVFileIdentity::FromPath(local, base), kNoErr);
    QVThesaurusObj read;
    std::vector<QVThesaurusRecord> records;
    EXPECT_NE(QVThesaurusStore::CopySharedToLocal(shared, local, read, records, base), kNoErr);
    // Also creates the file "expect", which the last check of this test reads again.
    EXPECT_EQ(QVTestDir::ReadBytes(local), QVTestDir::ReadBytes(dir.Write("expect", good)));
    EXPECT_EQ(read.CountChildren(), 0);
    QVThesaurusObj other;
    other.AddNewChild(QStringLiteral("shared entry"));
    dir.Write("shared", QVThesaurusBinary::Write(other, {{7, "shared record"}}));
    QVFileIdentity written;
    // The same base still holds because the refused copy left the local file alone. The last
    // argument receives the identity of the file just written, for use as the base of a later
    // copy.
    EXPECT_EQ(QVThesaurusStore::CopySharedToLocal(shared, local, read, records, base, &written),
              kNoErr);
    EXPECT_EQ(QVTestDir::ReadBytes(local), QVTestDir::ReadBytes(shared));
    EXPECT_EQ(Describe(read), QStringList{"shared entry[]"});
    EXPECT_EQ(records, (std::vector<QVThesaurusRecord>{{7, "shared record"}}));
    // Over a local file another writer replaced since the plan was made, nothing is copied.
    dir.Write("local", good);
    // The base is the file the copy above wrote, which the line before has replaced. The shared
    // file is still good, so only the changed local file can be the reason for the refusal.
    EXPECT_EQ(QVThesaurusStore::CopySharedToLocal(shared, local, read, records, written),
              kErrFileBusy);
    EXPECT_EQ(QVTestDir::ReadBytes(local), QVTestDir::ReadBytes(dir.File("expect")));
}
