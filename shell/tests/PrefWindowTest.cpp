// The preferences window with the program's panels: listing in order,
// remembering the last panel, OK, Cancel and Default, and the panels' controls.

#include <QApplication>
#include <QIcon>
#include <functional>
#include <memory>

#include "app/tests/QVAppFixture.h"
#include "assets/QVHFSFilterPrefs.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbRadioList.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/KPPrefController.h"
#include "shell/QVPrefManager.h"
#include "shell/QVPrefViewHandler.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"

namespace {

// Runs the preferences window without a user, and some panels on their own. RunWindow installs a
// function that stands in for the modal loop: it gets the handler, works the panels through Choose
// and Shown, and returns the result that ends the window. Afterwards the tests compare the static
// option values, the store in memory and the file on disk, which can differ after a Cancel or a
// failed save. The last shown panel, the modal answerer and the modifier source are static, so the
// fixture sets or clears them around each test.
class PrefWindowTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        // Forgets the panel that an earlier test showed last; -1 stands for none.
        QVPrefViewHandler::SetLastShownOrder(-1);
        // Brings the static values of all groups in line with this test's store.
        QVPrefManager::LoadAll();
    }
    void TearDown() override {
        // Empty functions take the hooks out again. The answerer refers to locals of RunWindow and
        // must not be called once that has returned.
        NimbWindow::SetModalAnswerer({});
        NimbApplication::SetModifierSource({});
        QVSaveOptionsPrefs2::SetDefaults();
        QVAppFixture::TearDown();
    }
    NimbPrefSpace& Store() { return *iApp->GetPrefSpace(); }

    // Runs the window; `act` works it and answers how it ends.
    int32_t RunWindow(std::function<int32_t(QVPrefViewHandler&)> act) {
        // Every run builds its own manager, so a second run knows of the first only what was kept
        // in static values or in the store.
        NimbPtr<NimbModule> module =
            NimbModule::Create(QVPrefManager::kModuleName, QVPrefManager::kModuleCode);
        auto* manager = dynamic_cast<QVPrefManager*>(module.get());
        EXPECT_TRUE(manager && manager->GetPrefViewHandler());
        // The expectation above has already recorded the failure; returning here avoids using a
        // null handler. `act` is not run in this case.
        if (!manager || !manager->GetPrefViewHandler()) return -1;
        QVPrefViewHandler& handler = *manager->GetPrefViewHandler();
        // Capturing by reference is enough, because the answerer is called inside RunPreferences,
        // while `act` and `handler` still exist.
        NimbWindow::SetModalAnswerer([&](NimbWindow&) { return act(handler); });
        return handler.RunPreferences();
    }
    // Takes the rows directly under the root in the order the finder holds them, so the result
    // also shows the sorting.
    static std::vector<NimbWString> Titles(QVPrefViewHandler& handler) {
        std::vector<NimbWString> titles;
        NimbFinderView& finder = *handler.GetFinderView();
        for (NimbFinderItem* row : finder.GetRoot()->GetChildren())
            titles.push_back(handler.GetRowText(finder, *row));
        return titles;
    }
    // Selects the row as a click would, which makes its panel the shown one. A title that is not
    // listed leaves the selection as it was.
    static void Choose(QVPrefViewHandler& handler, const QString& title) {
        NimbFinderView& finder = *handler.GetFinderView();
        for (NimbFinderItem* row : finder.GetRoot()->GetChildren())
            if (handler.GetRowText(finder, *row) == title) finder.SelectRow(row);
    }
    // Gives null when no panel is shown or when it is of another class, so callers test the result
    // before using it.
    template <class T>
    static T* Shown(QVPrefViewHandler& handler) {
        return dynamic_cast<T*>(handler.GetShownPanel());
    }
};

TEST_F(PrefWindowTest, ListsPanelsInOrderAndReopensOnTheLastShown) {
    NimbWString firstShown;
    RunWindow([&](QVPrefViewHandler& handler) {
        EXPECT_EQ(
            Titles(handler),
            (std::vector<NimbWString>{QStringLiteral("Filter"), QStringLiteral("Gallery"),
                                      QStringLiteral("Entry Fields"), QStringLiteral("Editor"),
                                      QStringLiteral("Thesaurus"), QStringLiteral("Lock + Modules"),
                                      QStringLiteral("Read and Save Data")}));
        // Kept outside the window's run, because the handler and its panels belong to that run.
        firstShown = handler.GetShownPanel() ? handler.GetShownPanel()->GetTitle() : NimbWString();
        // Every panel shows its picture beside its title, theme or not.
        NimbFinderView& finder = *handler.GetFinderView();
        for (NimbFinderItem* row : finder.GetRoot()->GetChildren()) {
            NimbWString text;
            QIcon icon;
            EXPECT_TRUE(handler.GetCellData(finder, *row, 0, text, icon));
            EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << text.toStdString();
        }
        // The shown panel's view sits in the panel area.
        EXPECT_EQ(handler.GetShownPanel()->GetMainView()->GetSuperview(), handler.GetPrefView());
        Choose(handler, QStringLiteral("Lock + Modules"));
        // Ends with Cancel on purpose: the last shown panel is remembered even when the settings
        // are not confirmed.
        return NimbWindow::kResultCancel;
    });
    EXPECT_EQ(firstShown, QStringLiteral("Filter"));  // the smallest order number
    RunWindow([&](QVPrefViewHandler& handler) {
        EXPECT_EQ(handler.GetShownPanel()->GetTitle(), QStringLiteral("Lock + Modules"));
        return NimbWindow::kResultCancel;
    });
}

TEST_F(PrefWindowTest, OkAppliesEveryPanelThenSavesCancelReloads) {
    // OK: the panel's controls are applied, then every group is written.
    RunWindow([&](QVPrefViewHandler& handler) {
        Choose(handler, QStringLiteral("Read and Save Data"));
        auto* panel = Shown<QVSaveOptionsPrefs2>(handler);
        EXPECT_TRUE(panel);
        if (!panel) return NimbWindow::kResultCancel;
        // The box starts unchecked, since complete rewriting is off by default, so one click turns
        // it on.
        panel->GetRewriteButton()->Click();
        panel->GetSaveList()->Choose(QVSaveOptionsPrefs2::kSaveXmpOnly);
        return NimbWindow::kResultOK;
    });
    EXPECT_TRUE(QVSaveOptionsPrefs2::GetSaveCompleteFile());
    // The store is checked as well as the static value: OK has to apply the controls first and
    // save the groups after that, or the old value would be stored.
    EXPECT_TRUE(Store().GetBool(QVSaveOptionsPrefs2::kKeySaveCompleteFile, false));
    EXPECT_EQ(Store().GetInt(QVSaveOptionsPrefs2::kKeyTypeForSaving, -1),
              QVSaveOptionsPrefs2::kSaveXmpOnly);
    EXPECT_TRUE(Store().HasKey("QVHFS_FilterCount"));
    // Confirmed settings are on disk.
    NimbPrefSpace reread;
    reread.SetPath(Store().GetPath());
    ASSERT_EQ(reread.Load(), kNoErr);
    EXPECT_TRUE(reread.GetBool(QVSaveOptionsPrefs2::kKeySaveCompleteFile, false));

    // Cancel: a filter added in the panel (edits act at once) is undone.
    const size_t filters = QVHFSFilterPrefs::GetFilters().size();
    RunWindow([&](QVPrefViewHandler& handler) {
        Choose(handler, QStringLiteral("Filter"));
        auto* panel = Shown<QVHFSFilterPrefs>(handler);
        EXPECT_TRUE(panel);
        if (!panel) return NimbWindow::kResultCancel;
        panel->GetExtensionField()->SetText(QStringLiteral(".txt"));
        panel->GetAddButton()->Click();
        // The edit is in force while the window is still open, so Cancel really has something to
        // undo.
        EXPECT_EQ(QVHFSFilterPrefs::GetFilters().size(), filters + 1);
        return NimbWindow::kResultCancel;
    });
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters().size(), filters);
}

TEST_F(PrefWindowTest, OkOnAFullDiskIsToldOnceAndLeavesTheFileAsItWas) {
    // Picks a type for saving and confirms with OK. It is used three times: for a good save, a
    // failing one and the one that makes up for it.
    const auto okWith = [&](int32_t choice) {
        return RunWindow([&](QVPrefViewHandler& handler) {
            Choose(handler, QStringLiteral("Read and Save Data"));
            if (auto* panel = Shown<QVSaveOptionsPrefs2>(handler))
                panel->GetSaveList()->Choose(choice);
            return NimbWindow::kResultOK;
        });
    };
    okWith(QVSaveOptionsPrefs2::kSaveXmpOnly);
    // The bytes of a good save, to compare with after the failing one.
    const std::vector<uint8_t> saved = QVTestDir::ReadBytes(Store().GetPath());
    ASSERT_FALSE(saved.empty());

    QVAlertRecorder alerts(NimbAlert::kAnswerOK);
    {
        QVFailingFileLayer full;
        // With 0 bytes allowed the writing fails at the start.
        full.iFailAfterBytes = 0;
        // The failing layer is in force only until the end of this block; the last OK below needs
        // the normal one again.
        QVFileLayerScope scope(&full);
        okWith(QVSaveOptionsPrefs2::kSaveAlsoIptc);
    }
    // Many groups are saved by one OK, but the user gets a single message.
    ASSERT_EQ(alerts.Texts().size(), 1) << alerts.Joined();
    EXPECT_TRUE(alerts.Texts()[0].startsWith("The settings could not be saved: no space left"));
    EXPECT_TRUE(alerts.Texts()[0].contains(Store().GetPath()));
    // File and memory differ now: the file still has kSaveXmpOnly, while the store holds the new
    // choice.
    EXPECT_EQ(QVTestDir::ReadBytes(Store().GetPath()), saved);
    // In force for this run all the same, and written by the next OK.
    EXPECT_EQ(Store().GetInt(QVSaveOptionsPrefs2::kKeyTypeForSaving, -1),
              QVSaveOptionsPrefs2::kSaveAlsoIptc);
    okWith(QVSaveOptionsPrefs2::kSaveAlsoIptc);
    NimbPrefSpace reread;
    reread.SetPath(Store().GetPath());
    ASSERT_EQ(reread.Load(), kNoErr);
    EXPECT_EQ(reread.GetInt(QVSaveOptionsPrefs2::kKeyTypeForSaving, -1),
              QVSaveOptionsPrefs2::kSaveAlsoIptc);
}

TEST_F(PrefWindowTest, DefaultRestoresOnlyTheSelectedPanel) {
    // Starts away from the default, so that a reset to kSaveAlsoIptc can be seen.
    ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForSaving(QVSaveOptionsPrefs2::kSaveDeleteIptc));
    // Changes the other panel's list too; a Default that reached every panel would show in the
    // count at the end.
    QVHFSFilterPrefs::AddPreset();
    const size_t filters = QVHFSFilterPrefs::GetFilters().size();
    RunWindow([&](QVPrefViewHandler& handler) {
        Choose(handler, QStringLiteral("Read and Save Data"));
        NimbMessage query(KPPrefController::kCmdDefaults);
        // As an enable query the message asks whether the command is available; the one after it
        // carries the command out.
        query.SetEnableQuery(true);
        EXPECT_TRUE(handler.HandleMessage(query));
        NimbMessage defaults(KPPrefController::kCmdDefaults);
        EXPECT_TRUE(handler.HandleMessage(defaults));
        auto* panel = Shown<QVSaveOptionsPrefs2>(handler);
        // The open panel must show the default as well. Otherwise the OK at the end would apply
        // the old choice from its controls again.
        EXPECT_TRUE(panel &&
                    panel->GetSaveList()->GetValue() == QVSaveOptionsPrefs2::kSaveAlsoIptc);

        Choose(handler, QStringLiteral("Filter"));  // the filter panel has no defaults
        NimbMessage again(KPPrefController::kCmdDefaults);
        EXPECT_FALSE(handler.HandleMessage(again));
        // With no row selected there is no panel to restore, so the command is refused.
        handler.GetFinderView()->ClearSelection();
        NimbMessage none(KPPrefController::kCmdDefaults);
        EXPECT_FALSE(handler.HandleMessage(none));
        // OK applies the controls of the panels, so the checks below also show that this brings no
        // old value back.
        return NimbWindow::kResultOK;
    });
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForSaving(), QVSaveOptionsPrefs2::kSaveAlsoIptc);
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters().size(), filters);
}

TEST_F(PrefWindowTest, SaveOptionsChoicesStayPutHoweverOftenThePanelUpdates) {
    // Made directly, without the window, so only the calls below update the panel.
    NimbPtr<NimbModule> module = NimbModule::Create("QVSaveOptionsPrefs2", FourCC("pref"));
    ASSERT_TRUE(module);
    auto* panel = module->GetRootAs<QVSaveOptionsPrefs2>();
    ASSERT_TRUE(panel);
    panel->UpdateControls();
    const QRect save = panel->GetSaveList()->GetFrame();
    const QRect creator = panel->GetCreatorToolButton()->GetFrame();
    // The hidden IPTC lists (44 high each) leave no gap.
    EXPECT_EQ(save.y(), 202 - 44);
    // Both hidden lists lie above this box, so it moves up by 88, from 320 to 232.
    EXPECT_EQ(creator.y(), 320 - 88);
    EXPECT_FALSE(panel->GetIptcSaveList()->IsVisible());
    EXPECT_FALSE(panel->GetIptcReadList()->IsVisible());
    // Five rounds choose the types 0, 1, 2, 0, 1, and each updates the panel by message and by
    // call. If the shift were taken from the current frame instead of the resource's, the save
    // list would be at 114 after one more update.
    for (int i = 0; i < 5; ++i) {
        panel->GetReadList()->Choose(i % 3);  // each choice sends 'upda'
        panel->UpdateControls();
    }
    EXPECT_EQ(panel->GetSaveList()->GetFrame(), save);
    EXPECT_EQ(panel->GetCreatorToolButton()->GetFrame(), creator);

    // The IPTC choices are only meaningful with the matching main choice.
    panel->GetReadList()->Choose(QVSaveOptionsPrefs2::kReadXmpOnly);
    // The list is hidden, but its enabled state still follows the main choice.
    EXPECT_FALSE(panel->GetIptcReadList()->IsEnabled());
    panel->GetReadList()->Choose(QVSaveOptionsPrefs2::kReadMerge);
    EXPECT_TRUE(panel->GetIptcReadList()->IsEnabled());
}

TEST_F(PrefWindowTest, FilterPanelEditsTheListAtOnce) {
    // The row numbers below count from an empty list.
    QVHFSFilterPrefs::ClearFilters();
    NimbPtr<NimbModule> module = NimbModule::Create("HFSFilterPrefs", FourCC("pref"));
    ASSERT_TRUE(module);
    auto* panel = module->GetRootAs<QVHFSFilterPrefs>();
    ASSERT_TRUE(panel);
    panel->UpdateControls();
    NimbListBox* list = panel->GetListBox();
    EXPECT_EQ(list->GetRowCount(), 0);

    // Add asks for a text first.
    NimbMessage query(QVHFSFilterPrefs::kCmdAdd);
    query.SetEnableQuery(true);
    // The extension field is still empty, so Add is not available.
    EXPECT_FALSE(panel->HandleMessage(query));
    panel->GetExtensionField()->SetText(QStringLiteral(".TXT"));
    panel->GetActiveButton()->SetChecked(true);
    panel->GetCaseButton()->SetChecked(true);
    // Text and both boxes are set before the click, because Add takes the new filter's values from
    // these controls.
    panel->GetAddButton()->Click();
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetCellText(0, 1), QStringLiteral(".TXT"));
    EXPECT_EQ(list->GetCellText(0, 2), QStringLiteral("X"));
    EXPECT_TRUE(QVHFSFilterPrefs::IsNameFiltered(QStringLiteral("A.TXT")));
    // The case box was on when the filter was added, so ".TXT" does not match a name in small
    // letters.
    EXPECT_FALSE(QVHFSFilterPrefs::IsNameFiltered(QStringLiteral("a.txt")));

    // Editing the selected row's controls updates it.
    panel->GetCaseButton()->Click();
    EXPECT_EQ(list->GetCellText(0, 2), QString());
    EXPECT_TRUE(QVHFSFilterPrefs::IsNameFiltered(QStringLiteral("a.txt")));

    // Shift turns Add into the preset of five.
    NimbApplication::SetModifierSource([] { return NimbApplication::kModShift; });
    // Asked again with Shift held, the same query is accepted, and the button now carries the
    // preset's title.
    EXPECT_TRUE(panel->HandleMessage(query));
    EXPECT_EQ(panel->GetAddButton()->GetTitle(), QStringLiteral("Korrin Filter"));
    panel->GetAddButton()->Click();
    NimbApplication::SetModifierSource({});
    // The one filter from before plus the five of the preset make 6 rows, and the selection goes
    // to the last of them, index 5.
    EXPECT_EQ(list->GetRowCount(), 6);
    EXPECT_EQ(panel->GetSelectedRow(), 5);

    // Removing selects the row before; removing everything leaves nothing selected.
    NimbMessage remove(QVHFSFilterPrefs::kCmdRemove);
    // Removes row 5, which leaves rows 0 to 4 and selects 4. The same message then serves until
    // the list is empty.
    ASSERT_TRUE(panel->HandleMessage(remove));
    EXPECT_EQ(panel->GetSelectedRow(), 4);
    while (list->GetRowCount() > 0) ASSERT_TRUE(panel->HandleMessage(remove));
    // -1 means that no row is selected; there is no row before the last one removed.
    EXPECT_EQ(panel->GetSelectedRow(), -1);
    EXPECT_TRUE(QVHFSFilterPrefs::GetFilters().empty());
}

}  // namespace
