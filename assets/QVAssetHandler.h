#pragma once
// An ordered list of assets with what a view of it needs: the selection (in
// the order of selecting), the marked assets (what the next operation works
// on, such as the images an editor steps through), the sort kind, a name and
// the gallery that shows it (its listener, not owned).
//
// Each item counts as one user of its asset; the selected and marked lists
// are not counted and only ever hold items. The handler itself lives by two
// counts like an asset: the call that brings both to 0 deletes it, so it
// must have been made with new.

#include <memory>

#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessageHandler.h"

class QVAsset;
class QVAssetGallery;
class QVSidecarListing;

class QVAssetHandler : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAssetHandler)
public:
    static constexpr uint32_t kTypePlain = FourCC("AHba");
    static constexpr uint32_t kTypeFolder = FourCC("AHfo");
    // Posted by a handler (or a dia view) to itself; nothing: refresh the listing.
    static constexpr uint32_t kMsgUpdate = FourCC("UpHa");
    // Broadcast by a handler when its list or marks changed; the sender is the handler.
    static constexpr uint32_t kMsgHandlerChanged = FourCC("AHch");
    // The sort commands of the gallery's menus, by the sort they choose.
    static constexpr uint32_t kCmdSortCreated = FourCC("SrtC");
    static constexpr uint32_t kCmdSortCaption = FourCC("SrtI");
    static constexpr uint32_t kCmdSortModified = FourCC("SrtM");
    static constexpr uint32_t kCmdSortName = FourCC("SrtN");
    static constexpr uint32_t kCmdSortSize = FourCC("SrtS");
    static constexpr uint32_t kCmdSortType = FourCC("SrtT");

    QVAssetHandler();
    ~QVAssetHandler() override;

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual uint32_t GetTypeCode() const { return iTypeCode; }
    virtual void MakeCurrent();
    // The selected assets that are not placeholders become the marked ones.
    virtual void MarkSelection();
    virtual void BroadcastHandlerChanged();
    virtual QVAssetGallery* GetListener() const { return iListener; }
    virtual void SetListener(QVAssetGallery* listener) { iListener = listener; }
    virtual NimbFile* GetFolder() const { return nullptr; }
    virtual void SetFolder(NimbPtr<NimbFile> folder);
    virtual NimbWString GetName() const;
    virtual void SetName(const NimbWString& name);
    virtual void Update();
    // The listing the last scan took of the folders it walked, for the
    // gallery's caption reads (QVSidecarListing::Scope); null when the
    // handler lists nothing or no watch keeps a listing current.
    virtual std::shared_ptr<const QVSidecarListing> GetSidecarListing() const { return nullptr; }
    // Posts 'UpHa' to itself once until it arrives.
    virtual void PostUpdate();
    virtual void SetUpdatesEnabled(bool enabled) { iUpdatesEnabled = enabled; }
    virtual bool AreUpdatesEnabled() const { return iUpdatesEnabled; }

    virtual void AddUser() { ++iUserCount; }
    // These three answer whether the handler was deleted.
    virtual bool RemoveUser();
    virtual int32_t GetUserCount() const { return iUserCount; }
    virtual void Retain() { ++iRetainCount; }
    virtual bool Release();
    virtual int32_t GetRetainCount() const { return iRetainCount; }
    virtual bool DeleteIfUnused();

    // Not handed over.
    virtual const NimbList& GetItemList() const { return iItems; }
    // Placeholders (and null items).
    virtual int32_t CountRemovedItems() const;
    virtual int32_t GetCount() const { return iItems.GetCount(); }
    // Null outside the list.
    virtual QVAsset* GetItem(int32_t index) const;
    virtual QVAsset* FindByName(const NimbWString& name) const;
    virtual void AddItems(const NimbList& assets);
    virtual void AddAsset(QVAsset* asset);
    virtual void AddAssetOnce(QVAsset* asset);
    // Fills the gap up to `index` with placeholders.
    virtual void InsertAsset(QVAsset* asset, int32_t index);
    // Also takes it out of the selection and the marks; the asset may be
    // deleted by this (its last user went).
    virtual bool RemoveAsset(QVAsset* asset);
    virtual bool RemoveAssetAt(int32_t index);
    virtual void RemoveAll();
    virtual int32_t IndexOf(const QVAsset* asset) const { return iItems.IndexOf(AsObject(asset)); }
    virtual QVAsset* NextAsset(const QVAsset* asset, bool withFolders, bool withRemoved) const;
    virtual QVAsset* PreviousAsset(const QVAsset* asset, bool withFolders, bool withRemoved) const;
    virtual QVAsset* AssetAfter(const QVAsset* asset, int32_t steps, bool withFolders,
                                bool withRemoved) const;
    virtual QVAsset* AssetBefore(const QVAsset* asset, int32_t steps, bool withFolders,
                                 bool withRemoved) const;
    virtual bool Contains(const QVAsset* asset) const { return IndexOf(asset) >= 0; }
    // Replaces the items (when given), sorts, and keeps the selection and the
    // marks of the assets that are still items.
    virtual void SetItems(const NimbList* items);
    virtual void NotifySelectionAdded(const NimbList& assets);
    virtual void NotifySelectionRemoved(QVAsset* asset);
    virtual bool AllExist() const;
    virtual void PurgeRemoved();

    virtual QVAsset* GetFirstMarked() const { return GetMarked(0); }
    // Marks just this asset (nothing when it is not an item).
    virtual void SetMarked(QVAsset* asset);
    // Takes the list over.
    virtual void SetMarkedList(std::unique_ptr<NimbList> marked);
    virtual int32_t GetMarkedCount() const { return iMarked ? iMarked->GetCount() : 0; }
    virtual QVAsset* GetMarked(int32_t index) const;
    virtual int32_t IndexOfMarked(const QVAsset* asset) const;
    // The next marked asset that is not a folder.
    virtual QVAsset* NextMarked(const QVAsset* asset) const;
    virtual int32_t GetSelectedCount() const { return iSelected ? iSelected->GetCount() : 0; }
    virtual QVAsset* GetSelected(int32_t index) const;
    virtual void EmptyHook() {}
    virtual void BroadcastEdited();
    virtual void OpenSelectedInDefaultApplication();
    virtual void Select(QVAsset* asset, bool exclusive, bool redraw);
    virtual void Deselect(QVAsset* asset, bool redraw);
    virtual void DeselectAll(bool redraw);
    virtual void SelectAll(bool redraw);
    virtual bool IsSelected(const QVAsset* asset) const;
    virtual void ToggleSelectAll(bool redraw);
    // Reads the selected assets again from their files (pictures, captions
    // and file facts), for files another program changed; the gallery then
    // shows them anew.
    virtual void RefreshSelected();
    // From the first selected item (or the first item) to the asset.
    virtual void SelectRange(QVAsset* asset, bool redraw);
    virtual void CopySelection(NimbList& list) const;
    virtual bool HandleSortCommand(NimbMessage& message);
    virtual int32_t GetSortKind() const { return iSortKind; }
    virtual void SetSortKind(int32_t kind) { iSortKind = kind; }
    // Numbers the items and collects the placeholders, retained.
    virtual void CollectRemoved(NimbList& list);
    // Puts collected placeholders back at their numbers and releases them.
    virtual void RestoreOrder(const NimbList& list);
    virtual void Sort();
    virtual void ForgetScanState() {}
    // The number of items that were not placeholders when SetItems last began.
    int32_t GetLastShownCount() const { return iLastShownCount; }

    // The sort kind of a sort command, 0 for other codes.
    static int32_t SortKindOfCommand(uint32_t code);

protected:
    static const NimbObject* AsObject(const QVAsset* asset);
    void UpdateSelectionText();
    bool IsAcceptable(QVAsset* asset, bool withFolders, bool withRemoved) const;

    NimbList iItems;
    int32_t iUserCount = 0;
    int32_t iRetainCount = 0;
    std::unique_ptr<NimbList> iMarked;
    std::unique_ptr<NimbList> iSelected;
    uint32_t iTypeCode = kTypePlain;
    QVAssetGallery* iListener = nullptr;
    bool iUpdatesEnabled = true;
    bool iUpdatePosted = false;
    std::unique_ptr<NimbWString> iName;
    int32_t iSortKind = 2;
    int32_t iLastShownCount = 0;
};
