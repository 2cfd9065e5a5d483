#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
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
            box.button(c.press)->click();
        });
        EXPECT_EQ(NimbAlert::AskCString("Remove it?", "Recent", c.buttons, NimbAlert::kIconWarning),
                  c.answer);
        EXPECT_EQ(shown, QStringLiteral("Remove it?"));
    }
    // A test's answerer comes before the message box.
    {
        QVAlertRecorder test(NimbAlert::kAnswerNo);
        EXPECT_EQ(NimbAlert::Ask(QStringLiteral("?")), NimbAlert::kAnswerNo);
    }
    NimbAlert::SetDefaultAnswerer({});
}

TEST(NimbGuiTest, FileDialogsAnswerTheChosenPathOrNull) {
    NimbGui::Install();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WhenModal<QFileDialog>([&](QFileDialog& dialog) {
        dialog.selectFile(folder);
        static_cast<QDialog&>(dialog).accept();  // public there, and virtual
    });
    NimbPtr<NimbFile> chosen = NimbFileDialog::ChooseFolder(QStringLiteral("Folder"), dir.path());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->GetPath(), folder);
    WhenModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(NimbFileDialog::ChooseOpenFile(QStringLiteral("Picture"), dir.path()));
    NimbFileDialog::SetDefaultAnswerer({});
}

TEST(NimbGuiTest, DragsCarryOnlyLocalFiles) {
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
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(QApplication::overrideCursor());
    NimbCursor::Reset();  // unbalanced: ignored
    EXPECT_EQ(NimbCursor::GetDepth(), 0);
}
