// The editor's two preference panels: the "AnpaEditor_" keys and their
// holders, and the field definition panel, whose OK writes and whose Cancel
// restores every definition (popup lists included).

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPrefs.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryPrefs.h"
#include "editor/QVFlagControl.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupEditor.h"
#include "editor/QVPopupFile.h"
#include "editor/tests/EntryTestSupport.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbRadioList.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVPrefManager.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Keeps the module alive next to the panel, because panel is a plain pointer taken from the
// module's root object. It stays null when the module cannot be created, so each test asserts it
// before the first use.
template <class Panel>
struct PanelModule {
    NimbPtr<NimbModule> module;
    Panel* panel = nullptr;
    explicit PanelModule(const char* name) {
        module = NimbModule::Create(name, KPPrefController::kPanelKind);
        if (module) panel = module->GetRootAs<Panel>();
    }
};

// Passes a command to the panel without a sender. The result is the one NimbMessage::Send gives;
// the tests assert it before they look at what the command changed.
bool Send(NimbMessageHandler* target, uint32_t code) {
    return NimbMessage::Send(nullptr, target, code);
}

class EditorPanels : public ::testing::Test {
protected:
    // The application must exist before the manager is created. A failed assertion here is fatal,
    // so gtest skips the test body and no test runs with a null iManager.
    void SetUp() override {
        QVEnsureTestApplication();
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
    }
    void TearDown() override {
        // Removes the lambda a test may have installed, so that it cannot answer a modal window
        // opened by a later test.
        NimbWindow::SetModalAnswerer({});
        // The manager is released while the folder scope and the directory still exist; both are
        // destroyed only after TearDown.
        iManager.reset();
    }
    // The row of a definition in the panel's field choice; -1 when not listed.
    int32_t IndexOf(const QVEntryControl* definition) const {
        // Count and lookup must pass the same flag, or the index would belong to another listing
        // than the rows counted. Definitions are compared by address, not by content.
        for (int32_t i = 0; i < iManager->GetDefinitionCount(false); ++i)
            if (iManager->GetDefinitionAt(i, false) == definition) return i;
        return -1;
    }
    QVTestDir iDir;
    // Initialised from iDir, so iDir has to stay declared above it: members are built in
    // declaration order and destroyed in reverse.
    PopupFolderScope iFolder{iDir.Path()};
    NimbPtr<QVEditorMgr> iManager;
};

}  // namespace

TEST_F(EditorPanels, GroupsRegisterInTheFixedOrder) {
    std::vector<NimbString> names;
    for (const QVPrefManager::Group& group : QVPrefManager::GetGroups())
        names.push_back(group.name);
    const auto entry = std::find(names.begin(), names.end(), "QVEntryPrefs");
    const auto editor = std::find(names.begin(), names.end(), "QVEditorPrefs");
    ASSERT_NE(entry, names.end());
    // Both names must be found before their positions are compared. A missing "QVEditorPrefs"
    // would give end(), which lies behind any found entry, and the order check would pass wrongly.
    ASSERT_NE(editor, names.end());
    EXPECT_LT(entry, editor);
}

TEST_F(EditorPanels, EveryEditorKeyReachesItsHolderAndBack) {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // The globals are not rebuilt by the fixture, so the value is kept here for the comparison
    // below and put back at the end of the test.
    const uint32_t size = globals->GetDateMode();
    // A store without keys: the defaults, and the globals keep what they hold.
    NimbPrefSpace empty;
    // Both values differ from the defaults expected below (true and 1), so a reset that did
    // nothing would be noticed.
    iManager->SetNextAfterShow(false);
    iManager->SetPrintPictureMode(2);
    QVEditorPrefs::ResetDefaults();
    QVEditorPrefs::LoadPrefs(empty);
    EXPECT_TRUE(iManager->GetNextAfterShow());
    EXPECT_EQ(iManager->GetPrintPictureMode(), 1);
    EXPECT_EQ(globals->GetDateMode(), size);

    // One row per key: the integer put into the store and a function that reads the holder when
    // called. The functions must run after the load, since the table itself is built before it.
    struct Key {
        const char* name;
        int32_t stored;
        std::function<int32_t()> held;
    };
    // Flags are compared as 0 or 1, and the four-character codes are cast to int32_t on both sides
    // so that stored and held values match. The key strings are matched as they stand, and some
    // differ from the getter they belong to: "AnpaEditor_TypeToOpen" is held by the date mode.
    const Key keys[] = {
        {"AnpaEditor_NextAfterShow", 0, [&] { return int32_t(iManager->GetNextAfterShow()); }},
        {"AnpaEditor_KeepITCP", 0, [&] { return int32_t(iManager->GetKeepHiddenIptc()); }},
        {"AnpaEditor_AutoPreview", 1, [&] { return int32_t(iManager->GetAutoPreview()); }},
        {"AnpaEditor_PrintPictureMode", 2, [&] { return iManager->GetPrintPictureMode(); }},
        {"AnpaEditor_PrintRestrictedMode", 0,
         [&] { return int32_t(iManager->GetPrintRestrictedMode()); }},
        {"AnpaEditor_PrintScaleToFit", 1, [&] { return int32_t(iManager->GetPrintScaleToFit()); }},
        {"AnpaEditor_PrintRotateToFit", 0,
         [&] { return int32_t(iManager->GetPrintRotateToFit()); }},
        {"AnpaEditor_PrintPreview", 0, [&] { return int32_t(iManager->GetPrintPreview()); }},
        {"AnpaEditor_AutoInsertOption", 2, [&] { return iManager->GetAutoInsertOption(); }},
        {"AnpaEditor_DeleteExif", 1, [&] { return int32_t(iManager->GetDeleteExif()); }},
        {"AnpaEditor_TypeToOpen", int32_t(FourCC("ma15")),
         [&] { return int32_t(globals->GetDateMode()); }},
        {"AnpaEditor_SaveIptcOptions", int32_t(FourCC("Sa10")),
         [&] { return int32_t(globals->GetIptcSaveMode()); }},
        {"AnpaEditor_SaveExifOptions", int32_t(FourCC("Sa20")),
         [&] { return int32_t(globals->GetExifSaveMode()); }},
    };
    NimbPrefSpace store;
    for (const Key& key : keys) store.SetInt(key.name, key.stored);
    // Loads through the manager and not through QVEditorPrefs directly, so the group's
    // registration is exercised too.
    QVPrefManager::LoadAll(store);
    NimbPrefSpace written;
    QVPrefManager::SaveAll(written);
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(key.held(), key.stored);
        // The fallback -99 is not among the stored values, so a key that was never written fails
        // here and cannot pass as a 0.
        EXPECT_EQ(written.GetInt(key.name, -99), key.stored);
    }
    // What the save road reads to step on and to drop hidden IPTC.
    EXPECT_FALSE(iManager->GetNextAfterShow());
    EXPECT_FALSE(iManager->GetKeepHiddenIptc());
    globals->SetDateMode(size);
    globals->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
    globals->SetExifSaveMode(QVAppGlobals::kCmdSaveExifOnly);
}

TEST_F(EditorPanels, EditorPanelShowsEnablesAndApplies) {
    PanelModule<QVEditorPrefs> p("QVEditorPrefs");
    ASSERT_NE(p.panel, nullptr);
    ASSERT_NE(p.panel->GetRemoveExif(), nullptr);
    EXPECT_FALSE(p.panel->GetRemoveExif()->IsVisible());
    // The panel takes its controls from the manager when it is told to show the stored values, so
    // these have to be set before that command.
    iManager->SetAutoInsertOption(0);
    iManager->SetPrintPreview(true);
    iManager->SetPrintPictureMode(0);
    iManager->SetNextAfterShow(true);
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    EXPECT_TRUE(p.panel->GetShowNextButton()->IsChecked());
    EXPECT_FALSE(p.panel->GetAutoInsertPopup()->IsEnabled());  // "Never"
    EXPECT_EQ(p.panel->GetAutoInsertPopup()->GetValue(), 0);   // the last description
    // Choosing a row updates the popup's enabling by itself; the check box further down is
    // followed by its command, sent by hand.
    p.panel->GetInsertOptions()->Choose(2);
    EXPECT_TRUE(p.panel->GetAutoInsertPopup()->IsEnabled());
    // The picture sizes as the sheet lays them out: mode 1 takes 0.8 of the page.
    QStringList sizes;
    // The search goes through all levels below the matrix's widget, and the comparison depends on
    // the order in which the buttons are found.
    for (const QAbstractButton* button :
         p.panel->GetPrintFormatMatrix()->GetWidget()->findChildren<QAbstractButton*>())
        sizes << button->text();
    EXPECT_EQ(sizes, (QStringList{"50%", "80%", "100%"}));
    // Chosen while the matrix is still enabled. Switching the preview off disables the matrix but
    // does not drop the choice: applying takes the picture mode from 0 to 1.
    p.panel->GetPrintFormatMatrix()->Choose(1);
    p.panel->GetPrintPreviewButton()->SetChecked(false);
    ASSERT_TRUE(Send(p.panel, QVEditorPrefs::kCmdPrintPreview));
    EXPECT_FALSE(p.panel->GetRotateButton()->IsEnabled());
    EXPECT_FALSE(p.panel->GetPrintFormatMatrix()->IsEnabled());
    p.panel->GetShowNextButton()->SetChecked(false);
    p.panel->ApplyControls();
    EXPECT_FALSE(iManager->GetNextAfterShow());
    EXPECT_FALSE(iManager->GetPrintPreview());
    EXPECT_EQ(iManager->GetPrintPictureMode(), 1);
    EXPECT_EQ(iManager->GetAutoInsertOption(), 2);
    // Defaults leave the automatic insert option alone.
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdDefaults));
    EXPECT_TRUE(iManager->GetNextAfterShow());
    EXPECT_TRUE(iManager->GetPrintPreview());
    EXPECT_EQ(iManager->GetAutoInsertOption(), 2);
}

TEST_F(EditorPanels, FieldPanelOkWritesAndCancelRestoresPopupItemsIncluded) {
    QVEntryControl* city = iManager->GetOrCreateDefinition(12);
    ASSERT_NE(city, nullptr);
    city->SetPopupItems({QVPopupItem(0, QStringLiteral("Bern"))});
    // The file with one item and the store filled below are together the state that Cancel has to
    // return to, so both are written before the panel changes anything.
    ASSERT_EQ(city->SavePopupFile(), kNoErr);
    NimbPrefSpace store;
    QVPrefManager::SaveAll(store);

    PanelModule<QVEntryPrefs> p("QVEntryPrefs");
    ASSERT_NE(p.panel, nullptr);
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    const int32_t cityIndex = IndexOf(city);
    ASSERT_GE(cityIndex, 0);
    p.panel->GetFieldPopup()->Choose(cityIndex);
    ASSERT_EQ(p.panel->GetDefinition(), city);

    // The definition's rules hold in the panel.
    p.panel->GetSeparatorField()->SetText({});
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdSeparatorText));
    EXPECT_EQ(city->GetSeparator(), QStringLiteral(", "));
    EXPECT_EQ(p.panel->GetSeparatorField()->GetText(), QStringLiteral(", "));
    // A number above the limit is cut down to kMaxChars, not refused.
    p.panel->GetNoOfCharField()->SetText(QStringLiteral("5000"));
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdNoOfChars));
    EXPECT_EQ(city->GetNoOfChars(), QVEntryControl::kMaxChars);
    // The row number is not the mode: row 1 sets list separator mode 0. The mode before the change
    // was 1, as the check after Cancel shows.
    p.panel->GetSeparatorModes()->Choose(1);  // "Return"
    EXPECT_EQ(city->GetListSepMode(), 0);
    EXPECT_FALSE(p.panel->GetSeparatorField()->IsEnabled());
    // Compulsory clears and disables protection and hiding.
    city->SetProtected(true);
    p.panel->GetCompulsoryButton()->SetChecked(true);
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdCompulsory));
    EXPECT_FALSE(city->IsProtected());
    EXPECT_FALSE(p.panel->GetProtectedButton()->IsEnabled());

    // The popup list is edited in the panel's popup: live, not yet on disk.
    NimbWindow::SetModalAnswerer([](NimbWindow&) {
        QVPopupEditor* editor = QVPopupEditor::GetRunning();
        if (!editor) return NimbWindow::kResultCancel;
        editor->GetTextField()->SetText(QStringLiteral("Genf"));
        (void)editor->Command(QVPopupEditor::kCmdAdd);
        return NimbWindow::kResultOK;
    });
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdEditPopup));
    EXPECT_EQ(city->GetPopupItems().size(), 2u);
    // The file is read into a separate list, which tells the live definition (Bern and Genf) from
    // what is on disk (Bern only).
    QVPopupItemList onDisk;
    ASSERT_EQ(QVPopupFile::Load(city->GetPopupFilePath(), onDisk), kNoErr);
    EXPECT_EQ(onDisk.size(), 1u);

    // Cancel: every definition reads the store and its popup file again.
    QVPrefManager::LoadAll(store);
    EXPECT_EQ(city->GetPopupItems().size(), 1u);
    EXPECT_EQ(city->GetNoOfChars(), QVEntryControl::kDefaultChars);
    EXPECT_EQ(city->GetListSepMode(), 1);
    EXPECT_FALSE(city->IsCompulsory());

    // OK: the definitions and the changed list are written.
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    p.panel->GetFieldPopup()->Choose(cityIndex);
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdEditPopup));
    p.panel->GetCompulsoryButton()->SetChecked(true);
    ASSERT_TRUE(Send(p.panel, QVEntryPrefs::kCmdCompulsory));
    p.panel->ApplyControls();
    // A fresh space, so the key can only come from this save; the fallback false makes a missing
    // key fail.
    NimbPrefSpace saved;
    QVPrefManager::SaveAll(saved);
    EXPECT_TRUE(saved.GetBool(city->PrefKey("Compulsory"), false));
    ASSERT_EQ(QVPopupFile::Load(city->GetPopupFilePath(), onDisk), kNoErr);
    EXPECT_EQ(onDisk.size(), 2u);
}

TEST_F(EditorPanels, SampleEntryShowsTheFieldAndKeepsItsDefaultInTheStandardDescription) {
    // The numbers 12 and 14 name the definitions here and the same fields in the standard
    // description below.
    QVEntryControl* city = iManager->GetOrCreateDefinition(12);
    QVEntryControl* country = iManager->GetOrCreateDefinition(14);
    ASSERT_NE(city, nullptr);
    ASSERT_NE(country, nullptr);
    // With a limit of 4, "Lausanne" typed into the sample entry is cut to "Laus", and the cut text
    // is what gets stored.
    city->SetNoOfChars(4);
    QVClipboard* standard = QVClipboardMgr::GetInstance()->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    standard->SetValueKind(14, 0);
    standard->SetText(14, QStringLiteral("Schweiz"));
    standard->SetInsertMode(14, 1);

    PanelModule<QVEntryPrefs> p("QVEntryPrefs");
    ASSERT_NE(p.panel, nullptr);
    QVEntry* sample = p.panel->GetSampleEntry();
    ASSERT_NE(sample, nullptr);
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));

    // The stored default and insert mode are shown, with the mode's control.
    p.panel->GetFieldPopup()->Choose(IndexOf(country));
    EXPECT_EQ(sample->GetDefinition(), country);
    EXPECT_EQ(sample->GetText(), QStringLiteral("Schweiz"));
    EXPECT_EQ(sample->GetInsertMode(), 1);
    ASSERT_NE(sample->GetFlagControl(), nullptr);

    // The field's own limit holds in the sample entry; what is typed and the
    // mode chosen go into the standard description when another field is
    // chosen, and on OK.
    p.panel->GetFieldPopup()->Choose(IndexOf(city));
    EXPECT_EQ(sample->GetDefinition(), city);
    sample->SetText(QStringLiteral("Lausanne"));
    EXPECT_EQ(sample->GetText(), QStringLiteral("Laus"));
    // Text and mode have to be set before the next field is chosen, because that choice is what
    // stores them for field 12.
    sample->GetFlagControl()->ChooseMode(3);
    p.panel->GetFieldPopup()->Choose(IndexOf(country));
    EXPECT_EQ(standard->GetText(12), QStringLiteral("Laus"));
    EXPECT_EQ(standard->GetInsertMode(12), 3);
    sample->SetText(QStringLiteral("Italia"));
    // Stores the field still on show, with no switch to another field needed.
    p.panel->ApplyControls();
    EXPECT_EQ(standard->GetText(14), QStringLiteral("Italia"));
    // The other field's default is left as it was stored.
    EXPECT_EQ(standard->GetText(12), QStringLiteral("Laus"));
}

TEST_F(EditorPanels, CancelDropsTheDefaultsStoredIntoTheStandardDescription) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    // Set before anything is saved, so the description's file goes into the test's own directory.
    descriptions->SetFolderPath(iDir.File("Clipboards"));
    QVEntryControl* city = iManager->GetOrCreateDefinition(12);
    QVEntryControl* country = iManager->GetOrCreateDefinition(14);
    ASSERT_NE(city, nullptr);
    ASSERT_NE(country, nullptr);
    QVClipboard* standard = descriptions->GetStandardClipboard();
    ASSERT_NE(standard, nullptr);
    standard->SetValueKind(12, 0);
    standard->SetText(12, QStringLiteral("Bern"));
    standard->SetInsertMode(12, 1);
    // Puts "Bern" with insert mode 1 on disk, which gives Cancel something to go back to.
    ASSERT_EQ(descriptions->Save(standard, false), kNoErr);
    NimbPrefSpace store;
    QVPrefManager::SaveAll(store);

    PanelModule<QVEntryPrefs> p("QVEntryPrefs");
    ASSERT_NE(p.panel, nullptr);
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    // Switching fields stores the typed default into the description in
    // memory; Cancel must take it back out before anything saves it.
    p.panel->GetFieldPopup()->Choose(IndexOf(city));
    p.panel->GetSampleEntry()->SetText(QStringLiteral("Genf"));
    p.panel->GetSampleEntry()->GetFlagControl()->ChooseMode(3);
    p.panel->GetFieldPopup()->Choose(IndexOf(country));
    // Proves that "Genf" really reached the description. Without this, the check for "Bern" after
    // the load could pass although nothing had been undone.
    ASSERT_EQ(standard->GetText(12), QStringLiteral("Genf"));

    QVPrefManager::LoadAll(store);
    EXPECT_EQ(standard->GetText(12), QStringLiteral("Bern"));
    EXPECT_EQ(standard->GetInsertMode(12), 1);
    // A later OK of the panel writes the confirmed default, not the cancelled one.
    NimbPrefSpace saved;
    QVPrefManager::SaveAll(saved);
    // Memory already holds "Bern" at this point, so the description is read from its file again to
    // see what the save left there.
    ASSERT_EQ(standard->Load(true), kNoErr);
    EXPECT_EQ(standard->GetText(12), QStringLiteral("Bern"));
}

TEST_F(EditorPanels, AutomaticInsertListsTheFoldersDescriptionsAndKeepsTheChosenOnesPath) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    descriptions->SetFolderPath(iDir.File("Clipboards"));
    QVClipboard* match = descriptions->NewClipboardAtPath("Match of the day");
    ASSERT_NE(match, nullptr);
    // Copied before the panel is involved, to compare with the path that applying the choice
    // stores.
    const NimbWString matchPath = match->GetFilePath();
    PanelModule<QVEditorPrefs> p("QVEditorPrefs");
    ASSERT_NE(p.panel, nullptr);
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    NimbPopupMenu* popup = p.panel->GetAutoInsertPopup();
    // More choices than kFirstListedDescription means that the row with that index exists; the
    // rows before it are not descriptions from the folder.
    ASSERT_GT(popup->CountChoices(), QVEditorPrefs::kFirstListedDescription);
    const int32_t row = QVEditorPrefs::kFirstListedDescription;
    EXPECT_EQ(popup->GetChoiceText(row), "Match of the day");
    popup->Choose(row);
    p.panel->ApplyControls();
    EXPECT_EQ(descriptions->GetAutoInsertPath(), matchPath);
    // Index 0 stands for the last description, so a description chosen from the folder must give
    // another index.
    EXPECT_NE(descriptions->GetAutoInsertIndex(), 0);
    // Shown again, the stored description is the one chosen; the last
    // description is chosen by the first row and forgets the path.
    ASSERT_TRUE(Send(p.panel, KPPrefController::kCmdShowStored));
    EXPECT_EQ(popup->GetValue(), row);
    popup->Choose(0);
    p.panel->ApplyControls();
    EXPECT_EQ(descriptions->GetAutoInsertIndex(), 0);
    EXPECT_TRUE(descriptions->GetAutoInsertPath().isEmpty());
}
