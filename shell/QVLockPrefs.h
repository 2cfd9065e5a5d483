#pragma once
// The "Lock + Modules" preference panel: the lock that keeps the preferences
// window closed without a password, and the list of the installation's modules.
//
// The lock is a convenience of this program, not a protection of the files:
// anyone who can edit the preference file can switch it off.
//
// The password is never kept or stored in the clear. Only a salted slow hash
// (QVAppGlobals::HashPassword) is held and stored, under
// "QVLockPrefs_PasswordHash". A clear-text password found under the keys older
// preference files used is hashed on load and those keys are removed from the
// store at once (and the store saved). The panel never shows the password: it
// offers to set a new one, typed twice, and the lock cannot be switched on
// while no password is set.
//
// Besides the stored password, a master password of the installation opens
// the lock: a hash under "Lock/MasterPasswordHash" of the file
// "Installation.ini" in the program's folder, outside the preferences the
// window edits. Missing or empty: no master password.

#include <vector>

#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbListBox;
class NimbPrefSpace;
class NimbTextField;
class NimbView;

class QVLockPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVLockPrefs)
public:
    static constexpr uint32_t kCmdLock = FourCC("Lock");
    static constexpr const char* kKeyLock = "QVLockPrefs_Lock";
    static constexpr const char* kKeyPasswordHash = "QVLockPrefs_PasswordHash";
    // Clear-text keys of older preference files: read once, then removed.
    static constexpr const char* kKeyPasswordClearW = "QVLockPrefs_PasswordStringW";
    static constexpr const char* kKeyPasswordClearA = "QVLockPrefs_PasswordString";
    static constexpr const char* kInstallationFile = "Installation.ini";
    static constexpr const char* kMasterPasswordKey = "Lock/MasterPasswordHash";

    QVLockPrefs();
    ~QVLockPrefs() override;

    // ---- The lock, one for the whole program ----
    static bool IsLocked();
    // Switching on needs a password; false (and the lock stays off) without one.
    static bool SetLocked(bool locked);
    static bool HasPassword();
    // Sets the password from its clear text; only the hash is kept. An empty
    // text removes the password and switches the lock off. kErrMemFull when
    // hashing fails (the old password stays).
    static NimbErr SetPassword(const NimbWString& clearText);
    // Whether the candidate opens the lock: the stored password or the
    // installation's master password. With no password stored only an empty
    // candidate matches it. Same time whatever part matches.
    static bool CheckPassword(const NimbWString& candidate);
    // The stored hash (never the password); empty when none.
    static NimbString GetPasswordHash();
    // Lock off, no password.
    static void ResetDefaults();

    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);

    // The master password's hash from the installation setting; empty: none.
    static NimbString GetMasterPasswordHash();

    // ---- The panel ----
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    void UpdateControls() override;
    // The lock flag from the box; a new password when both fields agree. A
    // mismatch or a lock without password is reported and not taken.
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    // Defaults leave the lock and password alone.
    bool MsgDefaults(NimbMessage& message) override;
    virtual void UpdateEnabling();
    bool HandleMessage(NimbMessage& message) override;

    NimbCheckBox* GetLockButton() const { return iLockPrefsButton; }
    NimbTextField* GetPasswordField() const { return iPasswordTextField; }
    NimbTextField* GetConfirmField() const { return iConfirmTextField; }
    NimbListBox* GetListBox() const { return iListBox; }

private:
    static uint32_t ListedModuleFlags();
    // The names of the listed modules, from the application (none without one).
    static std::vector<NimbWString> ListedModuleNames();

    NimbCheckBox* iLockPrefsButton = nullptr;  // these live in the main view
    NimbView* iPasswordTitle = nullptr;
    NimbTextField* iPasswordTextField = nullptr;
    NimbListBox* iListBox = nullptr;
    NimbView* iConfirmTitle = nullptr;
    NimbTextField* iConfirmTextField = nullptr;
};
