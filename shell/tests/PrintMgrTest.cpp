// Printing a view to PDF through the print manager: page grid, header and
// footer texts, fit mode, modules that paginate themselves, batches, Cancel
// and the failures that end a job with a message.

#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include "app/tests/QVAppFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVAlertRecorder.h"

namespace {

// Counts page objects by their "/Type /Page" entries. The look-ahead turns down "/Pages", the node
// of the page tree, which would otherwise add to the count. Latin-1 maps each byte to one
// character, so binary streams do not upset the search. It needs the page dictionaries to stand
// uncompressed in the file. A file that cannot be opened gives -1, which no expected page count
// equals.
int CountPdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

// Passes the same number as first and last page, so the text is that of one page, counted from 1;
// the final "-" sends it to standard output. Without the tool the result is an empty string, which
// is why the tests ask HasTool first.
QString PdfPageText(const QString& path, int page) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                   QString::number(page), path, QStringLiteral("-")});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A module that paginates itself: a fixed page count, every page the whole area.
class PagingModule : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        // The answers go back through the sender's setters, so a message from anything but a print
        // manager is declined.
        auto* mgr = dynamic_cast<QVPrintMgr*>(message.GetSender());
        if (!mgr) return false;
        switch (message.GetCode()) {
            case QVPrintMgr::kMsgTitle:
                mgr->SetTitle(QStringLiteral("Module title"));
                return true;
            case QVPrintMgr::kMsgCount:
                mgr->SetPageCount(iPages);
                return true;
            case QVPrintMgr::kMsgRect: {
                double w = 0, h = 0;
                mgr->GetPageSize(w, h);
                mgr->SetPageRect(QRectF(0, 0, w, h));
                // Presses the buttons of the Cancel dialog from inside the job, while the manager
                // waits for this page's rectangle. The rectangle is already set and the message
                // still counts as handled, so the page itself can be finished.
                if (mgr->GetPageIndex() == iCancelOnPage)
                    for (NimbView* view : mgr->GetCancelDialog()->GetSubviews())
                        if (auto* button = dynamic_cast<NimbButton*>(view)) button->Click();
                return true;
            }
            default:
                return false;
        }
    }
    int32_t iPages = 1;
    // Counted from 0, so 1 means the second page. The default of -1 matches no page and lets the
    // job run through.
    int32_t iCancelOnPage = -1;
};

// Remembers the sizes it is given.
class SizeRecordingView : public NimbView {
public:
    void SetSize(int32_t width, int32_t height) override {
        // Recorded before the size takes effect, so the list holds the sizes as they were asked
        // for, in order.
        iSizes.emplace_back(width, height);
        NimbView::SetSize(width, height);
    }
    std::vector<QSize> iSizes;
};

// Stands in for the user and the printer: an answerer takes the place of the print and page setup
// dialogs and sends the output to a PDF. It reads iOutput and iConfirm when a dialog is due, so a
// test can still change them after SetUp.
class PrintMgrTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        // A fixed screen resolution keeps the pixel sizes in these tests the same on any machine;
        // TearDown sets it back to 0.
        QVPageSetupDialog::SetScreenDpi(96);
        iOutput = iDir.File(QStringLiteral("sheet.pdf"));
        QVPageSetupDialog::SetDialogAnswerer(
            [this](QVPageSetupDialog::Dialog dialog, QPrinter& printer) {
                // The page setup command in SetUp goes through this answerer too, so just the
                // print dialogs are counted.
                if (dialog == QVPageSetupDialog::Dialog::kPrint) ++iPrintDialogs;
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(iOutput);
                printer.setPageSize(QPageSize(QPageSize::A4));
                printer.setResolution(600);
                return iConfirm;
            });
        iModule = NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
        ASSERT_TRUE(iModule);
        iMgr = iModule->GetRootAs<QVPrintMgr>();
        ASSERT_TRUE(iMgr);
        ASSERT_EQ(QVPrintMgr::GetInstance(), iMgr);
        // Page setup runs first, so that A4 and 600 dpi are in place when the page area is read
        // below. MakeView measures its views by that area.
        NimbMessage pageSetup(QVPrintMgr::kCmdPageSetup);
        ASSERT_TRUE(iMgr->HandleMessage(pageSetup));
        iMgr->GetPageSize(iPageWidth, iPageHeight);
        // The superview the printed views start in, and to which they must have returned after a
        // job, whether it succeeded or not.
        iHolder = MakeNimb<NimbView>();
        ASSERT_EQ(iHolder->Init(), kNoErr);
    }
    void TearDown() override {
        iHolder.reset();
        iModule.reset();
        EXPECT_EQ(QVPrintMgr::GetInstance(), nullptr);
        // The answerer holds a pointer to this fixture and is set through a static method, so it
        // has to go before the fixture does.
        QVPageSetupDialog::SetDialogAnswerer({});
        QVPageSetupDialog::SetScreenDpi(0);
        QVAppFixture::TearDown();
    }

    // A view of the given size in page areas, in a holder view at (10, 20),
    // with a label at the top left of every page it covers.
    template <class View = NimbView>
    View* MakeView(double columns, double rows) {
        // The page area is cut to whole pixels before it is multiplied: with 718 x 997, 1.5
        // columns give 1077 pixels and 2.2 rows give 2193.
        auto view = MakeNimb<View>();
        EXPECT_EQ(view->Init(), kNoErr);
        const int32_t w = int32_t(columns * int32_t(iPageWidth));
        const int32_t h = int32_t(rows * int32_t(iPageHeight));
        view->SetFrame(QRect(10, 20, w, h));
        // One label for each page begun: a view of 1077 x 2193 gets them at x = 0 and 718 and at y
        // = 0, 997 and 1994, from "Cell 0-0" to "Cell 2-1", row before column.
        for (int32_t y = 0; y < h; y += int32_t(iPageHeight))
            for (int32_t x = 0; x < w; x += int32_t(iPageWidth)) {
                auto label = MakeNimb<NimbStaticText>();
                EXPECT_EQ(label->Init(), kNoErr);
                label->SetFrame(QRect(x + 10, y + 10, 300, 20));
                label->SetText(QStringLiteral("Cell %1-%2")
                                   .arg(y / int32_t(iPageHeight))
                                   .arg(x / int32_t(iPageWidth)));
                view->AddSubview(std::move(label));
            }
        // Taken before the move, as the holder owns the view from then on. The pointer is good for
        // as long as the holder keeps the view.
        View* raw = view.get();
        iHolder->AddSubview(std::move(view));
        return raw;
    }

    NimbPtr<NimbModule> iModule;
    QVPrintMgr* iMgr = nullptr;
    NimbPtr<NimbView> iHolder;
    QString iOutput;
    bool iConfirm = true;
    int iPrintDialogs = 0;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    double iPageWidth = 0, iPageHeight = 0;
};

// The margins leave 190 x 277 mm of the 210 x 297 mm sheet: 190 / 25.4 * 96 is about 718.1 pixels
// and 277 / 25.4 * 96 about 1046.9.
TEST_F(PrintMgrTest, PageAreaComesFromThePrinterAndItsMargins) {
    // A4 with margins of 1 cm on a 96-dpi screen is about 718 x 1047 pixels;
    // header and footer with their lines take 50 of them.
    EXPECT_EQ(int(iPageWidth), 718);
    EXPECT_EQ(int(iPageHeight), 1047 - 50);
    // That is 6.25 printer dots for one screen pixel.
    EXPECT_DOUBLE_EQ(iMgr->GetPageSetup()->GetXScale(), 600.0 / 96.0);

    // With all header options off the content starts at the top.
    for (int i = 0; i < 3; ++i) iMgr->SetHeaderOption(i, QVPrintMgr::kShowNothing);
    iMgr->SetHeaderLine(false);
    iMgr->Layout();
    EXPECT_EQ(iMgr->GetPrintSuperview()->GetFrame().top(), 0);
}

// Columns and rows are rounded up separately and then multiplied: 2.0 x 1.01 gives 2 * 2 = 4
// pages, 1.5 x 2.2 gives 2 * 3 = 6. An exact fit must not start another page.
TEST_F(PrintMgrTest, PagesAreColumnsTimesRowsRoundedUp) {
    struct Case {
        const char* name;
        double columns, rows;
        int pages;
    };
    const Case cases[] = {
        {"smaller than a page", 0.5, 0.5, 1},
        {"exactly one page", 1.0, 1.0, 1},
        {"a little over in height", 2.0, 1.01, 4},
        {"one and a half by 2.2", 1.5, 2.2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a job that wrote nothing could be judged by the file of the case before.
        QFile::remove(iOutput);
        NimbView* view = MakeView(c.columns, c.rows);
        const QRect frame = view->GetFrame();
        iMgr->SetUseWindowTitle(false);
        iMgr->SetTitle(QStringLiteral("Caption sheet"));
        ASSERT_TRUE(iMgr->PrintView(view, false));
        EXPECT_EQ(iMgr->GetPageCount(), c.pages);
        EXPECT_EQ(CountPdfPages(iOutput), c.pages);
        // The view is back where it was.
        EXPECT_EQ(view->GetSuperview(), iHolder.get());
        EXPECT_EQ(view->GetFrame(), frame);
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
    // The texts are read from the file the last case left, so the six-page case has to stay at the
    // end of the table.
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    // Pages run row by row: page 5 of 6 is row 2, column 0.
    const QString page5 = PdfPageText(iOutput, 5);
    EXPECT_TRUE(page5.contains(QStringLiteral("Page 5/6"))) << page5.toStdString();
    EXPECT_TRUE(page5.contains(QStringLiteral("Caption sheet")));
    EXPECT_TRUE(page5.contains(QStringLiteral("Cell 2-0")));
    // The neighbours to the right and above must not show on this page.
    EXPECT_FALSE(page5.contains(QStringLiteral("Cell 2-1")));
    EXPECT_FALSE(page5.contains(QStringLiteral("Cell 1-0")));
}

TEST_F(PrintMgrTest, FitModeEnlargesForTheJobOnly) {
    auto* view = MakeView<SizeRecordingView>(1.5, 2.2);
    const QRect frame = view->GetFrame();
    // Drops what was recorded while the view was built, so that the first entry is the size the
    // job itself asks for.
    view->iSizes.clear();
    ASSERT_TRUE(iMgr->PrintView(view, true));
    // Enlarged to whole pages for the job, then its old size again.
    ASSERT_FALSE(view->iSizes.empty());
    // 1.5 x 2.2 pages become 2 x 3 whole ones, 1436 x 2991 pixels.
    EXPECT_EQ(view->iSizes.front(), QSize(2 * int(iPageWidth), 3 * int(iPageHeight)));
    EXPECT_EQ(iMgr->GetPageCount(), 6);
    EXPECT_EQ(CountPdfPages(iOutput), 6);
    EXPECT_EQ(view->GetFrame(), frame);
}

TEST_F(PrintMgrTest, ModuleDecidesThePagesAndCancelAbortsTheJob) {
    PagingModule module;
    module.iPages = 1;
    // By the page grid this view would take nine pages; the module's count of one must win over
    // it.
    NimbView* view = MakeView(3, 3);
    iMgr->SetModule(&module);
    ASSERT_TRUE(iMgr->PrintView(view, false));
    EXPECT_EQ(CountPdfPages(iOutput), 1);

    QFile::remove(iOutput);
    module.iPages = 3;
    module.iCancelOnPage = 1;
    iMgr->SetModule(&module);
    EXPECT_FALSE(iMgr->PrintView(view, false));
    // Cancel came during page 1, and the index had moved on by one when the job stopped.
    EXPECT_EQ(iMgr->GetPageIndex(), 2);    // the page under way was finished
    EXPECT_FALSE(QFile::exists(iOutput));  // and the job discarded
    EXPECT_EQ(view->GetSuperview(), iHolder.get());
    EXPECT_FALSE(iMgr->IsCancelRunActive());
}

TEST_F(PrintMgrTest, BatchAsksForThePrinterOnceAndMakesOneDocument) {
    NimbView* first = MakeView(1, 1);
    NimbView* second = MakeView(2, 1);
    iMgr->SetBatchMode(true);
    ASSERT_TRUE(iMgr->PrintView(first, false));
    ASSERT_TRUE(iMgr->PrintView(second, false));
    EXPECT_TRUE(iMgr->IsCancelRunActive());
    // The document takes in both views, so its pages are counted after the batch has been closed.
    iMgr->SetBatchMode(false);
    EXPECT_EQ(iPrintDialogs, 1);
    // Both views, in order, in the one file the printer was given: a second
    // job to the same file would have replaced the first.
    EXPECT_EQ(CountPdfPages(iOutput), 3);
    EXPECT_EQ(first->GetSuperview(), iHolder.get());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
    EXPECT_TRUE(PdfPageText(iOutput, 1).contains(QStringLiteral("Page 1/1")));
    // Page numbers start again with each view: page 3 of the file is the second page of the second
    // view.
    EXPECT_TRUE(PdfPageText(iOutput, 3).contains(QStringLiteral("Page 2/2")));
}

TEST_F(PrintMgrTest, ACancelledBatchLeavesNoDocument) {
    struct Case {
        const char* name;
        int32_t cancelOnPage;  // of the second view; -1: between the views
    };
    const Case cases[] = {
        {"cancel while the second view prints", 0},
        {"cancel between two views", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(iOutput);
        NimbView* first = MakeView(1, 1);
        NimbView* second = MakeView(1, 1);
        PagingModule module;
        module.iPages = 2;
        module.iCancelOnPage = c.cancelOnPage;
        iMgr->SetBatchMode(true);
        ASSERT_TRUE(iMgr->PrintView(first, false));
        // Makes sure there is something to discard: either the file is there already or its job is
        // still open.
        ASSERT_TRUE(QFile::exists(iOutput) || iMgr->GetPageSetup()->IsJobOpen());
        if (c.cancelOnPage < 0) {
            for (NimbView* view : iMgr->GetCancelDialog()->GetSubviews())
                if (auto* button = dynamic_cast<NimbButton*>(view)) button->Click();
            EXPECT_FALSE(iMgr->IsCancelRunActive());
            // Batch mode is still on here, yet after the Cancel a further view must be refused.
            EXPECT_FALSE(iMgr->PrintView(second, false));
        } else {
            iMgr->SetModule(&module);
            EXPECT_FALSE(iMgr->PrintView(second, false));
            EXPECT_FALSE(iMgr->IsCancelRunActive()) << "the rest of the batch is not printed";
        }
        // Closing the batch after a Cancel must not bring the document back.
        iMgr->SetBatchMode(false);
        EXPECT_FALSE(QFile::exists(iOutput));
        EXPECT_FALSE(iMgr->GetPageSetup()->IsJobOpen());
        EXPECT_EQ(second->GetSuperview(), iHolder.get());
        // A Cancel is the user's own wish and no failure, so no message may appear.
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    }
}

TEST_F(PrintMgrTest, FailuresEndTheJobWithAMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool message;
    };
    // Cancelling the dialog ends the job silently, while the other two must tell the user. Margins
    // of 11 cm left and right ask for 22 cm of a sheet 21 cm wide.
    const Case cases[] = {
        {"print dialog cancelled", [this] { iConfirm = false; }, false},
        {"margins leave no room",
         [this] { iMgr->GetPageSetup()->SetMargins(QMarginsF(11, 1, 11, 1)); }, true},
        {"printer cannot begin the document",
         [this] { iOutput = iDir.File(QStringLiteral("no/such/folder/sheet.pdf")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iAlerts.Clear();
        // Each case changes one of these, so all are set back before arrange() runs; otherwise a
        // later case could fail for an earlier one's reason.
        iConfirm = true;
        iOutput = iDir.File(QStringLiteral("failed.pdf"));
        iMgr->GetPageSetup()->SetMargins(QMarginsF(1, 1, 1, 1));
        c.arrange();
        // Sized by the page area read in SetUp, so the margins a case has just changed do not
        // alter the view.
        NimbView* view = MakeView(1, 1);
        EXPECT_FALSE(iMgr->PrintView(view, false));
        EXPECT_EQ(!iAlerts.Texts().isEmpty(), c.message);
        EXPECT_FALSE(QFile::exists(iOutput));
        EXPECT_EQ(view->GetSuperview(), iHolder.get());
        EXPECT_FALSE(iMgr->GetPageSetup()->IsJobOpen());
    }
}

}  // namespace
