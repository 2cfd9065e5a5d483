// The column browser in the thesaurus window, driven as the user drives it:
// keys and clicks sent to its columns, renaming in the list's own editor,
// deleting several selected rows, the context menu, fonts, and sizes down to
// nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVWheel.h"
#include "thesaurus/QVBrowserColumnHandler.h"
#include "thesaurus/QVBrowserFinderView.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusLock.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

class ThesaurusBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        QVAppGlobals::GetInstance()->ResetDefaults();
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        Start();
    }
    void TearDown() override {
        iModule.reset();
        NimbMessageQueue::Get().Clear();
        QVAppGlobals::GetInstance()->ResetDefaults();
    }
    void Start() {
        iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        iApp.DeliverPostedMessages();
        iThesaurus = dynamic_cast<QVThesaurus2*>(iModule.get());
        ASSERT_NE(iThesaurus, nullptr);
        (void)iThesaurus->FinishLoad();
        iBrowser = iThesaurus->GetThesaurusView();
        ASSERT_NE(iBrowser, nullptr);
        iThesaurus->GetWindow()->Show();
    }
    // The sample tree with a fourth top-level entry of four children.
    void FillTree() {
        QVThesaurusObj* root = iThesaurus->GetRoot();
        FillSampleTree(*root);
        QVThesaurusObj* four = root->AddNewChild(QStringLiteral("Vier"));
        for (const char* title : {"a", "b", "c", "d"})
            four->AddNewChild(QString::fromLatin1(title));
        iThesaurus->RefreshView();
    }
    QTreeWidget* Column(int index) {
        QVBrowserFinderView* finder = iBrowser->GetColumnFinderView(index);
        return finder ? finder->GetTree() : nullptr;
    }
    QStringList Rows(int index) {
        QStringList rows;
        if (QTreeWidget* tree = Column(index))
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                rows << tree->topLevelItem(i)->text(0);
        return rows;
    }
    QStringList Selected(int index) {
        QStringList rows;
        if (QTreeWidget* tree = Column(index))
            for (QTreeWidgetItem* item : tree->selectedItems()) rows << item->text(0);
        return rows;
    }
    // A key pressed and released on a widget, as the window system delivers it.
    static void KeyOn(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(widget, &release);
    }
    void Key(int column, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        KeyOn(Column(column), key, modifiers);
    }
    void Click(int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTreeWidget* tree = Column(column);
        QWidget* viewport = tree->viewport();
        const QPoint at = tree->visualItemRect(tree->topLevelItem(row)).center();
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(viewport, &release);
    }
    std::vector<int> Path() { return iBrowser->GetSelection(); }

    QVTestDir iDir;
    NimbApplication iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<NimbModule> iModule;
    QVThesaurus2* iThesaurus = nullptr;
    QVBrowserView* iBrowser = nullptr;
};

}  // namespace

TEST_F(ThesaurusBrowser, ColumnsFollowTheWidthAndNeverVanish) {
    struct Case {
        int width;
        int columns;
        int columnWidth;
    };
    // Columns of 200 units at most, always at least one of at least one unit.
    const Case cases[] = {{0, 1, 1},     {1, 1, 1},     {199, 1, 199}, {200, 1, 200},
                          {201, 2, 100}, {600, 3, 200}, {601, 4, 150}};
    FillTree();
    iThesaurus->SetSelectionPath({0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        iBrowser->SetSize(c.width, 300);
        ASSERT_EQ(iBrowser->GetVisibleColumns(), c.columns);
        for (int j = 0; j < c.columns; ++j) {
            ASSERT_NE(iBrowser->GetColumnContainer(j), nullptr);
            EXPECT_TRUE(iBrowser->GetColumnContainer(j)->IsVisible());
            EXPECT_EQ(iBrowser->GetColumnContainer(j)->GetFrame().width(), c.columnWidth);
        }
        for (int j = c.columns; j < iBrowser->CountColumns(); ++j)
            EXPECT_FALSE(iBrowser->GetColumnContainer(j)->IsVisible());
        // The selection survives every size.
        EXPECT_EQ(Path(), (std::vector<int>{0, 1}));
    }
    // Three columns again: the levels of the selection side by side.
    iBrowser->SetSize(592, 300);
    EXPECT_EQ(Rows(0), (QStringList{QString::fromUtf8("Säugetiere"), QString::fromUtf8("Vögel"),
                                    QString::fromUtf8("Œuvre € ß"), "Vier"}));
    EXPECT_EQ(Rows(1), (QStringList{"Katze", "Hund"}));
    EXPECT_EQ(Selected(1), QStringList{"Hund"});
    EXPECT_TRUE(Rows(2).isEmpty());
}

TEST_F(ThesaurusBrowser, CellsShowChildrenAndDisabledEntries) {
    FillTree();
    QTreeWidget* first = Column(0);
    // Entries with children carry the folder icon in the second column.
    EXPECT_FALSE(first->topLevelItem(0)->icon(1).isNull());
    EXPECT_TRUE(first->topLevelItem(2)->icon(1).isNull());
    // A disabled entry is drawn in the italic form of the normal font.
    EXPECT_TRUE(first->topLevelItem(1)->font(0).italic());
    EXPECT_FALSE(first->topLevelItem(0)->font(0).italic());
    EXPECT_EQ(first->topLevelItem(1)->font(0).family(), iBrowser->GetDisabledFont().family());
}

TEST_F(ThesaurusBrowser, ArrowKeysMoveThroughTheColumns) {
    FillTree();
    Key(0, Qt::Key_Down);
    EXPECT_EQ(Path(), std::vector<int>{0});
    EXPECT_EQ(iThesaurus->GetTitleField()->GetText(), QString::fromUtf8("Säugetiere"));
    // Right: into the first child, in the next column.
    Key(0, Qt::Key_Right);
    EXPECT_EQ(Path(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Selected(1), QStringList{"Katze"});
    Key(1, Qt::Key_Down);
    EXPECT_EQ(Path(), (std::vector<int>{0, 1}));
    EXPECT_EQ(iThesaurus->GetTitleField()->GetText(), QStringLiteral("Hund"));
    // Right on a leaf goes nowhere.
    Key(1, Qt::Key_Right);
    EXPECT_EQ(Path(), (std::vector<int>{0, 1}));
    // Left: back to the item selected in the column before.
    Key(1, Qt::Key_Left);
    EXPECT_EQ(Path(), std::vector<int>{0});
    EXPECT_TRUE(Selected(1).isEmpty());
    Key(0, Qt::Key_Left);
    EXPECT_EQ(Path(), std::vector<int>{0});
    Key(0, Qt::Key_Down);
    Key(0, Qt::Key_Down);
    Key(0, Qt::Key_Down);
    EXPECT_EQ(Path(), std::vector<int>{3});
    EXPECT_EQ(Rows(1), (QStringList{"a", "b", "c", "d"}));
    // A click chooses as well.
    Click(1, 2);
    EXPECT_EQ(Path(), (std::vector<int>{3, 2}));
}

TEST_F(ThesaurusBrowser, DeepSelectionsScrollAndTheSliderChoosesTheFirstColumn) {
    // A chain of six levels, three columns in view.
    QVThesaurusObj* entry = iThesaurus->GetRoot();
    for (int level = 1; level <= 6; ++level) entry = entry->AddNewChild(QString::number(level));
    iThesaurus->RefreshView();
    iBrowser->SetSize(592, 300);
    QScrollBar* slider = iBrowser->GetSlider();
    iThesaurus->SetSelectionPath({0, 0});
    EXPECT_EQ(iBrowser->GetFirstColumn(), 0);
    EXPECT_FALSE(slider->isEnabled());
    // Selecting an item with children in the last visible column shows the next level.
    Click(2, 0);
    EXPECT_EQ(Path(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(iBrowser->GetFirstColumn(), 1);
    EXPECT_EQ(Rows(2), QStringList{"4"});
    iThesaurus->SetSelectionPath({0, 0, 0, 0, 0});
    EXPECT_EQ(iBrowser->GetFirstColumn(), 3);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 3);
    slider->setValue(0);
    EXPECT_EQ(iBrowser->GetFirstColumn(), 0);
    EXPECT_EQ(Rows(0), QStringList{"1"});
    EXPECT_EQ(Path(), (std::vector<int>{0, 0, 0, 0, 0}));
    // A sideways turn of the wheel over a column moves the columns as over
    // the slider; a turn down a list that cannot scroll leaves them.
    const QPoint sideways(-kQVWheelNotch, 0);
    EXPECT_TRUE(QVTurnWheel(slider, slider->rect().center(), sideways));
    const int step = slider->value();
    ASSERT_GT(step, 0);
    slider->setValue(0);
    QWidget* list = Column(0)->viewport();
    EXPECT_FALSE(QVWheelDown(list));
    EXPECT_EQ(iBrowser->GetFirstColumn(), 0);
    EXPECT_TRUE(QVTurnWheel(list, list->rect().center(), sideways));
    EXPECT_EQ(slider->value(), step);
    EXPECT_EQ(iBrowser->GetFirstColumn(), step);
    slider->setValue(0);
    // A leaf in the last column does not scroll further.
    iThesaurus->SetSelectionPath({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(iBrowser->GetFirstColumn(), 3);
    EXPECT_EQ(Selected(2), QStringList{"6"});
}

TEST_F(ThesaurusBrowser, RenamesInPlaceUnderTheLockRule) {
    FillTree();
    iThesaurus->SetSelectionPath({0, 1});
    QTreeWidget* tree = Column(1);
    Key(1, Qt::Key_F2);
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Dogge"));
    KeyOn(editor, Qt::Key_Return);
    // The list commits and closes its editor on its next turn.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(iThesaurus->GetRoot()->GetChild(0)->GetChild(1)->GetTitle(), QStringLiteral("Dogge"));
    EXPECT_EQ(iThesaurus->GetTitleField()->GetText(), QStringLiteral("Dogge"));
    EXPECT_TRUE(iThesaurus->GetRoot()->IsModified());

    // With the shared folder in use and its lock held elsewhere, no editor opens.
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    QVThesaurusLock other;
    QVThesaurusLock::Holder holder;
    ASSERT_EQ(other.Acquire(QDir(sharedFolder).filePath("Thesaurus"), nullptr, holder), kNoErr);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    EXPECT_FALSE(iThesaurus->LockSharedFile());
    iThesaurus->SetSelectionPath({0, 0});
    Key(1, Qt::Key_F2);
    EXPECT_EQ(tree->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(iThesaurus->GetRoot()->GetChild(0)->GetChild(0)->GetTitle(), QStringLiteral("Katze"));
}

TEST_F(ThesaurusBrowser, DeletesTheSelectedItemsInOneStepAndRepairsTheSelection) {
    FillTree();
    // b and d of a, b, c, d: the entries the rows name go, whatever the
    // order; the selection goes to what took the place of the first.
    iThesaurus->SetSelectionPath({3, 1});
    Click(1, 3, Qt::ControlModifier);
    EXPECT_EQ(Selected(1), (QStringList{"b", "d"}));
    Key(1, Qt::Key_Delete);
    QStringList left;
    Describe(*iThesaurus->GetRoot()->GetChild(3), 0, left);
    EXPECT_EQ(left, (QStringList{"Vier[]", ".a[]", ".c[]"}));
    EXPECT_EQ(Path(), (std::vector<int>{3, 1}));
    EXPECT_EQ(iThesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("c"));
    // All of a column: the parent stays selected.
    iThesaurus->SetSelectionPath({0, 0});
    Key(1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(1), (QStringList{"Katze", "Hund"}));
    Key(1, Qt::Key_Delete);
    EXPECT_EQ(iThesaurus->GetRoot()->GetChild(0)->CountChildren(), 0);
    EXPECT_EQ(Path(), std::vector<int>{0});
    EXPECT_TRUE(Rows(1).isEmpty());

    // Without the shared file's lock, nothing goes.
    const QString sharedFolder = iDir.File("shared");
    QDir().mkpath(sharedFolder);
    QVThesaurusLock other;
    QVThesaurusLock::Holder holder;
    ASSERT_EQ(other.Acquire(QDir(sharedFolder).filePath("Thesaurus"), nullptr, holder), kNoErr);
    QVAppGlobals::GetInstance()->SetUseThesaurusFolder(true);
    QVAppGlobals::GetInstance()->SetThesaurusFolder(sharedFolder);
    EXPECT_FALSE(iThesaurus->LockSharedFile());
    iThesaurus->SetSelectionPath({3, 0});
    Key(1, Qt::Key_Delete);
    EXPECT_EQ(iThesaurus->GetRoot()->GetChild(3)->CountChildren(), 2);
}

TEST_F(ThesaurusBrowser, TheContextMenuChoosesTheRowAndOffersTheModulesCommands) {
    FillTree();
    iThesaurus->SetSelectionPath({2});
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isEnabled()) shown << action->text();
            menu->close();
        }
    });
    QTreeWidget* tree = Column(0);
    const QPoint at = tree->visualItemRect(tree->topLevelItem(0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
    for (const char* text : {"New", "Copy", "Delete", "Export..."})
        EXPECT_TRUE(shown.contains(QLatin1String(text))) << shown.join('|').toStdString();
    EXPECT_EQ(Path(), std::vector<int>{0});
}

TEST_F(ThesaurusBrowser, TheEditMenusCopyAndPasteReachTheModuleFromAColumn) {
    FillTree();
    iThesaurus->SetSelectionPath({0, 0});
    // The Edit menu's commands go to the focused view, here the second column.
    iApp.SetTarget(iBrowser->GetColumnFinderView(1));
    NimbMessage copy(QVBrowserView::kCmdCopy, nullptr);
    ASSERT_TRUE(iApp.SendToTarget(copy));
    iThesaurus->SetSelectionPath({2});
    iApp.SetTarget(iBrowser->GetColumnFinderView(0));
    NimbMessage query(QVBrowserView::kCmdPaste, nullptr);
    query.SetEnableQuery(true);
    EXPECT_TRUE(iApp.SendToTarget(query));
    NimbMessage paste(QVBrowserView::kCmdPaste, nullptr);
    ASSERT_TRUE(iApp.SendToTarget(paste));
    iApp.SetTarget(nullptr);
    QStringList pasted;
    Describe(*iThesaurus->GetRoot()->GetChild(2), 0, pasted);
    EXPECT_EQ(pasted, (QStringList{QString::fromUtf8("Œuvre € ß[Ünïcödé]"), ".Katze[Mieze]"}));
}

TEST_F(ThesaurusBrowser, TheChosenFontIsUsedStoredAndReadBack) {
    FillTree();
    NimbFont chosen(QStringLiteral("DejaVu Serif"), 17);
    NimbMessage message(QVEntry::kCmdFontChange, nullptr, iBrowser->GetColumnFinderView(0));
    message.SetPayload<NimbFont>(chosen);
    ASSERT_TRUE(iBrowser->GetColumnFinderView(0)->HandleMessage(message));
    EXPECT_EQ(iBrowser->GetNormalFont().pointSize(), 17);
    EXPECT_TRUE(iBrowser->GetDisabledFont().italic());
    EXPECT_EQ(iBrowser->GetDisabledFont().pointSize(), 17);
    EXPECT_EQ(Column(0)->topLevelItem(1)->font(0).pointSize(), 17);
    EXPECT_TRUE(Column(0)->topLevelItem(1)->font(0).italic());

    // A restart reads it from the two keys.
    iModule.reset();
    Start();
    EXPECT_EQ(iBrowser->GetNormalFont().pointSize(), 17);
    EXPECT_EQ(iBrowser->GetNormalFont().family(), QStringLiteral("DejaVu Serif"));

    // A record whose stored length or content does not hold leaves the default font.
    NimbPrefSpace* prefs = iApp.GetPrefSpace();
    const QByteArray good = prefs->GetBytes(QVBrowserView::kKeyFontData);
    struct Case {
        const char* name;
        QByteArray size;
        QByteArray data;
    };
    const uint32_t huge = 0x7FFFFFFF;
    const uint32_t longer = uint32_t(good.size() + 1);
    const Case cases[] = {
        {"length of two bytes", QByteArray("\x10\x00", 2), good},
        {"length past the cap", QByteArray(reinterpret_cast<const char*>(&huge), 4), good},
        {"length beyond the record", QByteArray(reinterpret_cast<const char*>(&longer), 4), good},
        {"family count past the end", QByteArray(reinterpret_cast<const char*>(&longer), 4),
         QByteArray(reinterpret_cast<const char*>(&huge), 4) + good.mid(4) + 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->SetBytes(QVBrowserView::kKeyFontSize, c.size);
        prefs->SetBytes(QVBrowserView::kKeyFontData, c.data);
        iModule.reset();
        Start();
        EXPECT_NE(iBrowser->GetNormalFont().pointSize(), 17);
    }
}
