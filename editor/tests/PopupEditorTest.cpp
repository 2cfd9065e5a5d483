/*
 * Plays the part of a user in the popup editor dialog. The fixture sends the popup its editor
 * command, and a modal answerer runs the test's steps on the editor open at that moment, then ends
 * the dialog with a chosen result. The outcome is compared in the field definition, the menu and
 * the popup file on disk, which lies in a folder made for the test. The last test needs no dialog
 * and works on the menu's "Edit..." entry directly.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "editor/QVEntryControl.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupEditor.h"
#include "editor/QVPopupFile.h"
#include "editor/tests/EntryTestSupport.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

QStringList Texts(const QVPopupItemList& items) {
    QStringList texts;
    for (const QVPopupItem& item : items) texts << QVPopup::ItemText(item);
    return texts;
}

QVPopupItem Custom(const char* text) { return QVPopupItem(0, QString::fromUtf8(text)); }

// A field definition with its popup button, as an entry of an editor shows it.
struct PopupFixture {
    // The order of these members matters: the folder scope takes its path from dir, and popup is
    // given definition's plain pointer. Destruction runs in reverse, so popup goes before
    // definition and the scope ends before dir.
    QVTestDir dir;
    PopupFolderScope folder{dir.Path()};
    NimbPtr<QVEntryControl> definition = MakeNimb<QVEntryControl>();
    NimbPtr<QVPopup> popup = MakeNimb<QVPopup>();

    explicit PopupFixture(QVPopupItemList items) {
        QVEnsureTestApplication();
        EXPECT_EQ(definition->Init(12), kNoErr);
        definition->SetPopupItems(std::move(items));
        popup->SetDefinition(definition.get());
        popup->AddEditItemAtBottom();
    }
    // The answerer is held by NimbWindow, not by the fixture. Left in place, it would reach
    // through references into an Edit call that has already returned.
    ~PopupFixture() { NimbWindow::SetModalAnswerer({}); }

    // Chooses "Edit..." with `edit` run in the dialog, which then ends with `result`.
    bool Edit(const std::function<void(QVPopupEditor&)>& edit,
              int32_t result = NimbWindow::kResultOK) {
        NimbWindow::SetModalAnswerer([&](NimbWindow&) {
            QVPopupEditor* editor = QVPopupEditor::GetRunning();
            EXPECT_NE(editor, nullptr);
            if (editor) edit(*editor);
            return result;
        });
        // The dialog runs to its end inside Send, so the answerer can capture edit and result by
        // reference. The result is false after Cancel, and also when the user refuses to replace a
        // list changed on disk.
        return NimbMessage::Send(nullptr, popup.get(), QVPopup::kCmdPopupEditor);
    }
};

// The kind the kind button names on its face.
int32_t ShownKind(QVPopupEditor& editor) {
    int32_t kind = -1;
    NimbString key;
    QVPopup::KindFromMenuText(editor.GetKindMenu()->GetTitle(), kind, key);
    return kind;
}

// Finds the entry by the kind its text names, not by position, so the tests do not depend on the
// order of the kind menu. A kind without an entry is reported but does not stop the test.
void ChooseKind(QVPopupEditor& editor, int32_t kind) {
    QVPopup* menu = editor.GetKindMenu();
    for (int32_t i = 0; i < menu->CountEntries(); ++i) {
        int32_t entryKind = -1;
        NimbString key;
        QVPopup::KindFromMenuText(menu->GetEntryText(i), entryKind, key);
        if (entryKind == kind) {
            menu->ChooseEntry(i);
            return;
        }
    }
    ADD_FAILURE() << "no kind " << kind;
}

}  // namespace

TEST(PopupEditor, EditOpensTheEditorAndTheEditedListIsUsedAtOnce) {
    PopupFixture f({Custom("Bern"), QVPopupItem::Separator(), QVPopupItem(5, {})});
    ASSERT_TRUE(f.Edit([](QVPopupEditor& editor) {
        // The trailing separator and "Edit..." are not part of the edit.
        EXPECT_EQ(Texts(editor.GetItems()), QStringList{"Bern"});
        editor.GetTextField()->SetText(QStringLiteral("Genf"));
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdAdd));
        EXPECT_EQ(editor.GetCurrent(), 1);
        EXPECT_EQ(editor.GetListBox()->GetCellText(1, 0), QStringLiteral("Genf"));
    }));
    // The separator and "Edit..." held back from the dialog are put behind the edited items again,
    // so two edited items give four.
    EXPECT_EQ(Texts(f.definition->GetPopupItems()),
              (QStringList{"Bern", "Genf", "-", QVPopup::KindName(5)}));
    EXPECT_TRUE(f.popup->GetEntryTexts().contains(QStringLiteral("Genf")));
    // Written at once, so the next start (or another workstation) has it.
    auto reread = MakeNimb<QVEntryControl>();
    // Init reads the field's list from its popup file, so equal lists prove that the edit reached
    // the disk.
    ASSERT_EQ(reread->Init(12), kNoErr);
    EXPECT_EQ(Texts(reread->GetPopupItems()), Texts(f.definition->GetPopupItems()));

    // Cancel discards every change.
    EXPECT_FALSE(
        f.Edit([](QVPopupEditor& editor) { (void)editor.Command(QVPopupEditor::kCmdRemoveAll); },
               NimbWindow::kResultCancel));
    EXPECT_EQ(f.definition->GetPopupItems().size(), 4u);
}

TEST(PopupEditor, KindsAddUpdateMoveDeleteAndSort) {
    PopupFixture f({Custom("b"), Custom("A"), QVPopupItem::Separator(), Custom("x")});
    ASSERT_TRUE(f.Edit([](QVPopupEditor& editor) {
        // "Add" with Custom and an empty text is disabled; with Today it is not.
        NimbMessage query(QVPopupEditor::kCmdAdd, nullptr, &editor);
        // Makes the message a question: HandleMessage answers whether Add is enabled and adds
        // nothing.
        query.SetEnableQuery(true);
        editor.GetTextField()->SetText({});
        EXPECT_FALSE(editor.HandleMessage(query));
        // Choosing a kind with no item selected adds an item of that kind.
        EXPECT_EQ(ShownKind(editor), QVPopupItem::kKindText);
        ChooseKind(editor, QVPopupItem::kKindToday);
        EXPECT_EQ(ShownKind(editor), QVPopupItem::kKindToday);
        EXPECT_EQ(editor.GetItems().size(), 5u);
        EXPECT_EQ(editor.GetItems().back().GetKind(), QVPopupItem::kKindToday);
        EXPECT_TRUE(editor.GetItems().back().GetText().isEmpty());
        EXPECT_EQ(editor.GetListBox()->GetCellText(4, 1), QStringLiteral("X"));
        // Selecting a custom item switches the kind menu back to Custom.
        editor.GetListBox()->ChooseRow(0);
        EXPECT_EQ(editor.GetKindMenu()->GetValue(), 0);
        EXPECT_EQ(ShownKind(editor), QVPopupItem::kKindText);
        EXPECT_EQ(editor.GetTextField()->GetText(), QStringLiteral("b"));
        // Tabs separate the columns of a popup file, so the tab is stored as a space and the item
        // becomes "B new".
        editor.GetTextField()->SetText(QStringLiteral("B\tnew"));
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdUpdate));
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdMoveDown));
        EXPECT_EQ(editor.GetCurrent(), 1);
        EXPECT_EQ(Texts(editor.GetItems()),
                  (QStringList{"A", "B new", "-", "x", QVPopup::KindName(3)}));
        editor.GetListBox()->ChooseRow(3);
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdDelete));
        // Deleting "x" at row 3 selects the row before it, although Today has moved up into row 3.
        EXPECT_EQ(editor.GetCurrent(), 2);
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdSort));
        // The separator is sorted like the other items and comes first; it does not divide the
        // list into groups sorted on their own.
        EXPECT_EQ(Texts(editor.GetItems()), (QStringList{"-", "A", "B new", QVPopup::KindName(3)}));
    }));
    // This list had no "Edit..." at its end, so none is added: five items less the deleted one.
    EXPECT_EQ(f.definition->GetPopupItems().size(), 4u);
}

TEST(PopupEditor, ImportAppendsAndExportWritesAPopupFile) {
    PopupFixture f({Custom("Bern")});
    const QString imported =
        f.dir.Write("in.txt", QByteArray("Version\t2\r\nCustom\t\tZ\xc3\xbcrich\r\nToday\t\t\r\n"));
    const QString exported = f.dir.File("Popupitems.txt");
    ASSERT_TRUE(f.Edit([&](QVPopupEditor& editor) {
        // Each import appends both items without looking for duplicates, and the missing file adds
        // nothing: 1 + 2 + 2 = 5.
        EXPECT_EQ(editor.ImportFrom(imported), kNoErr);
        EXPECT_EQ(editor.ImportFrom(imported), kNoErr);
        EXPECT_NE(editor.ImportFrom(f.dir.File("missing.txt")), kNoErr);
        EXPECT_EQ(editor.GetItems().size(), 5u);
        EXPECT_EQ(editor.ExportTo(exported), kNoErr);
        // A long text shows cut; the item keeps all of it.
        editor.GetTextField()->SetText(QString(300, u'w'));
        EXPECT_TRUE(editor.Command(QVPopupEditor::kCmdAdd));
        EXPECT_EQ(editor.GetListBox()->GetCellText(5, 0).size(), QVPopupEditor::kMaxRowText);
        EXPECT_EQ(editor.GetItems().back().GetText().size(), 300);
    }));
    QVPopupItemList read;
    ASSERT_EQ(QVPopupFile::Load(exported, read), kNoErr);
    EXPECT_EQ(Texts(read), (QStringList{"Bern", "Z\u00fcrich", QVPopup::KindName(3), "Z\u00fcrich",
                                        QVPopup::KindName(3)}));
    // The imported file was version 2, but the version to write is chosen from the items: these
    // texts fit the code page.
    EXPECT_EQ(QVPopupFile::VersionFor(read), QVPopupFile::kVersionCodePage);
}

TEST(PopupEditor, AListChangedOnDiskMeanwhileIsReplacedOnlyWhenTheUserAgrees) {
    for (const int32_t answer : {NimbAlert::kAnswerNo, NimbAlert::kAnswerYes}) {
        SCOPED_TRACE(answer);
        PopupFixture f({Custom("Bern")});
        ASSERT_EQ(f.definition->SavePopupFile(), kNoErr);
        int32_t asked = 0;
        NimbAlert::SetAnswerer([&](const NimbAlert::Request&) {
            ++asked;
            return answer;
        });
        const bool changed = f.Edit([&](QVPopupEditor& editor) {
            editor.GetTextField()->SetText(QStringLiteral("Mine"));
            (void)editor.Command(QVPopupEditor::kCmdAdd);
            // Another workstation saves while the dialog is open.
            ASSERT_EQ(QVPopupFile::Save(f.definition->GetPopupFilePath(), {Custom("Theirs")}),
                      kNoErr);
        });
        // Taken out before the checks because it refers to asked and answer, which end with this
        // round of the loop.
        NimbAlert::SetAnswerer({});
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(changed, answer == NimbAlert::kAnswerYes);
        // Yes writes the edited list over "Theirs" without merging the two. No drops the edit
        // although the dialog ended with OK, and the definition takes over the list on disk, so
        // memory and file agree either way.
        const QStringList expected =
            answer == NimbAlert::kAnswerYes ? QStringList{"Bern", "Mine"} : QStringList{"Theirs"};
        EXPECT_EQ(Texts(f.definition->GetPopupItems()), expected);
        QVPopupItemList onDisk;
        ASSERT_EQ(QVPopupFile::Load(f.definition->GetPopupFilePath(), onDisk), kNoErr);
        EXPECT_EQ(Texts(onDisk), expected);
    }
}

TEST(PopupEditor, EditEntriesAtTheEdgesOfTheMenu) {
    QVEnsureTestApplication();
    auto popup = MakeNimb<QVPopup>();
    const QString edit = QVPopup::KindName(QVPopupItem::kKindEdit);
    // A menu of "Edit..." alone loses it without reaching before its start.
    popup->AddEditItemAtBottom();
    EXPECT_EQ(popup->GetEntryTexts(), QStringList{edit});
    popup->RemoveEditItemAtBottom();
    EXPECT_EQ(popup->CountEntries(), 0);
    popup->AddEditItemAtTop();
    popup->AddEditItemAtTop();
    // The second call finds the entry in place and adds no duplicate, so one removal empties the
    // menu.
    EXPECT_EQ(popup->GetEntryTexts(), QStringList{edit});
    popup->RemoveEditItemAtTop();
    EXPECT_EQ(popup->CountEntries(), 0);
}
