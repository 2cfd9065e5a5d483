// The gallery and its folder pane driven as the user drives them: keys sent
// to the tree, its context menu shown and an item of it clicked, mouse
// presses, moves and wheel turns sent to the widget under the pointer. A drag leaves the
// program through NimbDrag; QVDragPlayer plays the system's part and drops
// the files where the test says, through the drag events Qt sends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "gallery/QVDiaTitle.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderTree.h"
#include "nimb/gui/NimbFinderView.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVDragPlayer.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVWheel.h"

namespace {

class GalleryMouseAndKeys : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        if (HasFatalFailure()) return;
        // pictures/ a.jpg, b.jpg, sub/, sub2/
        Picture("a.jpg");
        Picture("b.jpg");
        ASSERT_TRUE(QDir().mkpath(P("sub")));
        ASSERT_TRUE(QDir().mkpath(P("sub2")));
    }
    void Picture(const QString& name) {
        (void)iDir.Write("pictures/" + name, QVJpegBuilder().SetImage(64, 48, 85, 1).Build());
    }
    QString P(const QString& name) const { return iFolder + '/' + name; }

    QVGallery* Open() {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
        SettleGallery();
        EXPECT_NE(gallery, nullptr);
        return gallery;
    }
    static QTreeWidget* Tree(QVFileBrowserViewHandler* browser) {
        return browser->GetFinderView()->GetTree();
    }
    static QPoint RowPoint(QVFileBrowserViewHandler* browser, const QString& path) {
        NimbFinderItem* row = browser->FindRow(path);
        EXPECT_NE(row, nullptr) << path.toStdString();
        if (!row) return {};
        // The user scrolls the row into sight first.
        Tree(browser)->scrollToItem(row->GetTreeItem(), QAbstractItemView::PositionAtCenter);
        return Tree(browser)->visualItemRect(row->GetTreeItem()).center();
    }
    // The user clicks the row.
    static void ClickRow(QVFileBrowserViewHandler* browser, const QString& path) {
        QTest::mouseClick(Tree(browser)->viewport(), Qt::LeftButton, {}, RowPoint(browser, path));
        SettleGallery();
    }
    // The in-place editor, once it shows.
    static QLineEdit* OpenEditor(QVFileBrowserViewHandler* browser) {
        QLineEdit* editor = nullptr;
        for (QLineEdit* found : Tree(browser)->viewport()->findChildren<QLineEdit*>())
            if (found->isVisible()) editor = found;
        return editor;
    }
    // Types the name over the whole old one and presses Return.
    static void TypeName(QLineEdit* editor, const QString& name) {
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        SettleGallery();
    }
    // Right-clicks the widget at the point and clicks the menu item with the
    // text; answers the texts of the enabled items the menu showed.
    static QStringList ChooseFromContextMenu(QWidget* widget, const QPoint& at,
                                             const QString& text) {
        QStringList shown;
        QTimer::singleShot(0, [&shown, text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (!action->isEnabled() || action->isSeparator()) continue;
                shown << action->text();
                if (action->text() == text) chosen = action;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        SettleGallery();
        return shown;
    }
    // The cell showing the item of the path.
    static QVDiaView* CellOf(QVGallery* gallery, const QString& path) {
        for (QVDiaView* cell : gallery->GetCells())
            if (cell->GetAsset() && cell->GetAsset()->GetFile() &&
                cell->GetAsset()->GetFile()->GetPath() == path)
                return cell;
        ADD_FAILURE() << "no cell shows " << path.toStdString();
        return nullptr;
    }
    // The widget a press at the cell's centre lands on (the deepest one
    // there) and the point in it: the one that gets the press and its moves.
    static QWidget* UnderCellCentre(QVDiaView* cell, QPoint& outPoint) {
        QWidget* window = cell->GetWidget()->window();
        const QPoint inWindow =
            cell->GetWidget()->mapTo(window, cell->GetWidget()->rect().center());
        QWidget* under = window->childAt(inWindow);
        if (!under) under = window;
        outPoint = under->mapFrom(window, inWindow);
        return under;
    }

    // The deepest widget at a point of a view, the one the pointer is over
    // there, and the point in it.
    static QWidget* UnderPoint(NimbView* view, const QPoint& at, QPoint& outPoint) {
        QWidget* window = view->GetWidget()->window();
        const QPoint inWindow = view->GetWidget()->mapTo(window, at);
        QWidget* under = window->childAt(inWindow);
        if (!under) under = window;
        outPoint = under->mapFrom(window, inWindow);
        return under;
    }

    // What the cells show on their first title line, the items' names.
    static QStringList CellNames(QVGallery* gallery) {
        QStringList names;
        for (QVDiaView* cell : gallery->GetCells())
            if (cell->GetAsset() && cell->GetTitleCount() > 0)
                names << cell->GetTitleAt(0)->GetTitle();
        return names;
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(GalleryMouseAndKeys, TheTreeRenamesInPlaceByF2ASlowSecondClickAndItsContextMenu) {
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    QTreeWidget* tree = Tree(browser);

    // F2 on the row clicked.
    ClickRow(browser, P("a.jpg"));
    EXPECT_EQ(OpenEditor(browser), nullptr);
    QTest::keyClick(tree, Qt::Key_F2);
    QLineEdit* editor = OpenEditor(browser);
    ASSERT_NE(editor, nullptr);
    TypeName(editor, "z.jpg");
    EXPECT_TRUE(QFileInfo::exists(P("z.jpg")));
    EXPECT_FALSE(QFileInfo::exists(P("a.jpg")));
    // The gallery shows the new name at once, in its place; a name as long
    // as the old one once went unseen.
    EXPECT_EQ(CellNames(gallery).join(',').toStdString(), "b.jpg,sub,sub2,z.jpg");

    // A second, slow click on the selected row, at once: the notice of the
    // rename reaching the pane meanwhile leaves the click's rename waiting.
    ClickRow(browser, P("z.jpg"));
    ASSERT_TRUE(SettleUntil([&] { return OpenEditor(browser) != nullptr; }));
    TypeName(OpenEditor(browser), "second.jpg");
    EXPECT_TRUE(QFileInfo::exists(P("second.jpg")));

    // Rename in the context menu of a folder row; the gallery follows its
    // renamed folder and shows no other.
    const QStringList shown =
        ChooseFromContextMenu(tree->viewport(), RowPoint(browser, P("sub")), "Rename");
    EXPECT_TRUE(shown.contains("Rename")) << shown.join('|').toStdString();
    editor = OpenEditor(browser);
    ASSERT_NE(editor, nullptr);
    TypeName(editor, "named");
    EXPECT_TRUE(QFileInfo(P("named")).isDir());
    EXPECT_FALSE(QFileInfo::exists(P("sub")));
    ASSERT_NE(browser->FindRow(P("named")), nullptr);
    EXPECT_EQ(gallery->GetAssetHandler()->GetFolder()->GetPath(), P("named"));

    // The root and volume rows offer no rename, and F2 on them opens no editor.
    NimbFinderItem* volume = browser->FindRow(QStringLiteral("/"));
    ASSERT_NE(volume, nullptr);
    const QPoint onVolume = RowPoint(browser, QStringLiteral("/"));
    EXPECT_FALSE(ChooseFromContextMenu(tree->viewport(), onVolume, "Rename").contains("Rename"));
    QTest::keyClick(tree, Qt::Key_F2);
    EXPECT_EQ(OpenEditor(browser), nullptr);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Texts().join('|').toStdString();
}

TEST_F(GalleryMouseAndKeys, ARowThatGoesWhileCurrentOrEditedMakesNoNeighbourTheChoice) {
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    // The user chooses "sub": the gallery shows it.
    ClickRow(browser, P("sub"));
    ASSERT_EQ(gallery->GetAssetHandler()->GetFolder()->GetPath(), P("sub"));
    // Another program takes it away while its name is being edited; the pane
    // lists the folder again (as after any file notice).
    QTest::keyClick(Tree(browser), Qt::Key_F2);
    ASSERT_NE(OpenEditor(browser), nullptr);
    ASSERT_TRUE(QDir(P("sub")).removeRecursively());
    browser->RefreshFolder(iFolder);
    SettleGallery();
    EXPECT_EQ(browser->FindRow(P("sub")), nullptr);
    // Neither its neighbour "sub2" is chosen nor the typed name taken.
    EXPECT_TRUE(browser->GetSelectedPaths().isEmpty())
        << browser->GetSelectedPaths().join('|').toStdString();
    EXPECT_NE(gallery->GetAssetHandler()->GetFolder()->GetPath(), P("sub2"));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Texts().join('|').toStdString();
}

TEST_F(GalleryMouseAndKeys, ANameBeingTypedSurvivesAnotherProgramsChangeInItsFolder) {
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    ClickRow(browser, P("b.jpg"));
    QTest::keyClick(Tree(browser), Qt::Key_F2);
    QLineEdit* editor = OpenEditor(browser);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "typed");
    // A picture arrives from another program, sorted before the one being
    // renamed: the pane lists the folder again.
    Picture("a2.jpg");
    ASSERT_TRUE(SettleUntil([&] { return browser->FindRow(P("a2.jpg")) != nullptr; }));
    ASSERT_EQ(OpenEditor(browser), editor);
    EXPECT_EQ(editor->text().toStdString(), "typed");
    QTest::keyClicks(editor, ".jpg");
    QTest::keyClick(editor, Qt::Key_Return);
    SettleGallery();
    EXPECT_TRUE(QFileInfo::exists(P("typed.jpg")));
    EXPECT_FALSE(QFileInfo::exists(P("b.jpg")));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Texts().join('|').toStdString();
}

TEST_F(GalleryMouseAndKeys, APictureDraggedWithTheMouseOntoAFolderCellMovesOrWithControlCopies) {
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVDragPlayer player;
    struct Case {
        const char* name;
        uint32_t keys;
        bool copies;
    } const cases[] = {{"a.jpg", 0, false}, {"b.jpg", NimbApplication::kModControl, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVDiaView* picture = CellOf(gallery, P(c.name));
        QVDiaView* folder = CellOf(gallery, P("sub"));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(folder, nullptr);
        player.DropAt(folder->GetWidget(), folder->GetWidget()->rect().center());
        const int before = player.Count();
        QPoint at;
        QWidget* pressed = UnderCellCentre(picture, at);
        QTest::mousePress(pressed, Qt::LeftButton, {}, at);
        // Short of the drag distance nothing leaves the window.
        QTest::mouseMove(pressed, at + QPoint(QApplication::startDragDistance() / 2, 0));
        EXPECT_EQ(player.Count(), before);
        iModifiers = c.keys;
        QTest::mouseMove(pressed, at + QPoint(QApplication::startDragDistance() + 4, 6));
        // The drag took the release; the button is up again for the next case.
        const QPointer<QWidget> alive(pressed);
        if (alive) QTest::mouseRelease(alive, Qt::LeftButton, {}, at);
        SettleGallery();
        iModifiers = 0;
        ASSERT_EQ(player.Count(), before + 1);
        EXPECT_EQ(player.Paths(), QStringList{P(c.name)});
        EXPECT_TRUE(player.Allowed() & Qt::MoveAction);
        EXPECT_TRUE(player.Entered());
        EXPECT_NE(player.Result(), Qt::IgnoreAction);
        EXPECT_TRUE(QFileInfo::exists(P("sub/") + c.name));
        EXPECT_EQ(QFileInfo::exists(P(c.name)), c.copies);
    }
    // The moved picture left the gallery; the copied one stays.
    SettleGallery();
    QStringList names;
    for (int32_t i = 0; i < gallery->GetAssetHandler()->GetCount(); ++i)
        names << gallery->GetAssetHandler()->GetItem(i)->GetName();
    EXPECT_FALSE(names.contains("a.jpg")) << names.join('|').toStdString();
    EXPECT_TRUE(names.contains("b.jpg")) << names.join('|').toStdString();
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Texts().join('|').toStdString();
}

// A drag reaches the pane over whatever row lies where the pointer enters
// (the dragged row itself, a picture's row) and passes rows that take
// nothing: the pane lets it in anywhere, frames a folder row only while the
// pointer is over it, and drops on the folder row under the pointer at the
// drop, moving, or copying while Control is held.
TEST_F(GalleryMouseAndKeys, ARowOrCellDraggedIntoThePaneDropsOnTheFolderRowUnderThePointer) {
    Picture("c.jpg");
    Picture("d.jpg");
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    auto* tree = dynamic_cast<NimbFinderTree*>(Tree(browser));
    ASSERT_NE(tree, nullptr);
    QWidget* viewport = tree->viewport();
    QVDragPlayer player;
    QStringList hovered;
    player.OnMove([&](const QPoint&, bool taken) {
        QTreeWidgetItem* row = tree->GetDropRow();
        hovered << QString(taken ? "taken " : "refused ") + (row ? row->text(0) : "-");
    });
    enum class From { kRow, kCell };
    struct Case {
        const char* name;
        From from;
        Qt::KeyboardModifiers keys;
        uint32_t held;
        bool copies;
    } const cases[] = {
        {"a.jpg", From::kRow, Qt::NoModifier, 0, false},
        {"b.jpg", From::kRow, Qt::ControlModifier, NimbApplication::kModControl, true},
        {"c.jpg", From::kCell, Qt::NoModifier, 0, false},
        {"d.jpg", From::kCell, Qt::ControlModifier, NimbApplication::kModControl, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In over the picture's own row, across "sub", back over the
        // picture's row, and down on "sub2".
        const QString stops[] = {P(c.name), P("sub"), P(c.name), P("sub2")};
        (void)RowPoint(browser, P(c.name));
        QList<QPoint> route;
        for (const QString& stop : stops) {
            NimbFinderItem* row = browser->FindRow(stop);
            ASSERT_NE(row, nullptr) << stop.toStdString();
            const QRect rect = tree->visualItemRect(row->GetTreeItem());
            ASSERT_TRUE(viewport->rect().contains(rect)) << stop.toStdString();
            route << rect.center();
        }
        player.DropAlong(viewport, route, c.keys);
        hovered.clear();
        const int before = player.Count();
        QPointer<QWidget> pressed;
        QPoint at;
        if (c.from == From::kRow) {
            ClickRow(browser, P(c.name));
            pressed = viewport;
            at = RowPoint(browser, P(c.name));
        } else {
            QVDiaView* cell = CellOf(gallery, P(c.name));
            ASSERT_NE(cell, nullptr);
            pressed = UnderCellCentre(cell, at);
        }
        QTest::mousePress(pressed, Qt::LeftButton, {}, at);
        iModifiers = c.held;
        QTest::mouseMove(pressed, at + QPoint(2, 1));
        QTest::mouseMove(pressed, at + QPoint(QApplication::startDragDistance() + 5, 3));
        if (pressed) QTest::mouseRelease(pressed, Qt::LeftButton, {}, at);
        SettleGallery();
        iModifiers = 0;
        ASSERT_EQ(player.Count(), before + 1);
        EXPECT_EQ(player.Paths(), QStringList{P(c.name)});
        EXPECT_EQ(hovered.join(" | ").toStdString(),
                  "refused - | taken sub | refused - | taken sub2");
        EXPECT_EQ(player.Result(), c.copies ? Qt::CopyAction : Qt::MoveAction);
        EXPECT_EQ(tree->GetDropRow(), nullptr) << "the frame goes with the drop";
        EXPECT_TRUE(QFileInfo::exists(P("sub2/") + c.name));
        EXPECT_FALSE(QFileInfo::exists(P("sub/") + c.name));
        EXPECT_EQ(QFileInfo::exists(P(c.name)), c.copies);
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Texts().join('|').toStdString();
}

TEST_F(GalleryMouseAndKeys, TheTreeElidesLongNamesInTheMiddleAndTheGridDrawsNoEmptyCells) {
    const QString longName = QString(60, u'x') + "-the-end.jpg";
    Picture(longName);
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    QTreeWidget* tree = Tree(browser);
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    NimbFinderItem* row = browser->FindRow(P(longName));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetTreeItem()->text(0), longName);
    EXPECT_EQ(row->GetTreeItem()->toolTip(0), longName);

    // Each item fills one cell; past the last one the grid is bare.
    int shown = 0;
    for (QVDiaView* cell : gallery->GetCells()) {
        const bool visible = cell->GetAllContainingSuperView()->GetWidget()->isVisible();
        EXPECT_EQ(visible, cell->GetAsset() != nullptr);
        shown += visible ? 1 : 0;
    }
    EXPECT_EQ(shown, gallery->GetAssetHandler()->GetCount());
    EXPECT_GT(int(gallery->GetCells().size()), shown);
}

// The wheel over the cells scrolls the grid by the step it takes over the
// scroll bar beside them: over a cell's picture, over its name and over the
// gap between cells. At the top an upward turn is left to the window.
TEST_F(GalleryMouseAndKeys, TheWheelOverTheCellsScrollsTheGridAsOverItsScrollBar) {
    for (int i = 0; i < 80; ++i) Picture(QString("p%1.jpg").arg(i, 2, 10, QChar('0')));
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    auto* bar = gallery->GetSlider()->GetWidget()->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isEnabled()) << "the pictures fill more than the window";
    const int columns = gallery->GetGrid().GetColumns();

    EXPECT_TRUE(QVWheelDown(bar));
    SettleGallery();
    const int step = bar->value();
    ASSERT_GT(step, 0);
    EXPECT_EQ(gallery->GetGrid().GetFirstIndex(), step * columns);

    QVDiaView* cell = gallery->GetCells().front();
    struct Place {
        const char* name;
        NimbView* view;
        QPoint at;
    } const places[] = {
        {"a cell's picture", cell, cell->GetWidget()->rect().center()},
        {"a cell's name", cell->GetTitleAt(0), cell->GetTitleAt(0)->GetWidget()->rect().center()},
        {"the gap between cells", gallery->GetDiaSuperview(),
         QPoint(QVGalleryGrid::kCellGap / 2, QVGalleryGrid::kCellGap / 2)},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        bar->setValue(0);
        SettleGallery();
        ASSERT_EQ(gallery->GetGrid().GetFirstIndex(), 0);
        QPoint at;
        QWidget* under = UnderPoint(place.view, place.at, at);
        EXPECT_NE(under, bar);
        EXPECT_TRUE(QVTurnWheel(under, at, QPoint(0, -kQVWheelNotch)));
        SettleGallery();
        EXPECT_EQ(bar->value(), step);
        EXPECT_EQ(gallery->GetGrid().GetFirstIndex(), step * columns);
        // The cells are the same widgets, showing other pictures.
        under = UnderPoint(place.view, place.at, at);
        EXPECT_TRUE(QVTurnWheel(under, at, QPoint(0, kQVWheelNotch)));
        SettleGallery();
        EXPECT_EQ(bar->value(), 0);
        EXPECT_FALSE(QVTurnWheel(under, at, QPoint(0, kQVWheelNotch)));
        EXPECT_EQ(bar->value(), 0);
    }
}
