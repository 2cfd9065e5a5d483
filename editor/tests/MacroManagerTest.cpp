// The text macro module on real files and widgets: the first start's sample,
// expansion at the caret, one summary of duplicate keys, the window "Macros"
// reached from the Window menu (files added and removed, kept over a
// restart, the delimiter field), "Edit..." and failed writes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>
#include <deque>

#include "editor/QVCaptionEdit.h"
#include "editor/QVMacroManager.h"
#include "editor/QVMacroSettings.h"
#include "editor/tests/EntryTestSupport.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVShell.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/NimbWindowMenu.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Records what would be handed to the desktop instead of handing it over.
class RecordingShell : public QVShell {
public:
    // Returns true so the caller takes the file as opened, and keeps the local path, which the
    // tests can compare with a file name.
    bool OpenUrl(const QUrl& url) override {
        iOpened << url.toLocalFile();
        return true;
    }
    // One entry per call; it stays empty when the module shows a file in its own window instead.
    QStringList iOpened;
};

// Writes the list by hand and not through QVMacroSettings::Build, so the tests do not depend on
// the writer they check. Nothing is escaped: a path or delimiter with "&", "<" or a quote would
// make it no XML.
QByteArray ListOf(const QStringList& paths, const char* delimiter = "#") {
    QByteArray bytes = QByteArray("<macros><delimiter value=\"") + delimiter + "\"/><files>";
    for (const QString& path : paths) bytes += "<file path=\"" + path.toUtf8() + "\"/>";
    return bytes + "</files></macros>";
}

// sendEvent delivers at once and without regard to focus, so what the key caused can be checked on
// return. A line edit inserts the event's text and not its key code, so a printing key needs the
// text; Backspace does not.
void Key(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

class MacroTest : public ::testing::Test {
protected:
    // The settings folder starts out empty. A test that writes no Macros.xml before Start()
    // therefore gets a first start.
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(QDir().mkpath(Settings()));
    }
    // The module goes first, while the answerers and the queue are still there. The answerers are
    // then dropped because the tests' lambdas hold references to locals that are gone by now, and
    // waiting messages are cleared so that none reaches the next test.
    void TearDown() override {
        iModule.reset();
        NimbWindow::SetModalAnswerer({});
        NimbFileDialog::SetAnswerer({});
        NimbMessageQueue::Get().Clear();
    }

    QString Settings() const { return iDir.File(QStringLiteral("settings")); }
    QString InSettings(const QString& name) const { return Settings() + QLatin1Char('/') + name; }
    // The folder name here must match the one in Settings(), or the module would look elsewhere
    // than the tests write.
    QString Write(const QString& name, const QByteArray& bytes) const {
        return iDir.Write(QStringLiteral("settings/") + name, bytes);
    }
    // A file that cannot be opened gives empty bytes, so a missing and an empty file look the same
    // to the caller.
    QByteArray Read(const QString& name) const {
        QFile file(InSettings(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes the module as the application does at start-up.
    QVMacroManager* Start() {
        // The old module must be gone before the new one is made. Assigning straight away would
        // build the second while the first still lived, which is no restart and would leave two
        // modules sharing one instance pointer and one settings folder.
        iModule.reset();
        iModule = NimbModule::Create(QVMacroManager::kModuleName, QVMacroManager::kModuleCode);
        // Null when no module was made or it has another type, so callers assert on it. The
        // fixture keeps ownership: the pointer is dead after the next Start() or iModule.reset().
        return dynamic_cast<QVMacroManager*>(iModule.get());
    }
    // Reads what the list box shows, not what the module or Macros.xml holds. The tests open the
    // window before they call it.
    static QStringList Rows(QVMacroManager& macros) {
        QStringList rows;
        NimbListBox* list = macros.GetListBox();
        for (int32_t row = 0; row < list->GetRowCount(); ++row) rows << list->GetCellText(row, 0);
        return rows;
    }
    // The marker tells an unknown key from a macro whose text is empty.
    static QString Expanded(QVMacroManager& macros, const QString& key) {
        NimbWString expansion;
        return macros.LookupMacro(key, expansion) ? expansion : QStringLiteral("<none>");
    }
    // Clicks a button of the window as the user does; it must be enabled.
    static void Click(NimbButton* button) {
        // A failed ASSERT leaves only this helper; the calling test runs on and fails again at its
        // own checks.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled());
        button->Click();
    }

    QVTestDir iDir;
    // Must stand after iDir, whose path its initializer uses: members are made in the order of
    // declaration.
    MacroFolderScope iScope{iDir.File(QStringLiteral("settings"))};
    // Answers each alert with OK and records it, so the tests can count the messages, and none
    // waits for a user.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    // Declared last and so destroyed first, while the alert recorder and the folder still exist.
    NimbPtr<NimbModule> iModule;
};

}  // namespace

TEST_F(MacroTest, TheFirstStartWritesASampleFileAndTheListOfIt) {
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    EXPECT_EQ(QVMacroManager::GetInstance(), macros);
    EXPECT_EQ(Read(QStringLiteral("macroFile.txt")), QByteArray("QV\tQuorvel\r\nHH\tHamburg\r\n"));
    // Compared with Build's own bytes, so the file on disk must be exactly the one a list with "#"
    // and the sample's name gives, with the path relative to the settings folder.
    EXPECT_EQ(Read(QStringLiteral("Macros.xml")),
              QVMacroSettings::Build({QLatin1Char('#'), {QStringLiteral("macroFile.txt")}}));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("QV")), QStringLiteral("Quorvel"));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // Without its list the sample is made again beside the one there is.
    ASSERT_TRUE(QFile::remove(InSettings(QStringLiteral("Macros.xml"))));
    macros = Start();
    ASSERT_NE(macros, nullptr);
    EXPECT_EQ(macros->GetFilePath(0), QStringLiteral("1_macroFile.txt"));
    EXPECT_EQ(Read(QStringLiteral("1_macroFile.txt")), Read(QStringLiteral("macroFile.txt")));
    // The instance pointer is cleared with the module, so later callers find null and no dead
    // object.
    iModule.reset();
    EXPECT_EQ(QVMacroManager::GetInstance(), nullptr);
}

TEST_F(MacroTest, AKeyExpandsAtTheCaretBeforeOrAfterItsClosingDelimiter) {
    Write(QStringLiteral("desk.txt"), "HH\tHamburg\nch\tSwitzerland\n");
    Write(QStringLiteral("Macros.xml"), ListOf({QStringLiteral("desk.txt")}));
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    struct Case {
        const char* name;
        const char* text;
        qsizetype start, end;
        const char* result;
        qsizetype caret;  // -1: not expanded, the selection stays
    };
    // In "In #ch#" the delimiters stand at 3 and 6 and the caret at 7, behind the closing one. The
    // five characters from 3 on become "Switzerland", and the caret lands behind it at 3 + 11 =
    // 14. In "#xx##HH#" the pair next to the caret counts, so the unknown "#xx#" stays and the
    // caret ends at 4 + 7 = 11.
    const Case cases[] = {
        {"after the closing delimiter", "In #ch#", 7, 7, "In Switzerland", 14},
        {"inside the key", "#HH#", 2, 2, "Hamburg", 7},
        {"before the closing delimiter", "#HH# und", 3, 3, "Hamburg und", 7},
        {"the last pair before the caret", "#xx##HH#", 8, 8, "#xx#Hamburg", 11},
        {"unknown key", "In #xx#", 7, 7, "In #xx#", -1},
        {"two delimiters: an empty key", "In ##", 5, 5, "In ##", -1},
        {"no closing delimiter", "In #ch", 6, 6, "In #ch", -1},
        {"no opening delimiter", "HH# x", 2, 2, "HH# x", -1},
        {"a selection", "a #HH#", 3, 6, "a #HH#", -1},
        {"caret before index 2", "#HH#", 1, 1, "#HH#", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TryExpand changes the text and both selection ends in place, so each case works on
        // copies.
        NimbWString text = QString::fromLatin1(c.text);
        qsizetype start = c.start, end = c.end;
        EXPECT_EQ(macros->TryExpand(text, start, end), c.caret >= 0);
        EXPECT_EQ(text, QString::fromLatin1(c.result));
        // After an expansion both ends are the new caret, with nothing selected. After a refusal
        // text and selection must be untouched, since the caller's field would otherwise jump.
        EXPECT_EQ(start, c.caret >= 0 ? c.caret : c.start);
        EXPECT_EQ(end, c.caret >= 0 ? c.caret : c.end);
    }
}

TEST_F(MacroTest, DuplicateKeysAreToldInOneSummaryAndUnreadableFilesInAnother) {
    Write(QStringLiteral("a.txt"), "k1\tfirst\nk2\tsecond\n");
    Write(QStringLiteral("b.txt"), "\n\nk1\tlast\n");
    // A folder exists but is no regular file, so reading it fails whatever rights the test runs
    // with. Taking the read permission from a file would not stop an administrator's account.
    ASSERT_TRUE(QDir().mkpath(InSettings(QStringLiteral("folder.txt"))));
    // Listed twice: every key of it is a duplicate. A missing file is passed over.
    Write(QStringLiteral("Macros.xml"),
          ListOf({QStringLiteral("a.txt"), QStringLiteral("gone.txt"), QStringLiteral("a.txt"),
                  QStringLiteral("b.txt"), QStringLiteral("folder.txt")}));
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_EQ(iAlerts.Alerts().size(), 2u) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Alerts()[0].kind, NimbAlert::Kind::kNote);
    EXPECT_EQ(iAlerts.Texts()[0], QStringLiteral("Double Macro\n"
                                                 "Key: k1, File: a.txt, Line: 1\n"
                                                 "Key: k2, File: a.txt, Line: 2\n"
                                                 "Key: k1, File: b.txt, Line: 3"));
    EXPECT_EQ(iAlerts.Alerts()[1].kind, NimbAlert::Kind::kCaution);
    EXPECT_TRUE(iAlerts.Texts()[1].contains(QStringLiteral("folder.txt"))) << iAlerts.Joined();
    EXPECT_FALSE(iAlerts.Texts()[1].contains(QStringLiteral("gone.txt")));
    // The later line wins.
    EXPECT_EQ(Expanded(*macros, QStringLiteral("k1")), QStringLiteral("last"));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("k2")), QStringLiteral("second"));
}

TEST_F(MacroTest, TheWindowAddsAndRemovesFilesAndTheListSurvivesARestart) {
    // The menu has to exist before Start(), as the module's item is expected in it as soon as the
    // module is made. The check that it is the registered window menu guards that.
    NimbPtr<NimbWindowMenu> windowMenu = MakeNimb<NimbWindowMenu>();
    ASSERT_EQ(windowMenu->InitMenu(QStringLiteral("Window")), kNoErr);
    ASSERT_EQ(windowMenu->FinishCreate(), kNoErr);
    ASSERT_EQ(NimbMenu::GetWindowMenu(), windowMenu.get());
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_NE(macros->GetMenuItem(), nullptr);
    ASSERT_EQ(windowMenu->IndexOf(macros->GetMenuItem()), windowMenu->CountItems() - 1);
    EXPECT_EQ(macros->GetMenuItem()->GetText(), QStringLiteral("Macros"));
    macros->GetMenuItem()->GetAction()->trigger();
    ASSERT_TRUE(macros->GetWindow()->IsVisible());
    EXPECT_EQ(Rows(*macros), QStringList{QStringLiteral("macroFile.txt")});
    // No row is chosen when the window opens, so the two commands that work on a row are off.
    EXPECT_FALSE(macros->GetRemoveButton()->IsEnabled());
    EXPECT_FALSE(macros->GetEditButton()->IsEnabled());

    // One file from elsewhere, with capitals, and one inside the settings folder.
    const QString elsewhere = iDir.Write(QStringLiteral("Desk/Orte.TXT"), QByteArray("HB\tBremen"));
    const QString inside = Write(QStringLiteral("Sub/Zitate.txt"), QByteArray("zz\tZitat"));
    // Each dialog takes the front answer, so there must be one for each click on Add; a further
    // dialog would read from an empty queue.
    std::deque<QString> answers{elsewhere, inside};
    NimbFileDialog::SetAnswerer([&](const NimbFileDialog::Request& request) {
        EXPECT_EQ(request.kind, NimbFileDialog::Kind::kOpenFile);
        EXPECT_EQ(request.prompt, QStringLiteral("Choose Macro File"));
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    });
    Click(macros->GetAddButton());
    Click(macros->GetAddButton());
    // A file outside the settings folder is listed with its full path and its capitals kept, one
    // inside it relative to the folder. The file added last is the selected one, here row 2.
    EXPECT_EQ(Rows(*macros), (QStringList{QStringLiteral("macroFile.txt"), elsewhere,
                                          QStringLiteral("Sub/Zitate.txt")}));
    EXPECT_EQ(macros->GetListBox()->GetSelectedRow(), 2);
    EXPECT_EQ(Expanded(*macros, QStringLiteral("HB")), QStringLiteral("Bremen"));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("zz")), QStringLiteral("Zitat"));

    // The user picks the first row and removes it; the row before it is the first again.
    macros->GetListBox()->ChooseRow(0);
    Click(macros->GetRemoveButton());
    EXPECT_EQ(Rows(*macros), (QStringList{elsewhere, QStringLiteral("Sub/Zitate.txt")}));
    // With row 0 removed there is no row before it, so the selection goes to the new first row and
    // does not become -1.
    EXPECT_EQ(macros->GetSelectedFile(), 0);
    EXPECT_EQ(Expanded(*macros, QStringLiteral("QV")), QStringLiteral("<none>"));

    // A key another desk added to a shared file counts after "Re-Read All".
    iDir.Write(QStringLiteral("Desk/Orte.TXT"), QByteArray("HB\tBremen\nHL\tL\xC3\xBC"
                                                           "beck"));
    // The changed file has no effect by itself: the macros come from memory until the command
    // reads the files again.
    EXPECT_EQ(Expanded(*macros, QStringLiteral("HL")), QStringLiteral("<none>"));
    Click(QVButtonSearch::FindButton(macros->GetWindow(), QVMacroManager::kCmdRereadAll));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("HL")), QStringLiteral("L\u00FCbeck"));

    // A restart finds the same list, and the menu item comes and goes with the module.
    iModule.reset();
    // The module takes its item out of a menu that lives on, or the menu would keep an entry whose
    // target is gone.
    EXPECT_EQ(windowMenu->FindItem(QVMacroManager::kCmdShowWindow), nullptr);
    macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_NE(macros->GetMenuItem(), nullptr);
    macros->GetMenuItem()->GetAction()->trigger();
    EXPECT_EQ(Rows(*macros), (QStringList{elsewhere, QStringLiteral("Sub/Zitate.txt")}));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("HB")), QStringLiteral("Bremen"));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    // The menu is a local and dies at the end of this test, before TearDown runs. The module,
    // whose item sits in it, has to go first.
    iModule.reset();
}

TEST_F(MacroTest, AnEmptyDelimiterStoresHashAndATabIsRefused) {
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_TRUE(NimbMessage::Send(nullptr, macros, QVMacroManager::kCmdShowWindow));
    auto* field = qobject_cast<QLineEdit*>(macros->GetDelimiterField()->GetWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("#"));

    // With everything selected the key replaces the old delimiter and is not added behind it.
    field->selectAll();
    Key(field, Qt::Key_Percent, QStringLiteral("%"));
    // The change takes effect and reaches the file with the keystroke itself; no button or closing
    // of the window is needed.
    EXPECT_EQ(macros->GetDelimiter(), QLatin1Char('%'));
    EXPECT_TRUE(Read(QStringLiteral("Macros.xml")).contains("<delimiter value=\"%\"/>"));
    NimbWString text = QStringLiteral("%QV%");
    // Caret 4 is behind the closing "%" of the four characters, so this expands only if the new
    // delimiter is already in use.
    qsizetype start = 4, end = 4;
    EXPECT_TRUE(macros->TryExpand(text, start, end));

    field->selectAll();
    Key(field, Qt::Key_Backspace);
    EXPECT_EQ(macros->GetDelimiter(), QLatin1Char('#'));
    EXPECT_EQ(field->text(), QStringLiteral("#"));
    // Kept to show below that a refused TAB does not change a byte of the file. The empty alert
    // list checked next makes sure the single alert after it comes from the TAB.
    const QByteArray stored = Read(QStringLiteral("Macros.xml"));
    EXPECT_TRUE(stored.contains("<delimiter value=\"#\"/>"));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // A TAB (pasted: the key moves the focus) is refused with a message.
    field->selectAll();
    macros->GetDelimiterField()->TypeText(QStringLiteral("\t"));
    ASSERT_EQ(iAlerts.Alerts().size(), 1u);
    EXPECT_EQ(iAlerts.Alerts()[0].kind, NimbAlert::Kind::kCaution);
    EXPECT_EQ(macros->GetDelimiter(), QLatin1Char('#'));
    EXPECT_EQ(field->text(), QStringLiteral("#"));
    EXPECT_EQ(Read(QStringLiteral("Macros.xml")), stored);
}

TEST_F(MacroTest, EditGivesOnlyPlainTextToTheDesktop) {
    RecordingShell shell;
    // Install hands back the shell in place before. It has to go back in at the end, as the
    // recording one is a local of this test.
    QVShell* previous = QVShell::Install(&shell);
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
        bool executable;
        bool desktop;
    };
    // The first and the last file hold the same bytes and differ in name and permission, so it is
    // the owner's execute bit that keeps run.txt from the desktop.
    const Case cases[] = {
        {"plain text", "desk.txt", "k\tv\n", false, true},
        {"a script", "tidy.sh", "#!/bin/sh\nrm -rf \"$HOME/x\"\n", false, false},
        {"an executable text", "run.txt", "k\tv\n", true, false},
    };
    QStringList listed;
    for (const Case& c : cases) {
        const QString path = Write(QString::fromLatin1(c.file), c.bytes);
        if (c.executable) {
            ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
        }
        listed << QString::fromLatin1(c.file);
    }
    Write(QStringLiteral("Macros.xml"), ListOf(listed));
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_TRUE(NimbMessage::Send(nullptr, macros, QVMacroManager::kCmdShowWindow));
    // The files were listed in the order of the cases, so the row number is also the index of its
    // case.
    for (int32_t row = 0; row < int32_t(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        shell.iOpened.clear();
        // Stays as it is when no modal window comes up. Three outcomes can thus be told apart: no
        // window, a window without the text editor, and the text shown in it.
        QString shown = QStringLiteral("<no window>");
        NimbWindow::SetModalAnswerer([&](NimbWindow&) {
            QVCaptionEdit* edit = QVCaptionEdit::GetInstance();
            shown = edit ? edit->GetText() : QStringLiteral("<no text window>");
            // Cancel closes the window without saving, which the last check of the loop relies on:
            // the file's bytes must not change.
            return NimbWindow::kResultCancel;
        });
        macros->GetListBox()->ChooseRow(row);
        Click(macros->GetEditButton());
        // The path is expected in canonical form, with links resolved, since the folder for
        // temporary files may itself be reached through a link.
        const QString path = QFileInfo(InSettings(QString::fromLatin1(c.file))).canonicalFilePath();
        EXPECT_EQ(shell.iOpened, c.desktop ? QStringList{path} : QStringList{});
        EXPECT_EQ(shown, c.desktop ? QStringLiteral("<no window>") : QString::fromUtf8(c.bytes));
        EXPECT_EQ(Read(QString::fromLatin1(c.file)), c.bytes);
    }
    QVShell::Install(previous);
}

TEST_F(MacroTest, TheOwnWindowRewritesTextKeepingItsLineEndsButNeverOtherFiles) {
    RecordingShell shell;
    QVShell* previous = QVShell::Install(&shell);
    Write(QStringLiteral("Orte.csv"), "zz\tZitat\r\n");
    // The length is given because the bytes hold zeros: taken as a plain C string they would end
    // after the first 8 of 16.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    Write(QStringLiteral("picture.txt"), picture);
    Write(QStringLiteral("Macros.xml"),
          ListOf({QStringLiteral("Orte.csv"), QStringLiteral("picture.txt")}));
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    ASSERT_TRUE(NimbMessage::Send(nullptr, macros, QVMacroManager::kCmdShowWindow));
    // Starts as true so that the first check, which wants false, also proves that the window came
    // up. The first run leaves it false, so the second check proves the same for the picture.
    bool readOnly = true;
    NimbWindow::SetModalAnswerer([&](NimbWindow&) {
        QVCaptionEdit* edit = QVCaptionEdit::GetInstance();
        if (!edit) return NimbWindow::kResultCancel;
        auto* view = qobject_cast<QPlainTextEdit*>(edit->GetTextView()->GetWidget());
        readOnly = view && view->isReadOnly();
        // Run for both files and confirmed with OK, so the picture stays unchanged because the
        // module refuses to write it, not because the user cancelled. The added line ends in a
        // bare LF on purpose: the file uses CRLF, and the saved line must follow it.
        edit->SetText(edit->GetText() + QStringLiteral("yy\tmehr\n"));
        return NimbWindow::kResultOK;
    });
    macros->GetListBox()->ChooseRow(0);
    Click(macros->GetEditButton());
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(Read(QStringLiteral("Orte.csv")), QByteArray("zz\tZitat\r\nyy\tmehr\r\n"));
    // Rewritten files are read again at once.
    EXPECT_EQ(Expanded(*macros, QStringLiteral("yy")), QStringLiteral("mehr"));

    macros->GetListBox()->ChooseRow(1);
    Click(macros->GetEditButton());
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(Read(QStringLiteral("picture.txt")), picture);
    EXPECT_TRUE(shell.iOpened.isEmpty());
    QVShell::Install(previous);
}

TEST_F(MacroTest, AFailedWriteIsToldOnceAndTheChangeHoldsForTheSession) {
    QVFailingFileLayer failing;
    // With 0 each write fails at its first byte, as on a full disk.
    failing.iFailAfterBytes = 0;
    {
        // A settings folder that takes nothing: told, and no endless retry.
        QVFileLayerScope scope(&failing);
        QVMacroManager* macros = Start();
        ASSERT_NE(macros, nullptr);
        // A first start writes two files, the sample and the list, and there are two messages.
        // More would mean that the module tried again. The folder must also hold no empty or
        // half-written file afterwards.
        EXPECT_EQ(iAlerts.Alerts().size(), 2u) << iAlerts.Joined();
        EXPECT_TRUE(iDir.Entries(QStringLiteral("settings")).isEmpty());
    }
    iAlerts.Clear();
    // The folder is still empty, so this is a first start again, now with writes that work. It
    // gives the Macros.xml that the failed change below must leave alone.
    QVMacroManager* macros = Start();
    ASSERT_NE(macros, nullptr);
    const QByteArray stored = Read(QStringLiteral("Macros.xml"));
    const QString added = iDir.Write(QStringLiteral("Desk/more.txt"), QByteArray("mm\tmore"));
    NimbFileDialog::SetAnswerer([&](const NimbFileDialog::Request&) { return added; });
    ASSERT_TRUE(NimbMessage::Send(nullptr, macros, QVMacroManager::kCmdShowWindow));
    {
        // Covers the click alone: start, file and window are done before, so the one alert can
        // only come from storing the longer list.
        QVFileLayerScope scope(&failing);
        Click(macros->GetAddButton());
    }
    ASSERT_EQ(iAlerts.Alerts().size(), 1u) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Alerts()[0].kind, NimbAlert::Kind::kStop);
    EXPECT_TRUE(iAlerts.Texts()[0].contains(QStringLiteral("Macros.xml"))) << iAlerts.Joined();
    // The old file survives the failed write whole, while the list box and the lookup already have
    // the new file. Until the module ends, memory and disk differ.
    EXPECT_EQ(Read(QStringLiteral("Macros.xml")), stored);
    EXPECT_EQ(Rows(*macros), (QStringList{QStringLiteral("macroFile.txt"), added}));
    EXPECT_EQ(Expanded(*macros, QStringLiteral("mm")), QStringLiteral("more"));
}
