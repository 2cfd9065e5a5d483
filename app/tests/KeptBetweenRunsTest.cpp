// What the program keeps from one run to the next, reached as the user
// reaches it: folders and pictures opened from the File menu, a favourite
// added in the folder pane's context menu, the gallery's cell sizes chosen in
// its menu. A restart is the application object built again over the same
// settings folder after the first one shut down.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/QVApp.h"
#include "app/tests/QVMenuSearch.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace {

QStringList Paths(const std::vector<NimbPtr<NimbFile>>* list) {
    QStringList paths;
    if (list)
        for (const NimbPtr<NimbFile>& file : *list) paths << file->GetPath();
    return paths;
}

class KeptBetweenRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request&) { return iChoice; });
        iFolder = iDir.File("pictures");
        (void)iDir.Write("pictures/a.jpg", QVJpegBuilder().SetImage(64, 48, 85, 1).Build());
        ASSERT_TRUE(QDir().mkpath(iFolder + "/sub"));
        Start();
    }
    void Start() {
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();
    }
    void Restart() {
        iApp->ShutDown();
        iApp.reset();
        Start();
    }
    void TearDown() override {
        if (iApp) iApp->ShutDown();
        iApp.reset();
        // Nothing this program posted may reach the next test's.
        NimbMessageQueue::Get().Clear();
        // Start-up put in the real dialogs: the next test must not meet them.
        NimbAlert::SetDefaultAnswerer({});
        NimbFileDialog::SetAnswerer({});
        NimbFileDialog::SetDefaultAnswerer({});
        NimbWindow::SetModalAnswerer({});
    }
    // The menu item of the command, clicked: it must be there and enabled.
    void Choose(uint32_t command) {
        NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
        ASSERT_NE(item, nullptr) << FourCCText(command);
        item->GetMenu()->UpdateEnabling();
        ASSERT_TRUE(item->IsEnabled()) << FourCCText(command);
        item->GetAction()->trigger();
        iApp->DeliverPostedMessages();
        QCoreApplication::processEvents();
    }
    void OpenFromFileMenu(const char* command, const QString& path) {
        iChoice = path;
        uint32_t code = 0;
        ASSERT_TRUE(FourCCFromText(command, code));
        Choose(code);
    }
    QVGallery* Gallery() const { return QVGallery::FindGalleryOfFolder(NimbFile(iFolder)); }
    NimbWindow* EditorWindow() const {
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        QVEditor* editor =
            editors && editors->GetEditorCount() > 0 ? editors->GetEditor(0) : nullptr;
        return editor ? editor->GetEditorWindow() : nullptr;
    }
    QStringList RecentMenuTexts() {
        QCoreApplication::processEvents();
        QStringList texts;
        uint32_t recent = 0;
        EXPECT_TRUE(FourCCFromText("RcMe", recent));
        NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), recent);
        NimbMenu* menu = item ? item->GetMenu() : nullptr;
        for (int32_t i = 0; menu && i < menu->CountItems(); ++i)
            texts << menu->GetItem(i)->GetText();
        return texts;
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    QString iFolder;
    QString iChoice;
};

}  // namespace

TEST_F(KeptBetweenRuns, RecentFoldersFilesAndFavoritesComeBackAfterARestart) {
    OpenFromFileMenu("OFol", iFolder);
    QVGallery* gallery = Gallery();
    ASSERT_NE(gallery, nullptr);
    OpenFromFileMenu("OPic", iFolder + "/a.jpg");
    ASSERT_NE(EditorWindow(), nullptr);

    // "Add To Favorites" in the folder pane's context menu, on the row "sub".
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    NimbFinderItem* sub = browser->FindRow(iFolder + "/sub");
    ASSERT_NE(sub, nullptr);
    QTreeWidget* tree = browser->GetFinderView()->GetTree();
    const QPoint at = tree->visualItemRect(sub->GetTreeItem()).center();
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (action->text() == "Add To Favorites")
                return QTest::mouseClick(menu, Qt::LeftButton, {},
                                         menu->actionGeometry(action).center());
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);

    // The right-click chose "sub" too: the gallery showed it.
    const QStringList folders = Paths(iApp->GetRecentList(QVApp::kRecentFolders));
    EXPECT_TRUE(folders.contains(iFolder)) << folders.join('|').toStdString();
    const QStringList files{iFolder + "/a.jpg"};
    const QStringList favorites{iFolder + "/sub"};
    EXPECT_EQ(Paths(iApp->GetRecentList(QVApp::kRecentFiles)), files);
    EXPECT_EQ(Paths(iApp->GetFavorites()), favorites);

    Restart();
    EXPECT_EQ(Paths(iApp->GetRecentList(QVApp::kRecentFolders)), folders);
    EXPECT_EQ(Paths(iApp->GetRecentList(QVApp::kRecentFiles)), files);
    EXPECT_EQ(Paths(iApp->GetFavorites()), favorites);
    const QStringList menu = RecentMenuTexts();
    for (const QString& path : folders + files + favorites)
        EXPECT_TRUE(menu.contains(path)) << menu.join('|').toStdString();
    // The favourites list beside a new gallery shows it.
    OpenFromFileMenu("OFol", iFolder);
    ASSERT_NE(Gallery(), nullptr);
    EXPECT_EQ(Paths(iApp->GetFavorites()), favorites);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(KeptBetweenRuns, GalleryAndEditorWindowsKeepTheirPlaceThroughCellSizesAndARestart) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    OpenFromFileMenu("OFol", iFolder);
    ASSERT_NE(Gallery(), nullptr);
    NimbWindow* window = Gallery()->GetGalleryWindow();
    // The user puts the window somewhere and gives it a size.
    const QRect placed(screen.topLeft() + QPoint(37, 21),
                       QSize(screen.width() * 3 / 4, screen.height() * 3 / 4));
    window->GetWidget()->setGeometry(placed);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->GetFrame(), placed);

    // Small, large, normal cells: the window stays as it is.
    const struct {
        uint32_t code;
        int32_t type;
    } sizes[] = {
        {QVGalleryWin::kCmdSmall, 0}, {QVGalleryWin::kCmdLarge, 2}, {QVGalleryWin::kCmdNormal, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(FourCCText(size.code));
        Choose(size.code);
        EXPECT_EQ(Gallery()->GetDiaType(), size.type);
        EXPECT_EQ(window->GetFrame(), placed);
    }

    OpenFromFileMenu("OPic", iFolder + "/a.jpg");
    ASSERT_NE(EditorWindow(), nullptr);
    QWidget* editor = EditorWindow()->GetWidget();
    const QRect editorPlaced(screen.topLeft() + QPoint(11, 13),
                             editor->size().boundedTo(screen.size() - QSize(11, 13)));
    editor->setGeometry(editorPlaced);
    QCoreApplication::processEvents();
    const QRect editorFrame = EditorWindow()->GetFrame();

    Restart();
    OpenFromFileMenu("OFol", iFolder);
    ASSERT_NE(Gallery(), nullptr);
    EXPECT_EQ(Gallery()->GetGalleryWindow()->GetFrame(), placed);
    OpenFromFileMenu("OPic", iFolder + "/a.jpg");
    ASSERT_NE(EditorWindow(), nullptr);
    EXPECT_EQ(EditorWindow()->GetFrame(), editorFrame);

    // Kept on a larger screen that is gone: the window comes back onto this one, whole.
    NimbPrefSpace* prefs = iApp->GetPrefSpace();
    ASSERT_NE(prefs, nullptr);
    const NimbString key = Gallery()->GetGalleryWindow()->GetPrefKey();
    ASSERT_FALSE(key.empty());
    Gallery()->GetGalleryWindow()->Close();
    iApp->DeliverPostedMessages();
    QCoreApplication::processEvents();
    prefs->SetInt(key + "_X", screen.right() + 900);
    prefs->SetInt(key + "_Y", screen.bottom() + 500);
    prefs->SetInt(key + "_W", screen.width() * 2);
    prefs->SetInt(key + "_H", screen.height() / 2);
    OpenFromFileMenu("OFol", iFolder);
    ASSERT_NE(Gallery(), nullptr);
    const QRect back = Gallery()->GetGalleryWindow()->GetFrame();
    // (The offscreen platform keeps a 2-pixel frame inside the screen.)
    EXPECT_TRUE(screen.adjusted(-2, -2, 2, 2).contains(back))
        << back.x() << "," << back.y() << " " << back.width() << "x" << back.height();
    EXPECT_EQ(back.width(), screen.width());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}
