// The string-table tool: converting old tab-separated tables, merging old
// German translations into the current table, rewriting byte order and line
// ends, and the file dialogs around them.

#include <gtest/gtest.h>

#include <QFile>

#include "app/QVBuildGermanZString.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbStream.h"
#include "tests/support/QVTestDir.h"

namespace {

// UTF-16 little-endian with the byte-order mark, as the tool writes tables.
QByteArray Table(const QString& text, bool bigEndian = false) {
    // The mark goes through the same loop as the text, so it takes the chosen byte order: FF FE
    // for little-endian, FE FF for big-endian.
    QByteArray bytes;
    const QString all = QChar(0xFEFF) + text;
    for (QChar c : all) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

TEST(StringTableToolTest, ConvertsOldTablesWithEscapedQuotes) {
    // Four kinds of line: CR LF at the end, quotes with a third column that is dropped, no tab, so
    // that the key is its own text, and UTF-8. The last literal is split because "b" and "e" would
    // continue the hex escape.
    const QByteArray old =
        "Cut\tCut\r\n"
        "Open\tOpen \"%1\"\tthird column\n"
        "Lonely\n"
        "Umlaut\t\xC3\xBC"
        "ber\n";
    const QByteArray converted = QVBuildGermanZString::ConvertOldTableBytes(old);
    EXPECT_EQ(converted, Table(QStringLiteral("\"$$$/Cut=Cut\"\n\n"
                                              "\"$$$/Open=Open \\\"%1\\\"\"\n\n"
                                              "\"$$$/Lonely=Lonely\"\n\n"
                                              "\"$$$/Umlaut=\u00FCber\"\n\n")));
}

TEST(StringTableToolTest, MergeTakesOldTranslationsAndSkipsNonEntries) {
    // "Cu" is the beginning of "Cut", so a search that did not compare whole keys could give one
    // the other's translation.
    const QByteArray current =
        Table(QStringLiteral("\"$$$/Cut=Cut\"\n\n"  // the blank lines of a converted table
                             "// a comment line\r\n"
                             "\"$$$/Paste=Paste\"\r\n"
                             "\"$$$/Cu=Cu\"\r\n"));
    // The two tables differ in byte order, so each has to be read by its own mark.
    const QByteArray oldGerman = Table(QStringLiteral("\r\n"
                                                      "\"$$$/Cut=Ausschneiden\"\r\n"
                                                      "\"$$$/Cu=Kurz\"\r\n"),
                                       /*bigEndian=*/true);
    // Blank lines and the comment are dropped, and the result is little-endian with CR LF. "Paste"
    // has no old translation, so it keeps its English text with the marker added.
    EXPECT_EQ(QVBuildGermanZString::MergeGermanBytes(current, oldGerman),
              Table(QStringLiteral("\"$$$/Cut=Ausschneiden\"\r\n"
                                   "\"$$$/Paste=PastePleaseAddGerman\"\r\n"
                                   "\"$$$/Cu=Kurz\"\r\n")));
    // An old table without lines marks every entry.
    EXPECT_EQ(
        QVBuildGermanZString::MergeGermanBytes(Table(QStringLiteral("\"$$$/Cut=Cut\"\n")), {}),
        Table(QStringLiteral("\"$$$/Cut=CutPleaseAddGerman\"\r\n")));
}

TEST(StringTableToolTest, LineReadersTakeEveryPairOfLineEndsAsOne) {
    NimbStream stream(QByteArray("a\r\nb\n\rc\r\rd\n\ne\n\n\nf"));
    std::vector<QByteArray> lines;
    while (!stream.AtEnd()) lines.push_back(QVBuildGermanZString::ReadLine8(stream));
    // CR LF, LF CR, CR CR and LF LF each end one line. After "e" come three line feeds: two end
    // that line and the third ends an empty one.
    EXPECT_EQ(lines, (std::vector<QByteArray>{"a", "b", "c", "d", "e", "", "f"}));

    // The reader starts behind the byte-order mark, which would otherwise be part of the first
    // line.
    NimbStream wide(Table(QStringLiteral("x\r\ny")).mid(2));
    EXPECT_EQ(QVBuildGermanZString::ReadWideLine(wide), QStringLiteral("x"));
    EXPECT_EQ(QVBuildGermanZString::ReadWideLine(wide), QStringLiteral("y"));
    // Reading past the end gives an empty line, just as a blank line does.
    EXPECT_TRUE(QVBuildGermanZString::ReadWideLine(wide).isEmpty());
}

TEST(StringTableToolTest, OperationsGoThroughTheFileDialogs) {
    QVTestDir dir;
    // Big-endian, with bare line feeds and none after the last entry, so the run has all three to
    // change.
    const QString input = dir.Write(QStringLiteral("table.zstrings"),
                                    Table(QStringLiteral("\"$$$/A=B\"\n\"$$$/C=D\""), true));
    const QString output = dir.File(QStringLiteral("out.zstrings"));
    std::vector<NimbFileDialog::Request> asked;
    bool cancelSave = false;
    NimbFileDialog::SetAnswerer([&](const NimbFileDialog::Request& request) {
        asked.push_back(request);
        // An empty answer means that the user cancelled the dialog.
        if (request.kind == NimbFileDialog::Kind::kSaveFile) return cancelSave ? QString() : output;
        return input;
    });

    ASSERT_EQ(QVBuildGermanZString::Run(QVBuildGermanZString::kCmdByteOrder), kNoErr);
    ASSERT_EQ(asked.size(), 2u);
    // The proposed name is the input's name with the operation added before the extension.
    EXPECT_EQ(asked[1].defaultName, QStringLiteral("table ByteOrder.zstrings"));
    EXPECT_EQ(QVTestDir::ReadBytes(output), [] {
        // The last entry gets a line end although the input had none.
        const QByteArray b = Table(QStringLiteral("\"$$$/A=B\"\r\n\"$$$/C=D\"\r\n"));
        return std::vector<uint8_t>(b.begin(), b.end());
    }());

    // A cancelled save writes nothing, after every dialog was shown.
    QFile::remove(output);
    asked.clear();
    cancelSave = true;
    EXPECT_EQ(QVBuildGermanZString::Run(QVBuildGermanZString::kCmdMerge), kErrUserCancelled);
    // Two tables to open and one to save.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(QFile::exists(output));
    // The answerer refers to locals of this test, so it must go before they do.
    NimbFileDialog::SetAnswerer({});
}

}  // namespace
