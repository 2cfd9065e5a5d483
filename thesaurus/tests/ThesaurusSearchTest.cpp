// The search panel and the selection dialog of the thesaurus window, driven
// as the user does: typed keys and clicked boxes in the panel, clicks and
// the context menu in its list, ticks and buttons in the dialog. The
// program runs with the Find & Replace bit, which brings the panel; the
// idle loop is pumped with a clock the test turns.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/QVApp.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMaskModule.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHashTextField.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusSearchHandler.h"
#include "thesaurus/QVThesaurusSelectionDialog.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

using Rows = std::vector<QStringList>;

// The sample tree, and beside it:
//   Orte
//     Deutschland
//       Hamburg            synonyms: Hansestadt
//       Hamburger Burg
//       Burgtor            synonyms: alte burg
//     Österreich           synonyms: Alpenrepublik
//   Schloss                synonyms: Burg
void FillPlaces(QVThesaurusObj& root) {
    QVThesaurusObj* places = root.AddNewChild(QStringLiteral("Orte"));
    QVThesaurusObj* germany = places->AddNewChild(QStringLiteral("Deutschland"));
    germany->AddNewChild(QStringLiteral("Hamburg"))->AddSynonym(QStringLiteral("Hansestadt"));
    germany->AddNewChild(QStringLiteral("Hamburger Burg"));
    germany->AddNewChild(QStringLiteral("Burgtor"))->AddSynonym(QStringLiteral("alte burg"));
    places->AddNewChild(QString::fromUtf8("Österreich"))
        ->AddSynonym(QStringLiteral("Alpenrepublik"));
    root.AddNewChild(QStringLiteral("Schloss"))->AddSynonym(QStringLiteral("Burg"));
}

class ThesaurusSearch : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        QVAppGlobals::GetInstance()->ResetDefaults();
        NimbSystem::SetTickSource([this] { return iTicks; });
        ASSERT_TRUE(QDir().mkpath(iDir.File("install/bin")));
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        MakeApp();
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iEditor->FinishCreate(), kNoErr);
        iMask = NimbModule::Create("EditorMaskModule10", FourCC("ma10"));
        auto* mask = dynamic_cast<QVEditorMaskModule*>(iMask.get());
        ASSERT_NE(mask, nullptr);
        for (QVEntry* entry : mask->GetEntryList()) {
            entry->SetEditor(iEditor.get());
            entry->SetDefinition(iManager->GetOrCreateDefinition(entry->GetFieldId()));
            if (entry->GetFieldId() == 19) iKeywords = entry;
        }
        ASSERT_NE(iKeywords, nullptr);
    }
    void TearDown() override {
        iModule.reset();
        iMask.reset();
        iApp.reset();
        NimbMessageQueue::Get().Clear();
        NimbSystem::SetTickSource({});
        QVAppGlobals::GetInstance()->ResetDefaults();
    }
    void MakeApp() {
        iApp.reset(new QVApp());
        iApp->SetApplicationFolder(iDir.File("install/bin"));
        iApp->SetDataFolder(iDir.File("config/Quorvel"));
        ASSERT_EQ(iApp->FinishCreate(), kNoErr);
    }
    // The module as the program starts it, its window shown, with the
    // sample tree and the places in it.
    QVThesaurus2* Start(uint32_t modules = QVApp::kModuleTessily) {
        iApp->CreateModules(modules);
        iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        iApp->DeliverPostedMessages();
        iThesaurus = dynamic_cast<QVThesaurus2*>(iModule.get());
        if (!iThesaurus) return nullptr;
        // The stored tree loads on its own thread; until it is in, nothing
        // may be edited and the tree filled here would be replaced.
        while (iThesaurus->IsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        FillSampleTree(*iThesaurus->GetRoot());
        FillPlaces(*iThesaurus->GetRoot());
        iThesaurus->RefreshView();
        iThesaurus->ShowWindow();
        iPanel = iThesaurus->GetSearchHandler();
        return iThesaurus;
    }
    QLineEdit* Field() {
        return qobject_cast<QLineEdit*>(iPanel->GetSearchTextField()->GetWidget());
    }
    QTreeWidget* List() { return iPanel->GetFinderView()->GetTree(); }
    // Key presses that type the text (any letters, not only ASCII ones).
    void Keys(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Field(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(Field(), &release);
        }
    }
    // Replaces the search text by typing.
    void Type(const QString& text) {
        QTest::keyClick(Field(), Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(Field(), Qt::Key_Backspace);
        else
            Keys(text);
    }
    static void Click(NimbView* view) {
        QWidget* widget = view->GetWidget();
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(6, widget->height() / 2));
    }
    // One turn of the idle loop per tick.
    void Pump(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            ++iTicks;
            (void)iApp->PumpIdle();
        }
    }
    // Waits out the pause in typing: the search's first step runs.
    void Pause() { Pump(int(NimbSystem::GetDoubleClickTicks())); }
    // Waits out the pause, then lets the search run to its end.
    void Settle() {
        Pause();
        for (int guard = 0; guard < 100000 && NimbIdleList::Get().IsIdler(iPanel); ++guard) Pump(1);
    }
    void Search(const QString& text, bool caseSensitive = false, bool wholeWord = false) {
        if (iPanel->GetCaseSensitiveButton()->IsChecked() != caseSensitive)
            Click(iPanel->GetCaseSensitiveButton());
        if (iPanel->GetMatchWholeWordButton()->IsChecked() != wholeWord)
            Click(iPanel->GetMatchWholeWordButton());
        Type(text);
        Settle();
    }
    Rows ListRows() {
        Rows rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = List()->topLevelItem(i);
            rows.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return rows;
    }
    // The titles of the list, joined with "|".
    std::string Titles() {
        QStringList titles;
        for (const QStringList& row : ListRows()) titles << row[0];
        return titles.join(u'|').toStdString();
    }
    QTreeWidgetItem* Item(const QString& title) {
        const QList<QTreeWidgetItem*> found = List()->findItems(title, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }
    void ClickRow(QTreeWidget* tree, QTreeWidgetItem* item,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(item, nullptr);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers,
                          tree->visualItemRect(item).center());
    }
    static void DoubleClickRow(QTreeWidget* tree, QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           tree->visualItemRect(item).center());
    }
    // Clicks the tick box of a row.
    static void Tick(QTreeWidget* tree, QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualRect(tree->indexFromItem(item, 0));
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    }
    // Shows the list's context menu and chooses the item with the text;
    // answers the texts the menu showed (none when no menu showed).
    QStringList ChooseFromContextMenu(const QString& text) {
        struct Reading {
            QStringList shown;
            bool over = false;
        };
        auto reading = std::make_shared<Reading>();
        QTimer::singleShot(0, [reading, text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (reading->over || !menu) return;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                reading->shown << action->text();
                if (action->text() == text) chosen = action;
            }
            menu->close();
            if (chosen) chosen->trigger();
        });
        QWidget* viewport = List()->viewport();
        const QPoint at = List()->visualItemRect(List()->selectedItems().value(0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        // A menu that did not show leaves the reader nothing to do later.
        reading->over = true;
        return reading->shown;
    }
    // The entry with the title, depth first.
    QVThesaurusObj* Entry(const QString& title) {
        for (QVThesaurusObj* entry = iThesaurus->GetRoot()->GetNext(); entry;
             entry = entry->GetNext())
            if (entry->GetTitle() == title) return entry;
        return nullptr;
    }
    // The keywords field, emptied, with "; " between items, gets the focus
    // in its shown window, as when the user clicks into it.
    void FocusKeywords() {
        QVEntryControl* definition = iKeywords->GetDefinition();
        definition->SetListSepMode(1);
        ASSERT_TRUE(definition->SetSeparator(QStringLiteral("; ")));
        iKeywords->SetText({});
        auto* window = dynamic_cast<QVEditorMaskModule*>(iMask.get())->FindObject<NimbWindow>();
        ASSERT_NE(window, nullptr);
        window->Show();
        window->GetWidget()->activateWindow();
        QApplication::processEvents();
        NimbView* field = iKeywords->GetTextField();
        if (!field) field = iKeywords->GetTextView();
        ASSERT_NE(field, nullptr);
        field->GetWidget()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field->GetWidget());
        iApp->SetTarget(field);
    }
    // The user goes over to the thesaurus window: it becomes the target.
    void FocusThesaurus() { iApp->SetTarget(iPanel->GetSearchTextField()); }
    std::string Keywords() { return iKeywords->GetText().toStdString(); }

    QVTestDir iDir;
    uint32_t iTicks = 1000;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    NimbPtr<QVEditor> iEditor = MakeNimb<QVEditor>();
    NimbPtr<NimbModule> iMask;
    NimbPtr<NimbModule> iModule;
    QVThesaurus2* iThesaurus = nullptr;
    QVThesaurusSearchHandler* iPanel = nullptr;
    QVEntry* iKeywords = nullptr;
};

// The dialog's list as "text" or "[x] text", folder rows as "<text>", each
// indented by two blanks per level, joined with "|".
std::string DialogRows(QVThesaurusSelectionDialog& dialog) {
    QStringList rows;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        const bool leaf = item->data(0, Qt::CheckStateRole).isValid();
        const QString text = item->text(QVThesaurusSelectionDialog::kColumnText);
        rows << QString(depth * 2, u' ') +
                    (leaf ? (item->checkState(0) == Qt::Checked ? "[x] " : "") + text
                          : "<" + text + ">");
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    QTreeWidget* tree = dialog.GetFinderView()->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return rows.join(u'|').toStdString();
}

}  // namespace

TEST_F(ThesaurusSearch, ThePanelComesWithFindAndReplaceInTheSearchChapter) {
    ASSERT_NE(Start(0), nullptr);
    EXPECT_EQ(iThesaurus->GetSearchHandler(), nullptr);
    EXPECT_TRUE(iThesaurus->GetSearchNote()->IsVisible());
    iModule.reset();
    iApp.reset();
    MakeApp();
    ASSERT_NE(Start(), nullptr);
    ASSERT_NE(iPanel, nullptr);
    EXPECT_FALSE(iThesaurus->GetSearchNote()->IsVisible());
    EXPECT_EQ(iPanel->GetAllContainingView()->GetSuperview(), iThesaurus->GetSearchChapterView());
    EXPECT_EQ(iPanel->GetAllContainingView()->GetWindow(), iThesaurus->GetWindow());
    EXPECT_TRUE(Field()->isVisible());
}

TEST_F(ThesaurusSearch, FindsTitlesAndSynonymsByTheOptionsClicked) {
    ASSERT_NE(Start(), nullptr);
    struct Case {
        const char* name;
        const char* text;
        bool caseSensitive;
        bool wholeWord;
        const char* titles;
    };
    const Case cases[] = {
        {"without case", "HAM", false, false, "Hamburg|Hamburger Burg"},
        {"with case", "HAM", true, false, ""},
        {"a synonym", "hanse", false, false, "Hamburg"},
        {"inside words and as words", "burg", false, false,
         "Hamburg|Hamburger Burg|Burgtor|Schloss"},
        // The first occurrence in "Hamburger Burg" is inside a word, the
        // second stands alone; "Burgtor" has it as a word in a synonym only.
        {"whole words", "burg", false, true, "Hamburger Burg|Burgtor|Schloss"},
        {"whole words with case", "Burg", true, true, "Hamburger Burg|Schloss"},
        {"folded letters", "ÖSTERREICH", false, false, "Österreich"},
        {"the root is never tested", "Thesaurus", false, false, ""},
        {"a disabled entry is found", "vögel", false, false, "Vögel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Search(QString::fromUtf8(c.text), c.caseSensitive, c.wholeWord);
        EXPECT_EQ(Titles(), c.titles);
        EXPECT_EQ(iPanel->GetResults().size(), ListRows().size());
    }
    // A disabled entry shows in the browser's disabled font.
    QVBrowserView* browser = iThesaurus->GetThesaurusView();
    EXPECT_EQ(Item(QString::fromUtf8("Vögel"))->font(0), browser->GetDisabledFont());

    // The path column: empty at the top, else the ancestors and the entry.
    Search(QStringLiteral("s"));
    auto row = [this](const char* title) {
        for (const QStringList& r : ListRows())
            if (r[0] == QString::fromUtf8(title)) return r.join(u'|').toStdString();
        return std::string();
    };
    EXPECT_EQ(row("Schloss"), "Schloss||Burg");
    EXPECT_EQ(row("Hamburg"), "Hamburg|Orte->Deutschland->Hamburg|Hansestadt");
    EXPECT_EQ(row("Säugetiere"), "Säugetiere||Mammalia, Säuger");
    EXPECT_EQ(row("Amsel"), "Amsel|Vögel->Amsel|Schwarzdrossel");
    EXPECT_EQ(Item(QStringLiteral("Hamburg"))->font(0), browser->GetNormalFont());
    // With QV_THESAURUS_SEARCH_SHOT=FILE.png the window is saved there as it shows the matches.
    if (const QByteArray shot = qgetenv("QV_THESAURUS_SEARCH_SHOT"); !shot.isEmpty()) {
        iThesaurus->SelectEntry(Entry(QStringLiteral("Hamburg")));
        ClickRow(List(), Item(QStringLiteral("Hamburg")));
        iThesaurus->GetWindow()->GetWidget()->grab().save(QString::fromLocal8Bit(shot));
    }
}

TEST_F(ThesaurusSearch, TheSearchWaitsForAPauseInTypingAndAnEmptyTextKeepsTheMatches) {
    ASSERT_NE(Start(), nullptr);
    const int pause = int(NimbSystem::GetDoubleClickTicks());
    Keys(QStringLiteral("Ha"));
    EXPECT_EQ(iPanel->GetNextIdleTime().TicksFrom(iTicks), pause) << "asleep through the pause";
    Pump(pause - 1);
    EXPECT_EQ(Titles(), "");
    // Each key starts the pause again.
    Keys(QStringLiteral("m"));
    Pump(pause - 1);
    EXPECT_EQ(Titles(), "");
    EXPECT_TRUE(iPanel->IsSearching());
    Pump(1);
    EXPECT_EQ(Titles(), "Hamburg|Hamburger Burg");
    EXPECT_FALSE(NimbIdleList::Get().IsIdler(iPanel));
    // Clearing the field leaves the last matches on show; a new text replaces them.
    Search(QString());
    EXPECT_EQ(Titles(), "Hamburg|Hamburger Burg");
    EXPECT_FALSE(NimbIdleList::Get().IsIdler(iPanel));
    Search(QStringLiteral("katze"));
    EXPECT_EQ(Titles(), "Katze");
}

TEST_F(ThesaurusSearch, FindsInAHundredThousandTermsAndKeepsTheSelectionWhileTheListGrows) {
    ASSERT_NE(Start(), nullptr);
    // 100 groups of 10 subjects of 100 terms; every 997th term carries the
    // word "LIGHTHOUSE" in a synonym, every 1,999th "Lighthouse" inside a
    // longer word of its title.
    QStringList expected;
    QStringList expectedWhole;
    int number = 0;
    for (int g = 0; g < 100; ++g) {
        QVThesaurusObj* group =
            iThesaurus->GetRoot()->AddNewChild(QStringLiteral("Group %1").arg(g));
        for (int s = 0; s < 10; ++s) {
            QVThesaurusObj* subject =
                group->AddNewChild(QStringLiteral("Subject %1.%2").arg(g).arg(s));
            for (int t = 0; t < 100; ++t, ++number) {
                QString title = QStringLiteral("Term %1").arg(number);
                if (number % 1999 == 0) title += QStringLiteral(" Lighthousekeeper");
                QVThesaurusObj* term = subject->AddNewChild(title);
                term->AddSynonym(QStringLiteral("Synonym %1").arg(number));
                if (number % 997 == 0) term->AddSynonym(QStringLiteral("old LIGHTHOUSE"));
                if (number % 997 == 0 || number % 1999 == 0) expected << title;
                if (number % 997 == 0) expectedWhole << title;
            }
        }
    }
    ASSERT_EQ(number, 100000);
    iThesaurus->RefreshView();
    Search(QStringLiteral("lighthouse"));
    EXPECT_EQ(Titles(), expected.join(u'|').toStdString());
    Search(QStringLiteral("lighthouse"), false, true);
    EXPECT_EQ(Titles(), expectedWhole.join(u'|').toStdString());
    Search(QStringLiteral("lighthouse"), true, false);
    EXPECT_EQ(Titles(), "");

    // In steps of 20,000 entries the list grows six times; a match the user
    // selected early stays selected.
    iPanel->SetStepLimit(20000);
    Click(iPanel->GetCaseSensitiveButton());  // off again
    Pause();
    ASSERT_TRUE(iPanel->IsSearching());
    ASSERT_GE(List()->topLevelItemCount(), 2);
    ASSERT_LT(List()->topLevelItemCount(), expected.size());
    QTreeWidgetItem* second = List()->topLevelItem(1);
    const QString chosen = second->text(0);
    ClickRow(List(), second);
    Settle();
    EXPECT_EQ(Titles(), expected.join(u'|').toStdString());
    ASSERT_EQ(List()->selectedItems().size(), 1);
    EXPECT_EQ(List()->selectedItems().front()->text(0), chosen);
    // Chosen in the list, the term is the browser's selection too.
    EXPECT_EQ(iThesaurus->GetSelectedEntry()->GetTitle(), chosen);
}

TEST_F(ThesaurusSearch, SelectedMatchesApplyIntoTheFocusedEntryByEachMode) {
    ASSERT_NE(Start(), nullptr);
    FocusKeywords();
    QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(false);
    Search(QStringLiteral("katze"));
    ClickRow(List(), Item(QStringLiteral("Katze")));
    struct Case {
        const char* item;
        const char* expected;
    };
    const Case cases[] = {
        {"Apply", "Katze"},
        {"Apply with Path", "Katze; Säugetiere"},
        {"Apply with Children", "Katze"},
        {"Apply with Synonyms", "Katze; Mieze"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        iKeywords->SetText({});
        // The user is in the search panel: the text still goes to the field
        // that had the focus before.
        FocusThesaurus();
        const QStringList shown = ChooseFromContextMenu(QString::fromUtf8(c.item));
        EXPECT_EQ(shown.join(u'|').toStdString(),
                  "Apply|Apply with Path|Apply with Children|Apply with Synonyms|Open Selection "
                  "Dialog...");
        EXPECT_EQ(Keywords(), c.expected);
    }
    // Several matches at once, each by the mode; the path of a nested one.
    Search(QStringLiteral("burg"), false, true);
    ClickRow(List(), Item(QStringLiteral("Burgtor")));
    ClickRow(List(), Item(QStringLiteral("Schloss")), Qt::ControlModifier);
    iKeywords->SetText({});
    (void)ChooseFromContextMenu(QStringLiteral("Apply with Path"));
    EXPECT_EQ(Keywords(), "Burgtor; Orte; Deutschland; Schloss");
    // A double click applies the one match; the browser follows the list.
    iKeywords->SetText({});
    ClickRow(List(), Item(QStringLiteral("Schloss")));
    EXPECT_EQ(iThesaurus->GetSelectedEntry()->GetTitle(), QStringLiteral("Schloss"));
    DoubleClickRow(List(), Item(QStringLiteral("Schloss")));
    EXPECT_EQ(Keywords(), "Schloss");
    // A disabled match is never applied, and alone it offers no apply item.
    Search(QString::fromUtf8("vögel"));
    ClickRow(List(), Item(QString::fromUtf8("Vögel")));
    iKeywords->SetText({});
    DoubleClickRow(List(), Item(QString::fromUtf8("Vögel")));
    EXPECT_EQ(Keywords(), "");
    EXPECT_TRUE(ChooseFromContextMenu(QStringLiteral("Apply")).isEmpty());
    // With the field's editor gone, nothing is offered.
    Search(QStringLiteral("katze"));
    ClickRow(List(), Item(QStringLiteral("Katze")));
    iMask.reset();
    iKeywords = nullptr;
    FocusThesaurus();
    EXPECT_TRUE(ChooseFromContextMenu(QStringLiteral("Apply")).isEmpty());
}

TEST_F(ThesaurusSearch, EntriesDeletedOrMovedWhileMatchesAreShownLeaveNoStaleMatch) {
    ASSERT_NE(Start(), nullptr);
    FocusKeywords();
    QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(false);
    Search(QStringLiteral("burg"));
    ASSERT_EQ(Titles(), "Hamburg|Hamburger Burg|Burgtor|Schloss");

    // Deleted in the browser.
    iThesaurus->SelectEntry(Entry(QStringLiteral("Hamburger Burg")));
    ASSERT_TRUE(
        NimbMessage::SendForResult(nullptr, iThesaurus, QVThesaurus2::kCmdDeleteEntry, true));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdDeleteEntry));
    EXPECT_EQ(Titles(), "Hamburg|Burgtor|Schloss");
    EXPECT_EQ(iPanel->GetResults().size(), 3u);

    // Moved: a descending sort (of every level) puts Schloss before the
    // places, and Hamburg before Burgtor.
    iThesaurus->SetSelectionPath({});
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdSortDown));
    Settle();
    EXPECT_EQ(Titles(), "Schloss|Hamburg|Burgtor");

    // Cut with the entry's ancestor: its match goes, the rest applies.
    ClickRow(List(), Item(QStringLiteral("Burgtor")));
    ClickRow(List(), Item(QStringLiteral("Schloss")), Qt::ControlModifier);
    iThesaurus->SelectEntry(Entry(QStringLiteral("Orte")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdCutEntry));
    EXPECT_EQ(Titles(), "Schloss");
    iKeywords->SetText({});
    (void)ChooseFromContextMenu(QStringLiteral("Apply"));
    EXPECT_EQ(Keywords(), "Schloss");

    // A search still running when the subtree it is in goes is not led into
    // it: the tree is now Œuvre, Vögel (Amsel), Säugetiere (Katze, Hund),
    // Schloss, and a first step of two entries leaves the search at Amsel.
    iPanel->SetStepLimit(2);
    Type(QStringLiteral("e"));
    Pause();
    ASSERT_TRUE(iPanel->IsSearching());
    EXPECT_EQ(Titles(), "Œuvre € ß|Vögel");
    iThesaurus->SelectEntry(Entry(QString::fromUtf8("Vögel")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdDeleteEntry));
    EXPECT_EQ(Titles(), "Œuvre € ß");
    Settle();
    EXPECT_EQ(Titles(), "Œuvre € ß|Säugetiere|Katze");

    // A reloaded tree takes every match with the old one.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kMsgReload));
    EXPECT_EQ(Titles(), "");
    EXPECT_TRUE(iPanel->GetResults().empty());
    EXPECT_FALSE(iPanel->IsSearching());
}

TEST_F(ThesaurusSearch, TheDialogListsTheMatchesAndAppliesTheTickedRowsInRowOrder) {
    ASSERT_NE(Start(), nullptr);
    FocusKeywords();
    Search(QStringLiteral("katze"));
    ClickRow(List(), Item(QStringLiteral("Katze")));
    (void)ChooseFromContextMenu(QStringLiteral("Open Selection Dialog..."));
    QVThesaurusSelectionDialog* dialog = iThesaurus->GetSelectionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->GetDialogWindow()->IsVisible());
    EXPECT_EQ(DialogRows(*dialog), "Katze|Säugetiere|Mieze|Mammalia|Säuger");

    // Ticked from the bottom up; applied in the rows' order.
    QTreeWidget* tree = dialog->GetFinderView()->GetTree();
    for (int row : {4, 2, 0}) Tick(tree, tree->topLevelItem(row));
    EXPECT_EQ(DialogRows(*dialog), "[x] Katze|Säugetiere|[x] Mieze|Mammalia|[x] Säuger");
    QWidget* apply = nullptr;
    for (auto* button : dialog->GetDialogWindow()->GetWidget()->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Apply")) apply = button;
    ASSERT_NE(apply, nullptr);
    iApp->SetTarget(dialog->GetFinderView());  // the user is in the dialog
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(Keywords(), "Katze; Mieze; Säuger");
    EXPECT_FALSE(dialog->GetDialogWindow()->IsVisible());

    // Two matches sharing an ancestor show it twice; from the browser, a
    // top-level entry has no path rows.
    Search(QStringLiteral("burg"), false, true);
    ClickRow(List(), Item(QStringLiteral("Hamburger Burg")));
    ClickRow(List(), Item(QStringLiteral("Burgtor")), Qt::ControlModifier);
    (void)ChooseFromContextMenu(QStringLiteral("Open Selection Dialog..."));
    EXPECT_EQ(DialogRows(*dialog),
              "Hamburger Burg|Deutschland|Orte|Burgtor|Deutschland|Orte|alte burg");
    iThesaurus->SelectEntry(Entry(QStringLiteral("Schloss")));
    ASSERT_TRUE(
        NimbMessage::SendForResult(nullptr, iThesaurus, QVThesaurus2::kCmdSelectionDialog, true));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdSelectionDialog));
    EXPECT_EQ(DialogRows(*dialog), "Schloss|Burg");
}

TEST_F(ThesaurusSearch, StructuredKeepsTheTicksAndCheckAllTicksOnlyNewRows) {
    ASSERT_NE(Start(), nullptr);
    FocusKeywords();
    iThesaurus->SelectEntry(Entry(QString::fromUtf8("Säugetiere")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdSelectionDialog));
    QVThesaurusSelectionDialog* dialog = iThesaurus->GetSelectionDialog();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* tree = dialog->GetFinderView()->GetTree();
    Tick(tree, tree->topLevelItem(1));  // Katze
    EXPECT_EQ(DialogRows(*dialog), "Säugetiere|[x] Katze|Hund|Mammalia|Säuger|Mieze");
    Click(dialog->GetStructuredButton());
    EXPECT_EQ(DialogRows(*dialog),
              "<Path>|<Children>|  [x] Katze|  Hund|<Synonyms>|  Mammalia|  Säuger|  Mieze|"
              "Säugetiere");
    // Invert Selection goes into the folders.
    for (auto* button : dialog->GetDialogWindow()->GetWidget()->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Invert Selection"))
            QTest::mouseClick(button, Qt::LeftButton);
    Click(dialog->GetStructuredButton());
    EXPECT_EQ(DialogRows(*dialog),
              "[x] Säugetiere|Katze|[x] Hund|[x] Mammalia|[x] Säuger|[x] Mieze");
    // With "On Start: Check All", the rows of a new entry come ticked; rows
    // that were there keep their ticks.
    Click(dialog->GetCheckAllButton());
    ASSERT_TRUE(dialog->GetCheckAllButton()->IsChecked());
    dialog->SetEntries({Entry(QString::fromUtf8("Säugetiere")), Entry(QStringLiteral("Hund"))});
    EXPECT_EQ(DialogRows(*dialog),
              "[x] Säugetiere|Katze|[x] Hund|[x] Mammalia|[x] Säuger|[x] Mieze|"
              "[x] Hund|[x] Säugetiere|[x] Mammalia|[x] Säuger");
    EXPECT_EQ(dialog->GetText(QStringLiteral(",")).toStdString(),
              "Säugetiere,Hund,Mammalia,Säuger,Mieze,Hund,Säugetiere,Mammalia,Säuger");

    // An entry deleted while the dialog lists it leaves, with its rows.
    iThesaurus->SelectEntry(Entry(QStringLiteral("Katze")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdDeleteEntry));
    EXPECT_EQ(DialogRows(*dialog),
              "[x] Säugetiere|[x] Hund|[x] Mammalia|[x] Säuger|"
              "[x] Hund|[x] Säugetiere|[x] Mammalia|[x] Säuger");
    iThesaurus->SelectEntry(Entry(QString::fromUtf8("Säugetiere")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdDeleteEntry));
    EXPECT_TRUE(dialog->GetEntries().empty());
    EXPECT_EQ(DialogRows(*dialog), "");
    EXPECT_EQ(dialog->GetText(QStringLiteral(",")).toStdString(), "");
}

TEST_F(ThesaurusSearch, TheOptionsOfPanelAndDialogSurviveARestart) {
    ASSERT_NE(Start(), nullptr);
    FocusKeywords();
    Click(iPanel->GetMatchWholeWordButton());
    iThesaurus->SelectEntry(Entry(QString::fromUtf8("Säugetiere")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdSelectionDialog));
    QVThesaurusSelectionDialog* dialog = iThesaurus->GetSelectionDialog();
    ASSERT_NE(dialog, nullptr);
    Click(dialog->GetStructuredButton());
    // Quitting sends the module 'QVsp'; the settings are written to their file.
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kMsgSaveSettings));
    ASSERT_EQ(iApp->GetPrefSpace()->Save(), kNoErr);
    iModule.reset();
    iApp.reset();

    MakeApp();
    ASSERT_NE(Start(), nullptr);
    EXPECT_FALSE(iPanel->GetCaseSensitiveButton()->IsChecked());
    EXPECT_TRUE(iPanel->GetMatchWholeWordButton()->IsChecked());
    FocusKeywords();
    iThesaurus->SelectEntry(Entry(QString::fromUtf8("Säugetiere")));
    ASSERT_TRUE(NimbMessage::Send(nullptr, iThesaurus, QVThesaurus2::kCmdSelectionDialog));
    dialog = iThesaurus->GetSelectionDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->GetStructuredButton()->IsChecked());
    EXPECT_FALSE(dialog->GetCheckAllButton()->IsChecked());
    EXPECT_EQ(DialogRows(*dialog).substr(0, 6), "<Path>");
}
