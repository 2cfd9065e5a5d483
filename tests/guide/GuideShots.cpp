// The user guide's pictures, made from the program itself. It starts as the
// program does (the plug-ins of the build's Modules folder, its settings in a
// scratch folder of its own), opens a copy of the bundled samples and reaches
// each window the way a user does: a menu item chosen from the menu the
// program built, a key typed, a context menu, a click on a button or a tab.
// Once the window has painted it saves what the window shows as a PNG no
// wider than kMaxWidth, and prints the menu road that opened it.
//
//   guide_shots --out FOLDER [--samples FOLDER] [--modules FOLDER]
//               [--ostel FILE] [--wait MS]
//
// scripts/guide-shots.sh runs it under Xvfb for the guide's pictures; the
// guide_shots test runs it offscreen. The customer mask of the optional Ostel
// plug-in replaces the standard one wherever it is installed, so its picture
// comes from a second run of this program (--ostel-only) with a Modules
// folder that holds it beside the others.
// Exits 0 when every picture was written; otherwise it names the ones missing.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "app/QVApp.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVMacroManager.h"
#include "foundation/QVThread.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GallerySettle.h"
#include "modules/portling/QVPortling.h"
#include "modules/tessily/QVTessily.h"
#include "modules/vigilo/QVVigilo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTabView.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVCloseWindows.h"
#include "thesaurus/QVThesaurus2.h"

namespace {

// The guide's column is about this wide: a wider picture is scaled down.
constexpr int kMaxWidth = 900;
// The start-folder choice "open nothing" (0 opens the chosen folder, 1 asks).
constexpr int32_t kOpenNothing = 2;
constexpr int32_t kCaptionField = 1;
// The README's picture: a gallery that shows the three samples in a row,
// and the editor beside them.
constexpr QSize kGallerySize(560, 500);
constexpr QPoint kEditorOnGallery(262, 36);
constexpr int kEditorHeightOnGallery = 600;
// The name a desk gives the description it stores from the editor.
constexpr const char* kDescriptionName = "Harbour desk";

struct Options {
    QString out;
    QString samples;
    QString modules;
    QString ostel;
    int waitMs = 300;
    bool ostelOnly = false;
};

// ---- the program's state between actions ----

void Settle() {
    SettleGallery();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->DeliverPostedMessages();
    SettleGallery();
}

void Activate(NimbWindow& window) {
    QWidget* top = window.GetTopLevel();
    if (!top) return;
    window.BringToFront();
    top->activateWindow();
    (void)QTest::qWaitForWindowActive(top, 2000);
    Settle();
}

QSet<QWidget*> ShownWindows() {
    QSet<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !qobject_cast<QMenu*>(widget)) shown.insert(widget);
    return shown;
}

// The window an action brought up: the one with `title` if there is one,
// else the largest that was not on show before.
QWidget* NewWindow(const QSet<QWidget*>& before, const QString& title) {
    QWidget* found = nullptr;
    for (QWidget* widget : ShownWindows()) {
        if (!title.isEmpty() && widget->windowTitle() == title) return widget;
        if (before.contains(widget)) continue;
        if (!found || widget->width() * widget->height() > found->width() * found->height())
            found = widget;
    }
    return found;
}

QString Plain(QString text) { return text.remove(QLatin1Char('&')).trimmed(); }

// "Edit > Find and Replace" with its keys, from the menu the program built.
bool RoadTo(NimbMenu* menu, uint32_t command, QStringList& road, QString& keys) {
    for (int32_t i = 0; menu && i < menu->CountItems(); ++i) {
        NimbMenuItem* item = menu->GetItem(i);
        road << Plain(item->GetText());
        if (item->GetCommand() == command) {
            keys = item->GetShortcut().toString(QKeySequence::PortableText);
            return true;
        }
        if (RoadTo(item->GetSubmenu(), command, road, keys)) return true;
        road.removeLast();
    }
    return false;
}

// ---- the pictures ----

class Shots {
public:
    explicit Shots(const Options& options) : iOptions(options) {}

    void Save(QWidget* window, const QString& name, const QString& road) {
        if (!window) {
            Fail(name, "its window did not show");
            return;
        }
        Settle();
        QTest::qWait(iOptions.waitMs);
        Settle();
        Write(window->grab().toImage(), name, road);
    }

    void Write(QImage image, const QString& name, const QString& road) {
        if (image.isNull() || image.width() < 2 || image.height() < 2) {
            Fail(name, "nothing was drawn");
            return;
        }
        if (image.width() > kMaxWidth)
            image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_RGB888);
        QImageWriter writer(QDir(iOptions.out).filePath(name + ".png"), "png");
        writer.setQuality(0);  // for PNG: the strongest compression
        if (!writer.write(image)) {
            Fail(name, writer.errorString());
            return;
        }
        std::printf("%-17s %4dx%-4d %s\n", qPrintable(name + ".png"), image.width(), image.height(),
                    qPrintable(road));
        std::fflush(stdout);  // in step with the second run's lines
    }

    void Fail(const QString& name, const QString& why) {
        iFailed << name;
        std::fprintf(stderr, "%s.png: %s\n", qPrintable(name), qPrintable(why));
    }

    // The road a user takes to the command, as the menu bar shows it.
    static QString Road(uint32_t command) {
        QStringList road;
        QString keys;
        if (!RoadTo(NimbMenuBar::GetMenuBar(), command, road, keys)) return QString();
        return road.join(QStringLiteral(" > ")) + (keys.isEmpty() ? QString() : " (" + keys + ")");
    }

    // Chooses the command from its menu with `front` in front, as a click
    // does: the menu is shown first, so it asks its items as it does for a user.
    bool Choose(NimbWindow& front, uint32_t command, const QString& name) {
        NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
        if (!item) {
            Fail(name, "no menu item has its command");
            return false;
        }
        Activate(front);
        QMenu* menu = item->GetMenu()->GetQMenu();
        menu->popup(front.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
        const bool enabled = item->GetAction()->isEnabled();
        menu->hide();
        Settle();
        if (!enabled) {
            Fail(name, Road(command) + " is greyed");
            return false;
        }
        item->GetAction()->trigger();
        Settle();
        return true;
    }

    // Chooses the command and saves the window it opened, once `prepare`
    // has done in it what a user would do first.
    void ShootMenuWindow(NimbWindow& front, uint32_t command, const QString& name,
                         const QString& title,
                         const std::function<void(QWidget&)>& prepare = nullptr) {
        const QSet<QWidget*> before = ShownWindows();
        if (!Choose(front, command, name)) return;
        QWidget* window = NewWindow(before, title);
        if (window && prepare) {
            Settle();
            prepare(*window);
            Settle();
        }
        Save(window, name, Road(command));
        if (window) window->hide();
        Settle();
    }

    // A modal window is saved from inside its run, then cancelled.
    void ExpectModal(const QString& name, const QString& road) {
        iModalName = name;
        iModalRoad = road;
    }
    int32_t AnswerModal(NimbWindow& window) {
        if (iModalName.isEmpty()) {
            std::fprintf(stderr, "a window nobody expected ran: %s\n",
                         qPrintable(window.GetTitle()));
            return NimbWindow::kResultCancel;
        }
        const QString name = std::exchange(iModalName, QString());
        window.Show();
        Save(window.GetTopLevel(), name, iModalRoad);
        window.SetVisible(false);
        return NimbWindow::kResultCancel;
    }
    // A modal window that was expected but never ran.
    void CheckModalRan() {
        if (!iModalName.isEmpty()) Fail(std::exchange(iModalName, QString()), "it never ran");
    }

    const Options& GetOptions() const { return iOptions; }
    const QStringList& Failed() const { return iFailed; }

private:
    Options iOptions;
    QStringList iFailed;
    QString iModalName;
    QString iModalRoad;
};

// Shows the context menu a right-click at `at` shows and chooses the item
// `text` with the keyboard. False when no menu or no such item showed.
bool ChooseFromContextMenu(QWidget* widget, const QPoint& at, const QString& text) {
    auto chosen = std::make_shared<bool>(false);
    QTimer::singleShot(0, widget, [chosen, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (Plain(action->text()) == text && action->isEnabled()) {
                menu->setActiveAction(action);
                *chosen = true;
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    Settle();
    return *chosen;
}

// The steps of a user's road a window no longer offers (a button gone, no
// field with the focus): the picture would show something else, so the run
// fails naming them.
QStringList& MissedSteps() {
    static QStringList steps;
    return steps;
}

// Clicks the button or check box of the window that shows `text`; false
// when it has none.
bool Click(QWidget& window, const QString& text) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisible() && Plain(button->text()) == text) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            Settle();
            return true;
        }
    MissedSteps() << QStringLiteral("no button \"%1\" in %2").arg(text, window.windowTitle());
    return false;
}

// Types into the field that has the focus in the window.
void Type(QWidget& window, const QString& text) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window.isAncestorOf(focus)) {
        MissedSteps()
            << QStringLiteral("no field to type \"%1\" in %2").arg(text, window.windowTitle());
        return;
    }
    QTest::keyClicks(focus, text);
    Settle();
}

// A path of terms, each made with New below the one made before it (a new
// term is selected) and named in the Title field, which renames the
// selected term as the user types; once the thesaurus has loaded.
void FillThesaurus(QWidget& window) {
    QVThesaurus2* thesaurus = QVThesaurus2::GetInstance();
    NimbTextField* title = thesaurus ? thesaurus->GetTitleField() : nullptr;
    if (!title) {
        MissedSteps() << QStringLiteral("no Title field in the thesaurus");
        return;
    }
    for (int waits = 0; thesaurus->IsLoading() && waits < 100; ++waits) {
        QTest::qWait(20);
        Settle();
    }
    for (const char* term : {"Places", "Norway", "Bergen", "Harbour"}) {
        (void)Click(window, QStringLiteral("New"));
        QWidget* field = title->GetWidget();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromLatin1(term));
        Settle();
    }
}

// The widget of the editor window's own area, where a right-click shows the
// window's menu (a field shows its entry's).
QWidget* EditorContent(NimbWindow& window) {
    for (QWidget* widget : window.GetTopLevel()->findChildren<QWidget*>())
        if (widget->contextMenuPolicy() == Qt::CustomContextMenu &&
            NimbView::FromWidget(widget) == &window)
            return widget;
    return nullptr;
}

// The gallery with the editor beside its pictures, over the rest of it:
// the README's picture. `at` is where the editor lies on the gallery.
QImage GalleryWithEditor(QWidget* gallery, QWidget* editor, const QPoint& at) {
    const QImage back = gallery->grab().toImage();
    const QImage front = editor->grab().toImage();
    QImage canvas(std::max(back.width(), at.x() + front.width() + 8),
                  std::max(back.height(), at.y() + front.height() + 8), QImage::Format_RGB32);
    canvas.fill(QColor(0x5a, 0x62, 0x6e));
    QPainter painter(&canvas);
    painter.drawImage(0, 0, back);
    // A frame and a shadow: without a window manager the windows have none.
    painter.fillRect(QRect(at + QPoint(6, 6), front.size()), QColor(0, 0, 0, 70));
    painter.drawImage(at, front);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawRect(QRect(at - QPoint(1, 1), front.size() + QSize(1, 1)));
    return canvas;
}

// ---- the program ----

NimbPtr<QVApp> StartProgram(const QTemporaryDir& scratch, const QString& modules) {
    NimbPtr<NimbApplication> made = NimbApplication::CreateFromResource();
    NimbPtr<QVApp> app(dynamic_cast<QVApp*>(made.get()));
    if (!app) return nullptr;
    (void)made.release();
    app->SetApplicationFolder(scratch.filePath("install/bin"));
    app->SetDataFolder(scratch.filePath("config/Quorvel"));
    app->SetModulesFolder(modules);
    // A desk that opens nothing at start: no folder dialog waits for a click.
    if (NimbPrefSpace* prefs = app->GetPrefSpace())
        prefs->SetInt(QVGalleryPrefs::kKeyShowStartFolder, kOpenNothing);
    if (app->StartUp() != kNoErr) return nullptr;
    (void)app->DeliverPostedMessages();  // 'Init' makes the module objects
    Settle();
    return app;
}

void StopProgram(NimbPtr<QVApp>& app) {
    QVCloseWindowsUnasked();
    Settle();
    if (app) app->ShutDown();
    // Workers first: a worker's step may still reach a module object.
    QVThread::StopAll();
    QVQuickTimeMgr::DeleteInstance();
    app.reset();
}

// File > Open Folder..., the folder chosen in its dialog.
QVGallery* OpenGallery(Shots& shots, QVApp& app, const QString& folder) {
    NimbFileDialog::SetAnswerer([folder](const NimbFileDialog::Request&) { return folder; });
    if (NimbWindow* main = app.GetMainWindow())
        (void)shots.Choose(*main, QVApp::kCmdOpenFolder, QStringLiteral("gallery"));
    NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
    Settle();
    NimbFile file(folder);
    return QVGallery::FindGalleryOfFolder(file);
}

// Return on the selected cells opens them in one editor.
QVEditor* OpenSelected(QVGallery& gallery) {
    Activate(*gallery.GetGalleryWindow());
    gallery.GetGalleryView()->Focus();
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Return);
    Settle();
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    return editors && editors->GetEditorCount() > 0 ? editors->GetEditor(0) : nullptr;
}

void CloseEditors() {
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    if (!editors) return;
    while (editors->GetEditorCount() > 0) {
        QVEditor* editor = editors->GetEditor(0);
        editor->SetModified(false);
        NimbWindow* window = editor->GetEditorWindow();
        // Ctrl+W, as the user closes it.
        Activate(*window);
        QTest::keyClick(window->GetTopLevel(), Qt::Key_W, Qt::ControlModifier);
        Settle();
        if (editors->GetEditorCount() > 0 && editors->GetEditor(0) == editor) {
            MissedSteps() << QStringLiteral("Ctrl+W left an editor open");
            editors->DeleteAllEditors();
            Settle();
        }
    }
}

void ShootStandardDesk(Shots& shots, QVApp& app, const QString& pictures) {
    QVGallery* gallery = OpenGallery(shots, app, pictures);
    if (!gallery) {
        shots.Fail("gallery", "the samples did not open as a gallery");
        return;
    }
    QVGalleryWin* galleryWindow = gallery->GetGalleryWindow();
    // The folder tree beside the pictures would show this machine's
    // folders: the pictures alone, as its check box leaves them.
    Activate(*galleryWindow);
    (void)Click(*galleryWindow->GetTopLevel(), QStringLiteral("Show Browser"));
    galleryWindow->SetFrame(QRect(0, 0, kGallerySize.width(), kGallerySize.height()));
    QVAssetHandler* assets = gallery->GetAssetHandler();
    if (!assets || assets->GetCount() == 0) {
        shots.Fail("gallery", "the gallery shows no pictures");
        return;
    }

    // One picture: a click on its cell and Return.
    gallery->ClickSelect(assets->GetItem(0), false);
    QVEditor* editor = OpenSelected(*gallery);
    if (!editor) {
        shots.Fail("editor", "Return on a selected cell opened no editor");
        return;
    }
    NimbWindow& editorWindow = *editor->GetEditorWindow();
    Activate(editorWindow);
    if (QVEntry* caption = editor->FindEntry(kCaptionField)) caption->Focus();
    shots.Save(editorWindow.GetTopLevel(), "editor",
               "Gallery: select a picture, Return (or double-click it)");
    Settle();

    // The Exif page: a click on its tab.
    if (NimbTabView* tabs = editor->GetRiderView()) {
        auto* widget = qobject_cast<QTabWidget*>(tabs->GetWidget());
        int exif = -1;
        for (int i = 0; widget && i < widget->count(); ++i)
            if (widget->tabText(i).contains(QStringLiteral("Exif"), Qt::CaseInsensitive)) exif = i;
        if (exif >= 0) {
            QTabBar* bar = widget->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(exif).center());
            shots.Save(editorWindow.GetTopLevel(), "exif",
                       "Editor: the " + widget->tabText(exif) + " tab");
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
            Settle();
        } else {
            shots.Fail("exif", "the editor has no Exif tab");
        }
    } else {
        shots.Fail("exif", "the editor has no tabs");
    }

    // The editor, as wide as its mask and a little shorter, beside the
    // gallery's row of pictures.
    editorWindow.SetFrame(QRect(
        kEditorOnGallery, QSize(editorWindow.GetTopLevel()->width(), kEditorHeightOnGallery)));
    Settle();
    shots.Write(GalleryWithEditor(galleryWindow->GetTopLevel(), editorWindow.GetTopLevel(),
                                  kEditorOnGallery),
                "gallery", "File > Open Folder... (Ctrl+O), then Return on a picture");

    // The preview, from the window's context menu.
    {
        const QSet<QWidget*> before = ShownWindows();
        QWidget* content = EditorContent(editorWindow);
        Activate(editorWindow);
        if (content &&
            ChooseFromContextMenu(content, QPoint(4, 4), QStringLiteral("Show Preview"))) {
            QWidget* preview = NewWindow(before, QString());
            // The whole picture, not its top left corner.
            if (preview) (void)Click(*preview, QStringLiteral("Scale to Fit"));
            shots.Save(preview, "preview", "Editor: right-click > Show Preview");
            if (preview) preview->hide();
        } else {
            shots.Fail("preview", "the editor's context menu has no Show Preview");
        }
        Settle();
    }

    // The large-text window: the button beside the Caption field.
    if (QVEntry* caption = editor->FindEntry(kCaptionField)) {
        if (NimbButton* button = QVButtonSearch::FindButton(caption, QVEntry::kCmdEditLarge)) {
            shots.ExpectModal("large-text", "Editor: the button beside the Caption field");
            Activate(editorWindow);
            QWidget* widget = button->GetWidget();
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            Settle();
            shots.CheckModalRan();
        } else {
            shots.Fail("large-text", "the Caption field has no large-text button");
        }
    }

    // A description stored from the editor, then the list of descriptions.
    QVClipboardMgr::SetNameAsker([](NimbWString& name) {
        name = QString::fromLatin1(kDescriptionName);
        return true;
    });
    (void)shots.Choose(editorWindow, QVEditor::kMsgSaveDescriptionAs, "descriptions");
    QVClipboardMgr::SetNameAsker({});
    shots.ShootMenuWindow(editorWindow, QVEditor::kMsgEditDescriptions, "descriptions",
                          QStringLiteral("Description List"), [](QWidget& window) {
                              // A click on the stored description shows its name.
                              auto* list = window.findChild<QTreeWidget*>();
                              if (!list || list->topLevelItemCount() == 0) return;
                              const QRect row = list->visualItemRect(list->topLevelItem(0));
                              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
                          });

    shots.ShootMenuWindow(editorWindow, QVMacroManager::kCmdShowWindow, "macros",
                          QStringLiteral("Macros"));
    shots.ShootMenuWindow(editorWindow, QVEntry::kCmdOpenThesaurus, "thesaurus",
                          QStringLiteral("Thesaurus"), FillThesaurus);
    shots.ShootMenuWindow(editorWindow, QVTessily::kCmdOpen, "tessily", QStringLiteral("Find"),
                          [](QWidget& window) {
                              Type(window, QStringLiteral("harbour"));
                              if (QWidget* find = QApplication::focusWidget())
                                  QTest::keyClick(find, Qt::Key_Tab);
                              Type(window, QStringLiteral("port"));
                          });
    // The samples' folder added to the watched folders with Add....
    NimbFileDialog::SetAnswerer([pictures](const NimbFileDialog::Request&) { return pictures; });
    shots.ShootMenuWindow(*galleryWindow, QVVigilo::kCmdShowWindow, "vigilo",
                          QStringLiteral("Vigilo"),
                          [](QWidget& window) { (void)Click(window, QStringLiteral("Add...")); });
    NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });

    shots.ExpectModal("preferences", Shots::Road(QVApp::kCmdPreferences));
    if (shots.Choose(editorWindow, QVApp::kCmdPreferences, "preferences")) shots.CheckModalRan();

    shots.ExpectModal("portling", Shots::Road(QVPortling::kCmdImport));
    if (shots.Choose(*galleryWindow, QVPortling::kCmdImport, "portling")) shots.CheckModalRan();

    // Several pictures in one editor: Select All in the gallery, then Return;
    // a caption typed for them all, beside each field its insert mode.
    CloseEditors();
    if (shots.Choose(*galleryWindow, NimbView::kCmdSelectAll, "multi-editor")) {
        QVEditor* several = OpenSelected(*gallery);
        if (several && several->IsMultipleFiles()) {
            Activate(*several->GetEditorWindow());
            if (QVEntry* caption = several->FindEntry(kCaptionField)) {
                QWidget* field =
                    caption->GetTextView() ? caption->GetTextView()->GetWidget() : nullptr;
                if (field) {
                    field->setFocus();
                    QTest::keyClicks(field, QStringLiteral("Sample pictures of the desk."));
                    Settle();
                }
            }
            shots.Save(several->GetEditorWindow()->GetTopLevel(), "multi-editor",
                       "Gallery: " + Shots::Road(NimbView::kCmdSelectAll) + ", then Return");
        } else {
            shots.Fail("multi-editor", "Return on several cells opened no editor of them all");
        }
    }
}

// The customer mask: the editor of a picture with Ostel installed.
void ShootOstelDesk(Shots& shots, QVApp& app, const QString& pictures) {
    QVGallery* gallery = OpenGallery(shots, app, pictures);
    QVAssetHandler* assets = gallery ? gallery->GetAssetHandler() : nullptr;
    if (!assets || assets->GetCount() == 0) {
        shots.Fail("ostel", "the samples did not open as a gallery");
        return;
    }
    gallery->ClickSelect(assets->GetItem(0), false);
    QVEditor* editor = OpenSelected(*gallery);
    if (!editor) {
        shots.Fail("ostel", "Return on a selected cell opened no editor");
        return;
    }
    Activate(*editor->GetEditorWindow());
    shots.Save(editor->GetEditorWindow()->GetTopLevel(), "ostel",
               "Ostel.Module copied into Modules: every editor");
}

// The build's Modules folder with the Ostel plug-in copied in, as a desk
// installs it.
bool InstallOstel(const QString& modules, const QString& ostel, const QString& into) {
    if (!QDir().mkpath(into)) return false;
    for (const QString& name :
         QDir(modules).entryList({QStringLiteral("*.Module")}, QDir::Files, QDir::Name))
        if (!QFile::copy(QDir(modules).filePath(name), QDir(into).filePath(name))) return false;
    return QFile::copy(ostel, QDir(into).filePath(QFileInfo(ostel).fileName()));
}

bool CopySamples(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    const QStringList names = QDir(from).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    for (const QString& name : names)
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) return false;
    return !names.isEmpty();
}

std::optional<Options> ReadOptions(const QStringList& args) {
    Options options;
    const QString beside = QCoreApplication::applicationDirPath();
    options.samples = QStringLiteral(QV_SOURCE_DIR "/samples");
    options.modules = QDir(beside + "/../bin/Modules").absolutePath();
    options.ostel = QDir(beside + "/../bin/OptionalModules/Ostel.Module").absolutePath();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--ostel-only") {
            options.ostelOnly = true;
        } else if (hasValue && arg == "--out") {
            options.out = args[++i];
        } else if (hasValue && arg == "--samples") {
            options.samples = args[++i];
        } else if (hasValue && arg == "--modules") {
            options.modules = args[++i];
        } else if (hasValue && arg == "--ostel") {
            options.ostel = args[++i];
        } else if (hasValue && arg == "--wait") {
            options.waitMs = args[++i].toInt();
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(arg));
            return std::nullopt;
        }
    }
    if (options.out.isEmpty()) {
        std::fprintf(stderr,
                     "usage: guide_shots --out FOLDER [--samples FOLDER] [--modules FOLDER] "
                     "[--ostel FILE] [--wait MS]\n");
        return std::nullopt;
    }
    options.out = QDir(options.out).absolutePath();
    return options;
}

// Runs this program again for the customer mask's picture.
bool RunOstelPass(const Options& options) {
    QProcess pass;
    pass.setProcessChannelMode(QProcess::ForwardedChannels);
    pass.start(
        QCoreApplication::applicationFilePath(),
        {"--ostel-only", "--out", options.out, "--samples", options.samples, "--modules",
         options.modules, "--ostel", options.ostel, "--wait", QString::number(options.waitMs)});
    if (!pass.waitForFinished(-1)) return false;
    return pass.exitStatus() == QProcess::NormalExit && pass.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The settings, data and caches of this run stay in its scratch folder,
    // named short: Vigilo's picture shows the watched folder's path.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quorvel-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(scratch.filePath(QString::fromLatin1(name).toLower())));
    QApplication qt(argc, argv);
    const std::optional<Options> read = ReadOptions(QCoreApplication::arguments());
    if (!read) return 2;
    Shots shots(*read);
    const Options& options = shots.GetOptions();
    if (!QDir().mkpath(options.out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(options.out));
        return 1;
    }
    const QString pictures = scratch.filePath("samples");
    if (!CopySamples(options.samples, pictures)) {
        std::fprintf(stderr, "no sample pictures copied from %s\n", qPrintable(options.samples));
        return 1;
    }
    QString modules = options.modules;
    if (options.ostelOnly) {
        modules = scratch.filePath("desk/Modules");
        if (!InstallOstel(options.modules, options.ostel, modules)) {
            std::fprintf(stderr, "cannot install %s beside %s\n", qPrintable(options.ostel),
                         qPrintable(options.modules));
            return 1;
        }
    }

    // Nothing may wait for a user: a question gets its default answer, a
    // file dialog none, and a modal window is saved and then cancelled.
    NimbAlert::SetAnswerer([](const NimbAlert::Request& request) {
        std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
        return NimbAlert::DismissedAnswer(request.buttons);
    });
    NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
    NimbWindow::SetModalAnswerer(
        [&shots](NimbWindow& window) { return shots.AnswerModal(window); });
    QVThesaurus2::SetPasswordPrompt([] { return std::optional<QString>(); });
    QVThesaurus2::SetEncodingChooser([](bool) { return std::nullopt; });

    NimbPtr<QVApp> app = StartProgram(scratch, modules);
    if (!app) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    if (options.ostelOnly)
        ShootOstelDesk(shots, *app, pictures);
    else
        ShootStandardDesk(shots, *app, pictures);
    StopProgram(app);
    NimbWindow::SetModalAnswerer({});
    NimbAlert::SetAnswerer({});
    NimbFileDialog::SetAnswerer({});

    for (const QString& step : MissedSteps()) std::fprintf(stderr, "%s\n", qPrintable(step));
    bool ok = shots.Failed().isEmpty() && MissedSteps().isEmpty();
    if (!options.ostelOnly) {
        if (!QFileInfo::exists(options.ostel)) {
            std::fprintf(stderr, "ostel.png: no %s\n", qPrintable(options.ostel));
            ok = false;
        } else if (!RunOstelPass(options)) {
            ok = false;
        }
    }
    if (!shots.Failed().isEmpty())
        std::fprintf(stderr, "not made: %s\n", qPrintable(shots.Failed().join(", ")));
    return ok ? 0 : 1;
}
