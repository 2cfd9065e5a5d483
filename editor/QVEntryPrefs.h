#pragma once
// The preference panel "Entry Fields": the field definitions (QVEntryControl),
// one field at a time, chosen in a combo box. Every change goes into the
// definition at once, through the definition's own setters (so its rules hold:
// the separator is never empty, the limit stays in its range). OK writes every
// definition to the store and the popup files of the lists that changed;
// Cancel has every definition read the store and its popup file again, and
// the standard description its file (LoadPrefs), so a cancelled edit or
// default never stays live or gets saved later. For
// that reason the panel's popup keeps an edited list in memory until OK.
//
// Object resource members after the panel's (references, in this order):
// iFixNameTF, iSeperatorTF, iNoOfCharTF, iCompulsoryButton, iProtectedButton,
// iShowPopupButton, iEditableButton, iHashButton, iOnlyPopupButton,
// iMultiPopupButton, iListSepST, iCustomizedPopup, iIPTCrecord, iSeparartor,
// iFieldPopup, iFilterPopup, iFixDefaultButton, iEntry, iRememberValues,
// iHideFields.
//
// The sample entry iEntry shows the chosen field as its definition makes it
// (popup, limit, separator) with the field's default value and insert mode
// from the standard description; what is typed there goes back into that
// description when another field is chosen and on OK.

#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbPopupMenu;
class NimbRadioList;
class NimbTextField;
class NimbView;
class QVClipboard;
class QVEntry;
class QVEntryControl;
class QVPopup;

class QVEntryPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVEntryPrefs)
public:
    static constexpr uint32_t kCmdFieldName = FourCC("APfn");
    static constexpr uint32_t kCmdSeparatorText = FourCC("APsc");
    static constexpr uint32_t kCmdNoOfChars = FourCC("APnc");
    static constexpr uint32_t kCmdSeparatorMode = FourCC("APse");
    static constexpr uint32_t kCmdCompulsory = FourCC("APcf");
    static constexpr uint32_t kCmdProtected = FourCC("APpf");
    static constexpr uint32_t kCmdHidden = FourCC("APhi");
    static constexpr uint32_t kCmdShowPopup = FourCC("APsp");
    static constexpr uint32_t kCmdEditable = FourCC("APep");
    static constexpr uint32_t kCmdHash = FourCC("APhp");
    static constexpr uint32_t kCmdOnlyPopup = FourCC("APop");
    static constexpr uint32_t kCmdMultiPopup = FourCC("APmp");
    static constexpr uint32_t kCmdRemember = FourCC("APrv");
    static constexpr uint32_t kCmdFilter = FourCC("APfi");
    static constexpr uint32_t kCmdFixDefault = FourCC("APdf");
    static constexpr uint32_t kCmdFieldChosen = FourCC("APec");
    static constexpr uint32_t kCmdCustomPopup = FourCC("APcp");
    static constexpr uint32_t kCmdEditPopup = FourCC("APed");

    QVEntryPrefs();
    ~QVEntryPrefs() override;

    // Every definition but the picture's writes its keys; lists changed since
    // their popup file was read are written to it; every mask shows the result.
    static void SavePrefs(NimbPrefSpace& store);
    // Every existing definition reads its keys and its popup file again, and
    // the standard description its file (Cancel drops the defaults typed).
    static void LoadPrefs(NimbPrefSpace& store);
    // The standard description, when changed since it was read or written,
    // reads its file again.
    static void RestoreStandardDescription();

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void UpdateControls() override;
    // OK: the sample entry's default value goes into the standard description.
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    // The shown field's defaults (its built-in popup items included).
    bool MsgDefaults() override;

    virtual void FillFieldList();
    virtual bool MsgFieldChosen(NimbMessage& message);
    virtual bool MsgCustomPopupChosen(NimbMessage& message);
    virtual void UpdateSeparatorControls();
    virtual void UpdatePopupControls();

    QVEntryControl* GetDefinition() const { return iDefinition; }
    NimbTextField* GetFieldNameField() const { return iFixNameTF; }
    NimbTextField* GetSeparatorField() const { return iSeperatorTF; }
    NimbTextField* GetNoOfCharField() const { return iNoOfCharTF; }
    NimbCheckBox* GetCompulsoryButton() const { return iCompulsoryButton; }
    NimbCheckBox* GetProtectedButton() const { return iProtectedButton; }
    NimbCheckBox* GetHideButton() const { return iHideFields; }
    NimbCheckBox* GetShowPopupButton() const { return iShowPopupButton; }
    NimbCheckBox* GetRememberButton() const { return iRememberValues; }
    NimbRadioList* GetSeparatorModes() const { return iSeparartor; }
    NimbPopupMenu* GetFieldPopup() const { return iFieldPopup; }
    QVPopup* GetCustomizedPopup() const { return iCustomizedPopup; }
    QVEntry* GetSampleEntry() const { return iEntry; }

private:
    void ApplyCompulsoryRule();
    // Sends the value of a check box to one of the definition's setters.
    void TakeFlag(NimbCheckBox* box, void (QVEntryControl::*setter)(bool));
    // The sample entry shows the shown field's default value and insert mode
    // from `description` (the standard one; null shows the field empty).
    void ShowDefaultFrom(const QVClipboard* description);
    // The sample entry's value and insert mode go into `description`, when
    // the entry shows a field.
    void StoreDefaultInto(QVClipboard* description);

    NimbTextField* iFixNameTF = nullptr;  // these live in the main view
    NimbTextField* iSeperatorTF = nullptr;
    NimbTextField* iNoOfCharTF = nullptr;
    NimbCheckBox* iCompulsoryButton = nullptr;
    NimbCheckBox* iProtectedButton = nullptr;
    NimbCheckBox* iShowPopupButton = nullptr;
    NimbCheckBox* iEditableButton = nullptr;
    NimbCheckBox* iHashButton = nullptr;
    NimbCheckBox* iOnlyPopupButton = nullptr;
    NimbCheckBox* iMultiPopupButton = nullptr;
    NimbView* iListSepST = nullptr;
    QVPopup* iCustomizedPopup = nullptr;
    NimbView* iIPTCrecord = nullptr;
    NimbRadioList* iSeparartor = nullptr;
    NimbPopupMenu* iFieldPopup = nullptr;
    NimbPopupMenu* iFilterPopup = nullptr;
    NimbCheckBox* iFixDefaultButton = nullptr;
    QVEntry* iEntry = nullptr;
    NimbCheckBox* iRememberValues = nullptr;
    NimbCheckBox* iHideFields = nullptr;
    QVEntryControl* iDefinition = nullptr;  // the editor manager's
};
