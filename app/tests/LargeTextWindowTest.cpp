// The large-text window as a user reaches it from each standard mask: the
// button beside the Caption and the Headline field opens it over the
// field's text; its buttons stay whole below the menu bar however the window
// is sized; Import... takes a text file, OK hands the text to the field, and
// Ctrl+S in the editor writes it into the picture, where exiftool finds it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/QVApp.h"
#include "app/tests/DeskRoad.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace {

constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;

void FindButtons(NimbView* view, std::vector<NimbButton*>& out) {
    if (auto* button = dynamic_cast<NimbButton*>(view)) out.push_back(button);
    for (NimbView* subview : view ? view->GetSubviews() : std::vector<NimbView*>())
        FindButtons(subview, out);
}

// The window's buttons that the user cannot see whole: cut off by the
// window's edges or the menu bar, or lying over the text.
QStringList HiddenButtons(QVCaptionEdit& edit) {
    QWidget* top = edit.GetWindow()->GetTopLevel();
    QRect inside = top->rect();
    if (auto* bar = top->findChild<QMenuBar*>(); bar && bar->isVisible())
        inside.setTop(bar->geometry().bottom() + 1);
    QWidget* text = edit.GetTextView()->GetWidget();
    const QRect textRect(text->mapTo(top, QPoint(0, 0)), text->size());
    QStringList hidden;
    std::vector<NimbButton*> buttons;
    FindButtons(edit.GetWindow(), buttons);
    for (NimbButton* button : buttons) {
        QWidget* widget = button->GetWidget();
        const QRect rect(widget->mapTo(top, QPoint(0, 0)), widget->size());
        if (!widget->isVisible() || !inside.contains(rect) || rect.intersects(textRect))
            hidden << QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                          .arg(button->GetTitle())
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(top->width())
                          .arg(top->height());
    }
    return hidden;
}

void Click(NimbButton* button) {
    ASSERT_NE(button, nullptr);
    QWidget* widget = button->GetWidget();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Clicks the entry's edit-large button and, once the window runs modally,
// lets `inWindow` work in it; the window is ended with Cancel if `inWindow`
// left it open. False when the button or the window never came.
bool ClickEditLarge(QVEntry& entry, const std::function<void(QVCaptionEdit&)>& inWindow) {
    NimbButton* button = QVButtonSearch::FindButton(&entry, QVEntry::kCmdEditLarge);
    if (!button) return false;
    bool ran = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QVCaptionEdit* edit = QVCaptionEdit::GetInstance();
        if (!edit || !edit->GetWindow()->IsRunningModal()) {
            if (++polls > 500) poll.stop();
            return;
        }
        poll.stop();
        ran = true;
        inWindow(*edit);
        // A button that ends the run hides the window at once.
        if (QVCaptionEdit::GetInstance() == edit && edit->GetWindow()->IsVisible()) {
            ADD_FAILURE() << "the test left the window open";
            edit->GetWindow()->EndModal(NimbWindow::kResultCancel);
        }
    });
    poll.start();
    Click(button);
    return ran;
}

QString CaptionByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:Caption-Abstract", path});
    if (!tool.waitForFinished(60000)) return QStringLiteral("<exiftool did not finish>");
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    if (results.size() != 1) return QStringLiteral("<no answer>");
    return results[0].toObject()["Caption-Abstract"].toString();
}

class LargeTextWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        NimbFileDialog::SetAnswerer(
            [this](const NimbFileDialog::Request&) { return NimbWString(iChosenPath); });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init'
        QVCopySamplePictures(iDir);
        ASSERT_FALSE(HasFatalFailure());
        Settle();
    }
    void TearDown() override {
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) editors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        Settle();
        if (iApp) iApp->ShutDown();
        iApp.reset();
        NimbFileDialog::SetAnswerer({});
    }

    // Ctrl+S typed into the editor's window, in front.
    static void PressSave(QVEditor& editor) {
        NimbWindow* window = editor.GetEditorWindow();
        QWidget* top = window->GetTopLevel();
        window->BringToFront();
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top, 5000));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, Qt::Key_S,
                        Qt::ControlModifier);
        Settle();
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
    QString iChosenPath;
};

}  // namespace

TEST_F(LargeTextWindowTest, OpensFromTheCaptionAndHeadlineOfEveryStandardMaskAndItsTextIsSaved) {
    struct Mask {
        const char* name;
        uint32_t sizeCode;
    } const masks[] = {
        {"ma01", QVAppGlobals::kSizeCode01},
        {"ma05", QVAppGlobals::kSizeCode05},
        {"ma10", QVAppGlobals::kSizeCode10},
        {"ma15", QVAppGlobals::kSizeCode15},
    };
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    ASSERT_NE(globals, nullptr);
    for (const Mask& mask : masks) {
        SCOPED_TRACE(mask.name);
        globals->SetDateMode(mask.sizeCode);
        const QString picture = iDir.File(QString("pics/%1.jpg").arg(mask.name));
        ASSERT_TRUE(QFile::copy(iDir.File("pics/harbour.jpg"), picture));
        NimbFile file(picture);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        Settle();
        ASSERT_NE(editor, nullptr);
        QVEntry* headline = editor->FindEntry(kHeadlineField);
        QVEntry* caption = editor->FindEntry(kCaptionField);
        ASSERT_NE(headline, nullptr);
        ASSERT_NE(caption, nullptr);

        // The Headline's button: the window shows its text under its title;
        // Cancel leaves the field alone.
        headline->SetText(QStringLiteral("Ferry"));
        editor->SetModified(false);
        const bool headlineOpened = ClickEditLarge(*headline, [](QVCaptionEdit& edit) {
            EXPECT_EQ(edit.GetWindow()->GetTitle(), "Headline");
            EXPECT_EQ(edit.GetText(), "Ferry");
            edit.SetText(QStringLiteral("not taken"));
            Click(QVButtonSearch::FindButton(edit.GetWindow(), NimbWindow::kCmdCancel));
        });
        EXPECT_TRUE(headlineOpened) << "no edit-large button, or no window from it";
        EXPECT_EQ(headline->GetText(), "Ferry");
        EXPECT_FALSE(editor->IsModified());

        // The Caption's button: buttons whole at every size, a text file
        // imported, OK.
        const QString text = QString::fromUtf8("F\xC3\xA4hre im Hafen von Kiel, %1").arg(mask.name);
        iChosenPath = iDir.Write(QString("%1.txt").arg(mask.name), text.toUtf8());
        const bool captionOpened = ClickEditLarge(*caption, [&](QVCaptionEdit& edit) {
            EXPECT_EQ(edit.GetWindow()->GetTitle(), "Caption");
            QWidget* top = edit.GetWindow()->GetTopLevel();
            EXPECT_TRUE(HiddenButtons(edit).isEmpty())
                << HiddenButtons(edit).join('\n').toStdString();
            const QSize built = top->size();
            for (const QSize size : {QSize(200, 120), built + QSize(240, 180)}) {
                top->resize(size);
                QApplication::processEvents();
                EXPECT_TRUE(HiddenButtons(edit).isEmpty())
                    << HiddenButtons(edit).join('\n').toStdString();
            }
            Click(QVButtonSearch::FindButton(edit.GetWindow(), QVCaptionEdit::kCmdImport));
            EXPECT_EQ(edit.GetText().toStdString(), text.toStdString());
            Click(QVButtonSearch::FindButton(edit.GetWindow(), NimbWindow::kCmdOK));
        });
        EXPECT_TRUE(captionOpened) << "no edit-large button, or no window from it";
        EXPECT_EQ(caption->GetText().toStdString(), text.toStdString());
        EXPECT_TRUE(editor->IsModified());

        PressSave(*editor);
        EXPECT_FALSE(editor->IsModified());
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        if (QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(CaptionByExiftool(picture).toStdString(), text.toStdString());
        }
        QVEditorMgr::GetInstance()->DeleteAllEditors();
        Settle();
    }
}
