#pragma once
// The program's side of the plug-ins' host interface: each operation
// forwards to the manager, gallery or application that does it today, as
// they stand at the call. It keeps no state, so one object serves every run
// and is installed as the host library loads, before any plug-in loads and
// whether or not an application object is made (tests make the managers
// without one).

#include "plugin/QVPluginHost.h"

class QVAppPluginHost : public QVPluginHost {
public:
    // The one object, installed as the library loads.
    static QVAppPluginHost& Instance();

    QVAssetHandler* GetFrontPictures() const override;
    bool IsGalleryInFront(const QVAssetHandler* pictures) const override;
    void OpenResultGallery(QVAssetHandler* pictures) override;
    void ShowInResultGallery(const QVAssetHandler* pictures, QVAsset* asset) override;
    void OpenFolderGallery(const NimbFile& folder) override;
    QVAssetHandler* FindFolderPictures(const QVAsset* asset) const override;
    void ForgetPictures(const QVAssetHandler* pictures) override;
    void SendForPictures(QVAssetHandler* pictures, NimbMessageHandler* target,
                         uint32_t command) override;

    bool HasEditors() const override;
    QVEditor* GetFrontEditor() const override;
    bool IsEditorOpen(const QVEditor* editor) const override;
    QVEditor* FindEditor(QVAsset* asset) const override;
    QVEditor* OpenEditor(QVAssetHandler* pictures, QVAsset* asset) override;
    std::unique_ptr<QVHiddenEditorRun> StartHiddenEditorRun(const char* progressTitle,
                                                            const char* progressText) override;
    NimbPtr<QVAnpaInfo> ReadEditorValues(const QVEditor& editor) const override;
    void ShowValuesInEditor(QVEditor& editor, const QVAnpaInfo& values,
                            const std::vector<std::pair<int32_t, int32_t>>& fields) override;
    void WriteShownValues(const QVEditor& editor, QVAnpaInfo& record) const override;
    bool ShowsField(const QVEditor& editor, int32_t record, int32_t dataset) const override;
    void SetEditorModified(QVEditor& editor, bool modified) override;
    QVAsset* GetEditorPicture(const QVEditor& editor) const override;
    void SetEditorPicture(QVEditor& editor, QVAsset* asset) override;
    void SetKeepFurtherValues(QVEditor& editor, bool keep) override;
    QVFindResult SelectFindMatch(QVEditor& editor, const QVFindRequest& request) override;
    bool FindText(const QVAnpaInfo& record, const QVAnpaSearch& search, int32_t wantedMatch,
                  int32_t& outRecord, int32_t& outDataset, int32_t& inOutMatchCount,
                  int32_t& outIndex) const override;

    QVSaveOutcome SaveCaption(QVAsset& asset) override;

    void LoadFieldDefinitions() override;
    std::vector<QVPluginField> GetFields(bool includePicture) const override;
    bool FindField(int32_t record, int32_t dataset, QVPluginField& outField) const override;

    NimbWString GetDescriptionsFolder() const override;
    QVClipboard* FindDescription(const NimbWString& path) override;
    bool InsertDescription(QVClipboard* description, QVAssetHandler* pictures,
                           NimbMessageHandler* sender) override;
    void ShowDescriptionFlyout(NimbView* button, NimbMessageHandler* target) override;
    std::optional<NimbWString> GetChosenDescription(NimbMessage& message) const override;

    std::vector<QVWorkflowButton> GetWorkflowButtons() const override;
    QVAssetInfoProvider* FindInfoColumn(const NimbString& key) const override;

    bool IsPictureFile(const NimbFile& file) const override;
    bool IsLastSavedByProgram(const NimbFile& file) const override;
    NimbWString FindSidecar(const NimbFile& picture) const override;

    NimbMenu* GetModulesMenu() const override;
    NimbMenu* GetPortlingMenu() override;
    void KeepPortlingModule(NimbModule* module) override;
    void KeepVigiloModule(NimbModule* module) override;
    NimbPtr<NimbFile> GetFeatureFolder(const NimbWString& name, bool create) override;
};
