#pragma once
// The "Read and Save Data" preference panel and its six program-wide values:
// whether files are rewritten completely, whether the program names itself as
// XMP creator tool, where captions are read from and what happens to IPTC when
// XMP is saved. Other parts read the values through the static getters.
//
// The IPTC sub-choices keep their stored values but are hidden in the panel;
// the controls below them close the gap. Every update places the controls from
// the frames the resource gave, so repeated updates never move them further.

#include <QRect>
#include <vector>

#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbPrefSpace;
class NimbRadioList;
class NimbView;

class QVSaveOptionsPrefs2 : public KPPrefController {
    NIMB_DECLARE_CLASS(QVSaveOptionsPrefs2)
public:
    static constexpr uint32_t kCmdUpdate = FourCC("upda");

    static constexpr const char* kKeySaveCompleteFile = "QVSaveOptionsPrefs2_SaveCompleteFile";
    static constexpr const char* kKeyOldSaveCompleteFile = "QVSaveOptionsPrefs_SaveCompleteFile";
    static constexpr const char* kKeyWriteCreatorTool = "QVSaveOptionsPrefs2_WriteCreatorTool";
    static constexpr const char* kKeyTypeForReading = "QVSaveOptionsPrefs2_TypeForReading1";
    static constexpr const char* kKeyIPTCTypeForReading = "QVSaveOptionsPrefs2_IPTCTypeForReading1";
    static constexpr const char* kKeyTypeForSaving = "QVSaveOptionsPrefs2_TypeForSaving";
    static constexpr const char* kKeyIPTCTypeForSaving = "QVSaveOptionsPrefs2_IPTCTypeForSaving";

    // Type for reading.
    static constexpr int32_t kReadXmpOnly = 0;
    static constexpr int32_t kReadMerge = 1;
    static constexpr int32_t kReadIptcOnly = 2;
    // IPTC type for reading (with kReadMerge).
    static constexpr int32_t kReadIptcMwg = 0;
    static constexpr int32_t kReadIptcAll = 1;
    // Type for saving: besides XMP, the IPTC block is written, kept or
    // removed. The values are the stored ones.
    enum SaveType : int32_t {
        kSaveAlsoIptc = 0,
        kSaveXmpOnly = 1,
        kSaveDeleteIptc = 2,
    };
    // IPTC type for saving (with kSaveAlsoIptc): through the XMP Toolkit's
    // reconciling update, or every IIM dataset written by the program.
    static constexpr int32_t kSaveIptcMwg = 0;
    static constexpr int32_t kSaveIptcAll = 1;

    QVSaveOptionsPrefs2();
    ~QVSaveOptionsPrefs2() override;

    static bool GetSaveCompleteFile();
    static bool GetWriteCreatorTool();
    static int32_t GetTypeForReading();
    static int32_t GetIPTCTypeForReading();
    static SaveType GetTypeForSaving();
    static int32_t GetIPTCTypeForSaving();
    static void SetSaveCompleteFile(bool on);
    static void SetWriteCreatorTool(bool on);
    // Values outside a choice's range are refused (false).
    static bool SetTypeForReading(int32_t type);
    static bool SetIPTCTypeForReading(int32_t type);
    static bool SetTypeForSaving(int32_t type);
    static bool SetIPTCTypeForSaving(int32_t type);

    static void SetDefaults();
    // Missing keys, and stored choices out of range, give the defaults.
    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);

    // ---- The panel ----
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    void UpdateControls() override;
    void ApplyControls() override;
    using KPPrefController::MsgDefaults;
    bool MsgDefaults(NimbMessage& message) override;
    bool HandleMessage(NimbMessage& message) override;
    virtual void UpdateEnabling();

    NimbCheckBox* GetRewriteButton() const { return iRewriteCompleteFileButton; }
    NimbCheckBox* GetCreatorToolButton() const { return iWriteCreatorTool; }
    NimbRadioList* GetReadList() const { return iReadOptionsRadioList; }
    NimbRadioList* GetSaveList() const { return iSaveOptionsRadioList; }
    NimbRadioList* GetIptcSaveList() const { return iWriteIPTCRadio; }
    NimbRadioList* GetIptcReadList() const { return iReadIPTXRadio; }

private:
    void RememberLayout();
    void PlaceControls();

    NimbCheckBox* iRewriteCompleteFileButton = nullptr;  // these live in the main view
    NimbRadioList* iReadOptionsRadioList = nullptr;
    NimbRadioList* iSaveOptionsRadioList = nullptr;
    NimbCheckBox* iWriteCreatorTool = nullptr;
    NimbRadioList* iWriteIPTCRadio = nullptr;
    NimbRadioList* iReadIPTXRadio = nullptr;

    struct Placed {
        NimbView* view;
        QRect frame;  // as the resource gave it
    };
    std::vector<Placed> iLayout;
};
