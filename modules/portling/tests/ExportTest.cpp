// Write IPTC...: the marked pictures (or all) into "IPTCValues.txt", encoded
// directly into the chosen encoding, read back by the import into other
// pictures value for value; pictures whose values cannot be written
// faithfully named with the reason; folders skipped; a folder that cannot be
// written reported, with no part of a file left behind.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVFolderAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "modules/portling/QVBatchExport.h"
#include "modules/portling/QVPortling.h"
#include "modules/portling/QVStructureEditor.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"

using namespace portlingtest;

namespace {

// Builds small JPEGs with known IPTC values, runs the module's export and import commands on them,
// and compares the text file, the alerts and the pictures' own bytes with what is expected. A test
// writes pictures with Picture, shows them through Handler, sets the answers for the structure
// dialog and the file panel, and only then calls Export or Import, whose results are checked as
// soon as the call returns. The alerts gather in iAlerts, so a test that runs several commands
// clears them before each one whose texts it compares. Tags read by ExifTool are a second opinion,
// asked for only where that tool is present.
class ExportTest : public PortlingFixture {
protected:
    // The answers for the dialog and the file panel must be set before this call. A failed ASSERT
    // leaves only this helper, not the test that called it, so the test's later checks still run.
    void Export() {
        NimbMessage message(QVPortling::kCmdExport, nullptr, iModule);
        ASSERT_TRUE(iModule->HandleMessage(message));
    }
    void Import() {
        NimbMessage message(QVPortling::kCmdImport, nullptr, iModule);
        ASSERT_TRUE(iModule->HandleMessage(message));
    }
    // A file that cannot be opened gives the same empty array as an empty file. Tests for which
    // that difference matters ask QFile::exists as well.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Refuses to create anything in one folder, as a folder without write
// permission would for a user who is not root.
class DeniedFolderLayer : public QVFailingFileLayer {
public:
    // Open receives its path as bytes in the file system's encoding, so the folder is encoded once
    // here and compared byte for byte.
    explicit DeniedFolderLayer(const QString& folder) : iFolder(QFile::encodeName(folder)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        const QByteArray p(path);
        // O_TMPFILE is several bits on Linux, one of them shared with O_DIRECTORY, so it needs the
        // comparison with the whole mask; a plain bit test would also refuse opening the folder
        // itself. Opens that create nothing go on to the base class, so files in the folder can
        // still be read.
        if ((flags & O_CREAT || (flags & O_TMPFILE) == O_TMPFILE) && p.startsWith(iFolder)) {
            // Fails as open(2) does, with -1 and errno set; the text "permission denied" in the
            // alert comes from this value.
            errno = EACCES;
            return -1;
        }
        return QVFailingFileLayer::Open(path, flags, mode);
    }

private:
    QByteArray iFolder;
};

// Makes a 64 by 48 JPEG whose IPTC values sit in a Photoshop resource block. Caption and headline
// are written even when empty, while an empty date or urgency leaves its dataset out altogether.
// The text arguments are dereferenced, so pass "" for no value, never null.
Bytes Picture(const char* caption, const char* headline, const QStringList& keywords,
              const char* date, const char* urgency) {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 120, caption).Text(2, 105, headline);
    // Keywords are a repeatable dataset: each one gets its own 2:25 entry rather than a place in
    // one joined text.
    for (const QString& keyword : keywords) iim.Text(2, 25, keyword.toStdString());
    if (*date) iim.Text(2, 55, date);
    if (*urgency) iim.Text(2, 10, urgency);
    // 0x0404 is the Photoshop image resource that holds the IPTC record.
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

}  // namespace

TEST_F(ExportTest, MarkedPicturesRoundTripThroughTheImport) {
    QDir().mkpath(iDir.File("originals"));
    QDir().mkpath(iDir.File("copies"));
    // The first name is not plain ASCII, so the file name column is tested for its encoding too.
    // The third picture is never marked and must stay out of the file.
    const QStringList names = {QString::fromUtf8("Zürich.jpg"), "two.jpg", "unmarked.jpg"};
    const QStringList originals = {
        iDir.Write("originals/" + names[0],
                   Picture("Am See – früh", "Boote", {"Käse", "sea"}, "20021123", "3")),
        iDir.Write("originals/" + names[1], Picture("Second", "", {}, "", "")),
        iDir.Write("originals/" + names[2], Picture("Third", "", {}, "", ""))};
    QVAssetHandler* handler = Handler(originals);
    Mark(handler, {0, 1});
    const QString file = iDir.File("IPTCValues.txt");
    AnswerDialog();
    AnswerFiles({file});
    Export();
    ASSERT_EQ(iFileRequests.size(), 1u);
    EXPECT_EQ(iFileRequests[0].defaultName, "IPTCValues.txt");
    EXPECT_EQ(iFileRequests[0].startFolder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(
        iAlerts.Texts(),
        QStringList{QString::fromUtf8("2 pictures were written to \u201CIPTCValues.txt\u201D.")});

    // UTF-8 without a byte order mark, one line per marked picture, each
    // ended by the record separator; an empty date is an empty value.
    const QByteArray bytes = Read(file);
    ASSERT_TRUE(bytes.startsWith(names[0].toUtf8() + "<-->\t")) << bytes.left(40).toStdString();
    // Splitting at the line feed leaves the CR of each "<--->\r\n" on its line and an empty piece
    // after the last one, so two records give three pieces. This works because no value here holds
    // a line feed.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("<--->\r"));
    EXPECT_TRUE(lines[1].startsWith("two.jpg<-->\t"));
    EXPECT_TRUE(lines[2].isEmpty());
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("<-->\tAm See – früh<-->\t").toUtf8()));
    // The stored "20021123" goes out as day, month and year: 23.11.2002.
    EXPECT_TRUE(bytes.contains("<-->\t23.11.2002<-->\t"));
    // A picture without a date must not show one made of zeros.
    EXPECT_FALSE(bytes.contains("00.00.0"));
    EXPECT_FALSE(bytes.contains("Third"));

    // The file goes back into other pictures of the same names. (An empty
    // date in the file says nothing, so the copies hold none to keep.)
    QStringList copies;
    // All three copies start with values unlike the originals' ones, so a value that the import
    // failed to replace shows up in the second export or in the tags.
    for (const QString& name : names)
        copies << iDir.Write("copies/" + name, Picture("Other", "Other", {"x"}, "", "8"));
    Handler(copies);
    AnswerFiles({file});
    iAlerts.Clear();
    Import();
    // Three pictures are shown but the file has two lines; the copy of unmarked.jpg matches none
    // of them.
    EXPECT_EQ(iAlerts.Texts(), QStringList{"2 records read, 2 files found."});
    // The copies' export holds exactly the originals' values.
    Mark(iHandlers.back(), {0, 1});
    const QString again = iDir.File("again.txt");
    AnswerFiles({again});
    Export();
    // Same names, same order and same marks, so equal bytes mean that every exported value
    // survived the way in and out again.
    EXPECT_EQ(Read(again), bytes);
    if (HaveExifTool()) {
        const QJsonObject tags = Tags(copies[0]);
        EXPECT_EQ(Tag(tags, "IPTC:Caption-Abstract"), QString::fromUtf8("Am See – früh"));
        // Tag joins the entries of a list with "|", so this also checks the number of keywords and
        // their order.
        EXPECT_EQ(Tag(tags, "XMP-dc:Subject"), QString::fromUtf8("Käse|sea"));
        // The unmarked copy had no line in the file and keeps the caption it was made with.
        EXPECT_EQ(Tag(Tags(copies[2]), "IPTC:Caption-Abstract"), "Other");
    }
}

TEST_F(ExportTest, EachEncodingWritesItsOwnBytesAndNamesWhatItCannotHold) {
    QDir().mkpath(iDir.File("sub"));
    // Nothing is marked, so the whole list is exported. The first caption fits all three
    // encodings, the second only UTF-8, and the third holds the field separator, which would read
    // back as an extra column. The folder at the end must be neither counted nor named among the
    // failures.
    const QStringList paths = {iDir.Write("a.jpg", Picture("Zürich – café", "", {}, "", "")),
                               iDir.Write("b.jpg", Picture("東京", "", {}, "", "")),
                               iDir.Write("c.jpg", Picture("one<-->\ttwo", "", {}, "", "")),
                               iDir.File("sub")};
    Handler(paths);
    struct Case {
        const char* name;
        int32_t encoding;
        QByteArray bytes;
        QStringList failed;
        const char* written;
    };
    // The same caption gives other bytes in each encoding: "ü" is 9F in Mac Roman and FC in
    // Windows-1252, the dash D0 and 96, "é" 8E and E9. A refused picture leaves no line at all,
    // not even its name, so the last two cases expect a single record.
    const Case cases[] = {
        {"UTF-8",
         0,
         QString::fromUtf8("a.jpg<-->\tZürich – café<--->\r\nb.jpg<-->\t東京<--->\r\n").toUtf8(),
         {"c.jpg (a value holds the field or record separator)"},
         "2 pictures were written"},
        {"Mac Roman",
         1,
         QByteArray("a.jpg<-->\tZ\x9Frich \xD0 caf\x8E<--->\r\n"),
         {"b.jpg (it holds characters that Western Mac cannot hold)",
          "c.jpg (a value holds the field or record separator)"},
         "1 picture was written"},
        {"Windows-1252",
         2,
         QByteArray("a.jpg<-->\tZ\xFCrich \x96 caf\xE9<--->\r\n"),
         {"b.jpg (it holds characters that Western Win cannot hold)",
          "c.jpg (a value holds the field or record separator)"},
         "1 picture was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = iDir.File(QString::fromUtf8(c.name) + ".txt");
        // Only the file name (-1, 1) and the caption (2:120) are included, which keeps the
        // expected bytes to two columns. The callback refers to c, which is still alive when
        // Export runs the dialog in the same round.
        AnswerDialog([&c](QVStructureEditor& editor) {
            Include(editor, {{{-1, 1}, 0}, {{2, 120}, 0}});
            editor.GetEncodingPopup()->Choose(c.encoding);
            return true;
        });
        AnswerFiles({file});
        iAlerts.Clear();
        Export();
        EXPECT_EQ(Read(file), c.bytes);
        // An ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(iAlerts.Texts().size(), 1);
        EXPECT_EQ(iAlerts.Texts().front(),
                  QString::fromUtf8("%1 to \u201C%2.txt\u201D.\n\nNot written:\n")
                          .arg(QString::fromUtf8(c.written), QString::fromUtf8(c.name)) +
                      c.failed.join('\n'));
    }
}

TEST_F(ExportTest, AFolderThatCannotBeWrittenKeepsNoPartOfTheFile) {
    const QString path = iDir.Write("a.jpg", Picture("Caption", "", {}, "", ""));
    Handler({path});
    QDir().mkpath(iDir.File("locked"));
    // Written before the denying layer is in place. It is there for both cases, so the folder
    // listing at the end of the loop expects it each time.
    const QString existing = iDir.Write("locked/IPTCValues.txt", QByteArray("earlier export"));
    struct Case {
        const char* name;
        QString target;
        QByteArray after;  // empty: no file
    };
    const Case cases[] = {
        {"new file", iDir.File("locked/new.txt"), QByteArray()},
        {"file already there", existing, QByteArray("earlier export")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeniedFolderLayer denied(iDir.File("locked"));
        // Declared after the layer it points to, so it is destroyed first and the layer is no
        // longer in use when it goes away.
        QVFileLayerScope scope(&denied);
        AnswerDialog();
        AnswerFiles({c.target});
        iAlerts.Clear();
        Export();
        EXPECT_EQ(
            iAlerts.Texts(),
            QStringList{QString::fromUtf8("Could not write \u201C%1\u201D: permission denied.")
                            .arg(QFileInfo(c.target).fileName())});
        // Existence is checked apart from the content, since Read cannot tell a missing file from
        // an empty one.
        EXPECT_EQ(QFile::exists(c.target), !c.after.isEmpty());
        if (!c.after.isEmpty()) {
            EXPECT_EQ(Read(c.target), c.after);
        }
        // Hidden files are listed too, so a temporary file left under a dot name would be noticed.
        EXPECT_EQ(QDir(iDir.File("locked")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"IPTCValues.txt"});
    }
}

// Every picture refused: no file is made, and one that was there keeps
// its bytes; the user learns why each picture was refused.
TEST_F(ExportTest, AnExportThatRefusesEveryPictureLeavesNoFile) {
    Handler({iDir.Write("c.jpg", Picture("one<-->\ttwo", "", {}, "", ""))});
    const QString existing = iDir.Write("earlier.txt", QByteArray("earlier export"));
    for (const QString& target : {iDir.File("new.txt"), existing}) {
        SCOPED_TRACE(target.toStdString());
        // Taken before the export, so one check covers both targets: new.txt must not appear and
        // earlier.txt must not vanish.
        const bool was = QFile::exists(target);
        AnswerDialog([](QVStructureEditor& editor) {
            Include(editor, {{{-1, 1}, 0}, {{2, 120}, 0}});
            return true;
        });
        AnswerFiles({target});
        iAlerts.Clear();
        Export();
        EXPECT_EQ(QFile::exists(target), was);
        if (was) {
            EXPECT_EQ(Read(target), QByteArray("earlier export"));
        }
        EXPECT_EQ(iAlerts.Texts(),
                  QStringList{QString::fromUtf8("No picture was written to \u201C%1\u201D.\n\n"
                                                "Not written:\nc.jpg (a value holds the field "
                                                "or record separator)")
                                  .arg(QFileInfo(target).fileName())});
    }
}

// The file on disk says "Saved" while the editor holds "Typed, not saved", so the exported caption
// shows which of the two was used. The headline was not edited and must come out as the file has
// it.
TEST_F(ExportTest, AnOpenEditorsUnsavedValuesGoOutAndStayItsEdits) {
    const QString path = iDir.Write("open.jpg", Picture("Saved", "Head", {}, "", ""));
    Handler({path});
    NimbFile picture(path);
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&picture);
    ASSERT_NE(editor, nullptr);
    editor->FindEntryByRecord(2, 120)->SetText("Typed, not saved");
    ASSERT_TRUE(editor->IsModified());
    const QString file = iDir.File("IPTCValues.txt");
    AnswerDialog([](QVStructureEditor& dialog) {
        Include(dialog, {{{-1, 1}, 0}, {{2, 120}, 0}, {{2, 105}, 0}});
        return true;
    });
    AnswerFiles({file});
    Export();
    const QByteArray bytes = Read(file);
    EXPECT_TRUE(bytes.contains("<-->\tTyped, not saved")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<-->\tHead")) << "a field the user did not touch";
    // Exporting took nothing from the editor: its save still writes the edit.
    EXPECT_TRUE(editor->IsModified());
    // IsModified alone would not show that the typed text itself survived; saving now and reading
    // the tags from disk does.
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave));
    if (HaveExifTool()) {
        EXPECT_EQ(Tag(Tags(path), "IPTC:Caption-Abstract"), "Typed, not saved");
    }
}

// A gallery of subfolders shows two pictures named IMG_0001.JPG. The export
// keeps the file name and warns of the two lines of one name; reading the
// file back applies them to neither picture (no picture gets the other's
// caption) and names them, while the line of a name only one picture bears
// goes in.
TEST_F(ExportTest, LinesOfANameSeveralPicturesBearGoIntoNone) {
    const QString a = iDir.Write("gallery/a/IMG_0001.JPG", Picture("Picture A", "", {}, "", ""));
    const QString b = iDir.Write("gallery/b/IMG_0001.JPG", Picture("Picture B", "", {}, "", ""));
    const QString unique = iDir.Write("gallery/b/unique.jpg", Picture("Unique", "", {}, "", ""));
    auto* gallery = new QVFolderAssetHandler();
    gallery->InitWithFolder(MakeNimb<NimbFile>(iDir.File("gallery")));
    gallery->Retain();
    iHandlers.push_back(gallery);
    gallery->SetIncludeSubfolders(true);  // lists at once, as "Resolve Subfolders"
    // The gallery folder holds no picture directly, so a count of three shows that both subfolders
    // were listed.
    ASSERT_EQ(gallery->GetCount(), 3);
    iAssets->SetCurrentHandler(gallery);

    const QString file = iDir.File("IPTCValues.txt");
    AnswerDialog([](QVStructureEditor& editor) {
        Include(editor, {{{-1, 1}, 0}, {{2, 120}, 0}});
        return true;
    });
    AnswerFiles({file});
    Export();
    QByteArray bytes = Read(file);
    // Counts the part that both captions share, "Picture ", so the order of the two lines does not
    // matter.
    EXPECT_EQ(bytes.count("IMG_0001.JPG<-->\tPicture "), 2) << bytes.toStdString();
    EXPECT_EQ(iAlerts.Texts(),
              QStringList{QString::fromUtf8(
                  "3 pictures were written to \u201CIPTCValues.txt\u201D.\n\nPictures of one "
                  "name from several folders; reading the file back applies these lines to none "
                  "of them:\nIMG_0001.JPG: 2 lines")});

    // The comparison is case-sensitive, so the caption "Unique" changes and the file name
    // "unique.jpg" does not. With a new caption, the tag read at the end can only come from this
    // import.
    bytes.replace("Unique", "Unique, read back");
    const QString batch = iDir.Write("batch.txt", bytes);
    // Whole files are compared, so any write to either picture would be seen, not just a wrong
    // caption.
    const Bytes aBefore = QVTestDir::ReadBytes(a);
    const Bytes bBefore = QVTestDir::ReadBytes(b);
    AnswerDialog();
    AnswerFiles({batch});
    iAlerts.Clear();
    Import();
    EXPECT_EQ(iAlerts.Texts(),
              QStringList{"3 records read, 1 file found.\n\nApplied to no picture, as several "
                          "pictures bear the name:\nIMG_0001.JPG matches 2 pictures"});
    EXPECT_EQ(QVTestDir::ReadBytes(a), aBefore);
    EXPECT_EQ(QVTestDir::ReadBytes(b), bBefore);
    if (HaveExifTool()) {
        EXPECT_EQ(Tag(Tags(unique), "IPTC:Caption-Abstract"), "Unique, read back");
    }
}

// Two by-lines go out together, joined by the field's separator; the same
// line read back changes nothing, and a new by-line replaces both in IPTC
// and XMP.
TEST_F(ExportTest, EveryBylineGoesOutAndANewOneReplacesThemAll) {
    QVIimBuilder iim;
    // By-line (2:80) is repeatable, and the two entries are separate datasets in the file.
    iim.Number16(2, 0, 4).Text(2, 80, "Ann Old").Text(2, 80, "Bob Old").Text(2, 120, "Boats");
    const QString path = iDir.Write(
        "bylines.jpg", QVJpegBuilder()
                           .SetImage(64, 48)
                           .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                           .Build());
    Handler({path});
    // Taken from the field definition instead of being spelled out, so the expected line follows
    // the definition the export uses.
    const QString separator = iEditors->FindDefinitionByRecord(2, 80)->GetListSeparator();
    const QString file = iDir.File("IPTCValues.txt");
    AnswerDialog([](QVStructureEditor& editor) {
        Include(editor, {{{-1, 1}, 0}, {{2, 80}, 0}});
        return true;
    });
    AnswerFiles({file});
    Export();
    EXPECT_EQ(Read(file), ("bylines.jpg<-->\tAnn Old" + separator + "Bob Old<--->\r\n").toUtf8());

    const Bytes before = QVTestDir::ReadBytes(path);
    AnswerDialog();
    AnswerFiles({file});
    iAlerts.Clear();
    Import();
    EXPECT_EQ(iAlerts.Texts(), QStringList{"1 record read, 1 file found."});
    // The joined text must be recognised as the two by-lines already there: rewriting the file,
    // even with equal values, could change its bytes.
    EXPECT_EQ(QVTestDir::ReadBytes(path), before) << "the same by-lines write nothing";

    AnswerDialog();
    AnswerFiles({iDir.Write("new.txt", QByteArray("bylines.jpg<-->\tCleo Writer<--->\r\n"))});
    Import();
    if (HaveExifTool()) {
        const QJsonObject tags = Tags(path);
        // An exact match rules out a leftover by-line, which Tag would add after a "|".
        EXPECT_EQ(Tag(tags, "IPTC:By-line"), "Cleo Writer");
        EXPECT_EQ(Tag(tags, "XMP-dc:Creator"), "Cleo Writer");
    }
}
