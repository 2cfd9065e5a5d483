// The program's windows at a desk, with real key events on the window in
// front: every document window carries the menu bar and no key in it is
// given twice; Escape leaves the gallery and the main window alone; in an
// editor Ctrl+S saves, Ctrl+W and Escape close it asking first, and the
// next and previous keys step through the folder; the editor's mask scrolls
// in a small window, and the wheel scrolls a caption field before the mask;
// a shortcut reaches the gallery right after a batch insert; Open Item
// says why the desktop did not open a picture; opening windows leaves no
// stray top-level window; the program's keys win over a text field's own.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <map>

#include "app/QVApp.h"
#include "app/QVMainWindow.h"
#include "app/tests/DeskRoad.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetSupplier.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPreviewWin.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVShell.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVWheel.h"
#include "tests/support/QVXmpBombs.h"
#include "thesaurus/QVThesaurus2.h"

namespace {

constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;
constexpr int32_t kDateCreatedField = 11;

// A key typed into the window: into its focused widget when it has one.
void Press(NimbWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Activate(window);
    QWidget* top = window.GetTopLevel();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, key, modifiers);
    Settle();
}

// Every key sequence a window answers, with where it comes from, for the
// sequences given more than once: the menu bar's menus (submenus too), the
// actions of its widgets and its shortcut objects.
std::map<QString, QStringList> DuplicateShortcuts(QWidget& top) {
    std::map<QString, QStringList> owners;
    std::vector<const QAction*> seen;
    std::function<void(QAction*, const QString&)> visit = [&](QAction* action,
                                                              const QString& path) {
        if (std::find(seen.begin(), seen.end(), action) != seen.end()) return;
        seen.push_back(action);
        const QString name = path + action->text();
        if (QMenu* menu = action->menu()) {
            for (QAction* inner : menu->actions()) visit(inner, name + " > ");
            return;
        }
        for (const QKeySequence& keys : action->shortcuts())
            owners[keys.toString(QKeySequence::PortableText)] << name;
    };
    for (QMenuBar* bar : top.findChildren<QMenuBar*>())
        for (QAction* action : bar->actions()) visit(action, QString());
    QList<QWidget*> widgets = top.findChildren<QWidget*>();
    widgets << &top;
    for (QWidget* widget : widgets)
        if (!qobject_cast<QMenuBar*>(widget) && !qobject_cast<QMenu*>(widget))
            for (QAction* action : widget->actions()) visit(action, "widget: ");
    for (QShortcut* shortcut : top.findChildren<QShortcut*>())
        owners[shortcut->key().toString(QKeySequence::PortableText)] << "shortcut object";
    std::map<QString, QStringList> duplicates;
    for (const auto& [keys, names] : owners)
        if (names.size() > 1) duplicates[keys] = names;
    return duplicates;
}

std::string Describe(const std::map<QString, QStringList>& duplicates) {
    std::string text;
    for (const auto& [keys, names] : duplicates)
        text += keys.toStdString() + ": " + names.join(", ").toStdString() + "\n";
    return text;
}

QString IptcByExiftool(const QString& path, const QString& tag) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:" + tag, path});
    if (!tool.waitForFinished(60000)) return QStringLiteral("<exiftool did not finish>");
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    if (results.size() != 1) return QStringLiteral("<no answer>");
    return results[0].toObject()[tag].toString();
}
QString CaptionByExiftool(const QString& path) { return IptcByExiftool(path, "Caption-Abstract"); }
QString HeadlineByExiftool(const QString& path) { return IptcByExiftool(path, "Headline"); }

// Top-level widgets on show that are no window of the program (a view's
// widget shown before a superview took it shows as a window of its own).
QStringList StrayWindows() {
    QStringList stray;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<QMenu*>(widget)) continue;
        auto* window = dynamic_cast<NimbWindow*>(NimbView::FromWidget(widget));
        if (!window || window->GetTopLevel() != widget)
            stray << QStringLiteral("%1 %2x%3 at %4,%5")
                         .arg(QString::fromLatin1(widget->metaObject()->className()))
                         .arg(widget->width())
                         .arg(widget->height())
                         .arg(widget->x())
                         .arg(widget->y());
    }
    return stray;
}

// Painting warnings Qt gives while a test runs (a painter left active when
// a window's backing store ends its paint).
QStringList& PaintWarnings() {
    static QStringList warnings;
    return warnings;
}
QtMessageHandler gPreviousHandler = nullptr;
void CatchPaintWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains("QBackingStore::endPaint") || text.contains("QPainter::begin"))
        PaintWarnings() << text;
    if (gPreviousHandler) gPreviousHandler(type, context, text);
}

class DeskWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        PaintWarnings().clear();
        // Qt's own handler goes next: one that a program started earlier in
        // this process left in front would hand messages back to this one.
        qInstallMessageHandler(nullptr);
        gPreviousHandler = qInstallMessageHandler(&CatchPaintWarnings);
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        PrepareFolders();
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
        NimbFileDialog::SetDefaultAnswerer({});
        NimbWindow::SetModalAnswerer({});
        qInstallMessageHandler(gPreviousHandler);
        EXPECT_TRUE(PaintWarnings().isEmpty()) << PaintWarnings().join('\n').toStdString();
    }

    // Before start-up: a fixture puts what it needs in the application's folders.
    virtual void PrepareFolders() {}
    QVGallery* OpenGallery() {
        NimbFile folder(iDir.File("pics"));
        iApp->OpenDocument(&folder);
        Settle();
        return QVGallery::FindGalleryOfFolder(folder);
    }
    static QVEditor* OpenEditor(const QString& path) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        Settle();
        return editor;
    }
    static void EditCaption(QVEditor& editor, const QString& text) {
        QVEntry* caption = editor.FindEntry(kCaptionField);
        ASSERT_NE(caption, nullptr);
        caption->SetText(text);
        editor.NoteEntryChanged(caption);
        ASSERT_TRUE(editor.IsModified());
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
};

}  // namespace

TEST_F(DeskWindowsTest, EveryDocumentWindowHasTheMenuBarAndNoKeyTwice) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVEditor* editor = OpenEditor(iDir.File("pics/harbour.jpg"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgShowPreview));
    Settle();
    NimbPtr<NimbModule> largeText =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode, -1);
    auto* textModule = dynamic_cast<QVCaptionEdit*>(largeText.get());
    ASSERT_NE(textModule, nullptr);

    struct Kind {
        const char* name;
        NimbWindow* window;
    } const kinds[] = {
        {"main window", iApp->GetMainWindow()},         {"gallery", gallery->GetGalleryWindow()},
        {"editor", editor->GetEditorWindow()},          {"preview", editor->GetPreview()},
        {"large-text window", textModule->GetWindow()},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_NE(kind.window, nullptr);
        EXPECT_EQ(kind.window->GetMenuBar(), NimbMenuBar::GetMenuBar());
        QWidget* top = kind.window->GetTopLevel();
        ASSERT_NE(top, nullptr);
        QMenuBar* bar = top->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_GE(bar->actions().size(), 6);
        const auto duplicates = DuplicateShortcuts(*top);
        EXPECT_TRUE(duplicates.empty()) << Describe(duplicates);
    }

    // The keys of the pairs that clashed: one keeps it, the other has its own.
    struct Key {
        const char* command;
        const char* keys;
    } const keys[] = {
        {"rMI+", "Ctrl+Shift+Z"}, {"RVSA", "Ctrl+Alt+Z"}, {"APpr", "Ctrl+Shift+P"},
        {"MPRT", "Ctrl+Alt+P"},   {"AMed", "Ctrl+D"},     {"OpnF", "Ctrl+E"},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.command);
        uint32_t command = 0;
        ASSERT_TRUE(FourCCFromText(key.command, command));
        NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetShortcut().toString(QKeySequence::PortableText), key.keys);
    }
    // Separators show as lines, not as the "-" that marks them.
    for (QAction* action :
         iApp->GetMainWindow()->GetTopLevel()->findChild<QMenuBar*>()->actions()) {
        for (QAction* inner : action->menu()->actions()) {
            if (inner->isSeparator()) {
                EXPECT_TRUE(inner->text().isEmpty());
            }
        }
    }
}

TEST_F(DeskWindowsTest, EscapeClosesNeitherTheGalleryNorTheMainWindow) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVGalleryWin* window = gallery->GetGalleryWindow();
    Press(*window, Qt::Key_Escape);
    EXPECT_EQ(QVGallery::CountGalleries(), 1);
    EXPECT_TRUE(window->IsVisible());

    NimbWindow* main = iApp->GetMainWindow();
    Press(*main, Qt::Key_Escape);
    EXPECT_TRUE(main->IsVisible());
    EXPECT_FALSE(iApp->IsQuitting());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// Edit > Update All (Ctrl+U in the gallery) reads again a picture another
// program rewrote in place (a copy over it, which the folder's watch does
// not report): its record and caption mark are the file's, and so is what an
// editor opened afterwards shows.
TEST_F(DeskWindowsTest, UpdateAllReadsAgainAPictureCopiedOverBehindTheGallery) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    QVAsset* summit = nullptr;
    for (int32_t i = 0; i < pictures->GetCount(); ++i)
        if (pictures->GetItem(i)->GetName() == "summit.jpg") summit = pictures->GetItem(i);
    ASSERT_NE(summit, nullptr);
    ASSERT_NE(summit->GetAnpaInfo(), nullptr);
    EXPECT_EQ(summit->GetAnpaInfo()->GetCaption(), QString());
    EXPECT_EQ(summit->GetCaptionStatus(), QVCaptionStatus::kNone);

    const QString path = iDir.File("pics/summit.jpg");
    ASSERT_EQ(QProcess::execute("cp", {iDir.File("pics/harbour.jpg"), path}), 0);
    Press(*gallery->GetGalleryWindow(), Qt::Key_U, Qt::ControlModifier);
    const QString caption = QStringLiteral("Fishing boats return to the harbour at dawn.");
    ASSERT_NE(summit->GetAnpaInfo(), nullptr);
    EXPECT_EQ(summit->GetAnpaInfo()->GetCaption(), caption);
    EXPECT_EQ(summit->GetCaptionStatus(), QVCaptionStatus::kByOthers);
    QVEditor* editor = OpenEditor(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->FindEntry(kCaptionField)->GetText(), caption);
}

// Right after a run that ends without a message (a batch insert into two
// pictures) a shortcut reaches the window in front without a click.
TEST_F(DeskWindowsTest, KeysReachTheGalleryRightAfterABatchInsert) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    ASSERT_EQ(pictures->GetCount(), 3);
    gallery->ClickSelect(pictures->GetItem(0), false);
    gallery->ClickSelect(pictures->GetItem(1), true);
    ASSERT_EQ(pictures->GetMarkedCount(), 2);
    QVClipboard* last = QVClipboardMgr::GetInstance()->GetLastClipboard();
    ASSERT_NE(last, nullptr);
    last->SetValueKind(kHeadlineField, 0);
    last->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    last->SetText(kHeadlineField, "Ferry leaving");
    QVGalleryWin* window = gallery->GetGalleryWindow();
    Activate(*window);

    // The run lets events in when it starts (its clock stands well past its
    // event interval) and never shows its dialog (no time passes).
    NimbSystem::SetTickSource([] { return 1000000u; });
    struct ClockBack {
        ~ClockBack() { NimbSystem::SetTickSource({}); }
    } clockBack;
    // Under X11 the question before the run takes the activation and goes;
    // the window system's activation of the gallery then arrives while the
    // run is under way, and Qt hands it on to the run's modal window, which
    // is never mapped and never takes it. The run is left with no window of
    // the program active, as here, where no window manager activates the
    // gallery again once the question window is gone.
    bool leftInactive = false;
    QTimer::singleShot(0, [&leftInactive] {
        if (!QApplication::activeModalWidget()) return;  // not under way
        {
            QWidget question(nullptr, Qt::Dialog);
            question.show();
            if (!QTest::qWaitForWindowActive(&question, 5000)) return;
        }
        QCoreApplication::processEvents();
        leftInactive = !QGuiApplication::focusWindow() && !QApplication::activeWindow();
    });
    NimbMenu menu;
    (void)menu.InitMenu({});
    gallery->BuildContextMenu(menu);
    NimbMenuItem* insert = menu.FindItem(QVEditor::kMsgInsertLast);
    ASSERT_NE(insert, nullptr);
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    insert->GetAction()->trigger();
    Settle();
    ASSERT_TRUE(leftInactive) << "the run processed events under its modal window";
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();  // the question only
    if (QVTestDir::HasTool("exiftool")) {
        for (int i : {0, 1})
            EXPECT_EQ(HeadlineByExiftool(pictures->GetItem(i)->GetPath()), "Ferry leaving");
    }

    // No click first: the key goes to the window as the run left it.
    QTest::keyClick(window->GetTopLevel(), Qt::Key_W, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(QVGallery::CountGalleries(), 0);
}

// File > Open Item (Ctrl+E) on a picture the desktop has no program for:
// the editor and the gallery each stay and name the picture and the reason.
TEST_F(DeskWindowsTest, OpenItemSaysWhyTheDesktopDidNotOpenThePicture) {
    struct RefusingShell : QVShell {
        bool OpenUrl(const QUrl& url) override {
            asked << url.toLocalFile();
            return false;
        }
        QStringList asked;
    } shell;
    struct ShellBack {
        QVShell* previous;
        ~ShellBack() { QVShell::Install(previous); }
    } shellBack{QVShell::Install(&shell)};
    const QString path = iDir.File("pics/harbour.jpg");
    const QString reason = QStringLiteral("the desktop has no program for files of this kind");

    QVEditor* editor = OpenEditor(path);
    ASSERT_NE(editor, nullptr);
    Press(*editor->GetEditorWindow(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(shell.asked.size(), 1);
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].startsWith(
        QString::fromUtf8("\u201Charbour.jpg\u201D could not be opened: ") + reason))
        << iAlerts.Joined();
    ASSERT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 1);
    EXPECT_EQ(editor->GetAsset() ? editor->GetAsset()->GetName() : QString(), "harbour.jpg");
    QVEditorMgr::GetInstance()->DeleteAllEditors();
    Settle();

    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    for (int32_t i = 0; i < pictures->GetCount(); ++i)
        if (pictures->GetItem(i)->GetName() == "harbour.jpg")
            gallery->ClickSelect(pictures->GetItem(i), false);
    ASSERT_EQ(pictures->GetMarkedCount(), 1);
    iAlerts.Clear();
    Press(*gallery->GetGalleryWindow(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(shell.asked.size(), 2);
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("harbour.jpg (" + reason + ")")) << iAlerts.Joined();
    EXPECT_EQ(QVGallery::CountGalleries(), 1);
}

namespace {

QString TextOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* view = qobject_cast<QPlainTextEdit*>(field)) return view->toPlainText();
    return QStringLiteral("<no text widget>");
}

QString SelectedTextOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->selectedText();
    if (auto* view = qobject_cast<QPlainTextEdit*>(field)) return view->textCursor().selectedText();
    return QString();
}

// Where the cursor stands in the field: a key that moved it did not leave
// the field alone.
int CursorOf(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->cursorPosition();
    if (auto* view = qobject_cast<QPlainTextEdit*>(field)) return view->textCursor().position();
    return -1;
}

// The field given the focus in its window, as a click on it would.
void FocusOn(NimbWindow& window, QWidget* field) {
    Activate(window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
}

// A key typed into the field that has the focus in its window.
void TypeInto(NimbWindow& window, QWidget* field, Qt::Key key,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    FocusOn(window, field);
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    Settle();
}

}  // namespace

// The program's keys that a Qt text widget binds for itself on some desktop
// (under X11 Ctrl+U deletes the line, Ctrl+E moves to its end and Ctrl+D
// deletes a character; under Windows rules Ctrl+Y redoes), typed into every
// kind of field: the menu item runs, as from the menu, and the field keeps
// its text and its cursor. The editing keys still edit the field.
TEST_F(DeskWindowsTest, ProgramKeysWinOverTheFieldsOwnAndEditingKeysStayTheFields) {
    struct QuietShell : QVShell {
        bool OpenUrl(const QUrl&) override { return false; }
    } shell;
    struct ShellBack {
        QVShell* previous;
        ~ShellBack() { QVShell::Install(previous); }
    } shellBack{QVShell::Install(&shell)};
    int modalRuns = 0;
    NimbWindow::SetModalAnswerer([&modalRuns](NimbWindow&) {
        ++modalRuns;
        return NimbWindow::kResultCancel;
    });
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerCancel);

    QVEditor* editor = OpenEditor(iDir.File("pics/harbour.jpg"));
    ASSERT_NE(editor, nullptr);
    NimbWindow& editorWindow = *editor->GetEditorWindow();
    QVEntry* headline = editor->FindEntry(kHeadlineField);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    QVEntry* date = editor->FindEntry(kDateCreatedField);
    ASSERT_TRUE(headline && caption && date && date->GetDateView());
    QVThesaurus2* thesaurus = QVThesaurus2::GetInstance();
    ASSERT_NE(thesaurus, nullptr);
    thesaurus->ShowWindow();
    Settle();
    ASSERT_NE(thesaurus->GetWindow(), nullptr);

    struct Field {
        const char* name;
        NimbWindow* window;
        QWidget* widget;
        const char* typed;
        // The thesaurus palette carries no menu bar: no program key runs
        // there, and its keys stay the field's.
        bool menuBar;
    } const fields[] = {
        {"one-line field", &editorWindow, headline->GetTextField()->GetWidget(), "Ferry", true},
        {"multi-line field", &editorWindow, caption->GetTextView()->GetWidget(), "Ferry", true},
        {"date part", &editorWindow, date->GetDateView()->GetYearField()->GetWidget(), "2024",
         true},
        {"thesaurus field", thesaurus->GetWindow(), thesaurus->GetTitleField()->GetWidget(),
         "Ferry", false},
    };
    struct Key {
        const char* command;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The command's window takes the focus, and a date part selects what
        // it shows as it gets the focus back: the cursor tells nothing then.
        bool opensWindow;
    } const keys[] = {
        {"QVUp", Qt::Key_U, Qt::ControlModifier, false},  // Update All
        {"OpnF", Qt::Key_E, Qt::ControlModifier, false},  // Open Item
        {"AMed", Qt::Key_D, Qt::ControlModifier, false},  // Description...
        {"Clen", Qt::Key_H, Qt::ControlModifier, false},  // Clean Up
        {"PREF", Qt::Key_Y, Qt::ControlModifier, true},   // Preferences...
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        ASSERT_NE(field.widget, nullptr);
        ASSERT_TRUE(qobject_cast<QLineEdit*>(field.widget) ||
                    qobject_cast<QPlainTextEdit*>(field.widget));
        TypeInto(*field.window, field.widget, Qt::Key_A, Qt::ControlModifier);
        Activate(*field.window);
        QTest::keyClicks(field.widget, field.typed);
        // The cursor in the middle, where every binding of these keys would show.
        TypeInto(*field.window, field.widget, Qt::Key_Left);
        const QString text = TextOf(field.widget);
        ASSERT_EQ(text, field.typed);
        for (const Key& key : keys) {
            if (!field.menuBar) break;
            SCOPED_TRACE(key.command);
            uint32_t command = 0;
            ASSERT_TRUE(FourCCFromText(key.command, command));
            NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
            ASSERT_NE(item, nullptr);
            int ran = 0;
            const QMetaObject::Connection counting =
                QObject::connect(item->GetAction(), &QAction::triggered, [&ran] { ++ran; });
            // A field may select what it shows as it takes the focus back.
            FocusOn(*field.window, field.widget);
            const int cursor = CursorOf(field.widget);
            QTest::keyClick(field.widget, key.key, key.modifiers);
            Settle();
            QObject::disconnect(counting);
            EXPECT_EQ(ran, 1);
            EXPECT_EQ(TextOf(field.widget).toStdString(), text.toStdString());
            if (!key.opensWindow) {
                EXPECT_EQ(CursorOf(field.widget), cursor);
            }
        }

        // Editing keys whose menu item does the same act edit the field.
        TypeInto(*field.window, field.widget, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(SelectedTextOf(field.widget).toStdString(), text.toStdString());
        QApplication::clipboard()->clear();
        TypeInto(*field.window, field.widget, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text.toStdString());
        TypeInto(*field.window, field.widget, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(TextOf(field.widget).toStdString(), "");
        TypeInto(*field.window, field.widget, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(TextOf(field.widget).toStdString(), text.toStdString());
        TypeInto(*field.window, field.widget, Qt::Key_A, Qt::ControlModifier);
        TypeInto(*field.window, field.widget, Qt::Key_Delete);
        EXPECT_EQ(TextOf(field.widget).toStdString(), "");
    }
    EXPECT_EQ(modalRuns, 3);  // Preferences, once in each field under the menu bar
    NimbWindow::SetModalAnswerer({});
}

TEST_F(DeskWindowsTest, EditorKeysOpenStepSaveAndCloseAskingFirst) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    ASSERT_EQ(pictures->GetCount(), 3);
    QVAsset* first = pictures->GetItem(0);
    QVAsset* second = pictures->GetItem(1);
    const QString firstName = first->GetFile()->GetName();
    const QString secondName = second->GetFile()->GetName();

    // Return opens the selected picture from the gallery in an editor.
    gallery->ClickSelect(first, false);
    gallery->GetGalleryView()->Focus();  // where the click on the cell leaves it
    Press(*gallery->GetGalleryWindow(), Qt::Key_Return);
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    ASSERT_EQ(editors->GetEditorCount(), 1);
    QVEditor* editor = editors->FindEditorForAsset(first);
    ASSERT_NE(editor, nullptr);
    NimbWindow* window = editor->GetEditorWindow();
    EXPECT_EQ(window->GetTitle(), firstName);

    // Next and previous step through the folder in the same window.
    Press(*window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(window->GetTitle(), secondName);
    Press(*window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->GetTitle(), firstName);
    ASSERT_EQ(editors->GetEditorCount(), 1);

    // Ctrl+S saves where the user types.
    const QString path = iDir.File("pics/" + firstName);
    EditCaption(*editor, "Ferry at dawn");
    Press(*window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionByExiftool(path), "Ferry at dawn");
    }

    // Ctrl+W asks first; Cancel keeps the window and the edit.
    EditCaption(*editor, "Ferry at noon");
    iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
    Press(*window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].endsWith("Save First?")) << iAlerts.Joined();
    ASSERT_EQ(editors->GetEditorCount(), 1);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(editor->IsModified());

    // Escape asks the same; No closes without saving.
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerNo});
    Press(*window, Qt::Key_Escape);
    EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_EQ(editors->GetEditorCount(), 0);
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(CaptionByExiftool(path), "Ferry at dawn");
    }
    // The gallery is still there.
    EXPECT_EQ(QVGallery::CountGalleries(), 1);
}

// Stepping on a modified editor asks "Save first?" on every key shortcut,
// also Previous's Ctrl+Shift+P, which holds Control and Shift; only those
// keys held on a click (the toolbar's ◀ and ▶, a menu item chosen with the
// mouse) step on without asking and drop the edit. A shortcut whose command
// was refused once works again as soon as its command can.
TEST_F(DeskWindowsTest, StepAndSaveKeysAskAndNeverStayDead) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    ASSERT_EQ(pictures->GetCount(), 3);
    gallery->ClickSelect(pictures->GetItem(0), false);
    gallery->GetGalleryView()->Focus();
    Press(*gallery->GetGalleryWindow(), Qt::Key_Return);
    QVEditor* editor = QVEditorMgr::GetInstance()->FindEditorForAsset(pictures->GetItem(0));
    ASSERT_NE(editor, nullptr);
    NimbWindow* window = editor->GetEditorWindow();
    ASSERT_NE(window, nullptr);

    // The keys the program reads as held (a click's or a shortcut's own).
    uint32_t held = 0;
    NimbApplication::SetModifierSource([&held] { return held; });
    struct ModifiersBack {
        ~ModifiersBack() { NimbApplication::SetModifierSource({}); }
    } modifiersBack;
    const uint32_t controlShift = NimbApplication::kModControl | NimbApplication::kModShift;
    const auto click = [&](uint32_t command, Qt::KeyboardModifiers keys) {
        std::function<NimbButton*(NimbView*)> find = [&](NimbView* view) -> NimbButton* {
            if (auto* button = dynamic_cast<NimbButton*>(view);
                button && button->GetCommand() == command)
                return button;
            for (NimbView* subview : view->GetSubviews())
                if (NimbButton* found = find(subview)) return found;
            return nullptr;
        };
        NimbButton* button = find(window);
        ASSERT_NE(button, nullptr);
        Activate(*window);
        QTest::mouseClick(button->GetWidget(), Qt::LeftButton, keys);
        Settle();
    };
    const auto chooseWithMouse = [&](uint32_t command) {
        NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
        ASSERT_NE(item, nullptr);
        Activate(*window);
        item->GetAction()->trigger();
        Settle();
    };

    enum class Before {
        kEdited,          // the caption typed and not saved
        kRefusedSave,     // Ctrl+S with nothing to save, then the caption typed
        kRefusedNextBack  // Ctrl+N at the last picture, then ◀ back one
    };
    enum class Gesture { kKey, kClick, kMenuByMouse };
    struct Row {
        const char* name;
        int32_t at;  // the picture shown first
        Before before;
        Gesture gesture;
        Qt::Key key;       // kKey
        uint32_t command;  // kClick, kMenuByMouse
        Qt::KeyboardModifiers keys;
        uint32_t held;
        int asked;      // questions
        int32_t end;    // the picture shown at the end
        bool modified;  // the edit still there, unsaved
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const uint32_t previous = QVEditor::kMsgPreviousImage;
    const uint32_t next = QVEditor::kMsgNextImage;
    const Row rows[] = {
        {"Ctrl+Shift+P asks", 1, Before::kEdited, Gesture::kKey, Qt::Key_P, 0, ctrlShift,
         controlShift, 1, 1, true},
        {"Ctrl+N asks", 0, Before::kEdited, Gesture::kKey, Qt::Key_N, 0, Qt::ControlModifier,
         NimbApplication::kModControl, 1, 0, true},
        {"a click on ◀ asks", 1, Before::kEdited, Gesture::kClick, Qt::Key_unknown, previous,
         Qt::NoModifier, 0, 1, 1, true},
        {"Control+Shift on ◀ discards", 1, Before::kEdited, Gesture::kClick, Qt::Key_unknown,
         previous, ctrlShift, controlShift, 0, 0, false},
        {"Control+Shift on ▶ discards", 0, Before::kEdited, Gesture::kClick, Qt::Key_unknown, next,
         ctrlShift, controlShift, 0, 1, false},
        {"Control+Shift on Previous chosen with the mouse discards", 1, Before::kEdited,
         Gesture::kMenuByMouse, Qt::Key_unknown, previous, Qt::NoModifier, controlShift, 0, 0,
         false},
        // Saved, the editor goes on to the next picture (the default).
        {"Ctrl+S after a Ctrl+S with nothing to save saves", 0, Before::kRefusedSave, Gesture::kKey,
         Qt::Key_S, 0, Qt::ControlModifier, NimbApplication::kModControl, 0, 1, false},
        {"Ctrl+N after one at the last picture steps once there is a next", 2,
         Before::kRefusedNextBack, Gesture::kKey, Qt::Key_N, 0, Qt::ControlModifier,
         NimbApplication::kModControl, 0, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        held = 0;
        editor->SetAsset(pictures->GetItem(row.at));
        Settle();
        ASSERT_FALSE(editor->IsModified());
        iAlerts.Clear();
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerCancel);
        const QString caption = QStringLiteral("Ferry %1").arg(row.name);
        switch (row.before) {
            case Before::kEdited:
                EditCaption(*editor, caption);
                break;
            case Before::kRefusedSave:
                Press(*window, Qt::Key_S, Qt::ControlModifier);
                EditCaption(*editor, caption);
                break;
            case Before::kRefusedNextBack:
                Press(*window, Qt::Key_N, Qt::ControlModifier);
                ASSERT_EQ(editor->GetAsset(), pictures->GetItem(row.at));
                click(previous, Qt::NoModifier);
                ASSERT_EQ(editor->GetAsset(), pictures->GetItem(row.at - 1));
                break;
        }
        held = row.held;
        switch (row.gesture) {
            case Gesture::kKey:
                Press(*window, row.key, row.keys);
                break;
            case Gesture::kClick:
                click(row.command, row.keys);
                break;
            case Gesture::kMenuByMouse:
                chooseWithMouse(row.command);
                break;
        }
        held = 0;
        EXPECT_EQ(iAlerts.Texts().size(), size_t(row.asked)) << iAlerts.Joined();
        for (const QString& text : iAlerts.Texts()) EXPECT_TRUE(text.endsWith("Save First?"));
        EXPECT_EQ(editor->GetAsset(), pictures->GetItem(row.end));
        EXPECT_EQ(editor->IsModified(), row.modified);
        if (row.before == Before::kRefusedSave && QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(CaptionByExiftool(pictures->GetItem(row.at)->GetPath()), caption);
        }
        editor->SetModified(false);
    }
}

// Ctrl+N onto a picture whose file went away since the gallery listed it:
// the box names the picture and says it is gone, not that it is locked.
TEST_F(DeskWindowsTest, CtrlNOntoAGonePictureNamesItWithItsReason) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    ASSERT_EQ(pictures->GetCount(), 3);
    gallery->ClickSelect(pictures->GetItem(0), false);
    gallery->GetGalleryView()->Focus();
    Press(*gallery->GetGalleryWindow(), Qt::Key_Return);
    QVEditor* editor = QVEditorMgr::GetInstance()->FindEditorForAsset(pictures->GetItem(0));
    ASSERT_NE(editor, nullptr);
    const QString gone = pictures->GetItem(1)->GetName();
    ASSERT_TRUE(QFile::remove(pictures->GetItem(1)->GetPath()));
    iAlerts.Clear();
    Press(*editor->GetEditorWindow(), Qt::Key_N, Qt::ControlModifier);
    const QString expected = QStringLiteral(
                                 "\u201C%1\u201D could not be opened: the file or folder "
                                 "no longer exists.")
                                 .arg(gone);
    EXPECT_TRUE(iAlerts.Texts().contains(expected)) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Joined().find("locked"), std::string::npos) << iAlerts.Joined();
}

// A picture whose XMP nests 100,000 levels opens in an editor, and Ctrl+S
// after an edit is refused with its reason: nothing is written over XMP that
// could not be read.
TEST_F(DeskWindowsTest, ASaveOverUnreadableXmpIsRefusedWithItsReason) {
    const QVXmpBombs::Bytes bytes =
        QVXmpBombs::JpegWithExtendedXmp(QVXmpBombs::NestedPacket(100000, true));
    const QString path = iDir.Write("deep/deep.jpg", bytes);
    QVEditor* editor = OpenEditor(path);
    ASSERT_NE(editor, nullptr);
    EditCaption(*editor, "Ferry at dawn");
    iAlerts.Clear();
    Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(editor->IsModified());
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("nests too deeply")) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("deep.jpg")) << iAlerts.Joined();
    EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
    editor->SetModified(false);
}

TEST_F(DeskWindowsTest, TheMaskScrollsToItsLastFieldInALaptopSizedWindow) {
    QVEditor* editor = OpenEditor(iDir.File("pics/harbour.jpg"));
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<QVEditorWin*>(editor->GetEditorWindow());
    ASSERT_NE(window, nullptr);
    // A new window fits a 1366x768 screen.
    EXPECT_LE(window->GetSize().width(), QVEditorWin::kDefaultMaxWidth);
    EXPECT_LE(window->GetSize().height(), QVEditorWin::kDefaultMaxHeight);

    window->SetFrame(QRect(0, 0, 1366, 768 - 68));
    Settle();
    QScrollArea* scroller = window->GetMaskScroller();
    ASSERT_NE(scroller, nullptr);
    QScrollBar* bar = scroller->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the mask is taller than the window leaves for it";
    EXPECT_EQ(bar->value(), 0);

    // The field lowest in the mask is out of sight until the user gets to it.
    QVEntry* last = nullptr;
    for (QVEntry* entry : editor->GetEntryList()) {
        if (!entry->GetWidget() || !scroller->widget()->isAncestorOf(entry->GetWidget())) continue;
        const int bottom = entry->GetWidget()->mapTo(scroller->widget(), QPoint(0, 0)).y() +
                           entry->GetWidget()->height();
        if (!last || bottom > last->GetWidget()->mapTo(scroller->widget(), QPoint(0, 0)).y() +
                                  last->GetWidget()->height())
            last = entry;
    }
    ASSERT_NE(last, nullptr);
    const auto inSight = [&] {
        const QRect field(last->GetWidget()->mapTo(scroller->viewport(), QPoint(0, 0)),
                          last->GetWidget()->size());
        return scroller->viewport()->rect().contains(field);
    };
    EXPECT_FALSE(inSight());
    // Moving the focus there scrolls to it.
    Activate(*window);
    last->Focus();
    Settle();
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(inSight());
    bar->setValue(0);
    scroller->ensureWidgetVisible(last->GetWidget());
    EXPECT_TRUE(inSight());
}

// The wheel over the caption field scrolls its text while the text can
// scroll, and the mask around the fields once the text is at its end.
TEST_F(DeskWindowsTest, TheWheelScrollsTheCaptionFieldFirstAndThenTheMask) {
    QVEditor* editor = OpenEditor(iDir.File("pics/harbour.jpg"));
    ASSERT_NE(editor, nullptr);
    auto* window = dynamic_cast<QVEditorWin*>(editor->GetEditorWindow());
    ASSERT_NE(window, nullptr);
    window->SetFrame(QRect(0, 0, 1366, 768 - 68));
    Settle();
    QScrollArea* scroller = window->GetMaskScroller();
    ASSERT_NE(scroller, nullptr);
    QScrollBar* maskBar = scroller->verticalScrollBar();
    ASSERT_GT(maskBar->maximum(), 0);
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    auto* field = caption->GetWidget()->findChild<QPlainTextEdit*>();
    ASSERT_NE(field, nullptr) << "the caption field holds many lines";
    QStringList lines;
    for (int i = 1; i <= 60; ++i) lines << QString("Line %1 of a long caption").arg(i);
    caption->SetText(lines.join('\n'));
    Settle();
    QScrollBar* fieldBar = field->verticalScrollBar();
    ASSERT_GT(fieldBar->maximum(), 0);
    ASSERT_EQ(fieldBar->value(), 0);

    EXPECT_TRUE(QVWheelDown(field->viewport()));
    EXPECT_GT(fieldBar->value(), 0);
    EXPECT_EQ(maskBar->value(), 0);
    fieldBar->setValue(fieldBar->maximum());
    EXPECT_TRUE(QVWheelDown(field->viewport()));
    EXPECT_EQ(fieldBar->value(), fieldBar->maximum());
    EXPECT_GT(maskBar->value(), 0);
    editor->SetModified(false);
}

TEST_F(DeskWindowsTest, WindowsComeWithoutStrayWindowsAndTheListOpensItsDocuments) {
    EXPECT_TRUE(StrayWindows().isEmpty()) << StrayWindows().join('\n').toStdString();
    NimbFile picture(iDir.File("pics/market.jpg"));
    iApp->OpenDocument(&picture);
    Settle();
    ASSERT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 1);
    EXPECT_TRUE(StrayWindows().isEmpty()) << StrayWindows().join('\n').toStdString();

    // The preferences build their panels while their window runs.
    QStringList strayWithPreferences;
    int runs = 0;
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) -> int32_t {
        ++runs;
        Settle();
        strayWithPreferences = StrayWindows();
        // A look at the window on the screen: QV_SCREENSHOT_DIR=/folder
        const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            window.Show();
            Settle();
            QTest::qWait(500);
            (void)QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(keep).filePath("preferences.png"));
            window.SetVisible(false);
        }
        return NimbWindow::kResultCancel;
    });
    uint32_t preferences = 0;
    ASSERT_TRUE(FourCCFromText("PREF", preferences));
    NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), preferences);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Choose());
    NimbWindow::SetModalAnswerer({});
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(strayWithPreferences.isEmpty()) << strayWithPreferences.join('\n').toStdString();

    // A double click on a listed document opens it again.
    QVEditorMgr::GetInstance()->DeleteAllEditors();
    Settle();
    auto* main = dynamic_cast<QVMainWindow*>(iApp->GetMainWindow());
    ASSERT_NE(main, nullptr);
    NimbListBox* list = main->GetDocumentList();
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetCellText(0, 2), picture.GetPath());
    auto* tree = qobject_cast<QTreeWidget*>(list->GetWidget());
    ASSERT_NE(tree, nullptr);
    Activate(*main);
    const QPoint row = tree->visualItemRect(tree->topLevelItem(0)).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    Settle();
    EXPECT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 1);
}

TEST_F(DeskWindowsTest, GalleryMenusTickTheCurrentSortAndTheShownColumns) {
    QVGallery* gallery = OpenGallery();
    ASSERT_NE(gallery, nullptr);
    Activate(*gallery->GetGalleryWindow());
    NimbMenuItem* bySize = FindCommand(NimbMenuBar::GetMenuBar(), QVAssetHandler::kCmdSortSize);
    ASSERT_NE(bySize, nullptr);
    EXPECT_TRUE(bySize->Choose());
    NimbMenu* sortMenu = bySize->GetMenu();
    sortMenu->UpdateEnabling();  // as the menu does before it shows
    for (int32_t i = 0; i < sortMenu->CountItems(); ++i) {
        NimbMenuItem* item = sortMenu->GetItem(i);
        SCOPED_TRACE(item->GetText().toStdString());
        EXPECT_EQ(item->IsChecked(), item == bySize);
        EXPECT_EQ(item->GetAction()->isChecked(), item == bySize);
    }

    // The subtitle menu ticks the columns that show, and follows a choice.
    NimbMenu* columns = iApp->GetGalleryMenu();
    ASSERT_NE(columns, nullptr);
    NimbMenuItem* hidden = nullptr;
    int32_t ticked = 0;
    columns->UpdateEnabling();
    for (int32_t i = 0; i < columns->CountItems(); ++i) {
        NimbMenuItem* item = columns->GetItem(i);
        auto* column = dynamic_cast<QVAssetInfoProvider*>(item->GetTarget());
        if (!column) continue;
        SCOPED_TRACE(item->GetText().toStdString());
        EXPECT_EQ(item->IsChecked(), column->IsVisible());
        ticked += item->IsChecked() ? 1 : 0;
        if (!column->IsVisible() && !hidden) hidden = item;
    }
    EXPECT_GT(ticked, 0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->Choose());
    columns->UpdateEnabling();
    EXPECT_TRUE(hidden->IsChecked());
    EXPECT_TRUE(hidden->GetAction()->isChecked());
}

namespace {

// The plug-ins the build makes for the tests: a good one and one built for
// another interface version.
class DeskModulesTest : public DeskWindowsTest {
protected:
    void PrepareFolders() override {
        const QString modules = iDir.File("Modules");
        ASSERT_TRUE(QDir().mkpath(modules));
        iApp->SetModulesFolder(modules);
#if defined(QV_TEST_PLUGIN_PATH) && defined(QV_TEST_WRONG_VERSION_PLUGIN_PATH)
        iHavePlugins =
            QFile::copy(QV_TEST_PLUGIN_PATH, modules + "/TestExif.Module") &&
            QFile::copy(QV_TEST_WRONG_VERSION_PLUGIN_PATH, modules + "/TestWrongVersion.Module");
#endif
    }
    void TearDown() override {
        DeskWindowsTest::TearDown();  // unloads the plug-ins
        NimbObjectResources::Get().RemoveResource("ExifModule", FourCC("exif"));
    }
    bool iHavePlugins = false;
};

}  // namespace

TEST_F(DeskModulesTest, TheModulesMenuListsThePlugins) {
    if (!iHavePlugins) GTEST_SKIP() << "test plug-ins not built";
    const auto& plugins = iApp->GetModuleLoader().GetPlugins();
    ASSERT_EQ(plugins.size(), 2u);
    NimbMenu* menu = iApp->GetModulesMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->CountItems(), 2);
    // In name order: the good one by the name it gave, the refused one with a note.
    ASSERT_FALSE(plugins[0].HasError()) << plugins[0].error.toStdString();
    EXPECT_EQ(menu->GetItem(0)->GetText(), QString::fromStdString(plugins[0].name));
    ASSERT_TRUE(plugins[1].HasError());
    EXPECT_EQ(menu->GetItem(1)->GetText(), "TestWrongVersion (not loaded)");

    // Choosing one tells where it lies and how it stands.
    EXPECT_TRUE(menu->GetItem(1)->Choose());
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(plugins[1].path));
    EXPECT_TRUE(iAlerts.Texts()[0].contains(plugins[1].error));
}
