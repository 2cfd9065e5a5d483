// Every window's menus as the program builds them, with the plug-ins of the
// build's Modules folder loaded, walked the way a user reaches them: the menu
// bar with each window in front, the toolbars' buttons and the context menus
// shown by a right-click. Each enabled item must reach a handler that takes
// it (its enable query and its handler agree). Then the roads of the
// editor's Edit menu (undo of a description insert by Ctrl+Z, cut, copy and
// paste in the focused field), a field's own context menu with Open
// Thesaurus, the description list from the Caption menu, and every window a
// menu item opens, each from its item.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "app/QVApp.h"
#include "app/tests/DeskRoad.h"
#include "app/tests/QVBuiltModules.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardListWin.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryMask.h"
#include "editor/QVHashTextField.h"
#include "editor/QVMacroManager.h"
#include "editor/QVPreviewWin.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "modules/tessily/QVTessily.h"
#include "modules/vigilo/QVVigilo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVBrowserFinderView.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"

namespace {

constexpr int32_t kCaptionField = 1;
constexpr int32_t kAuthorField = 5;

// A look at the screen at this moment, kept when QV_SCREENSHOT_DIR names a
// folder (run under Xvfb with QT_QPA_PLATFORM=xcb to see real windows).
void Keep(const char* name) {
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QTest::qWait(400);
    (void)QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(folder).filePath(QString::fromLatin1(name) + ".png"));
}

uint32_t Code(const char* text) {
    uint32_t code = 0;
    EXPECT_TRUE(FourCCFromText(text, code)) << text;
    return code;
}

QString CodeText(uint32_t code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) text += QChar(char((code >> shift) & 0xff));
    return text;
}

// Commands the walk does not choose, and why: they end the situation the
// walk stands in, or hand a file to the desktop's own programs.
const std::set<QString>& NotChosen() {
    static const std::set<QString> codes = {
        "QUIT",  // ends the program
        "CLOS",  // closes the window in front (its keys are tested with the windows)
        "OpnF",  // opens the picture in the desktop's program
        "AEod",  // the same from the editor
        "SelF",  // shows the file in the desktop's file manager
    };
    return codes;
}

// One item met on the walk: where it is, and what came of choosing it.
struct Met {
    QString path;
    uint32_t command = 0;
    bool enabled = false;
    bool chosen = false;
    bool answered = false;
};

std::string Describe(const std::vector<Met>& items) {
    std::string text;
    for (const Met& item : items)
        text += (item.path + " '" + CodeText(item.command) + "'\n").toStdString();
    return text;
}

// Commands that act and then answer false, as their handlers are built to:
// the description inserts (the editor in front takes them, or the question
// before a batch insert is asked) and a window menu item selecting a window.
const std::set<QString>& AnswerFalseAfterActing() {
    static const std::set<QString> codes = {"clip", "AEil", "AEis", "APfa"};
    return codes;
}

// Chooses an action as a click on it does, and reads what the handler
// answered; an item its own command took away counts as answered.
bool Trigger(QAction* action) {
    QPointer<QAction> alive = action;
    action->trigger();
    NimbMenuItem* item = alive ? NimbMenuItem::FromAction(alive) : nullptr;
    return !alive || !item || item->GetLastAnswer();
}

// Shows a widget's context menu as a right-click does and hands the open
// menu to `inMenu`; the menu is closed after it. Answers whether a menu of
// the program's showed.
bool WithContextMenu(QWidget* widget, const QPoint& at, const std::function<void(QMenu&)>& inMenu) {
    auto shown = std::make_shared<bool>(false);
    QTimer::singleShot(0, widget, [shown, inMenu] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        *shown = true;
        inMenu(*menu);
        if (QApplication::activePopupWidget() == menu) menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    Settle();
    return *shown;
}

// The actions of a shown menu and its submenus, with their paths.
void CollectActions(QMenu& menu, const QString& path,
                    std::vector<std::pair<QString, QPointer<QAction>>>& out) {
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        const QString name = path + action->text();
        if (QMenu* sub = action->menu()) {
            QMetaObject::invokeMethod(sub, "aboutToShow");
            CollectActions(*sub, name + " > ", out);
            continue;
        }
        out.emplace_back(name, action);
    }
}

class MenuWalk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iOldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(iDir.File("data")));
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        NimbWindow::SetModalAnswerer([](NimbWindow&) { return NimbWindow::kResultCancel; });
        QVPageSetupDialog::SetDialogAnswerer(
            [](QVPageSetupDialog::Dialog, QPrinter&) { return false; });
        // Every question put to the user is answered "cancel" and counted:
        // a command that asked one has acted, whatever it answered after.
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request&) {
            ++iAsked;
            return NimbWString();
        });
        NimbWindow::SetModalAnswerer([this](NimbWindow&) {
            ++iAsked;
            return NimbWindow::kResultCancel;
        });
        QVPageSetupDialog::SetDialogAnswerer([this](QVPageSetupDialog::Dialog, QPrinter&) {
            ++iAsked;
            return false;
        });
        QVClipboardMgr::SetNameAsker([this](NimbWString&) {
            ++iAsked;
            return false;
        });
        QVThesaurus2::SetPasswordPrompt([] { return std::optional<QString>(); });
        QVThesaurus2::SetEncodingChooser([](bool) { return std::nullopt; });
        // A dialog no answerer reaches would wait for a user: it is closed
        // and named, so the walk goes on and says where it met one.
        iUnanswered = new QTimer();
        QObject::connect(iUnanswered, &QTimer::timeout, iUnanswered, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The progress window's input blocker waits for no user: it goes
            // once the progress window shows or the run ends, and a busy
            // machine can keep it up past this timer.
            if (modal && modal->objectName() != QStringLiteral("Dummy")) {
                iUnansweredDialogs << modal->windowTitle();
                modal->close();
            }
        });
        iUnanswered->start(1000);
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        // The plug-ins every desk has: their items are walked with the rest.
        iApp->SetModulesFolder(BuiltModulesFolder());
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init'
        QVCopySamplePictures(iDir);
        ASSERT_FALSE(HasFatalFailure());
        Settle();
    }
    void TearDown() override {
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) editors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        Settle();
        if (iApp) iApp->ShutDown();
        iApp.reset();
        NimbAlert::SetDefaultAnswerer({});
        NimbFileDialog::SetAnswerer({});
        // The program put Qt's own dialog there: no later test may meet it.
        NimbFileDialog::SetDefaultAnswerer({});
        NimbWindow::SetModalAnswerer({});
        QVPageSetupDialog::SetDialogAnswerer({});
        QVClipboardMgr::SetNameAsker({});
        QVThesaurus2::SetPasswordPrompt({});
        QVThesaurus2::SetEncodingChooser({});
        delete iUnanswered;
        EXPECT_TRUE(iUnansweredDialogs.isEmpty()) << iUnansweredDialogs.join('\n').toStdString();
        qputenv("XDG_DATA_HOME", iOldDataHome);
    }

    QVGallery* OpenGallery() {
        NimbFile folder(iDir.File("pics"));
        iApp->OpenDocument(&folder);
        Settle();
        return QVGallery::FindGalleryOfFolder(folder);
    }
    QVEditor* OpenEditor(const char* name) {
        NimbFile file(iDir.File(QString("pics/") + name));
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        Settle();
        return editor;
    }
    // The last description holds a caption and an author to insert.
    static void PrepareLastDescription() {
        QVClipboard* last = QVClipboardMgr::GetInstance()->GetLastClipboard();
        ASSERT_NE(last, nullptr);
        for (const int32_t field : {kCaptionField, kAuthorField}) {
            last->SetValueKind(field, 0);
            last->SetInsertMode(field, 0);
        }
        last->SetText(kCaptionField, "Boats in the harbour");
        last->SetText(kAuthorField, "Harbour Press");
    }
    // The widget the user types into: a one-line field or a text view.
    static QWidget* EditWidgetOf(QVEntry& entry) {
        if (QVHashTextField* field = entry.GetTextField()) return field->GetWidget();
        if (NimbTextView* view = entry.GetTextView()) return view->GetWidget();
        return nullptr;
    }

    // Chooses the action; whether its command acted: its handler took it,
    // or it asked the user something (answered "cancel" here).
    // Nullopt when the item, asked again as it is chosen, is disabled by now
    // (an item chosen before changed the situation).
    std::optional<bool> Acted(QAction* action, uint32_t command) {
        // A command an earlier choice took away (the editor stepped on to
        // the last picture) is refused as the choice asks; it is not chosen.
        if (NimbMenuItem* item = NimbMenuItem::FromAction(action)) {
            const bool shown = item->IsEnabled();
            const bool enabled = item->UpdateEnabled();
            item->SetEnabled(shown);
            if (!enabled) return std::nullopt;
        }
        const int asked = iAsked + int(iAlerts.Texts().size());
        const bool answered = Trigger(action);
        return answered || asked != iAsked + int(iAlerts.Texts().size()) ||
               AnswerFalseAfterActing().count(CodeText(command));
    }

    // Walks the menu bar with `window` in front: every item's enable query
    // as the menu asks it before it shows, then every enabled item chosen.
    void WalkMenuBar(NimbWindow& window, const QString& name, std::vector<Met>& met) {
        // Floating windows (the thesaurus) have none: the walk meets their
        // buttons and context menus.
        QMenuBar* bar = window.GetTopLevel()->findChild<QMenuBar*>();
        if (!bar) return;
        std::vector<std::pair<QString, QPointer<QAction>>> actions;
        for (QAction* top : bar->actions()) {
            QMenu* menu = top->menu();
            if (!menu) continue;
            Activate(window);
            menu->popup(window.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
            std::vector<std::pair<QString, QPointer<QAction>>> here;
            CollectActions(*menu, name + ": " + top->text() + " > ", here);
            for (auto& [path, action] : here) {
                NimbMenuItem* item = NimbMenuItem::FromAction(action);
                if (!item) continue;
                Met entry{path, item->GetCommand(), action->isEnabled()};
                met.push_back(entry);
                if (entry.enabled) actions.emplace_back(path, action);
            }
            menu->hide();
            Settle();
        }
        for (auto& [path, action] : actions) {
            if (!action) continue;
            NimbMenuItem* item = NimbMenuItem::FromAction(action);
            if (!item || NotChosen().count(CodeText(item->GetCommand()))) continue;
            if (window.GetTopLevel() && window.IsVisible()) Activate(window);
            const uint32_t command = item->GetCommand();
            // A window menu item brings its window forward: the walk goes on
            // with this one in front.
            const std::optional<bool> answered = Acted(action, command);
            Settle();
            for (Met& entry : met)
                if (entry.path == path && entry.command == command) {
                    entry.chosen = answered.has_value();
                    entry.answered = answered.value_or(false);
                }
        }
    }

    // Every enabled item of the menu a right-click at `at` shows, each chosen
    // in a menu of its own.
    void WalkContextMenu(QWidget* widget, const QPoint& at, const QString& name,
                         std::vector<Met>& met) {
        ASSERT_NE(widget, nullptr) << name.toStdString();
        QStringList enabled;
        const bool shown = WithContextMenu(widget, at, [&](QMenu& menu) {
            std::vector<std::pair<QString, QPointer<QAction>>> actions;
            CollectActions(menu, name + " > ", actions);
            for (auto& [path, action] : actions) {
                NimbMenuItem* item = NimbMenuItem::FromAction(action);
                met.push_back({path, item ? item->GetCommand() : 0, action->isEnabled()});
                if (action->isEnabled() && item && !NotChosen().count(CodeText(item->GetCommand())))
                    enabled << path;
            }
        });
        EXPECT_TRUE(shown) << name.toStdString() << ": no menu";
        for (const QString& path : enabled) {
            (void)WithContextMenu(widget, at, [&](QMenu& menu) {
                std::vector<std::pair<QString, QPointer<QAction>>> actions;
                CollectActions(menu, name + " > ", actions);
                for (auto& [found, action] : actions) {
                    if (found != path || !action) continue;
                    NimbMenuItem* item = NimbMenuItem::FromAction(action);
                    const uint32_t command = item ? item->GetCommand() : 0;
                    const std::optional<bool> answered = Acted(action, command);
                    for (Met& entry : met)
                        if (entry.path == path && entry.command == command) {
                            entry.chosen = answered.has_value();
                            entry.answered = answered.value_or(false);
                        }
                    break;
                }
            });
        }
    }

    // The toolbar buttons of a window: each one's command, sent its way as
    // the button sends it, must find a handler that takes it.
    static void WalkButtons(NimbView& view, const QString& name, std::vector<Met>& met) {
        for (NimbView* subview : view.GetSubviews()) {
            if (auto* button = dynamic_cast<NimbButton*>(subview);
                button && button->GetCommand() != 0 && button->IsVisible()) {
                NimbMessage query(button->GetCommand(), button);
                query.SetEnableQuery(true);
                const bool enabled = button->SendToHandler(query);
                met.push_back({name + " button " + button->GetTitle(), button->GetCommand(),
                               enabled, enabled, enabled});
            }
            WalkButtons(*subview, name, met);
        }
    }

    QVTestDir iDir;
    QByteArray iOldDataHome;
    QTimer* iUnanswered = nullptr;
    int iAsked = 0;
    QStringList iUnansweredDialogs;
    QVPluginResourcesGuard iPluginResources;  // outlives the program that loads the plug-ins
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
};

}  // namespace

TEST_F(MenuWalk, EveryEnabledItemOfEveryWindowReachesAHandlerThatTakesIt) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    ASSERT_EQ(pictures->GetCount(), 3);
    // A picture selected in the gallery opens in an editor that steps
    // through the folder.
    Activate(*gallery->GetGalleryWindow());
    gallery->ClickSelect(pictures->GetItem(1), false);
    gallery->GetGalleryView()->Focus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    QVEditor* editor = QVEditorMgr::GetInstance()->FindEditorForAsset(pictures->GetItem(1));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgShowPreview));
    Settle();
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    NimbPtr<NimbModule> largeText =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode, -1);
    auto* textModule = dynamic_cast<QVCaptionEdit*>(largeText.get());
    ASSERT_NE(textModule, nullptr);
    QVThesaurus2* thesaurus = QVThesaurus2::GetInstance();
    ASSERT_NE(thesaurus, nullptr);
    thesaurus->ShowWindow();
    Settle();

    std::vector<Met> met;
    struct Window {
        const char* name;
        NimbWindow* window;
    } const windows[] = {
        // Choosing items changes the situation (the editor steps to the next
        // picture): each window's items are asked before its walk chooses.
        {"editor", editor->GetEditorWindow()},
        {"preview", editor->GetPreview()},
        {"gallery", gallery->GetGalleryWindow()},
        {"main window", iApp->GetMainWindow()},
        {"large-text window", textModule->GetWindow()},
        {"thesaurus window", thesaurus->GetWindow()},
    };
    for (const Window& window : windows) {
        SCOPED_TRACE(window.name);
        ASSERT_NE(window.window, nullptr);
        if (!window.window->IsVisible()) window.window->Show();
        WalkButtons(*window.window, window.name, met);
        WalkMenuBar(*window.window, window.name, met);
    }

    // The context menus, where a right-click shows them.
    Activate(*editor->GetEditorWindow());
    QWidget* field = EditWidgetOf(*caption);
    ASSERT_NE(field, nullptr);
    WalkContextMenu(field, field->rect().center(), "editor field", met);
    // The window's own area: the widget of the window's content that shows
    // a menu of its own.
    QWidget* content = nullptr;
    for (QWidget* widget : editor->GetEditorWindow()->GetTopLevel()->findChildren<QWidget*>())
        if (!content && widget->contextMenuPolicy() == Qt::CustomContextMenu &&
            NimbView::FromWidget(widget) == editor->GetEditorWindow())
            content = widget;
    WalkContextMenu(content, QPoint(2, 2), "editor window", met);

    Activate(*gallery->GetGalleryWindow());
    gallery->ClickSelect(pictures->GetItem(0), false);
    Settle();
    QWidget* grid = gallery->GetGalleryView()->GetWidget();
    WalkContextMenu(grid, QPoint(20, 20), "gallery", met);

    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    auto* tree = qobject_cast<QTreeWidget*>(browser->GetFinderView()->GetWidget());
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    tree->setCurrentItem(tree->topLevelItem(0));
    WalkContextMenu(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center(),
                    "file browser", met);

    Activate(*thesaurus->GetWindow());
    QVBrowserView* terms = thesaurus->GetThesaurusView();
    ASSERT_NE(terms, nullptr);
    QWidget* column = terms->GetColumnFinderView(0)->GetWidget();
    auto* columnTree = qobject_cast<QTreeWidget*>(column);
    ASSERT_NE(columnTree, nullptr);
    WalkContextMenu(columnTree->viewport(), QPoint(20, 10), "thesaurus", met);

    // What the README names, enabled where it says: in each window, in the
    // situation of this walk (a gallery with a picture selected, an editor
    // on a picture, unchanged). Among them the windows of the Edit and Window
    // menus: Find and Replace, Vigilo, the thesaurus and the macros.
    struct Named {
        const char* where;
        const char* command;
    } const named[] = {
        {"main window", "OFol"},  {"main window", "OPic"},  {"main window", "PREF"},
        {"main window", "ABUT"},  {"gallery", "DS80"},      {"gallery", "D200"},
        {"gallery", "SrtN"},      {"gallery", "PRIT"},      {"gallery", "MPRT"},
        {"gallery", "APea"},      {"editor", "AEil"},       {"editor", "AEsl"},
        {"editor", "APne"},       {"editor", "APpr"},       {"editor", "PRIT"},
        {"editor", "APea"},       {"editor", "APsa"},       {"preview", "PRIT"},
        {"editor field", "AEth"}, {"editor field", "RmSp"}, {"editor window", "AEsp"},
        {"gallery", "AMed"},      {"editor", "AMed"},       {"editor", "FRop"},
        {"gallery", "VGsh"},      {"main window", "AEth"},  {"main window", "MShw"},
    };
    for (const Named& row : named) {
        const QString prefix = QString::fromLatin1(row.where);
        const auto found = std::find_if(met.begin(), met.end(), [&](const Met& item) {
            return item.command == Code(row.command) &&
                   (item.path.startsWith(prefix + ":") || item.path.startsWith(prefix + " >"));
        });
        ASSERT_NE(found, met.end()) << row.where << " has no '" << row.command << "'";
        EXPECT_TRUE(found->enabled) << found->path.toStdString();
    }

    // No item of the menu bar is greyed in every window, but those that
    // need an edit first (the roads below make one) and Find Next, which
    // needs a search.
    const std::set<QString> needAnEdit = {"uMI+", "rMI+", "COPY", "PAST", "SAVE", "RVSA", "next"};
    std::map<QString, bool> enabledSomewhere;
    for (const Met& item : met) {
        const qsizetype colon = item.path.indexOf(": ");
        if (colon < 0 || item.path.contains(" button ")) continue;
        const QString where = item.path.mid(colon + 2) + " '" + CodeText(item.command) + "'";
        enabledSomewhere[where] = enabledSomewhere[where] || item.enabled;
    }
    QStringList greyed;
    for (const auto& [where, enabled] : enabledSomewhere)
        if (!enabled && !needAnEdit.count(where.right(5).left(4))) greyed << where;
    EXPECT_TRUE(greyed.isEmpty()) << "greyed in every window:\n" << greyed.join('\n').toStdString();

    std::vector<Met> unanswered, chosen;
    for (const Met& item : met) {
        if (item.chosen) chosen.push_back(item);
        if (item.enabled && item.chosen && !item.answered) unanswered.push_back(item);
    }
    EXPECT_FALSE(chosen.empty());
    EXPECT_TRUE(unanswered.empty()) << "enabled, but no handler took them:\n"
                                    << Describe(unanswered);
}

namespace {

// The Edit menu item of a command as the menu shows it: asked first, as the
// menu asks every item before it opens.
QAction* ShownAction(NimbWindow& window, uint32_t command) {
    NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
    if (!item) return nullptr;
    Activate(window);
    QMenu* menu = item->GetMenu()->GetQMenu();
    menu->popup(window.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
    QAction* action = item->GetAction();
    const bool enabled = action->isEnabled();
    menu->hide();
    Settle();
    // Closing the menu enables its items again for their shortcuts; the
    // answer it showed is what the test reads.
    action->setEnabled(enabled);
    return action;
}

bool ShownEnabled(NimbWindow& window, uint32_t command) {
    QAction* action = ShownAction(window, command);
    EXPECT_NE(action, nullptr) << CodeText(command).toStdString();
    const bool enabled = action && action->isEnabled();
    if (action) action->setEnabled(true);
    return enabled;
}

}  // namespace

TEST_F(MenuWalk, CtrlZUndoesADescriptionInsertInOneStepAndCtrlShiftZRedoesIt) {
    PrepareLastDescription();
    QVEditor* editor = OpenEditor("harbour.jpg");
    ASSERT_NE(editor, nullptr);
    NimbWindow& window = *editor->GetEditorWindow();
    QVEntry* caption = editor->FindEntry(kCaptionField);
    QVEntry* author = editor->FindEntry(kAuthorField);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(author, nullptr);
    const QString captionBefore = caption->GetText();
    const QString authorBefore = author->GetText();
    ASSERT_NE(captionBefore, "Boats in the harbour");
    EXPECT_FALSE(ShownEnabled(window, NimbView::kCmdUndo)) << "nothing to undo yet";

    Activate(window);
    QWidget* field = EditWidgetOf(*caption);
    ASSERT_NE(field, nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);  // Insert Last
    Settle();
    ASSERT_EQ(caption->GetText(), "Boats in the harbour");
    ASSERT_EQ(author->GetText(), "Harbour Press");
    Keep("insert-last");
    EXPECT_TRUE(ShownEnabled(window, NimbView::kCmdUndo));
    EXPECT_FALSE(ShownEnabled(window, NimbView::kCmdRedo));

    // One Ctrl+Z takes the whole insert back, in both fields.
    Activate(window);
    field->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(caption->GetText(), captionBefore);
    EXPECT_EQ(author->GetText(), authorBefore);
    Keep("insert-undone-by-ctrl-z");
    EXPECT_FALSE(ShownEnabled(window, NimbView::kCmdUndo));
    EXPECT_TRUE(ShownEnabled(window, NimbView::kCmdRedo));

    Activate(window);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z,
                    Qt::ControlModifier | Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(caption->GetText(), "Boats in the harbour");
    EXPECT_EQ(author->GetText(), "Harbour Press");

    // Typing is undone the same way, from the field the user types in.
    Activate(window);
    field->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), " at dawn");
    Settle();
    EXPECT_EQ(caption->GetText(), "Boats in the harbour at dawn");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(caption->GetText(), "Boats in the harbour");
    EXPECT_TRUE(editor->IsModified());
}

TEST_F(MenuWalk, EditMenuCutsCopiesPastesDeletesAndSelectsInTheFocusedField) {
    QVEditor* editor = OpenEditor("market.jpg");
    ASSERT_NE(editor, nullptr);
    NimbWindow& window = *editor->GetEditorWindow();
    // A one-line field and a text view.
    for (const int32_t fieldId : {kAuthorField, kCaptionField}) {
        SCOPED_TRACE(fieldId);
        QVEntry* entry = editor->FindEntry(fieldId);
        ASSERT_NE(entry, nullptr);
        QWidget* field = EditWidgetOf(*entry);
        ASSERT_NE(field, nullptr);
        auto* line = qobject_cast<QLineEdit*>(field);
        auto* view = qobject_cast<QPlainTextEdit*>(field);
        ASSERT_TRUE(line || view);
        const auto selected = [&] {
            return line ? line->selectedText() : view->textCursor().selectedText();
        };
        const auto select = [&](int start, int end) {
            if (line) {
                line->setSelection(start, end - start);
                return;
            }
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
        };
        const auto focus = [&] {
            Activate(window);
            field->setFocus();
        };
        const auto choose = [&](uint32_t command) {
            QAction* action = ShownAction(window, command);
            ASSERT_NE(action, nullptr);
            ASSERT_TRUE(action->isEnabled()) << CodeText(command).toStdString();
            focus();
            EXPECT_TRUE(Trigger(action)) << CodeText(command).toStdString();
            Settle();
        };
        focus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, "Stalls at noon");
        Settle();
        ASSERT_EQ(entry->GetText(), "Stalls at noon");
        select(0, 0);
        QApplication::clipboard()->clear();
        // Nothing selected, nothing on the clipboard: only Select All can act.
        struct Enabled {
            const char* command;
            bool enabled;
        } const before[] = {
            {"CUT ", false}, {"COPY", false}, {"PAST", false}, {"DELE", false}, {"SSAL", true}};
        for (const Enabled& row : before) {
            focus();
            EXPECT_EQ(ShownEnabled(window, Code(row.command)), row.enabled) << row.command;
        }

        choose(NimbView::kCmdSelectAll);
        EXPECT_EQ(selected(), "Stalls at noon");
        choose(NimbView::kCmdCopy);
        EXPECT_EQ(QApplication::clipboard()->text(), "Stalls at noon");
        choose(NimbView::kCmdClear);
        EXPECT_EQ(entry->GetText(), "");
        choose(NimbView::kCmdPaste);
        EXPECT_EQ(entry->GetText(), "Stalls at noon");
        select(0, 6);
        choose(NimbView::kCmdCut);
        EXPECT_EQ(QApplication::clipboard()->text(), "Stalls");
        EXPECT_EQ(entry->GetText(), " at noon");
        // What the menu changed is undone like typing.
        focus();
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        Settle();
        EXPECT_EQ(entry->GetText(), "Stalls at noon");
    }
}

TEST_F(MenuWalk, ARightClickOnAFieldOrItsLabelShowsTheEntryMenuAndOpensTheThesaurus) {
    QVEditor* editor = OpenEditor("summit.jpg");
    ASSERT_NE(editor, nullptr);
    Activate(*editor->GetEditorWindow());
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    QWidget* field = EditWidgetOf(*caption);
    ASSERT_NE(field, nullptr);
    QWidget* label = nullptr;
    for (QWidget* child : caption->GetWidget()->findChildren<QWidget*>())
        if (child != field && !child->isAncestorOf(field) && child->isVisible() &&
            QString(child->metaObject()->className()) == "QLabel")
            label = child;
    ASSERT_NE(label, nullptr);

    const QStringList entryItems = {"Remove redundant spaces", "Sort descending", "Sort ascending",
                                    "Open Thesaurus"};
    for (QWidget* where : {static_cast<QWidget*>(field), label}) {
        SCOPED_TRACE(where == field ? "field" : "label");
        QStringList texts;
        EXPECT_TRUE(WithContextMenu(where, where->rect().center(), [&](QMenu& menu) {
            for (QAction* action : menu.actions())
                if (!action->isSeparator()) texts << action->text();
        }));
        for (const QString& text : entryItems)
            EXPECT_TRUE(texts.contains(text)) << texts.join(", ").toStdString();
        // The program's menu, not Qt's text menu (which begins with its own Undo).
        EXPECT_FALSE(texts.filter(QRegularExpression("^&Undo")).size() > 0)
            << texts.join(", ").toStdString();
    }

    QVThesaurus2* thesaurus = QVThesaurus2::GetInstance();
    ASSERT_NE(thesaurus, nullptr);
    ASSERT_TRUE(!thesaurus->GetWindow() || !thesaurus->GetWindow()->IsVisible());
    EXPECT_TRUE(WithContextMenu(field, field->rect().center(), [&](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->text() == "Open Thesaurus") {
                menu.setActiveAction(action);
                Keep("field-context-menu");
                QTest::keyClick(&menu, Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << "no Open Thesaurus";
    }));
    ASSERT_NE(thesaurus->GetWindow(), nullptr);
    EXPECT_TRUE(thesaurus->GetWindow()->IsVisible());
    Keep("thesaurus-from-field-menu");
}

TEST_F(MenuWalk, TheCaptionMenuOpensTheDescriptionList) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), QVEditor::kMsgEditDescriptions);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetText(), "Description list...");
    // From the gallery in front and from an editor in front.
    QVEditor* editor = OpenEditor("harbour.jpg");
    ASSERT_NE(editor, nullptr);
    for (NimbWindow* window :
         {static_cast<NimbWindow*>(gallery->GetGalleryWindow()), editor->GetEditorWindow()}) {
        if (QVClipboardListWin* list = descriptions->GetListWindow()) list->hide();
        QAction* action = ShownAction(*window, QVEditor::kMsgEditDescriptions);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_TRUE(Trigger(action));
        Settle();
        ASSERT_NE(descriptions->GetListWindow(), nullptr);
        EXPECT_TRUE(descriptions->GetListWindow()->isVisible());
    }
    Keep("description-list");
}

TEST_F(MenuWalk, EveryWindowOfAMenuItemOpensFromItWithNoEditorOpen) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 0);
    NimbWindow& front = *gallery->GetGalleryWindow();
    NimbMenu* windowMenu = NimbMenu::GetWindowMenu();
    ASSERT_NE(windowMenu, nullptr);
    QString modalTitle;
    NimbWindow::SetModalAnswerer([&modalTitle](NimbWindow& window) {
        modalTitle = window.GetTitle();
        return NimbWindow::kResultCancel;
    });
    struct Opens {
        const char* title;
        NimbMenu* menu;  // where its item is
        uint32_t command;
        bool modal;
    } const rows[] = {
        {"Thesaurus", windowMenu, QVEntry::kCmdOpenThesaurus, false},
        {"Vigilo", windowMenu, QVVigilo::kCmdShowWindow, false},
        {"Macros", windowMenu, QVMacroManager::kCmdShowWindow, false},
        {"Find", NimbMenuBar::GetMenuBar(), QVTessily::kCmdOpen, false},
        {"Description List", NimbMenuBar::GetMenuBar(), QVEditor::kMsgEditDescriptions, false},
        {"Preferences", NimbMenuBar::GetMenuBar(), Code("PREF"), true},
    };
    const auto shownWithTitle = [](const QString& title) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == title) return true;
        return false;
    };
    for (const Opens& row : rows) {
        SCOPED_TRACE(row.title);
        const QString title = QString::fromUtf8(row.title);
        ASSERT_FALSE(shownWithTitle(title));
        NimbMenuItem* item = FindCommand(row.menu, row.command);
        ASSERT_NE(item, nullptr) << "no menu item";
        // Shown first, as the user opens the menu, then chosen.
        Activate(front);
        QMenu* menu = item->GetMenu()->GetQMenu();
        menu->popup(front.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(item->GetAction()->isEnabled());
        menu->hide();
        modalTitle.clear();
        EXPECT_TRUE(Trigger(item->GetAction()));
        Settle();
        if (row.modal)
            EXPECT_EQ(modalTitle, title);
        else
            EXPECT_TRUE(shownWithTitle(title));
        Keep((QStringLiteral("opened-") + title.toLower().replace(' ', '-')).toUtf8().constData());
    }
}
