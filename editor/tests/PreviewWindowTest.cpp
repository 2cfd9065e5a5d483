// The preview window of an editor on real files, reached through the
// editor window's "Show Preview": its picture scaled to fit, at its own size
// or fitted to the area around the scroll view, quarter turns that never
// touch the file, its two boxes kept over a restart, pictures without size,
// and "Print..." of the application's menu with the preview in front.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QWidget>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVPictureRotation.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVPreviewWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbScrollView.h"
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

template <class T>
T* FindControl(NimbView* view, uint32_t command) {
    if (auto* control = dynamic_cast<T*>(view); control && control->GetCommand() == command)
        return control;
    for (NimbView* subview : view ? view->GetSubviews() : std::vector<NimbView*>())
        if (T* found = FindControl<T>(subview, command)) return found;
    return nullptr;
}

QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

class PreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        StartProgram();
        iPath = WriteJpeg("harbour.jpg", 160, 120);
    }
    void TearDown() override {
        QuitProgram();
        QVQuickTimeMgr::DeleteInstance();
    }

    // The program's run as far as these tests need it: the application with
    // its preferences in the test's folder, and the editor manager.
    void StartProgram() {
        iApp = MakeNimb<NimbApplication>();
        iApp->SetDataFolder(iDir.File("config"));
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
    }
    void QuitProgram() {
        if (iManager) iManager->DeleteAllEditors();
        Settle();
        iManager.reset();
        if (iApp) iApp->ShutDown();
        iApp.reset();
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    QString WriteJpeg(const QString& name, int width, int height) const {
        const QVIimBuilder iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Harbour");
        return iDir.Write(
            name, QVJpegBuilder()
                      .SetImage(width, height)
                      .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                      .Build());
    }
    // Opens the picture in an editor and its preview through the editor
    // window's context menu.
    QVPreviewWin* ShowPreview(const QString& path) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        auto* window = editor ? dynamic_cast<QVEditorWin*>(editor->GetEditorWindow()) : nullptr;
        if (!window) return nullptr;
        NimbMenu menu;
        (void)menu.InitMenu({});
        window->FillContextMenu(menu);
        NimbMenuItem* show = menu.FindItem(QVEditor::kMsgShowPreview);
        if (!show) return nullptr;
        show->GetAction()->trigger();
        Settle();
        return editor->GetPreview();
    }
    static void Click(QVPreviewWin* preview, uint32_t command) {
        if (auto* box = FindControl<NimbCheckBox>(preview, command)) {
            box->Click();
        } else {
            NimbButton* button = FindControl<NimbButton>(preview, command);
            ASSERT_NE(button, nullptr);
            button->Click();
        }
        Settle();
    }
    static bool Box(QVPreviewWin* preview, uint32_t command) {
        NimbCheckBox* box = FindControl<NimbCheckBox>(preview, command);
        return box && box->IsChecked();
    }
    static QRect PictureFrame(QVPreviewWin* preview) {
        return preview->GetPictureView()->GetFrame();
    }
    static QSize Natural(QVPreviewWin* preview) {
        const QSizeF size = preview->GetNaturalSize();
        return QSize(int(size.width()), int(size.height()));
    }
    // The picture lies in the middle of the scroll view's content.
    static void ExpectCentred(QVPreviewWin* preview) {
        const QSize content = preview->GetScrollView()->GetContentSize();
        const QRect frame = PictureFrame(preview);
        EXPECT_EQ(frame.x(), (content.width() - frame.width()) / 2);
        EXPECT_EQ(frame.y(), (content.height() - frame.height()) / 2);
    }
    // The shown size keeps the picture's proportions and fills `area` in one direction.
    static void ExpectFitted(QVPreviewWin* preview, const QSize& area) {
        const QSize natural = Natural(preview);
        const QSize shown = PictureFrame(preview).size();
        EXPECT_TRUE(shown.width() == area.width() || shown.height() == area.height())
            << shown.width() << "x" << shown.height() << " in " << area.width() << "x"
            << area.height();
        EXPECT_LE(shown.width(), area.width());
        EXPECT_LE(shown.height(), area.height());
        EXPECT_NEAR(double(shown.width()) / shown.height(),
                    double(natural.width()) / natural.height(), 0.02);
    }

    QVTestDir iDir;
    QVAlertRecorder iAlerts;
    NimbPtr<NimbApplication> iApp;
    NimbPtr<QVEditorMgr> iManager;
    QString iPath;
};

}  // namespace

TEST_F(PreviewWindow, FitsShowsActualSizeAndTurnsWhatItShowsNeverTheFile) {
    // Larger than the gallery's previews (a box of 650 pixels) and the window.
    const QSize own(1000, 750);
    const QString path = WriteJpeg("large.jpg", own.width(), own.height());
    const std::vector<uint8_t> fileBefore = QVTestDir::ReadBytes(path);
    QVPreviewWin* preview = ShowPreview(path);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->IsVisible());
    EXPECT_EQ(preview->GetTitle(), "Preview: large.jpg");
    QVAsset* asset = preview->GetEditor()->GetAsset();
    NimbScrollView* scroll = preview->GetScrollView();
    ASSERT_NE(scroll, nullptr);

    // Scale to Fit is off at first: the picture at its own size (the file's,
    // not a preview's), centred, scrolled where it is larger than the window.
    EXPECT_FALSE(Box(preview, QVPreviewWin::kMsgScaleToFit));
    EXPECT_EQ(Natural(preview), own);
    EXPECT_EQ(PictureFrame(preview).size(), own);
    EXPECT_EQ(scroll->GetContentSize(), own.expandedTo(scroll->GetVisibleSize()));
    ExpectCentred(preview);
    const QImage upright = Argb(preview->GetPictureView()->GetPicture()->GetImage());

    // Scale to Fit reduces it to the window; a larger window enlarges it.
    Click(preview, QVPreviewWin::kMsgScaleToFit);
    ASSERT_TRUE(Box(preview, QVPreviewWin::kMsgScaleToFit));
    EXPECT_LT(PictureFrame(preview).width(), own.width());
    ExpectFitted(preview, scroll->GetVisibleSize());
    ExpectCentred(preview);
    preview->SetSize(own.width() + 200, own.height() + 200);
    Settle();
    EXPECT_EQ(scroll->GetVisibleSize().width(), own.width() + 200);
    EXPECT_GT(PictureFrame(preview).width(), own.width());
    ExpectFitted(preview, scroll->GetVisibleSize());
    ExpectCentred(preview);

    // Back at its own size, now smaller than the window.
    Click(preview, QVPreviewWin::kMsgScaleToFit);
    EXPECT_EQ(PictureFrame(preview).size(), own);
    EXPECT_EQ(scroll->GetContentSize(), scroll->GetVisibleSize());
    ExpectCentred(preview);

    // Shown again while fitting it is the gallery's preview; unticking the
    // box decodes the picture at its own size.
    Click(preview, QVPreviewWin::kMsgScaleToFit);
    preview->SetAsset(asset);
    EXPECT_LT(Natural(preview).width(), own.width());
    Click(preview, QVPreviewWin::kMsgScaleToFit);
    EXPECT_EQ(Natural(preview), own);
    EXPECT_EQ(PictureFrame(preview).size(), own);

    // Fitted to the area around the scroll view (the window's content).
    preview->FitToScrollArea();
    ExpectFitted(preview, scroll->GetSuperview()->GetSize());

    // A quarter turn clockwise shows the picture turned; anticlockwise turns back.
    const QSize turnedSize = own.transposed();
    Click(preview, QVEditor::kCmdRotateRight);
    EXPECT_EQ(preview->GetQuarterTurns(), 1);
    EXPECT_EQ(Natural(preview), turnedSize);
    const NimbPixMap uprightPicture(upright);
    NimbPtr<NimbPixMap> turned = RotatePicture90(&uprightPicture, true);
    ASSERT_TRUE(turned);
    EXPECT_EQ(Argb(preview->GetPictureView()->GetPicture()->GetImage()), Argb(turned->GetImage()));
    EXPECT_EQ(PictureFrame(preview).size(), turnedSize);
    // A look at the window: saved beside the test's files, and copied where
    // a developer asked for it (QV_SCREENSHOT_DIR=/folder).
    const QString shot = iDir.File("preview.png");
    EXPECT_TRUE(preview->GetWidget()->grab().save(shot));
    const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (!keep.isEmpty()) (void)QFile::copy(shot, keep + "/preview.png");
    Click(preview, QVEditor::kCmdRotateLeft);
    Click(preview, QVEditor::kCmdRotateLeft);
    EXPECT_EQ(preview->GetQuarterTurns(), 3);
    EXPECT_EQ(Natural(preview), turnedSize);

    // Only what is shown turned: no preview to write, the file as it was.
    EXPECT_FALSE(asset->IsPreviewModified());
    QuitProgram();
    EXPECT_EQ(QVTestDir::ReadBytes(path), fileBefore);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(PreviewWindow, BothBoxesAreKeptOverARestart) {
    struct Case {
        const char* name;
        bool stick, scale;
    };
    const Case cases[] = {
        {"both ticked", true, true}, {"Stick only", true, false}, {"neither", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVPreviewWin* preview = ShowPreview(iPath);
        ASSERT_NE(preview, nullptr);
        if (Box(preview, QVPreviewWin::kMsgStick) != c.stick)
            Click(preview, QVPreviewWin::kMsgStick);
        if (Box(preview, QVPreviewWin::kMsgScaleToFit) != c.scale)
            Click(preview, QVPreviewWin::kMsgScaleToFit);
        QuitProgram();

        StartProgram();
        EXPECT_EQ(iApp->GetPrefSpace()->GetBool(QVPreviewWin::kPrefStick, !c.stick), c.stick);
        preview = ShowPreview(iPath);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(Box(preview, QVPreviewWin::kMsgStick), c.stick);
        EXPECT_EQ(Box(preview, QVPreviewWin::kMsgScaleToFit), c.scale);
        EXPECT_EQ(PictureFrame(preview).size() == Natural(preview), !c.scale)
            << "the picture is shown as the box says";
    }
}

TEST_F(PreviewWindow, APictureWithoutSizeNeitherCrashesNorDividesByZero) {
    // A JPEG whose frame says it has no lines: there is no picture to read.
    std::vector<uint8_t> bytes = QVTestDir::ReadBytes(WriteJpeg("empty.jpg", 64, 48));
    for (size_t i = QVJpegBuilder::FindScanStart(bytes); i-- > 0;)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = bytes[i + 6] = 0;
            break;
        }
    const QString path = iDir.Write("empty.jpg", bytes);
    QVPreviewWin* preview = ShowPreview(path);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetTitle(), "Preview: empty.jpg");
    ASSERT_NE(preview->GetPictureView()->GetPicture(), nullptr) << "the empty picture stands in";

    // A picture of no pixels, at its own size and fitted, in any window size.
    auto nothing = MakeNimb<NimbPixMap>();
    preview->SetPicture(nothing.get());
    EXPECT_EQ(Natural(preview), QSize(0, 0));
    for (bool fit : {true, false}) {
        SCOPED_TRACE(fit ? "fitted" : "own size");
        Click(preview, QVPreviewWin::kMsgScaleToFit);
        ASSERT_EQ(Box(preview, QVPreviewWin::kMsgScaleToFit), fit);
        for (const QSize& size : {QSize(300, 300), QSize(1, 1)}) {
            preview->SetSize(size.width(), size.height());
            Settle();
            EXPECT_EQ(PictureFrame(preview).size(), QSize(0, 0));
            ExpectCentred(preview);
        }
        preview->FitToScrollArea();
        EXPECT_EQ(PictureFrame(preview).size(), QSize(0, 0));
    }
    preview->GetEditor()->SetModified(false);
}

TEST_F(PreviewWindow, PrintPrintsThePictureAsShown) {
    const QString output = iDir.File("preview.pdf");
    QVPageSetupDialog::SetScreenDpi(96);
    QVPageSetupDialog::SetDialogAnswerer([&](QVPageSetupDialog::Dialog, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(300);
        return true;
    });
    NimbPtr<NimbModule> printModule =
        NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
    ASSERT_TRUE(printModule);

    QVPreviewWin* preview = ShowPreview(iPath);
    ASSERT_NE(preview, nullptr);
    Click(preview, QVEditor::kCmdRotateRight);
    const QSize shown = PictureFrame(preview).size();
    // "Print..." of the application's menu goes to the window in front.
    preview->BringToFront();
    NimbMenuItem print;
    ASSERT_EQ(print.InitItem(QStringLiteral("Print..."), QVPrintMgr::kCmdPrint), kNoErr);
    print.GetAction()->trigger();
    Settle();
    QuitProgram();
    printModule.reset();
    QVPageSetupDialog::SetDialogAnswerer({});
    QVPageSetupDialog::SetScreenDpi(0);

    ASSERT_TRUE(QFile::exists(output));
    if (!QVTestDir::HasTool("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
    EXPECT_EQ(QVPdfPageCount(output), 1);
    const std::vector<QVPdfImage> images = QVPdfImagesOnPage(output, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(QSize(images[0].width, images[0].height), shown) << "turned, as shown";
    EXPECT_EQ(QSize(images[0].DrawnWidth(96), images[0].DrawnHeight(96)), shown)
        << "at the size it is shown";
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// A stuck preview follows its editor window; dragged away (the window
// system moves it, as the user's drag does) it is stuck no more and stays
// where it was put when the editor moves again.
TEST_F(PreviewWindow, DraggedAwayFromItsEditorItIsStuckNoMore) {
    QVPreviewWin* preview = ShowPreview(iPath);
    ASSERT_NE(preview, nullptr);
    if (!Box(preview, QVPreviewWin::kMsgStick)) Click(preview, QVPreviewWin::kMsgStick);
    ASSERT_TRUE(Box(preview, QVPreviewWin::kMsgStick));
    NimbWindow* editor = preview->GetEditor()->GetEditorWindow();
    ASSERT_NE(editor, nullptr);
    const auto moveBy = [](NimbWindow* window, QPoint by) {
        QWidget* top = window->GetTopLevel();
        top->move(top->pos() + by);
        Settle();
    };
    const QPoint beside = preview->GetFrame().topLeft() - editor->GetFrame().topLeft();
    moveBy(editor, {40, 30});
    EXPECT_EQ(preview->GetFrame().topLeft() - editor->GetFrame().topLeft(), beside);
    EXPECT_TRUE(Box(preview, QVPreviewWin::kMsgStick));

    moveBy(preview, {200, 150});
    EXPECT_FALSE(Box(preview, QVPreviewWin::kMsgStick));
    const QPoint dropped = preview->GetFrame().topLeft();
    moveBy(editor, {-40, -30});
    EXPECT_EQ(preview->GetFrame().topLeft(), dropped) << "it snapped back to its editor";
}
