// The "File Structure" dialog, driven through its controls as the user
// drives them: the defaults of a first run, the include box and insert
// option that follow the selected column and change only their own value
// (with Control, every column but the first), moving columns, OK that
// refuses empty separators and unchosen values, OK and Save... that refuse
// separators too long to read back, Cancel that keeps nothing, and structure
// files saved and loaded through the dialog's buttons.

#include <gtest/gtest.h>

#include <QFile>

#include "editor/QVEditorMgr.h"
#include "editor/QVEntryControl.h"
#include "modules/portling/QVPortlingStructure.h"
#include "modules/portling/QVStructureEditor.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/portling/QVStructurePrefs.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"

using namespace portlingtest;

namespace {

using Item = QVPortlingStructure::Item;

// Each test scripts a dialog with Run. Checks inside the step see the live controls; checks after
// Run see what the editor kept once the dialog had closed.
class StructureEditorTest : public PortlingFixture {
protected:
    // Runs the import's dialog with `step` and answers the result.
    NimbErr Run(std::function<bool(QVStructureEditor&)> step, bool forImport = true) {
        // The answerer has to be in place before RunDialog, which asks it while the dialog runs. A
        // step that returns true leads to a click on OK and, if that is accepted, kNoErr; one that
        // returns false leads to kErrUserCancelled.
        AnswerDialog(std::move(step));
        return iEditor->RunDialog(forImport);
    }
    static QStringList Row(QVStructureEditor& editor, int32_t row) {
        NimbListBox* list = editor.GetListBox();
        QStringList cells;
        for (int32_t column = 0; column < list->CountColumns(); ++column)
            cells << list->GetCellText(row, column);
        return cells;
    }
    NimbPrefSpace& Prefs() { return *iApp->GetPrefSpace(); }
    // The state lasts until the next call or TearDown, so a step that holds Control releases it
    // before its remaining clicks.
    void HoldControl(bool held) {
        NimbApplication::SetModifierSource(
            [held] { return held ? NimbApplication::kModControl : 0u; });
    }
};

}  // namespace

TEST_F(StructureEditorTest, FirstRunShowsTheFileNameAndEveryFieldIncluded) {
    const auto fields = QVStructureEditor::CurrentFields();
    // Guards the checks below against passing on a nearly empty field list.
    ASSERT_GT(fields.size(), 10u);
    ASSERT_EQ(
        Run([&](QVStructureEditor& editor) {
            NimbListBox* list = editor.GetListBox();
            // The file name takes row 0, so the list has one row more than there are fields, and
            // fields[0] appears in row 1.
            EXPECT_EQ(list->GetRowCount(), int32_t(fields.size() + 1));
            EXPECT_EQ(Row(editor, 0), (QStringList{"Filename", "X", ""}));
            const QVEntryControl* first =
                iEditors->FindDefinitionByRecord(fields[0].record, fields[0].dataset);
            EXPECT_EQ(Row(editor, 1), (QStringList{first->GetTitle(), "X", "="}));
            // The field shows the escaped form: nine characters, with backslash-r and backslash-n
            // spelled out. The preference checked after the dialog holds the seven real ones,
            // ending in CR and LF.
            EXPECT_EQ(editor.GetFileSeparatorField()->GetText(), "<--->\\r\\n");
            EXPECT_EQ(editor.GetIptcSeparatorField()->GetText(), "<-->\\t");
            EXPECT_EQ(
                editor.GetDateFormatPopup()->GetChoiceText(editor.GetDateFormatPopup()->GetValue()),
                "23.11.2002");
            EXPECT_EQ(
                editor.GetEncodingPopup()->GetChoiceText(editor.GetEncodingPopup()->GetValue()),
                "Unicode/UTF8");
            // Nothing selected: nothing to change.
            EXPECT_FALSE(editor.GetIncludeBox()->IsEnabled());
            EXPECT_FALSE(editor.GetInsertPopup()->IsEnabled());
            // A look at the dialog: saved beside the test's files, and copied
            // where a developer asked for it.
            list->ChooseRow(2);
            const QString shot = iDir.File("file-structure.png");
            EXPECT_TRUE(editor.GetWindow()->GetWidget()->grab().save(shot));
            const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR");
            // QFile::copy does not replace an existing file. Its result is dropped, so an old
            // picture or an unwritable folder does not fail the test.
            if (!keep.isEmpty()) (void)QFile::copy(shot, keep + "/file-structure.png");
            return true;
        }),
        kNoErr);
    // OK stored the structure.
    EXPECT_EQ(Prefs().GetInt(QVStructurePrefs::kKeyVersion), 7);
    // The count includes the file name's column, just as the list's row count does.
    EXPECT_EQ(Prefs().GetInt(QVStructurePrefs::kKeyCount), int32_t(fields.size() + 1));
    EXPECT_EQ(Prefs().GetWString(QVStructurePrefs::kKeyRecordSeparator), "<--->\r\n");
    // The export's dialog has no insert options.
    ASSERT_EQ(Run(
                  [&](QVStructureEditor& editor) {
                      // The insert option is the import's third column; without it the export's
                      // list keeps the title and the include mark.
                      EXPECT_EQ(editor.GetListBox()->CountColumns(), 2);
                      EXPECT_FALSE(editor.GetInsertPopup()->IsVisible());
                      return true;
                  },
                  false),
              kNoErr);
}

TEST_F(StructureEditorTest, ControlsFollowTheSelectionAndChangeOnlyTheirValue) {
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  NimbListBox* list = editor.GetListBox();
                  NimbCheckBox* include = editor.GetIncludeBox();
                  NimbPopupMenu* insert = editor.GetInsertPopup();
                  list->ChooseRow(2);
                  EXPECT_TRUE(include->IsEnabled());
                  EXPECT_TRUE(insert->IsEnabled());
                  // Row 2 gets a value other than the default, so that row 3 can show whether the
                  // popup follows the selection or merely keeps its last choice.
                  insert->Choose(QVPortlingStructure::kAdd);
                  EXPECT_EQ(Row(editor, 2).value(2), "+");
                  list->ChooseRow(3);
                  include->Click();
                  // An excluded column shows a single space, not an empty cell.
                  EXPECT_EQ(Row(editor, 3).value(1), " ");
                  // The other value of each column stays as it was.
                  EXPECT_EQ(Row(editor, 3).value(2), "=");
                  EXPECT_EQ(insert->GetValue(), QVPortlingStructure::kReplace);
                  // Back on row 2, the controls must show that column's own values again: included
                  // and kAdd, although row 3 was left excluded with kReplace.
                  list->ChooseRow(2);
                  EXPECT_TRUE(include->IsChecked());
                  EXPECT_EQ(insert->GetValue(), QVPortlingStructure::kAdd);
                  include->Click();
                  // The title is compared with itself, so this line really tests the other two
                  // cells: the mark is gone and the "+" has survived the click.
                  EXPECT_EQ(Row(editor, 2), (QStringList{Row(editor, 2).value(0), " ", "+"}));
                  // The file name has no insert option.
                  list->ChooseRow(0);
                  EXPECT_FALSE(insert->IsEnabled());
                  EXPECT_EQ(Row(editor, 0).value(2), "");
                  return true;
              }),
              kNoErr);
    const auto items = iEditor->GetItems();
    EXPECT_EQ(items[2].active, false);
    EXPECT_EQ(items[2].insertFlag, QVPortlingStructure::kAdd);
    EXPECT_EQ(items[3].active, false);
    EXPECT_EQ(items[3].insertFlag, QVPortlingStructure::kReplace);
    // Record -1 with dataset 1 stands for the file name. Its insert flag is still 0 after the
    // other columns were edited.
    EXPECT_EQ(items[0], (Item{-1, 1, true, 0}));
}

TEST_F(StructureEditorTest, ControlAppliesToEveryColumnButTheFirst) {
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  editor.GetListBox()->ChooseRow(4);
                  // Both controls are used under Control from row 4, which is neither the first
                  // nor the last column, so the change has to reach rows above and below the
                  // selection.
                  HoldControl(true);
                  editor.GetInsertPopup()->Choose(QVPortlingStructure::kDontInsert);
                  editor.GetIncludeBox()->Click();
                  HoldControl(false);
                  // The selection and both controls stay with the chosen column.
                  EXPECT_EQ(editor.GetSelectedRow(), 4);
                  EXPECT_FALSE(editor.GetIncludeBox()->IsChecked());
                  EXPECT_EQ(editor.GetInsertPopup()->GetValue(), QVPortlingStructure::kDontInsert);
                  return true;
              }),
              kNoErr);
    const auto items = iEditor->GetItems();
    EXPECT_EQ(items[0], (Item{-1, 1, true, 0}));
    // Starts at 1 because the first column is exempt; the line above checks that it is still
    // included with flag 0.
    for (size_t i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(items[i].active);
        EXPECT_EQ(items[i].insertFlag, QVPortlingStructure::kDontInsert);
    }
}

TEST_F(StructureEditorTest, ColumnsMoveUpAndDown) {
    std::vector<Item> before;
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  before = editor.GetItems();
                  // Nothing selected, or the edge: the buttons do nothing.
                  Button("MvUp")->Click();
                  editor.GetListBox()->ChooseRow(0);
                  Button("MvUp")->Click();
                  EXPECT_EQ(editor.GetItems(), before);
                  // With columns F, A, B the first click gives A, F, B and the second A, B, F. The
                  // second works without choosing a row again because the selection travels with
                  // the moved column.
                  Button("MvDo")->Click();
                  Button("MvDo")->Click();
                  EXPECT_EQ(editor.GetSelectedRow(), 2);
                  EXPECT_EQ(Row(editor, 2).value(0), "Filename");
                  return true;
              }),
              kNoErr);
    const auto items = iEditor->GetItems();
    // The two columns that were passed each move up by one place, and their order between
    // themselves is kept.
    EXPECT_EQ(items[0], before[1]);
    EXPECT_EQ(items[1], before[2]);
    EXPECT_EQ(items[2], before[0]);
}

TEST_F(StructureEditorTest, OkRefusesWhatCannotBeUsedAndCancelKeepsNothing) {
    int32_t firstOk = 0;
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  editor.GetFileSeparatorField()->SetText({});
                  editor.GetIptcSeparatorField()->SetText({});
                  // This is an extra click within the step, made while both separators are empty.
                  // Once the step returns true, the answerer clicks OK again, this time with
                  // usable values.
                  firstOk = ClickOK();
                  editor.GetFileSeparatorField()->SetText("\\r\\n");
                  // After C++ escaping the field holds a doubled backslash, a bar and backslash-t.
                  // Read back, that is three characters: one backslash, the bar and a tab.
                  editor.GetIptcSeparatorField()->SetText("\\\\|\\t");
                  return true;
              }),
              kNoErr);
    EXPECT_EQ(firstOk, NimbWindow::kResultCancel) << "the dialog stayed open";
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    // Both complaints arrive in a single alert, one per line, the file separator first.
    EXPECT_EQ(iAlerts.Texts().front(),
              "The file separator must not be empty.\nThe IPTC separator must not be empty.");
    EXPECT_EQ(iEditor->GetFileSeparator(), "\r\n");
    EXPECT_EQ(iEditor->GetIptcSeparator(), "\\|\t");

    // A cancelled dialog leaves the stored structure as it was.
    const auto stored = iEditor->GetItems();
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  editor.GetListBox()->ChooseRow(1);
                  editor.GetIncludeBox()->Click();
                  // The step changes a column as well as a separator, so the checks after the
                  // cancel cover both kinds of edit.
                  editor.GetIptcSeparatorField()->SetText(";");
                  return false;
              }),
              kErrUserCancelled);
    EXPECT_EQ(iEditor->GetItems(), stored);
    EXPECT_EQ(iEditor->GetIptcSeparator(), "\\|\t");
}

TEST_F(StructureEditorTest, UnknownStoredChoicesMustBeChosenAgain) {
    // A plain OK first stores a complete, valid structure, so that the two preferences overwritten
    // next are the only unusual values in it.
    ASSERT_EQ(Run({}), kNoErr);
    Prefs().SetInt(QVStructurePrefs::kKeyDateFormat, 5);
    Prefs().SetInt(QVStructurePrefs::kKeyEncoding, 17);
    iAlerts.Clear();
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  // A stored value that matches no choice leaves the popup at -1, instead of
                  // silently falling back to some default.
                  EXPECT_EQ(editor.GetDateFormatPopup()->GetValue(), -1);
                  EXPECT_EQ(editor.GetEncodingPopup()->GetValue(), -1);
                  EXPECT_EQ(ClickOK(), NimbWindow::kResultCancel);
                  editor.GetDateFormatPopup()->Choose(QVPortlingStructure::kDateDigits);
                  editor.GetEncodingPopup()->Choose(QVPortlingStructure::kEncodingWindows);
                  return true;
              }),
              kNoErr);
    // One alert comes from opening the dialog and names both stored values; the other comes from
    // the refused OK. The final OK adds none. Clearing the recorder beforehand is what makes this
    // count exact.
    ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].contains("stored date format"));
    EXPECT_TRUE(iAlerts.Texts()[0].contains("stored encoding"));
    EXPECT_EQ(iAlerts.Texts()[1], "Choose a date format.\nChoose an encoding.");
    EXPECT_EQ(iEditor->GetDateFormat(), QVPortlingStructure::kDateDigits);
    EXPECT_EQ(Prefs().GetInt(QVStructurePrefs::kKeyEncoding),
              QVPortlingStructure::kEncodingWindows);
}

TEST_F(StructureEditorTest, StructureFilesThroughTheDialogsButtons) {
    const QString folder = QVStructureEditor::GetSettingsFolder();
    ASSERT_TRUE(folder.endsWith("/PortlingSettings")) << folder.toStdString();
    const QString path = folder + "/Portling Settings.qv";
    std::vector<Item> saved;
    // The answer is queued before the dialog opens, because the click on Save takes it from the
    // list.
    AnswerFiles({path});
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  editor.GetListBox()->ChooseRow(1);
                  editor.GetInsertPopup()->Choose(QVPortlingStructure::kInsertAtTop);
                  editor.GetIptcSeparatorField()->SetText("|");
                  editor.GetEncodingPopup()->Choose(QVPortlingStructure::kEncodingMacRoman);
                  saved = editor.GetItems();
                  Button("save")->Click();
                  // Cancelling after the save means that the edits live on in the file alone. The
                  // next dialog therefore opens without them, and loading the file has something
                  // to bring back.
                  return false;
              }),
              kErrUserCancelled);
    ASSERT_EQ(iFileRequests.size(), 1u);
    EXPECT_EQ(iFileRequests[0].defaultName, "Portling Settings.qv");
    EXPECT_EQ(iFileRequests[0].startFolder, folder);
    ASSERT_TRUE(QFile::exists(path));

    // A file of the wrong kind changes nothing and says why; the saved one
    // brings back columns, separators and choices.
    const QString wrong = iDir.Write("wrong.qv", QByteArray("not a structure"));
    // Starts from a default structure and changes the single byte at offset 53 to 6, which makes
    // it a version 6 file. Its separators are the default ones, so loading it visibly undoes the
    // "|" from the file before.
    const QString six =
        iDir.Write("six.qv", QVStructureFile::Write(QVPortlingStructure()).replace(53, 1, "\x06"));
    // Each click on Load takes one path, so this order has to match the three clicks in the step.
    AnswerFiles({wrong, path, six});
    ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                  const auto before = editor.GetItems();
                  Button("load")->Click();
                  EXPECT_EQ(editor.GetItems(), before);
                  Button("load")->Click();
                  EXPECT_EQ(editor.GetItems(), saved);
                  EXPECT_EQ(editor.GetIptcSeparatorField()->GetText(), "|");
                  EXPECT_EQ(editor.GetEncodingPopup()->GetValue(),
                            QVPortlingStructure::kEncodingMacRoman);
                  // A version 6 file has no encoding: the chosen one stays.
                  Button("load")->Click();
                  EXPECT_EQ(editor.GetEncodingPopup()->GetValue(),
                            QVPortlingStructure::kEncodingMacRoman);
                  // The separator did change, which proves that the file was really loaded and
                  // that the encoding was left alone on purpose, not because the load failed.
                  EXPECT_EQ(editor.GetIptcSeparatorField()->GetText(), "<-->\\t");
                  return true;
              }),
              kNoErr);
    // The list holds exactly one alert, so the two loads that succeeded were silent.
    EXPECT_EQ(iAlerts.Texts(), QStringList{"Could not import file (wrong file)."});
    EXPECT_EQ(iFileRequests.back().startFolder, folder);
}

TEST_F(StructureEditorTest, SeparatorsTooLongToReadBackAreRefusedAsTheyAreTyped) {
    // Counted as the separator is, not as it is shown: "\\r" is one character.
    const QString longest = QStringLiteral("\\r").repeated(QVPortlingStructure::kMaxSeparatorChars);
    const QString path = QVStructureEditor::GetSettingsFolder() + "/Long.qv";
    struct Case {
        const char* name;
        bool fileSeparator;
        QString shown;
    };
    // Each case is one character over the limit. The file separator has 1025 plain characters; the
    // IPTC separator shows 2050 characters but stands for 1025, since every two shown make one.
    const Case cases[] = {
        {"file", true, QString(QVPortlingStructure::kMaxSeparatorChars + 1, 'x')},
        {"IPTC", false, longest + "\\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case saved; otherwise the check that no file was written would
        // find that one.
        QFile::remove(path);
        iAlerts.Clear();
        const QString told =
            QStringLiteral("The %1 separator must not be longer than 1024 characters.")
                .arg(QLatin1String(c.name));
        int32_t firstOk = 0;
        AnswerFiles({path, path});  // both saves ask for the file
        ASSERT_EQ(Run([&](QVStructureEditor& editor) {
                      NimbTextField* field = c.fileSeparator ? editor.GetFileSeparatorField()
                                                             : editor.GetIptcSeparatorField();
                      field->SetText(c.shown);
                      Button("save")->Click();
                      EXPECT_FALSE(QFile::exists(path)) << "a file that reads back as damaged";
                      firstOk = ClickOK();
                      // The longest separator that reads back is taken.
                      field->SetText(longest);
                      // Now the save must go through: the field shows 2048 characters, but they
                      // stand for 1024, which is exactly the limit.
                      Button("save")->Click();
                      return true;
                  }),
                  kNoErr);
        EXPECT_EQ(firstOk, NimbWindow::kResultCancel) << "the dialog stayed open";
        // The same message comes twice, once for the refused save and once for the refused OK. The
        // accepted save and the final OK add nothing.
        EXPECT_EQ(iAlerts.Texts(), QStringList({told, told}));
        const QString taken(QVPortlingStructure::kMaxSeparatorChars, '\r');
        EXPECT_EQ(c.fileSeparator ? iEditor->GetFileSeparator() : iEditor->GetIptcSeparator(),
                  taken);
        // What was saved and stored reads back whole.
        QByteArray bytes;
        // Checks the file itself first, going through the reader and not through the dialog.
        ASSERT_EQ(QVStructureFile::ReadFile(path, bytes), kNoErr);
        const QVStructureFile::Result read = QVStructureFile::Read(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        ASSERT_TRUE(read.Ok());
        // The structure calls the file separator recordSeparator and the IPTC separator
        // fieldSeparator.
        EXPECT_EQ(c.fileSeparator ? read.structure.recordSeparator : read.structure.fieldSeparator,
                  taken);
        // Reloads the editor from the preferences, so the next check tests the stored text and not
        // the value still held in memory from the dialog.
        iEditor->ReadPrefs();
        EXPECT_EQ(c.fileSeparator ? iEditor->GetFileSeparator() : iEditor->GetIptcSeparator(),
                  taken);
    }
}

TEST(StructureEditorTitles, NameTheColumnsField) {
    EXPECT_EQ(QVStructureEditor::GetItemTitle({-1, 1, true, 0}), "Filename");
    // Record -1 has a title for dataset 1 alone among the two tried here; a real record with an
    // unknown dataset gives "undefined" instead of an empty title.
    EXPECT_EQ(QVStructureEditor::GetItemTitle({-1, 2, true, 0}), "");
    EXPECT_EQ(QVStructureEditor::GetItemTitle({2, 99, true, 0}), "undefined");
    struct Case {
        const char* shown;
        const char* separator;
    };
    // A backslash that starts no known escape is kept as typed, and so is a lone one at the end; a
    // doubled backslash becomes one.
    const Case cases[] = {{"<--->\\r\\n", "<--->\r\n"},
                          {"\\t", "\t"},
                          {"a\\\\b", "a\\b"},
                          {"\\x", "\\x"},
                          {"end\\", "end\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(QVStructureEditor::UnescapeSeparator(c.shown), QString(c.separator));
    }
    // Escaping doubles the backslash itself. Otherwise a literal backslash followed by the letter
    // r would come back as a carriage return.
    EXPECT_EQ(QVStructureEditor::EscapeSeparator("a\\b\r\n\t"), "a\\\\b\\r\\n\\t");
}
