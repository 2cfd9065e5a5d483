// Keys typed into each kind of Qt text widget in a window that carries the
// program's menu bar: the program's shortcuts run their items and leave the
// text alone, whatever the widget binds them to on this desktop; the editing
// keys whose item does the same act, and typing, stay the widget's.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <functional>

#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbCommandKeys.h"
#include "nimb/gui/NimbGui.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/tests/NimbGuiTestSupport.h"

namespace {

// The program's keys that some desktop's text widgets also bind (under X11
// Ctrl+U deletes the line, Ctrl+E moves to its end, Ctrl+D deletes a
// character; under Windows rules Ctrl+Y redoes), the multi-line ones named
// as suspects, and the Edit menu's editing keys.
const char kMenuBar[] = R"({"objects": [
  {"class": "NimbMenuBar", "members": [["iItems", [
    {"class": "NimbMenuItem", "members": [["iText", "Edit"], ["iSubmenu",
      {"class": "NimbMenu", "members": [["iTitle", "Edit"], ["iItems", [
        {"class": "NimbMenuItem", "members": [["iText", "Undo"], ["iCommand", "uMI+"],
                                              ["iShortcut", "Ctrl+Z"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Redo"], ["iCommand", "rMI+"],
                                              ["iShortcut", "Ctrl+Shift+Z"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Cut"], ["iCommand", "CUT "],
                                              ["iShortcut", "Ctrl+X"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Copy"], ["iCommand", "COPY"],
                                              ["iShortcut", "Ctrl+C"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Paste"], ["iCommand", "PAST"],
                                              ["iShortcut", "Ctrl+V"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Delete"], ["iCommand", "DELE"],
                                              ["iShortcut", "Del"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Select All"], ["iCommand", "SSAL"],
                                              ["iShortcut", "Ctrl+A"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Update All"], ["iCommand", "QVUp"],
                                              ["iShortcut", "Ctrl+U"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Open Item"], ["iCommand", "OpnF"],
                                              ["iShortcut", "Ctrl+E"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Description"], ["iCommand", "AMed"],
                                              ["iShortcut", "Ctrl+D"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Clean Up"], ["iCommand", "Clen"],
                                              ["iShortcut", "Ctrl+H"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Preferences"], ["iCommand", "PREF"],
                                              ["iShortcut", "Ctrl+Y"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Find"], ["iCommand", "FRop"],
                                              ["iShortcut", "Ctrl+F"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Next"], ["iCommand", "APne"],
                                              ["iShortcut", "Ctrl+N"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Print"], ["iCommand", "PRIT"],
                                              ["iShortcut", "Ctrl+P"]]},
        {"class": "NimbMenuItem", "members": [["iText", "Insert Last"], ["iCommand", "AEil"],
                                              ["iShortcut", "Ctrl+L"]]}]]]}]]}
  ]]]}]})";

// One kind of field: the widget, its text and where its cursor stands.
struct Kind {
    const char* name;
    // Makes a new widget without a parent; Place gives it one, and the test that placed it deletes
    // it.
    std::function<QWidget*()> make;
    // Casts without a check to the type that make in the same row creates, so the two have to be
    // changed together.
    std::function<QString(QWidget*)> text;
    // Which widget a key typed into the field goes to.
    std::function<QWidget*(QWidget*)> focus = [](QWidget* widget) { return widget; };
    bool editsText = true;  // a spin or date box refuses most of the editing rows
};

// Where the text cursor stands, whatever the widget type. Combo, date and spin boxes have no
// cursor of their own, so theirs is read from the QLineEdit inside them; -1 means that no cursor
// was found.
int CursorOf(QWidget* focus) {
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->cursorPosition();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return plain->textCursor().position();
    if (auto* rich = qobject_cast<QTextEdit*>(focus)) return rich->textCursor().position();
    if (auto* inner = focus->findChild<QLineEdit*>()) return inner->cursorPosition();
    return -1;
}

// One row for each kind of field. The date and spin rows spell out the default focus function only
// because the editsText flag comes after it in the initializer. The line edit has to stay first,
// since the undo test takes the front row.
std::vector<Kind> Kinds() {
    return {
        {"line", [] { return new QLineEdit(QStringLiteral("Ferry")); },
         [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }},
        {"multi-line", [] { return new QPlainTextEdit(QStringLiteral("Ferry")); },
         [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }},
        {"rich text", [] { return new QTextEdit(QStringLiteral("Ferry")); },
         [](QWidget* w) { return static_cast<QTextEdit*>(w)->toPlainText(); }},
        {"combo box",
         [] {
             auto* combo = new QComboBox;
             combo->setEditable(true);
             combo->setEditText(QStringLiteral("Ferry"));
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"date box", [] { return new QDateEdit(QDate(2024, 3, 15)); },
         [](QWidget* w) { return static_cast<QDateEdit*>(w)->text(); },
         [](QWidget* w) { return w; }, false},
        {"spin box",
         [] {
             auto* spin = new QSpinBox;
             spin->setValue(42);
             return spin;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }, [](QWidget* w) { return w; },
         false},
    };
}

// Builds a shown window with the menu bar for each test, and sends the Edit menu's commands to
// iRecorder, so a test sees which items ran without anything being carried out.
class NimbCommandKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        iApp = MakeNimb<NimbApplication>();
        NimbGui::Install();
        NimbErr err = kNoErr;
        iBar = ReadFirstObject<NimbMenuBar>(kMenuBar, &err);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the bar and the window without checking them.
        ASSERT_EQ(err, kNoErr);
        ASSERT_TRUE(iBar);
        NimbMenu* edit = iBar->GetItem(0)->GetSubmenu();
        ASSERT_TRUE(edit);
        // Without this the commands would go elsewhere and iReceived would stay empty, which the
        // editing test could not tell from success.
        for (int32_t i = 0; i < edit->CountItems(); ++i) edit->GetItem(i)->SetTarget(&iRecorder);
        iWindow = MakeNimb<NimbWindow>();
        ASSERT_EQ(iWindow->Init(), kNoErr);
        iWindow->SetMenuBar(iBar.get());
        iWindow->Show();
    }
    void TearDown() override {
        // The window goes before the bar because it keeps a plain pointer to the bar without
        // owning it; the application goes last. All three are gone before iRecorder, the items'
        // target, is destroyed.
        iWindow.reset();
        iBar.reset();
        iApp.reset();
    }

    // The field put into the window and given the focus, its cursor inside.
    QWidget* Place(const Kind& kind) {
        QWidget* widget = kind.make();
        // Changing the parent hides a widget, hence the show below. The field becomes a direct
        // child of the top-level widget, outside its layout, so the geometry set here stays.
        widget->setParent(iWindow->GetTopLevel());
        widget->setGeometry(10, 40, 200, 60);
        widget->show();
        iWindow->BringToFront();
        iWindow->GetTopLevel()->activateWindow();
        // Only an active window has a focus widget, and the key presses below need one. This is an
        // EXPECT because a function that returns a value cannot use ASSERT; after a timeout the
        // test records the failure and goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(iWindow->GetTopLevel(), 5000));
        widget->setFocus();
        // End and then Left put the cursor before the last character, at 4 in "Ferry". From there
        // a stray key that moves to either end, or deletes on either side, changes something the
        // tests compare.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        return widget;
    }
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Goes to whichever widget has the focus, as a real key press would, and not to the widget
        // Place returned.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        // Lets work that the key has queued finish before the caller checks the result.
        QApplication::processEvents();
    }

    NimbPtr<NimbApplication> iApp;
    NimbPtr<NimbMenuBar> iBar;
    NimbPtr<NimbWindow> iWindow;
    CommandRecorder iRecorder;
};

}  // namespace

// Presses each program shortcut in each kind of field and checks three things: that its item ran,
// that the text is the same and that the cursor has not moved.
TEST_F(NimbCommandKeysTest, TheProgramsShortcutsRunTheirItemsAndLeaveTheFieldAlone) {
    // Each pair has to match the iShortcut and iCommand of an item in kMenuBar. The editing keys,
    // undo and redo are left out, as the tests below cover them.
    struct Key {
        Qt::Key key;
        const char* command;
    } const keys[] = {
        {Qt::Key_U, "QVUp"}, {Qt::Key_E, "OpnF"}, {Qt::Key_D, "AMed"},
        {Qt::Key_H, "Clen"}, {Qt::Key_Y, "PREF"}, {Qt::Key_F, "FRop"},
        {Qt::Key_N, "APne"}, {Qt::Key_P, "PRIT"}, {Qt::Key_L, "AEil"},
    };
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        QWidget* widget = Place(kind);
        // Text and cursor are read once for each field, not before each key, so a change made by
        // one key also shows up in the checks after the keys that follow.
        const QString text = kind.text(widget);
        const int cursor = CursorOf(kind.focus(widget));
        for (const Key& key : keys) {
            SCOPED_TRACE(key.command);
            iRecorder.iReceived.clear();
            Type(key.key, Qt::ControlModifier);
            // Compares the whole list, so a command that runs twice fails just like one that is
            // missing.
            EXPECT_EQ(iRecorder.iReceived, std::vector<std::string>{key.command});
            EXPECT_EQ(kind.text(widget).toStdString(), text.toStdString());
            EXPECT_EQ(CursorOf(kind.focus(widget)), cursor);
        }
        // The same window serves the next kind, so the old field must not stay behind in it.
        delete widget;
    }
}

// Runs one editing session in each field that takes free text and checks the text along the way.
// The recorder is cleared once at the start and read at the end, so a single editing key that
// reaches the menu fails the test.
TEST_F(NimbCommandKeysTest, EditingKeysAndTypingStayTheFields) {
    for (const Kind& kind : Kinds()) {
        if (!kind.editsText) continue;
        SCOPED_TRACE(kind.name);
        QWidget* widget = Place(kind);
        iRecorder.iReceived.clear();
        Type(Qt::Key_A, Qt::ControlModifier);
        // Emptied after the selection is made, so that "Ferry" can only have come from the copy
        // that follows.
        QApplication::clipboard()->clear();
        Type(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Ferry");
        Type(Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(kind.text(widget).toStdString(), "");
        // Each paste leaves the cursor behind the pasted text, so the second lands after the first
        // and gives "FerryFerry".
        Type(Qt::Key_V, Qt::ControlModifier);
        Type(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(kind.text(widget).toStdString(), "FerryFerry");
        // From "FerryFerry", Delete at the start leaves "erryFerry", Right steps over the "e",
        // Backspace removes it to leave "rryFerry", and the typed "B" makes "BrryFerry". Delete
        // matters most here, since the menu has an item on that key too.
        Type(Qt::Key_Home);
        Type(Qt::Key_Delete);
        Type(Qt::Key_Right);
        Type(Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), "B");
        EXPECT_EQ(kind.text(widget).toStdString(), "BrryFerry");
        // The widget's own undo history: nothing hands it to the program here.
        Type(Qt::Key_Z, Qt::ControlModifier);
        // Asks only that something was undone, because how much one undo step takes back is up to
        // the widget.
        EXPECT_NE(kind.text(widget).toStdString(), "BrryFerry");
        EXPECT_TRUE(iRecorder.iReceived.empty()) << ::testing::PrintToString(iRecorder.iReceived);
        delete widget;
    }
}

// A field whose undo the program keeps (a caption entry's) hands its undo
// and redo keys to the Edit menu, whose history knows more than Qt's.
TEST_F(NimbCommandKeysTest, AFieldThatHandsUndoToTheProgramSendsItsUndoKeysToTheMenu) {
    // Has to be a copy: Kinds returns a temporary, and a reference to its first element would
    // dangle after this line.
    const Kind line = Kinds().front();
    QWidget* widget = Place(line);
    NimbCommandKeys::HandUndoToProgram(*widget);
    // Gives the widget an undo history of its own, so that an undo carried out by the widget would
    // show in the text.
    QTest::keyClicks(widget, "boat");
    iRecorder.iReceived.clear();
    Type(Qt::Key_Z, Qt::ControlModifier);
    Type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // One command for each key, in the order pressed: undo, then redo.
    EXPECT_EQ(iRecorder.iReceived, (std::vector<std::string>{"uMI+", "rMI+"}));
    // "boat" went in at position 4 of "Ferry". The recorder only notes the commands, so the text
    // stays as typed unless the widget also acted on the keys.
    EXPECT_EQ(line.text(widget).toStdString(), "Ferrboaty");
    delete widget;
}
