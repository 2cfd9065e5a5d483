#pragma once
// One browsed file or folder. Galleries, editors and plug-ins never touch a
// file directly: they ask its asset, which caches what its supplier reports
// and delegates everything that depends on the kind of file to it.
//
// There is exactly one registered asset per path (exact, case-sensitive):
// GetAssetForFile hands out the registered one or makes it. An asset lives
// while lists hold it (AddUser/RemoveUser) or temporary holders do
// (Retain/Release); the call that brings both counts to 0 deletes it, so an
// asset must have been made with new (the registry's assets are).

#include <QDateTime>
#include <functional>
#include <memory>
#include <vector>

#include "assets/QVGeometry.h"
#include "assets/QVSaveOutcome.h"
#include "formats/QVSaveRequest.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbPixMap.h"

class FQSortedList;
class QVAnpaInfo;
class QVAssetSupplier;
class QVExifInfo;
class QVFileIdentity;
class QVMetaStreams;
enum class QVCaptionStatus : int32_t;  // assets/QVAssetSupplier.h

class QVAsset : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAsset)
public:
    using Bytes = std::vector<uint8_t>;

    // Posted by an asset to itself; nothing: broadcast kMsgFileChanged once.
    static constexpr uint32_t kMsgBroadcastFile = FourCC("BrFi");
    // Posted by an asset to itself once its file changed; nothing: stop watching.
    static constexpr uint32_t kMsgRemoveIdle = FourCC("RmId");
    // Posted by an asset to itself when its supplier changed; nothing.
    static constexpr uint32_t kMsgSupplierChanged = FourCC("SuCh");
    // Broadcast by an asset whose file changed (a gallery sends it on a rename); sender the asset.
    static constexpr uint32_t kMsgFileChanged = FourCC("FiCh");
    // Broadcast by an asset whose picture changed; the sender is the asset.
    static constexpr uint32_t kMsgPictureChanged = FourCC("PiCh");
    // Broadcast by an asset read again from its file (ReadAgain); the sender
    // is the asset. Its place in lists stays: only what shows it is renewed.
    static constexpr uint32_t kMsgFileReadAgain = FourCC("FiRe");

    // Sort kinds of asset lists; any other value orders nothing.
    static constexpr int32_t kSortSize = 1;
    static constexpr int32_t kSortName = 2;
    static constexpr int32_t kSortType = 3;
    static constexpr int32_t kSortCreation = 4;
    static constexpr int32_t kSortModification = 5;
    static constexpr int32_t kSortCaption = 6;
    static constexpr int32_t kSortPath = 7;
    static constexpr int32_t kSortIndex = 8;

    // A watched file is reported on the check after this many checks found
    // its modification time changed.
    static constexpr int32_t kMaxQuietDifferingChecks = 5;
    // Ticks between the start of a watch and its first check.
    static constexpr uint32_t kWatchDelayTicks = 600;
    // Ticks between checks of a watched file the system reports no changes
    // of; a file it reports on is checked only after a report.
    static constexpr uint32_t kWatchPollTicks = 60;
    static constexpr const char* kSwitchNoThumbnailStreaming = "noThumbnailStreaming";

    QVAsset();
    ~QVAsset() override;

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool Idle() override;
    NimbIdleTime GetNextIdleTime() override;
    // Save and Save As through the supplier, answering the whole outcome
    // (code, reason, unconfirmed write, texts cut); nothing is shown here,
    // the command that asked tells the user from the value. Without a
    // supplier: kErrParam. SaveAs takes the target the command chose.
    QVSaveOutcome Save();
    QVSaveOutcome SaveAs(NimbPtr<NimbFile> target);
    // The enable answers of Save and Save As (the supplier's).
    bool CanSave();
    bool CanSaveAs();
    // The message forms: Save's code alone; Save As needs its target, so the
    // form without one answers kErrUnsupported.
    NimbErr MsgSave() override;
    NimbErr MsgSaveAs() override;
    bool HandleMessage(NimbMessage& message) override;

    // SetFile takes the file over; SetFileCopy keeps the caller's and owns a
    // copy. On a new asset both run Init first; an asset that already has a
    // file keeps its supplier, holders and registry entry and only moves to
    // the new file (a save under a new name).
    virtual void SetFile(NimbPtr<NimbFile> file);
    virtual void SetFileCopy(const NimbFile& file);
    virtual bool ResetSupplier(NimbMessage& message);
    virtual void PostSupplierChanged();
    virtual int32_t ComparePath(const QVAsset* other) const;
    virtual void SetRegistered(bool registered) { iRegistered = registered; }
    virtual void InvalidateInfo();
    // Made on first use for the file; null without a file or when no
    // supplier takes it. The asset keeps it.
    virtual QVAssetSupplier* GetSupplier();
    virtual int32_t AddDragFlavors(void* drag, void* first, void* second);
    // Fills the three actions of a request from the save preferences and this
    // asset's save kind; the streams are left alone.
    virtual void GetSaveRequest(QVSaveRequest& request) const;
    // The same with the type for saving given.
    void FillSaveRequest(QVSaveRequest& request, int32_t typeForSaving) const;

    // Use counts. RemoveUser, Release and DeleteIfUnused answer whether the
    // asset was deleted (then it must not be touched again).
    virtual void AddUser() { ++iUserCount; }
    virtual bool RemoveUser();
    virtual int32_t GetUserCount() const { return iUserCount; }
    virtual void Retain() { ++iRetainCount; }
    virtual bool Release();
    virtual int32_t GetRetainCount() const { return iRetainCount; }
    virtual bool DeleteIfUnused();

    virtual NimbErr OpenFile();
    virtual NimbErr CloseFile();
    virtual bool IsFileOpen();
    virtual NimbWString GetName();
    virtual uint64_t GetFileSize();
    // Not handed over; null for a placeholder.
    virtual NimbFile* GetFile() const { return iFile; }
    // A new copy of the file object (the caller owns it), or null.
    virtual NimbPtr<NimbFile> CopyFile() const;
    virtual void SetOwnsFile(bool owns) { iOwnsFile = owns; }
    // Points the asset at another file object (owned when `owns`); the
    // supplier follows. With `notify` 'FiCh' goes out at once.
    virtual void ReplaceFile(NimbFile* file, bool owns, bool notify);
    // ReplaceFile without notice, then one posted 'FiCh'; what the asset knew of
    // the old file (name, size, dates) is dropped at once.
    virtual void ChangeFile(NimbFile* file, bool owns);
    virtual void BroadcastFileChanged();
    // Posts 'BrFi' to itself once, however often it is called before delivery.
    virtual void PostFileChanged();
    virtual void BroadcastPictureChanged();
    virtual NimbErr GetPixelSize(QVSize& outSize);
    virtual int32_t GetBitDepth();
    virtual int32_t GetCompressionQuality();
    virtual bool IsFolder();
    virtual bool IsSameFile(QVAsset* other);
    virtual bool Exists();
    // The shell opens the file (programs and desktop entries are refused),
    // then the asset watches it; OpenWithShell's code (kErrParam without a file).
    [[nodiscard]] virtual NimbErr OpenInDefaultApplication();
    virtual bool RevealOriginal();
    virtual void StartWatchingFile();
    // Whether another program changed the file since the asset's caption
    // (and what was read with it) was read from it or last written by us:
    // see QVAssetSupplier::IsFileChangedSinceRead. False when nothing was
    // read yet.
    bool IsFileChangedSinceRead(bool contentsOnly, const QVFileIdentity* now = nullptr) const;
    // Positive proof that the file still holds what was read or last written
    // (QVAssetSupplier::IsFileKnownAsRead); false when nothing was read.
    bool IsFileKnownAsRead() const;
    // Reads the asset again as a fresh start of the program would: its
    // supplier (caption and Exif records, streams, caption mark) and its
    // pictures are made anew from the file on their next use, and whatever
    // shows the asset hears kMsgFileReadAgain. Never under an editor that
    // shows the asset: its record holds the user's edits, and its save asks
    // about the change. Answers whether the asset was read again.
    bool ReadAgain();
    // ReadAgain when the file changed since the read (as above).
    bool ReadAgainIfChanged(bool contentsOnly);
    // Answers true when the watch is over (the file changed or is gone).
    virtual bool CheckFileChanged();
    virtual NimbWString GetCreationDateString();
    virtual NimbWString GetModificationDateString();
    virtual QDateTime GetModificationTime();
    virtual uint32_t GetTypeCode();
    virtual uint32_t GetCreatorCode();
    virtual NimbWString GetPath() const { return iPath; }
    virtual bool IsRemoved();
    virtual bool IsTiffFile();
    virtual bool IsJpegFile();
    virtual int32_t GetIndex() const { return iIndex; }
    virtual void SetIndex(int32_t index) { iIndex = index; }
    virtual bool IsSavingAs() const { return iSavingAs; }
    // The Exif orientation, -1 when none; read once.
    virtual int32_t GetOrientation();

    // Pictures stay the asset's unless said otherwise.
    virtual NimbPixMap* GetThumbnail() const { return iThumbnail.get(); }
    virtual NimbPixMap* LoadThumbnail();
    virtual NimbPixMap* LoadThumbnailOfSize(QVSize& size);
    // Whether making a thumbnail from the image failed since the thumbnail
    // was last let go of (LoadThumbnailOfSize then no longer tries).
    bool HasThumbnailCreationFailed() const { return iThumbnailCreationFailed; }
    // Takes the picture; a new one is marked modified.
    virtual void SetThumbnail(NimbPtr<NimbPixMap> picture);
    virtual bool IsThumbnailModified() const { return iThumbnailModified; }
    virtual void SetThumbnailModified(bool modified) { iThumbnailModified = modified; }
    // A picture that could not be written stays modified.
    virtual NimbErr SaveThumbnail();
    // Frees a thumbnail that holds no unsaved change.
    virtual void ReleaseThumbnail();
    virtual bool IsThumbnailValid();
    virtual NimbPixMap* RotateThumbnail(bool clockwise);
    virtual NimbPixMap* GetPreview() const { return iPreview.get(); }
    virtual NimbPixMap* LoadPreview();
    virtual NimbPixMap* LoadPreviewOfSize(QVSize& size);
    // Takes the picture; written at once when the gallery saves previews.
    virtual NimbErr SetPreview(NimbPtr<NimbPixMap> picture);
    virtual bool IsPreviewModified() const { return iPreviewModified; }
    virtual void SetPreviewModified(bool modified) { iPreviewModified = modified; }
    virtual NimbErr SavePreview();
    virtual void ReleasePreview();
    virtual bool IsPreviewValid();
    virtual NimbPixMap* RotatePreview(bool clockwise);

    // The caption and Exif records stay the supplier's; null without one.
    virtual void ReadAnpaInfo(int32_t readingType, int32_t unused);
    virtual QVAnpaInfo* GetAnpaInfo();
    virtual void ReloadAnpaInfo();
    virtual NimbErr SaveAnpaInfo();
    // Worked out on the first question; a folder's stays unknown.
    virtual QVCaptionStatus GetCaptionStatus();
    virtual bool AnpaHasOnlyRecord13();
    virtual bool IsAnpaWrittenByQuorvel();
    virtual bool ReadAnpaFromIptc();
    // Whether the caption read found XMP data only the absent XMP module could
    // read; the command that showed the caption tells the user.
    bool NeedsXmpModuleToRead();
    // The caller owns the packet.
    virtual std::unique_ptr<Bytes> GetXmpPacket();
    virtual Bytes* GetXmpStream();
    virtual void SetXmpStream(std::unique_ptr<Bytes> stream);
    virtual Bytes* GetExifStream();
    virtual QVExifInfo* GetExifInfo();
    virtual NimbErr SaveExif();
    virtual int32_t GetExifStatus();
    virtual bool IsExifWrittenByQuorvel() const { return false; }
    // The metadata streams of the file's supplier; null without one.
    virtual QVMetaStreams* GetMetaStreams() const;
    virtual void LoadMetaStreams();

    // The kind of the coming save: an IPTC save (caption editor) or an Exif save.
    virtual void SetSavingIptc(bool savingIptc);
    virtual bool HasSaveKind() const { return iSaveKindSet; }
    virtual bool IsSavingIptc() const { return iSavingIptc; }
    virtual void ClearSaveKind();

    // The type for saving of the save options: 0 also update IPTC, 1 keep
    // IPTC (XMP only), 2 delete IPTC (keeping XMP).
    static constexpr const char* kKeyTypeForSaving = "QVSaveOptionsPrefs2_TypeForSaving";
    static int32_t GetTypeForSaving();

    // The registered asset of the file's path, made when missing. The asset
    // takes the file object in every case (it is deleted when an asset for
    // the path exists already). A new asset has both counts at 0: the caller
    // adds a user or a retain at once.
    static QVAsset* GetAssetForFile(NimbPtr<NimbFile> file);
    // The same; the caller keeps its file object.
    static QVAsset* GetAssetForFileCopy(const NimbFile& file);
    // Looks up without making one.
    static bool FindAsset(const NimbFile& file, QVAsset** outAsset);
    // A placeholder that stands for no file; never registered.
    static QVAsset* NewEmptyAsset();
    // Caption records are read again (after the text encodings changed),
    // except those an editor shows: its text stays as the user sees it.
    // Whatever shows an asset learns of it ('FiCh').
    static void ReleaseAllAnpaInfos();
    static int32_t CountRegisteredAssets();
    // The list owns its comparator, never its assets.
    static NimbPtr<FQSortedList> NewSortedAssetList(int32_t sortKind, uint16_t mode);
    // What makes an asset's supplier on first use; by default the supplier
    // creator's choice (QVAssetSupplier::NewSupplierForFile). Tests install
    // their own; an empty function restores the default. Answers the previous.
    using SupplierFactory = std::function<NimbPtr<QVAssetSupplier>(const NimbFile*)>;
    static SupplierFactory InstallSupplierFactory(SupplierFactory factory);
    // Negative when a sorts first.
    static int32_t Compare(QVAsset* a, QVAsset* b, int32_t sortKind);
    // The creation (creation = true) or modification time of the file, in
    // milliseconds since the epoch; 0 when it cannot be read.
    static int64_t ReadFileTime(QVAsset* asset, bool creation);
    // The caption text of kind 6; empty without a caption record.
    static NimbWString CaptionSortText(QVAsset* asset);

private:
    static FQSortedList& Registry();
    void SetFileObject(NimbFile* file, bool owns);
    void DeleteOwnedFile();
    // Takes this asset out of the registry it is listed in.
    void LeaveRegistry();
    // Follows the file's changes reported by the system (iWatchedByEvents).
    void WatchFileEvents();
    // Ends the watch: no reports, no idle calls.
    void StopWatchingFile();
    NimbPtr<NimbPixMap> Upright(NimbPtr<NimbPixMap> picture);
    NimbErr WritePicture(const NimbPixMap* picture, bool preview);
    // Takes `name` as the asset's name, keeping the text when it is the same.
    void KeepName(NimbWString name);

    NimbPtr<QVAssetSupplier> iSupplier;
    int32_t iUserCount = 0;
    int32_t iRetainCount = 0;
    bool iRegistered = true;
    uint32_t iWatchStartTick = 0;
    uint32_t iLastWatchCheckTick = 0;
    bool iWatchedByEvents = false;  // the system reports changes of the file
    bool iFileEventSeen = false;    // a change reported and not yet checked
    bool iRemoveIdlePosted = false;
    bool iSupplierChangePosted = false;
    bool iFileChangePosted = false;
    QDateTime iWatchedModificationTime;
    NimbFile* iFile = nullptr;  // owned when iOwnsFile
    NimbWString iPath;
    bool iOwnsFile = true;
    int32_t iDifferingChecks = 0;
    int32_t iIndex = -1;
    bool iNameStale = true;
    NimbWString iName;
    bool iSizeStale = true;
    uint64_t iSize = 0;
    bool iPixelSizeStale = true;
    QVSize iPixelSize;
    NimbErr iPixelSizeError = kNoErr;
    bool iModificationDateStale = true;
    NimbWString iModificationDate;
    bool iCreationDateStale = true;
    NimbWString iCreationDate;
    bool iOrientationKnown = false;
    int32_t iOrientation = -1;
    NimbPtr<NimbPixMap> iThumbnail;
    bool iThumbnailCreationFailed = false;
    bool iEmbeddedThumbnailTried = false;
    bool iThumbnailModified = false;
    NimbPtr<NimbPixMap> iPreview;
    bool iPreviewOfSizeTried = false;
    bool iPreviewTried = false;
    bool iPreviewModified = false;
    bool iSavingAs = false;
    bool iSaveKindSet = false;
    bool iSavingIptc = true;
};
