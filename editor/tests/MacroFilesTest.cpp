// The two files of text macros as bytes: macro files (lines, encodings) and
// the settings file "Macros.xml" (escaping, and the unescaped form older
// programs wrote, which is no XML).

#include <gtest/gtest.h>

#include <QFile>

#include "editor/QVMacroFile.h"
#include "editor/QVMacroSettings.h"
#include "tests/support/QVTestDir.h"

namespace {

// Flattens parsed macros to "line:key=text" joined by "|", so one comparison checks line numbers,
// keys, texts and order together. No macros give an empty string. Key and text go in by a single
// arg() call, so a "%3" inside a key is not taken for a place marker.
QString Described(const std::vector<QVMacroFile::Macro>& macros) {
    QStringList parts;
    for (const QVMacroFile::Macro& macro : macros)
        parts << QStringLiteral("%1:%2=%3").arg(macro.line).arg(macro.key, macro.expansion);
    return parts.join(QLatin1Char('|'));
}

}  // namespace

// Line numbers start at 1 and also count lines that define nothing, since messages to the user
// name them.
TEST(MacroFile, ALineDefinesAMacroOnlyWithAKeyAndATextAroundItsFirstTab) {
    struct Case {
        const char* name;
        const char* text;
        const char* macros;
    };
    const Case cases[] = {
        {"sample", "QV\tQuorvel\r\nHH\tHamburg\r\n", "1:QV=Quorvel|2:HH=Hamburg"},
        {"further tabs belong to the text", "x\ty\tz", "1:x=y\tz"},
        {"a tab as the last character", "x\t\nok\tyes", "2:ok=yes"},
        {"a tab as the first character: no empty key", "\tx\ty\nok\tyes", "2:ok=yes"},
        {"every line end counts once", "a\tb\rc\td\n\r\ne\tf\r\n\r\ng\th",
         "1:a=b|2:c=d|4:e=f|6:g=h"},
        {"lines without a tab", "just text\n\nk\tv", "3:k=v"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Described(QVMacroFile::ParseLines(QString::fromUtf8(c.text))),
                  QString::fromUtf8(c.macros));
    }
}

// Decode notes in the content how the bytes were encoded, and Encode goes by that note, so a file
// the user did not change comes back byte for byte.
TEST(MacroFile, BytesAreUtf8ElseTheCodePageAndAreWrittenBackTheSameWay) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;
        bool codePage;
    };
    // The literals are split because a hex escape swallows all hex digits after it: "\xBC"
    // directly followed by "c" would be read as one number. A lone FC is not valid UTF-8, which
    // sends the second case to the code page, where 80 is the euro sign.
    const Case cases[] = {
        {"UTF-8",
         "M\xC3\xBC"
         "c\tM\xC3\xBC"
         "nchen & Co",
         "M\u00FCc\tM\u00FCnchen & Co", false},
        {"code page",
         "M\xFC"
         "c\tM\xFC"
         "nchen \x80",
         "M\u00FCc\tM\u00FCnchen \u20AC", true},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "k\tv",
         "k\tv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVMacroFile::Content content = QVMacroFile::Decode(c.bytes);
        EXPECT_EQ(content.text, QString::fromUtf8(c.text));
        EXPECT_EQ(content.codePage, c.codePage);
        // For the byte-order mark this shows that the mark is remembered apart from the text: the
        // text does not hold it, yet the written bytes do.
        EXPECT_EQ(QVMacroFile::Encode(content), c.bytes);
    }
    // A character the code page cannot hold makes the rewrite UTF-8.
    QVMacroFile::Content content = QVMacroFile::Decode("k\t\xFC");
    // The whole text changes its encoding, not just the new character: the u-umlaut read as the
    // single byte FC is written as C3 BC.
    content.text += QStringLiteral("\u4E2D");
    EXPECT_EQ(QVMacroFile::Encode(content), QByteArray("k\t\xC3\xBC\xE4\xB8\xAD"));
}

TEST(MacroFile, OnlyRegularFilesWithinTheCapAreRead) {
    QVTestDir dir;
    const QString small = dir.Write(QStringLiteral("small.txt"), QByteArray("k\tv"));
    QVMacroFile::Content content;
    EXPECT_EQ(QVMacroFile::Read(small, content), kNoErr);
    EXPECT_EQ(content.text, QStringLiteral("k\tv"));
    // The file has three bytes, so a cap of 2 refuses it, while the call without a cap above uses
    // the default one and reads it.
    EXPECT_EQ(QVMacroFile::Read(small, content, 2), kErrTooLarge);
    EXPECT_EQ(QVMacroFile::Read(dir.Path(), content), kErrNotAFile);
    EXPECT_EQ(QVMacroFile::Read(dir.File(QStringLiteral("missing.txt")), content),
              kErrFileNotFound);
}

TEST(MacroSettings, EveryPathAndDelimiterSurvivesTheFile) {
    QVMacroSettings::Contents written;
    written.delimiter = QLatin1Char('&');
    // These hold each character that needs escaping in an attribute. The tab counts too: an XML
    // reader turns a bare tab in an attribute value into a space, so it survives only as a
    // character reference.
    written.files = {QStringLiteral("macroFile.txt"), QStringLiteral("Orte & <Leute>.txt"),
                     QStringLiteral("/srv/Desk/\"Zitate\"\tund 'mehr'.txt"),
                     QStringLiteral("../St\u00E4dte/\u6771\u4EAC.txt")};
    const QByteArray bytes = QVMacroSettings::Build(written);
    EXPECT_TRUE(
        bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<macros>\r\n"
                         "\t<delimiter value=\"&amp;\"/>\r\n\t<files>\r\n"
                         "\t\t<file path=\"macroFile.txt\"/>\r\n"));
    EXPECT_TRUE(bytes.endsWith("\t</files>\r\n</macros>\r\n"));
    // Starts with the opposite of the expected value, so a Parse that left the flag alone would
    // fail the check. False means the bytes were read as XML and not by the text search.
    bool searched = true;
    const QVMacroSettings::Contents read = QVMacroSettings::Parse(bytes, &searched);
    EXPECT_FALSE(searched);
    EXPECT_EQ(read.delimiter, written.delimiter);
    EXPECT_EQ(read.files, written.files);

    // Paths the file format cannot hold are never written.
    written.files = {QStringLiteral("bell\a.txt"), QStringLiteral("ok.txt")};
    // The bell character is not allowed in XML 1.0, not even as a reference. Build drops that path
    // alone and keeps the one after it.
    EXPECT_EQ(QVMacroSettings::Parse(QVMacroSettings::Build(written)).files,
              std::vector<NimbWString>{QStringLiteral("ok.txt")});
}

// An old settings file (no XML: an unescaped "&") whose second path holds
// U+FFFF. Kept and written back, that path made the new file no XML either,
// and "a&b.txt" came back as "a&amp;b.txt".
TEST(MacroSettings, APathXmlCannotHoldIsLeftOutOfTheFile) {
    // The fixture is found through the environment, so the test needs QV_SOURCE_DIR set to the
    // source folder; otherwise the open below fails and ends the test.
    QFile fixture(QString::fromUtf8(qgetenv("QV_SOURCE_DIR")) +
                  "/editor/tests/data/macros-path-with-noncharacter.xml");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // The old file's reading leaves that path out already.
    const QVMacroSettings::Contents old = QVMacroSettings::Parse(fixture.readAll());
    const std::vector<NimbWString> kept = {QStringLiteral("a&b.txt"),
                                           QStringLiteral("\U0001F4F7.txt")};
    EXPECT_EQ(old.files, kept);
    bool searched = true;
    const QVMacroSettings::Contents read =
        QVMacroSettings::Parse(QVMacroSettings::Build(old), &searched);
    EXPECT_FALSE(searched);
    EXPECT_EQ(read.delimiter, QLatin1Char('%'));
    EXPECT_EQ(read.files, kept);
    // A noncharacter, a lone high surrogate and a lone low surrogate between letters are refused.
    // The camera sign kept above also consists of two surrogates, but as a proper pair.
    for (const NimbWString& path : {NimbWString(QChar(0xFFFE)), NimbWString(QChar(0xD800)),
                                    QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b")})
        EXPECT_FALSE(QVMacroSettings::IsStorablePath(path)) << path.toStdString();
}

TEST(MacroSettings, FilesThatAreNoXmlAreSearchedAsText) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool searched;
        QChar delimiter;
        std::vector<NimbWString> files;
    };
    // Whether the text search runs depends on the XML being well-formed, not on what it holds: an
    // empty value or a TAB reference is good XML and falls back to "#" without a search. In the
    // unclosed case the "%" found before the break still counts.
    const Case cases[] = {
        {"unescaped ampersand and non-ASCII path",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<macros>\r\n\t<delimiter "
         "value=\"\xC2\xA7\"/>"
         "\r\n\t<files>\r\n\t\t<file path=\"Orte & Leute.txt\"/>\r\n"
         "\t\t<file path=\"St\xC3\xA4"
         "dte.txt\"/>\r\n\t</files>\r\n</macros>\r\n",
         true,
         QChar(0x00A7),
         {QStringLiteral("Orte & Leute.txt"), QStringLiteral("St\u00E4dte.txt")}},
        {"empty delimiter and path keep the default and are left out",
         "<macros><delimiter value=\"\"/><files><file path=\"\"/><file path=\"a.txt\"/></files>"
         "</macros>",
         false,
         QLatin1Char('#'),
         {QStringLiteral("a.txt")}},
        {"no delimiter element, broken XML",
         "<macros><files><file path=\"a&b.txt\"/>",
         true,
         QLatin1Char('#'),
         {QStringLiteral("a&b.txt")}},
        {"a TAB delimiter is refused",
         "<macros><delimiter value=\"&#9;\"/></macros>",
         false,
         QLatin1Char('#'),
         {}},
        {"an unclosed quote ends the search",
         "<delimiter value=\"%\"/><file path=\"a.txt",
         true,
         QLatin1Char('%'),
         {}},
        {"nothing", "", true, QLatin1Char('#'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool searched = false;
        const QVMacroSettings::Contents read = QVMacroSettings::Parse(c.bytes, &searched);
        EXPECT_EQ(searched, c.searched);
        EXPECT_EQ(read.delimiter, c.delimiter);
        EXPECT_EQ(read.files, c.files);
    }
}

TEST(MacroSettings, TheListIsCappedOnBothRoads) {
    QByteArray xml = "<macros><files>";
    QByteArray text = "<macros><files>";
    // Runs up to and including kMaxFiles, so both lists hold one file more than the cap. The bare
    // "&" in the second list's paths makes it no XML and sends it to the text search.
    for (size_t i = 0; i <= QVMacroSettings::kMaxFiles; ++i) {
        xml += "<file path=\"f" + QByteArray::number(qulonglong(i)) + "\"/>";
        text += "<file path=\"f&" + QByteArray::number(qulonglong(i)) + "\"/>";
    }
    xml += "</files></macros>";
    bool searched = true;
    EXPECT_EQ(QVMacroSettings::Parse(xml, &searched).files.size(), QVMacroSettings::kMaxFiles);
    EXPECT_FALSE(searched);
    EXPECT_EQ(QVMacroSettings::Parse(text, &searched).files.size(), QVMacroSettings::kMaxFiles);
    EXPECT_TRUE(searched);
}
