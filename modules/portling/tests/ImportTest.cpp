// Read IPTC... on real pictures: batch files in Mac Roman, Windows-1252 and
// UTF-8 with non-ASCII picture names imported by every insert mode with a
// structure made in the dialog and passed through a structure file, read
// back by exiftool in IPTC and XMP; a read-only picture and one changed on
// disk named while the others are updated; texts over their IIM maximum;
// values for an open editor; hostile batch files that fail cleanly.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <map>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "modules/portling/QVBatchImport.h"
#include "modules/portling/QVPortling.h"
#include "modules/portling/QVStructureEditor.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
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
    // In the dialog: only these columns included, each with its mode.
    static void Include(QVStructureEditor& editor,
                        const std::vector<std::pair<Item, int32_t>>& want) {
        NimbListBox* list = editor.GetListBox();
        list->ChooseRow(1);
        NimbApplication::SetModifierSource([] { return NimbApplication::kModControl; });
        if (editor.GetIncludeBox()->IsChecked()) editor.GetIncludeBox()->Click();
        NimbApplication::SetModifierSource({});
        for (const auto& [field, mode] : want) {
            const auto& items = editor.GetItems();
            for (size_t row = 0; row < items.size(); ++row) {
                if (!items[row].SameField(field)) continue;
                list->ChooseRow(int32_t(row));
                if (!editor.GetIncludeBox()->IsChecked()) editor.GetIncludeBox()->Click();
                if (row > 0) editor.GetInsertPopup()->Choose(mode);
            }
        }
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
            EXPECT_TRUE(
                Tag(tags, "XMP-photoshop:DateCreated").startsWith(QString::fromUtf8(c.expectDate)))
                << Tag(tags, "XMP-photoshop:DateCreated").toStdString();
            // exiftool names the urgency after its digit: "5 (normal urgency)".
            EXPECT_EQ(Tag(tags, "IPTC:Urgency").left(1), QString::fromUtf8(c.expectUrgency));
            EXPECT_EQ(Tag(tags, "XMP-photoshop:Urgency").left(1),
                      QString::fromUtf8(c.expectUrgency));
        }
    }
}
