#pragma once
// The asset list behind a gallery: the entries of one folder (files and
// subfolders) or, with subfolders included, every file of its tree. Hidden
// entries and names that an active file-name filter matches are left out.
// It scans again at idle time after the gallery preferences' update interval,
// and replaces its list only when the folder changed, keeping the selection
// and the marks.

#include "assets/QVAssetHandler.h"

class QVFolderAssetHandler : public QVAssetHandler {
    NIMB_DECLARE_CLASS(QVFolderAssetHandler)
public:
    QVFolderAssetHandler();
    ~QVFolderAssetHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool Idle() override;
    bool HandleMessage(NimbMessage& message) override;

    NimbFile* GetFolder() const override { return iFolder.get(); }
    // Takes the folder over and lists it.
    void SetFolder(NimbPtr<NimbFile> folder) override;
    NimbWString GetName() const override;
    // The re-scan.
    void Update() override;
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

private:
    void ResetScanState();

    NimbPtr<NimbFile> iFolder;
    uint32_t iLastScanTick = 0;
    // Sum of the listed files' modification times (wrapping); with the sum
    // of their name lengths and the counts, a cheap test for a changed folder.
    uint64_t iTimeSignature = 0;
    bool iIncludeSubfolders = false;
    int32_t iNameSignature = 0;
};
