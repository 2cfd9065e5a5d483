// Caption sheets of the front editor printed to PDF through the print
// manager: unsaved edits, every labelled field, editors without a picture,
// the picture modes and rotate-to-fit, and when Print is offered.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include "assets/QVAsset.h"
#include "assets/QVGeometry.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVPrintEditor.h"
#include "editor/QVTextCaptionPage.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPdfTools.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Handed to the page setup in SetUp and used again to measure a printed image, so sizes in pixels
// do not depend on the machine that runs the tests.
constexpr double kScreenDpi = 96;
// The id handed to FindEntry for the caption, which is also the last id in kSheetFields.
constexpr int32_t kCaptionField = 1;
// The fields of the caption sheet, in its order.
constexpr int32_t kSheetFields[] = {3, 5, 2, 4, 19, 7, 10, 8, 15, 11, 16, 18, 12, 13, 14, 17, 1};

// Gives each test a directory, an editor manager and a print module of its own, with the page
// setup dialog answered by code and alerts recorded instead of shown. Tests open an editor, print
// through its context menu, call Settle and then look at the PDF under iOutput.
class PrintEditor : public ::testing::Test {
protected:
    // The order matters: the output path and the dialog answerer are in place before the print
    // module is created, so a dialog asked for from then on gets an answer. The page size is read
    // last, because it needs the print manager.
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iOutput = iDir.File(QStringLiteral("captions.pdf"));
        QVPageSetupDialog::SetScreenDpi(kScreenDpi);
        // Reads iOutput and iOrientation when it is called, not when it is installed, so a test
        // can change iOrientation and send the page setup command again. It captures the fixture,
        // which is why TearDown has to take it out.
        QVPageSetupDialog::SetDialogAnswerer([this](QVPageSetupDialog::Dialog, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(iOutput);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageOrientation(iOrientation);
            printer.setResolution(300);
            return true;
        });
        // The print manager is reached through GetInstance, but its life hangs on this pointer:
        // resetting it takes the printing service away, as one test does on purpose.
        iPrintModule = NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
        ASSERT_TRUE(iPrintModule);
        QVPrintMgr* printer = QVPrintMgr::GetInstance();
        ASSERT_NE(printer, nullptr);
        printer->GetPageSize(iPageWidth, iPageHeight);
        ASSERT_GT(iPageHeight, 0);
    }
    // Editors go first, while the manager and the print module still exist, and the queue is
    // drained so that no message to a deleted window is left waiting. The dialog answerer is
    // cleared because it points into this fixture, which is about to be destroyed.
    void TearDown() override {
        iManager->DeleteAllEditors();
        Settle();
        iManager.reset();
        iPrintModule.reset();
        Settle();
        QVPageSetupDialog::SetDialogAnswerer({});
        QVPageSetupDialog::SetScreenDpi(0);
        QVQuickTimeMgr::DeleteInstance();
    }
    // Drains Qt's events and the message queue in turns. Handling one can post into the other, so
    // a single round could leave work behind; three rounds cover short chains of that kind.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // The picture carries an IPTC block inside a Photoshop resource: data set 2:120 is the
    // caption, 2:105 the headline and 2:90 the city. Tests search the printed sheet for these
    // three texts. The default size is landscape.
    QString WriteJpeg(const QString& name, int width = 160, int height = 120) const {
        const QVIimBuilder iim = QVIimBuilder()
                                     .Number16(2, 0, 4)
                                     .Text(2, 120, "Harbour at dawn")
                                     .Text(2, 105, "Boats")
                                     .Text(2, 90, "Hamburg");
        return iDir.Write(
            name, QVJpegBuilder()
                      .SetImage(width, height)
                      .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                      .Build());
    }
    // Answers null when no editor could be opened, so callers assert on the result before using
    // it. The pointer is borrowed: the manager deletes the editor in TearDown at the latest.
    QVEditor* Open(const QString& path) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        if (editor && editor->GetEditorWindow()) editor->GetEditorWindow()->BringToFront();
        return editor;
    }
    // The editor window's own road: its context menu's "Print...".
    static bool PrintFromContextMenu(QVEditor* editor) {
        // False means either that the window is of another kind or that the menu offers no print
        // item; nothing is triggered in both cases.
        auto* window = dynamic_cast<QVEditorWin*>(editor->GetEditorWindow());
        if (!window) return false;
        NimbMenu menu;
        (void)menu.InitMenu({});
        window->FillContextMenu(menu);
        NimbMenuItem* print = menu.FindItem(QVPrintMgr::kCmdPrint);
        if (!print) return false;
        // The menu is local and gone when this method returns, so callers run Settle afterwards to
        // let queued work finish before they look for the PDF.
        print->GetAction()->trigger();
        return true;
    }
    // Asks instead of commanding: with the enable query set, the window's return value tells
    // whether it would take the print command at present.
    static bool PrintEnabled(QVEditor* editor) {
        NimbMessage query(QVPrintMgr::kCmdPrint, nullptr, editor->GetEditorWindow());
        query.SetEnableQuery(true);
        return editor->GetEditorWindow()->HandleMessage(query);
    }
    // Builds the label as the sheet prints it, title plus colon. A field without a definition
    // gives an empty string, which a test must rule out, since every text contains the empty
    // string.
    QString SheetLabel(int32_t fieldId) const {
        QVEntryControl* definition = iManager->FindDefinition(fieldId);
        return definition ? definition->GetDisplayTitle() + QLatin1Char(':') : QString();
    }

    QVTestDir iDir;
    NimbPtr<QVEditorMgr> iManager;
    NimbPtr<NimbModule> iPrintModule;
    QString iOutput;
    // Measured once in SetUp for the portrait page. They do not follow a later change of
    // orientation, so the landscape test measures again into variables of its own.
    double iPageWidth = 0, iPageHeight = 0;
    // Takes effect the next time the dialog answerer runs, not at the moment it is set.
    QPageLayout::Orientation iOrientation = QPageLayout::Portrait;
    // Answers every alert with OK, so no test waits for a click, and keeps the texts so that a
    // test can demand that none appeared.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(PrintEditor, TheFrontEditorPrintsItsUnsavedEditsWithEveryLabelledField) {
    const QString path = WriteJpeg(QStringLiteral("harbour.jpg"));
    // Kept to prove after printing that the file on disk is still the same, byte for byte.
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    caption->SetText(QStringLiteral("Ferry leaving at noon"));
    // SetText changes the entry; this call tells the editor about it. The assertion below makes
    // sure the editor really holds an unsaved edit before anything is printed.
    editor->NoteEntryChanged(caption);
    ASSERT_TRUE(editor->IsModified());

    EXPECT_TRUE(PrintEnabled(editor));
    ASSERT_TRUE(PrintFromContextMenu(editor));
    Settle();
    ASSERT_TRUE(QFile::exists(iOutput));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    // Printing saves nothing and keeps the edit.
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
    EXPECT_TRUE(editor->IsModified());
    EXPECT_EQ(caption->GetText(), QStringLiteral("Ferry leaving at noon"));

    // The checks above need no outside tool and have already run. The skip leaves the test here,
    // so only the reading of the PDF is lost.
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    EXPECT_EQ(QVPdfPageCount(iOutput), 1);
    // value(0) gives an empty string when the PDF has no page, so a missing page fails the text
    // checks instead of reading past the list.
    const QString sheet = QVPdfPageTexts(iOutput).value(0);
    EXPECT_TRUE(sheet.contains(QStringLiteral("Ferry leaving at noon"))) << sheet.toStdString();
    // The caption stored in the file must be absent: its presence would mean the sheet was filled
    // from disk and not from the editor.
    EXPECT_FALSE(sheet.contains(QStringLiteral("Harbour at dawn")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("harbour.jpg")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Boats")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Hamburg")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("File name:")));
    for (int32_t id : kSheetFields) {
        SCOPED_TRACE(id);
        const QString label = SheetLabel(id);
        // Guards the next check, which an empty label would pass on any sheet.
        ASSERT_FALSE(label.isEmpty());
        EXPECT_TRUE(sheet.contains(label)) << label.toStdString();
    }
    // One picture on the sheet: the picture, as its preview.
    const std::vector<QVPdfImage> images = QVPdfImages(iOutput);
    // An assertion and not an expectation, because the next line takes the first element.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].page, 1);
}

// A landscape page holds the picture and the first texts; the sheet goes on
// over the next page, and the page cut passes between texts: no line is
// printed cut in half on both pages.
TEST_F(PrintEditor, ALandscapeSheetBreaksBetweenTextsNeverThroughALine) {
    // Set before the page setup command below, whose dialog answer passes it on to the printer.
    iOrientation = QPageLayout::Landscape;
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbMessage pageSetup(QVPrintMgr::kCmdPageSetup, nullptr, printer);
    ASSERT_TRUE(printer->HandleMessage(pageSetup));
    double width = 0, height = 0;
    // Measured anew, since iPageWidth and iPageHeight still describe the portrait page from SetUp.
    printer->GetPageSize(width, height);
    ASSERT_GT(width, height) << "the page is landscape";
    // A picture over most of the page leaves little room under it, which pushes the twelve caption
    // lines over the page's end.
    iManager->SetPrintPictureMode(QVPrintEditor::kPictureModeMostOfPage);

    const QString path = WriteJpeg(QStringLiteral("wide.jpg"), 320, 200);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QStringList lines;
    for (int i = 1; i <= 12; ++i) lines << QStringLiteral("Caption line %1 of the ferry.").arg(i);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    caption->SetText(lines.join(QLatin1Char('\n')));
    editor->NoteEntryChanged(caption);
    ASSERT_TRUE(PrintFromContextMenu(editor));
    Settle();
    ASSERT_TRUE(QFile::exists(iOutput));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    const QStringList pages = QVPdfPageTexts(iOutput);
    EXPECT_GE(pages.size(), 2);
    // A line across a cut is drawn on both pages, each with its half: the
    // row of labels that reached the cut, and the texts around it.
    const QStringList texts = QStringList(lines)
                              << QStringLiteral("Supplementary:") << QStringLiteral("Hamburg")
                              << QStringLiteral("Boats");
    for (const QString& line : texts) {
        // Summed over the pages, so 0 means a text got lost at the cut and 2 means it was drawn on
        // both sides of it.
        int found = 0;
        for (const QString& page : pages) found += int(page.count(line));
        EXPECT_EQ(found, 1) << line.toStdString() << "\n" << pages.join("\n----\n").toStdString();
    }
}

// Runs three kinds of editor that have no single picture to show and expects the typed text on the
// sheet, with no image and no file name.
TEST_F(PrintEditor, EditorsWithoutAPicturePrintTheirValuesAlone) {
    struct Case {
        const char* name;
        // A function and not an editor, so each editor is created only when its turn comes, after
        // the previous one was deleted.
        std::function<QVEditor*()> open;
    };
    const QString path = WriteJpeg(QStringLiteral("several.jpg"));
    const Case cases[] = {
        {"a description",
         [this] {
             QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
             QVClipboard* standard = descriptions ? descriptions->GetStandardClipboard() : nullptr;
             return standard ? iManager->EditDescription(standard) : nullptr;
         }},
        {"several pictures at once",
         [this, &path] {
             // Opens the same file as a normal editor would, then declares it to stand for
             // several. The file name and picture it could have shown must therefore stay off the
             // sheet.
             QVEditor* editor = Open(path);
             if (editor) editor->SetMultipleFiles(true);
             return editor;
         }},
        {"an empty editor",
         [this] { return iManager->ShowEditorFor(nullptr, nullptr, true, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the PDF of the previous case would satisfy the check that a file was
        // written.
        QFile::remove(iOutput);
        iAlerts.Clear();
        QVEditor* editor = c.open();
        ASSERT_NE(editor, nullptr);
        // The description and the empty editor do not come through Open, so bringing the window to
        // the front has to be done here.
        editor->GetEditorWindow()->BringToFront();
        QVEntry* caption = editor->FindEntry(kCaptionField);
        ASSERT_NE(caption, nullptr);
        caption->SetText(QStringLiteral("Values without a picture"));
        EXPECT_TRUE(PrintEnabled(editor));
        ASSERT_TRUE(PrintFromContextMenu(editor));
        Settle();
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        ASSERT_TRUE(QFile::exists(iOutput));
        // A condition and not a skip: a skip would leave the whole test at the first case and the
        // other two would not be tried.
        if (QVTestDir::HasTool("pdftotext")) {
            const QString sheet = QVPdfPageTexts(iOutput).value(0);
            EXPECT_TRUE(sheet.contains(QStringLiteral("Values without a picture")))
                << sheet.toStdString();
            EXPECT_FALSE(sheet.contains(QStringLiteral("several.jpg")));
            EXPECT_TRUE(QVPdfImages(iOutput).empty());
        }
        // Clears the mark of unsaved changes before the editor is deleted, so the typed text is
        // not left as an edit somebody must decide about.
        editor->SetModified(false);
        iManager->DeleteAllEditors();
        Settle();
    }
}

TEST_F(PrintEditor, PrintIsOfferedExactlyWhenThereIsAPrintManager) {
    QVEditor* editor = Open(WriteJpeg(QStringLiteral("offer.jpg")));
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<QVEditorWin*>(editor->GetEditorWindow());
    ASSERT_NE(window, nullptr);
    // Fills a fresh menu on each call, so the second answer reflects the state after the print
    // module has gone and not a menu built before.
    auto menuHasPrint = [window] {
        NimbMenu menu;
        (void)menu.InitMenu({});
        window->FillContextMenu(menu);
        return menu.FindItem(QVPrintMgr::kCmdPrint) != nullptr;
    };
    EXPECT_TRUE(PrintEnabled(editor));
    EXPECT_TRUE(menuHasPrint());
    // The window stays open while the service goes, so both answers must be worked out at the time
    // of asking. TearDown resets the same pointer again, which does nothing on an empty one.
    iPrintModule.reset();  // no printing service at all
    EXPECT_FALSE(PrintEnabled(editor));
    EXPECT_FALSE(menuHasPrint());
}

namespace {

// A plain picture of a known size. The creation is checked with an expectation because gtest's
// assertions can only be used in functions that return nothing.
NimbPtr<NimbPixMap> Solid(int width, int height) {
    auto picture = MakeNimb<NimbPixMap>();
    EXPECT_TRUE(picture->Create32(width, height));
    picture->GetImage().fill(Qt::darkGreen);
    return picture;
}

}  // namespace

// Lays out one sheet per case without printing it and compares frames. Three settings of the
// manager decide the result: preview on or off, the picture mode and rotate-to-fit.
TEST_F(PrintEditor, PictureModesAndRotateToFitPlaceThePicture) {
    // Cut to whole pixels, as the sizes in the table are compared exactly.
    const int pageWidth = int(iPageWidth), pageHeight = int(iPageHeight);
    const int mostOfPage = int(iPageHeight * QVPrintEditor::kMostOfPageHeight);
    struct Case {
        const char* name;
        bool preview;
        int32_t mode;
        bool rotate;
        // The size before any turning; the loop works out the turned size itself.
        QSize picture;
        QSize area;  // empty: the area is gone
        // An empty rectangle asks only for the general rules. Worked values: 400 x 300 in 640 x
        // 360 stays as it is at left (640 - 400) / 2 = 120 and top 30; 1280 x 480 is halved to 640
        // x 240 at top 60; 300 x 400 unturned shrinks by 0.9 to 270 x 360 at left 185.
        QRect shown;
    };
    // The sheet's own picture area is 640 x 360, its text area below it.
    const Case cases[] = {
        {"as laid out, a small picture keeps its size, centred",
         true,
         0,
         true,
         {400, 300},
         {640, 360},
         {120, 30, 400, 300}},
        {"as laid out, a larger one is reduced",
         true,
         0,
         true,
         {1280, 480},
         {640, 360},
         {0, 60, 640, 240}},
        {"most of the page, portrait picture upright",
         true,
         1,
         true,
         {600, 800},
         {pageWidth, mostOfPage},
         {}},
        {"most of the page, landscape picture turned",
         true,
         1,
         true,
         {1600, 1200},
         {pageWidth, mostOfPage},
         {}},
        {"most of the page, landscape picture not turned",
         true,
         1,
         false,
         {1600, 1200},
         {pageWidth, mostOfPage},
         {}},
        {"whole page", true, 2, true, {1600, 1200}, {pageWidth, pageHeight}, {}},
        {"landscape area, portrait picture turned",
         true,
         0,
         true,
         {300, 400},
         {640, 360},
         {120, 30, 400, 300}},
        {"landscape area, portrait picture not turned",
         true,
         0,
         false,
         {300, 400},
         {640, 360},
         {185, 0, 270, 360}},
        {"print preview off", false, 1, true, {400, 300}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are made before the sheet is created, and each case gets a new sheet, so no
        // layout carries over from one case to the next.
        iManager->SetPrintPreview(c.preview);
        iManager->SetPrintPictureMode(c.mode);
        iManager->SetPrintRotateToFit(c.rotate);
        NimbPtr<NimbModule> module =
            NimbModule::Create(QVPrintEditor::kModuleName, QVPrintEditor::kModuleCode, -1);
        auto* sheet = dynamic_cast<QVPrintEditor*>(module.get());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->IsPrintEditor());
        (void)sheet->BindEntryDefinitions();
        NimbPtr<NimbPixMap> picture = Solid(c.picture.width(), c.picture.height());
        // Entries and texts come before the picture layout, which is the step whose frames are
        // checked below.
        sheet->LoadEntries(nullptr, nullptr, picture.get());
        sheet->MakePrintTexts();
        sheet->LayoutPicture(c.picture);
        NimbView* area = sheet->GetPictureArea();
        NimbView* texts = sheet->GetTextArea();
        // With the preview off there is no picture area to measure, so the case ends after
        // checking that the texts start at the top.
        if (c.area.isEmpty()) {
            EXPECT_FALSE(area->IsVisible());
            EXPECT_EQ(texts->GetFrame().top(), 0) << "the texts move up into its place";
            continue;
        }
        ASSERT_TRUE(area->IsVisible());
        EXPECT_EQ(area->GetSize(), c.area);
        // QRect's bottom is the last row inside, hence the + 1: an area at top 0 and 360 high has
        // its bottom at 359, and the texts start at 360.
        EXPECT_EQ(texts->GetFrame().top(), area->GetFrame().bottom() + 1);
        EXPECT_EQ(sheet->GetPageView()->GetSize().height(), texts->GetFrame().bottom() + 1);
        const QRect shown = sheet->GetPictureView()->GetFrame();
        // True when one is wider than high and the other is not, as for 300 x 400 in 640 x 360. A
        // square counts as not wide.
        const bool turned =
            (c.picture.width() > c.picture.height()) != (c.area.width() > c.area.height());
        const QSize drawn = c.rotate && turned ? c.picture.transposed() : c.picture;
        // The picture view shows the turned picture, never a turned asset picture.
        EXPECT_EQ(sheet->GetPictureView()->GetPicture()->GetImage().size(), drawn);
        // The picture handed in keeps its size, so the turning must have happened on a copy.
        EXPECT_EQ(picture->GetImage().size(), c.picture);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            // Reduced to fit in both directions, touching the area on one, centred.
            EXPECT_LE(shown.width(), c.area.width());
            EXPECT_LE(shown.height(), c.area.height());
            EXPECT_TRUE(shown.width() == c.area.width() || shown.height() == c.area.height());
            // Reducing to whole pixels shifts the proportions a little, so they are compared with
            // a tolerance.
            EXPECT_NEAR(double(shown.width()) / shown.height(),
                        double(drawn.width()) / drawn.height(), 0.01);
            // Compares the free space on the left with that on the right, area width - right - 1.
            // An odd amount of free space cannot be split evenly, so one pixel of difference is
            // allowed.
            EXPECT_LE(std::abs(shown.left() - (c.area.width() - shown.right() - 1)), 1);
            EXPECT_LE(std::abs(shown.top() - (c.area.height() - shown.bottom() - 1)), 1);
        }
    }
}

TEST_F(PrintEditor, ATurnedPictureIsPrintedTurnedAndTheFileIsNot) {
    // Checked first, since without the images in the PDF there is nothing here to compare.
    if (!QVTestDir::HasTool("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
    iManager->SetPrintPictureMode(QVPrintEditor::kPictureModeMostOfPage);
    iManager->SetPrintRotateToFit(true);
    const QString path = WriteJpeg(QStringLiteral("wide.jpg"), 800, 600);
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(path);
    QVEditor* editor = Open(path);
    ASSERT_NE(editor, nullptr);
    QVAsset* asset = editor->GetAsset();
    ASSERT_NE(asset, nullptr);
    QVSize side{650, 650};
    // Loaded before printing and remembered, so that the end of the test can tell whether the
    // asset still holds this same preview, unturned.
    NimbPixMap* preview = asset->LoadPreviewOfSize(side);
    ASSERT_NE(preview, nullptr);
    ASSERT_GT(preview->GetWidth(), preview->GetHeight());
    ASSERT_TRUE(PrintFromContextMenu(editor));
    Settle();
    const std::vector<QVPdfImage> images = QVPdfImages(iOutput);
    ASSERT_EQ(images.size(), 1u);
    // The landscape preview stands upright in the upright area: 600 wide.
    EXPECT_LT(images[0].width, images[0].height);
    const int areaHeight = int(iPageHeight * QVPrintEditor::kMostOfPageHeight);
    // The printed picture is not enlarged: it is as high as its own pixels at the screen
    // resolution unless the area is lower. Two pixels are left for rounding.
    EXPECT_NEAR(images[0].DrawnHeight(kScreenDpi), std::min(areaHeight, images[0].height), 2);
    // Only the printed picture was turned: neither the file nor the preview kept for it.
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
    // The pointers are compared before the preview is used again, so a replaced preview ends the
    // test here.
    ASSERT_EQ(asset->GetPreview(), preview);
    EXPECT_GT(preview->GetWidth(), preview->GetHeight());
}

TEST_F(PrintEditor, ATextCaptionPageHasLabelledRowsAndGrowsForLongValues) {
    auto iptc = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(iptc->Init(), kNoErr);
    iptc->SetHeadline(QStringLiteral("Boats"));
    // The last space is trimmed off because the caption's view is found below by comparing its
    // whole text.
    const QString longCaption = QString(QStringLiteral("word ")).repeated(120).trimmed();
    iptc->SetCaption(longCaption);
    iptc->SetCity(QStringLiteral("Hamburg"));
    // No editor is opened in this test, so the definitions are created here; SheetLabel would
    // otherwise answer with an empty string.
    for (int32_t id : kSheetFields) (void)iManager->GetOrCreateDefinition(id);
    QVTextCaptionPage::Options options;
    options.pageSize = QSize(int(iPageWidth), int(iPageHeight));
    options.fileName = QStringLiteral("harbour.jpg");
    NimbPtr<NimbView> page = QVTextCaptionPage::Build(options, iptc.get(), nullptr, *iManager);
    ASSERT_TRUE(page);
    int rules = 0;
    NimbStaticText* captionValue = nullptr;
    NimbStaticText* writerLabel = nullptr;
    for (NimbView* view : page->GetSubviews()) {
        if (view->GetIdentifier() == QVPageSetupDialog::kRuleKind) ++rules;
        auto* text = dynamic_cast<NimbStaticText*>(view);
        if (text && text->GetText() == longCaption) captionValue = text;
        // Labels on this page carry no colon, so the one SheetLabel adds is chopped off before
        // comparing.
        if (text && text->GetText() == SheetLabel(2).chopped(1)) writerLabel = text;
    }
    EXPECT_EQ(rules, 3);
    ASSERT_NE(captionValue, nullptr);
    ASSERT_NE(writerLabel, nullptr);
    // The caption takes many lines; the writer's row comes after them.
    EXPECT_GT(captionValue->GetSize().height(), 4 * QVTextCaptionPage::kLabelHeight);
    EXPECT_GT(writerLabel->GetFrame().top(), captionValue->GetFrame().bottom());
    EXPECT_EQ(captionValue->GetFrame().left(), QVTextCaptionPage::kValueLeft);

    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    ASSERT_TRUE(printer->PrintView(page.get(), false));
    // The pages are joined because the long caption may run over a page's end; the count must hold
    // for the whole print.
    const QString text = QVPdfPageTexts(iOutput).join(QChar('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("harbour.jpg")));
    EXPECT_TRUE(text.contains(QStringLiteral("Hamburg")));
    EXPECT_EQ(text.count(QStringLiteral("word")), 120) << "the whole caption, wrapped";
}

TEST_F(PrintEditor, ASheetNeverRenamesTheFieldsWhileAMaskOwnsTheTitles) {
    // A plug-in's mask names the fields (titles cannot be edited then); the
    // sheet's own labels ("Photographer:", "Priority:") must not take over.
    QVEditor* editor = Open(WriteJpeg(QStringLiteral("titles.jpg")));
    ASSERT_NE(editor, nullptr);
    QStringList before;
    // Read after the editor is open and before printing, so a title changed by the sheet shows as
    // a difference.
    for (int32_t id : kSheetFields) before << SheetLabel(id);
    iManager->SetCanEditTitles(false);
    ASSERT_TRUE(PrintFromContextMenu(editor));
    Settle();
    // Titles are editable again before the labels are read, so only what printing did to them can
    // differ.
    iManager->SetCanEditTitles(true);
    ASSERT_TRUE(QFile::exists(iOutput));
    QStringList after;
    for (int32_t id : kSheetFields) after << SheetLabel(id);
    EXPECT_EQ(after.join(' ').toStdString(), before.join(' ').toStdString());
}

TEST_F(PrintEditor, LongCaptionsAndKeywordsPrintWholeAndPushTheRowsBelowDown) {
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    iManager->SetPrintPictureMode(QVPrintEditor::kPictureModeAsLaidOut);
    QVEditor* editor = Open(WriteJpeg(QStringLiteral("long.jpg")));
    ASSERT_NE(editor, nullptr);
    const QString caption = QStringLiteral("tide ").repeated(150).trimmed();
    QString keywords;
    // Gives quay0 to quay39, forty words with a common stem that can be counted, and a last
    // keyword that shows the end was not cut off.
    for (int i = 0; i < 40; ++i) keywords += QStringLiteral("quay%1, ").arg(i);
    keywords += QStringLiteral("pier");
    editor->FindEntry(kCaptionField)->SetText(caption);
    editor->FindEntry(19)->SetText(keywords);
    ASSERT_TRUE(PrintFromContextMenu(editor));
    Settle();
    const QString text = QVPdfPageTexts(iOutput).join(QChar('\n'));
    EXPECT_EQ(text.count(QStringLiteral("tide")), 150) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("quay")), 40);
    EXPECT_TRUE(text.contains(QStringLiteral("pier")));
    // Supplementary categories come after all the keywords, the caption last.
    const qsizetype supplementary = text.indexOf(SheetLabel(17));
    EXPECT_GT(supplementary, text.lastIndexOf(QStringLiteral("quay")));
    EXPECT_GT(text.indexOf(SheetLabel(kCaptionField)), supplementary);
}
