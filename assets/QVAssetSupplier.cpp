/*
 * Gives the fallback behaviour that a supplier for one kind of file builds on: many operations
 * answer nothing or an error, and some are written in terms of other virtual methods, so one
 * override can change several answers. The metadata streams and the XMP object are shared state:
 * the stream getters ask LoadMetaStreams for a missing set, and ReleaseReadRecords drops both. The
 * change checks join the file version in iVersions with IsSidecarAsRead.
 */
#include "assets/QVAssetSupplier.h"

#include "assets/QVPictureRotation.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"

NIMB_DEFINE_CLASS(QVAssetSupplier, NimbMessageHandler)

QVAssetSupplier::QVAssetSupplier() = default;
QVAssetSupplier::~QVAssetSupplier() = default;

NimbErr QVAssetSupplier::Init() {
    // The error is passed on only at the end, so the fields are set even when the base fails.
    NimbErr err = NimbMessageHandler::Init();
    iTypeCode = 0;
    iAsset = nullptr;
    iMetaStreams.reset();
    iXmp.reset();
    iMetaStreamsLoaded = false;
    return err;
}

void QVAssetSupplier::FreeMembers() {
    iMetaStreams.reset();
    iXmp.reset();
    NimbMessageHandler::FreeMembers();
}

QVAsset* QVAssetSupplier::SetAsset(QVAsset* asset) {
    iAsset = asset;
    return asset;
}

void QVAssetSupplier::EmptyHook() {}
NimbErr QVAssetSupplier::OpenFile() { return kErrNotSupported; }
NimbErr QVAssetSupplier::CloseFile() { return kErrNotSupported; }
bool QVAssetSupplier::IsFileOpen() const { return false; }
NimbWString QVAssetSupplier::GetName() const { return {}; }
NimbFile* QVAssetSupplier::GetFile() const { return nullptr; }
void QVAssetSupplier::SetFile(NimbPtr<NimbFile>, bool) {}
void QVAssetSupplier::SetOwnsFile(bool) {}
NimbErr QVAssetSupplier::GetPixelSize(QVSize&) { return kErrNotSupported; }
int32_t QVAssetSupplier::GetBitDepth() { return 0; }
int32_t QVAssetSupplier::GetCompressionQuality() { return 0; }
uint64_t QVAssetSupplier::GetFileSize(NimbErr& error) {
    error = kNoErr;
    return 0;
}
bool QVAssetSupplier::IsFolder() const { return false; }
bool QVAssetSupplier::IsSameFile(const QVAssetSupplier*) const { return false; }
bool QVAssetSupplier::Exists() const { return true; }
NimbWString QVAssetSupplier::GetCreationDateString() const { return {}; }
NimbWString QVAssetSupplier::GetModificationDateString() const { return {}; }
QDateTime QVAssetSupplier::GetModificationTime() const { return {}; }
uint32_t QVAssetSupplier::GetCreatorCode() const { return 0; }
uint32_t QVAssetSupplier::GetTypeCode() const { return iTypeCode; }
int32_t QVAssetSupplier::AddDragFlavors(void*, void*, void*) { return 0; }
bool QVAssetSupplier::IsRemoved() const { return false; }
bool QVAssetSupplier::IsTiffFile() const { return false; }
bool QVAssetSupplier::IsJpegFile() const { return false; }

QVMetaStreams* QVAssetSupplier::GetMetaStreams() const { return iMetaStreams.get(); }

bool QVAssetSupplier::IsFileChangedSinceRead(bool contentsOnly, const QVFileIdentity* now) const {
    const SinceRead since = CompareWithRead(now);
    // kNothingRead skips the whole file test and leaves the answer to the sidecar. With
    // kChangeTimeOnly, contentsOnly true counts the file as unchanged, while contentsOnly false
    // answers true at once. A base only agreed to answers true even when the file compares as
    // kAsRead.
    if (since != SinceRead::kNothingRead &&
        (since == SinceRead::kChanged || IsBaseOnlyAgreed() ||
         (!contentsOnly && since == SinceRead::kChangeTimeOnly)))
        return true;
    return !IsSidecarAsRead();
}

// Not the opposite of IsFileChangedSinceRead: when nothing was read, both answer false here, since
// kNothingRead is not kAsRead.
bool QVAssetSupplier::IsFileKnownAsRead() const {
    return !IsBaseOnlyAgreed() && CompareWithRead() == SinceRead::kAsRead && IsSidecarAsRead();
}

bool QVAssetSupplier::IsSidecarAsRead() const { return true; }

QVAssetSupplier::Version QVAssetSupplier::VersionNow() const {
    Version version;
    // A lookup error is dropped, not reported. The sidecar part stays as constructed, so a
    // supplier that keeps sidecars has to fill it in an override.
    if (const NimbFile* file = GetFile())
        (void)QVFileIdentity::FromPath(file->GetPath(), version.file);
    return version;
}

void QVAssetSupplier::TakeAgreedVersion(const Version& agreed) {
    iVersions.TakeAgreed(agreed.file);
}

void QVAssetSupplier::LoadMetaStreams() {}
int32_t QVAssetSupplier::GetOrientation() { return -1; }

NimbPtr<NimbPixMap> QVAssetSupplier::GetEmbeddedThumbnailOfSize(QVSize&) { return nullptr; }
NimbPtr<NimbPixMap> QVAssetSupplier::GetEmbeddedThumbnail() {
    // The size that comes back is thrown away; an override of the sized form serves both calls.
    QVSize scratch;
    return GetEmbeddedThumbnailOfSize(scratch);
}
NimbPtr<NimbPixMap> QVAssetSupplier::CreateThumbnail(QVSize& size) {
    // CreatePreview makes the same call, so one override of CreatePictureFromImage provides both
    // kinds of picture.
    return CreatePictureFromImage(size);
}
NimbErr QVAssetSupplier::WriteThumbnail(const NimbPixMap*) { return kNoErr; }
bool QVAssetSupplier::IsThumbnailValid(const NimbPixMap* picture) const {
    return picture != nullptr;
}
NimbPtr<NimbPixMap> QVAssetSupplier::RotateThumbnail(bool clockwise, const NimbPixMap* picture) {
    return RotatePicture90(picture, clockwise);
}
NimbPtr<NimbPixMap> QVAssetSupplier::GetPreviewOfSize(QVSize&) { return nullptr; }
NimbPtr<NimbPixMap> QVAssetSupplier::GetPreview() {
    QVSize scratch;
    return GetPreviewOfSize(scratch);
}
NimbPtr<NimbPixMap> QVAssetSupplier::CreatePreview(QVSize& size) {
    return CreatePictureFromImage(size);
}
NimbErr QVAssetSupplier::WritePreview(const NimbPixMap*) { return kNoErr; }
bool QVAssetSupplier::IsPreviewValid(const NimbPixMap* picture) const { return picture != nullptr; }
NimbPtr<NimbPixMap> QVAssetSupplier::RotatePreview(bool clockwise, const NimbPixMap* picture) {
    return RotatePicture90(picture, clockwise);
}
NimbPtr<NimbPixMap> QVAssetSupplier::CreatePictureFromImage(QVSize&) { return nullptr; }

void QVAssetSupplier::ReadAnpaInfo(int32_t, int32_t) {}
void QVAssetSupplier::ReloadAnpaInfo() {}
QVAnpaInfo* QVAssetSupplier::GetAnpaInfo() { return nullptr; }
NimbErr QVAssetSupplier::SaveAnpaInfo() { return kErrNotSupported; }

const QVFileIdentity& QVAssetSupplier::GetSidecarIdentity() const {
    // A reference is returned, so the object must outlive the call; suppliers without an override
    // share this one.
    static const QVFileIdentity kNone;
    return kNone;
}

void QVAssetSupplier::SetSidecarIdentity(const QVFileIdentity&) {}
bool QVAssetSupplier::CanSave() const { return false; }
bool QVAssetSupplier::CanSaveAs() const { return false; }
QVSaveOutcome QVAssetSupplier::Save() { return QVSaveOutcome::Failed(kErrNotSupported); }
QVSaveOutcome QVAssetSupplier::SaveAs(NimbPtr<NimbFile>) {
    return QVSaveOutcome::Failed(kErrNotSupported);
}
NimbErr QVAssetSupplier::MsgSave() { return Save().code; }
NimbErr QVAssetSupplier::MsgSaveAs() { return kErrUnsupported; }
void QVAssetSupplier::ReleaseAnpaInfo() {}
bool QVAssetSupplier::NeedsXmpModuleToRead() { return false; }
QVCaptionStatus QVAssetSupplier::GetCaptionStatus() { return QVCaptionStatus::kNone; }
bool QVAssetSupplier::ReadAnpaFromIptc() { return false; }

std::unique_ptr<QVAssetSupplier::Bytes> QVAssetSupplier::GetXmpPacket() {
    if (!iXmp) return nullptr;
    // Serialised anew on each call: the caller gets a snapshot that later changes to the XMP
    // object do not reach.
    const QByteArray text = SerializeXmp(iXmp.get());
    if (text.isEmpty()) return nullptr;
    return std::make_unique<Bytes>(text.begin(), text.end());
}

QVAssetSupplier::Bytes* QVAssetSupplier::GetXmpStream() {
    // Tests the pointer, not iMetaStreamsLoaded, so a load that leaves no streams is tried again
    // on the next call. The stream stays inside iMetaStreams and must not be used after
    // ReleaseReadRecords.
    if (!iMetaStreams) LoadMetaStreams();
    return iMetaStreams ? iMetaStreams->GetStream(kMetaStreamXmp) : nullptr;
}

void QVAssetSupplier::SetXmpStream(std::unique_ptr<Bytes> stream) {
    // The stream is taken over either way: without a loaded set it is freed on return, as nothing
    // is loaded here.
    if (iMetaStreams) iMetaStreams->SetStream(std::move(stream), kMetaStreamXmp, true);
}

void QVAssetSupplier::ReadMetaStreams() {}

QVAssetSupplier::Bytes* QVAssetSupplier::GetExifStream() {
    if (!iMetaStreams) LoadMetaStreams();
    return iMetaStreams ? iMetaStreams->GetStream(kMetaStreamExif) : nullptr;
}

QVExifInfo* QVAssetSupplier::GetExifInfo() { return nullptr; }
NimbErr QVAssetSupplier::SaveExif() { return kNoErr; }
NimbErr QVAssetSupplier::WriteExifInfo() { return kNoErr; }
void QVAssetSupplier::ReleaseExifInfo() {}

// Sees only the two members held here. A supplier with records of its own must add them in an
// override, or ReleaseReadRecords may return early and keep them.
bool QVAssetSupplier::HoldsReadRecords() const { return iMetaStreams || iXmp; }

void QVAssetSupplier::ReleaseReadRecords() {
    if (!HoldsReadRecords()) return;
    (void)GetCaptionStatus();
    // Virtual, so a derived supplier drops its own records while the streams still exist.
    // iVersions is left alone, and the file can still be compared with the version read.
    ReleaseAnpaInfo();
    ReleaseExifInfo();
    iMetaStreams.reset();
    iXmp.reset();
    iMetaStreamsLoaded = false;
}
int32_t QVAssetSupplier::GetExifStatus() { return 0; }

// NewSupplierForFile is defined with the supplier creator, which knows the
// supplier classes; the base knows none of the classes derived from it.
