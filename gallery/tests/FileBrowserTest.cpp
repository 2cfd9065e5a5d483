// The folder pane beside a gallery and its favourites, on a real folder tree
// with a symbolic link out of it and a link back up (a loop): what the tree
// lists, the file operations by command and by drop with the notices they
// send and the failures they report, favourites shared between galleries.
// Then the gallery beside the pane: contact sheets printed to PDF, the
// context menu, the splitter between tree and favourites, the drop highlight.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QStyle>
#include <QTimer>
#include <QTreeWidgetItem>
#include <memory>

#include "app/QVApp.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVThread.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFavoritesViewHandler.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/QVSplitView50.h"
#include "shell/QVPageSetupDialog.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

// Paths and names in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Every file notice that reaches it, one line each: code, then what it names.
class NoticeRecorder : public NimbMessageHandler {
public:
    NoticeRecorder() {
        for (uint32_t code :
             {QVBroadcastModifiedFiles::kMsgRenamed, QVBroadcastModifiedFiles::kMsgMoved,
              QVBroadcastModifiedFiles::kMsgCopied, QVBroadcastModifiedFiles::kMsgDeleted})
            NimbBroadcaster::GetBroadcaster().AddListener(code, this);
    }
    ~NoticeRecorder() override { NimbBroadcaster::GetBroadcaster().RemoveListener(this); }
    bool HandleMessage(NimbMessage& message) override {
        const auto* notice = dynamic_cast<QVBroadcastModifiedFiles*>(message.GetSender());
        if (!notice) return false;
        QString line = QString::fromStdString(FourCCText(message.GetCode()));
        if (message.GetCode() == QVBroadcastModifiedFiles::kMsgRenamed)
            line += ' ' + Relative(notice->GetOldPath()) + '>' + Relative(notice->GetNewPath());
        if (const auto* target = dynamic_cast<const NimbFile*>(notice->GetObject()))
            line += " to " + Relative(target->GetPath());
        if (const NimbList* paths = notice->GetPathList())
            for (int32_t i = 0; i < paths->GetCount(); ++i)
                if (const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i)))
                    line += ' ' + Relative(file->GetPath());
        iLines << line;
        return false;
    }
    QString Relative(const QString& path) const {
        return QDir::cleanPath(QDir(iBase).relativeFilePath(path));
    }
    QString iBase;
    QStringList iLines;
};

class FileBrowser : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        if (HasFatalFailure()) return;
        // pictures/ a.jpg, sub/b.jpg, out -> ../outside, loop -> . ; outside/secret.txt
        Picture("a.jpg");
        Picture("sub/b.jpg");
        iDir.Write("outside/secret.txt", QByteArray("kept"));
        ASSERT_TRUE(QFile::link("../outside", iFolder + "/out"));
        ASSERT_TRUE(QFile::link(".", iFolder + "/loop"));
        iNotices.iBase = iFolder;
    }
    QString Picture(const QString& name) {
        return iDir.Write("pictures/" + name, QVJpegBuilder().SetImage(64, 48, 85, 1).Build());
    }
    QString P(const QString& name) const { return iFolder + '/' + name; }

    QVFileBrowserViewHandler* OpenBrowser(const QString& folder) {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(folder));
        SettleGallery();
        EXPECT_NE(gallery, nullptr);
        return gallery ? gallery->GetFileBrowser() : nullptr;
    }

    // The names of the row's children as the tree shows them; "+" marks a row that opens.
    static QStringList RowNames(const NimbFinderItem& row) {
        QStringList names;
        for (const NimbFinderItem* child : row.GetChildren())
            names << QFileInfo(QVFileBrowserViewHandler::GetRowPath(*child)).fileName() +
                         (child->HasOption(NimbFinderItem::kOptionExpandable) ? "+" : "");
        return names;
    }
    // The row of the folder the gallery shows.
    static NimbFinderItem* Shown(QVFileBrowserViewHandler* browser) {
        return browser->FindRow(browser->GetCurrentFolder());
    }

    static QVFavoritesViewHandler* Favorites(QVGallery* gallery) {
        std::vector<NimbView*> pending{gallery->GetGalleryWindow()};
        while (!pending.empty()) {
            NimbView* view = pending.back();
            pending.pop_back();
            if (auto* list = dynamic_cast<NimbFinderView*>(view))
                if (auto* handler = dynamic_cast<QVFavoritesViewHandler*>(list->GetHandler()))
                    return handler;
            pending.insert(pending.end(), view->GetSubviews().begin(), view->GetSubviews().end());
        }
        return nullptr;
    }
    static QStringList FavoriteRows(QVFavoritesViewHandler* favorites) {
        QStringList names;
        NimbFinderItem* root = favorites->GetFinderView()->GetRoot();
        for (const NimbFinderItem* row : root->GetChildren())
            names << dynamic_cast<const NimbFile*>(row->GetData())->GetName();
        return names;
    }
    // The user takes the widget at its centre and drags it `by` pixels.
    static void DragBy(QWidget* widget, const QPoint& by) {
        auto mouse = [widget](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        };
        const QPoint start = widget->rect().center();
        mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
        mouse(QEvent::MouseMove, start + by, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, start + by, Qt::NoButton);
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NoticeRecorder iNotices;
};

}  // namespace

TEST_F(FileBrowser, TheTreeListsFoldersFilesAndLinksAndNeverOpensALink) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    NimbFinderItem* top = Shown(browser);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(QVFileBrowserViewHandler::GetRowPath(*top), iFolder);
    // Folders first; links (to a folder outside, to the folder itself) never open.
    EXPECT_EQ(RowNames(*top), (QStringList{"sub+", "a.jpg", "loop", "out"}));
    // Each row shows the style's icon of its kind; rows of one kind share one
    // icon rather than each decoding its own.
    struct IconCase {
        const char* row;
        QStyle::StandardPixmap kind;
    } const icons[] = {{"sub", QStyle::SP_DirIcon},
                       {"a.jpg", QStyle::SP_FileIcon},
                       {"loop", QStyle::SP_FileLinkIcon},
                       {"out", QStyle::SP_FileLinkIcon}};
    for (const IconCase& c : icons) {
        SCOPED_TRACE(c.row);
        NimbFinderItem* row = browser->FindRow(P(c.row));
        ASSERT_NE(row, nullptr);
        const QIcon shown = row->GetTreeItem()->icon(0);
        EXPECT_EQ(shown.pixmap(16).toImage(),
                  QApplication::style()->standardIcon(c.kind).pixmap(16).toImage());
    }
    EXPECT_EQ(browser->FindRow(P("loop"))->GetTreeItem()->icon(0).cacheKey(),
              browser->FindRow(P("out"))->GetTreeItem()->icon(0).cacheKey());

    NimbFinderItem* sub = browser->FindRow(P("sub"));
    ASSERT_NE(sub, nullptr);
    sub->SetOpen(true);
    EXPECT_EQ(RowNames(*sub), QStringList{"b.jpg"});
    EXPECT_EQ(browser->FindRow(P("loop/sub")), nullptr);

    // The context menu acts on the row clicked: favourites only for a folder of its own.
    struct MenuCase {
        const char* row;
        bool favorite;
    } const menus[] = {{"sub", true}, {"a.jpg", false}, {"out", false}};
    for (const MenuCase& c : menus) {
        SCOPED_TRACE(c.row);
        NimbMenu menu;
        ASSERT_EQ(menu.InitMenu({}), kNoErr);
        browser->BuildContextMenu(*browser->GetFinderView(), menu, browser->FindRow(P(c.row)));
        EXPECT_EQ(browser->GetSelectedPath(), P(c.row));
        EXPECT_NE(menu.FindItem(QVFileBrowserViewHandler::kCmdNewFolder), nullptr);
        EXPECT_NE(menu.FindItem(QVFileBrowserViewHandler::kCmdTrash), nullptr);
        EXPECT_EQ(menu.FindItem(QVFileBrowserViewHandler::kCmdAddToFavorites) != nullptr,
                  c.favorite);
        SettleGallery();
    }
    browser = QVGallery::FindGalleryOfFolder(NimbFile(P("sub")))->GetFileBrowser();
    QVGallery::FindGalleryOfFolder(NimbFile(P("sub")))->ChangeFolderAndReveal(NimbFile(iFolder));
    SettleGallery();
    sub = browser->FindRow(P("sub"));
    ASSERT_NE(sub, nullptr);

    // Choosing a folder row moves the gallery there, and the tree follows; a
    // link row or a file row moves nothing.
    QVGallery* gallery = QVGallery::FindGalleryOfFolder(NimbFile(iFolder));
    ASSERT_NE(gallery, nullptr);
    browser->GetFinderView()->SelectRow(browser->FindRow(P("out")));
    SettleGallery();
    EXPECT_EQ(gallery->GetAssetHandler()->GetFolder()->GetPath(), iFolder);
    browser->GetFinderView()->SelectRow(sub);
    SettleGallery();
    EXPECT_EQ(gallery->GetAssetHandler()->GetFolder()->GetPath(), P("sub"));
    // The tree stays where the user chose; a folder shown by other means is followed.
    EXPECT_EQ(browser->GetCurrentFolder(), iFolder);
    gallery->ChangeFolderAndReveal(NimbFile(P("sub/..")));
    EXPECT_EQ(browser->GetCurrentFolder(), QDir::cleanPath(P("sub/..")));
    EXPECT_EQ(RowNames(*Shown(browser)), (QStringList{"sub+", "a.jpg", "loop", "out"}));

    // A file that became a link under the same name shows as a link once its
    // folder is listed again (as every notice of a change lists it): the kind
    // a row learnt from the listing does not go stale.
    ASSERT_TRUE(QFile::remove(P("a.jpg")));
    ASSERT_TRUE(QFile::link(P("sub/b.jpg"), P("a.jpg")));
    browser->RefreshFolder(iFolder);
    ASSERT_NE(browser->FindRow(P("a.jpg")), nullptr);
    EXPECT_EQ(browser->FindRow(P("a.jpg"))->GetTreeItem()->icon(0).cacheKey(),
              browser->FindRow(P("out"))->GetTreeItem()->icon(0).cacheKey());
}

TEST_F(FileBrowser, OneRootRowHoldsTheVolumesAndTheWayDownToTheShownFolderIsOpen) {
    QVFileBrowserViewHandler* browser = OpenBrowser(P("sub"));
    ASSERT_NE(browser, nullptr);
    NimbFinderView& view = *browser->GetFinderView();
    ASSERT_EQ(view.GetRoot()->CountChildren(), 1);
    NimbFinderItem* root = view.GetRoot()->GetChild(0);
    EXPECT_EQ(QVFileBrowserViewHandler::GetRowPath(*root), QString());
    EXPECT_TRUE(root->IsOpen());
    ASSERT_EQ(root->CountChildren(), 1);
    NimbFinderItem* volume = root->GetChild(0);
    EXPECT_EQ(QVFileBrowserViewHandler::GetRowPath(*volume), QStringLiteral("/"));

    // Every folder from the volume down to the shown one has an open row; the shown one is chosen.
    auto expectWayOpen = [&](const QString& shown) {
        SCOPED_TRACE(shown.toStdString());
        for (QString folder = shown; folder != QStringLiteral("/");
             folder = QFileInfo(folder).path()) {
            NimbFinderItem* row = browser->FindRow(folder);
            ASSERT_NE(row, nullptr) << folder.toStdString();
            EXPECT_TRUE(row->IsOpen()) << folder.toStdString();
        }
        EXPECT_EQ(browser->GetSelectedPaths(), QStringList{shown});
    };
    expectWayOpen(P("sub"));
    EXPECT_EQ(RowNames(*browser->FindRow(iFolder)), (QStringList{"sub+", "a.jpg", "loop", "out"}));

    // Another folder on the same volume: the volume row stays, the way to it opens.
    QVGallery* gallery = QVGallery::FindGalleryOfFolder(NimbFile(P("sub")));
    ASSERT_NE(gallery, nullptr);
    gallery->ChangeFolderAndReveal(NimbFile(iDir.File("outside")));
    SettleGallery();
    ASSERT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(root->GetChild(0), volume);
    expectWayOpen(iDir.File("outside"));
    EXPECT_EQ(RowNames(*Shown(browser)), QStringList{"secret.txt"});

    // A link on the way to the shown folder opens; the loop beside it does not.
    gallery->ChangeFolderAndReveal(NimbFile(P("out")));
    SettleGallery();
    ASSERT_NE(Shown(browser), nullptr);
    EXPECT_EQ(browser->GetSelectedPaths(), QStringList{browser->GetCurrentFolder()});
    EXPECT_EQ(RowNames(*Shown(browser)), QStringList{"secret.txt"});
    EXPECT_FALSE(browser->FindRow(P("loop"))->HasOption(NimbFinderItem::kOptionExpandable));

    // The root row takes no drop and is no file: nothing to rename.
    const NimbDragItem picture(QStringList{P("a.jpg")});
    EXPECT_FALSE(browser->CanAcceptRowDrag(view, root, picture));
    EXPECT_FALSE(browser->DropOnRow(view, root, picture));
    EXPECT_FALSE(browser->RenameRow(view, *root, "x"));
    EXPECT_FALSE(browser->RenameRow(view, *volume, "x"));
    EXPECT_TRUE(QFileInfo::exists(P("a.jpg")));
}

// Another program makes and removes items in folders the pane has listed;
// no notice of ours tells of it, and the pane follows all the same, as the
// gallery does, keeping open what was open. A folder the pane never listed
// is not followed.
TEST_F(FileBrowser, WhatAnotherProgramMakesOrRemovesInAListedFolderShows) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    NimbFinderItem* top = Shown(browser);
    ASSERT_NE(top, nullptr);
    NimbFinderItem* sub = browser->FindRow(P("sub"));
    ASSERT_NE(sub, nullptr);
    sub->SetOpen(true);
    SettleGallery();
    EXPECT_TRUE(browser->GetWatchedFolders().contains(P("sub")));
    EXPECT_TRUE(QVPathWatcher::IsWatched(iFolder));

    ASSERT_TRUE(QDir().mkdir(P("made")));
    Picture("sub/c.jpg");
    EXPECT_TRUE(SettleUntil([&] { return RowNames(*top).contains("made+"); }))
        << RowNames(*top).join(' ').toStdString();
    sub = browser->FindRow(P("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(SettleUntil([&] {
        return RowNames(*sub) == QStringList{"b.jpg", "c.jpg"};
    })) << RowNames(*sub).join(' ').toStdString();
    // The new folder was listed by nobody: it is not followed until it opens.
    EXPECT_FALSE(browser->GetWatchedFolders().contains(P("made")));

    ASSERT_TRUE(QDir().rmdir(P("made")));
    EXPECT_TRUE(SettleUntil([&] { return !RowNames(*top).contains("made+"); }))
        << RowNames(*top).join(' ').toStdString();

    // A folder made above the shown one, sorted before the way down: that
    // folder is listed again, and the way down stays open and chosen.
    ASSERT_TRUE(QDir().mkdir(iDir.File("aaa")));
    EXPECT_TRUE(SettleUntil([&] { return browser->FindRow(iDir.File("aaa")) != nullptr; }));
    ASSERT_NE(Shown(browser), nullptr);
    EXPECT_TRUE(Shown(browser)->IsOpen());
    ASSERT_NE(browser->FindRow(P("sub")), nullptr);
    EXPECT_TRUE(browser->FindRow(P("sub"))->IsOpen());
    EXPECT_EQ(browser->GetSelectedPaths(), QStringList{iFolder});
    EXPECT_TRUE(iNotices.iLines.isEmpty()) << iNotices.iLines.join('\n').toStdString();
}

TEST_F(FileBrowser, RenameAndNewFolderTakeOneNameAndSayWhatTheyDid) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);

    // Names that are not one path component are refused and shown as an error.
    const QString refused[] = {"", ".", "..", "x/y", "../a2.jpg", QString("a") + QChar(0) + "b"};
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        iAlerts.Clear();
        EXPECT_NE(browser->RenameItem(P("a.jpg"), name), kNoErr);
        EXPECT_EQ(iAlerts.Texts().size(), 1);
        EXPECT_TRUE(QFileInfo::exists(P("a.jpg")));
    }
    EXPECT_TRUE(iNotices.iLines.isEmpty());
    // A taken name is refused too; nothing is replaced.
    iAlerts.Clear();
    EXPECT_NE(browser->RenameItem(P("a.jpg"), "sub"), kNoErr);
    EXPECT_EQ(iAlerts.Texts().size(), 1);

    // A link is renamed as a link: what it points to keeps its name.
    EXPECT_EQ(browser->RenameItem(P("out"), "away"), kNoErr);
    EXPECT_TRUE(QFileInfo(P("away")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(iDir.File("outside/secret.txt")));
    EXPECT_EQ(browser->RenameItem(P("a.jpg"), "c.jpg"), kNoErr);
    EXPECT_TRUE(QFileInfo::exists(P("c.jpg")));
    EXPECT_NE(browser->FindRow(P("c.jpg")), nullptr);
    EXPECT_EQ(browser->FindRow(P("a.jpg")), nullptr);

    // Renaming in place through the tree goes the same way.
    NimbFinderItem* row = browser->FindRow(P("c.jpg"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(browser->RenameRow(*browser->GetFinderView(), *row, "m.jpg"));
    // The row is in its place at once, in the tree as in the rows.
    QStringList shown;
    const QTreeWidgetItem* folderItem = Shown(browser)->GetTreeItem();
    for (int i = 0; i < folderItem->childCount(); ++i) shown << folderItem->child(i)->text(0);
    EXPECT_EQ(shown.join(',').toStdString(), "sub,away,loop,m.jpg");
    EXPECT_EQ(RowNames(*Shown(browser)).join(',').toStdString(), "sub+,away,loop,m.jpg");

    NimbWString first, second;
    EXPECT_EQ(browser->NewFolder(&first), kNoErr);
    EXPECT_EQ(browser->NewFolder(&second), kNoErr);
    EXPECT_EQ(QFileInfo(first).fileName(), "New Folder");
    EXPECT_EQ(QFileInfo(second).fileName(), "New Folder1");
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_NE(browser->FindRow(second), nullptr);
    EXPECT_EQ(iNotices.iLines, (QStringList{"namC out>away", "namC a.jpg>c.jpg", "namC c.jpg>m.jpg",
                                            "fico to . New Folder", "fico to . New Folder1"}));
}

TEST_F(FileBrowser, MoveCopyAndTrashActOnLinksAndAnnounceOnlyWhatWasDone) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);

    // A copied link is a new link with the same text; the folder it names is not copied.
    EXPECT_EQ(browser->CopyItems({P("out")}, P("sub")), kNoErr);
    EXPECT_TRUE(QFileInfo(P("sub/out")).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(P("sub/out")),
              QFileInfo(P("sub/../outside")).absoluteFilePath());
    // A copied folder holding a loop of links copies the link, not the loop.
    EXPECT_EQ(browser->CopyItems({P("sub")}, iDir.Path()), kNoErr);
    EXPECT_TRUE(QFileInfo::exists(iDir.File("sub/b.jpg")));
    EXPECT_EQ(browser->MoveItems({P("a.jpg")}, P("sub")), kNoErr);
    EXPECT_TRUE(QFileInfo::exists(P("sub/a.jpg")));
    EXPECT_EQ(browser->TrashItems({P("out")}, false), kNoErr);
    EXPECT_FALSE(QFileInfo(P("out")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(iDir.File("outside/secret.txt")));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(iNotices.iLines, (QStringList{"fico to sub sub/out", "fico to .. ../sub",
                                            "fimo to sub a.jpg", "fide out"}));

    // Never into itself, a folder inside it, or where it already lies; every
    // refusal is reported at once and nothing is announced.
    iNotices.iLines.clear();
    ASSERT_TRUE(QDir().mkpath(P("sub/inner")));
    struct Case {
        const char* name;
        QString item, folder;
    } const cases[] = {
        {"into itself", P("sub"), P("sub")},
        {"into its own subfolder", P("sub"), P("sub/inner")},
        {"where it already is", P("sub/b.jpg"), P("sub")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iAlerts.Clear();
        EXPECT_NE(browser->MoveItems({c.item}, c.folder), kNoErr);
        EXPECT_NE(browser->CopyItems({c.item}, c.folder), kNoErr);
        EXPECT_EQ(iAlerts.Texts().size(), 2);
        EXPECT_TRUE(QFileInfo::exists(c.item));
    }
    EXPECT_TRUE(iNotices.iLines.isEmpty());

    // Delete asks first, as the gallery does; No keeps everything.
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_EQ(browser->TrashItems({P("loop")}, true), kErrUserCancelled);
    EXPECT_TRUE(QFileInfo(P("loop")).isSymLink());
    EXPECT_EQ(iAlerts.Texts().size(), 1);
    // A vanished item among others: the rest goes, the failure is named.
    iAlerts.Clear();
    EXPECT_NE(browser->TrashItems({P("gone.jpg"), P("loop")}, false), kNoErr);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("gone.jpg"));
    EXPECT_EQ(iNotices.iLines, QStringList{"fide loop"});
}

TEST_F(FileBrowser, ReplaceAsksWithItsOwnTitleAndNoKeepsBoth) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    iDir.Write("pictures/sub/a.jpg", QByteArray("older"));

    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_EQ(browser->CopyItems({P("a.jpg")}, P("sub")), kNoErr);
    ASSERT_EQ(iAlerts.Titles().size(), 1);
    EXPECT_TRUE(iAlerts.Titles()[0].startsWith("Replace")) << iAlerts.Titles()[0].toStdString();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("file"));
    EXPECT_EQ(QFile(P("sub/a.jpg")).size(), 5);
    EXPECT_TRUE(iNotices.iLines.isEmpty());

    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    EXPECT_EQ(browser->MoveItems({P("a.jpg")}, P("sub")), kNoErr);
    EXPECT_FALSE(QFileInfo::exists(P("a.jpg")));
    EXPECT_GT(QFile(P("sub/a.jpg")).size(), 5);
    EXPECT_TRUE(QFileInfo::exists(iDir.File("data/Trash/files/a.jpg")));
    EXPECT_EQ(iNotices.iLines, QStringList{"fimo to sub a.jpg"});
}

TEST_F(FileBrowser, AnInterruptedCopyLeavesNothingUnderTheTargetName) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(QDir().mkpath(iDir.File("target")));
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(P("a.jpg"));
    {
        QVFailingFileLayer failing;
        failing.iFailAfterBytes = 100;
        QVFileLayerScope scope(&failing);
        EXPECT_NE(browser->CopyItems({P("a.jpg")}, iDir.File("target")), kNoErr);
        EXPECT_NE(browser->CopyItems({P("sub")}, iDir.File("target")), kNoErr);
    }
    // Each failure is named; the target holds nothing, not even a temporary file.
    ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("a.jpg"));
    EXPECT_TRUE(iAlerts.Texts()[1].contains("sub"));
    EXPECT_EQ(iDir.Entries("target"), QStringList());
    EXPECT_EQ(QVTestDir::ReadBytes(P("a.jpg")), before);
    EXPECT_TRUE(iNotices.iLines.isEmpty());
}

TEST_F(FileBrowser, ACopyKeepsTheModificationTimeAndExtendedAttributes) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    const QByteArray path = QFile::encodeName(P("a.jpg"));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    const bool xattrs = ::setxattr(path.constData(), "user.quorvel", "tag", 3, 0) == 0;
    EXPECT_EQ(browser->CopyItems({P("a.jpg")}, P("sub")), kNoErr);
    EXPECT_EQ(QFileInfo(P("sub/a.jpg")).lastModified(), QFileInfo(P("a.jpg")).lastModified());
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(P("sub/a.jpg")).constData(), "user.quorvel", value,
                             sizeof value),
                  3);
        EXPECT_STREQ(value, "tag");
    }
}

TEST_F(FileBrowser, ADropMovesOrWithControlCopiesIntoAFolderRowOnly) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    NimbFinderView& view = *browser->GetFinderView();
    NimbFinderItem* sub = browser->FindRow(P("sub"));
    ASSERT_NE(sub, nullptr);
    const NimbDragItem picture(QStringList{P("a.jpg")});
    EXPECT_FALSE(browser->CanAcceptRowDrag(view, browser->FindRow(P("a.jpg")), picture));
    EXPECT_FALSE(browser->CanAcceptRowDrag(view, browser->FindRow(P("out")), picture));
    EXPECT_FALSE(browser->CanAcceptRowDrag(view, sub, NimbDragItem(QStringList{P("sub")})));
    EXPECT_TRUE(browser->CanAcceptRowDrag(view, sub, picture));

    iModifiers = NimbApplication::kModControl;
    EXPECT_TRUE(browser->DropOnRow(view, sub, picture));
    EXPECT_TRUE(QFileInfo::exists(P("a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(P("sub/a.jpg")));
    ASSERT_TRUE(QFile::remove(P("sub/a.jpg")));
    iModifiers = 0;
    EXPECT_TRUE(browser->DropOnRow(view, sub, picture));
    EXPECT_FALSE(QFileInfo::exists(P("a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(P("sub/a.jpg")));
    // The tree shows where it went.
    sub->SetOpen(true);
    EXPECT_EQ(RowNames(*sub), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_EQ(browser->FindRow(P("a.jpg")), nullptr);
    EXPECT_EQ(iNotices.iLines, (QStringList{"fico to sub sub/a.jpg", "fimo to sub a.jpg"}));

    // A failed move is reported by the drop.
    iAlerts.Clear();
    EXPECT_FALSE(browser->DropOnRow(view, sub, NimbDragItem(QStringList{P("gone.jpg")})));
    EXPECT_EQ(iAlerts.Texts().size(), 1);
}

TEST_F(FileBrowser, ARenameInOneBrowserMovesAnotherGalleryShowingTheFolder) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(QDir().mkpath(P("sub/deeper")));
    QVGallery* inSub = QVGallery::OpenFolder(MakeNimb<NimbFile>(P("sub")));
    QVGallery* deeper = QVGallery::OpenFolder(MakeNimb<NimbFile>(P("sub/deeper")));
    SettleGallery();
    ASSERT_NE(inSub, nullptr);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(browser->RenameItem(P("sub"), "renamed"), kNoErr);
    SettleGallery();
    EXPECT_EQ(inSub->GetAssetHandler()->GetFolder()->GetPath(), P("renamed"));
    EXPECT_EQ(deeper->GetAssetHandler()->GetFolder()->GetPath(), P("renamed/deeper"));
    EXPECT_EQ(inSub->GetTitle(), "renamed");
}

TEST_F(FileBrowser, FavoritesAreAddedListedOpenedAndRemovedInEveryGallery) {
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    QVGallery* first = QVGallery::FindGalleryOfFolder(NimbFile(iFolder));
    QVGallery* second = QVGallery::OpenFolder(MakeNimb<NimbFile>(iDir.File("outside")));
    SettleGallery();
    ASSERT_NE(second, nullptr);
    QVFavoritesViewHandler* mine = Favorites(first);
    QVFavoritesViewHandler* other = Favorites(second);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other, nullptr);

    // Only a folder of its own can be a favourite.
    browser->GetFinderView()->SelectRow(browser->FindRow(P("out")));
    NimbMessage add(QVFileBrowserViewHandler::kCmdAddToFavorites, nullptr, browser);
    add.SetEnableQuery(true);
    EXPECT_FALSE(browser->HandleMessage(add));
    browser->GetFinderView()->SelectRow(browser->FindRow(P("sub")));
    SettleGallery();
    EXPECT_TRUE(browser->HandleMessage(add));
    add.SetEnableQuery(false);
    EXPECT_TRUE(browser->HandleMessage(add));
    EXPECT_EQ(FavoriteRows(mine), QStringList{"sub"});
    EXPECT_EQ(FavoriteRows(other), QStringList{"sub"});

    // Choosing it in the other gallery's list shows it there.
    other->GetFinderView()->SelectRow(other->GetFinderView()->GetRoot()->GetChild(0));
    SettleGallery();
    EXPECT_EQ(second->GetAssetHandler()->GetFolder()->GetPath(), P("sub"));

    // Removed from one list, it leaves both.
    NimbMessage remove(QVFavoritesViewHandler::kCmdRemoveFavorite, nullptr, other);
    EXPECT_TRUE(other->HandleMessage(remove));
    EXPECT_EQ(FavoriteRows(mine), QStringList());
    EXPECT_EQ(FavoriteRows(other), QStringList());

    // Deleting several rows removes exactly those favourites.
    for (const char* folder : {"pictures", "outside", "pictures/sub"})
        iApp->AddRecentPath(iDir.File(folder), QVApp::kFavorites);
    ASSERT_EQ(FavoriteRows(mine), (QStringList{"sub", "outside", "pictures"}));
    NimbFinderView& list = *mine->GetFinderView();
    list.SelectRow(list.GetRoot()->GetChild(0));
    list.SelectRow(list.GetRoot()->GetChild(2), true);
    SettleGallery();
    ASSERT_TRUE(mine->CanDeleteRows(list));
    mine->DeleteRows(list);
    EXPECT_EQ(FavoriteRows(mine), QStringList{"outside"});
    EXPECT_EQ(FavoriteRows(other), QStringList{"outside"});

    // A double click opens the favourite as File > Open does: in a gallery of
    // its own once the one the click moved there has moved on. The
    // application opens documents once its start-up has made the modules.
    iApp->CreateModules(0);
    list.SelectRow(list.GetRoot()->GetChild(0));
    SettleGallery();
    first->ChangeFolderAndReveal(NimbFile(iFolder));
    SettleGallery();
    ASSERT_EQ(QVGallery::FindGalleryOfFolder(NimbFile(iDir.File("outside"))), nullptr);
    const int32_t galleries = QVGallery::CountGalleries();
    mine->DoubleClickRow(list, *list.GetRoot()->GetChild(0));
    SettleGallery();
    ASSERT_EQ(QVGallery::CountGalleries(), galleries + 1);
    EXPECT_EQ(QVGallery::GetGalleryAt(galleries)->GetAssetHandler()->GetFolder()->GetPath(),
              iDir.File("outside"));

    // A favourite gone from the disk is offered for removal instead.
    ASSERT_TRUE(QDir().mkpath(iDir.File("gone")));
    iApp->AddRecentPath(iDir.File("gone"), QVApp::kFavorites);
    ASSERT_EQ(FavoriteRows(mine), (QStringList{"gone", "outside"}));
    ASSERT_TRUE(QDir().rmdir(iDir.File("gone")));
    list.SelectRow(list.GetRoot()->GetChild(0));
    SettleGallery();
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    mine->DoubleClickRow(list, *list.GetRoot()->GetChild(0));
    SettleGallery();
    EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_EQ(QVGallery::CountGalleries(), galleries + 1);
    EXPECT_EQ(FavoriteRows(mine), QStringList{"outside"});
    EXPECT_EQ(FavoriteRows(other), QStringList{"outside"});
}

// --- the gallery beside the pane: printing, context menu, splitter, drop highlight ----------

namespace {

QString PdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

template <class View>
View* FindView(NimbView* top) {
    std::vector<NimbView*> pending{top};
    while (!pending.empty()) {
        NimbView* view = pending.back();
        pending.pop_back();
        if (auto* found = dynamic_cast<View*>(view)) return found;
        pending.insert(pending.end(), view->GetSubviews().begin(), view->GetSubviews().end());
    }
    return nullptr;
}

}  // namespace

TEST_F(FileBrowser, AGalleryPrintsContactSheetsPageByPageFromPrintAndFromItsMenu) {
    if (!QVTestDir::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    QVPageSetupDialog::SetScreenDpi(96);
    const QString output = iDir.File("sheets.pdf");
    QVPageSetupDialog::SetDialogAnswerer([&output](QVPageSetupDialog::Dialog, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(150);
        return true;
    });
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
    ASSERT_TRUE(module);
    QVPrintMgr* printer = module->GetRootAs<QVPrintMgr>();
    ASSERT_NE(printer, nullptr);
    NimbMessage pageSetup(QVPrintMgr::kCmdPageSetup);
    ASSERT_TRUE(printer->HandleMessage(pageSetup));
    double pageWidth = 0, pageHeight = 0;
    printer->GetPageSize(pageWidth, pageHeight);

    // As many large cells as fit on one sheet, and one more: two sheets.
    const QSize cell = QVDiaView::GetCellSize(2, iManager->GetVisibleColumnCount());
    const int gap = QVGalleryGrid::kCellGap;
    const int perSheet = std::max(1, int(pageWidth - gap) / (cell.width() + gap)) *
                         std::max(1, int(pageHeight - gap) / (cell.height() + gap));
    ASSERT_LT(perSheet, 200);
    for (int i = 0; i <= perSheet; ++i)
        iDir.Write(QString("sheet/pic%1.jpg").arg(i, 3, 10, QChar('0')),
                   QVJpegBuilder().SetImage(32, 24, 85, uint32_t(i + 1)).Build());
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iDir.File("sheet")));
    SettleGallery();
    ASSERT_NE(gallery, nullptr);
    gallery->SetDiaType(2);
    SettleGallery();
    const int32_t columns = gallery->GetColumns();

    NimbMessage query(QVPrintMgr::kCmdPrint, nullptr, gallery->GetGalleryWindow());
    query.SetEnableQuery(true);
    EXPECT_TRUE(gallery->GetGalleryWindow()->HandleMessage(query));
    ASSERT_TRUE(gallery->MsgPrint(false));
    const QString last = QString("pic%1.jpg").arg(perSheet, 3, 10, QChar('0'));
    QStringList sheets = PdfText(output).split(QChar('\f'), Qt::SkipEmptyParts);
    sheets.removeIf([](const QString& text) { return text.trimmed().isEmpty(); });
    ASSERT_EQ(sheets.size(), 2) << PdfText(output).toStdString();
    EXPECT_TRUE(sheets[0].contains("pic000.jpg"));
    EXPECT_FALSE(sheets[0].contains(last));
    EXPECT_TRUE(sheets[1].contains(last));
    EXPECT_EQ(gallery->GetColumns(), columns);
    EXPECT_FALSE(gallery->IsPrinting());

    // The context menu of the grid (nothing selected) offers Print, which does the same.
    ASSERT_TRUE(QFile::remove(output));
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu({}), kNoErr);
    gallery->BuildContextMenu(menu);
    NimbMenuItem* print = menu.FindItem(QVPrintMgr::kCmdPrint);
    ASSERT_NE(print, nullptr);
    print->GetAction()->trigger();
    SettleGallery();
    EXPECT_TRUE(PdfText(output).contains(last));

    // With a cell selected the menu is about the selection.
    gallery->ClickSelect(gallery->GetAssetHandler()->GetItem(0), false);
    gallery->GetGalleryWindow()->BringToFront();
    NimbMenu selected;
    ASSERT_EQ(selected.InitMenu({}), kNoErr);
    gallery->BuildContextMenu(selected);
    EXPECT_EQ(selected.FindItem(QVPrintMgr::kCmdPrint), nullptr);
    EXPECT_NE(selected.FindItem(QVEditor::kMsgOpenFile), nullptr);
    EXPECT_NE(selected.FindItem(QVEditor::kCmdRotateRight), nullptr);
    EXPECT_NE(selected.FindItem(QVGallery::kCmdToggleRecursive), nullptr);
    QVPageSetupDialog::SetDialogAnswerer({});
    QVPageSetupDialog::SetScreenDpi(0);
}

TEST_F(FileBrowser, AnEmptyGalleryPrintsOneSheet) {
    QVPageSetupDialog::SetScreenDpi(96);
    const QString output = iDir.File("empty.pdf");
    QVPageSetupDialog::SetDialogAnswerer([&output](QVPageSetupDialog::Dialog, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setResolution(150);
        return true;
    });
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVPrintMgr::kModuleName, QVPrintMgr::kModuleCode);
    ASSERT_TRUE(module);
    ASSERT_TRUE(QDir().mkpath(iDir.File("empty")));
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iDir.File("empty")));
    SettleGallery();
    ASSERT_NE(gallery, nullptr);
    EXPECT_TRUE(gallery->MsgPrint(false));
    EXPECT_EQ(QVPrintMgr::GetInstance()->GetPageCount(), 1);
    QVPageSetupDialog::SetDialogAnswerer({});
    QVPageSetupDialog::SetScreenDpi(0);
}

TEST_F(FileBrowser, BothSplittersDragAndTheirSharesSurviveARestart) {
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    SettleGallery();
    ASSERT_NE(gallery, nullptr);
    auto* split = FindView<QVSplitView50>(gallery->GetGalleryWindow());
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(split->IsVertical());
    const float before = split->GetPercent();
    EXPECT_NEAR(before, 0.65f, 0.01f);

    // The user drags the handle 80 pixels down.
    QWidget* handle = split->GetHandle();
    ASSERT_NE(handle, nullptr);
    DragBy(handle, QPoint(0, 80));
    const float dragged = split->GetPercent();
    EXPECT_GT(dragged, before + 0.05f);
    const int treeHeight = split->GetFirst()->GetFrame().height();

    // The pane's edge beside the grid is dragged 60 pixels to the right.
    auto* edge =
        gallery->GetGalleryWindow()->GetWidget()->findChild<QWidget*>("QVGalleryPaneHandle");
    ASSERT_NE(edge, nullptr);
    ASSERT_TRUE(edge->isVisible());
    const int paneWidth = split->GetFrame().width();
    DragBy(edge, QPoint(60, 0));
    SettleGallery();
    const int widened = split->GetFrame().width();
    EXPECT_NEAR(widened, paneWidth + 60, 2);
    const int windowWidth = gallery->GetGalleryWindow()->GetSize().width();

    // Stored when the window closes, given back to the next gallery.
    gallery->GetGalleryWindow()->Close();
    SettleGallery();
    EXPECT_NEAR(iApp->GetPrefSpace()->GetFloat("Gallery_FavoriteSplitViewPercent"), 1.0f - dragged,
                0.01f);
    EXPECT_NEAR(iApp->GetPrefSpace()->GetFloat("Gallery_SplitViewPercent"),
                float(widened) / windowWidth, 0.01f);
    QVGallery* next = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    SettleGallery();
    ASSERT_NE(next, nullptr);
    auto* again = FindView<QVSplitView50>(next->GetGalleryWindow());
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->GetPercent(), dragged, 0.01f);
    EXPECT_NEAR(again->GetFirst()->GetFrame().height(), treeHeight, 2);
    // The pane's share of the window is kept; the new window fits its grid around it.
    EXPECT_GT(again->GetFrame().width(), paneWidth + 30);
}

TEST_F(FileBrowser, DraggingOverACellHighlightsTheGridAndLeavingRemovesIt) {
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    SettleGallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_FALSE(gallery->GetCells().empty());
    QVGalleryView* grid = gallery->GetGalleryView();
    QWidget* widget = grid->GetWidget();
    const QPoint onCell = gallery->GetCells()[0]->GetSuperview()->GetFrame().center();
    std::unique_ptr<QMimeData> data(
        NimbDragItem(QStringList{iDir.File("outside/secret.txt")}).ToMimeData());
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(onCell, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(grid->IsDropHighlightShown());
    QDragMoveEvent move(onCell + QPoint(3, 3), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    EXPECT_TRUE(grid->IsDropHighlightShown());
    QDragLeaveEvent leave;
    QApplication::sendEvent(widget, &leave);
    EXPECT_FALSE(grid->IsDropHighlightShown());
    // Nothing was dropped.
    EXPECT_TRUE(QFileInfo::exists(iDir.File("outside/secret.txt")));
    EXPECT_FALSE(QFileInfo::exists(P("secret.txt")));
}

TEST_F(FileBrowser, AnEditorFollowsItsFileAndIsAskedForBeforeItsChangesGoToTheTrash) {
    NimbPtr<QVEditorMgr> editors = QVEditorMgr::CreateInstance();
    ASSERT_NE(editors, nullptr);
    QVFileBrowserViewHandler* browser = OpenBrowser(iFolder);
    ASSERT_NE(browser, nullptr);
    QVGallery* gallery = QVGallery::FindGalleryOfFolder(NimbFile(iFolder));
    QVAssetHandler* handler = gallery->GetAssetHandler();
    QVAsset* asset = nullptr;
    for (int32_t i = 0; i < handler->GetCount(); ++i)
        if (handler->GetItem(i)->GetName() == "a.jpg") asset = handler->GetItem(i);
    ASSERT_NE(asset, nullptr);
    QVEditor* editor = editors->ShowEditorFor(handler, asset, true, false);
    ASSERT_NE(editor, nullptr);
    SettleGallery();
    ASSERT_EQ(editor->GetAsset(), asset);

    EXPECT_EQ(browser->RenameItem(P("a.jpg"), "c.jpg"), kNoErr);
    ASSERT_EQ(editor->GetAsset(), asset);
    SettleGallery();
    ASSERT_EQ(editor->GetAsset(), asset);
    EXPECT_EQ(editor->GetAsset()->GetFile()->GetPath(), P("c.jpg"));
    EXPECT_EQ(browser->MoveItems({P("c.jpg")}, P("sub")), kNoErr);
    EXPECT_EQ(editor->GetAsset()->GetFile()->GetPath(), P("sub/c.jpg"));

    // Unsaved changes: the trash waits for the user's word.
    editor->SetModified(true);
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    EXPECT_EQ(browser->TrashItems({P("sub/c.jpg")}, false), kNoErr);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains("c.jpg"));
    EXPECT_TRUE(QFileInfo::exists(P("sub/c.jpg")));
    EXPECT_EQ(iNotices.iLines.filter("fide"), QStringList());
    editor->SetModified(false);
    editors->DeleteAllEditors();
    SettleGallery();
}

TEST_F(FileBrowser, ARightClickOnACellSelectsItAndShowsTheMenuForIt) {
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    SettleGallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_FALSE(gallery->GetCells().empty());
    QVDiaView* first = gallery->GetCells()[0];
    ASSERT_NE(first->GetAsset(), nullptr);
    QStringList shown;
    // The menu is read and dismissed as soon as it shows.
    QTimer::singleShot(0, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) shown << action->text();
            menu->close();
        }
    });
    QWidget* cell = first->GetWidget();
    const QPoint at = cell->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, cell->mapToGlobal(at));
    QApplication::sendEvent(cell, &event);
    EXPECT_TRUE(gallery->IsAssetSelected(first->GetAsset()));
    EXPECT_TRUE(shown.contains("Show in File Manager")) << shown.join('|').toStdString();
    EXPECT_FALSE(shown.contains("Print..."));
}
