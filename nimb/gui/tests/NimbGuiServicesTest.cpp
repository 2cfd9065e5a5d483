/*
 * Checks the services that rest on Qt: alerts, text and item questions, file dialogs, drag data
 * and the wait cursor. Modal calls block, so a test first schedules an action with WhenModal and
 * then makes the call; the action runs inside the dialog's event loop and ends it. The tests that
 * call NimbGui::Install clear the default answerer they used at the end, since that setting is
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "nimb/NimbAlert.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/gui/NimbCursor.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbGui.h"
#include "tests/support/QVAlertRecorder.h"

namespace {
// Acts on the modal dialog once it runs: the event loop of its exec reaches the timer.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> act) {
    // The action is captured by value because WhenModal returns before the timer fires. The
    // callers' own lambdas may capture locals by reference, since the blocking call that follows
    // keeps those locals alive. When the active modal widget is of another type, the action is
    // skipped.
    QTimer::singleShot(0, [act] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) act(*dialog);
    });
}
}  // namespace

TEST(NimbGuiTest, AlertsShowRealMessageBoxesUnlessATestAnswers) {
    NimbGui::Install();
    struct Case {
        int32_t buttons;
        QMessageBox::StandardButton press;
        int32_t answer;
    } cases[] = {
        {NimbAlert::kButtonsYesNo, QMessageBox::Yes, NimbAlert::kAnswerYes},
        {NimbAlert::kButtonsYesNo, QMessageBox::No, NimbAlert::kAnswerNo},
        {NimbAlert::kButtonsOKCancel, QMessageBox::Cancel, NimbAlert::kAnswerCancel},
    };
    for (const Case& c : cases) {
        QString shown;
        WhenModal<QMessageBox>([&](QMessageBox& box) {
            shown = box.text();
            // The click closes the box, which lets the Ask call below return with the matching
            // answer.
            box.button(c.press)->click();
        });
        // The box is up only during this call, so shown is filled by the time the next check reads
        // it.
        EXPECT_EQ(NimbAlert::AskCString("Remove it?", "Recent", c.buttons, NimbAlert::kIconWarning),
                  c.answer);
        EXPECT_EQ(shown, QStringLiteral("Remove it?"));
    }
    // A test's answerer comes before the message box.
    {
        QVAlertRecorder test(NimbAlert::kAnswerNo);
        // No WhenModal is scheduled here, so a real message box would have nobody to close it and
        // the test would hang.
        EXPECT_EQ(NimbAlert::Ask(QStringLiteral("?")), NimbAlert::kAnswerNo);
    }
    NimbAlert::SetDefaultAnswerer({});
}

// Window managers cut a title wider than its window in the middle ("Choos…
// oding"): each kind of question the program asks is as wide as its title
// in a bold title font, with room left for the title bar's icon and buttons.
TEST(NimbGuiTest, QuestionsAreWideEnoughForTheirWholeTitle) {
    NimbGui::Install();
    struct Case {
        const char* title;
        std::function<void(const QString&)> ask;
    } const cases[] = {
        {"Please confirm to save multiple files.",
         [](const QString& title) {
             (void)NimbAlert::Ask(QStringLiteral("Save 3 pictures?"), title,
                                  NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning);
         }},
        {"Save Description as",
         [](const QString& title) {
             // The flag starts as the opposite of the expected result, so the check after the call
             // passes only if AskText wrote to it. AskItem below is tested the same way, from
             // false to true.
             bool ok = true;
             EXPECT_EQ(NimbGui::AskText(title, QStringLiteral("Name:"), QLineEdit::Normal,
                                        QStringLiteral("Harbour"), &ok),
                       QString());
             EXPECT_FALSE(ok);
         }},
        {"Choose Encoding",
         [](const QString& title) {
             bool ok = false;
             // Accepting the dialog without touching it returns the entry at index 1, "Western".
             EXPECT_EQ(NimbGui::AskItem(title, QStringLiteral("Please choose encoding:"),
                                        {QStringLiteral("Unicode/UTF8"), QStringLiteral("Western")},
                                        1, &ok),
                       QStringLiteral("Western"));
             EXPECT_TRUE(ok);
         }},
    };
    QFont bold = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    bold.setBold(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int width = 0;
        QString title;
        WhenModal<QDialog>([&](QDialog& dialog) {
            // Width and title are copied while the dialog is open, for the checks that follow once
            // the question has returned.
            width = dialog.width();
            title = dialog.windowTitle();
            // A look at it: QV_SCREENSHOT_DIR=/folder
            if (const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR"); !keep.isEmpty())
                (void)dialog.grab().save(keep + '/' + QString(c.title).left(12) + ".png");
            // The message box is rejected and its answer is dropped. Of the other two, the
            // encoding question is accepted and the name question rejected, as their ask functions
            // expect.
            if (qobject_cast<QMessageBox*>(&dialog))
                dialog.reject();
            else if (QString(c.title).startsWith("Choose"))
                dialog.accept();
            else
                dialog.reject();
        });
        c.ask(QString::fromUtf8(c.title));
        // The width check measures this same title, so an empty one would lower the bound to a
        // mere 100 pixels.
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        // An icon and three buttons take at least 100 pixels of a title bar.
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + 100) << width;
    }
    NimbAlert::SetDefaultAnswerer({});
}

TEST(NimbGuiTest, FileDialogsAnswerTheChosenPathOrNull) {
    NimbGui::Install();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Photos"));
    // The folder is made on disk first, so that the dialog has an existing directory to select.
    ASSERT_TRUE(QDir().mkpath(folder));
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
        dialog.selectFile(folder);
        static_cast<QDialog&>(dialog).accept();  // public there, and virtual
    });
    NimbPtr<NimbFile> chosen = NimbFileDialog::ChooseFolder(QStringLiteral("Folder"), dir.path());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->GetPath(), folder);
    WhenModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    // A rejected dialog must give a null file rather than one with an empty path.
    EXPECT_FALSE(NimbFileDialog::ChooseOpenFile(QStringLiteral("Picture"), dir.path()));
    NimbFileDialog::SetDefaultAnswerer({});
}

TEST(NimbGuiTest, DragsCarryOnlyLocalFiles) {
    // The expected paths keep the order of the URLs with the others left out. The file scheme
    // alone does not make a URL local: one that names a host is dropped like a web address.
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QStringList paths;
    } cases[] = {
        {"local files",
         {QUrl::fromLocalFile("/a/b.jpg"), QUrl::fromLocalFile("/c d/e.tif")},
         {"/a/b.jpg", "/c d/e.tif"}},
        {"remote and local mixed",
         {QUrl("https://example.org/x.jpg"), QUrl::fromLocalFile("/x.jpg")},
         {"/x.jpg"}},
        {"file URL of another host", {QUrl("file://server/share/x.jpg")}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        const NimbDragItem item = NimbDragItem::FromMimeData(&data);
        EXPECT_EQ(item.GetPaths(), c.paths);
        // The caller owns the returned mime data. Reading it back must give the same paths, which
        // also covers the cases where no path is left.
        std::unique_ptr<QMimeData> back(item.ToMimeData());
        EXPECT_EQ(NimbDragItem::FromMimeData(back.get()).GetPaths(), c.paths);
    }
}

TEST(NimbGuiTest, WatchCursorNestsAndExtraResetsDoNothing) {
    ASSERT_EQ(NimbCursor::GetDepth(), 0);
    {
        NimbCursor::WatchGuard outer;
        NimbCursor::Set(NimbCursor::GetWatchCursor());  // an inner operation
        NimbCursor::Reset();
        // The assertion comes first because overrideCursor is null when no cursor is set, and the
        // next line dereferences it. The inner Set and Reset cancel out, so the cursor of the
        // outer guard must still be there.
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(QApplication::overrideCursor());
    NimbCursor::Reset();  // unbalanced: ignored
    // The extra Reset leaves the depth at 0 instead of taking it to -1.
    EXPECT_EQ(NimbCursor::GetDepth(), 0);
}
