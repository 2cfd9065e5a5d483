#pragma once
// The one asset manager: the current asset handler, the info columns (the
// built-in "Filesystem" columns and those plug-ins add) and their texts,
// where an asset is shown and at what thumbnail size, the writing of modified
// pictures when memory runs low, and the workflow buttons that modules add.
//
// Built from its object resource (or by a test) and finished with
// FinishCreate, which makes it the instance; its clean-up ends that. It knows
// the galleries and the editors only through QVAssetGallery and QVAssetEditors.
//
// Column texts answer synchronously through two shared buffers: a column's
// target receives the column code with the asset as sender and answers
// through SetExtraInfoText; the text is valid until the next request.

#include <vector>

#include "assets/QVGeometry.h"
#include "assets/QVWorkflowButton.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessageHandler.h"

class NimbMenu;
class NimbPrefSpace;
class QVAsset;
class QVAssetEditors;
class QVAssetHandler;
class QVAssetInfoProvider;

class QVAssetMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAssetMgr)
public:
    // Sent by the asset manager to itself; nothing: update the current handler.
    static constexpr uint32_t kMsgCurrentHandler = FourCC("AMcu");
    // Sent by a handler, gallery menu or Caption menu; nothing: edit the marked pictures.
    static constexpr uint32_t kMsgEditMarked = FourCC("AMed");
    // Sent by File > Print Captions... or a gallery's menu; nothing: print the marked.
    static constexpr uint32_t kMsgPrintCaptions = FourCC("MPRT");
    // Posted by a gallery that closes; the sender is the object to dispose of.
    static constexpr uint32_t kMsgDeleteLater = FourCC("DDel");
    // Broadcast by no one here; the manager listens and saves the thumbnails.
    static constexpr uint32_t kMsgLowMemory = FourCC("LOWM");
    // Sent by QVApp, an editor or the Exif module; nothing: rebuild the info columns.
    static constexpr uint32_t kMsgColumnsChanged = FourCC("UpTi");
    // Broadcast by the asset manager as the workflow buttons change; sender the manager.
    static constexpr uint32_t kMsgWorkflowChanged = FourCC("AMwc");
    // The built-in columns' codes.
    static constexpr uint32_t kColumnName = FourCC("AcNa");
    static constexpr uint32_t kColumnNameWithoutExtension = FourCC("AcNw");
    static constexpr uint32_t kColumnSize = FourCC("AcSi");
    static constexpr uint32_t kColumnCreation = FourCC("AcCr");
    static constexpr uint32_t kColumnModification = FourCC("AcMo");
    static constexpr uint32_t kColumnPixel = FourCC("AcPi");
    static constexpr uint32_t kColumnResolution = FourCC("AcRe");
    static constexpr const char* kPrefPrefix = "QVIMgr_";
    // Thumbnail edge of an editor's picture entry.
    static constexpr float kEditorThumbnailSize = 114;
    // Seconds between event checks while low memory writes pictures.
    static constexpr int16_t kLowMemoryEventInterval = 3;

    QVAssetMgr();
    ~QVAssetMgr() override;

    // Null before the manager is built and after its clean-up.
    static QVAssetMgr* GetInstance();
    // The editors, as the editor manager registers them (null when none); not owned.
    static QVAssetEditors* GetEditors();
    static void SetEditors(QVAssetEditors* editors);

    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Column visibility: by id, else the older key by label.
    virtual void ReadPrefs(const NimbPrefSpace& store);
    virtual void WritePrefs(NimbPrefSpace& store) const;
    // A hook called before pictures are made; nothing to do.
    virtual void CheckMemory() {}
    virtual void SaveAllThumbnails();
    virtual void CollectHandlerAssets(const QVAssetHandler& handler, NimbList& list) const;
    virtual bool IsAssetInEditor(const QVAsset* asset) const;
    virtual bool IsAssetPreviewedInEditor(const QVAsset* asset) const;
    virtual bool FindFolderHandler(const QVAsset* asset, QVAssetHandler** outHandler) const;
    virtual QVAssetHandler* GetCurrentHandler();
    virtual void SetCurrentHandler(QVAssetHandler* handler) { iCurrentHandler = handler; }
    virtual bool UpdateCurrentHandler(NimbMessage& message);
    virtual void SetCurrentHandlerDirty(bool dirty) { iCurrentHandlerStale = dirty; }
    bool IsCurrentHandlerDirty() const { return iCurrentHandlerStale; }
    // Forgets a handler that goes away.
    void ForgetHandler(const QVAssetHandler* handler);

    virtual void RemoveWorkflowButton(uint32_t command);
    virtual void AddWorkflowButton(const QVWorkflowButton& button);
    virtual bool GetWorkflowButton(int32_t index, QVWorkflowButton& outButton) const;
    virtual int32_t GetWorkflowButtonCount() const { return int32_t(iWorkflowButtons.size()); }
    virtual void BroadcastWorkflowChanged();
    virtual void RemoveAllWorkflowButtons() { iWorkflowButtons.clear(); }

    virtual void RefreshThumbnail(QVAsset* asset);
    // Whether a window shows the asset; the tallest thumbnail size it needs.
    virtual bool GetEditorThumbnailSize(const QVAsset* asset, QVSize* outSize) const;

    // The built-in columns always come first.
    virtual void AddInfoColumn(const NimbWString& label, const NimbWString& key,
                               const NimbString& name, bool visible, bool listed,
                               NimbMessageHandler* target, uint32_t code);
    virtual void RemoveAllInfoColumns();
    virtual void BuildInfoColumns();
    virtual void SetExtraInfoText(const NimbWString& text) { iColumnText = text; }
    virtual void SetInfoText(const NimbWString& text) { iInfoText = text; }
    virtual NimbWString GetInfoText() const { return iInfoText; }
    // Answers a built-in column's code for the message's sender (an asset).
    virtual bool HandleInfoColumnCommand(NimbMessage& message);
    // Fills the menu with one checkable item per listed column: columns
    // without a key first, then one submenu per run of columns with the same
    // key. Without a menu: the application's gallery column menu, when there is one.
    virtual void BuildInfoColumnMenu(NimbMenu* menu);
    virtual void FitGalleryWindows();
    virtual void UpdateGalleryLayouts();
    virtual bool IsGalleryCell(const NimbObject* view) const;
    virtual void SetLongLabels(bool longLabels) { iLongLabels = longLabels; }
    virtual bool UsesLongLabels() const { return iLongLabels; }

    virtual int32_t GetInfoColumnCount() const { return iInfoColumns.GetCount(); }
    virtual QVAssetInfoProvider* GetInfoColumn(int32_t index) const;
    virtual QVAssetInfoProvider* FindInfoColumnById(int32_t id) const;
    virtual QVAssetInfoProvider* FindInfoColumnByKey(const NimbString& qualifiedName) const;
    virtual QVAssetInfoProvider* FindInfoColumnByLabel(const NimbWString& fullLabel) const;
    virtual int32_t GetVisibleColumnCount() const;
    virtual QVAssetInfoProvider* GetVisibleColumn(int32_t n) const;
    virtual int32_t GetFlaggedColumnCount() const;
    virtual QVAssetInfoProvider* GetFlaggedColumn(int32_t n) const;
    // Empty for a column that does not exist or whose target does not answer.
    virtual NimbWString GetColumnTextAt(int32_t index, QVAsset* asset);
    virtual NimbWString GetVisibleColumnText(int32_t n, QVAsset* asset);
    virtual NimbWString GetColumnTextById(int32_t id, QVAsset* asset);

    static NimbString PrefKeyForId(int32_t id);

private:
    NimbWString ColumnText(QVAssetInfoProvider* column, QVAsset* asset);
    NimbWString BuiltInColumnText(uint32_t code, QVAsset* asset) const;
    void SaveAssetPictures(QVAsset* asset) const;

    QVAssetHandler* iCurrentHandler = nullptr;  // not owned, not counted
    std::vector<QVWorkflowButton> iWorkflowButtons;
    NimbList iInfoColumns;  // owns its providers
    NimbWString iInfoText;
    NimbWString iColumnText;
    bool iLongLabels = false;
    bool iCurrentHandlerStale = true;
    bool iColumnsBuilt = false;
};
