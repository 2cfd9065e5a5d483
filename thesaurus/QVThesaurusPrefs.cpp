/*
 * Runs the preferences panel for the thesaurus: its folder, the synonym settings and the password
 * lock on editing. UpdateControls fills the controls from QVAppGlobals, the message handlers react
 * to single changes, and ApplyControls writes the result back and informs the open thesaurus.
 * Until then a chosen folder is held only in iFolderPath. While the stored lock is on, changes
 * need the password, and iPasswordConfirmed remembers that it was given.
 */
#include "thesaurus/QVThesaurusPrefs.h"

#include <QFileInfo>

#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVLockPrefs.h"
#include "shell/QVPrefManager.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusCodes.h"

NIMB_DEFINE_CLASS(QVThesaurusPrefs, KPPrefController)

namespace {

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kQVThesaurusPrefsGroup(QVPrefManager::kOrderThesaurus,
                                                              QVThesaurusPrefs::kModuleName,
                                                              &QVThesaurusPrefs::LoadPrefs,
                                                              &QVThesaurusPrefs::SavePrefs);

// Does nothing when there is no thesaurus object to tell.
void SendToThesaurus(uint32_t code) {
    if (QVThesaurus2* thesaurus = QVThesaurus2::GetInstance())
        (void)NimbMessage::Send(nullptr, thesaurus, code);
}

}  // namespace

QVThesaurusPrefs::QVThesaurusPrefs() = default;
QVThesaurusPrefs::~QVThesaurusPrefs() { FreeMembersOnce(); }

// The values live in QVAppGlobals, so loading and saving do not touch the panel's controls.
void QVThesaurusPrefs::LoadPrefs(NimbPrefSpace& store) {
    QVAppGlobals::GetInstance()->ReadPrefs(store);
}

void QVThesaurusPrefs::SavePrefs(NimbPrefSpace& store) {
    QVAppGlobals::GetInstance()->WritePrefs(store);
}

// Each read runs only if the ones before it succeeded, so the first error is the one returned. The
// password counts as not confirmed until UpdateControls has looked at the stored lock.
NimbErr QVThesaurusPrefs::InitFromStream(NimbObjStream& stream) {
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iUseCustomThesaurusDirectory",
                                                   iUseCustomThesaurusDirectory);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbStaticText>("iThesaurusPathTextField",
                                                     iThesaurusPathTextField);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iAlwaysApplySynonymsButton",
                                                   iAlwaysApplySynonymsButton);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iLockEditingButton", iLockEditingButton);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbTextField>("iPasswordTextField", iPasswordTextField);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbTextField>("iConfirmTextField", iConfirmTextField);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbTextField>("iExportSeperateTextField",
                                                    iExportSeperateTextField);
    iFolderPath.clear();
    iPasswordConfirmed = false;
    return err;
}

void QVThesaurusPrefs::FreeMembers() {
    iUseCustomThesaurusDirectory = nullptr;
    iThesaurusPathTextField = nullptr;
    iAlwaysApplySynonymsButton = nullptr;
    iLockEditingButton = nullptr;
    iPasswordTextField = nullptr;
    iConfirmTextField = nullptr;
    iExportSeperateTextField = nullptr;
    iFolderPath.clear();
    KPPrefController::FreeMembers();
}

// Also discards whatever was entered but not applied, which is how ApplyControls uses it when the
// password is refused. The check boxes are set before UpdateEnabling and iFolderPath before
// ShowFolderName, because those two read them.
void QVThesaurusPrefs::UpdateControls() {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (iUseCustomThesaurusDirectory)
        iUseCustomThesaurusDirectory->SetChecked(globals->GetUseThesaurusFolder());
    iFolderPath = globals->GetThesaurusFolder();
    // The fields only ever take a new password; the stored one is never shown.
    for (NimbTextField* field : {iPasswordTextField, iConfirmTextField}) {
        if (!field) continue;
        field->SetPassword(true);
        field->SetText({});
    }
    if (iLockEditingButton) iLockEditingButton->SetChecked(globals->GetLockEditing());
    UpdateEnabling();
    ShowFolderName();
    if (iAlwaysApplySynonymsButton)
        iAlwaysApplySynonymsButton->SetChecked(globals->GetAlwaysApplySynonyms());
    if (iExportSeperateTextField) iExportSeperateTextField->SetText(globals->GetSynonymSeparator());
    // With the lock off there is nothing to confirm; with it on, the password must be given again
    // after each refill.
    iPasswordConfirmed = !globals->GetLockEditing();
}

// A missing lock box counts as unlocked, which disables the password fields.
void QVThesaurusPrefs::UpdateEnabling() {
    if (iThesaurusPathTextField && iUseCustomThesaurusDirectory)
        iThesaurusPathTextField->SetEnabled(iUseCustomThesaurusDirectory->IsChecked());
    const bool lock = iLockEditingButton && iLockEditingButton->IsChecked();
    if (iPasswordTextField) iPasswordTextField->SetEnabled(lock);
    if (iConfirmTextField) iConfirmTextField->SetEnabled(lock);
}

// Shows only the last part of the path, such as Terms for /Shared/Terms; iFolderPath keeps the
// whole.
void QVThesaurusPrefs::ShowFolderName() {
    if (!iThesaurusPathTextField) return;
    iThesaurusPathTextField->SetTitle(
        iFolderPath.isEmpty()
            ? NimbLocalizer::Localize("$$$/QVDirectoryPrefsNotYetChosen=Not yet chosen")
            : QFileInfo(iFolderPath).fileName());
}

// The choice goes into iFolderPath only, and ApplyControls stores it. When the dialog gives no
// folder, the earlier path stays.
void QVThesaurusPrefs::ChooseFolder() {
    NimbPtr<NimbFile> folder = NimbFileDialog::ChooseFolder(
        NimbLocalizer::Localize("$$$/QVThesaurusPrefs/ChooseFolder=Thesaurus folder"), iFolderPath);
    if (!folder) return;
    iFolderPath = folder->GetPath();
    ShowFolderName();
}

// A right answer is remembered, so later steps of the same edit do not ask again. No answer gives
// false silently, a wrong one gives false with a warning; neither asks a second time, so the user
// has to repeat the action.
bool QVThesaurusPrefs::ConfirmPassword() {
    if (iPasswordConfirmed) return true;
    const std::optional<QString> answer = QVThesaurus2::AskPassword();
    if (!answer) return false;
    iPasswordConfirmed = QVAppGlobals::GetInstance()->CheckThesaurusPassword(*answer);
    if (!iPasswordConfirmed)
        NimbAlert::Caution(
            NimbLocalizer::Localize("$$$/Password wrong. Try again.=Password wrong. Try again."));
    return iPasswordConfirmed;
}

// Only switching off a lock that is stored needs the password. ConfirmPassword stands last in the
// condition because it may open a dialog, which must not appear when the earlier tests settle the
// matter. If it fails, the box is ticked again.
void QVThesaurusPrefs::LockChanged() {
    if (iLockEditingButton && !iLockEditingButton->IsChecked() &&
        QVAppGlobals::GetInstance()->GetLockEditing() && !ConfirmPassword())
        iLockEditingButton->SetChecked(true);
    UpdateEnabling();
}

// When the password is refused while the stored lock is on, both fields are emptied and the
// separator returns to the stored one, so ApplyControls finds nothing of the attempt.
void QVThesaurusPrefs::PasswordChanged() {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (globals->GetLockEditing() && !ConfirmPassword()) {
        for (NimbTextField* field : {iPasswordTextField, iConfirmTextField})
            if (field) field->SetText({});
        if (iExportSeperateTextField)
            iExportSeperateTextField->SetText(globals->GetSynonymSeparator());
    }
    UpdateEnabling();
}

// Tells ApplyControls whether the password is needed at all. A missing control answers with the
// stored value and so never differs. An empty separator is no difference because ApplyControls
// ignores it, and the confirm field is left out because it cannot change the password alone.
bool QVThesaurusPrefs::ControlsDiffer() {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    const auto checked = [](NimbCheckBox* box, bool stored) {
        return box ? box->IsChecked() : stored;
    };
    const NimbWString separator =
        iExportSeperateTextField ? iExportSeperateTextField->GetText() : NimbWString();
    return checked(iUseCustomThesaurusDirectory, globals->GetUseThesaurusFolder()) !=
               globals->GetUseThesaurusFolder() ||
           iFolderPath != globals->GetThesaurusFolder() ||
           checked(iAlwaysApplySynonymsButton, globals->GetAlwaysApplySynonyms()) !=
               globals->GetAlwaysApplySynonyms() ||
           (!separator.isEmpty() && separator != globals->GetSynonymSeparator()) ||
           checked(iLockEditingButton, globals->GetLockEditing()) != globals->GetLockEditing() ||
           (iPasswordTextField && !iPasswordTextField->GetText().isEmpty());
}

// Stores the values first and sends the messages afterwards, so the thesaurus finds the finished
// settings when it reacts. Changing both the check box and the folder still causes a single
// reload, as both only set the same flag.
void QVThesaurusPrefs::ApplyControls() {
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // Protected settings: with the lock on, nothing changes without the password.
    if (globals->GetLockEditing() && ControlsDiffer() && !ConfirmPassword()) {
        UpdateControls();
        return;
    }
    bool reload = false;
    if (iUseCustomThesaurusDirectory &&
        iUseCustomThesaurusDirectory->IsChecked() != globals->GetUseThesaurusFolder()) {
        globals->SetUseThesaurusFolder(iUseCustomThesaurusDirectory->IsChecked());
        reload = true;
    }
    if (iFolderPath != globals->GetThesaurusFolder()) {
        globals->SetThesaurusFolder(iFolderPath);
        reload = true;
    }
    if (iAlwaysApplySynonymsButton)
        globals->SetAlwaysApplySynonyms(iAlwaysApplySynonymsButton->IsChecked());
    bool separatorChanged = false;
    if (iExportSeperateTextField) {
        const NimbWString separator = iExportSeperateTextField->GetText();
        // An empty separator could split nothing: the previous one stays.
        if (!separator.isEmpty() && separator != globals->GetSynonymSeparator()) {
            globals->SetSynonymSeparator(separator);
            separatorChanged = true;
        }
    }
    const NimbWString typed = iPasswordTextField ? iPasswordTextField->GetText() : NimbWString();
    // Without a confirm field the typed password counts as repeated. When both texts are empty no
    // new password is wanted, and the stored one stays.
    const NimbWString again = iConfirmTextField ? iConfirmTextField->GetText() : typed;
    if (!typed.isEmpty() || !again.isEmpty()) {
        if (typed != again)
            NimbAlert::Caution(NimbLocalizer::Localize(
                "$$$/QVThesaurusPrefs/PasswordsDiffer=The two passwords differ. The password "
                "was not changed."));
        else if (globals->SetThesaurusPassword(typed) != kNoErr)
            NimbAlert::Stop(NimbLocalizer::Localize(
                "$$$/QVThesaurusPrefs/PasswordNotSet=The password could not be set."));
    }
    const bool wasLocked = globals->GetLockEditing();
    bool lock = iLockEditingButton ? iLockEditingButton->IsChecked() : wasLocked;
    // Checked after the password was set, so a first password and the lock can be applied
    // together. If the two entries differed and none is stored, the lock stays off and the box is
    // unticked; with an earlier password stored, the lock goes on with that one.
    if (lock && !globals->HasThesaurusPassword()) {
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/QVThesaurusPrefs/LockNeedsPassword=Editing can only be locked with a password. "
            "Type one twice to switch the lock on."));
        lock = false;
        if (iLockEditingButton) iLockEditingButton->SetChecked(false);
    }
    globals->SetLockEditing(lock);
    // A password left in the field would count as a change in ControlsDiffer the next time.
    for (NimbTextField* field : {iPasswordTextField, iConfirmTextField})
        if (field) field->SetText({});

    if (reload) SendToThesaurus(QVThesaurusCodes::kMsgReload);
    if (separatorChanged) SendToThesaurus(QVThesaurusCodes::kMsgSeparatorChanged);
    // The lock takes effect at once.
    if (QVThesaurus2* thesaurus = QVThesaurus2::GetInstance(); thesaurus && lock != wasLocked) {
        if (lock)
            thesaurus->ShowPasswordPanel();
        else
            thesaurus->ShowEditPanel();
    }
}

// An enable query only asks whether a command is available, so the cases handled here answer it
// without changing a setting or opening a dialog.
bool QVThesaurusPrefs::HandleMessage(NimbMessage& message) {
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        case kCmdChooseFolder:
            if (query)
                return iUseCustomThesaurusDirectory && iUseCustomThesaurusDirectory->IsChecked();
            ChooseFolder();
            return true;
        case kCmdSettingChanged:
            if (query) return true;
            // The dialog opens by itself only while the custom folder is ticked and no path is
            // known; once there is one, other setting changes pass through to UpdateEnabling.
            if (iUseCustomThesaurusDirectory && iUseCustomThesaurusDirectory->IsChecked() &&
                iFolderPath.isEmpty())
                ChooseFolder();
            UpdateEnabling();
            return true;
        case QVLockPrefs::kCmdLock:
            if (!query) LockChanged();
            return true;
        case kCmdPassword:
            if (!query) PasswordChanged();
            return true;
        default:
            return KPPrefController::HandleMessage(message);
    }
}
