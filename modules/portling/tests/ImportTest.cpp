// Read IPTC... on real pictures: batch files in Mac Roman, Windows-1252 and
// UTF-8 with non-ASCII picture names imported by every insert mode with a
// structure made in the dialog and passed through a structure file, read
// back by exiftool in IPTC and XMP; a read-only picture and one changed on
// disk named while the others are updated; texts over their IIM maximum;
// values for an open editor; hostile batch files that fail cleanly.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <map>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "modules/portling/QVBatchImport.h"
#include "modules/portling/QVPortling.h"
#include "modules/portling/QVStructureEditor.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVSpecialFiles.h"

using namespace portlingtest;

namespace {

using Item = QVPortlingStructure::Item;

// The characters the tests' texts use beyond ASCII, in the two code pages;
// written out here so the files do not come from the program's own encoder.
const std::map<char16_t, std::pair<uint8_t, uint8_t>> kCodePages = {
    // character: Mac Roman, Windows-1252
    {u'ü', {0x9F, 0xFC}}, {u'ß', {0xA7, 0xDF}}, {u'–', {0xD0, 0x96}}, {u'é', {0x8E, 0xE9}},
    {u'ä', {0x8A, 0xE4}}, {u'Æ', {0xAE, 0xC6}}, {u'ø', {0xBF, 0xF8}}, {u'Ø', {0xAF, 0xD8}},
};

QByteArray Encode(const QString& text, int32_t encoding) {
    if (encoding == QVPortlingStructure::kEncodingUtf8) return text.toUtf8();
    QByteArray bytes;
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes += char(c.unicode());
            continue;
        }
        const auto& pair = kCodePages.at(c.unicode());
        bytes +=
            char(encoding == QVPortlingStructure::kEncodingMacRoman ? pair.first : pair.second);
    }
    return bytes;
}

class ImportTest : public PortlingFixture {
protected:
    // Sends Read IPTC... to the module as its menu item does.
    void Import() {
        NimbMessage message(QVPortling::kCmdImport, nullptr, iModule);
        ASSERT_TRUE(iModule->HandleMessage(message));
    }
};

}  // namespace

TEST_F(ImportTest, EveryEncodingByEveryModeThroughAStructureFile) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool reads what was written";
    const QString sep = iEditors->FindDefinitionByRecord(2, 25)->GetListSeparator();
    // Add and Insert at top join two captions as the caption's definition says.
    const QVEntryControl* caption = iEditors->FindDefinitionByRecord(2, 120);
    const QString joiner = caption->IsListMode() ? caption->GetListSeparator() : QString(" ");
    struct Case {
        const char* name;
        int32_t encoding;
        int32_t dateFormat;
        const char* date;
        int32_t caption, headline, keywords, dateMode, urgency;  // insert modes
        const char* expectCaption;
        const char* expectHeadline;
        const char* expectKeywords;
        const char* expectDate;  // as exiftool shows IPTC dates
        const char* expectUrgency;
    };
    const Case cases[] = {
        {"UTF-8", 0, 1, "23.11.2002", 0, 1, 3, 0, 0, "Neue Beschreibung – Zürich",
         "Schlagzeile Café", "alpha|beta|gämma", "2002:11:23", "3"},
        {"Mac Roman", 1, 0, "20021123", 3, 2, 4, 1, 1,
         "Alte Beschreibung^Neue Beschreibung – Zürich", "", "beta|gämma|alpha", "2002:01:01", "5"},
        {"Windows-1252", 2, 2, "2002/11/23", 4, 0, 0, 2, 3,
         "Neue Beschreibung – Zürich^Alte Beschreibung", "Schlagzeile Café", "beta|gämma",
         "2002:01:01", "3"},
    };
    const QStringList names = {QString::fromUtf8("Zürich.jpg"), QString::fromUtf8("Æ Ø ø.jpg")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList paths;
        for (const QString& name : names) {
            QVIimBuilder iim;
            iim.Number16(2, 0, 4).Text(2, 120, "Alte Beschreibung").Text(2, 25, "alpha");
            iim.Text(2, 25, "beta").Text(2, 55, "20020101").Text(2, 10, "5");
            paths << iDir.Write(
                QString::fromUtf8(c.name) + "-" + name,
                QVJpegBuilder()
                    .SetImage(64, 48)
                    .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                    .Build());
        }
        Handler(paths);
        // The structure is made in the dialog and saved as a file; the dialog
        // is cancelled, so only the file holds it.
        const QString structurePath = iDir.File(QString::fromUtf8(c.name) + ".qv");
        AnswerFiles({structurePath});
        AnswerDialog([&](QVStructureEditor& editor) {
            Include(editor, {{{-1, 1}, 0},
                             {{2, 120}, c.caption},
                             {{2, 105}, c.headline},
                             {{2, 25}, c.keywords},
                             {{2, 55}, c.dateMode},
                             {{2, 10}, c.urgency}});
            editor.GetDateFormatPopup()->Choose(c.dateFormat);
            editor.GetEncodingPopup()->Choose(c.encoding);
            Button("save")->Click();
            return false;
        });
        ASSERT_EQ(iEditor->RunDialog(true), kErrUserCancelled);
        ASSERT_TRUE(QFile::exists(structurePath));

        // The batch file, in the order of the file's included columns.
        QByteArray bytes;
        ASSERT_EQ(QVStructureFile::ReadFile(structurePath, bytes), kNoErr);
        const QVStructureFile::Result saved = QVStructureFile::Read(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        ASSERT_TRUE(saved.Ok());
        std::map<std::pair<int32_t, int32_t>, QString> values = {
            {{2, 120}, QString::fromUtf8("Neue Beschreibung – Zürich")},
            {{2, 105}, QString::fromUtf8("Schlagzeile Café")},
            {{2, 25}, QString::fromUtf8("beta") + sep + QString::fromUtf8("gämma")},
            {{2, 55}, QString::fromUtf8(c.date)},
            {{2, 10}, "3"}};
        QString text;
        for (const QString& name : names) {
            QStringList line;
            for (const Item& item : saved.structure.items) {
                if (!item.active) continue;
                line << (item.IsFileName() ? QString::fromUtf8(c.name) + "-" + name
                                           : values[{item.record, item.offset}]);
            }
            text += line.join("<-->\t") + "<--->\r\n";
        }
        const QString batch =
            iDir.Write(QString::fromUtf8(c.name) + ".txt", Encode(text, c.encoding));

        // The import loads the structure file in its dialog.
        AnswerFiles({structurePath, batch});
        AnswerDialog([&](QVStructureEditor&) {
            Button("load")->Click();
            return true;
        });
        iAlerts.Clear();
        Import();
        ASSERT_EQ(iAlerts.Texts(), QStringList{"2 records read, 2 files found."});
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            const QJsonObject tags = Tags(path);
            const QString expectCaption = QString::fromUtf8(c.expectCaption).replace('^', joiner);
            EXPECT_EQ(Tag(tags, "IPTC:Caption-Abstract"), expectCaption);
            EXPECT_EQ(Tag(tags, "XMP-dc:Description"), expectCaption);
            EXPECT_EQ(Tag(tags, "IPTC:Headline"), QString::fromUtf8(c.expectHeadline));
            EXPECT_EQ(Tag(tags, "XMP-photoshop:Headline"), QString::fromUtf8(c.expectHeadline));
            EXPECT_EQ(Tag(tags, "IPTC:Keywords"), QString::fromUtf8(c.expectKeywords));
            EXPECT_EQ(Tag(tags, "XMP-dc:Subject"), QString::fromUtf8(c.expectKeywords));
            EXPECT_EQ(Tag(tags, "IPTC:DateCreated"), QString::fromUtf8(c.expectDate));
            // The files held no XMP: a value the import left as it was stays
            // in IPTC alone, a changed one goes into XMP too.
            const bool dateChanged = std::string_view(c.expectDate) != "2002:01:01";
            EXPECT_EQ(Tag(tags, "XMP-photoshop:DateCreated").left(10),
                      dateChanged ? QString::fromUtf8(c.expectDate) : QString());
            // exiftool names the urgency after its digit: "5 (normal urgency)".
            EXPECT_EQ(Tag(tags, "IPTC:Urgency").left(1), QString::fromUtf8(c.expectUrgency));
            const bool urgencyChanged = std::string_view(c.expectUrgency) != "5";
            EXPECT_EQ(Tag(tags, "XMP-photoshop:Urgency").left(1),
                      urgencyChanged ? QString::fromUtf8(c.expectUrgency) : QString());
        }
    }
}

TEST_F(ImportTest, EveryFailureIsCollectedAndNamed) {
    const QStringList paths = {
        iDir.Write("a.jpg", Jpeg("Old a")), iDir.Write("b.jpg", Jpeg("Old b")),
        iDir.Write("c.jpg", Jpeg("Old c")), iDir.Write("d.jpg", Jpeg("Old d"))};
    QVAssetHandler* handler = Handler(paths);
    // b may not be written (its own mode says so, for root too); c is
    // changed by another program after its caption was read (the import
    // reads it again), and once more while its save is under way.
    ASSERT_TRUE(QFile::setPermissions(paths[1], QFile::ReadOwner | QFile::ReadGroup));
    ASSERT_NE(handler->GetItem(2)->GetAnpaInfo(), nullptr);
    (void)iDir.Write("c.jpg", Jpeg("Written elsewhere"));
    const Bytes cAgain = Jpeg("Written elsewhere once more");
    QVFailingFileLayer layer;
    layer.iBeforeLock = [&](const QString& path) {
        if (QFileInfo(path).fileName() == "c.jpg" && QVTestDir::ReadBytes(path) != cAgain)
            (void)iDir.Write("c.jpg", cAgain);
    };
    const Bytes bBefore = QVTestDir::ReadBytes(paths[1]);

    AnswerDialog([](QVStructureEditor& editor) {
        Include(editor, {{{-1, 1}, 0}, {{2, 120}, 0}, {{2, 55}, 0}});
        editor.GetDateFormatPopup()->Choose(QVPortlingStructure::kDateDotted);
        return true;
    });
    // Columns in the structure's order: the file name, then the caption
    // before or after the date as the definitions stand.
    const bool captionFirst = [this] {
        for (const auto& field : QVStructureEditor::CurrentFields()) {
            if (field.dataset == 120) return true;
            if (field.dataset == 55) return false;
        }
        return true;
    }();
    auto line = [captionFirst](const char* name, const char* caption, const char* date) {
        return QString(name) + "<-->\t" + (captionFirst ? caption : date) + "<-->\t" +
               (captionFirst ? date : caption) + "<--->\r\n";
    };
    const QString text = line("a.jpg", "New a", "23.11.2002") + line("b.jpg", "New b", "") +
                         line("missing.jpg", "x", "") + line("c.jpg", "New c", "") +
                         line("../a.jpg", "x", "") + line("d.jpg", "New d", "31.02.2002");
    AnswerFiles({iDir.Write("batch.txt", text.toUtf8())});
    {
        QVFileLayerScope scope(&layer);
        Import();
    }
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    const QString report = iAlerts.Texts().front();
    const QString dateTitle = iEditors->FindDefinitionByRecord(2, 55)->GetTitle();
    EXPECT_EQ(report,
              "6 records read, 4 files found.\n\n"
              "2 of 4 pictures were updated. Not updated:\n"
              "b.jpg (the file is read-only)\n"
              "c.jpg (another program changed or holds the file)\n\n"
              "Not found in this folder:\nmissing.jpg\n../a.jpg\n\n"
              "Values left out:\nd.jpg: 2:55 " +
                  dateTitle + " \u201C31.02.2002\u201D (no date of the chosen format)")
        << report.toStdString();
    EXPECT_EQ(iAlerts.Alerts().front().icon, NimbAlert::kIconWarning);
    EXPECT_EQ(QVTestDir::ReadBytes(paths[1]), bBefore);
    EXPECT_EQ(QVTestDir::ReadBytes(paths[2]), cAgain);
    // The pictures that failed read as their files hold.
    EXPECT_EQ(handler->GetItem(1)->GetAnpaInfo()->GetCaption(), "Old b");
    EXPECT_EQ(handler->GetItem(2)->GetAnpaInfo()->GetCaption(), "Written elsewhere once more");
    if (HaveExifTool()) {
        EXPECT_EQ(Tag(Tags(paths[0]), "IPTC:Caption-Abstract"), "New a");
        EXPECT_EQ(Tag(Tags(paths[0]), "IPTC:DateCreated"), "2002:11:23");
        EXPECT_EQ(Tag(Tags(paths[3]), "IPTC:Caption-Abstract"), "New d");
        EXPECT_EQ(Tag(Tags(paths[3]), "IPTC:DateCreated"), "");
    }
}

TEST_F(ImportTest, TextsOverTheirMaximumAreShortenedAndNamed) {
    const QString path = iDir.Write("long.jpg", Jpeg("Old"));
    Handler({path});
    AnswerDialog([](QVStructureEditor& editor) {
        Include(editor, {{{-1, 1}, 0}, {{2, 120}, 0}});
        return true;
    });
    // 1999 ASCII bytes and a two-byte character: one byte over the 2,000 the
    // caption's dataset holds; the cut falls before the character.
    const QString caption = QString(1999, u'x') + QString::fromUtf8("ü");
    AnswerFiles({iDir.Write("batch.txt", ("long.jpg<-->\t" + caption + "<--->\r\n").toUtf8())});
    Import();
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts().front().endsWith(
        "shortened in their IPTC copy only:\nlong.jpg: 2:120 Caption/Abstract"))
        << iAlerts.Joined();
    if (HaveExifTool()) {
        EXPECT_EQ(Tag(Tags(path), "IPTC:Caption-Abstract"), QString(1999, u'x'));
        // XMP sets no maximum: it keeps the whole caption.
        EXPECT_EQ(Tag(Tags(path), "XMP-dc:Description"), caption);
    }
}

TEST_F(ImportTest, AnOpenEditorGetsTheValuesUnsaved) {
    const QString path = iDir.Write("open.jpg", Jpeg("Old", "Head"));
    Handler({path});
    NimbFile picture(path);
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&picture);
    ASSERT_NE(editor, nullptr);
    const Bytes before = QVTestDir::ReadBytes(path);
    AnswerDialog([](QVStructureEditor& dialog) {
        Include(dialog, {{{-1, 1}, 0}, {{2, 120}, QVPortlingStructure::kAdd}, {{2, 105}, 0}});
        return true;
    });
    const bool captionFirst = [] {
        for (const auto& field : QVStructureEditor::CurrentFields()) {
            if (field.dataset == 120) return true;
            if (field.dataset == 105) return false;
        }
        return true;
    }();
    AnswerFiles({iDir.Write("batch.txt", captionFirst ? "open.jpg<-->\tNew<-->\tHead<--->\r\n"
                                                      : "open.jpg<-->\tHead<-->\tNew<--->\r\n")});
    Import();
    EXPECT_TRUE(editor->IsModified());
    const QVEntryControl* caption = iEditors->FindDefinitionByRecord(2, 120);
    const QString joiner = caption->IsListMode() ? caption->GetListSeparator() : QString(" ");
    EXPECT_EQ(editor->FindEntryByRecord(2, 120)->GetText(), "Old" + joiner + "New");
    EXPECT_EQ(editor->FindEntryByRecord(2, 105)->GetText(), "Head");
    EXPECT_EQ(QVTestDir::ReadBytes(path), before) << "the editor's user saves it";
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts().front().endsWith("wait there to be saved):\nopen.jpg"))
        << iAlerts.Joined();
    // The editor's save takes the imported values as the user's edits.
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave));
    if (HaveExifTool()) {
        EXPECT_EQ(Tag(Tags(path), "IPTC:Caption-Abstract"), "Old" + joiner + "New");
    }
}

TEST_F(ImportTest, HostileBatchFilesFailCleanly) {
    const QString path = iDir.Write("a.jpg", Jpeg("Old"));
    Handler({path});
    const Bytes before = QVTestDir::ReadBytes(path);
    const QString big = iDir.File("big.txt");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: one byte over the cap without the disk space.
        ASSERT_TRUE(file.resize(QVBatchImport::kMaxBatchFileBytes + 1));
    }
    const QString fifo = iDir.File("pipe.txt");
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(fifo));
    struct Case {
        const char* name;
        QString path;
        const char* text;
    };
    const Case cases[] = {
        {"one byte over the cap", big,
         "Could not read \u201Cbig.txt\u201D: it is larger than a file of its kind may be (64 "
         "MiB)."},
        {"a pipe", fifo, "Could not read \u201Cpipe.txt\u201D: it is not a regular file."},
        {"a folder", iDir.File("Modules"),
         "Could not read \u201CModules\u201D: it is not a regular file."},
        {"missing", iDir.File("missing.txt"),
         "Could not read \u201Cmissing.txt\u201D: the file or folder no longer exists."},
        {"not UTF-8", iDir.Write("latin.txt", QByteArray("a.jpg<-->\tZ\xFCrich<--->\r\n")),
         "\u201Clatin.txt\u201D is not text in the encoding Unicode/UTF8. Choose the encoding it "
         "was written in."},
        {"empty", iDir.Write("empty.txt", QByteArray()), "0 records read, 0 files found."},
        {"separators only", iDir.Write("seps.txt", QByteArray("<--->\r\n<--->\r\n")),
         "2 records read, 0 files found.\n\nNot found in this folder:\n(a line without a file "
         "name)\n(a line without a file name)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iAlerts.Clear();
        AnswerDialog();
        AnswerFiles({c.path});
        Import();
        EXPECT_EQ(iAlerts.Texts(), QStringList{QString::fromUtf8(c.text)});
    }
    EXPECT_FALSE(QFile::exists(iDir.File("missing.txt"))) << "reading never creates the file";
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);

    // A stored encoding this program does not know stops a run that shows
    // no dialog, with its reason.
    iApp->GetPrefSpace()->SetInt("Portling_Encoding", 9);
    QVBatchImport::Report report;
    NimbWString reason;
    EXPECT_EQ(
        iModule->ImportWithStructure(iHandlers.front(), false,
                                     iDir.Write("ok.txt", QByteArray("a.jpg")), report, reason),
        kErrParam);
    EXPECT_EQ(reason, "Choose an encoding.");
    EXPECT_EQ(report.recordsRead, 0);
}
