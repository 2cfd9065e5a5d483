#pragma once
// One browsed file or folder. This form holds the file, the save kind that
// the save rules read and the request it builds from them; the suppliers,
// caches and the registry join it later.

#include "assets/QVSaveRequest.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessageHandler.h"

class QVMetaStreams;

class QVAsset : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAsset)
public:
    QVAsset();
    ~QVAsset() override;

    NimbErr Init() override;
    void FreeMembers() override;

    // Takes the file over.
    virtual void SetFile(NimbPtr<NimbFile> file);
    virtual void SetFileCopy(const NimbFile& file);
    virtual NimbFile* GetFile() const { return iFile.get(); }
    virtual NimbWString GetPath() const { return iPath; }

    // Fills the three actions of a request from the save preferences and this
    // asset's save kind; the streams are left alone.
    virtual void GetSaveRequest(QVSaveRequest& request) const;
    // The same with the type for saving given.
    void FillSaveRequest(QVSaveRequest& request, int32_t typeForSaving) const;
    // The metadata streams of the file's supplier; null while there is none.
    virtual QVMetaStreams* GetMetaStreams() const { return nullptr; }

    // The kind of the coming save: an IPTC save (caption editor) or an Exif save.
    virtual void SetSavingIptc(bool savingIptc);
    virtual bool HasSaveKind() const { return iSaveKindSet; }
    virtual bool IsSavingIptc() const { return iSavingIptc; }
    virtual void ClearSaveKind();

    // The type for saving of the save options: 0 also update IPTC, 1 keep
    // IPTC (XMP only), 2 delete IPTC (keeping XMP).
    static constexpr const char* kKeyTypeForSaving = "QVSaveOptionsPrefs2_TypeForSaving";
    static int32_t GetTypeForSaving();

private:
    NimbPtr<NimbFile> iFile;
    NimbWString iPath;
    bool iSaveKindSet = false;
    bool iSavingIptc = true;
};
