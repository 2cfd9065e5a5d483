// The gallery preferences: defaults, the older start-folder key, range checks
// of stored and typed values, the round trip through a store, and the panel
// built from its resource (controls, enabling, unit word, folder name).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVPrefManager.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Exercises QVGalleryPrefs through its static getters and setters. The values are shared by the
// whole process, so the fixture resets them before and after each test. The store tests pass
// values through LoadPrefs and SavePrefs with a NimbPrefSpace of their own. The panel tests build
// the module, set its controls, then call ApplyControls or send a command message, and read the
// static values back.
void EnsureApplication() { QVEnsureTestApplication(); }

class GalleryPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        QVGalleryPrefs::SetDefaults();
        // SetDefaults leaves the start folder as it is, so it has to be emptied by its own call,
        // here and in TearDown.
        QVGalleryPrefs::SetStartFolder({});
    }
    void TearDown() override {
        // The start-folder test installs an answerer that refers to a local of the test body.
        // TearDown also runs after a failed ASSERT, so the answerer is gone before another test
        // could call it with that local out of scope.
        NimbFileDialog::SetAnswerer({});
        QVGalleryPrefs::SetDefaults();
        QVGalleryPrefs::SetStartFolder({});
    }
    // Compares with literal numbers, so changing a default means changing this list too. The start
    // folder is left out because restoring the defaults does not touch it.
    static void ExpectDefaults() {
        EXPECT_EQ(QVGalleryPrefs::GetShowStartFolder(), 1);
        EXPECT_FALSE(QVGalleryPrefs::GetSaveThumbnails());  // browsing writes nothing
        EXPECT_TRUE(QVGalleryPrefs::GetCreateThumbnails());
        EXPECT_FALSE(QVGalleryPrefs::GetCreateIfMissing());
        EXPECT_FALSE(QVGalleryPrefs::GetSavePreviews());
        EXPECT_EQ(QVGalleryPrefs::GetPreviewSize(), 650);
        EXPECT_EQ(QVGalleryPrefs::GetDiaType(), 0);
        EXPECT_EQ(QVGalleryPrefs::GetUpdateInterval(), 600);
        EXPECT_EQ(QVGalleryPrefs::GetSortCriteria(), 2);
    }
    // prefs points to the root of module, so the Panel has to stay in scope as long as prefs is
    // used.
    struct Panel {
        NimbPtr<NimbModule> module;
        QVGalleryPrefs* prefs = nullptr;
    };
    // prefs stays null if the module cannot be created; callers assert on it before they
    // dereference it.
    static Panel MakePanel() {
        Panel panel;
        panel.module = NimbModule::Create("QVGalleryPrefs", KPPrefController::kPanelKind);
        if (panel.module) panel.prefs = panel.module->GetRootAs<QVGalleryPrefs>();
        return panel;
    }
};

}  // namespace

TEST_F(GalleryPrefs, AnEmptyStoreGivesTheDefaultsAndTheGroupIsRegistered) {
    NimbPrefSpace store;
    // Moves one setting off its default first. A LoadPrefs that merely skipped missing keys would
    // leave 2 here, and ExpectDefaults wants 0.
    QVGalleryPrefs::SetDiaType(2);
    QVGalleryPrefs::LoadPrefs(store);
    ExpectDefaults();
    EXPECT_TRUE(QVGalleryPrefs::GetStartFolder().isEmpty());
    bool registered = false;
    // Name and order must match in the same group; once one group matches, the flag stays true
    // through the rest of the loop.
    for (const QVPrefManager::Group& group : QVPrefManager::GetGroups())
        registered = registered || (group.name == "QVGalleryPrefs" &&
                                    group.order == QVPrefManager::kOrderGallery);
    EXPECT_TRUE(registered);
}

TEST_F(GalleryPrefs, RoundTripAndTheOlderStartFolderKey) {
    NimbPrefSpace old;
    // The older key holds a UTF-8 byte string and the newer one is read as a wide string, so the
    // non-ASCII letter shows whether the conversion keeps the path intact.
    old.SetString(QVGalleryPrefs::kKeyStartFolderOld,
                  QString::fromUtf8("/home/ö/Bilder").toStdString());
    old.SetInt(QVGalleryPrefs::kKeyPreviewSize, 1024);
    old.SetInt(QVGalleryPrefs::kKeyDiaType, 2);
    // Zero is a valid interval, which the panel shows as "Never", and must come back as 0 and not
    // as the default 600.
    old.SetInt(QVGalleryPrefs::kKeyUpdateInterval, 0);
    old.SetInt(QVGalleryPrefs::kKeySortCriteria, 5);
    old.SetBool(QVGalleryPrefs::kKeySavePreviews, true);
    QVGalleryPrefs::LoadPrefs(old);
    EXPECT_EQ(QVGalleryPrefs::GetStartFolder(), QString::fromUtf8("/home/ö/Bilder"));

    NimbPrefSpace saved;
    QVGalleryPrefs::SavePrefs(saved);
    EXPECT_FALSE(saved.HasKey(QVGalleryPrefs::kKeyStartFolderOld));
    EXPECT_EQ(saved.GetWString(QVGalleryPrefs::kKeyStartFolderW),
              QString::fromUtf8("/home/ö/Bilder"));
    // Without this reset the values from the first load would still be in place, and the checks
    // below would pass even if the second load did nothing.
    QVGalleryPrefs::SetDefaults();
    QVGalleryPrefs::LoadPrefs(saved);
    EXPECT_EQ(QVGalleryPrefs::GetPreviewSize(), 1024);
    EXPECT_EQ(QVGalleryPrefs::GetDiaType(), 2);
    EXPECT_EQ(QVGalleryPrefs::GetUpdateInterval(), 0);
    EXPECT_EQ(QVGalleryPrefs::GetSortCriteria(), 5);
    EXPECT_TRUE(QVGalleryPrefs::GetSavePreviews());

    // Restoring defaults keeps the start folder.
    QVGalleryPrefs::SetDefaults();
    ExpectDefaults();
    EXPECT_EQ(QVGalleryPrefs::GetStartFolder(), QString::fromUtf8("/home/ö/Bilder"));
}

TEST_F(GalleryPrefs, StoredValuesOutOfRangeFallBackToTheirDefaults) {
    // Not every bad value ends at its default: an interval of -5 becomes 0, while INT32_MAX
    // becomes 600. The preview size 64 is in range and is kept, unlike 0 and 1 << 30, which both
    // give 650.
    const struct {
        const char* key;
        int32_t value;
        // A pointer to the static getter, so that each row reads back the setting its own key
        // controls.
        int32_t (*get)();
        int32_t expected;
    } cases[] = {
        {QVGalleryPrefs::kKeyPreviewSize, 0, &QVGalleryPrefs::GetPreviewSize, 650},
        {QVGalleryPrefs::kKeyPreviewSize, 1 << 30, &QVGalleryPrefs::GetPreviewSize, 650},
        {QVGalleryPrefs::kKeyPreviewSize, 64, &QVGalleryPrefs::GetPreviewSize, 64},
        {QVGalleryPrefs::kKeyDiaType, 3, &QVGalleryPrefs::GetDiaType, 0},
        {QVGalleryPrefs::kKeyDiaType, -1, &QVGalleryPrefs::GetDiaType, 0},
        {QVGalleryPrefs::kKeySortCriteria, 0, &QVGalleryPrefs::GetSortCriteria, 2},
        {QVGalleryPrefs::kKeySortCriteria, 99, &QVGalleryPrefs::GetSortCriteria, 2},
        {QVGalleryPrefs::kKeyUpdateInterval, -5, &QVGalleryPrefs::GetUpdateInterval, 0},
        {QVGalleryPrefs::kKeyUpdateInterval, INT32_MAX, &QVGalleryPrefs::GetUpdateInterval, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        // The store holds just this row's key, and the load replaces whatever the row before left
        // behind.
        NimbPrefSpace store;
        store.SetInt(c.key, c.value);
        QVGalleryPrefs::LoadPrefs(store);
        EXPECT_EQ(c.get(), c.expected);
    }
    // The setters the galleries use keep the values in range as well.
    QVGalleryPrefs::SetDiaType(7);
    // The setter treats a high value differently from a load: 7 ends at 2 here, while a stored 3
    // falls back to 0.
    EXPECT_EQ(QVGalleryPrefs::GetDiaType(), 2);
    QVGalleryPrefs::SetSortCriteria(42);
    EXPECT_EQ(QVGalleryPrefs::GetSortCriteria(), 2);
}

TEST_F(GalleryPrefs, PanelShowsAppliesAndClampsTypedValues) {
    Panel panel = MakePanel();
    ASSERT_NE(panel.prefs, nullptr);
    QVGalleryPrefs& prefs = *panel.prefs;
    EXPECT_EQ(prefs.GetTitle(), "Gallery");
    ASSERT_NE(prefs.GetPreviewSizeField(), nullptr);
    ASSERT_NE(prefs.GetCreateOnlyIfMissingCheckBox(), nullptr);
    // Copies the static values into the controls; the field texts are read only after this.
    prefs.UpdateControls();
    EXPECT_EQ(prefs.GetPreviewSizeField()->GetText(), "650");
    EXPECT_EQ(prefs.GetUpdateIntervalField()->GetText(), "600");
    EXPECT_EQ(prefs.GetMinutesText()->GetText(), "seconds");
    EXPECT_EQ(prefs.GetStartupChoice()->GetValue(), 1);

    // These calls fill in controls, and ApplyControls then carries them into the settings. Too
    // large a typed size is cut to kMaxPreviewSize, where a stored one falls back to 650; the
    // interval -3 becomes 0, so the unit word turns to "Never".
    prefs.GetPreviewSizeField()->SetText("999999");
    prefs.GetDiaSizeChoice()->SetValue(2);
    prefs.GetCreateOnlyIfMissingCheckBox()->SetChecked(true);
    prefs.GetUpdateIntervalField()->SetText("-3");
    prefs.ApplyControls();
    EXPECT_EQ(QVGalleryPrefs::GetPreviewSize(), QVGalleryPrefs::kMaxPreviewSize);
    EXPECT_EQ(QVGalleryPrefs::GetDiaType(), 2);
    EXPECT_TRUE(QVGalleryPrefs::GetCreateIfMissing());
    EXPECT_EQ(QVGalleryPrefs::GetUpdateInterval(), 0);
    EXPECT_EQ(prefs.GetMinutesText()->GetText(), "Never");

    // The interval field takes effect as it is typed; junk keeps the value.
    const struct {
        const char* typed;
        int32_t stored;
        const char* unit;
    } intervals[] = {
        {"1", 1, "second"}, {"2", 2, "seconds"}, {"abc", 2, "seconds"}, {"0", 0, "Never"}};
    // The rows build on each other and their order matters: "abc" expects 2 and "seconds" because
    // the row before it stored 2.
    for (const auto& c : intervals) {
        SCOPED_TRACE(c.typed);
        prefs.GetUpdateIntervalField()->SetText(c.typed);
        NimbMessage message(QVGalleryPrefs::kCmdUpdateInterval);
        EXPECT_TRUE(prefs.HandleMessage(message));
        EXPECT_EQ(QVGalleryPrefs::GetUpdateInterval(), c.stored);
        EXPECT_EQ(prefs.GetMinutesText()->GetText(), c.unit);
    }

    // Defaults from the panel keep the start folder.
    QVGalleryPrefs::SetStartFolder("/data/photos");
    // The size was at its maximum until now. The command resets the setting and refreshes the
    // field too, as the test makes no UpdateControls call before reading "650".
    NimbMessage defaults(KPPrefController::kCmdDefaults);
    EXPECT_TRUE(prefs.HandleMessage(defaults));
    EXPECT_EQ(QVGalleryPrefs::GetPreviewSize(), 650);
    EXPECT_EQ(prefs.GetPreviewSizeField()->GetText(), "650");
    EXPECT_EQ(QVGalleryPrefs::GetStartFolder(), "/data/photos");
}

TEST_F(GalleryPrefs, PanelEnablesWhatDependsOnOtherControls) {
    Panel panel = MakePanel();
    ASSERT_NE(panel.prefs, nullptr);
    QVGalleryPrefs& prefs = *panel.prefs;
    prefs.UpdateControls();
    // The "only if missing" and "save thumbnail" boxes follow create. "Save preview" needs both
    // create and saveThumbnail: the first row has only the second, the middle row only the first,
    // and both leave it off. The folder button is on for startup 0 alone.
    const struct {
        bool create;
        bool saveThumbnail;
        int32_t startup;
        bool missingOn, saveThumbOn, savePreviewOn, chooseOn;
    } cases[] = {
        {false, true, 0, false, false, false, true},
        {true, false, 1, true, true, false, false},
        {true, true, 2, true, true, true, false},
    };
    for (const auto& c : cases) {
        // The row's index, 0 to 2, taken from its address in the array, names the failing case.
        SCOPED_TRACE(int(&c - cases));
        prefs.GetCreateThumbnailsCheckBox()->SetChecked(c.create);
        prefs.GetSaveThumbnailCheckBox()->SetChecked(c.saveThumbnail);
        prefs.GetStartupChoice()->SetValue(c.startup);
        NimbMessage message(QVGalleryPrefs::kCmdUpdateEnabling);
        EXPECT_TRUE(prefs.HandleMessage(message));
        EXPECT_EQ(prefs.GetCreateOnlyIfMissingCheckBox()->IsEnabled(), c.missingOn);
        EXPECT_EQ(prefs.GetSaveThumbnailCheckBox()->IsEnabled(), c.saveThumbOn);
        EXPECT_EQ(prefs.GetSavePreviewCheckBox()->IsEnabled(), c.savePreviewOn);
        EXPECT_EQ(prefs.GetChooseFolderButton()->IsEnabled(), c.chooseOn);
        // The folder name is greyed by its text colour, in step with the button that chooses the
        // folder.
        EXPECT_EQ(prefs.GetFolderText()->GetTextColor(),
                  c.chooseOn ? QColor(0, 0, 0) : QColor(153, 153, 153));
    }
}

TEST_F(GalleryPrefs, StartFolderIsChosenAtOnceAndShownByItsLastName) {
    // Both slashes and backslashes separate names, and one at the end is ignored:
    // "C:\Bilder\2024\" gives "2024".
    const struct {
        const char* path;
        const char* shown;
    } names[] = {{"/data/photos", "photos"},
                 {"/data/photos/", "photos"},
                 {"C:\\Bilder\\2024\\", "2024"},
                 {"photos", "photos"}};
    for (const auto& c : names)
        EXPECT_EQ(QVGalleryPrefs::StartFolderName(c.path), c.shown) << c.path;

    QVTestDir dir;
    ASSERT_TRUE(dir.IsValid());
    const QString folder = dir.File("start");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file really exists, so the panel has to turn it down for not being a folder, not for
    // being absent.
    const QString file = dir.Write("file.jpg", QByteArray("x"));
    Panel panel = MakePanel();
    ASSERT_NE(panel.prefs, nullptr);
    QString answer;
    // The lambda captures answer by reference, so assigning to answer changes what the next dialog
    // returns without installing a new answerer.
    NimbFileDialog::SetAnswerer([&](const NimbFileDialog::Request&) { return answer; });
    for (const QString& pick : {QString(), file}) {  // cancelled, then no folder: nothing changes
        answer = pick;
        NimbMessage choose(QVGalleryPrefs::kCmdChooseFolder);
        EXPECT_TRUE(panel.prefs->HandleMessage(choose));
        EXPECT_TRUE(QVGalleryPrefs::GetStartFolder().isEmpty());
    }
    answer = folder;
    NimbMessage choose(QVGalleryPrefs::kCmdChooseFolder);
    // The folder is stored and its name shown by the command itself, with no ApplyControls or
    // UpdateControls in between.
    EXPECT_TRUE(panel.prefs->HandleMessage(choose));
    EXPECT_EQ(QVGalleryPrefs::GetStartFolder(), folder);
    EXPECT_EQ(panel.prefs->GetFolderText()->GetText(), "start");
}
