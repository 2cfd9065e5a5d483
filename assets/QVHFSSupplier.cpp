#include "assets/QVHFSSupplier.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "assets/QVAsset.h"
#include "assets/QVCaptionSidecar.h"
#include "assets/QVCompanionText.h"
#include "assets/QVDecodeBudget.h"
#include "assets/QVIrbThumbnail.h"
#include "assets/QVPairDigest.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSaveLater.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSaveReason.h"
#include "assets/QVSaveWriterCheck.h"
#include "assets/QVSidecarAssetGuard.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVToolkitCaptionSave.h"
#include "assets/QVXmpBridgeScan.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVFormatSniff.h"
#include "formats/QVIimLimits.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVSaveRequest.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVWriteAccess.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/gui/NimbCursor.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVHFSSupplier, QVAssetSupplier)

namespace {

// How much of a file's head and tail is searched for a packet to decide
// whether the XMP module was needed for a read.
constexpr uint64_t kXmpNoteScanBytes = uint64_t(1) << 20;

NimbWString DateString(const QDateTime& time) {
    return time.isValid()
               ? QLocale::system().toString(time.toLocalTime().date(), QLocale::ShortFormat)
               : NimbWString();
}

QByteArray EmptyPacket() {
    QVXmpPtr empty(xmp_new_empty());
    return SerializeXmp(empty.get());
}

}  // namespace

// ---- Open guard ----

QVHFSSupplier::OpenGuard::OpenGuard(QVHFSSupplier& supplier)
    : iSupplier(supplier), iWasOpen(supplier.IsFileOpen()) {
    if (iWasOpen) (void)iSupplier.CloseFile();
}

QVHFSSupplier::OpenGuard::~OpenGuard() {
    if (iWasOpen) (void)iSupplier.OpenFile();
}

// ---- Preferences ----

int32_t QVHFSSupplier::GetTypeForReading() { return QVSaveOptionsPrefs2::GetTypeForReading(); }
int32_t QVHFSSupplier::GetIptcTypeForReading() {
    return QVSaveOptionsPrefs2::GetIPTCTypeForReading();
}
int32_t QVHFSSupplier::GetTypeForSaving() { return QVSaveOptionsPrefs2::GetTypeForSaving(); }
int32_t QVHFSSupplier::GetIptcTypeForSaving() {
    return QVSaveOptionsPrefs2::GetIPTCTypeForSaving();
}

// ---- Life cycle ----

QVHFSSupplier::QVHFSSupplier() = default;
QVHFSSupplier::~QVHFSSupplier() = default;

NimbErr QVHFSSupplier::Init() {
    const NimbErr err = QVAssetSupplier::Init();
    iTypeCode = FourCC("hfs ");
    iOwnsFile = true;
    iCaptionStatus = QVCaptionStatus::kUnknown;
    iReadingMetaStreams = false;
    iSidecar = QVCaptionSidecar();
    iXmpFileFormat = 0;
    iXmpFileFormatKnown = false;
    iOutcome = {};
    return err;
}

void QVHFSSupplier::FreeMembers() {
    iOpenFile.reset();
    if (iOwnsFile && iFile) iFile->Dispose();
    iFile = nullptr;
    iAnpaInfo.reset();
    iExifInfo.reset();
    QVAssetSupplier::FreeMembers();
}

NimbFile* QVHFSSupplier::InitWithFile(NimbPtr<NimbFile> file) {
    iOpenFile.reset();
    if (iOwnsFile && iFile) iFile->Dispose();
    iFile = nullptr;
    (void)Init();
    iFile = file.release();
    iOwnsFile = true;
    return iFile;
}

// ---- File ----

NimbErr QVHFSSupplier::OpenFile() {
    if (iOpenFile || !iFile) return kNoErr;
    int fd = -1;
    if (NimbErr err = QVSafeOpen::ForReading(iFile->GetPath(), fd); err != kNoErr) return err;
    auto handle = std::make_unique<QFile>(iFile->GetPath());
    if (!handle->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    iOpenFile = std::move(handle);
    return kNoErr;
}

NimbErr QVHFSSupplier::CloseFile() {
    if (!iOpenFile) return kNoErr;
    iOpenFile->close();
    const bool failed = iOpenFile->error() != QFileDevice::NoError;
    iOpenFile.reset();
    return failed ? kErrIO : kNoErr;
}

bool QVHFSSupplier::IsFileOpen() const { return iOpenFile != nullptr; }
NimbWString QVHFSSupplier::GetName() const { return iFile ? GetFileName(iFile) : NimbWString(); }
NimbFile* QVHFSSupplier::GetFile() const { return iFile; }

void QVHFSSupplier::SetFile(NimbPtr<NimbFile> file, bool ownsFile) {
    if (file.get() == iFile) {
        // The caller handed back our own object: it stays ours as before.
        (void)file.release();
        return;
    }
    const bool wasOpen = IsFileOpen();
    (void)CloseFile();
    if (iOwnsFile && iFile) iFile->Dispose();
    iFile = file.release();
    iOwnsFile = ownsFile;
    iXmpFileFormatKnown = false;
    if (wasOpen) (void)OpenFile();
}

void QVHFSSupplier::SetOwnsFile(bool ownsFile) { iOwnsFile = ownsFile; }

NimbErr QVHFSSupplier::GetPixelSize(QVSize& size) {
    OpenGuard guard(*this);
    return QVQuickTimeMgr::GetInstance()->GetImageSize(iFile, size);
}

int32_t QVHFSSupplier::GetBitDepth() {
    OpenGuard guard(*this);
    int32_t depth = -1;
    (void)QVQuickTimeMgr::GetInstance()->GetImageDepth(iFile, depth);
    return depth;
}

int32_t QVHFSSupplier::GetCompressionQuality() {
    OpenGuard guard(*this);
    int32_t quality = -1;
    (void)QVQuickTimeMgr::GetInstance()->GetImageQuality(iFile, quality);
    return quality;
}

uint64_t QVHFSSupplier::GetFileSize(NimbErr& error) {
    error = kNoErr;
    if (!iFile || IsFolder()) return 0;
    if (!iFile->Exists()) {
        error = kErrFileNotFound;
        return 0;
    }
    return uint64_t(iFile->GetSize());
}

bool QVHFSSupplier::IsFolder() const { return iFile && iFile->IsFolder(); }

bool QVHFSSupplier::IsSameFile(const QVAssetSupplier* other) const {
    const NimbFile* theirs = other ? other->GetFile() : nullptr;
    return iFile && theirs && iFile->IsSameFile(*theirs);
}

bool QVHFSSupplier::Exists() const { return iFile && FileExists(iFile); }

NimbWString QVHFSSupplier::GetCreationDateString() const {
    return iFile ? DateString(iFile->GetCreationTime()) : NimbWString();
}

NimbWString QVHFSSupplier::GetModificationDateString() const {
    return iFile ? DateString(iFile->GetModificationTime()) : NimbWString();
}

QDateTime QVHFSSupplier::GetModificationTime() const {
    return iFile ? iFile->GetModificationTime() : QDateTime();
}

uint32_t QVHFSSupplier::GetCachedXmpFileFormat() const {
    if (!iXmpFileFormatKnown && iFile) {
        iXmpFileFormat = GetXmpFileFormat(iFile);
        iXmpFileFormatKnown = true;
    }
    return iXmpFileFormat;
}

int32_t QVHFSSupplier::FilePacketReadMode() const {
    // A Photoshop document's IPTC and Exif reach the program only through the
    // toolkit, which reports them folded into the XMP it reads (weighed by
    // the IPTC digest as the module would): that reading is the caption.
    return GetCachedXmpFileFormat() == FourCC("PSD ") ? kXmpReadReconciled : kXmpReadOnlyXmp;
}

bool QVHFSSupplier::IsTiffFile() const { return GetCachedXmpFileFormat() == FourCC("TIFF"); }

bool QVHFSSupplier::IsJpegFile() const {
    const uint32_t format = GetCachedXmpFileFormat();
    return format == FourCC("JPEG") || format == FourCC("JPX ");
}

// ---- Metadata streams and Exif ----

QVMetaStreams& QVHFSSupplier::EnsureMetaStreams() {
    if (!iMetaStreams) iMetaStreams = std::make_unique<QVMetaStreams>();
    return *iMetaStreams;
}

QVExifInfo& QVHFSSupplier::EnsureExifInfo() {
    if (!iExifInfo) {
        iExifInfo = MakeNimb<QVExifInfo>();
        (void)iExifInfo->Init();
        iExifInfo->SetAsset(iAsset);
    }
    return *iExifInfo;
}

void QVHFSSupplier::LoadMetaStreams() {
    EnsureMetaStreams();
    if (iMetaStreamsLoaded) return;
    EnsureExifInfo();
    ReadMetaStreams();
    iMetaStreamsLoaded = true;
}

void QVHFSSupplier::ReadMetaStreams() {
    if (iReadingMetaStreams) return;
    iReadingMetaStreams = true;
    {
        OpenGuard guard(*this);
        // Every stream comes from one head, checked against the version
        // noted here rather than looked up again.
        HeadHoldGuard hold(*this);
        iMetaStreams = std::make_unique<QVMetaStreams>();
        // A caption record held already keeps the version it was read from.
        if (!iAnpaInfo) NoteCaptionRead();
        ReadAllMetaStreams(*iMetaStreams);
    }
    MetaStreamsRead();
    iReadingMetaStreams = false;
}

QVExifInfo* QVHFSSupplier::GetExifInfo() {
    if (iExifInfo) return iExifInfo.get();
    EnsureExifInfo();
    EnsureMetaStreams();
    // Exif is read only when the Exif plug-in is there to show and edit it.
    if (QVMetaStreams::HasExifModule()) LoadExifInfo(*iMetaStreams);
    return iExifInfo.get();
}

int32_t QVHFSSupplier::GetOrientation() {
    if (QVExifInfo* exif = GetExifInfo()) {
        NimbString text;
        if (exif->GetEntryText(274, QVExifInfo::kKindInfo, text) ||
            exif->GetEntryText(274, QVExifInfo::kKindExif, text)) {
            bool ok = false;
            const int value = QString::fromStdString(text).trimmed().toInt(&ok);
            if (ok) return value;
        }
    }
    int32_t orientation = -1;
    if (iXmp) {
        if (QVxmpWrapper* module = QVxmpWrapper::GetInstance())
            (void)module->GetXmpOrientation(iXmp.get(), orientation);
    } else if (iPacketLeftInFile.value_or(0) > 0) {
        orientation = *iPacketLeftInFile;
    } else if (iPacketDropped.value_or(0) > 0) {
        orientation = *iPacketDropped;
    }
    return orientation;
}

std::unique_ptr<QVAssetSupplier::Bytes> QVHFSSupplier::GetXmpPacket() {
    if (!iXmp && iPacketDropped) {
        QVXmpPtr again = ReadDroppedPacket();
        const QByteArray text = again ? SerializeXmp(again.get()) : QByteArray();
        return text.isEmpty() ? nullptr : std::make_unique<Bytes>(text.begin(), text.end());
    }
    return QVAssetSupplier::GetXmpPacket();
}

QVAssetSupplier::Bytes* QVHFSSupplier::PeekXmpStream() {
    return iMetaStreams ? iMetaStreams->GetStream(kMetaStreamXmp) : nullptr;
}

void QVHFSSupplier::PutXmpStream(std::unique_ptr<Bytes> stream) {
    EnsureMetaStreams().SetStream(std::move(stream), kMetaStreamXmp, true);
}

// ---- Pictures ----

NimbPtr<NimbPixMap> QVHFSSupplier::GetEmbeddedThumbnailOfSize(QVSize& size) {
    if (IsFolder()) return GetFolderIcon(size);
    QVMetaStreams& streams = EnsureMetaStreams();
    if (!streams.GetStream(kMetaStreamThumbnail) && !streams.WasStreamRead(kMetaStreamThumbnail)) {
        OpenGuard guard(*this);
        ReadThumbnailStream(streams);
        // Looked for once: a file without a thumbnail is not searched again.
        streams.SetStreamRead(kMetaStreamThumbnail, true);
    }
    const Bytes* stream = streams.GetStream(kMetaStreamThumbnail);
    return stream ? ThumbnailFromIrbStream(*stream, size) : nullptr;
}

NimbErr QVHFSSupplier::WriteThumbnail(const NimbPixMap* picture) {
    if (!picture) return kNoErr;
    OpenGuard guard(*this);
    return WriteThumbnailToFile(picture);
}

NimbErr QVHFSSupplier::WritePreview(const NimbPixMap* picture) {
    if (!picture) return kNoErr;
    OpenGuard guard(*this);
    return WritePreviewToFile(picture);
}

NimbPtr<NimbPixMap> QVHFSSupplier::GetPreviewOfSize(QVSize& size) {
    if (IsFolder()) return GetFolderIcon(size);
    return GetPreviewFromFile(size);
}

NimbPtr<NimbPixMap> QVHFSSupplier::CreatePictureFromImage(QVSize& size) {
    if (!iFile) return nullptr;
    return CreateThumbnailWithQuickTime(size);
}

NimbPtr<NimbPixMap> QVHFSSupplier::CreateThumbnailWithQuickTime(QVSize& size) {
    const NimbString extension = GetFileExtensionA(iFile, false);
    if (extension == "txt" || extension == "xmp") return nullptr;
    OpenGuard guard(*this);
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    NimbPtr<NimbPixMap> picture;
    NimbErr err = manager->CreateThumbnailOfSize(iFile, picture, size);
    if (!picture) {
        size.width *= 2;
        size.height *= 2;
        err = manager->CreateThumbnailOfSize(iFile, picture, size);
    }
    return err == kNoErr ? std::move(picture) : nullptr;
}

NimbPtr<NimbPixMap> QVHFSSupplier::GetFolderIcon(const QVSize&) {
    // A plain folder drawing: the program must not depend on an icon theme.
    constexpr int kSide = 32;
    auto icon = MakeNimb<NimbPixMap>();
    if (!icon->Create32(kSide, kSide)) return nullptr;
    QPainter painter(&icon->GetImage());
    painter.setPen(QColor(0x8a, 0x6d, 0x1f));
    painter.setBrush(QColor(0xf2, 0xc9, 0x4c));
    painter.drawRect(2, 6, 12, 5);
    painter.drawRect(2, 9, 27, 19);
    painter.end();
    return icon;
}

NimbErr QVHFSSupplier::DecodeJpegToPicture(std::span<const uint8_t> data, NimbPixMap& picture) {
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return kErrNotJpegData;
    QImage image;
    QString why;
    // The size and the memory are the JPEG's own, checked before anything
    // is allocated.
    const NimbErr err = QVDecodeBudget::DecodeJpeg(data, QSize(), image, why);
    if (err == kErrTooComplex && iFile) QVDecodeBudget::Note(iFile->GetPath(), why);
    if (err != kNoErr) return err;
    if (image.width() > NimbPixMap::kMaxSide || image.height() > NimbPixMap::kMaxSide)
        return kErrTooLarge;
    picture.SetImage(image.convertToFormat(QImage::Format_ARGB32));
    return kNoErr;
}

NimbPtr<NimbPixMap> QVHFSSupplier::ThumbnailFromIrbStream(std::span<const uint8_t> stream,
                                                          const QVSize&) {
    const std::optional<std::span<const uint8_t>> jpeg = QVIrbThumbnail::JpegOf(stream);
    if (!jpeg) return nullptr;
    auto picture = MakeNimb<NimbPixMap>();
    if (DecodeJpegToPicture(*jpeg, *picture) != kNoErr) return nullptr;
    return picture;
}

std::unique_ptr<QVAssetSupplier::Bytes> QVHFSSupplier::CreateIrbThumbnailStream(
    const NimbPixMap* picture) {
    return QVIrbThumbnail::Make(picture, kIrbThumbnailQuality);
}

// ---- Caption reading ----

QVAnpaInfo* QVHFSSupplier::GetAnpaInfo() {
    if (iAnpaInfo) return iAnpaInfo.get();
    HeadHoldGuard hold(*this);
    NoteCaptionRead();
    iAnpaInfo = MakeNimb<QVAnpaInfo>();
    (void)iAnpaInfo->Init();
    ForgetXmpParseRefusal();
    const int32_t type = QVSaveOptionsPrefs2::GetTypeForReading();
    const int32_t iptcType = QVSaveOptionsPrefs2::GetIPTCTypeForReading();
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (module && type == QVSaveOptionsPrefs2::kReadMerge) {
        (void)ReadAnpaReconciled(*module);
    } else if (type == 2) {
        if (!ReadAnpaFromIptc() && !GetAnpaInfoWithMergedXmp()) (void)GetAnpaInfoWithXmp();
    } else if (type == 0) {
        if (!GetAnpaInfoWithXmp() && !GetAnpaInfoWithMergedXmp()) (void)ReadAnpaFromIptc();
    } else if (iptcType == 0) {
        if (!GetAnpaInfoWithMergedXmp()) {
            (void)ReadAnpaFromIptc();
            (void)GetAnpaInfoWithXmp();
        }
    } else {
        // Both always run: the XMP module merges into what IPTC gave.
        (void)ReadAnpaFromIptc();
        (void)GetAnpaInfoWithXmp();
    }
    NoteFilePacketRefused();
    // Without the XMP module the caption reads as it always did.
    if (module) FillCaptionFromExif();
    RememberShownExifFields();
    // What the caption shows now is what a save compares with.
    iAnpaInfo->NoteValuesShown();
    iSidecar.NoteSplitValues(iAnpaInfo.get());
    return iAnpaInfo.get();
}

bool QVHFSSupplier::ReadAnpaFromIptc() { return ReadAnpaFromMetaStreams(); }

void QVHFSSupplier::NoteFilePacketRefused() {
    // A sidecar's refusal was noted where it was read.
    if (iSidecar.GetParseRefusal() != 0) return;
    // The file's own packet that the parse refused is left out of the read,
    // and the log says so.
    if (const int32_t refusal = LastXmpParseRefusal(); refusal != 0) NoteXmpLeftOut(iFile, refusal);
}

bool QVHFSSupplier::ReadAnpaReconciled(QVxmpWrapper& module) {
    const bool iptc = ReadAnpaFromIptc();
    if (!iXmp) {
        ReadSidecarForCaption();
        // The packet read with the head goes to the module as bytes: the
        // toolkit parses it once, and no object of it stays with the asset.
        std::optional<Bytes> packet = iXmp ? std::nullopt : ReadFilePacket(FilePacketReadMode());
        const QVxmpWrapper::PacketMerge merge =
            packet ? module.MergeXmpPacketIntoAnpa(
                         *GetAnpaInfo(), *packet,
                         iptc ? GetIptcDigestState() : QVxmpWrapper::kIptcDigestAbsent,
                         QVSaveOptionsPrefs2::kReadMerge)
                   : QVxmpWrapper::PacketMerge{};
        if (merge.merged) {
            iPacketLeftInFile = merge.orientation;
            return iptc || merge.hasProperties;
        }
        // The file's own packet: the module weighs it against the IPTC itself,
        // so the toolkit must not fold the IPTC in first, except where the
        // toolkit is the only reader of the file's IPTC and Exif.
        const bool sidecar = iXmp != nullptr;
        if (!iXmp) iXmp = ReadFileXmp(FilePacketReadMode());
        if (!iXmp) iXmp = ReadFileXmp(kXmpReadScanPackets);
        DumpXmp(QStringLiteral("xmpOnRead.txt"));
        if (!iXmp) return iptc;
        // The object the toolkit made is read as it is, not serialised and
        // parsed once more, and not kept: a save and the packet's readers
        // have it read again (ReadDroppedPacket).
        const bool properties = XmpHasProperties(iXmp.get());
        const QVxmpWrapper::PacketMerge dropped =
            properties ? module.MergeXmpIntoAnpa(
                             *GetAnpaInfo(), iXmp.get(),
                             iptc ? GetIptcDigestState() : QVxmpWrapper::kIptcDigestAbsent,
                             QVSaveOptionsPrefs2::kReadMerge)
                       : QVxmpWrapper::PacketMerge{true, false, 0};
        if (dropped.merged) {
            iPacketDropped = dropped.orientation;
            iDroppedPacketIsSidecar = sidecar;
            iXmp.reset();
            return iptc || properties;
        }
    } else {
        DumpXmp(QStringLiteral("xmpOnRead.txt"));
    }
    if (!iXmp || !XmpHasProperties(iXmp.get())) return iptc;
    const QByteArray packet = SerializeXmp(iXmp.get());
    const int32_t digest = iptc ? GetIptcDigestState() : QVxmpWrapper::kIptcDigestAbsent;
    const auto* data = reinterpret_cast<const uint8_t*>(packet.constData());
    // A module that does not merge still lays its fields over the IPTC.
    if (!module.MergeXmpStreamIntoAnpa(*GetAnpaInfo(), {data, size_t(packet.size())}, digest,
                                       QVSaveOptionsPrefs2::kReadMerge))
        (void)module.ReadAnpaFromXmp(*GetAnpaInfo(), iXmp.get());
    return true;
}

int32_t QVHFSSupplier::GetIptcDigestState() { return QVxmpWrapper::kIptcDigestAbsent; }

bool QVHFSSupplier::ReadAnpaFromMetaStreams() {
    QVMetaStreams& streams = EnsureMetaStreams();
    QVAnpaInfo* record = GetAnpaInfo();
    if (!streams.GetStream(kMetaStreamIptc)) {
        OpenGuard guard(*this);
        ReadIptcStreams(streams);
    }
    bool found = false;
    if (const Bytes* iim = streams.GetStream(kMetaStreamIptc)) {
        // A damaged record still gives the datasets read before the damage.
        (void)record->ReadIIM(*iim);
        record->SetIptcRead(true);
        found = true;
    }
    if (const Bytes* url = streams.GetStream(kMetaStreamUrl)) {
        record->ReadCopyrightUrl(*url);
        record->SetIptcRead(true);
        found = true;
    }
    return found;
}

bool QVHFSSupplier::GetAnpaInfoWithXmp() {
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    // Whether there was XMP data the module would have read is worked out
    // only when a command asks (NeedsXmpModuleToRead).
    if (!module) iReadWithoutXmpModule = true;
    if (!iXmp) {
        ReadSidecarForCaption();
        // Without the module nobody would read the file's packet: the
        // toolkit is not asked to open the file for nothing.
        if (!iXmp && module) iXmp = ReadFileXmp(FilePacketReadMode());
        if (!iXmp && module) iXmp = ReadFileXmp(kXmpReadScanPackets);
        if (!iXmp) {
            DumpXmp(QStringLiteral("xmpOnRead.txt"));
            return false;
        }
    }
    bool read = false;
    if (module) {
        (void)module->ReadAnpaFromXmp(*GetAnpaInfo(), iXmp.get());
        read = true;
    }
    DumpXmp(QStringLiteral("xmpOnRead.txt"));
    return read;
}

bool QVHFSSupplier::NeedsXmpModuleToRead() {
    // Only a file that has XMP data needed the module: without any there is
    // nothing the module would have read.
    return iReadWithoutXmpModule && !QVxmpWrapper::GetInstance() && HasXmpData();
}

bool QVHFSSupplier::HasXmpData() {
    if (iSidecar.IsRead() || XmpHasProperties(iXmp.get())) return true;
    if (iXmp || !iFile || QVxmpWrapper::GetInstance()) return false;
    // Without the module the toolkit never read the file: the program's own
    // scan of a bounded head and tail tells whether a packet is there.
    QByteArray packet;
    return QVXmpBridgeScan::FindLastPacket(GetXmpFilePath(iFile), packet, kXmpNoteScanBytes) ==
               kNoErr &&
           !packet.isEmpty();
}

QVXmpPtr QVHFSSupplier::ReadFileXmp(int32_t mode) { return ReadXmpFromFile(iFile, mode); }

std::optional<QVAssetSupplier::Bytes> QVHFSSupplier::ReadFilePacket(int32_t) {
    return std::nullopt;
}

QVXmpPtr QVHFSSupplier::ReadDroppedPacket() {
    if (iDroppedPacketIsSidecar) return ReadSidecarXmp(iFile);
    QVXmpPtr xmp = ReadFileXmp(FilePacketReadMode());
    return xmp ? std::move(xmp) : ReadFileXmp(kXmpReadScanPackets);
}

bool QVHFSSupplier::ReadExifCaptionTexts(std::vector<std::optional<NimbString>>&) { return false; }

void QVHFSSupplier::HoldHead(bool) {}

bool QVHFSSupplier::GetAnpaInfoWithMergedXmp() {
    if (!iXmp) ReadSidecarForCaption();
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    // The toolkit folds the native blocks into the packet only for the
    // module; without it the file is not opened for that.
    if (!iXmp && module) iXmp = ReadFileXmp(kXmpReadReconciled);
    if (!iXmp && module) iXmp = ReadFileXmp(kXmpReadOnlyXmp);
    if (!iXmp && module) iXmp = ReadFileXmp(kXmpReadScanPackets);
    if (!module) iReadWithoutXmpModule = true;
    bool read = false;
    if (module && iXmp) {
        (void)module->ReadAnpaFromXmp(*GetAnpaInfo(), iXmp.get());
        read = true;
    }
    DumpXmp(QStringLiteral("xmpOnRead.txt"));
    return read;
}

void QVHFSSupplier::ReadAnpaInfo(int32_t readingType, int32_t) {
    OpenGuard guard(*this);
    NoteCaptionRead();
    ReleaseAnpaInfo();
    ForgetXmpParseRefusal();
    iAnpaInfo = MakeNimb<QVAnpaInfo>();
    (void)iAnpaInfo->Init();
    auto fromXmp = [this](QVXmpPtr xmp) {
        iXmp = std::move(xmp);
        if (!iXmp) return;
        if (QVxmpWrapper* module = QVxmpWrapper::GetInstance())
            (void)module->ReadAnpaFromXmp(*iAnpaInfo, iXmp.get());
        else
            iReadWithoutXmpModule = true;
    };
    switch (readingType) {
        case 0:
            fromXmp(ReadXmpFromFile(iFile, kXmpReadReconciled));
            break;
        case 1:
            fromXmp(ReadXmpFromFile(iFile, kXmpReadOnlyXmp));
            break;
        case 2:
            if (const Bytes* stream = GetXmpStream()) fromXmp(ParseXmpStream(*stream));
            break;
        case 3:
        case 7:
            (void)ReadAnpaFromIptc();
            break;
        case 4:
            // The TIFF supplier's stream reading takes the IIM and URL from its tags.
            if (IsTiffFile()) (void)ReadAnpaFromMetaStreams();
            break;
        case 6:
            (void)GetAnpaInfoWithXmp();
            break;
        case 8:
            (void)GetAnpaInfoWithMergedXmp();
            break;
        case 9:
            (void)ReadAnpaFromIptc();
            (void)GetAnpaInfoWithXmp();
            break;
        default:
            break;
    }
    NoteFilePacketRefused();
    RememberShownExifFields();
    iAnpaInfo->NoteValuesShown();
    iSidecar.NoteSplitValues(iAnpaInfo.get());
}

void QVHFSSupplier::FillCaptionFromExif() {
    if (!iAnpaInfo || !QVMetaStreams::HasExifModule()) return;
    // Most captions hold all three fields: Exif is read only when one is empty.
    const QVExifCaption::Fields fields = QVExifCaption::FieldsOf(*iAnpaInfo);
    const bool anyEmpty =
        std::ranges::any_of(fields, [](const QStringList& values) { return values.isEmpty(); });
    if (!anyEmpty) return;
    // A record read before (it may hold edits) answers; else the three tags
    // are read without building one.
    if (std::vector<std::optional<NimbString>> texts; !iExifInfo && ReadExifCaptionTexts(texts))
        QVExifCaption::FillMissing(*iAnpaInfo, texts);
    else if (QVExifInfo* exif = GetExifInfo())
        QVExifCaption::FillMissing(*iAnpaInfo, *exif);
}

void QVHFSSupplier::RememberShownExifFields() {
    if (iAnpaInfo) iShownExifRecord = iAnpaInfo->CopyOfValues();
}

QVExifCaption::Fields QVHFSSupplier::ShownExifFields() const {
    return QVExifCaption::FieldsOf(*iShownExifRecord);
}

bool QVHFSSupplier::PutChangedFieldsIntoExif(QVExifInfo& exif, QVSavePlan::ExifCaption rule) const {
    if (!iAnpaInfo || !iShownExifRecord) return false;
    return QVExifCaption::PutChanged(*iAnpaInfo, ShownExifFields(), rule, exif);
}

bool QVHFSSupplier::TakesDescription(QVSavePlan::ExifCaption rule, bool fileHasDescription) const {
    if (!iAnpaInfo || !iShownExifRecord) return true;
    return QVExifCaption::TakesDescription(*iAnpaInfo, ShownExifFields(), rule, fileHasDescription);
}

void QVHFSSupplier::ReloadAnpaInfo() {
    if (!iAnpaInfo) return;
    ReleaseAnpaInfo();
    (void)GetAnpaInfo();
}

void QVHFSSupplier::ReleaseAnpaInfo() {
    iAnpaInfo.reset();
    iShownExifRecord.reset();
    iXmp.reset();
    iPacketLeftInFile.reset();
    iPacketDropped.reset();
    iDroppedPacketIsSidecar = false;
    iReadWithoutXmpModule = false;
}

bool QVHFSSupplier::HoldsReadRecords() const {
    return iAnpaInfo || iExifInfo || iShownExifRecord || QVAssetSupplier::HoldsReadRecords();
}

void QVHFSSupplier::ReleaseReadRecords() {
    if (iExifInfo && iExifInfo->HasPendingChanges()) return;
    QVAssetSupplier::ReleaseReadRecords();
    iExifInfo.reset();
}

QVCaptionStatus QVHFSSupplier::GetCaptionStatus() {
    if (iCaptionStatus == QVCaptionStatus::kUnknown) iCaptionStatus = ComputeCaptionStatus();
    return iCaptionStatus;
}

void QVHFSSupplier::SetCaptionStatus(QVCaptionStatus status) { iCaptionStatus = status; }

QVCaptionStatus QVHFSSupplier::ComputeCaptionStatus() {
    const QVAnpaInfo* record = GetAnpaInfo();
    if (!record) return QVCaptionStatus::kNone;
    // The program names itself in the packet's creator tool and in the
    // IIM's envelope: either form, as the reading preference took it, tells.
    if (record->IsCreatorToolQuorvel() || record->IsWrittenByQuorvel())
        return QVCaptionStatus::kByQuorvel;
    // The record always exists; a file without any caption has none to mark.
    const bool hasCaption = record->IsIptcRead() || record->HasTextRead() ||
                            !record->GetCaption().isEmpty() || !record->GetHeadline().isEmpty();
    if (!hasCaption) return QVCaptionStatus::kNone;
    // Only the toolkit's TIFF handler reads a native tag as the creator tool,
    // and only where the read took one from XMP.
    return !record->GetCreatorTool().isEmpty() && IsTiffFile() && PacketNamesThisProgram()
               ? QVCaptionStatus::kByQuorvel
               : QVCaptionStatus::kByOthers;
}

bool QVHFSSupplier::PacketNamesThisProgram() {
    // The toolkit's handler reads a TIFF's own Software tag (the program
    // that made the picture, which a save leaves alone) as the packet's
    // creator tool: the packet as the file holds it tells who wrote it.
    if (!iFile || !QVxmpWrapper::GetInstance()) return false;
    QVXmpPtr packet = ReadXmpFromFile(iFile, kXmpReadScanPackets);
    if (!packet) return false;
    XmpStringPtr tool = xmp_string_new();
    const bool ours =
        tool && xmp_get_property(packet.get(), NS_XAP, "CreatorTool", tool, nullptr) &&
        std::string_view(xmp_string_cstr(tool)).find(QVAnpaInfo::kServiceIdentifier) !=
            std::string_view::npos;
    if (tool) xmp_string_free(tool);
    return ours;
}

// ---- Caption saving ----

NimbErr QVHFSSupplier::SaveAnpaInfo() {
    if (!iAnpaInfo) return kNoErr;
    NimbCursor::WatchGuard watch;
    OpenGuard guard(*this);
    QVSidecarAssetGuard sidecarGuard(iSidecar.IsRead() ? iFile : nullptr);

    const QVSavePlan plan = QVSavePlan::Make(SaveFacts());
    if (plan.IsRefused()) {
        iOutcome.reason = plan.GetReason();
        return plan.GetRefusal();
    }
    // Values as read say nothing of a file another program changed since:
    // nothing to save is decided against the file as it is now.
    if (NothingToSave(plan.GetRequest()) && IsFileAsRead()) return kNoErr;
    // No file the save writes (its sidecar too) is replaced while another program writes it.
    if (NimbErr err = QVSaveWriterCheck::Run(iFile, plan.WritesSidecar(), iOutcome.reason);
        err != kNoErr)
        return err;
    // Nothing is written when another program changed the file or its sidecar
    // since the caption was read: writing the old record back would undo that.
    if (NimbErr err = CheckBeforeWrite(plan); err != kNoErr) return err;

    BlockWrite write;
    const NimbErr err = WriteBlocks(plan, write);
    sidecarGuard.written = write.sidecarWritten || write.point.IsSidecarWritten();
    if (err == kNoErr && write.mayWait && write.mayWait->IsHeld()) {
        // What the save notes waits for the rename: a failure there leaves
        // the file, and what the next save compares with, as they were.
        auto later = WaitForGroupCommit();
        write.mayWait->Then([this, later, notes = std::move(write.noteSaved)](
                                NimbErr commit, const QVFileIdentity& written) {
            commit = NoteWritten(commit, written);
            if (commit == kNoErr) NoteSaved(notes);
            SettleLater(*later, commit);
        });
        return kNoErr;
    }
    write.mayWait.reset();
    const NimbErr result = AfterPictureCommit(err, write.point);
    if (result == kNoErr) NoteSaved(write.noteSaved);
    return result;
}

QVSavePlan::Facts QVHFSSupplier::SaveFacts() {
    QVSavePlan::Facts facts = QVSavePlan::Gather(iAsset, CanWriteIptc(), iSidecar.IsRead());
    // A file beside its sidecar keeps the caption there, whatever it is.
    facts.fileIsPicture = iSidecar.IsRead() || !HoldsNoCaption(facts.fileKind);
    return facts;
}

NimbErr QVHFSSupplier::CheckBeforeWrite(const QVSavePlan&) {
    if (NimbErr err = CheckBaseIdentity(); err != kNoErr) return err;
    return iSidecar.IsRead() ? CheckSidecarIdentity() : kNoErr;
}

bool QVHFSSupplier::IsSidecarAsRead() const { return CheckSidecarIdentity() == kNoErr; }

NimbErr QVHFSSupplier::WriteBlocks(const QVSavePlan& plan, BlockWrite& write) {
    return QVToolkitCaptionSave(*this, plan).Run(write.sidecarWritten);
}

void QVHFSSupplier::NoteSaved(const std::function<void()>& formatNotes) {
    if (formatNotes) formatNotes();
    // A field set back to what it was read as is a change the Exif tags
    // must follow too.
    if (iShownExifRecord) RememberShownExifFields();
    NoteValuesSaved();
}

NimbWString QVHFSSupplier::IptcClashReason(const std::vector<uint16_t>& keys) const {
    const QVAnpaInfo* shown = iAnpaInfo ? iAnpaInfo->GetShownValues() : nullptr;
    QStringList fields;
    for (uint16_t key : keys) {
        // A value the user set takes the place of both.
        if (shown && QVImageResourceBlock::IptcValueText(*iAnpaInfo, key) !=
                         QVImageResourceBlock::IptcValueText(*shown, key))
            continue;
        fields << QVIimLimits::FieldName(uint8_t(key >> 8), uint8_t(key & 0xFF));
    }
    return fields.isEmpty() ? NimbWString() : QVSaveReason::IptcClash(fields);
}

bool QVHFSSupplier::NothingToSave(const QVSaveRequest& request) const {
    if (!iAnpaInfo) return true;
    // A block the save type removes is a change of its own.
    if (request.iptcAction == kSaveActionRemove || request.exifAction == kSaveActionRemove ||
        request.xmpAction == kSaveActionRemove)
        return false;
    return !iAnpaInfo->HasChangedValues() && !(iExifInfo && iExifInfo->HasPendingChanges());
}

void QVHFSSupplier::NoteValuesSaved() {
    // What was saved is what the next save compares with.
    if (iAnpaInfo) iAnpaInfo->NoteValuesShown();
}

QVAssetSupplier::Bytes QVHFSSupplier::IimForSave(std::span<const uint8_t> current) {
    // The program's name in the envelope makes the caption known as its own
    // under every reading preference, the IPTC-only one included.
    return SaveIimWith(current, true, false);
}

QVAssetSupplier::Bytes QVHFSSupplier::UnreadIimForSave(std::span<const uint8_t> current) {
    return SaveIimWith(current, false, true);
}

QVAssetSupplier::Bytes QVHFSSupplier::SaveIimWith(std::span<const uint8_t> current, bool markWriter,
                                                  bool keepUntouched) {
    Bytes iim;
    if (!iAnpaInfo) return iim;
    (void)iAnpaInfo->WriteIIMForSave(current, iim, markWriter, keepUntouched);
    for (const QString& name : iAnpaInfo->GetCutFields())
        if (!iOutcome.cutFields.contains(name)) iOutcome.cutFields.append(name);
    return iim;
}

NimbErr QVHFSSupplier::BuildXmpForSave(
    const std::function<QVXmpPtr(XmpLanguages& languages)>& readFile, QVXmpForSave& out) {
    out = {};
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!module || !iAnpaInfo) return kErrUnsupported;
    // The sidecar read before is read again, as a regular file of capped
    // size only: one that no longer reads was put there since, and writing
    // over it would lose what it holds.
    ForgetXmpParseRefusal();
    XmpLanguages languages = XmpLanguages::kAny;
    QVXmpPtr current = iSidecar.IsRead() ? ReadSidecarXmp(iFile) : readFile(languages);
    // A packet is there that the toolkit cannot parse (the sidecar's, or the
    // file's however the supplier reads it): a new packet written in its
    // place would lose everything it holds.
    const int32_t refused =
        LastXmpParseRefusal() != 0 ? LastXmpParseRefusal() : iSidecar.GetParseRefusal();
    if (refused != 0) {
        iOutcome.reason = XmpParseRefusalReason(refused);
        return kErrCorrupt;
    }
    if (!current && iSidecar.IsRead()) return kErrFileBusy;
    // What the reader knew holds for its own packet alone.
    if (current)
        iXmp = std::move(current);
    else
        languages = XmpLanguages::kAny;
    // Where the file no longer reads, the packet the caption was read from
    // stands in as it did when it was kept.
    if (!iXmp && iPacketDropped) iXmp = ReadDroppedPacket();
    if (!iXmp) iXmp = module->NewXmpMeta();
    if (!iXmp) iXmp.reset(xmp_new_empty());
    if (!iXmp) return kErrMemFull;

    QByteArray serialized;
    out.changed =
        UpdateXmpForSave(iXmp.get(), QVXmpForSave::Packet::kReadFrom, &serialized, languages);
    DumpXmp(QStringLiteral("xmpOnSave.txt"));
    // An unchanged packet is not written again: the file keeps its own bytes.
    if (!out.changed) return kNoErr;
    // The comparison's serialisation of the finished packet, where it made
    // one, is the packet (the module's stream is that serialisation too).
    if (!serialized.isEmpty()) {
        out.packet.assign(serialized.begin(), serialized.end());
        return kNoErr;
    }
    // The module may give its own form of the packet; without one the
    // toolkit's serialisation is written.
    out.packet = QVXmpForSave::PacketOf(module, iXmp.get());
    return kNoErr;
}

bool QVHFSSupplier::UpdateXmpForSave(_Xmp* xmp, QVXmpForSave::Packet packet, QByteArray* outPacket,
                                     XmpLanguages languages) {
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!module || !iAnpaInfo) return false;
    return QVXmpForSave::Update(*module, xmp, *iAnpaInfo, iExifInfo.get(), iAsset, packet,
                                outPacket, languages);
}

QVSaveOutcome QVHFSSupplier::TakeOutcome(NimbErr err) {
    QVSaveOutcome outcome = std::exchange(iOutcome, QVSaveOutcome());
    outcome.code = err;
    // A reason tells why a save failed; a write the system did not confirm
    // is news only of one that was done.
    if (err == kNoErr) outcome.reason.clear();
    // A refusal tells why, also where the writer that refused did not say.
    if (outcome.reason.isEmpty() && !QVSaveReason::IsToldByCode(err))
        outcome.reason = QVSaveReason::Refusal(err, iFile);
    outcome.unconfirmed = outcome.unconfirmed && err == kNoErr;
    if (err != kNoErr) outcome.notes.clear();
    return outcome;
}

NimbErr QVHFSSupplier::PutXmpIntoFile(int32_t saveType, int32_t iptcSaveType) {
    return QVToolkitCaptionSave::PutIntoFile(*this, saveType, iptcSaveType);
}

QVXmpPtr QVHFSSupplier::ReadCurrentXmp() {
    // The packet as the file holds it comes first: the toolkit's smart
    // handlers fold native tags (TIFF's own fields) into what they read,
    // which the save would then write back as if the user had set them.
    QVXmpPtr scanned = ReadXmpFromFile(iFile, kXmpReadScanPackets);
    if (scanned && SerializeXmp(scanned.get()) != EmptyPacket()) return scanned;
    QVXmpPtr smart = ReadXmpFromFile(iFile, kXmpReadOnlyXmp);
    return smart ? std::move(smart) : std::move(scanned);
}

bool QVHFSSupplier::XmpReachedFile(const QVFileIdentity& before) {
    // Each write the toolkit commits replaces the file.
    QVFileIdentity now;
    if (!iFile || !before.IsValid() || QVFileIdentity::FromPath(iFile->GetPath(), now) != kNoErr ||
        !now.ChangedSince(before))
        return false;
    QVXmpPtr written = ReadXmpFromFile(iFile, kXmpReadOnlyXmp);
    const QByteArray packet = SerializeXmp(written.get());
    return !packet.isEmpty() && packet != EmptyPacket();
}

NimbErr QVHFSSupplier::WriteIptc() {
    if (!iAnpaInfo) return kNoErr;
    // Over the IIM as the file's stream was read: a format supplier's
    // WriteMetaStreams replaces the resource whole.
    const Bytes* current = iMetaStreams ? iMetaStreams->GetStream(kMetaStreamIptc) : nullptr;
    const Bytes iim =
        IimForSave(current ? std::span<const uint8_t>(*current) : std::span<const uint8_t>());
    Bytes url;
    iAnpaInfo->WriteCopyrightUrl(url);
    return WriteMetaStreams(&iim, iAnpaInfo->IsCopyrightUrlChanged() ? &url : nullptr, nullptr,
                            nullptr, nullptr);
}

bool QVHFSSupplier::GetSidecarXmpAsset(QVAsset*& outAsset, bool extraRetain) {
    return QVSidecarAssetGuard::CloseSidecarAsset(iFile, outAsset, extraRetain);
}

namespace {
bool IsDone(NimbErr err) { return err == kNoErr || err == kErrSavedNotConfirmed; }
}  // namespace

NimbErr QVHFSSupplier::NoteWritten(NimbErr err, const std::optional<QVFileIdentity>& written) {
    if (IsDone(err) && written) iVersions.NoteOwnWrite(*written);
    return NoteUnconfirmed(err);
}

NimbErr QVHFSSupplier::NoteSidecarWritten(NimbErr err, const QVFileIdentity& written) {
    if (IsDone(err)) iSidecar.SetIdentity(written);
    return NoteUnconfirmed(err);
}

NimbErr QVHFSSupplier::NoteUnconfirmed(NimbErr err) {
    if (err != kErrSavedNotConfirmed) return err;
    iOutcome.unconfirmed = true;
    return kNoErr;
}

NimbErr QVHFSSupplier::CommitSidecarFirst(std::span<const uint8_t> packet,
                                          QVSidecarRestorePoint& point) {
    return NoteUnconfirmed(iSidecar.CommitFirst(packet, iFile, point));
}

NimbErr QVHFSSupplier::AfterPictureCommit(NimbErr pictureErr, QVSidecarRestorePoint& point) {
    if (!iSidecar.AfterPicture(IsDone(pictureErr), iFile, point))
        iOutcome.reason = QVSaveReason::PairSplit(GetSidecarPath(iFile));
    return pictureErr;
}

void QVHFSSupplier::PutPairDigest(QVXmpForSave& xmp, const Bytes* iim) {
    if (!iXmp && iPacketDropped) iXmp = ReadDroppedPacket();
    if (!iXmp) return;
    const QByteArray now = QVPairDigest::In(iXmp.get());
    const QByteArray after = iim ? QVPairDigest::Of(*iim) : QByteArray();
    // A packet that is written anyway takes the digest; an unchanged one is
    // written for it only when it names another IIM (the picture's IPTC
    // changes alone), which would read as a split pair.
    if (now == after || (!xmp.changed && now.isEmpty())) return;
    QVPairDigest::Put(iXmp.get(), after);
    xmp.changed = true;
    xmp.packet = QVXmpForSave::PacketOf(QVxmpWrapper::GetInstance(), iXmp.get());
}

bool QVHFSSupplier::IsSidecarSplitFromPicture(_Xmp* sidecar) {
    const QByteArray digest = QVPairDigest::In(sidecar);
    if (digest.isEmpty()) return false;
    // Only an IIM the picture holds can differ: a picture without one gives
    // no verdict.
    QVMetaStreams& streams = EnsureMetaStreams();
    if (!streams.GetStream(kMetaStreamIptc)) {
        OpenGuard guard(*this);
        ReadIptcStreams(streams);
    }
    const Bytes* iim = streams.GetStream(kMetaStreamIptc);
    return iim && QVPairDigest::Of(*iim) != digest;
}

void QVHFSSupplier::NoteCaptionRead() {
    if (!iVersions.NoteRead(iFile) || !iMetaStreams) return;
    for (int32_t kind : {kMetaStreamIptc, kMetaStreamUrl}) {
        iMetaStreams->SetStream(nullptr, kind, false);
        iMetaStreams->SetStreamRead(kind, false);
    }
}

QVAssetSupplier::Version QVHFSSupplier::VersionNow() const {
    Version version = QVAssetSupplier::VersionNow();
    if (iFile) version.sidecar = QVSupplierVersions::IdentityOf(GetSidecarPath(iFile));
    return version;
}

void QVHFSSupplier::TakeAgreedVersion(const Version& agreed) {
    QVAssetSupplier::TakeAgreedVersion(agreed);
    // A sidecar that was not there when the user agreed is none to compare.
    if (agreed.sidecar.IsValid())
        iSidecar.SetIdentity(agreed.sidecar);
    else
        iSidecar.ForgetIdentity();
}

void QVHFSSupplier::ReadSidecarForCaption() {
    iXmp = iSidecar.ReadForCaption(
        iFile, [this](_Xmp* sidecar) { return IsSidecarSplitFromPicture(sidecar); });
}

NimbErr QVHFSSupplier::CheckBaseIdentity() { return iVersions.CheckBase(iFile, iAnpaInfo.get()); }

bool QVHFSSupplier::IsFileAsRead() {
    return !iFile ||
           (CheckSidecarIdentity() == kNoErr && iVersions.IsFileAsRead(iFile, iAnpaInfo.get()));
}

NimbErr QVHFSSupplier::CheckSidecarIdentity() const { return iSidecar.CheckUnchanged(iFile); }

QVSaveOutcome QVHFSSupplier::Save() {
    SettleWaitingSave();
    iOutcome = {};
    const NimbErr err = SaveAnpaInfo();
    // A save that did not go through may have put its values into the XMP
    // object already (a file without a packet keeps the one it was read
    // with): the next save starts from the file again, as this one did.
    if (err != kNoErr) iXmp.reset();
    QVSaveOutcome outcome = TakeOutcome(err);
    if (iSaveLater) {
        // What the save knew so far goes with the outcome still to come.
        auto later = std::exchange(iSaveLater, nullptr);
        later->KnownSoFar(std::move(outcome));
        outcome = QVSaveOutcome();
        outcome.later = std::move(later);
    }
    return outcome;
}

std::shared_ptr<QVSaveLater> QVHFSSupplier::WaitForGroupCommit() {
    iSaveWaits = true;
    return iSaveLater = std::make_shared<QVSaveLater>();
}

void QVHFSSupplier::SettleLater(QVSaveLater& later, NimbErr err) {
    iSaveWaits = false;
    if (err != kNoErr) iXmp.reset();
    later.Settle(TakeOutcome(err));
}

void QVHFSSupplier::SettleWaitingSave() {
    if (!iSaveWaits) return;
    if (QVSaveBatch* batch = QVSaveBatch::Current()) (void)batch->CommitGroup();
}

QVSaveOutcome QVHFSSupplier::SaveAs(NimbPtr<NimbFile> target) {
    SettleWaitingSave();
    if (!iFile || !target) return QVSaveOutcome::Failed(kErrNotOpen);
    // Another name of this very file (a hard link, a symbolic link, a path
    // through other folders) is no new file: copying onto it would split
    // the two names. The edits go into the file itself.
    if (iFile->IsSameFile(*target)) return Save();
    // The copy carries the file as it is now; the edits must be based on it.
    if (NimbErr busy = CheckBaseIdentity(); busy != kNoErr) return QVSaveOutcome::Failed(busy);

    NimbErr err;
    {
        OpenGuard guard(*this);
        // The copy is made beside the target and renamed into place, so an
        // existing target is only replaced by a complete copy.
        err = CopyFileByPath(iFile->GetPath(), target->GetPath(), false);
    }
    if (err != kNoErr)
        return QVSaveOutcome::Failed(
            err, NimbLocalizer::Localize(
                     "$$$/QVHFSSupplier::MsgSaveAs=The file could not be copied to the new name."));
    // The asset hands this supplier a copy of the new file object. The notice
    // of the change is posted, not sent: it reaches the editor that asked
    // only after the save, which it then knows as its own (sent at once, it
    // asked the user mid-save whether to drop the edits being saved).
    if (iAsset)
        iAsset->ChangeFile(target.release(), true);
    else
        SetFile(std::move(target), true);
    // The copy is our own write: the new file is the version the save builds on.
    SetBaseIdentity(iFile ? QVSupplierVersions::IdentityOf(iFile->GetPath()) : QVFileIdentity());
    iSidecar.ForgetIdentity();
    return Save();
}

bool QVHFSSupplier::CanSave() const { return true; }
bool QVHFSSupplier::CanWriteIptc() const { return false; }

bool QVHFSSupplier::HoldsNoCaption(NimbWString& outKind, bool* outNoPicture) const {
    outKind.clear();
    if (outNoPicture) *outNoPicture = false;
    if (!iFile || iFile->IsFolder() || IsOwnSidecar(iFile)) return false;
    const QByteArray path = GetXmpFilePath(iFile);
    int fd = -1;
    struct stat st {};
    // A file that cannot be opened is the write's to report.
    if (QVSafeOpen::ForReading(path, fd, st) != kNoErr) return false;
    std::array<uint8_t, QVFormatSniff::kHeadBytes> head{};
    const size_t length = size_t(std::min<uint64_t>(uint64_t(st.st_size), head.size()));
    const bool read = ReadFullyAt(fd, head.data(), length, 0) == kNoErr;
    (void)QVFileLayer::Get().Close(fd);
    if (!read) return false;
    const std::span<const uint8_t> bytes(head.data(), length);
    // The same decision the supplier choice and the XMP read took; a
    // damaged picture is no other kind of file, and its save says what
    // is wrong with it.
    if (QVFormatSniff::OfHead(bytes, uint64_t(st.st_size)) != 0 ||
        QVFormatSniff::StartsLikePicture(bytes))
        return false;
    outKind = QString::fromLatin1(QVFormatSniff::OtherKindOfHead(bytes));
    if (outNoPicture) *outNoPicture = true;
    // A packet the file holds is updated in place, as in an XMP file.
    QByteArray packet;
    return QVXmpBridgeScan::FindLastPacket(path, packet) != kNoErr || packet.isEmpty();
}
bool QVHFSSupplier::CanSaveAs() const { return false; }

// ---- Companion text ----

NimbErr QVHFSSupplier::OpenCompanionTextFile(std::unique_ptr<Bytes>& outStream) {
    return QVCompanionText::Read(iFile, outStream);
}

bool QVHFSSupplier::HasCompanionCaption() {
    std::unique_ptr<Bytes> stream;
    if (OpenCompanionTextFile(stream) != kNoErr || !stream) return false;
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    return record->ReadIIM(*stream) == kNoErr;
}

// ---- Format hooks ----

NimbErr QVHFSSupplier::DeleteIptc() { return kNoErr; }
void QVHFSSupplier::ReadIptcStreams(QVMetaStreams&) {}
int32_t QVHFSSupplier::ReservedQuery() { return 0; }
void QVHFSSupplier::ReadAllMetaStreams(QVMetaStreams&) {}
void QVHFSSupplier::ReadThumbnailStream(QVMetaStreams&) {}
void QVHFSSupplier::LoadExifInfo(QVMetaStreams&) {}
NimbErr QVHFSSupplier::WriteMetaStreams(const Bytes*, const Bytes*, const Bytes*, const Bytes*,
                                        QVExifInfo*) {
    return kNoErr;
}
NimbErr QVHFSSupplier::SaveWithRequest(QVSaveRequest&) { return kNoErr; }
void QVHFSSupplier::MetaStreamsRead() {}
void QVHFSSupplier::DumpXmp(const NimbWString&) {}
NimbErr QVHFSSupplier::WriteThumbnailToFile(const NimbPixMap*) { return kNoErr; }
NimbPtr<NimbPixMap> QVHFSSupplier::GetPreviewFromFile(QVSize&) { return nullptr; }
NimbErr QVHFSSupplier::WritePreviewToFile(const NimbPixMap*) { return kNoErr; }
