// The thesaurus preference panel: it stores its keys, keeps the password only
// as a hash and never shows it, refuses a lock without password, and asks for
// the password before protected settings change.

#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <optional>

#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVLockPrefs.h"
#include "shell/QVPrefManager.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusPrefs.h"

namespace {

// Runs the preference panel without a user: a test sets the panel's controls, calls ApplyControls
// to carry them into the QVAppGlobals singleton, and reads the result there or in a NimbPrefSpace
// filled by SavePrefs. UpdateControls goes the other way, from the globals to the controls. Since
// the globals and the password prompt outlive a single test, SetUp and TearDown both put them
// back. The prompt is replaced by a lambda that answers with iTyped and counts its calls in
// iPrompts, and it serves the panel and the thesaurus module alike.
class ThesaurusPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        Globals()->ResetDefaults();
        ASSERT_EQ(Globals()->SetThesaurusPassword({}), kNoErr);
        Globals()->SetThesaurusFolder({});
        iPanelModule = NimbModule::Create(QVThesaurusPrefs::kModuleName, FourCC("pref"));
        ASSERT_NE(iPanelModule, nullptr);
        iPanel = iPanelModule->GetRootAs<QVThesaurusPrefs>();
        ASSERT_NE(iPanel, nullptr);
        // The hook is static but the lambda holds this fixture's address, so TearDown has to
        // remove it before the fixture goes. Until a test sets iTyped, the answer is an empty
        // optional, not an empty password.
        QVThesaurus2::SetPasswordPrompt([this]() -> std::optional<QString> {
            ++iPrompts;
            return iTyped;
        });
        // Comes after the resets so that the controls start from the default settings.
        iPanel->UpdateControls();
    }
    void TearDown() override {
        iThesaurusModule.reset();
        QVThesaurus2::SetPasswordPrompt(nullptr);
        Globals()->ResetDefaults();
        (void)Globals()->SetThesaurusPassword({});
        Globals()->SetThesaurusFolder({});
    }
    static QVAppGlobals* Globals() { return QVAppGlobals::GetInstance(); }
    // Tests read the controls right after this call, so they rely on the panel having handled the
    // command when Send returns.
    void Command(uint32_t code) { (void)NimbMessage::Send(nullptr, iPanel, code); }
    void SetPassword(const QString& a, const QString& b) {
        iPanel->GetPasswordField()->SetText(a);
        iPanel->GetConfirmField()->SetText(b);
    }
    // Creates the thesaurus module with editing locked by the password "geheim".
    void CreateLockedThesaurus(QVThesaurus2*& out) {
        ASSERT_EQ(Globals()->SetThesaurusPassword(QStringLiteral("geheim")), kNoErr);
        Globals()->SetLockEditing(true);
        // Set before the module is created, so that it already works in the test directory when it
        // starts.
        QVThesaurus2::SetLocalFolder(iDir.File("settings"));
        iThesaurusModule = NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
        out = dynamic_cast<QVThesaurus2*>(iThesaurusModule.get());
        ASSERT_NE(out, nullptr);
        EXPECT_FALSE(out->IsEditingAllowed());
    }

    // Members are destroyed in reverse order, so the modules below go before the application, and
    // the directory goes last.
    QVTestDir iDir;
    NimbApplication iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    NimbPtr<NimbModule> iPanelModule;
    NimbPtr<NimbModule> iThesaurusModule;
    QVThesaurusPrefs* iPanel = nullptr;
    std::optional<QString> iTyped;
    int iPrompts = 0;
};

}  // namespace

TEST_F(ThesaurusPrefs, StoresItsKeysThroughItsPreferenceGroup) {
    bool registered = false;
    // The name alone is not enough: the group must also be registered at the thesaurus position in
    // the order.
    for (const QVPrefManager::Group& group : QVPrefManager::GetGroups())
        if (group.name == QVThesaurusPrefs::kModuleName)
            registered = group.order == QVPrefManager::kOrderThesaurus;
    EXPECT_TRUE(registered);

    iPanel->GetFolderButton()->SetChecked(true);
    iPanel->SetFolderPath(iDir.Path());
    iPanel->GetSynonymsButton()->SetChecked(false);
    iPanel->GetSeparatorField()->SetText(QStringLiteral(" | "));
    iPanel->ApplyControls();
    EXPECT_TRUE(Globals()->GetUseThesaurusFolder());
    EXPECT_EQ(Globals()->GetThesaurusFolder(), iDir.Path());
    EXPECT_FALSE(Globals()->GetAlwaysApplySynonyms());
    EXPECT_EQ(Globals()->GetSynonymSeparator(), QStringLiteral(" | "));

    NimbPrefSpace store;
    QVThesaurusPrefs::SavePrefs(store);
    EXPECT_TRUE(store.GetBool(QVAppGlobals::kKeyUseThesaurusFolder));
    EXPECT_EQ(store.GetWString(QVAppGlobals::kKeyThesaurusFolderW), iDir.Path());
    // The fallback is true, so this passes only if false was really stored; a missing key would
    // fail.
    EXPECT_FALSE(store.GetBool(QVAppGlobals::kKeyAlwaysApplySynonyms, true));
    EXPECT_EQ(store.GetWString(QVAppGlobals::kKeySeparatorW), QStringLiteral(" | "));

    // An empty separator is not taken.
    iPanel->GetSeparatorField()->SetText({});
    iPanel->ApplyControls();
    EXPECT_EQ(Globals()->GetSynonymSeparator(), QStringLiteral(" | "));

    // Wipes the globals first, so the values checked below can only have come from the store.
    Globals()->ResetDefaults();
    QVThesaurusPrefs::LoadPrefs(store);
    EXPECT_EQ(Globals()->GetSynonymSeparator(), QStringLiteral(" | "));
    EXPECT_TRUE(Globals()->GetUseThesaurusFolder());
}

TEST_F(ThesaurusPrefs, TheLockNeedsAPasswordWhichIsKeptOnlyAsAHash) {
    // No password: the lock does not go on.
    iPanel->GetLockButton()->SetChecked(true);
    iPanel->ApplyControls();
    EXPECT_FALSE(Globals()->GetLockEditing());
    ASSERT_EQ(iAlerts.Texts().size(), 1);

    // Two different passwords: none is set.
    iPanel->GetLockButton()->SetChecked(true);
    SetPassword(QStringLiteral("geheim"), QStringLiteral("anders"));
    iPanel->ApplyControls();
    EXPECT_FALSE(Globals()->HasThesaurusPassword());
    EXPECT_FALSE(Globals()->GetLockEditing());

    iPanel->GetLockButton()->SetChecked(true);
    SetPassword(QStringLiteral("geheim"), QStringLiteral("geheim"));
    iPanel->ApplyControls();
    EXPECT_TRUE(Globals()->GetLockEditing());
    EXPECT_TRUE(Globals()->CheckThesaurusPassword(QStringLiteral("geheim")));
    NimbPrefSpace store;
    QVThesaurusPrefs::SavePrefs(store);
    // Each key is read as wide and as narrow text, so the password would be noticed under any key
    // in either form.
    for (const NimbString& key : store.GetKeys()) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.GetWString(key).contains(QStringLiteral("geheim")));
        EXPECT_FALSE(QString::fromStdString(store.GetString(key)).contains("geheim"));
    }
    // The prefix is common to the encoded hashes of all Argon2 variants, so the test doesn't fix
    // which one is used.
    EXPECT_TRUE(QString::fromStdString(store.GetString(QVAppGlobals::kKeyPasswordHash))
                    .startsWith(QStringLiteral("$argon2")));

    // Shown again, the password fields are empty and masked.
    iPanel->UpdateControls();
    EXPECT_TRUE(iPanel->GetPasswordField()->GetText().isEmpty());
    EXPECT_TRUE(iPanel->GetPasswordField()->IsPassword());
}

TEST_F(ThesaurusPrefs, ProtectedSettingsNeedThePasswordAndTheLockActsAtOnce) {
    QVThesaurus2* thesaurus = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateLockedThesaurus(thesaurus));
    // SetUp filled the controls before the lock was set, so they must be read again to show it.
    iPanel->UpdateControls();

    // A wrong password: the separator goes back, nothing changes.
    iTyped = QStringLiteral("falsch");
    iPanel->GetSeparatorField()->SetText(QStringLiteral("/"));
    Command(QVThesaurusPrefs::kCmdPassword);
    EXPECT_EQ(iPrompts, 1);
    EXPECT_EQ(iPanel->GetSeparatorField()->GetText(), QStringLiteral(", "));
    // Turning the lock off with a wrong password leaves it on.
    iPanel->GetLockButton()->SetChecked(false);
    Command(QVLockPrefs::kCmdLock);
    EXPECT_TRUE(iPanel->GetLockButton()->IsChecked());
    // No command is sent for this box, so here ApplyControls itself must keep the protected value.
    iPanel->GetSynonymsButton()->SetChecked(false);
    iPanel->ApplyControls();
    EXPECT_TRUE(Globals()->GetAlwaysApplySynonyms());
    EXPECT_TRUE(Globals()->GetLockEditing());

    // The right one: the lock goes off and the edit panel is there at once.
    iTyped = QStringLiteral("geheim");
    // Drops the unticked synonyms box left over from the refused attempt, so that only the lock
    // changes in this round.
    iPanel->UpdateControls();
    iPanel->GetLockButton()->SetChecked(false);
    Command(QVLockPrefs::kCmdLock);
    EXPECT_FALSE(iPanel->GetLockButton()->IsChecked());
    // The accepted command only lets the box stay unticked; the stored lock is checked after this
    // step.
    iPanel->ApplyControls();
    EXPECT_FALSE(Globals()->GetLockEditing());
    // This is the module created while locked, so it has to follow the change without being
    // created anew.
    EXPECT_TRUE(thesaurus->IsEditingAllowed());

    // With the lock off nothing is asked.
    const int prompts = iPrompts;
    iPanel->UpdateControls();
    iPanel->GetSeparatorField()->SetText(QStringLiteral("/"));
    Command(QVThesaurusPrefs::kCmdPassword);
    iPanel->ApplyControls();
    EXPECT_EQ(iPrompts, prompts);
    EXPECT_EQ(Globals()->GetSynonymSeparator(), QStringLiteral("/"));
}

TEST_F(ThesaurusPrefs, ThePanelSaysTheLockIsAConvenienceOnly) {
    QStringList texts;
    // A std::function, because the lambda calls itself by name to go down through the subviews.
    std::function<void(NimbView*)> collect = [&](NimbView* view) {
        texts << view->GetTitle();
        for (NimbView* sub : view->GetSubviews()) collect(sub);
    };
    collect(iPanel->GetMainView());
    // Saves a picture of the panel only when the variable names a file; the test result doesn't
    // depend on it.
    if (const QByteArray shot = qgetenv("QV_THESAURUS_PREFS_SHOT"); !shot.isEmpty())
        iPanel->GetMainView()->GetWidget()->grab().save(QString::fromLocal8Bit(shot));
    EXPECT_TRUE(texts.join(u' ').contains(QStringLiteral("convenience")))
        << texts.join(u'|').toStdString();
}

TEST_F(ThesaurusPrefs, UnlockingTheEditPanelAsksForThePassword) {
    QVThesaurus2* thesaurus = nullptr;
    ASSERT_NO_FATAL_FAILURE(CreateLockedThesaurus(thesaurus));
    // Asked while locked and again at the end, so the changed answer comes from the unlocking.
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, thesaurus, QVThesaurus2::kCmdNewEntry, true));
    iTyped = QStringLiteral("falsch");
    (void)NimbMessage::Send(nullptr, thesaurus, QVThesaurus2::kCmdUnlockEditing);
    // The refused attempt must leave the module locked yet still able to accept the right password
    // next.
    EXPECT_FALSE(thesaurus->IsEditingAllowed());
    iTyped = QStringLiteral("geheim");
    (void)NimbMessage::Send(nullptr, thesaurus, QVThesaurus2::kCmdUnlockEditing);
    EXPECT_TRUE(thesaurus->IsEditingAllowed());
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, thesaurus, QVThesaurus2::kCmdNewEntry, true));
}
