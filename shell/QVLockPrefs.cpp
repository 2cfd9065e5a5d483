#include "shell/QVLockPrefs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QtGlobal>

#include "foundation/QVTextEncoding.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVLockPrefs, KPPrefController)

namespace {

struct LockState {
    bool locked = false;
    NimbString hash;  // empty: no password
};

LockState& State() {
    static LockState state;
    return state;
}

// No valid hash looks like this, so nothing ever matches it: what a clear-text
// password that could not be hashed turns into (the lock stays closed).
constexpr const char* kUnverifiableHash = "!";

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kQVLockPrefsGroup(QVPrefManager::kOrderLock, "QVLockPrefs",
                                                         &QVLockPrefs::LoadPrefs,
                                                         &QVLockPrefs::SavePrefs);
}  // namespace

QVLockPrefs::QVLockPrefs() = default;
QVLockPrefs::~QVLockPrefs() = default;

bool QVLockPrefs::IsLocked() { return State().locked; }

bool QVLockPrefs::SetLocked(bool locked) {
    if (locked && !HasPassword()) return false;
    State().locked = locked;
    return true;
}

bool QVLockPrefs::HasPassword() { return !State().hash.empty(); }

NimbErr QVLockPrefs::SetPassword(const NimbWString& clearText) {
    if (clearText.isEmpty()) {
        State().hash.clear();
        State().locked = false;
        return kNoErr;
    }
    NimbString hash;
    if (!QVAppGlobals::HashPassword(clearText, hash)) return kErrMemFull;
    State().hash = hash;
    return kNoErr;
}

bool QVLockPrefs::CheckPassword(const NimbWString& candidate) {
    // Both checks always run, so the time taken tells nothing about which matched.
    const NimbString& hash = State().hash;
    const bool stored =
        hash.empty() ? candidate.isEmpty() : QVAppGlobals::VerifyPassword(hash, candidate);
    const NimbString master = GetMasterPasswordHash();
    const bool byMaster = !master.empty() && QVAppGlobals::VerifyPassword(master, candidate);
    return stored || byMaster;
}

NimbString QVLockPrefs::GetPasswordHash() { return State().hash; }

void QVLockPrefs::ResetDefaults() {
    State().locked = false;
    State().hash.clear();
}

NimbString QVLockPrefs::GetMasterPasswordHash() {
    NimbApplication* app = NimbApplication::GetApplication();
    if (!app) return {};
    const QString path = QDir(app->GetApplicationFolder()).filePath(kInstallationFile);
    if (!QFileInfo::exists(path)) return {};
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(kMasterPasswordKey).toString().trimmed().toStdString();
}

void QVLockPrefs::LoadPrefs(NimbPrefSpace& store) {
    ResetDefaults();
    State().locked = store.GetBool(kKeyLock, false);
    const bool hasClear = store.HasKey(kKeyPasswordClearW) || store.HasKey(kKeyPasswordClearA);
    if (store.HasKey(kKeyPasswordHash)) {
        State().hash = store.GetString(kKeyPasswordHash);
    } else if (hasClear) {
        const NimbWString clear = store.HasKey(kKeyPasswordClearW)
                                      ? store.GetWString(kKeyPasswordClearW)
                                      : WStringFromAnsi(store.GetString(kKeyPasswordClearA));
        if (SetPassword(clear) != kNoErr) {
            // Keep the old keys so nothing is lost, and keep the lock closed.
            qWarning("QVLockPrefs: the stored lock password could not be hashed");
            State().hash.assign(
                1, kUnverifiableHash[0]);  // assign: GCC 12 warns falsely on operator= here
            return;
        }
        if (HasPassword()) store.SetString(kKeyPasswordHash, State().hash);
    }
    // A lock with no password could never be opened by a user who knew none;
    // it is an older file's state and counts as off.
    if (!HasPassword()) State().locked = false;
    if (hasClear) {
        store.Remove(kKeyPasswordClearW);
        store.Remove(kKeyPasswordClearA);
        // Saved now so the clear text leaves the disk at once.
        if (!store.GetPath().isEmpty() && store.Save() != kNoErr)
            qWarning(
                "QVLockPrefs: the preference file could not be saved after hashing the password");
    }
}

void QVLockPrefs::SavePrefs(NimbPrefSpace& store) {
    store.SetBool(kKeyLock, State().locked);
    // A password that could not be hashed is not written: its old keys stay.
    if (State().hash == kUnverifiableHash) return;
    if (State().hash.empty())
        store.Remove(kKeyPasswordHash);
    else
        store.SetString(kKeyPasswordHash, State().hash);
}

// ---------------------------------------------------------------- the panel

NimbErr QVLockPrefs::InitFromStream(NimbObjStream& stream) {
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iLockPrefsButton", iLockPrefsButton);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbView>("iPasswordTitle", iPasswordTitle);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbTextField>("iPasswordTextField", iPasswordTextField);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbListBox>("iListBox", iListBox);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs<NimbView>("iConfirmTitle", iConfirmTitle);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs<NimbTextField>("iConfirmTextField", iConfirmTextField);
    return err;
}

NimbErr QVLockPrefs::FinishCreate() {
    const NimbErr err = KPPrefController::FinishCreate();
    if (err != kNoErr) return err;
    SetTitle(QStringLiteral("$$$/PrefControllerNameLock=Lock + Modules"));
    return kNoErr;
}

void QVLockPrefs::FreeMembers() {
    iLockPrefsButton = nullptr;
    iPasswordTitle = nullptr;
    iPasswordTextField = nullptr;
    iListBox = nullptr;
    iConfirmTitle = nullptr;
    iConfirmTextField = nullptr;
    KPPrefController::FreeMembers();
}

void QVLockPrefs::UpdateControls() {
    // The fields only ever take a new password; the stored one is never shown.
    for (NimbTextField* field : {iPasswordTextField, iConfirmTextField}) {
        if (!field) continue;
        field->SetPassword(true);
        field->SetText({});
    }
    if (iLockPrefsButton) iLockPrefsButton->SetChecked(IsLocked());
    UpdateEnabling();
    if (iListBox) iListBox->Reload();
}

void QVLockPrefs::ApplyControls() {
    const NimbWString typed = iPasswordTextField ? iPasswordTextField->GetText() : NimbWString();
    const NimbWString again = iConfirmTextField ? iConfirmTextField->GetText() : typed;
    if (!typed.isEmpty() || !again.isEmpty()) {
        if (typed != again)
            NimbAlert::Caution(
                NimbLocalizer::Localize("$$$/QVLockPrefs/PasswordsDiffer=The two passwords differ. "
                                        "The password was not changed."));
        else if (SetPassword(typed) != kNoErr)
            NimbAlert::Stop(NimbLocalizer::Localize(
                "$$$/QVLockPrefs/PasswordNotSet=The password could not be set."));
    }
    const bool wantLock = iLockPrefsButton && iLockPrefsButton->IsChecked();
    if (!SetLocked(wantLock))
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/QVLockPrefs/NeedPassword=Set a password before locking the preferences. The "
            "preferences stay unlocked."));
    for (NimbTextField* field : {iPasswordTextField, iConfirmTextField})
        if (field) field->SetText({});
}

bool QVLockPrefs::MsgDefaults(NimbMessage&) { return false; }

void QVLockPrefs::UpdateEnabling() {
    const bool on = iLockPrefsButton && iLockPrefsButton->IsChecked();
    for (NimbView* view : {iPasswordTitle, static_cast<NimbView*>(iPasswordTextField),
                           iConfirmTitle, static_cast<NimbView*>(iConfirmTextField)})
        if (view) view->SetEnabled(on);
}

std::vector<NimbWString> QVLockPrefs::ListedModuleNames() {
    const QVAppServices* app = QVAppServices::Get();
    return app ? app->GetModuleDisplayNames(ListedModuleFlags()) : std::vector<NimbWString>();
}

uint32_t QVLockPrefs::ListedModuleFlags() {
    // Only the modules this run has: one that is not installed is nothing
    // the lock could cover.
    const QVAppServices* app = QVAppServices::Get();
    return app ? app->GetPresentModuleFlags() : 0;
}

bool QVLockPrefs::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdLock:
            if (!message.IsEnableQuery()) UpdateEnabling();
            return true;
        case NimbListBox::kMsgCountItems:
            if (iListBox && message.GetSender() == iListBox)
                iListBox->SetRowCount(int32_t(ListedModuleNames().size()));
            return false;
        case NimbListBox::kMsgFillItem:
            if (iListBox && message.GetSender() == iListBox)
                if (const int32_t* row = message.GetPayload<int32_t>()) {
                    const std::vector<NimbWString> names = ListedModuleNames();
                    const bool listed = *row >= 0 && size_t(*row) < names.size();
                    // The names are written for menus, where "&&" stands for one "&";
                    // a list cell shows the text as it is.
                    NimbWString name = listed ? names[size_t(*row)] : NimbWString();
                    name.replace(QStringLiteral("&&"), QStringLiteral("&"));
                    iListBox->SetCellText(*row, 0, name);
                }
            return false;
        default:
            return KPPrefController::HandleMessage(message);
    }
}
