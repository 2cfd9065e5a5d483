#pragma once
// The "Thesaurus" preference panel (group 6): the shared thesaurus folder,
// whether synonyms are always applied, the synonym separator, and the edit
// lock with its password. The values live in QVAppGlobals; the panel's group
// loads and saves them with the other preferences.
//
// The edit lock is a convenience of this program, not a protection of the
// thesaurus file: anyone who can reach the file can change it, and the panel
// says so. The password is never shown or kept in the clear (the globals hold
// a salted hash); a new one is typed twice. The lock cannot be switched on
// without a password. While the lock is on, changing any of the panel's
// settings asks for the password first; the lock takes effect at once.
//
// Object resource members after the panel's: iUseCustomThesaurusDirectory,
// iThesaurusPathTextField, iAlwaysApplySynonymsButton, iLockEditingButton,
// iPasswordTextField, iConfirmTextField, iExportSeperateTextField.

#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbPrefSpace;
class NimbStaticText;
class NimbTextField;

class QVThesaurusPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVThesaurusPrefs)
public:
    static constexpr const char* kModuleName = "QVThesaurusPrefs";
    static constexpr uint32_t kCmdSettingChanged = FourCC("Thes");
    static constexpr uint32_t kCmdChooseFolder = FourCC("ThFo");
    static constexpr uint32_t kCmdPassword = FourCC("Pass");

    QVThesaurusPrefs();
    ~QVThesaurusPrefs() override;

    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    void UpdateControls() override;
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    bool MsgDefaults() override { return false; }
    bool HandleMessage(NimbMessage& message) override;

    virtual void ChooseFolder();
    virtual void LockChanged();
    virtual void PasswordChanged();
    virtual void UpdateEnabling();
    virtual void ShowFolderName();

    NimbCheckBox* GetFolderButton() const { return iUseCustomThesaurusDirectory; }
    NimbCheckBox* GetSynonymsButton() const { return iAlwaysApplySynonymsButton; }
    NimbCheckBox* GetLockButton() const { return iLockEditingButton; }
    NimbTextField* GetPasswordField() const { return iPasswordTextField; }
    NimbTextField* GetConfirmField() const { return iConfirmTextField; }
    NimbTextField* GetSeparatorField() const { return iExportSeperateTextField; }
    NimbStaticText* GetFolderName() const { return iThesaurusPathTextField; }
    void SetFolderPath(const NimbWString& path) { iFolderPath = path; }

private:
    // Asks for the thesaurus password unless it was given during this showing.
    bool ConfirmPassword();
    bool ControlsDiffer();

    NimbCheckBox* iUseCustomThesaurusDirectory = nullptr;
    NimbStaticText* iThesaurusPathTextField = nullptr;
    NimbCheckBox* iAlwaysApplySynonymsButton = nullptr;
    NimbCheckBox* iLockEditingButton = nullptr;
    NimbTextField* iPasswordTextField = nullptr;
    NimbTextField* iConfirmTextField = nullptr;
    NimbTextField* iExportSeperateTextField = nullptr;
    NimbWString iFolderPath;
    bool iPasswordConfirmed = false;
};
