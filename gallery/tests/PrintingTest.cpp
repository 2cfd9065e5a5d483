// Printing from a gallery, to PDF through the print manager: caption sheets
// of the selected pictures ("Print Captions...") and contact sheets of every
// cell ("Print..."), with pictures that have no preview or cannot be read.

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QtEndian>
#include <functional>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GalleryFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPdfTools.h"

namespace {

constexpr const char* kNoPreviewCaution = "Preview could not be created.";

// A JPEG with a caption; its image can be broken (the frame header then
// says the picture is 0 lines high) and it can carry a stored thumbnail.
std::vector<uint8_t> CaptionedJpeg(const char* caption, bool brokenImage, bool storedThumbnail,
                                   uint32_t seed = 1) {
    QVIrbBuilder resources = QVIrbBuilder::NoHeader();
    resources.Add(0x0404, QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes());
    if (storedThumbnail) {
        // The thumbnail resource: a header of big-endian numbers, then a JFIF picture.
        const std::vector<uint8_t> jpeg = QVJpegBuilder().SetImage(80, 60, 85, 7).Build();
        std::vector<uint8_t> data(28, 0);
        const uint32_t fields[] = {1, 80, 60, 240, 240 * 60, uint32_t(jpeg.size())};
        for (size_t i = 0; i < std::size(fields); ++i) qToBigEndian(fields[i], data.data() + 4 * i);
        qToBigEndian(uint16_t(24), data.data() + 24);
        qToBigEndian(uint16_t(1), data.data() + 26);
        data.insert(data.end(), jpeg.begin(), jpeg.end());
        resources.Add(0x040C, data);
    }
    std::vector<uint8_t> bytes =
        QVJpegBuilder().SetImage(160, 120, 85, seed).AddPhotoshop(resources.Bytes()).Build();
    if (brokenImage) {
        // The picture's own frame header, the last before its scan (the
        // stored thumbnail has one of its own further up).
        for (size_t i = QVJpegBuilder::FindScanStart(bytes); i-- > 0;)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                bytes[i + 5] = 0;  // height, high byte
                bytes[i + 6] = 0;  // and low byte
                break;
            }
    }
    return bytes;
}

class Printing : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        iOutput = iDir.File("printed.pdf");
        QVPageSetupDialog::SetScreenDpi(96);
        QVPageSetupDialog::SetDialogAnswerer([this](QVPageSetupDialog::Dialog, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(iOutput);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setResolution(150);
            return true;
        });
        iPrintModule = NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
        ASSERT_TRUE(iPrintModule);
        iEditors = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iEditors);
        NimbAlert::SetAnswerer([this](const NimbAlert::Request& request) {
            iAlerts << request.text;
            if (iOnAlert) iOnAlert(request);
            return NimbAlert::DismissedAnswer(request.buttons);
        });
    }
    void TearDown() override {
        if (iEditors) iEditors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        SettleGallery();
        iEditors.reset();
        iPrintModule.reset();
        NimbAlert::SetAnswerer({});
        QVPageSetupDialog::SetDialogAnswerer({});
        QVPageSetupDialog::SetScreenDpi(0);
        QVGalleryThumbnailKeeper::SetMarginScreens(QVGalleryThumbnailKeeper::kDefaultMarginScreens);
        GalleryFixture::TearDown();
    }

    QVGallery* Open(const QString& folder) {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(folder));
        SettleGallery();
        if (gallery) gallery->GetGalleryWindow()->BringToFront();
        return gallery;
    }
    // The five pictures of a run, by name order: two plain ones, one whose
    // image cannot be read but which stores a thumbnail, one whose picture
    // cannot be read at all, one plain; and a folder.
    void WriteFivePictures() {
        iDir.Write("pictures/p1.jpg", CaptionedJpeg("First caption", false, false, 1));
        iDir.Write("pictures/p2.jpg", CaptionedJpeg("Second caption", false, false, 2));
        iDir.Write("pictures/p3.jpg", CaptionedJpeg("Third caption", true, true));
        iDir.Write("pictures/p4.jpg", CaptionedJpeg("Fourth caption", true, false));
        iDir.Write("pictures/p5.jpg", CaptionedJpeg("Fifth caption", false, false, 5));
        ASSERT_TRUE(QDir().mkpath(iDir.File("pictures/p6 folder")));
    }
    // The road the user takes: the gallery's context menu.
    static NimbMenuItem* FindInContextMenu(QVGallery* gallery, NimbMenu& menu, uint32_t command) {
        (void)menu.InitMenu({});
        gallery->BuildContextMenu(menu);
        return menu.FindItem(command);
    }
    static bool PrintCaptionsEnabled() {
        QVAssetMgr* assets = QVAssetMgr::GetInstance();
        NimbMessage query(QVAssetMgr::kMsgPrintCaptions, nullptr, assets);
        query.SetEnableQuery(true);
        return assets->HandleMessage(query);
    }
    static void PressCancel() {
        for (NimbView* view : QVPrintMgr::GetInstance()->GetCancelDialog()->GetSubviews())
            if (auto* button = dynamic_cast<NimbButton*>(view)) button->Click();
    }
    int CountAlertsStarting(const char* start) const {
        int n = 0;
        for (const QString& text : iAlerts) n += text.startsWith(QString::fromUtf8(start));
        return n;
    }

    QString iOutput;
    NimbPtr<NimbModule> iPrintModule;
    NimbPtr<QVEditorMgr> iEditors;
    QStringList iAlerts;
    std::function<void(const NimbAlert::Request&)> iOnAlert;
};

}  // namespace

TEST_F(Printing, PrintCaptionsPrintsTheSelectedPicturesOneSheetEachInOrder) {
    WriteFivePictures();
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(gallery->MsgSelectAll(false));
    NimbMenu menu;
    NimbMenuItem* item = FindInContextMenu(gallery, menu, QVAssetMgr::kMsgPrintCaptions);
    ASSERT_NE(item, nullptr);
    item->GetAction()->trigger();
    SettleGallery();
    ASSERT_TRUE(QFile::exists(iOutput));

    // One caution for the picture without preview, one message at the end
    // for the one printed without its picture, naming only it.
    EXPECT_EQ(CountAlertsStarting(kNoPreviewCaution), 1) << iAlerts.join('\n').toStdString();
    ASSERT_EQ(iAlerts.size(), 2) << iAlerts.join('\n').toStdString();
    EXPECT_TRUE(iAlerts[1].contains("p4.jpg")) << iAlerts[1].toStdString();
    EXPECT_FALSE(iAlerts[1].contains("p3.jpg"));

    if (!QVTestDir::HasTool("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
    EXPECT_EQ(QVPdfPageCount(iOutput), 5) << "five sheets, the folder never";
    const QStringList sheets = QVPdfPageTexts(iOutput);
    ASSERT_EQ(sheets.size(), 5);
    const char* const captions[] = {"First", "Second", "Third", "Fourth", "Fifth"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(sheets[i].contains(QString("p%1.jpg").arg(i + 1))) << sheets[i].toStdString();
        EXPECT_TRUE(sheets[i].contains(QString("%1 caption").arg(captions[i])));
        ASSERT_EQ(QVPdfImagesOnPage(iOutput, i + 1).size(), 1u) << "one picture a sheet";
    }
    // The stored thumbnail (80 x 60, stood upright) for the picture without
    // preview, the empty picture for the one that cannot be read.
    const QVPdfImage thumbnail = QVPdfImagesOnPage(iOutput, 3)[0];
    EXPECT_EQ(QSize(thumbnail.width, thumbnail.height), QSize(60, 80));
    const QVPdfImage empty = QVPdfImagesOnPage(iOutput, 4)[0];
    NimbPixMap* emptyPicture = iEditors->GetEmptyPicture();
    EXPECT_EQ(QSize(empty.width, empty.height),
              QSize(emptyPicture->GetWidth(), emptyPicture->GetHeight()));
    const QVPdfImage plain = QVPdfImagesOnPage(iOutput, 1)[0];
    EXPECT_GT(plain.width * plain.height, thumbnail.width * thumbnail.height);
}

TEST_F(Printing, PrintCaptionsIsOfferedExactlyWhenSomethingCanBePrinted) {
    WriteFivePictures();
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* handler = gallery->GetAssetHandler();
    auto find = [handler](const QString& name) -> QVAsset* {
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            if (handler->GetItem(i)->GetName() == name) return handler->GetItem(i);
        return nullptr;
    };
    struct Case {
        const char* name;
        const char* select;  // null: nothing
        bool printManager;
        bool offered;
    };
    const Case cases[] = {
        {"nothing selected", nullptr, true, false},
        {"only a folder selected", "p6 folder", true, false},
        {"a picture selected", "p2.jpg", true, true},
        {"a picture selected, but no printing service", "p2.jpg", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gallery->DeselectAll();
        if (c.select) gallery->ClickSelect(find(c.select), false);
        gallery->GetGalleryWindow()->BringToFront();
        if (!c.printManager) iPrintModule.reset();
        EXPECT_EQ(PrintCaptionsEnabled(), c.offered);
        NimbMenu menu;
        EXPECT_EQ(FindInContextMenu(gallery, menu, QVAssetMgr::kMsgPrintCaptions) != nullptr,
                  c.offered);
        if (!iPrintModule)
            iPrintModule = NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
    }
    // With an editor window in front the command prints that editor.
    gallery->DeselectAll();
    QVEditor* editor = iEditors->ShowEditorFor(handler, find("p1.jpg"), true, false);
    ASSERT_NE(editor, nullptr);
    editor->GetEditorWindow()->BringToFront();
    EXPECT_TRUE(PrintCaptionsEnabled());
    ASSERT_TRUE(
        NimbMessage::Send(nullptr, QVAssetMgr::GetInstance(), QVAssetMgr::kMsgPrintCaptions));
    if (QVTestDir::HasTool("pdftotext")) {
        const QStringList sheets = QVPdfPageTexts(iOutput);
        ASSERT_EQ(sheets.size(), 1);
        EXPECT_TRUE(sheets[0].contains("First caption"));
    }
}

TEST_F(Printing, CancelAfterTheSecondSheetStopsTheRunAndLeavesNoFile) {
    WriteFivePictures();
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(gallery->MsgSelectAll(false));
    // The third picture has no preview: while its caution is on the screen,
    // two sheets have gone out and the user presses Cancel.
    iOnAlert = [](const NimbAlert::Request& request) {
        if (request.text.startsWith(kNoPreviewCaution)) PressCancel();
    };
    ASSERT_TRUE(
        NimbMessage::Send(nullptr, QVAssetMgr::GetInstance(), QVAssetMgr::kMsgPrintCaptions));
    SettleGallery();
    EXPECT_FALSE(QFile::exists(iOutput));
    // Nothing was printed, so nothing is named as printed without its picture.
    EXPECT_EQ(iAlerts.size(), 1) << iAlerts.join('\n').toStdString();
    EXPECT_FALSE(QVPrintMgr::GetInstance()->GetPageSetup()->IsJobOpen());
    EXPECT_FALSE(QVPrintMgr::GetInstance()->IsCancelRunActive());
}

TEST_F(Printing, EveryContactSheetShowsItsPictures) {
    if (!QVTestDir::HasTool("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
    // The gallery keeps the thumbnails of the screen shown and the next.
    QVGalleryThumbnailKeeper::SetMarginScreens(1);
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    double pageWidth = 0, pageHeight = 0;
    printer->GetPageSize(pageWidth, pageHeight);
    const QSize cell = QVDiaView::GetCellSize(2, iManager->GetVisibleColumnCount());
    const int gap = QVGalleryGrid::kCellGap;
    const int perSheet = std::max(1, int(pageWidth - gap) / (cell.width() + gap)) *
                         std::max(1, int(pageHeight - gap) / (cell.height() + gap));
    // Three sheets and half of a fourth; one picture cannot be read.
    const int count = 3 * perSheet + perSheet / 2;
    const int unreadable = perSheet + 1;
    for (int i = 0; i < count; ++i) {
        const QString name = QString("pictures/c%1.jpg").arg(i, 3, 10, QChar('0'));
        if (i == unreadable)
            iDir.Write(name, QByteArray("not a picture"));
        else
            iDir.Write(name, QVJpegBuilder().SetImage(32, 24, 85, uint32_t(i + 1)).Build());
    }
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->SetDiaType(2);
    SettleGallery();
    QVAssetHandler* handler = gallery->GetAssetHandler();
    ASSERT_EQ(handler->GetCount(), count);
    ASSERT_EQ(handler->GetItem(count - 1)->GetThumbnail(), nullptr)
        << "the last sheet's thumbnails are not in memory before printing";

    NimbMenu menu;
    NimbMenuItem* item = FindInContextMenu(gallery, menu, QVPrintMgr::kCmdPrint);
    ASSERT_NE(item, nullptr);
    item->GetAction()->trigger();
    SettleGallery();

    const int sheets = (count + perSheet - 1) / perSheet;
    ASSERT_EQ(QVPdfPageCount(iOutput), sheets);
    for (int page = 1; page <= sheets; ++page) {
        SCOPED_TRACE(page);
        const int cells = std::min(perSheet, count - (page - 1) * perSheet);
        const int missing = (unreadable / perSheet == page - 1) ? 1 : 0;
        EXPECT_EQ(int(QVPdfImagesOnPage(iOutput, page).size()), cells - missing);
    }
    ASSERT_EQ(iAlerts.size(), 1) << iAlerts.join('\n').toStdString();
    EXPECT_TRUE(iAlerts[0].contains(QString("c%1.jpg").arg(unreadable, 3, 10, QChar('0'))));
}

// A name longer than its cell is shortened on the sheet as on the screen,
// with "…" in its middle, and no name reaches into the next cell: a reader
// of the page finds each whole (shortened) name in its own cell.
TEST_F(Printing, LongNamesOnAContactSheetAreShortenedToTheirCells) {
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    const QString stem = "harbour_at_dawn_with_the_ferry_leaving_for_the_outer_islands_";
    const QStringList names = {"a.jpg", stem + "01.jpg", stem + "02.jpg", stem + "03.jpg"};
    for (int i = 0; i < names.size(); ++i)
        iDir.Write("pictures/" + names[i], QVJpegBuilder().SetImage(32, 24, 85, i + 1).Build());
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    NimbMenu menu;
    NimbMenuItem* item = FindInContextMenu(gallery, menu, QVPrintMgr::kCmdPrint);
    ASSERT_NE(item, nullptr);
    item->GetAction()->trigger();
    SettleGallery();

    ASSERT_EQ(QVPdfPageCount(iOutput), 1);
    std::vector<QVPdfWord> printed;
    for (const QVPdfWord& word : QVPdfWordsOnPage(iOutput, 1))
        if (word.text.endsWith(".jpg")) printed.push_back(word);
    ASSERT_EQ(printed.size(), size_t(names.size()));
    EXPECT_EQ(printed[0].text, "a.jpg");
    for (size_t i = 1; i < printed.size(); ++i) {
        SCOPED_TRACE(printed[i].text.toStdString());
        // Both ends stay, as on the screen: the names still tell apart.
        EXPECT_TRUE(printed[i].text.startsWith("harbo"));
        EXPECT_TRUE(printed[i].text.contains(QChar(0x2026)));
        EXPECT_TRUE(printed[i].text.endsWith(QString("%1.jpg").arg(i)));
        EXPECT_LT(printed[i].text.size(), names[int(i)].size());
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(printed[i].box.intersects(printed[j].box))
                << printed[j].text.toStdString();
    }
}
