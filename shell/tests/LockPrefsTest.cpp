// The preferences lock: only salted hashes are kept and stored, older
// clear-text keys are hashed and removed on load, an empty password cannot
// lock, and the panel never shows the password.

#include <QFile>
#include <QSettings>

#include "app/tests/QVAppFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVLockPrefs.h"
#include "tests/support/QVAlertRecorder.h"

namespace {

// Checks the lock through the static calls of QVLockPrefs, the preference store behind them and
// the panel on top. The first tests write keys or set a password, run LoadPrefs or SavePrefs, and
// then ask IsLocked and CheckPassword. The panel tests build the module, fill in its controls,
// call ApplyControls and read the same static answers. That static state is shared by the tests
// and outlives each of them, so the fixture resets it before and after every test.
class LockPrefsTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        QVLockPrefs::ResetDefaults();
    }
    // Reverse order of SetUp: the lock is reset while the base fixture still stands, and the base
    // goes last.
    void TearDown() override {
        QVLockPrefs::ResetDefaults();
        QVAppFixture::TearDown();
    }
    NimbPrefSpace& Store() { return *iApp->GetPrefSpace(); }
    // Reads the file itself instead of asking the store, so a test sees what is on disk and not
    // what is held in memory. A file that cannot be opened gives an empty array.
    QByteArray PrefFileBytes() {
        QFile file(Store().GetPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // EXPECT_TRUE records a failure but still returns the pointer, so callers assert it again
    // before they use the panel.
    NimbPtr<NimbModule> MakePanel() {
        NimbPtr<NimbModule> module = NimbModule::Create("QVLockPrefs", FourCC("pref"));
        EXPECT_TRUE(module);
        return module;
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

TEST_F(LockPrefsTest, ClearTextKeysOfOlderFilesAreHashedAndRemoved) {
    struct Case {
        const char* name;
        bool wide;
    };
    // The same password is stored once as wide text and once as 8-bit text; both must end in the
    // same state.
    for (const Case& c : {Case{"wide key", true}, Case{"8-bit key", false}}) {
        SCOPED_TRACE(c.name);
        // The first round leaves a hash in the store. Without this the second round would start
        // with that hash beside its clear text.
        Store().RemoveAll();
        Store().SetBool(QVLockPrefs::kKeyLock, true);
        if (c.wide)
            Store().SetWString(QVLockPrefs::kKeyPasswordClearW, QStringLiteral("Sesam-17"));
        else
            Store().SetString(QVLockPrefs::kKeyPasswordClearA, "Sesam-17");
        // Puts the clear text on disk first; otherwise its absence there later would prove
        // nothing.
        ASSERT_EQ(Store().Save(), kNoErr);

        // No Save follows before the file is read below, so LoadPrefs itself has to hash, drop the
        // clear key and write the file.
        QVLockPrefs::LoadPrefs(Store());

        EXPECT_TRUE(QVLockPrefs::IsLocked());
        EXPECT_FALSE(Store().HasKey(QVLockPrefs::kKeyPasswordClearW));
        EXPECT_FALSE(Store().HasKey(QVLockPrefs::kKeyPasswordClearA));
        EXPECT_EQ(Store().GetString(QVLockPrefs::kKeyPasswordHash), QVLockPrefs::GetPasswordHash());
        // rfind with start position 0 can match only at index 0, so this is a "begins with" test:
        // 0 if the prefix is there, npos if not.
        EXPECT_EQ(QVLockPrefs::GetPasswordHash().rfind("$argon2", 0), 0u);
        // The clear text left the disk at once, in either encoding.
        const QByteArray onDisk = PrefFileBytes();
        EXPECT_FALSE(onDisk.contains("Sesam-17"));
        const QString wide = QStringLiteral("Sesam-17");
        // The 8 characters are 16 bytes in UTF-16, hence the size times two.
        EXPECT_FALSE(onDisk.contains(
            QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2)));
        EXPECT_TRUE(QVLockPrefs::CheckPassword(QStringLiteral("Sesam-17")));
        EXPECT_FALSE(QVLockPrefs::CheckPassword(QStringLiteral("sesam-17")));
        EXPECT_FALSE(QVLockPrefs::CheckPassword({}));
    }
}

TEST_F(LockPrefsTest, LockNeedsAPassword) {
    // SetUp has left no password, so the lock is refused and the state stays open.
    EXPECT_FALSE(QVLockPrefs::SetLocked(true));
    EXPECT_FALSE(QVLockPrefs::IsLocked());

    // A stored lock without any password (a damaged or hand-edited file) is off.
    Store().SetBool(QVLockPrefs::kKeyLock, true);
    QVLockPrefs::LoadPrefs(Store());
    EXPECT_FALSE(QVLockPrefs::IsLocked());

    ASSERT_EQ(QVLockPrefs::SetPassword(QStringLiteral("pw")), kNoErr);
    EXPECT_TRUE(QVLockPrefs::SetLocked(true));
    // Clearing the password opens the lock rather than locking with nothing.
    ASSERT_EQ(QVLockPrefs::SetPassword({}), kNoErr);
    EXPECT_FALSE(QVLockPrefs::IsLocked());
}

TEST_F(LockPrefsTest, SaveAndLoadKeepOnlyTheHash) {
    ASSERT_EQ(QVLockPrefs::SetPassword(QStringLiteral("Kennwort")), kNoErr);
    ASSERT_TRUE(QVLockPrefs::SetLocked(true));
    QVLockPrefs::SavePrefs(Store());
    // Forgets the values in memory, so that what is found after LoadPrefs can only come from the
    // store.
    QVLockPrefs::ResetDefaults();

    QVLockPrefs::LoadPrefs(Store());
    EXPECT_TRUE(QVLockPrefs::IsLocked());
    EXPECT_TRUE(QVLockPrefs::CheckPassword(QStringLiteral("Kennwort")));
    // A trailing space makes a different password: the input is not trimmed before it is compared.
    EXPECT_FALSE(QVLockPrefs::CheckPassword(QStringLiteral("Kennwort ")));
    // Goes through every key and reads it both as wide and as 8-bit text, so the clear password
    // would be found under whatever key it had been stored.
    for (const NimbString& key : Store().GetKeys()) {
        EXPECT_NE(Store().GetWString(key), QStringLiteral("Kennwort")) << key;
        EXPECT_NE(Store().GetString(key), "Kennwort") << key;
    }
}

TEST_F(LockPrefsTest, MasterPasswordOfTheInstallationAlsoOpens) {
    ASSERT_EQ(QVLockPrefs::SetPassword(QStringLiteral("desk")), kNoErr);
    const QString ini = iAppFolder + u'/' + QVLockPrefs::kInstallationFile;
    {
        // The block matters: QSettings writes its pending changes at the latest when it is
        // destroyed, so the file is complete before CheckPassword runs.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QVLockPrefs::kMasterPasswordKey, QString());
    }
    EXPECT_FALSE(QVLockPrefs::CheckPassword(QStringLiteral("chef")));
    EXPECT_FALSE(QVLockPrefs::CheckPassword({}));  // an empty setting is no master password

    NimbString hash;
    // The installation file gets the hash of the master password, not its text.
    ASSERT_TRUE(QVAppGlobals::HashPassword(QStringLiteral("chef"), hash));
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QVLockPrefs::kMasterPasswordKey, QString::fromStdString(hash));
    }
    // No LoadPrefs comes between, so CheckPassword has to notice the changed installation file by
    // itself. The user's own password keeps working beside the master password.
    EXPECT_TRUE(QVLockPrefs::CheckPassword(QStringLiteral("chef")));
    EXPECT_TRUE(QVLockPrefs::CheckPassword(QStringLiteral("desk")));
    EXPECT_FALSE(QVLockPrefs::CheckPassword(QStringLiteral("other")));
}

TEST_F(LockPrefsTest, PanelSetsANewPasswordTypedTwice) {
    NimbPtr<NimbModule> module = MakePanel();
    ASSERT_TRUE(module);
    auto* panel = module->GetRootAs<QVLockPrefs>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->GetConfirmField());
    EXPECT_EQ(panel->GetTitle(), QStringLiteral("Lock + Modules"));

    struct Case {
        const char* name;
        bool lockBox;
        const char* typed;
        const char* again;
        bool locked;
        bool alert;
    };
    // The rows build on each other and must keep their order. No password exists during the first
    // two, so the lock stays off. The third sets "abc", which is why empty fields are accepted in
    // the fourth, and the fifth only opens the lock.
    const Case cases[] = {
        {"lock without any password is refused", true, "", "", false, true},
        {"fields that differ change nothing", true, "abc", "abd", false, true},
        {"matching fields set the password and lock", true, "abc", "abc", true, false},
        {"empty fields keep the password", true, "", "", true, false},
        {"unchecking unlocks", false, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iAlerts.Clear();
        // Fills the controls from the current state again, which also drops what the round before
        // had typed.
        panel->UpdateControls();
        // The stored password is never shown.
        EXPECT_TRUE(panel->GetPasswordField()->GetText().isEmpty());
        EXPECT_TRUE(panel->GetPasswordField()->IsPassword());
        panel->GetLockButton()->SetChecked(c.lockBox);
        panel->GetPasswordField()->SetText(QString::fromUtf8(c.typed));
        panel->GetConfirmField()->SetText(QString::fromUtf8(c.again));
        panel->ApplyControls();
        EXPECT_EQ(QVLockPrefs::IsLocked(), c.locked);
        EXPECT_EQ(!iAlerts.Texts().isEmpty(), c.alert);
    }
    // Unlocking in the last row has not removed the password.
    EXPECT_TRUE(QVLockPrefs::CheckPassword(QStringLiteral("abc")));
}

TEST_F(LockPrefsTest, PanelEnablingDefaultsAndModuleList) {
    NimbPtr<NimbModule> module = MakePanel();
    ASSERT_TRUE(module);
    auto* panel = module->GetRootAs<QVLockPrefs>();
    ASSERT_TRUE(panel);
    panel->UpdateControls();
    EXPECT_FALSE(panel->GetPasswordField()->IsEnabled());

    // The click alone must switch the fields; neither UpdateControls nor ApplyControls is called
    // in between.
    panel->GetLockButton()->Click();  // the box's 'Lock' reaches the panel at once
    EXPECT_TRUE(panel->GetPasswordField()->IsEnabled());
    EXPECT_TRUE(panel->GetConfirmField()->IsEnabled());
    panel->GetLockButton()->Click();
    EXPECT_FALSE(panel->GetPasswordField()->IsEnabled());

    ASSERT_EQ(QVLockPrefs::SetPassword(QStringLiteral("x")), kNoErr);
    ASSERT_TRUE(QVLockPrefs::SetLocked(true));
    // The panel does not take the defaults command, so a Default cannot open the lock or lose the
    // password.
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, panel, FourCC("defa")));
    EXPECT_TRUE(QVLockPrefs::IsLocked());
    EXPECT_TRUE(QVLockPrefs::HasPassword());

    // The list names the modules this run has, none it has not.
    NimbListBox* list = panel->GetListBox();
    EXPECT_EQ(list->GetRowCount(), 0);
    // The modules are set in the reverse of the order expected in the list, so the rows do not
    // simply follow the order of these calls.
    iApp->SetVigiloModule(MakeNimb<NimbModule>().release());
    iApp->SetPortlingModule(MakeNimb<NimbModule>().release());
    panel->UpdateControls();
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetCellText(0, 0), QStringLiteral("Portling"));
    EXPECT_EQ(list->GetCellText(1, 0), QStringLiteral("Vigilo"));
}

}  // namespace
