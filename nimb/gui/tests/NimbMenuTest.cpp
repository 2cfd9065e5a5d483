/*
 * Reads a menu bar from JSON and checks how its items find their handler and how the Qt menus
 * mirror them. An item asks whether it is enabled with a query message, and choosing it sends the
 * command itself; both go to the application unless a focused view's chain takes them. The fixture
 * builds a fresh application and bar for each test. The later tests change menus, submenus and
 * windows after the Qt side exists and compare the QAction lists.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/NimbWindowMenu.h"
#include "nimb/gui/tests/NimbGuiTestSupport.h"

namespace {
// Item positions matter to the tests: in the File menu the separator is item 1 and Exit is item 4,
// and in the bar File is item 0 and Window item 1. In a title such as "$$$/Menu/File=File" the
// part after the equals sign is what is shown.
const char kMenuBar[] = R"({"objects": [
  {"class": "NimbMenuBar", "members": [["iItems", [
    {"class": "NimbMenuItem", "members": [["iText", "File"], ["iSubmenu",
      {"class": "NimbMenu", "members": [["iTitle", "$$$/Menu/File=File"], ["iItems", [
        {"class": "NimbMenuItem", "members": [["iText", "Open Folder..."], ["iCommand", "OFol"],
                                              ["iShortcut", "Ctrl+O"]]},
        {"class": "NimbMenuItem", "members": [["iText", "-"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Mac Roman"], ["iCommand", "RMac"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Unicode"], ["iCommand", "RUni"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Exit"], ["iCommand", "QUIT"]]}]]]}]]},
    {"class": "NimbMenuItem", "members": [["iText", "Window"], ["iSubmenu",
      {"class": "NimbWindowMenu", "members": [["iTitle", "Window"], ["iItems", [
        {"class": "NimbMenuItem", "members": [["iText", "Next"], ["iCommand", "NEXT"]]}]]]}]]}
  ]]]}]})";

// The application at the end of the chain: 'OFol' enabled, 'RMac' and 'RUni'
// enabled with 'RUni' checked (the encoding in use), 'QUIT' disabled.
class TestApp : public NimbApplication {
public:
    bool HandleMessage(NimbMessage& message) override {
        const uint32_t code = message.GetCode();
        // Returning false both for the query and for the command is what leaves Exit disabled. The
        // base class is not asked.
        if (code == FourCC("QUIT")) return false;
        if (code != FourCC("OFol") && code != FourCC("RMac") && code != FourCC("RUni"))
            return NimbApplication::HandleMessage(message);
        if (message.IsEnableQuery()) {
            // The check mark is set while the query is answered, and cleared for the two other
            // commands, so a stale mark disappears. FromMessage can yield null, hence the test.
            if (NimbMenuItem* item = NimbMenuItem::FromMessage(message))
                item->SetChecked(code == FourCC("RUni"));
            return true;
        }
        // Only real commands get this far; queries returned above, so iReceived holds actions
        // alone.
        iReceived.push_back(FourCCText(code));
        return true;
    }
    std::vector<std::string> iReceived;
};

// Owns the application and the menu bar. iFile only points into the bar and dangles once the bar
// is freed.
class NimbMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        iApp = MakeNimb<TestApp>();
        NimbErr err = kNoErr;
        iBar = ReadFirstObject<NimbMenuBar>(kMenuBar, &err);
        ASSERT_EQ(err, kNoErr);
        ASSERT_TRUE(iBar);
        iFile = iBar->GetItem(0)->GetSubmenu();
        ASSERT_TRUE(iFile);
    }
    void TearDown() override {
        // The bar goes first, so that its items are destroyed while the application still exists.
        iBar.reset();
        iApp.reset();
    }
    NimbPtr<TestApp> iApp;
    NimbPtr<NimbMenuBar> iBar;
    NimbMenu* iFile = nullptr;
};
}  // namespace

TEST_F(NimbMenuTest, EnableQuerySetsEnabledStateAndCheckMarks) {
    iFile->FindItem(FourCC("RMac"))->SetChecked(true);  // a stale mark goes
    iFile->UpdateEnabling();
    struct Case {
        const char* command;
        bool enabled;
        bool checked;
    } cases[] = {
        {"OFol", true, false}, {"RMac", true, false}, {"RUni", true, true}, {"QUIT", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // FourCC takes a reference to an array of five chars, four letters and the terminator. The
        // cast turns the plain pointer back into one, so each command in the table must be exactly
        // four characters long.
        NimbMenuItem* item =
            iFile->FindItem(FourCC(reinterpret_cast<const char(&)[5]>(*c.command)));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->IsEnabled(), c.enabled);
        EXPECT_EQ(item->IsChecked(), c.checked);
        // The same two states are checked on the QAction, since that is what the user sees.
        EXPECT_EQ(item->GetAction()->isEnabled(), c.enabled);
        EXPECT_EQ(item->GetAction()->isChecked(), c.checked);
    }
    EXPECT_TRUE(iFile->GetItem(1)->IsSeparator());
    EXPECT_EQ(iFile->GetTitle(), QStringLiteral("File"));
    EXPECT_EQ(iFile->FindItem(FourCC("OFol"))->GetAction()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(iApp->iReceived.empty());  // queries never act
}

TEST_F(NimbMenuTest, CommandGoesToTheFocusedViewsChainElseTheApplication) {
    auto window = MakeNimb<NimbWindow>();
    ASSERT_EQ(window->Init(), kNoErr);
    auto view = MakeNimb<NimbView>();
    ASSERT_EQ(view->Init(), kNoErr);
    NimbView* focused = view.get();
    window->AddSubview(std::move(view));
    CommandRecorder module({FourCC("OFol")});
    // This makes the chain view, window, module. The module takes only 'OFol' and is a local
    // destroyed before the window variable, so the window must be freed before the test ends.
    window->SetNextHandler(&module);

    NimbMenuItem* open = iFile->FindItem(FourCC("OFol"));
    EXPECT_TRUE(open->Choose());
    EXPECT_EQ(iApp->iReceived, std::vector<std::string>{"OFol"});  // nothing focused yet

    focused->Focus();
    EXPECT_TRUE(open->Choose());
    EXPECT_EQ(module.iReceived, std::vector<std::string>{"OFol"});
    // The count is still 1 from the first Choose: the module took the second command and it went
    // no further.
    EXPECT_EQ(iApp->iReceived.size(), 1u);

    EXPECT_FALSE(iFile->FindItem(FourCC("QUIT"))->Choose());  // disabled: not sent
    window.reset();                                           // the target goes with its window
    // With the focused view gone, the target falls back to the application instead of pointing at
    // a freed view.
    EXPECT_EQ(iApp->GetTarget(), iApp.get());
}

TEST_F(NimbMenuTest, WindowsShowTheSharedMenuBar) {
    auto window = MakeNimb<NimbWindow>();
    ASSERT_EQ(window->Init(), kNoErr);
    window->SetMenuBar(iBar.get());
    QMenuBar* qbar = window->GetTopLevel()->findChild<QMenuBar*>();
    ASSERT_TRUE(qbar);
    EXPECT_EQ(qbar->actions().size(), 2);
    auto caption = MakeNimb<NimbMenu>();
    (void)caption->InitMenu(QStringLiteral("Caption"));
    // The Window menu is at index 1, so the new menu takes that place and pushes Window to index
    // 2. The Qt menu bar, already built, must show the same order.
    iBar->InsertMenu(std::move(caption), iBar->IndexOf(NimbMenu::GetWindowMenu()));
    ASSERT_EQ(qbar->actions().size(), 3);
    EXPECT_EQ(qbar->actions().at(1)->text(), QStringLiteral("Caption"));
    EXPECT_EQ(NimbMenuBar::GetMenuBar(), iBar.get());
    iBar.reset();  // a freed menu bar leaves the window without one
    EXPECT_EQ(window->GetMenuBar(), nullptr);
    EXPECT_TRUE(qbar->actions().isEmpty());
}

TEST_F(NimbMenuTest, WindowMenuArrangesShownWindows) {
    NimbMenu* windowMenu = NimbMenu::GetWindowMenu();
    ASSERT_TRUE(windowMenu);
    NimbMenuItem* next = windowMenu->FindItem(NimbWindowMenu::kCmdNext);
    ASSERT_TRUE(next);
    auto first = MakeNimb<NimbWindow>();
    auto second = MakeNimb<NimbWindow>();
    ASSERT_EQ(first->Init(), kNoErr);
    ASSERT_EQ(second->Init(), kNoErr);
    first->SetTitle(QStringLiteral("First"));
    second->SetTitle(QStringLiteral("Second"));
    first->Show();
    EXPECT_FALSE(next->UpdateEnabled());  // one window: nowhere to go
    second->Show();
    EXPECT_EQ(NimbWindow::GetFrontWindow(), second.get());
    // Updating the menu also brings its window entries up to date, with the front window first and
    // checked.
    windowMenu->UpdateEnabling();
    const QList<QAction*> actions = windowMenu->GetQMenu()->actions();
    ASSERT_EQ(actions.size(), 4);  // Next, separator, one entry per window
    EXPECT_EQ(actions.at(2)->text(), QStringLiteral("Second"));
    EXPECT_TRUE(actions.at(2)->isChecked());
    EXPECT_TRUE(next->Choose());
    // With two windows, Next started from Second brings First to the front.
    EXPECT_EQ(NimbWindow::GetFrontWindow(), first.get());
    second.reset();  // a freed window's entry must not be chosen
    actions.at(3)->trigger();
}

// A menu already shown takes items in and out one at a time: the Qt menu
// must follow in order, with separators, submenus, enable states and shortcuts.
TEST_F(NimbMenuTest, ShownMenuFollowsInsertsRemovalsAndSubmenus) {
    // Asking for the Qt menu before any change means that the edits below must be carried into an
    // existing menu.
    QMenu* qmenu = iFile->GetQMenu();
    auto texts = [qmenu] {
        QStringList shown;
        for (QAction* action : qmenu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    };
    ASSERT_EQ(texts(), QStringList({"Open Folder...", "-", "Mac Roman", "Unicode", "Exit"}));

    NimbMenuItem* first = iFile->InsertItem(
        [] {
            auto item = MakeNimb<NimbMenuItem>();
            (void)item->InitItem(QStringLiteral("New"), FourCC("NEWW"));
            item->SetShortcut(QKeySequence("Ctrl+N"));
            return item;
        }(),
        0);
    // Index 4 counts the "New" item just put in front: New, Open Folder..., separator and Mac
    // Roman fill 0 to 3, so this separator lands before Unicode.
    iFile->InsertItem(
        [] {
            auto item = MakeNimb<NimbMenuItem>();
            (void)item->InitItem(QStringLiteral("-"));
            return item;
        }(),
        4);
    NimbMenuItem* last = iFile->AppendItem(QStringLiteral("Recent"), 0);
    // The item is disabled after it joined the menu, so the change has to reach an action that is
    // already shown.
    last->SetEnabled(false);
    EXPECT_EQ(texts(), QStringList({"New", "Open Folder...", "-", "Mac Roman", "-", "Unicode",
                                    "Exit", "Recent"}));
    EXPECT_EQ(qmenu->actions().front()->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_FALSE(qmenu->actions().back()->isEnabled());
    EXPECT_EQ(qmenu->actions().front(), first->GetAction());

    // An item of the menu becomes a submenu: its place shows the submenu.
    auto recent = MakeNimb<NimbMenu>();
    (void)recent->InitMenu(QStringLiteral("Recent"));
    recent->AppendItem(QStringLiteral("a.jpg"), FourCC("OFol"));
    // The raw pointer is kept because the next call moves ownership into the item.
    NimbMenu* submenu = recent.get();
    last->SetSubmenu(std::move(recent));
    // Still 8: the submenu's action takes the place of the item's own action and is not added
    // beside it.
    ASSERT_EQ(qmenu->actions().size(), 8);
    EXPECT_EQ(qmenu->actions().back()->menu(), submenu->GetQMenu());
    // and goes back to a plain item when it is taken away again
    last->SetSubmenu(nullptr);
    ASSERT_EQ(qmenu->actions().size(), 8);
    EXPECT_EQ(qmenu->actions().back(), last->GetAction());
    EXPECT_EQ(qmenu->actions().back()->menu(), nullptr);

    // The higher index is deleted first. Deleting "New" at 0 beforehand would move the added
    // separator from 4 to 3, and index 4 would then be Unicode.
    iFile->DeleteItem(4);
    iFile->DeleteItem(0);
    // Six items are left, so this takes index 5, "Recent". Unlike DeleteItem, RemoveItem hands the
    // item to the caller, which must keep or free it.
    NimbPtr<NimbMenuItem> taken = iFile->RemoveItem(iFile->CountItems() - 1);
    EXPECT_EQ(texts(), QStringList({"Open Folder...", "-", "Mac Roman", "Unicode", "Exit"}));
    // A taken item's action still works, outside the menu.
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->GetMenu(), nullptr);

    // Many items appended to a shown menu arrive all, in order.
    for (int i = 0; i < 300; ++i) iFile->AppendItem(QString::number(i), FourCC("RMac"));
    const QStringList shown = texts();
    // 5 original items and 300 new ones make 305, so the first appended item is at index 5.
    ASSERT_EQ(shown.size(), 305);
    EXPECT_EQ(shown.at(5), QStringLiteral("0"));
    EXPECT_EQ(shown.back(), QStringLiteral("299"));
}
