#pragma once
// The supplier of an ordinary file and the base of every format supplier.
// It owns the file object, answers file facts (name, size, dates, pixel size
// through the image decoders), reads the caption from IPTC and XMP (through
// the XMP bridge and the optional XMP module), keeps an existing XMP sidecar
// in step with the image, and carries Save and Save As for its asset.
//
// The format steps (which metadata blocks a file holds and how they are
// written) are virtual hooks that do nothing here; the JPEG and TIFF
// suppliers override them. A caption save takes one road for every kind of
// file (SaveAnpaInfo), on which a format supplies only the write of its
// blocks (WriteBlocks). With this supplier alone a caption lives only in
// XMP: in the file where the toolkit can write it, and in the sidecar when
// the XMP came from one (no sidecar is ever created here).
//
// File-open rule: every operation that lets the decoders, the XMP toolkit or
// a format reader open the file by itself first closes the supplier's own
// handle and reopens it afterwards when it was open (OpenGuard).

#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "assets/QVAssetSupplier.h"
#include "assets/QVCaptionSidecar.h"
#include "assets/QVCompanionText.h"
#include "assets/QVExifCaption.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSidecarRestorePoint.h"
#include "assets/QVXmpForSave.h"
#include "foundation/QVSaveBatch.h"

class QVxmpWrapper;
struct QVSaveRequest;
struct _Xmp;

class QVHFSSupplier : public QVAssetSupplier {
    NIMB_DECLARE_CLASS(QVHFSSupplier)
    // The generic file's write of a save, on this supplier's hooks.
    friend class QVToolkitCaptionSave;

public:
    // Data handed to DecodeJpegToPicture does not start with FF D8.
    static constexpr NimbErr kErrNotJpegData = kErrNotJPEG;
    // The toolkit's errors on which a save writes IPTC or Exif first and retries.
    static constexpr int32_t kXmpErrRetryAfterIptc = 120;
    static constexpr int32_t kXmpErrRetryAfterExif = 206;
    // Companion texts larger than this are not read.
    static constexpr int64_t kMaxCompanionBytes = QVCompanionText::kMaxBytes;
    static constexpr size_t kIrbThumbnailHeadBytes = 28;
    // The JPEG quality of thumbnails written into files (the "normal" quality).
    static constexpr int kIrbThumbnailQuality = 50;

    // The read-and-save preferences, as the format suppliers read them.
    static int32_t GetTypeForReading();
    static int32_t GetIptcTypeForReading();
    static int32_t GetTypeForSaving();
    static int32_t GetIptcTypeForSaving();

    QVHFSSupplier();
    ~QVHFSSupplier() override;

    NimbErr Init() override;
    void FreeMembers() override;

    // ---- Supplier interface ----
    NimbErr OpenFile() override;
    NimbErr CloseFile() override;
    bool IsFileOpen() const override;
    NimbWString GetName() const override;
    NimbFile* GetFile() const override;
    void SetFile(NimbPtr<NimbFile> file, bool ownsFile) override;
    void SetOwnsFile(bool ownsFile) override;
    NimbErr GetPixelSize(QVSize& size) override;
    int32_t GetBitDepth() override;
    int32_t GetCompressionQuality() override;
    uint64_t GetFileSize(NimbErr& error) override;
    bool IsFolder() const override;
    bool IsSameFile(const QVAssetSupplier* other) const override;
    bool Exists() const override;
    NimbWString GetCreationDateString() const override;
    NimbWString GetModificationDateString() const override;
    QDateTime GetModificationTime() const override;
    bool IsTiffFile() const override;
    bool IsJpegFile() const override;
    void LoadMetaStreams() override;
    int32_t GetOrientation() override;
    // A packet the caption read merged and did not keep is read again.
    std::unique_ptr<Bytes> GetXmpPacket() override;
    NimbPtr<NimbPixMap> GetEmbeddedThumbnailOfSize(QVSize& size) override;
    NimbErr WriteThumbnail(const NimbPixMap* picture) override;
    NimbErr WritePreview(const NimbPixMap* picture) override;
    NimbPtr<NimbPixMap> GetPreviewOfSize(QVSize& size) override;
    NimbPtr<NimbPixMap> CreatePictureFromImage(QVSize& size) override;
    void ReadAnpaInfo(int32_t readingType, int32_t unused) override;
    void ReloadAnpaInfo() override;
    QVAnpaInfo* GetAnpaInfo() override;
    // The one road of a caption save, for every kind of file: the save plan
    // (or its refusal), nothing written when nothing changed, the checks that
    // the file and its sidecar are still the versions read
    // (CheckBeforeWrite), the format's write of its blocks (WriteBlocks),
    // then what a done save notes (NoteSaved). A picture whose commit waits
    // for its batch's group notes it after the group's renames, and Save
    // hands its outcome on later.
    NimbErr SaveAnpaInfo() final;
    void ReleaseAnpaInfo() override;
    bool HoldsReadRecords() const override;
    void ReleaseReadRecords() override;
    QVCaptionStatus GetCaptionStatus() override;
    bool ReadAnpaFromIptc() override;
    // The read went past XMP without the module, and the file (or its
    // sidecar) holds XMP data: what the caption shows may lack what only the
    // module could have read.
    bool NeedsXmpModuleToRead() override;
    void ReadMetaStreams() override;
    QVExifInfo* GetExifInfo() override;

    // Save: SaveAnpaInfo with its outcome (reason, unconfirmed write, texts
    // cut); nothing is shown here, the command that asked shows it.
    QVSaveOutcome Save() override;
    // Save As: copies the file to the target the command chose and saves into
    // the copy, which becomes this supplier's file.
    QVSaveOutcome SaveAs(NimbPtr<NimbFile> target) override;
    // Every file takes a save; only the format suppliers write a copy.
    bool CanSave() const override;
    bool CanSaveAs() const override;

    // ---- Own operations (format hooks do nothing here) ----
    // Init, then takes the file over (owned).
    virtual NimbFile* InitWithFile(NimbPtr<NimbFile> file);
    // The asset of the sidecar file, retained for the caller when extraRetain
    // is set; answers whether its file had been open (it is closed now).
    virtual bool GetSidecarXmpAsset(QVAsset*& outAsset, bool extraRetain);
    // The XMP stream of the table, never creating the table.
    virtual Bytes* PeekXmpStream();
    virtual void PutXmpStream(std::unique_ptr<Bytes> stream);
    // The caption as IIM and URL resource through WriteMetaStreams.
    virtual NimbErr WriteIptc();
    // Whether WriteIptc puts the caption into the file; the generic supplier
    // writes no native IPTC, so without the XMP module it has nowhere to save.
    virtual bool CanWriteIptc() const;
    // Whether the file cannot hold a caption: its first bytes are of no
    // picture, it is no XMP file, and it holds no XMP packet to update in
    // place (a sound, a text named .jpg). `outKind` names what a file of
    // no picture is ("WAV"), when its bytes tell, packet or not.
    // `outNoPicture` (optional): whether its bytes are no picture, packet
    // or not.
    bool HoldsNoCaption(NimbWString& outKind, bool* outNoPicture = nullptr) const;
    // After a caption read: notes in the log a packet of the file's own that
    // the toolkit's parse refused during it (LastXmpParseRefusal).
    void NoteFilePacketRefused();
    // Whether the file's packet, as the file holds it, names this program
    // as its creator tool.
    bool PacketNamesThisProgram();
    virtual void SetCaptionStatus(QVCaptionStatus status);
    virtual NimbErr DeleteIptc();
    virtual bool GetAnpaInfoWithXmp();
    // Whether the file (or its sidecar) holds XMP of its own, which only the
    // XMP module could read. The toolkit's object is no proof: it also holds
    // what the toolkit took over from the IPTC and Exif blocks.
    virtual bool HasXmpData();
    virtual bool GetAnpaInfoWithMergedXmp();
    // The record from IPTC, then the file's own XMP merged in by the module
    // with the digest state and the read preference; false when neither was found.
    virtual bool ReadAnpaReconciled(QVxmpWrapper& module);
    // How the file's IPTC digest stands to its IIM (QVxmpWrapper::kIptcDigest*);
    // the generic supplier knows no digest.
    virtual int32_t GetIptcDigestState();
    virtual bool ReadAnpaFromMetaStreams();
    virtual void ReadIptcStreams(QVMetaStreams& streams);
    virtual QVCaptionStatus ComputeCaptionStatus();
    virtual int32_t ReservedQuery();
    virtual bool HasCompanionCaption();
    virtual void ReadAllMetaStreams(QVMetaStreams& streams);
    virtual NimbErr OpenCompanionTextFile(std::unique_ptr<Bytes>& outStream);
    virtual void ReadThumbnailStream(QVMetaStreams& streams);
    virtual void LoadExifInfo(QVMetaStreams& streams);
    // Streams may be null; exif may be null.
    virtual NimbErr WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                                     const Bytes* xmpPacket, QVExifInfo* exif);
    virtual NimbErr SaveWithRequest(QVSaveRequest& request);
    virtual void MetaStreamsRead();
    virtual void DumpXmp(const NimbWString& dumpName);
    virtual NimbErr WriteThumbnailToFile(const NimbPixMap* picture);
    virtual NimbPtr<NimbPixMap> GetPreviewFromFile(QVSize& size);
    virtual NimbErr WritePreviewToFile(const NimbPixMap* picture);
    virtual NimbPtr<NimbPixMap> GetFolderIcon(const QVSize& size);
    virtual NimbPtr<NimbPixMap> CreateThumbnailWithQuickTime(QVSize& size);
    // A Photoshop thumbnail resource to a picture; null when the resource or
    // its JPEG is broken. The picture's size is the JPEG's own.
    virtual NimbPtr<NimbPixMap> ThumbnailFromIrbStream(std::span<const uint8_t> stream,
                                                       const QVSize& size);
    // Decodes JPEG data into the picture (which takes the JPEG's own size).
    // kErrNotJpegData when the data does not start with FF D8, kErrTooLarge
    // for pictures beyond NimbPixMap::kMaxSide, kErrCorrupt when decoding
    // fails; the picture is untouched on every error.
    virtual NimbErr DecodeJpegToPicture(std::span<const uint8_t> data, NimbPixMap& picture);
    // The picture as a Photoshop thumbnail resource; null for a null picture
    // or when it cannot be compressed.
    virtual std::unique_ptr<Bytes> CreateIrbThumbnailStream(const NimbPixMap* picture);

    bool IsSidecarRead() const { return iSidecar.IsRead(); }
    bool OwnsFile() const { return iOwnsFile; }
    // The sidecar the caption came from counts too (true without one).
    bool IsSidecarAsRead() const override;
    Version VersionNow() const override;
    void TakeAgreedVersion(const Version& agreed) override;

    const QVFileIdentity& GetSidecarIdentity() const override { return iSidecar.GetIdentity(); }
    void SetSidecarIdentity(const QVFileIdentity& identity) override {
        iSidecar.SetIdentity(identity);
    }

protected:
    // The result of a write into the file, for the code that records the new
    // state: a replacement the system could not confirm on disk is a done
    // save (kNoErr), remembered for the outcome's warning (unconfirmed).
    // A done write also makes `written`, the version it left as the writer's
    // own descriptor or rewrite tells it, the base of the next save (our own
    // write is no other program's change) and the program's last version of
    // the file. None: nothing was renamed into place yet (a commit held for
    // its group notes its version when the group tells it), or nothing
    // written; the versions stay as they were.
    NimbErr NoteWritten(NimbErr err, const std::optional<QVFileIdentity>& written);
    // The same for a write of the XMP sidecar, at the version it left.
    NimbErr NoteSidecarWritten(NimbErr err, const QVFileIdentity& written);
    // kErrSavedNotConfirmed becomes kNoErr, noted for the outcome.
    NimbErr NoteUnconfirmed(NimbErr err);

    // Called before a read of the caption from the file (taken before, so a
    // change during the read counts as one after it): the file's version
    // becomes the base of the next save. IPTC streams held from an earlier
    // version are dropped, so the read gives this version's caption.
    void NoteCaptionRead();
    // What the last NoteCaptionRead found under the name; a format whose
    // read follows at once may check a kept head against it.
    const QVFileIdentity& GetIdentityAtRead() const { return iVersions.GetIdentityAtRead(); }
    void ForgetIdentityAtRead() { iVersions.ForgetIdentityAtRead(); }
    // Where the settings read sidecars: notes the sidecar's version and
    // reads its packet into iXmp (QVCaptionSidecar::ReadForCaption).
    void ReadSidecarForCaption();
    // kNoErr when the file is still the version the caption was read from
    // (or only its change time moved and it gives the same caption: it then
    // becomes the base), and when nothing was read from it (CompareWithRead);
    // kErrFileNotFound when its name leads nowhere now; kErrFileLocked or
    // kErrNotOwner when it may not be replaced; else kErrFileBusy (a version
    // never known included).
    [[nodiscard]] NimbErr CheckBaseIdentity();
    [[nodiscard]] NimbErr CheckSidecarIdentity() const;

    // Closes the supplier's handle for the scope, reopening it at the end
    // when it was open.
    class OpenGuard {
    public:
        explicit OpenGuard(QVHFSSupplier& supplier);
        ~OpenGuard();
        OpenGuard(const OpenGuard&) = delete;
        OpenGuard& operator=(const OpenGuard&) = delete;
        bool WasOpen() const { return iWasOpen; }

    private:
        QVHFSSupplier& iSupplier;
        bool iWasOpen;
    };

    QVMetaStreams& EnsureMetaStreams();
    QVExifInfo& EnsureExifInfo();
    // The file's picture format as its first bytes tell it (the toolkit's
    // four-character code, 0 for any other file: GetXmpFileFormat), looked
    // up once.
    virtual uint32_t GetCachedXmpFileFormat() const;
    // How the file's own packet is read for the caption: XMP alone, or, for
    // a format whose IPTC and Exif the toolkit alone reads (Photoshop), with
    // them folded in.
    int32_t FilePacketReadMode() const;
    // The toolkit's write of the XMP object into the file (0 or its error).
    virtual NimbErr PutXmpIntoFile(int32_t saveType, int32_t iptcSaveType);
    // Whether the file now holds a packet of the save's: the toolkit answers
    // success also when no handler could open the file for update, which
    // leaves the file, and any old packet in it, as it was at `before`.
    virtual bool XmpReachedFile(const QVFileIdentity& before);
    // The file's current packet, as untouched by the toolkit as the format
    // allows (owned by the caller); null or empty when the file has none.
    virtual QVXmpPtr ReadCurrentXmp();
    // The file's own packet for a caption read, in one of the read modes of
    // ReadXmpFromFile (owned by the caller). Here the toolkit reads the file;
    // a format supplier that read the packet with its head already answers
    // from those bytes.
    virtual QVXmpPtr ReadFileXmp(int32_t mode);
    // The file's own packet as read with its head, for the module to parse:
    // only where ReadFileXmp(mode) would answer that packet parsed and
    // nothing else. None here.
    virtual std::optional<Bytes> ReadFilePacket(int32_t mode);
    // The packet the caption read merged as the toolkit read it and did not
    // keep (iPacketDropped), read again the same way.
    QVXmpPtr ReadDroppedPacket();
    // The texts of QVExifCaption::kTags as the file's Exif record would give
    // them (QVExifInfo::ReadInfoTexts), read without building the record;
    // false where only the record can tell (here always).
    virtual bool ReadExifCaptionTexts(std::vector<std::optional<NimbString>>& out);
    // Between HoldHead(true) and the matching HoldHead(false) a format
    // supplier may keep what it read of the file's head, so that one caption
    // read opens the file once; calls nest. Nothing is kept here.
    virtual void HoldHead(bool hold);
    // Holds the head for one caption read.
    class HeadHoldGuard {
    public:
        explicit HeadHoldGuard(QVHFSSupplier& supplier) : iSupplier(supplier) {
            iSupplier.HoldHead(true);
        }
        ~HeadHoldGuard() { iSupplier.HoldHead(false); }
        HeadHoldGuard(const HeadHoldGuard&) = delete;
        HeadHoldGuard& operator=(const HeadHoldGuard&) = delete;

    private:
        QVHFSSupplier& iSupplier;
    };
    // Caption, by-lines and copyright from Exif 270, 315 and 33432 where
    // neither IPTC nor XMP gave them (QVExifCaption::FillMissing): a camera's
    // placeholder there never hides a desk's caption or fills a field.
    void FillCaptionFromExif();
    // The three fields as the caption was read (or last saved), so that a save
    // tells which of them the user changed.
    void RememberShownExifFields();
    // The changed ones of the three go into their tags of `exif` as the save
    // plan's rule says (QVExifCaption::PutChanged); unchanged tags stay.
    // Nothing without a note of the read. Answers whether `exif` changed.
    bool PutChangedFieldsIntoExif(QVExifInfo& exif, QVSavePlan::ExifCaption rule) const;
    // Whether a TIFF's own ImageDescription takes the caption under the rule
    // (QVExifCaption::TakesDescription); without a note of the read, always.
    bool TakesDescription(QVSavePlan::ExifCaption rule, bool fileHasDescription) const;

    // ---- The format's part of the one save road (SaveAnpaInfo) ----
    // What a format's write of its blocks leaves for the end of the save.
    struct BlockWrite {
        // The format's notes of a done save (the streams as written, its Exif
        // record, the caption status), run once the picture is committed:
        // for a commit held for its group, after the group's renames.
        std::function<void()> noteSaved;
        // The sidecar's old version while the picture of a pair is written.
        QVSidecarRestorePoint point;
        // The generic road commits its pair itself: whether the sidecar took
        // the packet.
        bool sidecarWritten = false;
        // Opened by a format around a picture write whose commit may wait
        // for its batch's group (never around a pair's: the sidecar is
        // committed first, in its order).
        std::optional<QVSaveBatch::CommitMayWait> mayWait;
    };
    // What the save plan is made from. Here: a file that takes no native
    // IPTC (CanWriteIptc), and no caption at all for a misnamed one.
    virtual QVSavePlan::Facts SaveFacts();
    // kNoErr when the save may write; here both the file and a sidecar read
    // must be the versions the caption was read from, since the toolkit
    // replaces the file by its name.
    [[nodiscard]] virtual NimbErr CheckBeforeWrite(const QVSavePlan& plan);
    // Writes the blocks the plan asks for (the streams are the format's to
    // fill in). Here: the XMP through the toolkit, with its retries, else
    // IPTC alone, and Exif through SaveExif (QVToolkitCaptionSave).
    virtual NimbErr WriteBlocks(const QVSavePlan& plan, BlockWrite& write);

    // ---- The steps every supplier's save shares ----
    // The first commit of a pair: the sidecar takes the packet, its old
    // version kept in `point`. An error leaves the sidecar as it was.
    [[nodiscard]] NimbErr CommitSidecarFirst(std::span<const uint8_t> packet,
                                             QVSidecarRestorePoint& point);
    // After the picture's commit: a failed one puts the old sidecar back;
    // when even that fails, the save's reason names the sidecar that now
    // holds what the picture lacks. Answers `pictureErr`.
    NimbErr AfterPictureCommit(NimbErr pictureErr, QVSidecarRestorePoint& point);
    // The packet of a pair carries the digest of the IIM the picture holds
    // after the save (photoshop:LegacyIPTCDigest, the property made to tell
    // whether IPTC changed since the packet was written); `iim` null: the
    // picture holds none, and the property goes.
    // A packet that changes for nothing else changes for a digest that would
    // no longer match (`xmp.changed` is then set).
    void PutPairDigest(QVXmpForSave& xmp, const Bytes* iim);
    // A sidecar whose digest names another IIM than the picture holds was
    // left by a save that wrote only one of the pair (or the picture was
    // changed since): the picture's own caption is the one to show.
    bool IsSidecarSplitFromPicture(_Xmp* sidecar);

    // The XMP of a save, built here for every supplier: the packet the caption
    // came from as it is now (the sidecar's when it was read from one, else
    // what `readFile` answers: the file's packet as the supplier reads it),
    // updated with the caption (QVXmpForSave). iXmp becomes the updated object.
    // kErrUnsupported without the XMP module or a caption record, kErrMemFull
    // when no XMP object could be made. `readFile` reads the file's packet
    // and tells what it knows of its languages (left kAny when nothing).
    [[nodiscard]] NimbErr BuildXmpForSave(
        const std::function<QVXmpPtr(XmpLanguages& languages)>& readFile, QVXmpForSave& out);
    // QVXmpForSave::Update with this supplier's records; false without the
    // XMP module or a caption record.
    bool UpdateXmpForSave(_Xmp* xmp, QVXmpForSave::Packet packet = QVXmpForSave::Packet::kReadFrom,
                          QByteArray* outPacket = nullptr,
                          XmpLanguages languages = XmpLanguages::kAny);
    // The caption's IIM for a save over `current`, the IIM the file holds
    // now (QVAnpaInfo::WriteIIMForSave); the fields cut to their IIM maxima
    // go into the outcome. Where the save writes it, it names the program in
    // an envelope that names no service.
    Bytes IimForSave(std::span<const uint8_t> current);
    // The same over an IIM the caption was not read from (a PNG's legacy
    // chunk): every value the user left keeps the chunk's bytes, and the
    // chunk never takes the program's name.
    Bytes UnreadIimForSave(std::span<const uint8_t> current);
    // Both of them, with WriteIIMForSave's options.
    Bytes SaveIimWith(std::span<const uint8_t> current, bool markWriter, bool keepUntouched);
    // Why a save that writes IPTC is refused when its blocks give the
    // datasets `keys` (QVImageResourceBlock::GetIptcDisagreements) different
    // values: those the user did not set, named; empty when the user set
    // them all (the value typed takes the place of every block's).
    NimbWString IptcClashReason(const std::vector<uint16_t>& keys) const;
    // Whether the save would change nothing: no value differs from the
    // caption as read (or last saved), no Exif edit waits and the request
    // removes no block. Such a save writes nothing on any road, once
    // IsFileAsRead says the caption as read is what the file holds.
    bool NothingToSave(const QVSaveRequest& request) const;
    // Whether the file (and a sidecar the caption came from) is still the
    // version the caption was read from or last written as: the same
    // identity, or only its change time moved and, read afresh, it gives the
    // caption as read (it then becomes the base). A version never known is
    // no proof: false. With nothing read the file read afresh tells alone.
    bool IsFileAsRead();
    // After a save that wrote the caption: the values saved are what the
    // next save compares with.
    void NoteValuesSaved();
    // After a done save: the format's notes, then the values saved.
    void NoteSaved(const std::function<void()>& formatNotes);
    // The outcome of a save that answered `err`, with what the writers noted
    // on the way (reason, unconfirmed write, texts cut); the notes are
    // forgotten, so nothing of one save reaches the next.
    QVSaveOutcome TakeOutcome(NimbErr err);
    // The save being made waits for its batch's group commit: its outcome
    // comes through the answer, which Save hands on.
    std::shared_ptr<QVSaveLater> WaitForGroupCommit();
    // The waiting save's commit answered `err` (and the writer's notes are
    // taken): its outcome goes up the road.
    void SettleLater(QVSaveLater& later, NimbErr err);
    // A save of this supplier that waits for its group is committed now
    // (before another save, a Save As, or the supplier's end).
    void SettleWaitingSave();

    NimbFile* iFile = nullptr;
    bool iOwnsFile = true;
    NimbPtr<QVAnpaInfo> iAnpaInfo;
    NimbPtr<QVExifInfo> iExifInfo;
    // The caption's values when its Exif fields were last noted as shown
    // (sharing them with the record while neither changes), instead of the
    // fields themselves: a gallery keeps a supplier for every picture.
    NimbPtr<QVAnpaInfo> iShownExifRecord;
    QVExifCaption::Fields ShownExifFields() const;
    // Where the save under way puts the changed caption fields in the Exif
    // record of a file only the toolkit writes (PNG, Photoshop).
    QVSavePlan::ExifCaption iSaveExifCaption = QVSavePlan::ExifCaption::kNone;
    QVCaptionStatus iCaptionStatus = QVCaptionStatus::kUnknown;
    std::unique_ptr<QFile> iOpenFile;
    bool iReadingMetaStreams = false;
    QVCaptionSidecar iSidecar;
    // A caption read of the current record met an XMP road without the module.
    bool iReadWithoutXmpModule = false;
    // The outcome of the running save, built as it goes: the writers note
    // the reason where they know more than the code, a write the system did
    // not confirm and the texts cut; TakeOutcome adds the code and hands it on.
    QVSaveOutcome iOutcome;
    // The outcome of the save that waits for its group commit, until Save
    // takes it; iSaveWaits until the group is committed.
    std::shared_ptr<QVSaveLater> iSaveLater;
    bool iSaveWaits = false;
    // Set when the caption read merged the file's packet and kept no object
    // of it (ReadFilePacket): the packet's orientation, 0 without one.
    std::optional<int32_t> iPacketLeftInFile;
    // Set when the caption read merged the packet the toolkit read for it
    // (the file's through ReadFileXmp, or the sidecar's) and kept no object of
    // it: the packet's orientation, 0 without one.
    std::optional<int32_t> iPacketDropped;
    bool iDroppedPacketIsSidecar = false;
    mutable uint32_t iXmpFileFormat = 0;
    mutable bool iXmpFileFormatKnown = false;
};
