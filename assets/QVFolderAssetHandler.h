#pragma once
// The asset list behind a gallery: the entries of one folder (files and
// subfolders) or, with subfolders included, every file of its tree. Hidden
// entries and names that an active file-name filter matches are left out.
// It watches the folder (with subfolders included, every folder of the tree
// up to kMaxWatchedFolders) and scans again shortly after the system reports a
// change; where the system reports none, the gallery preferences' update
// interval still brings a scan at idle time. A scan replaces the list only
// when the folder changed, keeping the selection and the marks. A picture
// whose size or modification time moved since it was read (another
// program rewrote it, in place or under its name) is read again
// (QVAsset::ReadAgain) by every scan. Between changes and scans the handler
// sleeps (no idle calls).
//
// Each scan also keeps a listing of the folders it walked, for the gallery's
// caption reads to find sidecars without asking for each picture's eight
// spellings; it is withdrawn with the first change the watch reports, and
// none is kept where a folder is not watched.

#include <QStringList>
#include <memory>
#include <vector>

#include "assets/QVAssetHandler.h"

class QVSidecarListing;

class QVFolderAssetHandler : public QVAssetHandler {
    NIMB_DECLARE_CLASS(QVFolderAssetHandler)
public:
    QVFolderAssetHandler();
    ~QVFolderAssetHandler() override;

    // Folders watched at most: beyond, a change in a deeper folder is seen
    // at the next interval scan.
    static constexpr int32_t kMaxWatchedFolders = 1000;
    // A reported change is scanned this many ticks later: changes that come
    // together (a copy of many files, a save through a temporary file) are
    // one scan, and a file being copied has had time to arrive.
    static constexpr uint32_t kChangeSettleTicks = 15;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    // Scans once a reported change has settled or the update interval has
    // passed since the last scan; always answers true.
    bool Idle() override;
    NimbIdleTime GetNextIdleTime() override;
    bool HandleMessage(NimbMessage& message) override;

    NimbFile* GetFolder() const override { return iFolder.get(); }
    // Takes the folder over and lists it.
    void SetFolder(NimbPtr<NimbFile> folder) override;
    NimbWString GetName() const override;
    // The re-scan.
    void Update() override;
    std::shared_ptr<const QVSidecarListing> GetSidecarListing() const override {
        return iSidecarListing;
    }
    // The next re-scan replaces the list (unless the folder lists nothing).
    void ForgetScanState() override { iNameSignature = 0; }

    // Takes the folder over; the handler becomes an idler. The opener then
    // calls Update once.
    virtual void InitWithFolder(NimbPtr<NimbFile> folder);
    virtual bool IncludesSubfolders() const { return iIncludeSubfolders; }
    virtual void SetIncludeSubfolders(bool include);
    virtual void SetFolderAndIncludeSubfolders(NimbPtr<NimbFile> folder, bool include);
    virtual bool IsExcluded(const NimbFile* file) const;
    // Appends one retained asset per listed entry; false when cancelled.
    virtual bool ScanFolder(NimbList& found, uint64_t& timeSignature, int32_t& nameSignature);

    uint32_t GetLastScanTick() const { return iLastScanTick; }
    // Whether a reported change waits for its scan.
    bool IsChangePending() const { return iChangePending; }

private:
    void ResetScanState();
    // Follows the folders of the last scan for changes; false when one of
    // them is not watched.
    bool WatchFolders(const QStringList& folders);
    void NoteChange();
    void DropSidecarListing();
    // The pictures the scan found changed since they were read, read again.
    void ReadChangedAgain();

    NimbPtr<NimbFile> iFolder;
    uint32_t iLastScanTick = 0;
    // Sum of the listed files' modification times (wrapping); with the sum
    // of their name lengths and the counts, a cheap test for a changed folder.
    uint64_t iTimeSignature = 0;
    bool iIncludeSubfolders = false;
    int32_t iNameSignature = 0;
    QStringList iScannedFolders;  // the folders the last scan walked
    bool iChangePending = false;
    uint32_t iChangeTick = 0;  // when the first unscanned change was reported
    // Taken once the watch is in place; null after a reported change.
    std::shared_ptr<QVSidecarListing> iSidecarListing;
    std::vector<QVAsset*> iChangedSinceRead;  // retained, from the scan to its end
};
