#pragma once
// The editor's preferences ("AnpaEditor_" keys) and their panel "Editor".
// The values live with their holders: the editor manager (next image after a
// save, keep hidden IPTC, automatic preview, automatic insert option, delete
// Exif and the print options), the description manager (which description is
// inserted automatically) and the application globals (editor size and the
// two save modes). LoadPrefs and SavePrefs move them between the store and
// the holders; a holder that does not exist yet reads its keys itself when it
// is created.
//
// Object resource members after the panel's (references, in this order):
// iShowNextButton, iKeepIPTCButton, iAutoPreviewButton, iAutoInsertPopup,
// iPrintFormatMatrix, iRotateButton, iRestrictedButton, iScaleButton,
// iPrintPreviewButton, iPrevieSizeStaticText, iInsertOptions, iRemoveExif.

#include <vector>

#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbPopupMenu;
class NimbRadioList;
class NimbView;

class QVEditorPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVEditorPrefs)
public:
    static constexpr uint32_t kCmdInsertOption = FourCC("EPin");
    static constexpr uint32_t kCmdPrintPreview = FourCC("PrPr");
    // Of the boxes "Always open Preview", "Preserve not shown IPTC" and "Show
    // next after Saving": answered true, nothing done (read when saved).
    static constexpr uint32_t kCmdAlwaysPreview = FourCC("APap");
    static constexpr uint32_t kCmdKeepHiddenIptc = FourCC("APke");
    static constexpr uint32_t kCmdShowNextAfterSave = FourCC("APsn");
    static constexpr const char* kPrefTypeToOpen = "AnpaEditor_TypeToOpen";
    static constexpr const char* kPrefSaveIptcOptions = "AnpaEditor_SaveIptcOptions";
    static constexpr const char* kPrefSaveExifOptions = "AnpaEditor_SaveExifOptions";
    // The first two items of the description choice: the last description, a separator.
    static constexpr int32_t kFirstListedDescription = 2;

    QVEditorPrefs();
    ~QVEditorPrefs() override;

    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);
    // Every value but the automatic insert option, the size code and the save modes.
    static void ResetDefaults();

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void UpdateControls() override;
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    bool MsgDefaults() override;

    virtual void FillAutoInsertPopup();
    virtual void UpdatePrintControls();
    virtual void UpdateInsertControls();

    NimbCheckBox* GetShowNextButton() const { return iShowNextButton; }
    NimbCheckBox* GetPrintPreviewButton() const { return iPrintPreviewButton; }
    NimbCheckBox* GetRotateButton() const { return iRotateButton; }
    NimbRadioList* GetInsertOptions() const { return iInsertOptions; }
    NimbRadioList* GetPrintFormatMatrix() const { return iPrintFormatMatrix; }
    NimbPopupMenu* GetAutoInsertPopup() const { return iAutoInsertPopup; }
    NimbCheckBox* GetRemoveExif() const { return iRemoveExif; }

private:
    NimbCheckBox* iShowNextButton = nullptr;  // these live in the main view
    NimbCheckBox* iKeepIPTCButton = nullptr;
    NimbCheckBox* iAutoPreviewButton = nullptr;
    NimbPopupMenu* iAutoInsertPopup = nullptr;
    // The descriptions the popup lists after its two fixed rows, by path.
    std::vector<NimbWString> iAutoInsertPaths;
    NimbRadioList* iPrintFormatMatrix = nullptr;
    NimbCheckBox* iRotateButton = nullptr;
    NimbCheckBox* iRestrictedButton = nullptr;
    NimbCheckBox* iScaleButton = nullptr;
    NimbCheckBox* iPrintPreviewButton = nullptr;
    NimbView* iPrevieSizeStaticText = nullptr;
    NimbRadioList* iInsertOptions = nullptr;
    NimbCheckBox* iRemoveExif = nullptr;
};
