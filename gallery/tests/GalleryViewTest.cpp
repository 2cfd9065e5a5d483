// A folder of generated pictures opened as a real gallery (offscreen widgets):
// the grid of cells for each cell size, selection by mouse, keys and rubber
// band, thumbnails made by the worker (upright) and turned, reordering by a
// drop on a cell, and drops of files and folders onto the grid.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QUrl>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVMetaStreams.h"
#include "editor/QVEditor.h"
#include "foundation/QVThread.h"
#include "gallery/QVDiaTitle.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Qt needs the application object before the first widget is built, so SetUp calls this ahead of
// everything else.
void EnsureApplication() { QVEnsureTestApplication(); }

// The files are numbered 0 to 9, so kPictures - 1 is the last valid asset index. A grid with more
// positions than this has empty cells at its end.
constexpr int kPictures = 10;

// Real events sent to the widgets, as a user's mouse and keyboard would.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The event carries the point in the widget's own coordinates and in global ones, so a handler
    // that reads either gets a matching position.
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, buttons,
                      modifiers);
    // sendEvent delivers synchronously: the handler has returned before the next line runs, which
    // is why the event can live on the stack.
    QApplication::sendEvent(widget, &event);
}

// Press and release go to the same point, so no drag distance builds up. The release passes
// NoButton as the held buttons because Qt leaves the button just let go out of that state.
void Click(QWidget* widget, const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(widget, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(widget, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton, modifiers);
}

void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Gives each test its own picture folder, asset manager and clock. The preferences and the tick
// source are static and outlive a test, so TearDown has to put them back.
class GalleryView : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        // Every press is far from the last one: no click counts as a double click.
        NimbSystem::SetTickSource([this] { return iTick += 1000; });
        // The manager has to exist and be fully set up before a gallery is opened, so a failure
        // here ends the setup at once.
        iManager = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iManager->FinishCreate(), kNoErr);
        iFolder = iDir.File("pictures");
        // The number is padded to two digits, p00 to p09, so sorting by name gives the same order
        // as the index. The pictures are 160 by 120, which the thumbnail test relies on when it
        // expects landscape, and the last image argument differs for each file.
        for (int i = 0; i < kPictures; ++i)
            iDir.Write(QString("pictures/p%1.jpg").arg(i, 2, 10, QChar('0')),
                       QVJpegBuilder().SetImage(160, 120, 85, uint32_t(i + 1)).Build());
    }
    // The order matters. Galleries close and pending work settles while the manager still exists,
    // then the threads stop and leftover messages are dropped, and only then does the manager go.
    // The tick source captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override {
        QVGallery::CloseAllGalleries();
        Settle();
        QVThread::StopAll();
        NimbMessageQueue::Get().Clear();
        iManager.reset();
        NimbSystem::SetTickSource({});
        QVGalleryPrefs::SetDefaults();
    }

    // Settles before returning, so callers can look at cells and thumbnails straight away. The
    // result can be null and is checked by the tests; the gallery is not the caller's to delete,
    // it goes with CloseAllGalleries.
    QVGallery* Open(const QString& folder) {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(folder));
        Settle();
        return gallery;
    }

    static void Settle() { SettleGallery(); }

    // Walks the asset list from the front, so the indexes come out ascending whatever order the
    // cells were clicked in, and can be compared with a sorted list.
    static std::vector<int> Selected(QVGallery* gallery) {
        std::vector<int> indexes;
        QVAssetHandler* handler = gallery->GetAssetHandler();
        for (int i = 0; i < handler->GetCount(); ++i)
            if (handler->IsSelected(handler->GetItem(i))) indexes.push_back(i);
        return indexes;
    }

    // Uses at(), so an index beyond the grid throws instead of reading past the vector.
    static QWidget* CellWidget(QVGallery* gallery, int index) {
        return gallery->GetCells().at(size_t(index))->GetWidget();
    }

    // Loads the preferences from a fresh store that holds this one key. Call it before Open;
    // TearDown restores the defaults.
    static void SetDiaTypeForNewGalleries(int type) {
        NimbPrefSpace store;
        store.SetInt(QVGalleryPrefs::kKeyDiaType, type);
        QVGalleryPrefs::LoadPrefs(store);
    }

    QVTestDir iDir;
    QString iFolder;
    NimbPtr<QVAssetMgr> iManager;
    // Answers alerts without a user and keeps their texts. The answer is OK until a test sets
    // another one.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    // Grows by 1000 on each reading of the clock, not with real time, so the first reading is 1000
    // and the second 2000.
    uint32_t iTick = 0;
};

}  // namespace

TEST_F(GalleryView, CellsFillWholeGridPositionsForEachSize) {
    for (int type = 0; type < QVDiaView::kDiaTypeCount; ++type) {
        SCOPED_TRACE(type);
        SetDiaTypeForNewGalleries(type);
        QVGallery* gallery = Open(iFolder);
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->GetAssetHandler()->GetCount(), kPictures);
        // Each type gets a different window size, 700 by 500, then 713 by 507 and so on, so the
        // snapping to whole cells starts from different remainders.
        gallery->GetGalleryWindow()->SetSize(700 + 13 * type, 500 + 7 * type);
        Settle();

        // The cell size depends on the number of visible columns as well as on the type, because
        // each shown column adds a title line to the height.
        const QSize cell = QVDiaView::GetCellSize(type, iManager->GetVisibleColumnCount());
        const int columns = gallery->GetColumns();
        const int rows = gallery->GetRows();
        ASSERT_GE(columns, 1);
        ASSERT_GE(rows, 1);
        // The window snapped to whole cells: the grid holds exactly them.
        const QSize grid = gallery->GetDiaSuperview()->GetSize();
        // One 8 pixel margin comes first, then each column takes its width plus an 8 pixel gap.
        // Three columns of 100 pixels would give 8 + 3 * 108 = 332.
        EXPECT_EQ(grid.width(), 8 + columns * (cell.width() + 8));
        EXPECT_EQ(grid.height(), 8 + rows * (cell.height() + 8));
        // The vector has an entry for each grid position, including those without a picture, so
        // the row by row index used below stays in range.
        ASSERT_EQ(gallery->GetCells().size(), size_t(columns * rows));
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                const QVDiaView* dia = gallery->GetCells()[size_t(j * columns + i)];
                // The outermost view of the cell is measured, since its frame takes in the title
                // lines and not just the picture.
                const QRect frame = dia->GetAllContainingSuperView()->GetFrame();
                if (j * columns + i >= kPictures) continue;  // empty cells may be out of sight
                // With cells of 100 by 120, the second cell of the second row would start at 8 +
                // 108 = 116 across and 8 + 128 = 136 down.
                EXPECT_EQ(
                    frame,
                    QRect(QPoint(8 + i * (cell.width() + 8), 8 + j * (cell.height() + 8)), cell));
            }
        }
        // Closed inside the loop, so the next type is tried on a newly opened gallery.
        QVGallery::CloseAllGalleries();
        Settle();
    }
}

TEST_F(GalleryView, TheWorkerMakesEveryThumbnailAndRotationTurnsOne) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    // The window may show fewer cells than there are pictures, or more, with empty ones at the
    // end. The smaller number covers just the cells that must have a picture.
    const int shown = std::min<int>(kPictures, int(gallery->GetCells().size()));
    ASSERT_GT(shown, 1);
    for (int i = 0; i < shown; ++i) {
        const QVDiaView* cell = gallery->GetCells()[size_t(i)];
        ASSERT_NE(cell->GetAsset(), nullptr) << i;
        ASSERT_NE(cell->GetPicture(), nullptr) << i;
        EXPECT_TRUE(cell->ShowsShareOf(cell->GetAsset()->GetThumbnail()));
        EXPECT_GT(cell->GetPicture()->GetWidth(), cell->GetPicture()->GetHeight());
    }
    // The rotate buttons show pictures, theme or not.
    ASSERT_NE(gallery->GetGalleryWindow(), nullptr);
    // findChildren searches the whole widget tree below the window, so the buttons are found
    // however deeply they are nested.
    const auto buttons = gallery->GetGalleryWindow()->GetWidget()->findChildren<QAbstractButton*>();
    int pictured = 0;
    for (const QAbstractButton* button : buttons) {
        // These two characters are the clockwise and anticlockwise arrows. A button carrying one
        // as its text would be showing a letter sign in place of a picture.
        EXPECT_NE(button->text(), QString::fromUtf8("\u21BB"));
        EXPECT_NE(button->text(), QString::fromUtf8("\u21BA"));
        if (button->text().isEmpty() && !button->icon().isNull()) ++pictured;
    }
    // At least two, not exactly two, because other buttons in the window may also have an icon and
    // no text.
    EXPECT_GE(pictured, 2);
    QVDiaView* first = gallery->GetCells()[0];
    // The size is copied now, as the cell's picture may be a different object after the turn. For
    // the same reason the picture is fetched again afterwards.
    const QSize before(first->GetPicture()->GetWidth(), first->GetPicture()->GetHeight());
    // The rotate command names no asset, so the picture to turn is chosen by selecting it first.
    gallery->ClickSelect(first->GetAsset(), false);
    ASSERT_TRUE(NimbMessage::Send(nullptr, gallery, QVEditor::kCmdRotateRight));
    Settle();
    ASSERT_NE(first->GetPicture(), nullptr);
    // A quarter turn swaps width and height, which is what transposed() gives.
    EXPECT_EQ(QSize(first->GetPicture()->GetWidth(), first->GetPicture()->GetHeight()),
              before.transposed());
}

TEST_F(GalleryView, WithoutThumbnailCreationCellsOfPicturesWithoutOneStayEmpty) {
    NimbPrefSpace store;
    store.SetBool(QVGalleryPrefs::kKeyCreateThumbnails, false);
    // The preference has to be loaded before the gallery opens, since opening is what sets off the
    // making of thumbnails.
    QVGalleryPrefs::LoadPrefs(store);
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(gallery->GetCells()[0]->GetAsset(), nullptr);
    EXPECT_EQ(gallery->GetCells()[0]->GetPicture(), nullptr);  // the files hold no thumbnail
    EXPECT_EQ(gallery->GetCells()[0]->GetAsset()->GetThumbnail(), nullptr);
}

TEST_F(GalleryView, ThumbnailsOfTurnedCamerasStandUpright) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool sets the orientation tags";
    const QString folder = iDir.File("turned");
    // Stored sideways (the camera was turned), tagged so that it shows landscape.
    QImage stored(120, 160, QImage::Format_RGB32);
    // A plain grey is enough, because only the proportions of the thumbnail are checked.
    stored.fill(qRgb(128, 128, 128));
    QDir().mkpath(folder);
    // Exif orientations 6 and 8 are the two quarter turns, so a picture stored as 120 by 160 is to
    // be shown as 160 by 120 in both cases.
    for (int orientation : {6, 8}) {
        const QString path = folder + QString("/o%1.jpg").arg(orientation);
        ASSERT_TRUE(stored.save(path, "JPEG", 95));
        QProcess tool;
        // With -n the orientation is given as a number instead of a description. With
        // -overwrite_original no backup is left beside the picture, so the folder holds just the
        // two files.
        tool.start("exiftool", {"-q", "-overwrite_original", "-n",
                                QString("-Orientation=%1").arg(orientation), path});
        ASSERT_TRUE(tool.waitForFinished(60000));
    }
    // The orientation is Exif data, read while the Exif module is there.
    QVMetaStreams::SetExifModuleOverride(true);
    QVGallery* gallery = Open(folder);
    // Open has settled by now, so the orientation has been read. The override is static and is
    // withdrawn before the next assertion, which could otherwise leave the test with it still set.
    QVMetaStreams::SetExifModuleOverride(std::nullopt);
    ASSERT_NE(gallery, nullptr);
    for (int i = 0; i < 2; ++i) {
        const NimbPixMap* picture = gallery->GetCells()[size_t(i)]->GetPicture();
        ASSERT_NE(picture, nullptr) << i;
        EXPECT_GT(picture->GetWidth(), picture->GetHeight()) << i;
    }
}

TEST_F(GalleryView, ClickShiftClickControlClickAndArrowKeysSelect) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->GetGalleryWindow()->SetSize(700, 500);
    Settle();
    ASSERT_GE(gallery->GetCells().size(), 5u);
    const int columns = gallery->GetColumns();
    const QPoint inside(30, 30);

    // One click and the whole selection expected after it, not just the change it makes.
    struct Step {
        const char* name;
        int cell;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
    };
    // The steps build on each other: each starts from the selection the one before left behind, so
    // their order can't be changed. The shift-click on 3, for example, gives 0 to 3 only because
    // the click before it was on 0.
    const Step steps[] = {
        {"click", 0, Qt::NoModifier, {0}},
        {"shift-click extends", 3, Qt::ShiftModifier, {0, 1, 2, 3}},
        {"control-click removes", 1, Qt::ControlModifier, {0, 2, 3}},
        {"control-click adds", 4, Qt::ControlModifier, {0, 2, 3, 4}},
        {"plain click on a selected cell keeps the selection for a drag",
         2,
         Qt::NoModifier,
         {0, 2, 3, 4}},
        {"plain click on another cell", 1, Qt::NoModifier, {1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Click(CellWidget(gallery, step.cell), inside, step.modifiers);
        Settle();
        EXPECT_EQ(Selected(gallery), step.selected);
    }

    // Selected cells and their title lines are drawn darker.
    const QColor plain = gallery->GetCells()[0]->GetCellColor();
    // The last step left cell 1 as the only selected one, so cell 0 serves as the unselected
    // sample.
    const QColor selected = gallery->GetCells()[1]->GetCellColor();
    EXPECT_LT(selected.red(), plain.red());
    // The conversion to int cuts off the fraction, so a product of 150.6 is expected as 150.
    EXPECT_EQ(selected.red(), int(plain.red() * QVDiaView::kSelectedShade));

    // Keys go to the grid and not to a cell. Nothing settles between them, so the selection has to
    // change while the event is being handled.
    QWidget* grid = gallery->GetGalleryView()->GetWidget();
    Key(grid, Qt::Key_Right);
    EXPECT_EQ(Selected(gallery), std::vector<int>{2});
    Key(grid, Qt::Key_Left);
    EXPECT_EQ(Selected(gallery), std::vector<int>{1});
    // Down moves by one whole row and stops at the last picture: from 1 with four columns it
    // reaches 5, with nine columns it would be 10 and is held at 9.
    Key(grid, Qt::Key_Down);
    EXPECT_EQ(Selected(gallery), std::vector<int>{std::min(1 + columns, kPictures - 1)});
}

TEST_F(GalleryView, RubberBandSelectsTheCellsItMeets) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    gallery->GetGalleryWindow()->SetSize(700, 500);
    Settle();
    const int columns = gallery->GetColumns();
    // A third column and a second row are needed, so that there are cells the band must leave out
    // as well as cells it must take in.
    ASSERT_GE(columns, 3);
    ASSERT_GE(gallery->GetRows(), 2);
    // Something is selected beforehand to show that the band replaces the selection. With three
    // columns the expected result is 0, 1, 3 and 4, so picture 9 has to drop out.
    gallery->ClickSelect(gallery->GetAssetHandler()->GetItem(kPictures - 1), false);

    // From the margin before the first cell to the middle of the second
    // cell of the second row.
    QWidget* grid = gallery->GetGalleryView()->GetWidget();
    const QRect target = gallery->GetCellRect(columns + 1);
    // The point lies inside the 8 pixel margin, so the press meets the grid and no cell, which
    // starts a band instead of a click or drag.
    SendMouse(grid, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    // A move is caused by no button, so the left one appears only among the held buttons.
    SendMouse(grid, QEvent::MouseMove, target.center(), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(gallery->GetGalleryView()->IsBandShown());
    SendMouse(grid, QEvent::MouseButtonRelease, target.center(), Qt::LeftButton, Qt::NoButton);
    Settle();
    EXPECT_FALSE(gallery->GetGalleryView()->IsBandShown());
    // The band ends in the middle of its last cell, so cells it covers only in part count as well.
    EXPECT_EQ(Selected(gallery), (std::vector<int>{0, 1, columns, columns + 1}));
}

TEST_F(GalleryView, ReorderingByDropMovesTheAssetWithinTheList) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* handler = gallery->GetAssetHandler();
    ASSERT_GE(gallery->GetCells().size(), 4u);
    // Keeps the asset pointers from before the drop. Comparing them later shows that the same
    // objects were moved, not made anew.
    std::vector<QVAsset*> order;
    for (int i = 0; i < handler->GetCount(); ++i) order.push_back(handler->GetItem(i));

    gallery->ClickSelect(order[0], false);
    NimbDragItem item;
    item.AddPath(order[0]->GetFile()->GetPath());
    // Naming this gallery as the source is what makes the drop a reordering; without it the same
    // item would be a file coming from elsewhere.
    QVGallery::SetDragSource(gallery);
    QVDiaView* onto = gallery->GetCells()[3];
    QWidget* target = onto->GetWidget();
    // Both the cells and the grid under them take drops.
    EXPECT_TRUE(target->acceptDrops());
    EXPECT_TRUE(gallery->GetGalleryView()->GetWidget()->acceptDrops());
    EXPECT_TRUE(onto->CanAcceptDrag(item));
    // The asset is inserted before the cell it is dropped on: taken from 0 and dropped on 3, it
    // ends up at index 2. That is why the refused drop that follows aims at cell 2.
    EXPECT_TRUE(onto->ReceiveDrop(item, QPoint(10, 10)));
    // Dropping the selection onto one of its own cells is refused.
    EXPECT_FALSE(gallery->GetCells()[2]->ReceiveDrop(item, QPoint(10, 10)));
    // The source is static and TearDown does not clear it, so it is reset here, ahead of the
    // assertion that could end the test early.
    QVGallery::SetDragSource(nullptr);
    Settle();

    const std::vector<QVAsset*> expected = {order[1], order[2], order[0], order[3]};
    ASSERT_EQ(handler->GetCount(), kPictures);  // nothing added, nothing left behind
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(handler->GetItem(int(i)), expected[i]) << i;
    for (int i = 0; i < handler->GetCount(); ++i)
        EXPECT_NE(handler->GetItem(i)->GetFile(), nullptr) << i;
    EXPECT_EQ(handler->GetSortKind(), 8);
    // The selection follows the asset from index 0 to 2 and does not stay with the position.
    EXPECT_EQ(Selected(gallery), std::vector<int>{2});
}

// Needs no fixture, as the check is a static function given plain path strings; none of these
// folders has to exist.
TEST(GalleryViewDrops, OnlyIntoAnotherFolderNeverIntoItself) {
    struct Case {
        const char* item;
        const char* destination;
        bool allowed;
    };
    // A folder counts as inside another only where the match ends at a path separator, so Photos2
    // is allowed where Photos/2024 is not. A trailing slash on the item changes nothing, and an
    // empty item is refused.
    const Case cases[] = {
        {"/a/x.jpg", "/b", true},
        {"/a/x.jpg", "/a", false},                 // already there
        {"/a/Photos", "/a/Photos2", true},         // a sibling that only shares a prefix
        {"/a/Photos", "/a/Photos", false},         // into itself
        {"/a/Photos", "/a/Photos/2024/x", false},  // into its own subfolder
        {"/a/Photos/", "/a/Photos/2024", false},
        {"", "/a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " -> " << c.destination);
        EXPECT_EQ(QVGalleryView::MayDropInto(c.item, c.destination), c.allowed);
    }
}

TEST_F(GalleryView, DropsTakeLocalFilesMoveThemInAndRefuseAFolderIntoItself) {
    const QString sub = iFolder + "/sub";
    // Made before the gallery opens, because this empty subfolder is the one shown, while the
    // pictures stay in its parent.
    ASSERT_TRUE(QDir().mkpath(sub));
    QVGallery* gallery = Open(sub);
    ASSERT_NE(gallery, nullptr);
    QVGalleryView* view = gallery->GetGalleryView();

    // Remote addresses never make a drag item.
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/a.jpg")});
    EXPECT_FALSE(view->CanAcceptDrag(NimbDragItem::FromMimeData(&remote)));
    NimbDragItem item;
    item.AddPath(iFolder + "/p00.jpg");
    EXPECT_TRUE(view->CanAcceptDrag(item));
    QVGallery::SetDragSource(gallery);
    EXPECT_FALSE(view->CanAcceptDrag(item));  // started here: the cells reorder instead
    QVGallery::SetDragSource(nullptr);

    // A move: the file leaves its folder; one drop at a time.
    ASSERT_TRUE(view->ReceiveDrop(item, QPoint(5, 5)));
    // ReceiveDrop only accepts the drop and leaves the move for later; Settle lets it run. DoDrop,
    // used further down, does the work before it returns, so no settling follows it.
    EXPECT_TRUE(view->IsDropPending());
    Settle();
    EXPECT_FALSE(view->IsDropPending());
    EXPECT_TRUE(QFile::exists(sub + "/p00.jpg"));
    EXPECT_FALSE(QFile::exists(iFolder + "/p00.jpg"));

    // A name already taken: "No" skips the item and leaves both files.
    iDir.Write("other/p01.jpg", QByteArray("not the same"));
    NimbDragItem clash;
    clash.AddPath(iDir.File("other/p01.jpg"));
    // Written directly into the shown folder, so the name is taken before the drop. The two files
    // differ in content, which lets the test tell which one survived.
    iDir.Write("pictures/sub/p01.jpg", QByteArray("the one in place"));
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
    // Skipping an item at the user's wish is not a failure, so the drop still reports success.
    EXPECT_TRUE(view->DoDrop(clash));
    EXPECT_TRUE(iAlerts.Texts().last().contains("p01.jpg"));
    EXPECT_TRUE(QFile::exists(iDir.File("other/p01.jpg")));
    // Existence alone would not show an overwrite, so the content is read back.
    QFile kept(sub + "/p01.jpg");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the one in place"));

    // The shown folder's parent dropped into it: refused, reported, untouched.
    iAlerts.Clear();
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerOK);
    NimbDragItem parent;
    parent.AddPath(iFolder);
    EXPECT_FALSE(view->DoDrop(parent));
    // An assertion that stops the test, because last() on an empty list is not allowed.
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    EXPECT_TRUE(iAlerts.Texts().last().contains("pictures"));
    EXPECT_TRUE(QDir(iFolder).exists());
    EXPECT_TRUE(QDir(sub).exists());
}

TEST_F(GalleryView, ColumnMenuTicksWhatIsShownAndAChoiceAddsATitleLine) {
    QVGallery* gallery = Open(iFolder);
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(iManager->GetVisibleColumnCount(), 1);
    // The height is kept as a number for comparison, measured while just one title line is shown.
    const int heightBefore =
        gallery->GetCells()[0]->GetAllContainingSuperView()->GetSize().height();

    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu({}), kNoErr);
    iManager->BuildInfoColumnMenu(&menu);
    NimbMenuItem* name = nullptr;
    NimbMenuItem* size = nullptr;
    for (int32_t i = 0; i < menu.CountItems(); ++i) {
        // Entries whose target is not a column give null in the cast and are passed over, so the
        // menu may hold other items too.
        auto* column = dynamic_cast<QVAssetInfoProvider*>(menu.GetItem(i)->GetTarget());
        if (!column) continue;
        // Items are found by their qualified name and not by position, so the order of the menu
        // doesn't matter. The pointers belong to the menu and are valid only while it exists.
        if (column->GetQualifiedName() == "Filesystem: Name") name = menu.GetItem(i);
        if (column->GetQualifiedName() == "Filesystem: FileSize") size = menu.GetItem(i);
    }
    ASSERT_NE(name, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(name->IsChecked());
    EXPECT_FALSE(name->IsEnabled());  // the first column always shows
    EXPECT_FALSE(size->IsChecked());

    // Acts like a user picking the entry. The gallery is already open, so this also shows that a
    // new column reaches the cells on screen.
    ASSERT_TRUE(size->Choose());
    Settle();
    EXPECT_TRUE(size->IsChecked());
    ASSERT_EQ(iManager->GetVisibleColumnCount(), 2);
    // Fetched after settling, so the checks see the cells as they are after the new layout.
    const QVDiaView* cell = gallery->GetCells()[0];
    EXPECT_EQ(cell->GetTitleCount(), 2);
    EXPECT_EQ(cell->GetAllContainingSuperView()->GetSize().height(),
              heightBefore + QVDiaView::GetTitleLineHeight());
    // Title lines count from 0, so 1 is the line the choice added. It must hold text, not just
    // take up room.
    EXPECT_FALSE(cell->GetTitleAt(1)->GetTitle().isEmpty());

    // Without a menu and without the application's: nothing to fill, no harm.
    iManager->BuildInfoColumnMenu(nullptr);
}
