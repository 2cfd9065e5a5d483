// Galleries opened on real folders with real windows (offscreen): opening,
// the status texts, the sort commands and their persistence, the re-scan and
// the file notifications, trash, opening items with the shell and in the
// editor, caption status after a save, the window's size and close commands.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <map>

#include "app/QVApp.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVFolderAssetHandler.h"
#include "assets/QVSidecarListing.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopupTarget.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVShell.h"
#include "foundation/QVThread.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbFont.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbStaticText.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

// Records the paths of the 'fide' notifications that reach it.
class DeletedListener : public NimbMessageHandler {
public:
    DeletedListener() {
        NimbBroadcaster::GetBroadcaster().AddListener(QVBroadcastModifiedFiles::kMsgDeleted, this);
    }
    ~DeletedListener() override { NimbBroadcaster::GetBroadcaster().RemoveListener(this); }
    bool HandleMessage(NimbMessage& message) override {
        const auto* notice = dynamic_cast<QVBroadcastModifiedFiles*>(message.GetSender());
        if (notice && notice->GetPathList())
            for (int32_t i = 0; i < notice->GetPathList()->GetCount(); ++i)
                if (auto* file = dynamic_cast<NimbFile*>(notice->GetPathList()->GetItem(i)))
                    iPaths << file->GetName();
        return false;
    }
    QStringList iPaths;
};

// Records what the desktop was asked to open; a desktop without a program
// for the kind refuses.
class RecordingShell : public QVShell {
public:
    bool OpenUrl(const QUrl& url) override {
        iOpened << url.toLocalFile();
        return !iNoProgram;
    }
    QStringList iOpened;
    bool iNoProgram = false;
};

class Gallery : public GalleryFixture {
protected:
    QString Picture(const QString& name, int width = 160, int height = 120, uint32_t seed = 1) {
        return iDir.Write("pictures/" + name,
                          QVJpegBuilder().SetImage(width, height, 85, seed).Build());
    }

    QVGallery* Open(const QString& folder) {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(folder));
        Settle();
        return gallery;
    }

    static void Settle() { SettleGallery(); }

    static QStringList Names(QVGallery* gallery) {
        QStringList names;
        QVAssetHandler* handler = gallery->GetAssetHandler();
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            names << (handler->GetItem(i)->IsRemoved() ? QStringLiteral("-")
                                                       : handler->GetItem(i)->GetName());
        return names;
    }

    static QVAsset* Asset(QVGallery* gallery, const QString& name) {
        QVAssetHandler* handler = gallery->GetAssetHandler();
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            if (handler->GetItem(i)->GetName() == name) return handler->GetItem(i);
        return nullptr;
    }

    static bool Send(NimbMessageHandler* target, uint32_t code, bool query = false) {
        NimbMessage message(code, nullptr, target);
        message.SetEnableQuery(query);
        return target->HandleMessage(message);
    }

    static void PressKey(QVGallery* gallery, int key, Qt::KeyboardModifiers modifiers) {
        QWidget* widget = gallery->GetGalleryWindow()->GetWidget();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &press);
        // Released with no key held, so later tests see no modifier.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(Gallery, AFolderOpensOnceWithItsTitleCountsAndRecentEntry) {
    for (int i = 0; i < 3; ++i) Picture(QString("p%1.jpg").arg(i), 160, 120, uint32_t(i + 1));
    ASSERT_TRUE(QDir().mkpath(iFolder + "/sub"));

    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(QVGallery::CountGalleries(), 1);
    EXPECT_TRUE(gallery->GetGalleryWindow()->IsVisible());
    EXPECT_EQ(gallery->GetTitle(), "pictures");
    EXPECT_EQ(gallery->GetAssetHandler()->GetListener(), gallery);
    EXPECT_EQ(Names(gallery).size(), 4);
    EXPECT_EQ(gallery->GetCountTextField()->GetText(), "4 objects");
    EXPECT_EQ(gallery->GetSelectionTextField()->GetText(), "");
    ASSERT_FALSE(gallery->GetCells().empty());
    EXPECT_NE(gallery->GetCells()[0]->GetAsset(), nullptr);
    ASSERT_NE(iApp->GetRecentList(QVApp::kRecentFolders), nullptr);
    ASSERT_FALSE(iApp->GetRecentList(QVApp::kRecentFolders)->empty());
    EXPECT_EQ(iApp->GetRecentList(QVApp::kRecentFolders)->front()->GetPath(), iFolder);
    // The browser pane follows the shown folder.
    ASSERT_NE(gallery->GetFileBrowser(), nullptr);
    EXPECT_EQ(gallery->GetFileBrowser()->GetCurrentFolder(), iFolder);

    // The same folder again: the same gallery, no second window.
    EXPECT_EQ(Open(iFolder), gallery);
    EXPECT_EQ(QVGallery::CountGalleries(), 1);

    // Selection texts: singular, plural, none.
    QVAssetHandler* handler = gallery->GetAssetHandler();
    gallery->ClickSelect(handler->GetItem(0), false);
    EXPECT_EQ(gallery->GetSelectionTextField()->GetText(), "1 selected object");
    gallery->ClickSelect(handler->GetItem(1), true);
    EXPECT_EQ(gallery->GetSelectionTextField()->GetText(), "2 selected objects");
    gallery->DeselectAll();
    EXPECT_EQ(gallery->GetSelectionTextField()->GetText(), "");
}

TEST_F(Gallery, CountTextTakesTheSingularForOneOnly) {
    const struct {
        int files;
        const char* text;
    } cases[] = {{0, "0 objects"}, {1, "1 object"}, {2, "2 objects"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        const QString folder = iDir.File(QString("count%1").arg(c.files));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < c.files; ++i)
            iDir.Write(QString("count%1/f%2.jpg").arg(c.files).arg(i), QVJpegBuilder().Build());
        QVGallery* gallery = Open(folder);
        ASSERT_NE(gallery, nullptr);
        EXPECT_EQ(gallery->GetCountTextField()->GetText(), c.text);
    }
}

// A folder deleted while its gallery is open: after the next look at the
// disk the gallery is empty and says which folder is gone, not "0 objects".
TEST_F(Gallery, AFolderDeletedWhileOpenIsNamedAsGone) {
    const QString folder = iDir.File("pictures/Harbour shots");
    ASSERT_TRUE(QDir().mkpath(folder));
    (void)iDir.Write("pictures/Harbour shots/a.jpg", QVJpegBuilder().Build());
    QVGallery* gallery = Open(folder);
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->GetCountTextField()->GetText(), "1 object");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    gallery->UpdateHandler();
    Settle();
    EXPECT_EQ(Names(gallery).filter(QRegularExpression("^[^-]")), QStringList());
    EXPECT_EQ(gallery->GetCountTextField()->GetText(),
              QString::fromUtf8("The folder “Harbour shots” no longer exists."));
    EXPECT_TRUE(gallery->GetSelectionTextField()->GetText().isEmpty());
}

TEST_F(Gallery, SortCommandsReorderAndPersistForNewGalleries) {
    // Names, sizes and times each give another order.
    const QString a = Picture("a.jpg", 300, 200, 3);
    const QString b = Picture("b.jpg", 600, 400, 2);
    const QString c = Picture("c.jpg", 40, 30, 1);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime times[] = {now.addSecs(-100), now.addSecs(-300), now.addSecs(-200)};
    const QString paths[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        QFile file(paths[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(times[i], QFileDevice::FileModificationTime));
    }
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    const struct {
        uint32_t code;
        int32_t kind;
        const char* order;  // empty: only the kind is checked
    } cases[] = {
        {QVAssetHandler::kCmdSortSize, QVAsset::kSortSize, "c.jpg,a.jpg,b.jpg"},
        {QVAssetHandler::kCmdSortName, QVAsset::kSortName, "a.jpg,b.jpg,c.jpg"},
        {QVAssetHandler::kCmdSortModified, QVAsset::kSortModification, "b.jpg,c.jpg,a.jpg"},
        {QVAssetHandler::kCmdSortCreated, QVAsset::kSortCreation, ""},
        {QVAssetHandler::kCmdSortCaption, QVAsset::kSortCaption, ""},
        {QVAssetHandler::kCmdSortType, QVAsset::kSortType, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.kind);
        // The commands reach the gallery through its window, as the menu sends them.
        EXPECT_TRUE(Send(gallery->GetGalleryWindow(), row.code, true));
        EXPECT_TRUE(Send(gallery->GetGalleryWindow(), row.code));
        Settle();
        EXPECT_EQ(gallery->GetAssetHandler()->GetSortKind(), row.kind);
        if (*row.order) {
            EXPECT_EQ(Names(gallery).join(','), row.order);
        }
        // The cells follow the new order.
        EXPECT_EQ(gallery->GetCells()[0]->GetAsset(), gallery->GetAssetHandler()->GetItem(0));
        EXPECT_EQ(QVGalleryPrefs::GetSortCriteria(), row.kind);
        EXPECT_EQ(iApp->GetPrefSpace()->GetInt(QVGalleryPrefs::kKeySortCriteria), row.kind);
    }
    // A gallery opened later sorts by the last choice.
    const QString other = iDir.File("other");
    ASSERT_TRUE(QDir().mkpath(other));
    QVGallery* second = Open(other);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetAssetHandler()->GetSortKind(), QVAsset::kSortType);
}

TEST_F(Gallery, FilesAddedRenamedOrRemovedShowAfterRescanOrNotification) {
    Picture("one.jpg");
    Picture("two.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(Names(gallery).join(','), "one.jpg,two.jpg");

    // Added behind the gallery's back: "Update All" re-scans.
    Picture("three.jpg");
    EXPECT_TRUE(Send(gallery, QVGallery::kCmdUpdateAll));
    Settle();
    EXPECT_EQ(Names(gallery).join(','), "one.jpg,three.jpg,two.jpg");
    EXPECT_EQ(gallery->GetCountTextField()->GetText(), "3 objects");

    // Renamed by another part of the program, which says so.
    ASSERT_TRUE(QFile::rename(iFolder + "/two.jpg", iFolder + "/zwei.jpg"));
    {
        auto notice = MakeNimb<QVBroadcastModifiedFiles>();
        ASSERT_EQ(notice->Init(), kNoErr);
        notice->SetOldPath(iFolder + "/two.jpg");
        notice->SetNewPath(iFolder + "/zwei.jpg");
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgRenamed);
    }
    Settle();
    EXPECT_EQ(Names(gallery).join(','), "one.jpg,three.jpg,zwei.jpg");

    // Removed: a notice for a neighbour whose name starts the same changes
    // nothing; one for a file inside the shown folder re-scans. The folder's
    // own watch is taken away first (and a change it reported is let
    // through), so that here only notices re-scan.
    auto* handler = dynamic_cast<QVFolderAssetHandler*>(gallery->GetAssetHandler());
    ASSERT_NE(handler, nullptr);
    QVPathWatcher::Unwatch(handler);
    while (handler->IsChangePending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QString neighbour = iFolder + "2";
    ASSERT_TRUE(QDir().mkpath(neighbour));
    ASSERT_TRUE(QFile::remove(iFolder + "/one.jpg"));
    const auto deleted = [](const QString& path) {
        auto notice = MakeNimb<QVBroadcastModifiedFiles>();
        ASSERT_EQ(notice->Init(), kNoErr);
        notice->AddPath(new NimbFile(path));
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    };
    deleted(neighbour + "/one.jpg");
    Settle();
    EXPECT_EQ(Names(gallery).join(','), "one.jpg,three.jpg,zwei.jpg");
    deleted(iFolder + "/one.jpg");
    Settle();
    EXPECT_EQ(Names(gallery).join(','), "three.jpg,zwei.jpg");
}

// Another program copies a picture into the shown folder and deletes one:
// each change shows once the system has reported it, long before the hourly
// scan. The test waits for the report, however long it takes.
TEST_F(Gallery, FilesCopiedOrDeletedByAnotherProgramShowOnceTheSystemReportsThem) {
    QVGalleryPrefs::SetUpdateInterval(3600);
    Picture("one.jpg");
    const QString outside =
        iDir.Write("elsewhere/two.jpg", QVJpegBuilder().SetImage(160, 120, 85, 2).Build());
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(Names(gallery).join(','), "one.jpg");
    const auto shownNames = [gallery] {
        QStringList names;
        for (const QVDiaView* cell : gallery->GetCells())
            if (cell->GetAsset()) names << cell->GetAsset()->GetName();
        return names.join(',');
    };
    const auto waitFor = [&shownNames](const QString& names) {
        while (shownNames() != names) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    };
    ASSERT_EQ(QProcess::execute("cp", {outside, iFolder + "/"}), 0);
    waitFor("one.jpg,two.jpg");
    EXPECT_EQ(gallery->GetCountTextField()->GetText(), "2 objects");
    ASSERT_EQ(QProcess::execute("rm", {iFolder + "/one.jpg"}), 0);
    waitFor("two.jpg");
    EXPECT_EQ(Names(gallery).join(','), "two.jpg");
}

TEST_F(Gallery, TrashMovesWhatItCanReportsTheRestAndAnnouncesOnlyTheMoved) {
    Picture("keep.jpg");
    Picture("gone.jpg");
    Picture("trash.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    DeletedListener listener;

    // Asked first; No trashes nothing.
    gallery->ClickSelect(Asset(gallery, "trash.jpg"), false);
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
    gallery->TrashSelection(true);
    Settle();
    EXPECT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(iFolder + "/trash.jpg"));
    EXPECT_TRUE(listener.iPaths.isEmpty());

    // One of two selected files vanished meanwhile: the other is trashed, the
    // failure is reported by name, and only the moved file is announced.
    iAlerts.Clear();
    gallery->ClickSelect(Asset(gallery, "gone.jpg"), true);
    ASSERT_TRUE(QFile::remove(iFolder + "/gone.jpg"));
    gallery->TrashSelection(false);
    Settle();
    EXPECT_FALSE(QFileInfo::exists(iFolder + "/trash.jpg"));
    EXPECT_TRUE(QFileInfo::exists(iDir.File("data/Trash/files/trash.jpg")));
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("gone.jpg"));
    EXPECT_FALSE(iAlerts.Texts()[0].contains("trash.jpg"));
    EXPECT_EQ(listener.iPaths, QStringList{"trash.jpg"});
    EXPECT_EQ(Names(gallery).join(','), "keep.jpg");

    // Delete with Control held trashes without asking.
    iAlerts.Clear();
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
    gallery->ClickSelect(Asset(gallery, "keep.jpg"), false);
    PressKey(gallery, Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(iFolder + "/keep.jpg"));
    EXPECT_EQ(listener.iPaths, (QStringList{"trash.jpg", "keep.jpg"}));
}

TEST_F(Gallery, WithoutTrashNothingIsDeletedForGoodUnlessTheUserSaysSo) {
    Picture("keep.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    DeletedListener listener;
    // No trash can be made: a file stands where its folder must go.
    iDir.Write("blocked", QByteArray());
    qputenv("XDG_DATA_HOME", QFile::encodeName(iDir.File("blocked/share")));
    // Nor is anything written below the current folder in place of a trash.
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(iDir.File("cwd")));
    ASSERT_TRUE(QDir::setCurrent(iDir.File("cwd")));
    gallery->ClickSelect(Asset(gallery, "keep.jpg"), false);
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
    gallery->TrashSelection(false);
    Settle();
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(iDir.Entries("cwd"), QStringList());
    EXPECT_EQ(iAlerts.Texts().size(), 1);  // the question, and no failure report
    EXPECT_TRUE(QFileInfo::exists(iFolder + "/keep.jpg"));
    EXPECT_TRUE(listener.iPaths.isEmpty());
    EXPECT_EQ(Names(gallery).join(','), "keep.jpg");
}

TEST_F(Gallery, ShellOpensPicturesButNeverProgramsOrDesktopEntries) {
    Picture("photo.jpg");
    const QString script = iDir.Write("pictures/run.sh", QByteArray("#!/bin/sh\necho hi\n"));
    ASSERT_TRUE(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    iDir.Write("pictures/app.desktop", QByteArray("[Desktop Entry]\nExec=true\n"));
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    RecordingShell shell;
    QVShell* previous = QVShell::Install(&shell);
    EXPECT_FALSE(Send(gallery, QVEditor::kMsgOpenFile, true));  // nothing selected
    gallery->GetAssetHandler()->SelectAll(false);
    EXPECT_TRUE(Send(gallery, QVEditor::kMsgOpenFile, true));
    EXPECT_TRUE(Send(gallery, QVEditor::kMsgOpenFile));
    QVShell::Install(previous);
    EXPECT_EQ(shell.iOpened, QStringList{iFolder + "/photo.jpg"});
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("run.sh"));
    EXPECT_TRUE(iAlerts.Texts()[0].contains("app.desktop"));
    EXPECT_FALSE(iAlerts.Texts()[0].contains("photo.jpg"));

    // A desktop without a program for pictures: the picture is named, and why.
    shell.iNoProgram = true;
    iAlerts.Clear();
    previous = QVShell::Install(&shell);
    EXPECT_TRUE(Send(gallery, QVEditor::kMsgOpenFile));
    QVShell::Install(previous);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(
        "photo.jpg (the desktop has no program for files of this kind)"))
        << iAlerts.Joined();
}

TEST_F(Gallery, ThePathMenuOpensTheLevelChosenByPosition) {
    // Two levels with the same name: the menu must open the one chosen.
    const QString inner = iDir.File("a/a");
    ASSERT_TRUE(QDir().mkpath(inner));
    iDir.Write("a/a/x.jpg", QVJpegBuilder().Build());
    QVGallery* gallery = Open(inner);
    ASSERT_NE(gallery, nullptr);
    QVGalleryWin* window = gallery->GetGalleryWindow();
    EXPECT_TRUE(Send(gallery, QVPopupWindow::kMsgFillTargets));
    int outer = -1;
    for (int32_t i = 0; i < window->CountTargets(); ++i)
        if (window->GetTarget(i)->GetFile()->GetPath() == iDir.File("a")) outer = i;
    ASSERT_GE(outer, 0);
    RecordingShell shell;
    QVShell* previous = QVShell::Install(&shell);
    window->OpenTarget(outer);
    QVShell::Install(previous);
    EXPECT_EQ(shell.iOpened, QStringList{iDir.File("a")});
}

TEST_F(Gallery, EnableQueriesOnlyAnswer) {
    Picture("p.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(gallery->IsBrowserShown());
    // A gallery over a plain list (as a search fills it) has no folder to browse.
    auto* plain = new QVAssetHandler();
    ASSERT_EQ(plain->Init(), kNoErr);
    plain->AddAsset(QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iFolder + "/p.jpg")));
    QVGallery* search = QVGallery::OpenGallery(plain);
    Settle();
    ASSERT_NE(search, nullptr);
    // It shows no folder pane, and asking about the pane changes nothing.
    EXPECT_FALSE(search->IsBrowserShown());
    search->GetShowBrowserButton()->SetChecked(true);
    const bool wasChecked = search->GetShowBrowserButton()->IsChecked();
    const bool wasShown = search->IsBrowserShown();
    EXPECT_FALSE(Send(search, QVGallery::kCmdShowBrowser, true));
    EXPECT_EQ(search->GetShowBrowserButton()->IsChecked(), wasChecked);
    EXPECT_EQ(search->IsBrowserShown(), wasShown);
    // Queries of commands that need a selection answer by the selection only.
    for (uint32_t code :
         {QVEditor::kCmdRotateLeft, QVEditor::kMsgRevealOriginal, QVEditor::kCmdRecreateThumbnails})
        EXPECT_FALSE(Send(gallery, code, true));
    EXPECT_TRUE(Send(gallery, QVGallery::kCmdShowBrowser, true));
    EXPECT_TRUE(gallery->IsBrowserShown());
    // Unticking "Show Browser" hides the pane and the window gives its room back.
    const int width = gallery->GetGalleryWindow()->GetSize().width();
    gallery->GetShowBrowserButton()->SetChecked(false);
    EXPECT_FALSE(Send(gallery, QVGallery::kCmdShowBrowser));
    EXPECT_FALSE(gallery->IsBrowserShown());
    EXPECT_LT(gallery->GetGalleryWindow()->GetSize().width(), width);
}

TEST_F(Gallery, WindowPositionMessageAlwaysEndsItsSizing) {
    Picture("p.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVGalleryWin* window = gallery->GetGalleryWindow();
    window->SetFitToGrid(false);
    // A window noted collapsed to its title bar, then restored to a height
    // above or below the re-layout threshold.
    for (int restored : {400, 28}) {
        SCOPED_TRACE(restored);
        window->SetSize(500, 24);
        EXPECT_FALSE(Send(window, QVGalleryWin::kMsgWindowMoved));
        ASSERT_EQ(window->GetLastSize().height(), 24.0);
        window->SetSize(500, restored);
        EXPECT_FALSE(Send(window, QVGalleryWin::kMsgWindowMoved));
        EXPECT_FALSE(window->IsSizing());
        EXPECT_EQ(window->GetLastSize().height(), double(restored));
        EXPECT_EQ(window->GetSize(), QSize(500, restored));
    }
}

TEST_F(Gallery, SizeCommandsChangeTheCellsAndTheDefaultAndSnapTheWindow) {
    for (int i = 0; i < 6; ++i) Picture(QString("p%1.jpg").arg(i));
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVGalleryWin* window = gallery->GetGalleryWindow();
    const struct {
        uint32_t code;
        int32_t type;
    } cases[] = {
        {QVGalleryWin::kCmdLarge, 2}, {QVGalleryWin::kCmdSmall, 0}, {QVGalleryWin::kCmdNormal, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(Send(window, c.code));
        Settle();
        EXPECT_EQ(gallery->GetDiaType(), c.type);
        EXPECT_EQ(QVGalleryPrefs::GetDiaType(), c.type);
        EXPECT_EQ(iApp->GetPrefSpace()->GetInt(QVGalleryPrefs::kKeyDiaType), c.type);
        // A size asked by hand becomes one of whole cells.
        window->SetSize(611, 433);
        Settle();
        const QSize cell = QVDiaView::GetCellSize(c.type, iManager->GetVisibleColumnCount());
        const QSize grid = gallery->GetDiaSuperview()->GetSize();
        EXPECT_EQ(grid.width(), 8 + gallery->GetColumns() * (cell.width() + 8));
        EXPECT_EQ(grid.height(), 8 + gallery->GetRows() * (cell.height() + 8));
    }
}

// The user drags the window larger: the resize event alone lays the grid out
// again, with a cell for every place of the larger grid.
TEST_F(Gallery, ResizingTheWindowLaysTheCellsOutAgain) {
    for (int i = 0; i < 30; ++i) Picture(QString("p%1.jpg").arg(i, 2, 10, QChar('0')));
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QWidget* widget = gallery->GetGalleryWindow()->GetWidget();
    const size_t before = gallery->GetCells().size();
    widget->resize(widget->width() + 400, widget->height() + 300);
    Settle();
    EXPECT_GT(gallery->GetCells().size(), before);
    EXPECT_EQ(gallery->GetCells().size(), size_t(gallery->GetColumns() * gallery->GetRows()));
}

// The user widens the window by part of a cell, more than half of one, or
// by whole cells: every cell shown stays whole left of the scroll bar. (A
// window the window system sized needs not be whole cells.)
TEST_F(Gallery, AWidenedWindowShowsNoColumnCutByTheScrollBar) {
    for (int i = 0; i < 40; ++i) Picture(QString("p%1.jpg").arg(i, 2, 10, QChar('0')));
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QWidget* widget = gallery->GetGalleryWindow()->GetWidget();
    const QSize start = widget->size();
    const int step = gallery->GetGrid().GetCellSize().width() + QVGalleryGrid::kCellGap;
    for (const double cells : {0.3, 0.7, 1.0, 2.6}) {
        SCOPED_TRACE(cells);
        widget->resize(start.width() + int(cells * step), start.height());
        Settle();
        NimbView* grid = gallery->GetDiaSuperview();
        const int visible = grid->GetSize().width();
        const QRect slider = gallery->GetSlider()->GetFrame();
        ASSERT_FALSE(gallery->GetCells().empty());
        for (QVDiaView* cell : gallery->GetCells()) {
            NimbView* box = cell->GetAllContainingSuperView();
            if (!box->IsVisible()) continue;
            EXPECT_LE(box->GetFrame().right(), visible - 1);
            EXPECT_LE(grid->GetFrame().x() + box->GetFrame().right(), slider.x() - 1);
        }
        // The columns are those that fit, each of them used.
        EXPECT_EQ(gallery->GetColumns(), (visible - QVGalleryGrid::kCellGap) / step);
        // A look at it: QV_SCREENSHOT_DIR=/folder
        if (const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR"); !keep.isEmpty())
            (void)widget->grab().save(QStringLiteral("%1/widened-%2.png").arg(keep).arg(cells));
    }
}

// The help line shows the caption of the cell under the mouse and empties
// once the mouse has moved on, by a timer the hover started.
TEST_F(Gallery, TheHelpLineEmptiesOnceTheMouseHasLeftTheCell) {
    Picture("p.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_FALSE(gallery->GetCells().empty());
    QVDiaView* cell = gallery->GetCells().front();
    ASSERT_NE(cell->GetAsset(), nullptr);
    cell->GetAsset()->GetAnpaInfo()->SetCaption("Harbour at dawn");
    QWidget* widget = cell->GetWidget();
    const QPoint inside = widget->rect().center();
    QCursor::setPos(widget->mapToGlobal(inside));
    QCoreApplication::processEvents();  // the window sees the mouse come in
    QMouseEvent move(QEvent::MouseMove, inside, widget->mapToGlobal(inside), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    EXPECT_EQ(gallery->GetCaptionTextField()->GetText(), "Harbour at dawn");
    // On to the help line itself, away from every cell.
    QWidget* line = gallery->GetCaptionTextField()->GetWidget();
    QCursor::setPos(line->mapToGlobal(line->rect().center()));
    while (!gallery->GetCaptionTextField()->GetText().isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST_F(Gallery, ClosingTheWindowDeletesTheGallery) {
    Picture("p.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->GetGalleryWindow()->Close();
    EXPECT_EQ(QVGallery::CountGalleries(), 1);
    Settle();
    EXPECT_EQ(QVGallery::CountGalleries(), 0);

    // The application's close-all notice closes every gallery window.
    ASSERT_NE(Open(iFolder), nullptr);
    NimbBroadcaster::GetBroadcaster().Broadcast(QVEditorWin::kMsgCloseAll, iApp.get());
    Settle();
    EXPECT_EQ(QVGallery::CountGalleries(), 0);

    // While the program quits nothing posted runs any more: the gallery goes at once.
    gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    iApp->NimbApplication::Quit();
    gallery->GetGalleryWindow()->Close();
    EXPECT_EQ(QVGallery::CountGalleries(), 0);
}

TEST_F(Gallery, TheFavoritesPaneStateCarriesOverToTheNextGallery) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(gallery->AreFavoritesShown());
    EXPECT_TRUE(Send(gallery, QVGallery::kCmdFavorites));
    EXPECT_FALSE(gallery->AreFavoritesShown());
    gallery->GetGalleryWindow()->Close();
    Settle();
    EXPECT_FALSE(iApp->GetPrefSpace()->GetBool("Gallery_FavoriteSplitViewVisible", true));
    QVGallery* next = Open(iFolder);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->AreFavoritesShown());
}

TEST_F(Gallery, SavingThumbnailsReportsEveryFileThatFailed) {
    Picture("first.jpg");
    Picture("second.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const char* name : {"first.jpg", "second.jpg"}) {
        QVAsset* asset = Asset(gallery, name);
        ASSERT_NE(asset, nullptr);
        QVSize size{114, 114};
        ASSERT_NE(asset->LoadThumbnailOfSize(size), nullptr);
        asset->SetThumbnailModified(true);
    }
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(iFolder + "/first.jpg");
    QVFailingFileLayer failing;
    failing.iFailRename = true;
    {
        QVFileLayerScope scope(&failing);
        EXPECT_TRUE(gallery->SaveThumbnails());
    }
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("first.jpg"));
    EXPECT_TRUE(iAlerts.Texts()[0].contains("second.jpg"));
    EXPECT_EQ(QVTestDir::ReadBytes(iFolder + "/first.jpg"), before);
}

// A thumbnail write is a write like a save: a picture another program
// changed since its caption was read is skipped and named, never overwritten.
TEST_F(Gallery, SavingThumbnailsSkipsAndNamesFilesChangedByAnotherProgram) {
    Picture("mine.jpg");
    Picture("theirs.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const char* name : {"mine.jpg", "theirs.jpg"}) {
        QVAsset* asset = Asset(gallery, name);
        ASSERT_NE(asset, nullptr);
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);  // the read a write is based on
        QVSize size{114, 114};
        ASSERT_NE(asset->LoadThumbnailOfSize(size), nullptr);
        asset->SetThumbnailModified(true);
    }
    const QString theirs = iFolder + "/theirs.jpg";
    std::vector<uint8_t> changed = QVTestDir::ReadBytes(theirs);
    changed.push_back(0);  // a byte after the image: another program's write
    (void)iDir.Write("pictures/theirs.jpg", changed);
    const std::vector<uint8_t> mineBefore = QVTestDir::ReadBytes(iFolder + "/mine.jpg");

    iAlerts.Clear();
    EXPECT_TRUE(gallery->SaveThumbnails());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("another program")) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("theirs.jpg")) << iAlerts.Joined();
    EXPECT_FALSE(iAlerts.Texts()[0].contains("mine.jpg")) << iAlerts.Joined();
    EXPECT_EQ(QVTestDir::ReadBytes(theirs), changed);
    EXPECT_NE(QVTestDir::ReadBytes(iFolder + "/mine.jpg"), mineBefore);
}

// Looking is not writing: with the settings a new user has, showing every
// thumbnail (made ones too) and closing the gallery leaves each file's bytes
// and time as they were and adds nothing to the folder.
TEST_F(Gallery, BrowsingAndClosingLeavesEveryFileUntouched) {
    const QDir samples(qEnvironmentVariable("QV_SOURCE_DIR") + "/samples");
    for (const QFileInfo& info : samples.entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(info.filePath(), iFolder + "/" + info.fileName()));
    Picture("made.jpg", 900, 600);
    QVTiffBuilder tiff(false);
    tiff.GrayStrips(tiff.AddDirectory(), 64, 48, 16);
    (void)iDir.Write("pictures/plain.tif", tiff.Build());
    (void)iDir.Write("pictures/notes.jpg", QByteArray("a text, not a picture\n"));
    // An old time, so that any rewrite shows whatever the clock's resolution.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    struct Before {
        std::vector<uint8_t> bytes;
        QDateTime time;
    };
    std::map<QString, Before> before;
    for (const QString& name : QDir(iFolder).entryList(QDir::Files)) {
        QFile file(iFolder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        before[name] = {QVTestDir::ReadBytes(file.fileName()), old};
    }
    ASSERT_GE(before.size(), 3u);
    const QStringList entries = iDir.Entries("pictures");
    // Samples with XMP bring a note when the optional module is missing:
    // not what this test looks at.
    iAlerts.IgnoreStartingWith("The xmp Module is required to read out");

    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    EXPECT_TRUE(gallery->LoadThumbnails(true));
    iManager->SaveAllThumbnails();
    gallery->GetGalleryWindow()->Close();
    Settle();

    for (const auto& [name, was] : before) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QVTestDir::ReadBytes(iFolder + "/" + name), was.bytes);
        EXPECT_EQ(QFileInfo(iFolder + "/" + name).lastModified(), was.time);
    }
    EXPECT_EQ(iDir.Entries("pictures"), entries);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// With thumbnails into files turned on, a picture the user may not write is
// passed over without an alert, while a writable one gets its thumbnail.
TEST_F(Gallery, ThumbnailsIntoFilesPassOverReadOnlyFilesInSilence) {
    QVGalleryPrefs::SetSaveThumbnails(true);
    const QString open = Picture("open.jpg");
    const QString locked = Picture("locked.jpg");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const std::vector<uint8_t> openBefore = QVTestDir::ReadBytes(open);
    const std::vector<uint8_t> lockedBefore = QVTestDir::ReadBytes(locked);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const char* name : {"open.jpg", "locked.jpg"}) {
        QVAsset* asset = Asset(gallery, name);
        ASSERT_NE(asset, nullptr);
        QVSize size{114, 114};
        ASSERT_NE(asset->LoadThumbnailOfSize(size), nullptr);
        asset->SetThumbnailModified(true);
    }
    iAlerts.Clear();
    EXPECT_TRUE(gallery->SaveThumbnails());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(QVTestDir::ReadBytes(locked), lockedBefore);
    EXPECT_FALSE(Asset(gallery, "locked.jpg")->IsThumbnailModified());
    EXPECT_NE(QVTestDir::ReadBytes(open), openBefore);
    gallery->GetGalleryWindow()->Close();
    Settle();
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(QVTestDir::ReadBytes(locked), lockedBefore);
}

TEST_F(Gallery, ACaptionSavedReachesTheCellThroughTheFileChange) {
    Picture("p.jpg");
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* asset = Asset(gallery, "p.jpg");
    ASSERT_NE(asset, nullptr);
    EXPECT_NE(asset->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
    ASSERT_NE(asset->GetAnpaInfo(), nullptr);
    asset->GetAnpaInfo()->SetCaption("Harbour at dawn");
    ASSERT_EQ(asset->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    asset->BroadcastFileChanged();
    Settle();
    QVDiaView* cell = gallery->FindDiaView(asset);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetAsset()->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
    EXPECT_EQ(Names(gallery).join(','), "p.jpg");
}

TEST_F(Gallery, OpeningASelectedCellOpensItsEditor) {
    Picture("p.jpg");
    Picture("q.jpg");
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* asset = Asset(gallery, "q.jpg");
    gallery->ClickSelect(asset, false);
    PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
    Settle();
    EXPECT_EQ(editors->GetEditorCount(), 1);
    EXPECT_NE(editors->FindEditorForAsset(asset), nullptr);
    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
}

TEST_F(Gallery, SeveralSelectedPicturesOpenInOneEditorThatSavesIntoEach) {
    const QStringList paths = {Picture("m1.jpg"), Picture("m2.jpg"), Picture("m3.jpg")};
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVClipboard* multi = QVClipboardMgr::GetInstance()->GetMultiEditClipboard();
    ASSERT_NE(multi, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->ClickSelect(Asset(gallery, "m1.jpg"), false);
    gallery->ClickSelect(Asset(gallery, "m2.jpg"), true);
    gallery->ClickSelect(Asset(gallery, "m3.jpg"), true);
    PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
    Settle();
    ASSERT_EQ(editors->GetEditorCount(), 1);
    QVEditor* editor = editors->GetEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsMultipleFiles());
    QVClipboard* temporary = editor->GetEditedDescription();
    ASSERT_NE(temporary, nullptr);
    EXPECT_TRUE(temporary->IsTemporary());
    EXPECT_NE(temporary, multi) << "the multi-edit description itself stays as it was";

    QVEntry* caption = editor->FindEntry(1);
    ASSERT_NE(caption, nullptr);
    caption->SetText("One caption for three");
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave));
    EXPECT_FALSE(editor->IsModified());
    for (const QString& path : paths) {
        QProcess tool;
        tool.start("exiftool", {"-s3", "-IPTC:Caption-Abstract", path});
        if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit) break;
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                  "One caption for three")
            << path.toStdString();
    }
    const QString temporaryPath = temporary->GetFilePath();
    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
    EXPECT_FALSE(QFileInfo::exists(temporaryPath)) << "the temporary copy goes with its editor";
}

TEST_F(Gallery, OpeningWithNothingSelectedOpensAnEmptyMultiEditEditor) {
    Picture("n1.jpg");
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->SetSelected(false, Asset(gallery, "n1.jpg"));
    gallery->OpenSelection();
    Settle();
    ASSERT_EQ(editors->GetEditorCount(), 1);
    QVEditor* editor = editors->GetEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsMultipleFiles());
    ASSERT_NE(editor->GetEditedDescription(), nullptr);
    EXPECT_TRUE(editor->GetEditedDescription()->IsTemporary());
    ASSERT_NE(editor->GetAssetHandler(), nullptr);
    EXPECT_EQ(editor->GetAssetHandler()->GetCount(), 0) << "no picture was chosen";
    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
}

namespace {

// Whether a picture view under the view shows a share of the picture.
bool ShowsPicture(const NimbView* view, const NimbPixMap* picture) {
    if (const auto* pictureView = dynamic_cast<const NimbPictureView*>(view))
        if (pictureView->ShowsShareOf(picture)) return true;
    for (const NimbView* subview : view->GetSubviews())
        if (ShowsPicture(subview, picture)) return true;
    return false;
}

}  // namespace

TEST_F(Gallery, TheCurrentHandlerIsTheFrontWindowsAndEditMarkedTakesItsSelection) {
    Picture("p.jpg");
    Picture("q.jpg");
    iDir.Write("other/r.jpg", QVJpegBuilder().SetImage(160, 120, 85, 2).Build());
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* first = Open(iFolder);
    QVGallery* second = Open(iDir.File("other"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QVAsset* q = Asset(first, "q.jpg");
    QVAsset* r = Asset(second, "r.jpg");
    second->ClickSelect(r, false);
    first->ClickSelect(q, false);

    second->GetGalleryWindow()->BringToFront();
    EXPECT_EQ(iManager->GetCurrentHandler(), second->GetAssetHandler());
    first->GetGalleryWindow()->BringToFront();
    EXPECT_EQ(iManager->GetCurrentHandler(), first->GetAssetHandler());

    // "Edit marked" with the first gallery in front opens q, not the other gallery's r.
    EXPECT_TRUE(Send(iManager.get(), QVAssetMgr::kMsgEditMarked));
    Settle();
    QVEditor* editor = editors->FindEditorForAsset(q);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editors->FindEditorForAsset(r), nullptr);
    EXPECT_TRUE(iManager->IsAssetInEditor(q));
    EXPECT_FALSE(iManager->IsAssetInEditor(r));

    second->GetGalleryWindow()->BringToFront();
    EXPECT_EQ(iManager->GetCurrentHandler(), second->GetAssetHandler());
    // The editor in front makes its handler current with its own image marked.
    editor->GetEditorWindow()->BringToFront();
    QVAssetHandler* current = iManager->GetCurrentHandler();
    EXPECT_EQ(current, editor->GetAssetHandler());
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->GetMarkedCount(), 1);
    EXPECT_EQ(current->GetMarked(0), q);

    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
}

TEST_F(Gallery, ANewThumbnailReachesTheEditorsPictureAndPrintingNeedsAPrintManager) {
    Picture("p.jpg");
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* asset = Asset(gallery, "p.jpg");
    QVEditor* editor = editors->ShowEditorFor(gallery->GetAssetHandler(), asset, true, false);
    ASSERT_NE(editor, nullptr);
    Settle();
    ASSERT_NE(editor->FindEntry(QVEditorMgr::kPictureFieldId), nullptr);

    auto picture = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(picture->Create32(12, 9));
    picture->GetImage().fill(Qt::red);
    asset->SetThumbnail(std::move(picture));
    NimbPixMap* thumbnail = asset->GetThumbnail();
    ASSERT_FALSE(ShowsPicture(editor->GetEditorWindow(), thumbnail));
    iManager->RefreshThumbnail(asset);
    EXPECT_TRUE(ShowsPicture(editor->GetEditorWindow(), thumbnail));

    // Without a print manager nothing prints: the gallery's and the editor's Print are greyed.
    gallery->ClickSelect(asset, false);
    gallery->GetGalleryWindow()->BringToFront();
    ASSERT_GT(iManager->GetCurrentHandler()->GetMarkedCount(), 0);
    EXPECT_FALSE(Send(iManager.get(), QVAssetMgr::kMsgPrintCaptions, true));
    editor->GetEditorWindow()->BringToFront();
    EXPECT_FALSE(Send(editor->GetEditorWindow(), QVPrintMgr::kCmdPrint, true));

    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
}

TEST_F(Gallery, ShiftDoubleClickReadsAPictureChangedOnDiskAgain) {
    Picture("p.jpg", 160, 120, 1);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* asset = Asset(gallery, "p.jpg");
    ASSERT_NE(asset, nullptr);
    QVSize size;
    ASSERT_EQ(asset->GetPixelSize(size), kNoErr);
    EXPECT_EQ(size.width, 160);
    ASSERT_NE(asset->LoadThumbnail(), nullptr);
    const QImage before = asset->GetThumbnail()->GetImage();
    // Another program replaces the picture, within the same second.
    Picture("p.jpg", 320, 240, 9);
    gallery->ClickSelect(asset, false);
    QVDiaView* cell = gallery->FindDiaView(asset);
    ASSERT_NE(cell, nullptr);
    cell->OpenOnDoubleClick(NimbApplication::kModShift);
    Settle();
    ASSERT_EQ(asset->GetPixelSize(size), kNoErr);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
    ASSERT_NE(asset->LoadThumbnail(), nullptr);
    EXPECT_NE(asset->GetThumbnail()->GetImage(), before);
    // No editor opened: Shift re-reads instead.
    EXPECT_EQ(QVEditorMgr::GetInstance() ? QVEditorMgr::GetInstance()->GetEditorCount() : 0, 0);
}

// The gallery's scan keeps a listing of its folder for its cells' caption
// reads. A picture opened in the editor is read through the file system
// whatever that listing says: a sidecar that came after the scan is read, one
// that went after it is not. The folder's watch withdraws the listing with
// its first report, and the next scan lists the folder again.
TEST_F(Gallery, AnEditorReadsSidecarsThatCameOrWentAfterTheScan) {
    NimbPtr<QVCaptionXmpModule> module(new QVCaptionXmpModule());
    QVxmpWrapper::SetInstance(module.get());
    QVGalleryPrefs::SetUpdateInterval(3600);
    // Pictures enough that the last two have no cell: nothing read them yet.
    for (int i = 0; i < 60; ++i)
        Picture(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')), 32, 24);
    Picture("z-came.jpg", 32, 24);
    Picture("z-went.jpg", 32, 24);
    iDir.Write("pictures/z-went.XMP", XmpPacketWithDescription("Went caption"));

    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    const std::shared_ptr<const QVSidecarListing> listing =
        gallery->GetAssetHandler()->GetSidecarListing();
    ASSERT_NE(listing, nullptr);
    ASSERT_FALSE(listing->IsWithdrawn());
    QVAsset* came = Asset(gallery, "z-came.jpg");
    QVAsset* went = Asset(gallery, "z-went.jpg");
    ASSERT_NE(came, nullptr);
    ASSERT_NE(went, nullptr);
    ASSERT_EQ(gallery->FindDiaView(came), nullptr);
    ASSERT_EQ(gallery->FindDiaView(went), nullptr);

    iDir.Write("pictures/z-came.xmp", XmpPacketWithDescription("Came caption"));
    ASSERT_TRUE(QFile::remove(iFolder + "/z-went.XMP"));
    for (QVAsset* asset : {came, went}) {
        SCOPED_TRACE(asset->GetName().toStdString());
        gallery->ClickSelect(asset, false);
        PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
        Settle();
        QVEditor* editor = editors->FindEditorForAsset(asset);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(),
                  asset == came ? QStringLiteral("Came caption") : QString());
        editors->DeleteAllEditors();
        Settle();
    }
    // The changes were reported: the listing taken before them is withdrawn.
    EXPECT_TRUE(listing->IsWithdrawn());
    EXPECT_FALSE(listing->RulesOut(iFolder, "z-came"));
    QVGallery::CloseAllGalleries();
    Settle();
    QVxmpWrapper::SetInstance(nullptr);
}

// The gallery's own caption reads (here its sort by caption, which reads
// the captions no cell showed yet) take the scan's listing until the folder's
// watch reports a change: a sidecar that came after the scan is not looked
// for before the report, and the report withdraws the listing.
TEST_F(Gallery, TheGallerysReadsTrustItsScanUntilTheWatchReports) {
    NimbPtr<QVCaptionXmpModule> module(new QVCaptionXmpModule());
    QVxmpWrapper::SetInstance(module.get());
    QVGalleryPrefs::SetUpdateInterval(3600);
    for (int i = 0; i < 60; ++i)
        Picture(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')), 32, 24);
    Picture("z-came.jpg", 32, 24);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* came = Asset(gallery, "z-came.jpg");
    ASSERT_NE(came, nullptr);
    ASSERT_EQ(gallery->FindDiaView(came), nullptr);

    iDir.Write("pictures/z-came.xmp", XmpPacketWithDescription("Came caption"));
    // As the menu sends it; nothing lets the watch's report in meanwhile.
    EXPECT_TRUE(Send(gallery->GetGalleryWindow(), QVAssetHandler::kCmdSortCaption));
    ASSERT_NE(came->GetAnpaInfo(), nullptr);
    EXPECT_EQ(came->GetAnpaInfo()->GetCaption(), QString());
    ASSERT_NE(gallery->GetAssetHandler()->GetSidecarListing(), nullptr);

    // The report withdraws the listing (the wait ends only then).
    while (gallery->GetAssetHandler()->GetSidecarListing()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        (void)NimbMessageQueue::Get().DeliverPending();
    }
    QVGallery::CloseAllGalleries();
    Settle();
    QVxmpWrapper::SetInstance(nullptr);
}

TEST_F(Gallery, ANefWithACaptionShowsTheCaptionMark) {
    // A NEF-like file: gray IFD0, the camera's JPEG preview in a sub-directory
    // and a caption written by another program.
    iDir.Write("pictures/camera.nef", QVPictureFixtures::Nef("Harbour at dawn"));
    Picture("plain.jpg");

    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* nef = Asset(gallery, "camera.nef");
    QVAsset* plain = Asset(gallery, "plain.jpg");
    ASSERT_NE(nef, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(nef->GetCaptionStatus(), QVCaptionStatus::kByOthers);
    EXPECT_EQ(plain->GetCaptionStatus(), QVCaptionStatus::kNone);
    QVDiaView* cell = gallery->FindDiaView(nef);
    ASSERT_NE(cell, nullptr);
    // The mark is drawn over the picture's lower left corner.
    for (QVAsset* asset : {nef, plain}) {
        SCOPED_TRACE(asset->GetName().toStdString());
        QVDiaView* shown = gallery->FindDiaView(asset);
        ASSERT_NE(shown, nullptr);
        QImage layer(shown->GetSize(), QImage::Format_ARGB32);
        layer.fill(Qt::transparent);
        {
            QPainter painter(&layer);
            shown->DrawCaptionStatus(painter, QSize(64, 48));
        }
        bool marked = false;
        for (int y = 0; y < layer.height() && !marked; ++y)
            for (int x = 0; x < layer.width() && !marked; ++x)
                marked = qAlpha(layer.pixel(x, y)) != 0;
        EXPECT_EQ(marked, asset == nef);
    }

    // A caption this program writes into the NEF is known as its own, also
    // when the folder is opened again.
    ASSERT_NE(nef->GetAnpaInfo(), nullptr);
    nef->GetAnpaInfo()->SetCaption("Harbour at noon");
    ASSERT_EQ(nef->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    nef->BroadcastFileChanged();
    Settle();
    EXPECT_EQ(nef->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
    QVGallery::CloseAllGalleries();
    Settle();
    gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    nef = Asset(gallery, "camera.nef");
    ASSERT_NE(nef, nullptr);
    EXPECT_EQ(nef->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
}

namespace {
// Whether the cell of `asset` draws the caption mark: the mark goes over the
// cell's picture, so a cell without one shows none.
bool DrawsCaptionMark(QVGallery* gallery, QVAsset* asset) {
    QVDiaView* shown = gallery->FindDiaView(asset);
    if (!shown || !shown->GetPicture() || shown->GetPicture()->IsNull()) return false;
    QImage layer(shown->GetSize(), QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        shown->DrawCaptionStatus(painter, QSize(64, 48));
    }
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (qAlpha(layer.pixel(x, y)) != 0) return true;
    return false;
}
}  // namespace

TEST_F(Gallery, RawPicturesShowTheCaptionMarkOnceACaptionIsSaved) {
    // Camera files without any caption yet: IFD0 with the maker, a JPEG
    // preview in a sub-directory.
    const struct {
        const char* name;
        const char* make;
    } cases[] = {{"canon.cr2", "Canon"}, {"nikon.nef", "NIKON CORPORATION"}};
    for (const auto& c : cases) {
        QVTiffBuilder tiff(false);
        const int ifd0 = tiff.AddDirectory();
        const int sub = tiff.AddDirectory();
        tiff.GrayStrips(ifd0, 32, 16, 16);
        tiff.Ascii(ifd0, 271, c.make);
        tiff.Pointer(ifd0, 330, sub);
        tiff.Longs(sub, 259, {6});
        tiff.JpegThumbnail(sub, QVJpegBuilder::EncodeImage(300, 200, 80, 3));
        iDir.Write(QString("pictures/") + c.name, tiff.Build());
    }
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVAsset* raw = Asset(gallery, c.name);
        ASSERT_NE(raw, nullptr);
        EXPECT_FALSE(DrawsCaptionMark(gallery, raw));
        ASSERT_NE(raw->GetAnpaInfo(), nullptr);
        raw->GetAnpaInfo()->SetCaption("Harbour at noon");
        ASSERT_EQ(raw->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        raw->BroadcastFileChanged();
        Settle();
        raw = Asset(gallery, c.name);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
        EXPECT_TRUE(DrawsCaptionMark(gallery, raw));
    }
    // Read afresh, the files are known as captioned by this program.
    QVGallery::CloseAllGalleries();
    Settle();
    gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVAsset* raw = Asset(gallery, c.name);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);
        EXPECT_TRUE(DrawsCaptionMark(gallery, raw));
    }
}

// Another program rewrites pictures behind the gallery's back: in place (a
// copy over the file keeps it, and the folder's watch does not report it) or
// as a new file renamed over the name. The next scan of the update interval
// reads them again: the record, the caption mark and the picture show what
// the file holds, and so does an editor opened afterwards. A picture whose
// mode alone changed, or that an open editor shows, is not read again.
TEST_F(Gallery, PicturesRewrittenBehindItsBackAreReadAgainAtTheNextScan) {
    const auto captioned = [](const char* caption, uint32_t seed) {
        const auto iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
        return QVJpegBuilder()
            .SetImage(160, 120, 85, seed)
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
            .Build();
    };
    const auto plain = [](uint32_t seed) {
        return QVJpegBuilder().SetImage(160, 120, 85, seed).Build();
    };
    enum class Change { kInPlace, kRenamedOver, kModeOnly, kInEditor };
    struct Row {
        const char* name;
        Change change;
        std::vector<uint8_t> before, after;
        const char* captionAfter;  // what the gallery shows after the scan
    };
    const Row rows[] = {
        {"in-place.jpg", Change::kInPlace, captioned("Harbour", 1), plain(2), ""},
        {"renamed-over.jpg", Change::kRenamedOver, plain(3), captioned("Written elsewhere", 4),
         "Written elsewhere"},
        {"mode-only.jpg", Change::kModeOnly, captioned("Kept", 5), {}, "Kept"},
        {"in-editor.jpg", Change::kInEditor, captioned("Shown", 6), captioned("Other", 7), "Shown"},
    };
    for (const Row& row : rows) iDir.Write(QString("pictures/") + row.name, row.before);
    QVGalleryPrefs::SetUpdateInterval(1);
    uint32_t ticks = 1000;
    NimbSystem::SetTickSource([&ticks] { return ticks; });
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAsset* shown = Asset(gallery, "in-editor.jpg");
    ASSERT_NE(shown, nullptr);
    gallery->ClickSelect(shown, false);
    PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
    Settle();
    QVEditor* editor = editors->FindEditorForAsset(shown);
    ASSERT_NE(editor, nullptr);
    std::map<QString, const QVAnpaInfo*> records;
    std::map<QString, QImage> thumbnails;
    for (const Row& row : rows) {
        QVAsset* asset = Asset(gallery, row.name);
        ASSERT_NE(asset, nullptr);
        records[row.name] = asset->GetAnpaInfo();
        ASSERT_NE(asset->LoadThumbnail(), nullptr);
        thumbnails[row.name] = asset->GetThumbnail()->GetImage();
    }

    for (const Row& row : rows) {
        const QString path = iFolder + "/" + row.name;
        switch (row.change) {
            case Change::kInPlace:
            case Change::kInEditor: {
                QVFileIdentity before, after;
                ASSERT_EQ(QVFileIdentity::FromPath(path, before), kNoErr);
                iDir.Write(QString("pictures/") + row.name, row.after);
                ASSERT_EQ(QVFileIdentity::FromPath(path, after), kNoErr);
                ASSERT_TRUE(after.IsSameFile(before));
                break;
            }
            case Change::kRenamedOver: {
                const QString written = iDir.Write("elsewhere/new.jpg", row.after);
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::rename(written, path));
                break;
            }
            case Change::kModeOnly:
                ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
                break;
        }
    }
    ticks += 2 * 60;
    EXPECT_TRUE(gallery->GetAssetHandler()->Idle());
    Settle();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVAsset* asset = Asset(gallery, row.name);
        ASSERT_NE(asset, nullptr);
        const bool readAgain = row.change == Change::kInPlace || row.change == Change::kRenamedOver;
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        EXPECT_EQ(asset->GetAnpaInfo() != records[row.name], readAgain);
        EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), QString::fromUtf8(row.captionAfter));
        EXPECT_EQ(DrawsCaptionMark(gallery, asset), *row.captionAfter != 0);
        ASSERT_NE(asset->LoadThumbnail(), nullptr);
        EXPECT_EQ(asset->GetThumbnail()->GetImage() != thumbnails[row.name], readAgain);
    }
    // The editor kept what it shows; its save asks about the other program.
    EXPECT_EQ(editor->FindEntry(1)->GetText(), "Shown");
    editors->DeleteAllEditors();
    Settle();
    // Opened afterwards, an editor shows what the file holds.
    QVAsset* renamed = Asset(gallery, "renamed-over.jpg");
    gallery->ClickSelect(renamed, false);
    PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
    Settle();
    editor = editors->FindEditorForAsset(renamed);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->FindEntry(1)->GetText(), "Written elsewhere");
    editors->DeleteAllEditors();
    (void)QFile::setPermissions(iFolder + "/mode-only.jpg", QFile::ReadOwner | QFile::WriteOwner);
    QVGallery::CloseAllGalleries();
    Settle();
    NimbSystem::SetTickSource({});
}

TEST_F(Gallery, TheFontMenuChangesTheFocusedEntrysFontAndSize) {
    Picture("p.jpg");
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVEditor* editor =
        editors->ShowEditorFor(gallery->GetAssetHandler(), Asset(gallery, "p.jpg"), true, false);
    ASSERT_NE(editor, nullptr);
    Settle();
    QVEntry* city = editor->FindEntry(12);
    ASSERT_NE(city, nullptr);
    ASSERT_NE(city->GetTextField(), nullptr);
    city->GetTextField()->Focus();
    // The menu's commands go to the focused field, as the application's target.
    iApp->SetTarget(city->GetTextField());
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty());
    struct Case {
        uint32_t command;
        const char* text;
    } const steps[] = {{QVHashTextField::kCmdFontName, nullptr},
                       {QVHashTextField::kCmdFontSize, "16"},
                       {QVHashTextField::kCmdFontBold, "Bold"}};
    for (const Case& step : steps) {
        auto item = MakeNimb<NimbMenuItem>();
        item->SetText(step.text ? QString::fromLatin1(step.text) : family);
        item->SetCommand(step.command);
        EXPECT_TRUE(item->Choose());
    }
    iApp->SetTarget(nullptr);
    const NimbFont shown = city->GetTextField()->GetFont();
    EXPECT_EQ(shown.GetFamily(), family);
    EXPECT_EQ(shown.GetSize(), 16);
    EXPECT_EQ(shown.GetStyle(), NimbFont::kStyleBold);
    // The field's definition keeps the font for the next editors.
    ASSERT_NE(city->GetDefinition(), nullptr);
    ASSERT_NE(city->GetDefinition()->GetTextEditFont(), nullptr);
    EXPECT_EQ(city->GetDefinition()->GetTextEditFont()->font.GetSize(), 16);

    editors->DeleteAllEditors();
    QVGallery::CloseAllGalleries();
    Settle();
}

// A folder of pictures whose XMP would overflow the toolkit's parser
// (100,000 nested elements in Extended XMP, a TIFF tag, a PNG chunk, a
// sidecar, and tags never closed) opens: every cell is painted with its
// caption mark read, and each picture opens in the editor with its picture
// shown, its XMP left out.
TEST_F(Gallery, AFolderOfXmpBombsOpensAndEachPictureOpensInTheEditor) {
    NimbPtr<QVCaptionXmpModule> module(new QVCaptionXmpModule());
    QVxmpWrapper::SetInstance(module.get());
    const std::string deep = QVXmpBombs::NestedPacket(100000, true);
    iDir.Write("pictures/extended.jpg", QVXmpBombs::JpegWithExtendedXmp(deep));
    iDir.Write("pictures/tag.tif", QVXmpBombs::TiffWithXmp(deep));
    iDir.Write("pictures/chunk.png", QVXmpBombs::PngWithXmp(deep));
    iDir.Write("pictures/unclosed.jpg",
               QVXmpBombs::JpegWithExtendedXmp(QVXmpBombs::NestedPacket(100000, false)));
    Picture("side.jpg");
    iDir.Write("pictures/side.xmp", QByteArray::fromStdString(deep));
    const QStringList names = {"chunk.png", "extended.jpg", "side.jpg", "tag.tif", "unclosed.jpg"};

    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    // The first paint reads every cell's caption status.
    const QImage shot = gallery->GetGalleryWindow()->GetWidget()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QVAsset* asset = Asset(gallery, name);
        ASSERT_NE(asset, nullptr);
        QVDiaView* cell = gallery->FindDiaView(asset);
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->GetPicture(), nullptr);
        EXPECT_FALSE(cell->GetPicture()->IsNull());
        EXPECT_NE(asset->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);

        gallery->ClickSelect(asset, false);
        PressKey(gallery, Qt::Key_Return, Qt::NoModifier);
        Settle();
        QVEditor* editor = editors->FindEditorForAsset(asset);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(asset->GetThumbnail(), nullptr);
        EXPECT_TRUE(ShowsPicture(editor->GetEditorWindow(), asset->GetThumbnail()));
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        EXPECT_NE(asset->GetAnpaInfo()->GetCaption(), QStringLiteral("Deep caption"));
        editors->DeleteAllEditors();
        Settle();
    }
    QVGallery::CloseAllGalleries();
    Settle();
    QVxmpWrapper::SetInstance(nullptr);
}

// Another program copies pictures over two of the gallery's in place (no
// entry of the folder changes): one with another caption, one without any.
// The folder's watch reports the files closed after writing, and the
// gallery's record and caption mark follow within moments, with no Update
// All and no interval scan.
TEST_F(Gallery, PicturesRewrittenInPlaceAreReadAgainOnTheWatchsReport) {
    if (!QVPathWatcher::ReportsWrites()) GTEST_SKIP() << "the system reports no writes here";
    const auto captioned = [](const char* caption, uint32_t seed) {
        const auto iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
        return QVJpegBuilder()
            .SetImage(160, 120, 85, seed)
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
            .Build();
    };
    QVGalleryPrefs::SetUpdateInterval(0);
    iDir.Write("pictures/recaptioned.jpg", captioned("Harbour", 1));
    iDir.Write("pictures/stripped.jpg", captioned("Pier", 2));
    const QString recaptioned = iDir.Write("elsewhere/recaptioned.jpg", captioned("Quay", 1));
    const QString stripped =
        iDir.Write("elsewhere/stripped.jpg", QVJpegBuilder().SetImage(160, 120, 85, 2).Build());
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    for (const char* name : {"recaptioned.jpg", "stripped.jpg"}) {
        QVAsset* asset = Asset(gallery, name);
        ASSERT_NE(asset, nullptr);
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        ASSERT_NE(asset->LoadThumbnail(), nullptr);
        Settle();
        ASSERT_TRUE(DrawsCaptionMark(gallery, asset)) << name;
    }
    QVFileIdentity before;
    ASSERT_EQ(QVFileIdentity::FromPath(iFolder + "/stripped.jpg", before), kNoErr);
    ASSERT_EQ(QProcess::execute("cp", {recaptioned, stripped, iFolder}), 0);
    QVFileIdentity after;
    ASSERT_EQ(QVFileIdentity::FromPath(iFolder + "/stripped.jpg", after), kNoErr);
    ASSERT_TRUE(after.IsSameFile(before)) << "cp wrote in place";

    QVAsset* quay = Asset(gallery, "recaptioned.jpg");
    QVAsset* plain = Asset(gallery, "stripped.jpg");
    QElapsedTimer waited;
    waited.start();
    const auto caption = [](QVAsset* asset) {
        return asset && asset->GetAnpaInfo() ? asset->GetAnpaInfo()->GetCaption() : QString();
    };
    while (waited.elapsed() < 10000 && (caption(quay) != "Quay" || !caption(plain).isEmpty())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        (void)NimbMessageQueue::Get().DeliverPending();
        (void)NimbIdleList::Get().RunIdlers();  // as the run loop's idle timer does
        quay = Asset(gallery, "recaptioned.jpg");
        plain = Asset(gallery, "stripped.jpg");
    }
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_EQ(caption(quay), "Quay");
    EXPECT_EQ(caption(plain), QString());
    Settle();
    for (QVAsset* asset : {quay, plain}) ASSERT_NE(asset->LoadThumbnail(), nullptr);
    Settle();
    EXPECT_TRUE(DrawsCaptionMark(gallery, quay));
    EXPECT_FALSE(DrawsCaptionMark(gallery, plain));
    QVGallery::CloseAllGalleries();
    Settle();
}
