#pragma once
// The base of every supplier: what an asset needs that depends on the kind of
// its file. Every operation has a harmless default ("nothing": null, empty,
// 0; the error code 1 where an operation cannot be done), and the format
// suppliers override what they know.
//
// Pictures returned are owned by the caller. The caption and Exif records and
// the metadata streams stay owned by the supplier.

#include <QDateTime>
#include <memory>
#include <vector>

#include "assets/QVGeometry.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSaveOutcome.h"
#include "assets/QVSupplierVersions.h"
#include "assets/QVXmpBridge.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbPixMap.h"

class NimbFile;
class QVAnpaInfo;
class QVAsset;
class QVExifInfo;

// Whether a file has a caption and who wrote it. The values are what the
// gallery's status icons and the editor's auto-insert have always compared.
enum class QVCaptionStatus : int32_t {
    kUnknown = -1,  // not worked out yet
    kNone = 0,
    kByOthers = 1,   // a caption another program wrote
    kByQuorvel = 2,  // a caption this program wrote
};

class QVAssetSupplier : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAssetSupplier)
public:
    using Bytes = QVMetaStreams::Bytes;

    QVAssetSupplier();
    ~QVAssetSupplier() override;

    NimbErr Init() override;
    void FreeMembers() override;

    virtual QVAsset* SetAsset(QVAsset* asset);
    QVAsset* GetAsset() const { return iAsset; }
    virtual void EmptyHook();
    virtual NimbErr OpenFile();
    virtual NimbErr CloseFile();
    virtual bool IsFileOpen() const;
    virtual NimbWString GetName() const;
    virtual NimbFile* GetFile() const;
    virtual void SetFile(NimbPtr<NimbFile> file, bool ownsFile);
    virtual void SetOwnsFile(bool ownsFile);
    virtual NimbErr GetPixelSize(QVSize& size);
    virtual int32_t GetBitDepth();
    virtual int32_t GetCompressionQuality();
    // File sizes are 64-bit: pictures over 4 GB exist.
    virtual uint64_t GetFileSize(NimbErr& error);
    virtual bool IsFolder() const;
    virtual bool IsSameFile(const QVAssetSupplier* other) const;
    virtual bool Exists() const;
    virtual NimbWString GetCreationDateString() const;
    virtual NimbWString GetModificationDateString() const;
    virtual QDateTime GetModificationTime() const;
    virtual uint32_t GetCreatorCode() const;
    virtual uint32_t GetTypeCode() const;
    virtual int32_t AddDragFlavors(void* drag, void* first, void* second);
    virtual bool IsRemoved() const;
    virtual bool IsTiffFile() const;
    virtual bool IsJpegFile() const;

    virtual QVMetaStreams* GetMetaStreams() const;
    virtual void LoadMetaStreams();
    // The Exif orientation, -1 when there is none.
    virtual int32_t GetOrientation();

    virtual NimbPtr<NimbPixMap> GetEmbeddedThumbnailOfSize(QVSize& size);
    virtual NimbPtr<NimbPixMap> GetEmbeddedThumbnail();
    virtual NimbPtr<NimbPixMap> CreateThumbnail(QVSize& size);
    virtual NimbErr WriteThumbnail(const NimbPixMap* picture);
    virtual bool IsThumbnailValid(const NimbPixMap* picture) const;
    virtual NimbPtr<NimbPixMap> RotateThumbnail(bool clockwise, const NimbPixMap* picture);
    virtual NimbPtr<NimbPixMap> GetPreviewOfSize(QVSize& size);
    virtual NimbPtr<NimbPixMap> GetPreview();
    virtual NimbPtr<NimbPixMap> CreatePreview(QVSize& size);
    virtual NimbErr WritePreview(const NimbPixMap* picture);
    virtual bool IsPreviewValid(const NimbPixMap* picture) const;
    virtual NimbPtr<NimbPixMap> RotatePreview(bool clockwise, const NimbPixMap* picture);
    virtual NimbPtr<NimbPixMap> CreatePictureFromImage(QVSize& size);

    virtual void ReadAnpaInfo(int32_t readingType, int32_t unused);
    virtual void ReloadAnpaInfo();
    virtual QVAnpaInfo* GetAnpaInfo();
    // The writing step of Save: 0 or the error code alone (kErrNotSupported
    // here). Callers that tell the user use Save, which answers the reason too.
    virtual NimbErr SaveAnpaInfo();

    // ---- Save and Save As of the asset ----
    // Whether the kind of file takes a caption save, and a save under a new
    // name: the enable answers of the two commands. False here.
    virtual bool CanSave() const;
    virtual bool CanSaveAs() const;
    // Writes the caption record (and the Exif the save mode asks for) into
    // the file and answers the whole outcome. Nothing is shown here, and
    // nothing of the outcome is kept for a later question: the command that
    // asked tells the user from the value. kErrNotSupported here.
    virtual QVSaveOutcome Save();
    // Copies the file to `target` (an existing file there is replaced only by
    // a complete copy) and saves the caption into the copy, which becomes
    // this supplier's file; the original is never written. The command asks
    // the user for the target. A target that is the file itself: kNoErr,
    // nothing done. kErrNotSupported here.
    virtual QVSaveOutcome SaveAs(NimbPtr<NimbFile> target);
    // The message forms: Save's code alone; Save As needs its target
    // (SaveAs), so the form without one answers kErrUnsupported.
    NimbErr MsgSave() override;
    NimbErr MsgSaveAs() override;
    // The version of the file that the values being edited were read from
    // (set when they are read, and again after each write of our own). A save
    // answers kErrFileBusy when the file is no longer that version: another
    // program changed it, and writing the old record back would undo that.
    // Once set, the supplier counts as read from: an invalid version then
    // (the lookup failed) is no version known, which counts as a change.
    void SetBaseIdentity(const QVFileIdentity& identity) { iVersions.SetBase(identity); }
    const QVFileIdentity& GetBaseIdentity() const { return iVersions.GetBase(); }
    // The file and its sidecar as they are now: what a user who chooses to
    // replace another program's change agrees to write over.
    struct Version {
        QVFileIdentity file;
        QVFileIdentity sidecar;
    };
    virtual Version VersionNow() const;
    // The user agreed to write over `agreed` (taken by VersionNow when the
    // question was asked): it becomes the base, so a change after the answer
    // is still caught, and a save that writes nothing leaves it in place. It
    // is no version the values were read from: until a read or a write of
    // ours, the file is no proof of holding them (IsFileKnownAsRead false,
    // and a road that reads changed pictures again reads this one).
    virtual void TakeAgreedVersion(const Version& agreed);
    bool IsBaseOnlyAgreed() const { return iVersions.IsBaseOnlyAgreed(); }
    // How the file under the supplier's name stands against the version the
    // values were read from or last written as (QVSupplierVersions::Compare).
    // `now` is the file as the caller just looked at it; null: looked up here.
    using SinceRead = QVSupplierVersions::SinceRead;
    SinceRead CompareWithRead(const QVFileIdentity* now = nullptr) const {
        return iVersions.Compare(GetFile(), now);
    }
    // Whether the file is the version the program's own last save of it
    // left: a fact of our writes alone, which no read of another program's
    // version changes (QVSupplierVersions::IsLastSavedByProgram).
    bool IsLastSavedByProgram() const { return iVersions.IsLastSavedByProgram(GetFile()); }
    // Before a run of saves (QVSupplierVersions::ReserveLastSaved).
    void ReserveSaveNote() { iVersions.ReserveLastSaved(); }
    // Whether the file moved on from that version: kChanged, or, unless
    // `contentsOnly`, kChangeTimeOnly (a version only agreed to counts
    // too), or a sidecar the caption came from changed. False when nothing
    // was read.
    bool IsFileChangedSinceRead(bool contentsOnly, const QVFileIdentity* now) const;
    // Positive proof that the file still holds what was read or written:
    // kAsRead and a sidecar the caption came from unchanged. Roads that
    // count a picture saved without writing it need this, not the absence
    // of a change.
    bool IsFileKnownAsRead() const;
    // Whether a sidecar the caption came from is still the version read
    // (true without one, and here).
    virtual bool IsSidecarAsRead() const;
    // The version of the XMP sidecar the caption was read from (invalid
    // without one): an editor whose record was read again gives back the one
    // it shows, as it does the file's. A kind of file without sidecars keeps
    // none (invalid here, and a version given is dropped).
    virtual const QVFileIdentity& GetSidecarIdentity() const;
    virtual void SetSidecarIdentity(const QVFileIdentity& identity);
    virtual void ReleaseAnpaInfo();
    // Whether the caption read found XMP data that only the XMP module could
    // have read, so the caption may lack what it holds. Suppliers show
    // nothing: the command that showed the caption tells the user. False here.
    virtual bool NeedsXmpModuleToRead();
    virtual QVCaptionStatus GetCaptionStatus();
    virtual bool ReadAnpaFromIptc();

    // The XMP object serialised; null without an object or text.
    virtual std::unique_ptr<Bytes> GetXmpPacket();
    virtual Bytes* GetXmpStream();
    virtual void SetXmpStream(std::unique_ptr<Bytes> stream);
    virtual void ReadMetaStreams();
    virtual Bytes* GetExifStream();
    virtual QVExifInfo* GetExifInfo();
    virtual NimbErr SaveExif();
    virtual NimbErr WriteExifInfo();
    virtual void ReleaseExifInfo();
    virtual int32_t GetExifStatus();
    // Whether a read left the file's records in memory (the caption and
    // Exif records, the metadata streams, an XMP tree).
    virtual bool HoldsReadRecords() const;
    // Lets go of all of them unless an Exif edit waits in them; the caption
    // status (the gallery's mark) is worked out first and stays. The next
    // question reads the file again.
    virtual void ReleaseReadRecords();

    _Xmp* GetXmpObject() const { return iXmp.get(); }
    void SetXmpObject(QVXmpPtr xmp) { iXmp = std::move(xmp); }

    // A new supplier for the file, chosen by the supplier creator; it holds
    // its own copy of the file object. Null only for a null file.
    static NimbPtr<QVAssetSupplier> NewSupplierForFile(const NimbFile* file);

protected:
    uint32_t iTypeCode = 0;
    QVAsset* iAsset = nullptr;
    std::unique_ptr<QVMetaStreams> iMetaStreams;
    QVXmpPtr iXmp;
    bool iMetaStreamsLoaded = false;
    // The base the saves go by, and the program's own last version of the file.
    QVSupplierVersions iVersions;
};
