// Applying terms: each apply mode sends 'ATdc' with the module as its text
// source; the focused entry asks with its own list separator and inserts by
// its list rules; an open large-text window takes the text instead. Also the
// window itself: 'AEth' shows it, the search chapter shows its note, the
// choose-keywords window's Add buttons insert what their rows show.

#include <gtest/gtest.h>

#include <QDir>
#include <QTreeWidget>

#include "editor/QVCaptionEdit.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMaskModule.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVBrowserFinderView.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

namespace {

// Wires a mask module's entries to a real editor and manager, creates the thesaurus module and
// fills its tree with the sample entries the tests address by child indices. A test focuses a
// field, sets a selection path and sends a command code to the module, then compares the text that
// arrived in the target. The raw pointers iThesaurus, iKeywords and iCaption are found in SetUp
// and owned elsewhere, so they are valid only until TearDown resets the modules.
class ThesaurusApply : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        QVAppGlobals::GetInstance()->ResetDefaults();
        // The folder is a static setting and has to be in place before the module is created
        // further down, so that its local file belongs to this test's own directory.
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iEditor->FinishCreate(), kNoErr);
        iMask = NimbModule::Create("EditorMaskModule10", FourCC("ma10"));
        auto* mask = dynamic_cast<QVEditorMaskModule*>(iMask.get());
        ASSERT_NE(mask, nullptr);
        // Each entry needs its editor and its definition before a test runs: FocusKeywords sets
        // the separator through the definition, not on the entry itself.
        for (QVEntry* entry : mask->GetEntryList()) {
            entry->SetEditor(iEditor.get());
            entry->SetDefinition(iManager->GetOrCreateDefinition(entry->GetFieldId()));
            if (entry->GetFieldId() == 19) iKeywords = entry;
            if (entry->GetFieldId() == 1) iCaption = entry;
        }
        ASSERT_NE(iKeywords, nullptr);
        iModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        iApp.DeliverPostedMessages();
        iThesaurus = dynamic_cast<QVThesaurus2*>(iModule.get());
        ASSERT_NE(iThesaurus, nullptr);
        (void)iThesaurus->FinishLoad();
        // The sample goes in after FinishLoad, directly into the tree behind the view's back,
        // which is why RefreshView follows.
        FillSampleTree(*iThesaurus->GetRoot());
        iThesaurus->RefreshView();
    }
    void TearDown() override {
        // The target is a raw pointer to an entry or window, so it is cleared before the objects
        // go. The mask goes here too, while iEditor, to which its entries point, still exists.
        // GoogleTest also runs this after a fatal failure in SetUp, when some of the pointers are
        // still null.
        iApp.SetTarget(nullptr);
        iModule.reset();
        iMask.reset();
        NimbMessageQueue::Get().Clear();
        QVAppGlobals::GetInstance()->ResetDefaults();
    }
    // The keywords field as the focused one, with its own separator.
    void FocusKeywords(const QString& separator) {
        // Emptying the text matters as much as the focus: applied terms are joined to what the
        // field already holds, so leftovers from an earlier case would show up in the next result.
        QVEntryControl* definition = iKeywords->GetDefinition();
        definition->SetListSepMode(1);
        ASSERT_TRUE(definition->SetSeparator(separator));
        iKeywords->SetText({});
        iApp.SetTarget(iKeywords);
    }
    bool Send(uint32_t code) { return NimbMessage::Send(nullptr, iThesaurus, code); }
    // Asks about the command instead of carrying it out; the tests read the answer as whether the
    // command is available for the current selection and target.
    bool Enabled(uint32_t code) {
        return NimbMessage::SendForResult(nullptr, iThesaurus, code, true);
    }

    // Members are destroyed in reverse order, so iEditor and iManager go before iApp, and the test
    // folder goes last.
    QVTestDir iDir;
    NimbApplication iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    NimbPtr<QVEditor> iEditor = MakeNimb<QVEditor>();
    NimbPtr<NimbModule> iMask;
    NimbPtr<NimbModule> iModule;
    QVThesaurus2* iThesaurus = nullptr;
    QVEntry* iKeywords = nullptr;
    QVEntry* iCaption = nullptr;
};

}  // namespace

TEST_F(ThesaurusApply, EachModePutsItsTextIntoTheFocusedEntryWithItsSeparator) {
    struct Case {
        const char* name;
        uint32_t code;
        // Child indices from the root down: {0} is Säugetiere, {0, 0} its first child Katze, and
        // an empty path is the root itself.
        std::vector<int> selection;
        bool synonyms;
        const char* expected;
    };
    // The synonyms setting adds the synonyms of the entries a mode names, after all their titles.
    // For {0, 0} the path gives Säugetiere with Mammalia and Säuger, but not Katze's own Mieze;
    // the children of {0} give Katze, Hund and then Mieze. The last case has the setting off and
    // still lists Mammalia and Säuger, because synonyms are a part of that mode; its path part
    // adds nothing, as {0} has no titled ancestor.
    const Case cases[] = {
        {"item", QVThesaurus2::kCmdApply, {0, 0}, false, "Katze"},
        {"item with synonyms", QVThesaurus2::kCmdApply, {0, 0}, true, "Katze; Mieze"},
        {"path", QVThesaurus2::kCmdApplyPath, {0, 0}, false, "Säugetiere"},
        {"path with synonyms",
         QVThesaurus2::kCmdApplyPath,
         {0, 0},
         true,
         "Säugetiere; Mammalia; Säuger"},
        {"path leaves out a disabled ancestor", QVThesaurus2::kCmdApplyPath, {1, 0}, false, ""},
        {"children", QVThesaurus2::kCmdApplyChildren, {0}, false, "Katze; Hund"},
        {"children with their synonyms",
         QVThesaurus2::kCmdApplyChildren,
         {0},
         true,
         "Katze; Hund; Mieze"},
        {"synonyms", QVThesaurus2::kCmdApplySynonyms, {0}, false, "Mammalia; Säuger"},
        {"item, then path", QVThesaurus2::kCmdApplyWithPath, {0, 0}, false, "Katze; Säugetiere"},
        {"item, path, children, synonyms",
         QVThesaurus2::kCmdApplyAll,
         {0},
         false,
         "Säugetiere; Katze; Hund; Mammalia; Säuger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(c.synonyms);
        FocusKeywords(QStringLiteral("; "));
        iThesaurus->SetSelectionPath(c.selection);
        // This holds for the disabled-ancestor case as well: the command is available there
        // although the text it yields is empty.
        EXPECT_TRUE(Enabled(c.code));
        Send(c.code);
        EXPECT_EQ(iKeywords->GetText(), QString::fromUtf8(c.expected));
    }
    // Another field's separator gives another text.
    QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(false);
    FocusKeywords(QStringLiteral(" / "));
    iThesaurus->SetSelectionPath({0});
    Send(QVThesaurus2::kCmdApplyChildren);
    EXPECT_EQ(iKeywords->GetText(), QStringLiteral("Katze / Hund"));
}

TEST_F(ThesaurusApply, NothingIsAppliedFromTheRootADisabledEntryOrWithoutReceiver) {
    FocusKeywords(QStringLiteral(", "));
    iThesaurus->SetSelectionPath({});
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdApply));
    iThesaurus->SetSelectionPath({1});  // disabled
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdApply));
    // A double click reaches the module as a message of its own, so it is checked separately from
    // the command: it must not insert a disabled entry either.
    Send(QVBrowserView::kMsgDoubleClick);
    EXPECT_EQ(iKeywords->GetText(), QString());
    // Without a field to take it nothing is enabled.
    iApp.SetTarget(nullptr);
    // This entry is neither the root nor disabled, so the refusal comes from the missing target
    // alone.
    iThesaurus->SetSelectionPath({0});
    EXPECT_FALSE(Enabled(QVThesaurus2::kCmdApply));
}

TEST_F(ThesaurusApply, AnOpenLargeTextWindowTakesTheTextInstead) {
    QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(false);
    FocusKeywords(QStringLiteral("; "));
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode);
    auto* edit = dynamic_cast<QVCaptionEdit*>(module.get());
    ASSERT_NE(edit, nullptr);
    // The window works for the keywords entry, whose separator "; " then joins the new terms to
    // the text already in the window: Hafen becomes "Hafen; Katze; Hund".
    edit->SetEntry(iKeywords);
    edit->SetText(QStringLiteral("Hafen"));
    // The application hands 'ATdc' to the window's object; here the window
    // is the target the chain reaches first.
    iApp.SetTarget(edit);
    iThesaurus->SetSelectionPath({0});
    Send(QVThesaurus2::kCmdApplyChildren);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Hafen; Katze; Hund"));
    // The entry behind the window stays empty, which shows the terms went to one receiver and not
    // to both.
    EXPECT_EQ(iKeywords->GetText(), QString());
}

TEST_F(ThesaurusApply, TheChooseKeywordsWindowFillsItsRowsAndItsAddButtonsInsertThem) {
    FocusKeywords(QStringLiteral("; "));
    QVAppGlobals::GetInstance()->SetAlwaysApplySynonyms(false);
    iThesaurus->SetSelectionPath({0, 0});
    ASSERT_TRUE(Send(QVThesaurus2::kCmdChooseKeywords));
    // The rows are built with a blank between the pieces.
    EXPECT_EQ(iThesaurus->GetChooseKeywordsField(QVThesaurus2::kModePath)->GetText(),
              QString::fromUtf8("Säugetiere"));
    EXPECT_EQ(iThesaurus->GetChooseKeywordsField(QVThesaurus2::kModeSynonyms)->GetText(),
              QStringLiteral("Mieze"));
    struct Case {
        uint32_t code;
        const char* expected;
    };
    // With Katze selected, the last button joins item, path and synonyms in that order, using the
    // focused field's separator.
    const Case cases[] = {{QVThesaurus2::kCmdAddItem, "Katze"},
                          {QVThesaurus2::kCmdAddPath, "Säugetiere"},
                          {QVThesaurus2::kCmdAddSynonyms, "Mieze"},
                          {QVThesaurus2::kCmdAddAll, "Katze; Säugetiere; Mieze"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each button adds to the field's text, so it is emptied before every case.
        iKeywords->SetText({});
        EXPECT_TRUE(Enabled(c.code));
        Send(c.code);
        EXPECT_EQ(iKeywords->GetText(), QString::fromUtf8(c.expected));
    }
    // "Selection" inserts the part marked in a row.
    iKeywords->SetText({});
    // Marking the whole row makes the expected text equal to the full path.
    iThesaurus->GetChooseKeywordsField(QVThesaurus2::kModePath)->SelectAll();
    Send(QVThesaurus2::kCmdAddMarked);
    EXPECT_EQ(iKeywords->GetText(), QString::fromUtf8("Säugetiere"));
}

TEST_F(ThesaurusApply, OpenThesaurusShowsTheWindowWithBrowserAndSearchNote) {
    NimbWindow* window = iThesaurus->GetWindow();
    ASSERT_NE(window, nullptr);
    // The window already exists once the module is set up, but stays hidden until the open command
    // arrives.
    EXPECT_FALSE(window->IsVisible());
    iApp.SetTarget(iKeywords);
    NimbMessage open(QVEntry::kCmdOpenThesaurus, nullptr, iThesaurus);
    EXPECT_TRUE(iThesaurus->HandleMessage(open));
    EXPECT_TRUE(window->IsVisible());
    ASSERT_NE(iThesaurus->GetSearchNote(), nullptr);
    EXPECT_TRUE(iThesaurus->GetSearchNote()->IsVisible());
    EXPECT_TRUE(iThesaurus->GetSearchNote()->GetTitle().contains(QStringLiteral("Find Replace")));

    // The browser shows the tree in columns and keeps the selection as child indices.
    QVBrowserView* browser = iThesaurus->GetThesaurusView();
    ASSERT_NE(browser->GetColumnFinderView(0), nullptr);
    QTreeWidget* first = browser->GetColumnFinderView(0)->GetTree();
    EXPECT_EQ(first->topLevelItemCount(), 3);
    // The first index picks a row in column 0 and the second a row in column 1, so {0, 1} lists
    // the children of Säugetiere in the second column and marks Hund there.
    iThesaurus->SetSelectionPath({0, 1});
    QTreeWidget* second = browser->GetColumnFinderView(1)->GetTree();
    ASSERT_EQ(second->selectedItems().size(), 1);
    EXPECT_EQ(second->selectedItems()[0]->text(0), QStringLiteral("Hund"));
    EXPECT_EQ(iThesaurus->GetTitleField()->GetText(), QStringLiteral("Hund"));
    // Saves a picture of the window to the path in this environment variable; when it is unset or
    // empty nothing is written, and the outcome of the test does not depend on it.
    if (const QByteArray shot = qgetenv("QV_THESAURUS_SHOT"); !shot.isEmpty())
        window->GetWidget()->grab().save(QString::fromLocal8Bit(shot));
}
