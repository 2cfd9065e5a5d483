#include "assets/QVHFSSupplier.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "assets/QVAsset.h"
#include "assets/QVContainerExifCaption.h"
#include "assets/QVDecodeBudget.h"
#include "assets/QVFirstError.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSaveLater.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSidecarListing.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridgeCheck.h"
#include "assets/QVXmpBridgeScan.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVIimLimits.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVPsdResources.h"
#include "formats/QVSaveRequest.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVTempCleaner.h"
#include "foundation/QVTextEncoding.h"
#include "foundation/QVWriteAccess.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVHFSSupplier, QVAssetSupplier)

namespace {

// How much of a file's head and tail is searched for a packet to decide
// whether the XMP module was needed for a read.
constexpr uint64_t kXmpNoteScanBytes = uint64_t(1) << 20;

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
    iSidecarRead = false;
    iXmpFileFormat = 0;
    iXmpFileFormatKnown = false;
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
    if (!iFile) return {};
    const QDateTime time = iFile->GetCreationTime();
    return time.isValid()
               ? QLocale::system().toString(time.toLocalTime().date(), QLocale::ShortFormat)
               : NimbWString();
}

NimbWString QVHFSSupplier::GetModificationDateString() const {
    if (!iFile) return {};
    const QDateTime time = iFile->GetModificationTime();
    return time.isValid()
               ? QLocale::system().toString(time.toLocalTime().date(), QLocale::ShortFormat)
               : NimbWString();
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
    QVByteReader reader(stream);
    uint32_t format = 0, width = 0, height = 0, rowBytes = 0, totalSize = 0, compressedSize = 0;
    uint16_t bitsPerPixel = 0, planes = 0;
    if (!reader.ReadU32(format, true) || !reader.ReadU32(width, true) ||
        !reader.ReadU32(height, true) || !reader.ReadU32(rowBytes, true) ||
        !reader.ReadU32(totalSize, true) || !reader.ReadU32(compressedSize, true) ||
        !reader.ReadU16(bitsPerPixel, true) || !reader.ReadU16(planes, true))
        return nullptr;
    // The stated length is cut to what the stream holds.
    const size_t length = std::min<size_t>(compressedSize, reader.Remaining());
    std::span<const uint8_t> jpeg;
    if (!reader.ReadSpan(length, jpeg)) return nullptr;
    auto picture = MakeNimb<NimbPixMap>();
    if (DecodeJpegToPicture(jpeg, *picture) != kNoErr) return nullptr;
    return picture;
}

std::unique_ptr<QVAssetSupplier::Bytes> QVHFSSupplier::CreateIrbThumbnailStream(
    const NimbPixMap* picture) {
    if (!picture || picture->IsNull()) return nullptr;
    const QImage image = picture->GetImage().convertToFormat(QImage::Format_RGB888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kIrbThumbnailQuality);
    if (!writer.write(image) || jpeg.isEmpty()) return nullptr;

    // The resource describes the picture as 24-bit RGB, as Photoshop writes it.
    constexpr uint32_t kDepth = 24;
    const uint32_t width = uint32_t(image.width());
    const uint32_t height = uint32_t(image.height());
    const uint32_t rowBytes = (width * kDepth + 31) / 32 * 4;
    auto out = std::make_unique<Bytes>();
    auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
    };
    auto put16 = [&out](uint16_t v) {
        out->push_back(uint8_t(v >> 8));
        out->push_back(uint8_t(v));
    };
    put32(1);
    put32(width);
    put32(height);
    put32(rowBytes);
    put32(rowBytes * height);
    put32(uint32_t(jpeg.size()));
    put16(uint16_t(kDepth));
    put16(1);
    out->insert(out->end(), jpeg.begin(), jpeg.end());
    return out;
}

// ---- Caption reading ----

QVAnpaInfo* QVHFSSupplier::GetAnpaInfo() {
    if (iAnpaInfo) return iAnpaInfo.get();
    HeadHoldGuard hold(*this);
    NoteCaptionRead();
    iAnpaInfo = MakeNimb<QVAnpaInfo>();
    (void)iAnpaInfo->Init();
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
    // Without the XMP module the caption reads as it always did.
    if (module) FillCaptionFromExif();
    RememberShownExifFields();
    // What the caption shows now is what a save compares with.
    iAnpaInfo->NoteValuesShown();
    NoteSplitSidecarValues();
    return iAnpaInfo.get();
}

bool QVHFSSupplier::ReadAnpaFromIptc() { return ReadAnpaFromMetaStreams(); }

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
    if (iSidecarRead || XmpHasProperties(iXmp.get())) return true;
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
    RememberShownExifFields();
    iAnpaInfo->NoteValuesShown();
    NoteSplitSidecarValues();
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

QVCaptionStatus QVHFSSupplier::GetCaptionStatus() {
    if (iCaptionStatus == QVCaptionStatus::kUnknown) iCaptionStatus = ComputeCaptionStatus();
    return iCaptionStatus;
}

void QVHFSSupplier::SetCaptionStatus(QVCaptionStatus status) { iCaptionStatus = status; }

QVCaptionStatus QVHFSSupplier::ComputeCaptionStatus() {
    const QVAnpaInfo* record = GetAnpaInfo();
    if (!record) return QVCaptionStatus::kNone;
    if (record->IsCreatorToolQuorvel()) return QVCaptionStatus::kByQuorvel;
    // The record always exists; a file without any caption has none to mark.
    const bool hasCaption = record->IsIptcRead() || record->HasTextRead() ||
                            !record->GetCaption().isEmpty() || !record->GetHeadline().isEmpty();
    return hasCaption ? QVCaptionStatus::kByOthers : QVCaptionStatus::kNone;
}

// ---- Caption saving ----

QVHFSSupplier::SidecarAssetGuard::SidecarAssetGuard(QVHFSSupplier& supplier) {
    if (supplier.iSidecarRead) wasOpen = supplier.GetSidecarXmpAsset(asset, true);
}

QVHFSSupplier::SidecarAssetGuard::~SidecarAssetGuard() {
    if (!asset) return;
    if (written) asset->ReloadAnpaInfo();
    if (wasOpen) (void)asset->OpenFile();
    (void)asset->Release();
}

NimbErr QVHFSSupplier::SaveAnpaInfo() {
    if (!iAnpaInfo) return kNoErr;
    OpenGuard guard(*this);

    SidecarAssetGuard sidecarGuard(*this);

    QVSavePlan::Facts facts = QVSavePlan::Gather(iAsset, CanWriteIptc(), iSidecarRead);
    facts.fileIsPicture = !IsMisnamedPicture();
    const QVSavePlan plan = QVSavePlan::Make(facts);
    if (plan.IsRefused()) {
        iSaveFailureReason = plan.GetReason();
        return plan.GetRefusal();
    }
    const QVSaveRequest& request = plan.GetRequest();
    if (NothingToSave(request)) return kNoErr;
    // Nothing is written when another program changed the file or its sidecar
    // since the caption was read: writing the old record back would undo that.
    if (NimbErr err = CheckBaseIdentity(); err != kNoErr) return err;
    if (iSidecarRead) {
        if (NimbErr err = CheckSidecarIdentity(); err != kNoErr) return err;
    }

    QVFirstError result;
    // No road removes the Exif record of these files: under the mode that
    // removes Exif the tags they have follow the caption, as a TIFF's do.
    iSaveExifCaption =
        request.exifAction == kSaveActionRemove ? plan.GetTiffCaption() : plan.GetExifCaption();
    if (request.xmpAction == kSaveActionWrite)
        result.Keep(SaveXmp(plan.GetSaveType(), plan.GetIptcSaveType(), sidecarGuard.written));
    else if (request.iptcAction == kSaveActionWrite)
        // Without the XMP module IPTC is written on its own; the file's XMP
        // stays as it is.
        result.Keep(WriteIptc());
    // The generic file's Exif is the toolkit's to carry; a format supplier
    // writes its own (SaveExif).
    if (request.exifAction != kSaveActionKeep) result.Keep(SaveExif());
    if (result.Get() == kNoErr) {
        NoteValuesSaved();
        // A field set back to what it was read as is a change the Exif tags
        // must follow too.
        if (iShownExifRecord) RememberShownExifFields();
    }
    return result.Get();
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
    if (fields.isEmpty()) return {};
    return QStringLiteral(
               "The picture holds several IPTC blocks that give %1 different values; a save "
               "would keep only one of them.")
        .arg(fields.join(QStringLiteral(", ")));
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

QVAssetSupplier::Bytes QVHFSSupplier::IimForSave(std::span<const uint8_t> current, bool withXmp,
                                                 bool keepUntouched) {
    Bytes iim;
    if (!iAnpaInfo) return iim;
    (void)iAnpaInfo->WriteIIMForSave(current, iim, !withXmp, keepUntouched);
    for (const QString& name : iAnpaInfo->GetCutFields())
        if (!iCutFields.contains(name)) iCutFields.append(name);
    return iim;
}

NimbErr QVHFSSupplier::BuildXmpForSave(
    const std::function<QVXmpPtr(XmpLanguages& languages)>& readFile, XmpForSave& out) {
    out = {};
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!module || !iAnpaInfo) return kErrUnsupported;
    // The sidecar read before is read again, as a regular file of capped
    // size only: one that no longer reads was put there since, and writing
    // over it would lose what it holds.
    ForgetXmpParseRefusal();
    XmpLanguages languages = XmpLanguages::kAny;
    QVXmpPtr current = iSidecarRead ? ReadSidecarXmp(iFile) : readFile(languages);
    // A packet is there that the toolkit cannot parse (the sidecar's, or the
    // file's however the supplier reads it): a new packet written in its
    // place would lose everything it holds.
    const int32_t refused =
        LastXmpParseRefusal() != 0 ? LastXmpParseRefusal() : iSidecarParseRefusal;
    if (refused != 0) {
        iSaveFailureReason = XmpParseRefusalReason(refused);
        return kErrCorrupt;
    }
    if (!current && iSidecarRead) return kErrFileBusy;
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
    out.changed = UpdateXmpForSave(iXmp.get(), XmpPacket::kReadFrom, &serialized, languages);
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
    // toolkit's serialisation is written (made only then: a serialisation
    // walks the whole tree).
    if (std::unique_ptr<Bytes> stream = module->XmpToStream(iXmp.get());
        stream && !stream->empty()) {
        out.packet = std::move(*stream);
    } else {
        const QByteArray after = SerializeXmp(iXmp.get());
        out.packet.assign(after.begin(), after.end());
    }
    return kNoErr;
}

namespace {

// The value of a packet's simple xmp:CreatorTool that setting it again gives
// back unchanged (the toolkit turns control characters into spaces as it sets
// a value); none otherwise.
std::optional<std::string> ReplaceableCreatorTool(_Xmp* xmp) {
    XmpStringPtr value = xmp_string_new();
    uint32_t options = 0;
    std::optional<std::string> out;
    if (xmp_get_property(xmp, NS_XAP, "CreatorTool", value, &options) &&
        !(options & XMP_PROP_COMPOSITE_MASK)) {
        const std::string_view text = xmp_string_cstr(value);
        if (std::ranges::none_of(text, [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte == 0x7F || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r');
            }))
            out = std::string(text);
    }
    xmp_string_free(value);
    return out;
}

}  // namespace

bool QVHFSSupplier::UpdateXmpForSave(_Xmp* xmp, XmpPacket packet, QByteArray* outPacket,
                                     XmpLanguages languages) {
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!module || !iAnpaInfo || !xmp) return false;
    const bool nameTool = QVSaveOptionsPrefs2::GetWriteCreatorTool();
    // A packet that names a program already names ours in the same place
    // before the comparison: both serialisations carry it, so they differ
    // exactly when the caption changed the packet, and the second is the
    // packet to write. A packet left unchanged gets its own name back.
    const std::optional<std::string> formerTool =
        nameTool && outPacket ? ReplaceableCreatorTool(xmp) : std::nullopt;
    const bool named = formerTool && xmp_set_property(xmp, NS_XAP, "CreatorTool",
                                                      QVAnpaInfo::kServiceIdentifier, 0);
    const QByteArray before = SerializeXmp(xmp, languages);
    if (packet == XmpPacket::kFurther)
        module->WriteChangedAnpaToXmp(xmp, *iAnpaInfo);
    else
        module->WriteAnpaToXmp(xmp, *iAnpaInfo, iExifInfo.get(), iAsset);
    // A packet that held no other language than x-default holds none after
    // a module that writes none: its second serialisation needs no walk
    // for one either (a walk costs more than the serialisation itself).
    const bool onlyDefault = (languages == XmpLanguages::kOnlyDefault ||
                              LanguagesOfPacket(before) == XmpLanguages::kOnlyDefault) &&
                             module->WritesOnlyDefaultLanguage();
    QByteArray after =
        SerializeXmp(xmp, onlyDefault ? XmpLanguages::kOnlyDefault : XmpLanguages::kAny);
    if (after.isEmpty() || after == before) {
        if (named) (void)xmp_set_property(xmp, NS_XAP, "CreatorTool", formerTool->c_str(), 0);
        return false;
    }
    // The packet that changes names the program that changed it, where the
    // user wants that.
    if (nameTool && !named) {
        (void)xmp_set_property(xmp, NS_XAP, "CreatorTool", QVAnpaInfo::kServiceIdentifier, 0);
        return true;
    }
    if (outPacket) *outPacket = std::move(after);
    return true;
}

QVSaveOutcome QVHFSSupplier::TakeOutcome(NimbErr err) {
    QVSaveOutcome outcome;
    outcome.code = err;
    if (err != kNoErr) outcome.reason = iSaveFailureReason;
    outcome.unconfirmed = err == kNoErr && iSaveUnconfirmed;
    outcome.cutFields = iCutFields;
    iSaveFailureReason.clear();
    iSaveUnconfirmed = false;
    iCutFields.clear();
    return outcome;
}

NimbErr QVHFSSupplier::SaveXmp(int32_t saveType, int32_t iptcSaveType, bool& sidecarWritten) {
    QVFirstError result;
    XmpForSave xmp;
    if (NimbErr err = BuildXmpForSave([this](XmpLanguages&) { return ReadCurrentXmp(); }, xmp);
        err != kNoErr)
        return err;

    // A file that takes no native IPTC gets none (writing it would still
    // mark the record as this program's).
    if (saveType == QVSaveOptionsPrefs2::kSaveAlsoIptc &&
        iptcSaveType == QVSaveOptionsPrefs2::kSaveIptcAll && CanWriteIptc())
        result.Keep(WriteIptc());

    // The toolkit rewrites native metadata whenever it writes a file, so it
    // is asked to write only when the packet itself changed.
    if (xmp.changed) {
        const bool ownSidecar = IsOwnSidecar(iFile);
        SidecarRestorePoint point;
        if (iSidecarRead) {
            NimbErr sidecar = CheckSidecarIdentity();
            if (sidecar == kNoErr) {
                const QByteArray text = SerializeXmp(iXmp.get());
                sidecar = ownSidecar ? NoteSidecarWritten(WriteSidecarXmp(iXmp.get(), iFile))
                                     : CommitSidecarFirst(
                                           {reinterpret_cast<const uint8_t*>(text.constData()),
                                            size_t(text.size())},
                                           point);
            }
            result.Keep(sidecar);
            // An XMP file written as its own sidecar is the file written.
            if (ownSidecar && sidecar == kNoErr) (void)NoteWritten(kNoErr);
            sidecarWritten = !ownSidecar && point.IsSidecarWritten();
        }
        // The picture is written only once its sidecar holds the packet.
        if (!ownSidecar && result.Get() == kNoErr)
            result.Keep(AfterPictureCommit(WriteXmpWithRetries(saveType, iptcSaveType), point));
    }
    // IPTC goes only once the caption is safe in XMP; else the file would
    // keep no caption at all.
    if (saveType == QVSaveOptionsPrefs2::kSaveDeleteIptc && result.Get() == kNoErr)
        result.Keep(DeleteIptc());
    return result.Get();
}

namespace {

// The kind of file as the user knows it ("JPEG", "PNG", "Photoshop"), from
// the toolkit's format code, else the name's extension.
NimbWString FileKindName(uint32_t format, const NimbFile* file) {
    const char code[4] = {char(format >> 24), char(format >> 16), char(format >> 8), char(format)};
    QString name = QString::fromLatin1(code, 4).trimmed();
    // The toolkit names a file it does not know with blanks.
    if (name.isEmpty() || !name.at(0).isLetter())
        name = file ? file->GetExtension().toUpper() : NimbWString();
    return name == QLatin1String("PSD") ? QStringLiteral("Photoshop") : name;
}

// The refusal of a write that the program's own checks around the toolkit,
// or a file operation, stopped with `err`, in words.
NimbWString OwnXmpWriteReason(NimbErr err, uint32_t format, const NimbFile* file) {
    const char* why = nullptr;
    switch (QVXmpBridgeCheck::LastFinding()) {
        case QVXmpBridgeCheck::Finding::kPacketRefused:
            why =
                "$$$/QVHFSSupplier::WhyPacketRefused=its XMP cannot be read safely (it nests "
                "too deeply or is not closed), so a save would write over it";
            break;
        case QVXmpBridgeCheck::Finding::kOriginalDamaged:
            why =
                "$$$/QVHFSSupplier::WhyOriginalDamaged=the structure of this ^2 file runs past "
                "its end, so its image cannot be checked after the write";
            break;
        case QVXmpBridgeCheck::Finding::kCopyUnreadable:
            why =
                "$$$/QVHFSSupplier::WhyCopyUnreadable=the ^2 file the XMP Toolkit wrote could "
                "not be read back";
            break;
        case QVXmpBridgeCheck::Finding::kImageChanged:
            why =
                "$$$/QVHFSSupplier::WhyImageChanged=the XMP Toolkit changed the image data of "
                "this ^2 file";
            break;
        case QVXmpBridgeCheck::Finding::kPacketDiffers:
            why =
                "$$$/QVHFSSupplier::WhyPacketDiffers=the ^2 file the XMP Toolkit wrote does not "
                "hold the XMP as it was given";
            break;
        case QVXmpBridgeCheck::Finding::kPassed:
            break;
    }
    NimbWString words;
    if (why)
        words = NimbLocalizer::Localize(why);
    else if (err == kErrUnsupported)
        words = NimbLocalizer::Localize(
            "$$$/QVHFSSupplier::WhyNoXmpHandler=the XMP Toolkit writes no XMP into this ^2 file");
    else
        words = ErrorReasonText(err);
    if (words.isEmpty()) words = ErrorCodeText(err);
    words.replace(QStringLiteral("^2"), FileKindName(format, file));
    return NimbLocalizer::Localize(
               "$$$/QVHFSSupplier::MsgXmpNotWritten=The caption of \"^0\" "
               "was not saved: ^1. The file was left as it was.")
        .replace(QStringLiteral("^1"), words)
        .replace(QStringLiteral("^0"), file ? file->GetName() : NimbWString());
}

}  // namespace

NimbErr QVHFSSupplier::WriteXmpWithRetries(int32_t saveType, int32_t iptcSaveType) {
    const NimbErr err = TryXmpWrites(saveType, iptcSaveType);
    if (err == kNoErr) return err;
    if (LastXmpError() != int32_t(err)) {
        // The writers below may have said why already (a damaged legacy chunk).
        if (iSaveFailureReason.isEmpty())
            iSaveFailureReason = OwnXmpWriteReason(err, GetCachedXmpFileFormat(), iFile);
        return err;
    }
    // A number of the toolkit's own means nothing to the user: the save
    // answers with the program's code and says in words what went wrong.
    const bool format = IsXmpFormatError(err) || err == ToNimbErr(kXmpErrRetryAfterIptc) ||
                        err == ToNimbErr(kXmpErrRetryAfterExif);
    iSaveFailureReason =
        NimbLocalizer::Localize(
            format ? "$$$/QVHFSSupplier::MsgToolkitFormat=The caption of \"^0\" was not saved: "
                     "the XMP Toolkit does not accept the structure of this ^2 file (its error "
                     "^1). The file was left as it was."
                   : "$$$/QVHFSSupplier::MsgToolkitFailed=The caption of \"^0\" was not saved: "
                     "the XMP Toolkit failed while writing this ^2 file (its error ^1). The file "
                     "was left as it was.")
            .replace(QStringLiteral("^0"), iFile ? iFile->GetName() : NimbWString())
            .replace(QStringLiteral("^1"), QString::number(int32_t(err)))
            .replace(QStringLiteral("^2"), FileKindName(GetCachedXmpFileFormat(), iFile));
    return format ? kErrCorrupt : kErrXmpException;
}

NimbErr QVHFSSupplier::TryXmpWrites(int32_t saveType, int32_t iptcSaveType) {
    NimbErr err = PutXmpIntoFile(saveType, iptcSaveType);
    if (err == kXmpErrRetryAfterIptc) {
        const NimbErr iptc = WriteIptc();
        if (iptc != kNoErr) return iptc;
        err = PutXmpIntoFile(saveType, iptcSaveType);
    }
    if (err == kXmpErrRetryAfterExif && iExifInfo && iExifInfo->IsModified()) {
        const NimbErr exif = WriteExifInfo();
        if (exif != kNoErr) return exif;
        err = PutXmpIntoFile(saveType, iptcSaveType);
    }
    // Last try, only when the toolkit's handler did not understand the
    // file: update the packet in place by packet scanning, which is how the
    // XMP-only type opens the file. A failed write or a written copy that
    // did not check out is the save's answer; the original is untouched.
    const bool formatError = IsXmpFormatError(err) || err == ToNimbErr(kXmpErrRetryAfterIptc) ||
                             err == ToNimbErr(kXmpErrRetryAfterExif);
    if (err != kNoErr && !formatError) return err;
    if (err != kNoErr) err = PutXmpIntoFile(QVSaveOptionsPrefs2::kSaveXmpOnly, iptcSaveType);
    if (err != kNoErr) return err;
    // With a sidecar the caption is kept there even when the file takes no XMP.
    if (!iSidecarRead && !XmpReachedFile()) return kErrUnsupported;
    return kNoErr;
}

namespace {

// The packet for the toolkit's write of a Photoshop document: the toolkit
// brings the document's copyright flag (0x040A) and URL (0x040B) in line
// with xmpRights:Marked and xmpRights:WebStatement, deleting each resource
// whose property the packet lacks. Such a property is taken from the
// resource first, so the document keeps both as they are. Null when the
// packet needs nothing.
QVXmpPtr WithPhotoshopRights(_Xmp* xmp, const NimbFile& file) {
    NimbPtr<QVImageResourceBlock> resources = QVPsdResources::Read(file.GetPath());
    if (!xmp || !resources) return nullptr;
    const std::optional<QVAssetSupplier::Bytes> flag =
        resources->GetResourceStream(QVPsdResources::kCopyrightFlagId);
    const std::optional<QVAssetSupplier::Bytes> url = resources->GetUrl();
    const bool addFlag =
        flag && flag->size() == 1 && !xmp_has_property(xmp, NS_XAP_RIGHTS, "Marked");
    const bool addUrl = url && !xmp_has_property(xmp, NS_XAP_RIGHTS, "WebStatement");
    if (!addFlag && !addUrl) return nullptr;
    QVXmpPtr copy(xmp_copy(xmp));
    if (!copy) return nullptr;
    if (addFlag)
        (void)xmp_set_property_bool(copy.get(), NS_XAP_RIGHTS, "Marked", (*flag)[0] != 0, 0);
    if (addUrl) {
        const QByteArray text =
            WStringFromAnsi(
                std::string_view(reinterpret_cast<const char*>(url->data()), url->size()))
                .toUtf8();
        (void)xmp_set_property(copy.get(), NS_XAP_RIGHTS, "WebStatement", text.constData(), 0);
    }
    return copy;
}

}  // namespace

NimbErr QVHFSSupplier::PutXmpIntoFile(int32_t saveType, int32_t iptcSaveType) {
    // The toolkit replaces the file by its name: the last check is here.
    if (NimbErr err = CheckBaseIdentity(); err != kNoErr) return err;
    QVXmpPtr photoshop;
    if (iFile && GetCachedXmpFileFormat() == FourCC("PSD "))
        photoshop = WithPhotoshopRights(iXmp.get(), *iFile);
    // The toolkit leaves the Exif record of these files, and a PNG's legacy
    // profile chunks, as they were: the changed caption fields go into the
    // toolkit's copy before its commit.
    QVXmpCopyPatch exif;
    if (iAnpaInfo && iShownExifRecord)
        exif = [this](const QByteArray& copy) {
            std::string damaged;
            const NimbErr err = QVContainerExifCaption::PutChangedIntoCopy(
                copy, *iAnpaInfo, ShownExifFields(), iSaveExifCaption,
                // the caption was not read from the chunk: what the user
                // left keeps the chunk's bytes
                [this](std::span<const uint8_t> current) {
                    return IimForSave(current, true, true);
                },
                &damaged);
            if (err != kNoErr && !damaged.empty())
                iSaveFailureReason =
                    NimbLocalizer::Localize(
                        "$$$/QVHFSSupplier::MsgLegacyChunkDamaged=The caption of \"^0\" was not "
                        "saved: a legacy text chunk of the picture (\"^1\") is damaged, and its "
                        "old caption would stay. The file was left as it was.")
                        .replace(QStringLiteral("^0"), iFile ? iFile->GetName() : NimbWString())
                        .replace(QStringLiteral("^1"), QString::fromStdString(damaged));
            return err;
        };
    return NoteWritten(WriteXmpToFile(photoshop ? photoshop.get() : iXmp.get(), iFile, saveType,
                                      iptcSaveType, exif));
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

bool QVHFSSupplier::XmpReachedFile() {
    QVXmpPtr written = ReadXmpFromFile(iFile, kXmpReadOnlyXmp);
    const QByteArray packet = SerializeXmp(written.get());
    return !packet.isEmpty() && packet != EmptyPacket();
}

NimbErr QVHFSSupplier::WriteIptc() {
    if (!iAnpaInfo) return kNoErr;
    // Over the IIM as the file's stream was read: a format supplier's
    // WriteMetaStreams replaces the resource whole.
    const Bytes* current = iMetaStreams ? iMetaStreams->GetStream(kMetaStreamIptc) : nullptr;
    const Bytes iim = IimForSave(
        current ? std::span<const uint8_t>(*current) : std::span<const uint8_t>(), false);
    Bytes url;
    iAnpaInfo->WriteCopyrightUrl(url);
    return WriteMetaStreams(&iim, iAnpaInfo->IsCopyrightUrlChanged() ? &url : nullptr, nullptr,
                            nullptr, nullptr);
}

bool QVHFSSupplier::GetSidecarXmpAsset(QVAsset*& outAsset, bool extraRetain) {
    outAsset = nullptr;
    // An XMP file is its own sidecar: its asset is this supplier's own.
    if (!iFile || IsOwnSidecar(iFile)) return false;
    const NimbFile sidecar(GetSidecarPath(iFile));
    QVAsset* asset = nullptr;
    // Only an asset that exists can hold the sidecar open or show its
    // caption; none is made just to be asked.
    if (!QVAsset::FindAsset(sidecar, &asset) || !asset) return false;
    asset->Retain();
    if (extraRetain) asset->Retain();
    bool wasOpen = false;
    if (asset->IsFileOpen()) {
        (void)asset->CloseFile();
        wasOpen = true;
    }
    if (!asset->Release()) outAsset = asset;
    return wasOpen;
}

namespace {

// The identity of what is under the path now; invalid when there is nothing.
QVFileIdentity IdentityOf(const NimbWString& path) {
    QVFileIdentity identity;
    if (path.isEmpty() || QVFileIdentity::FromPath(path, identity) != kNoErr) return {};
    return identity;
}

NimbErr CheckUnchanged(const NimbWString& path, const QVFileIdentity& base) {
    if (!base.IsValid()) return kNoErr;
    return IdentityOf(path).ChangedSince(base) ? kErrFileBusy : kNoErr;
}

bool IsDone(NimbErr err) { return err == kNoErr || err == kErrSavedNotConfirmed; }

}  // namespace

NimbErr QVHFSSupplier::NoteWritten(NimbErr err) {
    if (IsDone(err) && iFile) SetBaseIdentity(IdentityOf(iFile->GetPath()));
    if (err != kErrSavedNotConfirmed) return err;
    iSaveUnconfirmed = true;
    return kNoErr;
}

NimbErr QVHFSSupplier::NoteSidecarWritten(NimbErr err) {
    if (IsDone(err)) Hold(iSidecarIdentity, IdentityOf(GetSidecarPath(iFile)));
    if (err != kErrSavedNotConfirmed) return err;
    iSaveUnconfirmed = true;
    return kNoErr;
}

QVHFSSupplier::SidecarRestorePoint::~SidecarRestorePoint() {
    if (!iKept.isEmpty()) (void)QVFileLayer::Get().Unlink(iKept.constData());
}

bool QVHFSSupplier::SidecarRestorePoint::Keep(const NimbFile* file) {
    if (!file || !iKept.isEmpty()) return false;
    // A sidecar that is a symbolic link is written through to the file it
    // names, so that file is the one kept.
    const QFileInfo sidecar(GetSidecarPath(file));
    const QString real = sidecar.canonicalFilePath();
    if (real.isEmpty()) return false;
    iSidecar = QFile::encodeName(real);
    // The cleaner runs before the link is made, never after: the sidecar's
    // own rewrite would otherwise find the kept version unlocked and take it
    // for a killed save's leftover.
    QVTempCleaner::RemoveStaleTempsOnce(QFileInfo(real).path());
    const QByteArray folder = QFile::encodeName(QFileInfo(real).path());
    // A free temporary name of ours beside the sidecar (a hard link stays on
    // its volume); the link never replaces a name that is taken.
    for (int n = 1; n <= kMaxRestoreNames; ++n) {
        const QByteArray name = folder + '/' + kRestoreBaseName + QByteArray::number(n) + ".xmp";
        if (QVFileLayer::Get().Link(iSidecar.constData(), name.constData(), 0) == 0) {
            iKept = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

NimbErr QVHFSSupplier::SidecarRestorePoint::Restore() {
    if (iKept.isEmpty()) return kErrNotOpen;
    if (QVFileLayer::Get().Rename(iKept.constData(), iSidecar.constData()) != 0)
        return QVFileLayer::ErrorOf(errno);
    iKept.clear();
    return kNoErr;
}

NimbErr QVHFSSupplier::CommitSidecarFirst(std::span<const uint8_t> packet,
                                          SidecarRestorePoint& point) {
    (void)point.Keep(iFile);
    const NimbErr err = NoteSidecarWritten(WriteXmpPacketFile(packet, iFile));
    if (err == kNoErr) point.MarkSidecarWritten();
    return err;
}

NimbErr QVHFSSupplier::AfterPictureCommit(NimbErr pictureErr, SidecarRestorePoint& point) {
    if (!point.IsSidecarWritten()) return pictureErr;
    if (IsDone(pictureErr)) {
        iSidecarSplit = false;
        return pictureErr;
    }
    if (point.Restore() == kNoErr) {
        // Our own rename: the sidecar is again the version the edits were read from.
        Hold(iSidecarIdentity, IdentityOf(GetSidecarPath(iFile)));
        return pictureErr;
    }
    iSaveFailureReason =
        NimbLocalizer::Localize(
            "$$$/QVHFSSupplier::MsgPairSplit=The picture could not be saved, but its XMP "
            "sidecar file \"^0\" already holds the new caption. The picture keeps its "
            "caption, and the next save writes both again.")
            .replace(QStringLiteral("^0"), QDir::toNativeSeparators(GetSidecarPath(iFile)));
    return pictureErr;
}

namespace {

// Where the digest of the picture's IIM lives in a packet.
constexpr char kPairDigestName[] = "LegacyIPTCDigest";

// The IIM's MD5 in hexadecimal; the zeros that pad a TIFF tag's IIM to its
// type's size are no part of the record.
QByteArray PairDigestOf(std::span<const uint8_t> iim) {
    while (!iim.empty() && iim.back() == 0) iim = iim.first(iim.size() - 1);
    return QCryptographicHash::hash(QByteArrayView(iim.data(), qsizetype(iim.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper();
}

}  // namespace

QByteArray QVHFSSupplier::PairDigestIn(_Xmp* xmp) {
    if (!xmp) return {};
    XmpStringPtr value = xmp_string_new();
    const bool has = xmp_get_property(xmp, NS_PHOTOSHOP, kPairDigestName, value, nullptr);
    QByteArray digest = has ? QByteArray(xmp_string_cstr(value)).toUpper() : QByteArray();
    xmp_string_free(value);
    return digest;
}

void QVHFSSupplier::PutPairDigest(XmpForSave& xmp, const Bytes* iim) {
    if (!iXmp && iPacketDropped) iXmp = ReadDroppedPacket();
    if (!iXmp) return;
    const QByteArray now = PairDigestIn(iXmp.get());
    const QByteArray after = iim ? PairDigestOf(*iim) : QByteArray();
    // A packet that is written anyway takes the digest; an unchanged one is
    // written for it only when it names another IIM (the picture's IPTC
    // changes alone), which would read as a split pair.
    if (now == after || (!xmp.changed && now.isEmpty())) return;
    if (iim)
        (void)xmp_set_property(iXmp.get(), NS_PHOTOSHOP, kPairDigestName, after.constData(), 0);
    else
        (void)xmp_delete_property(iXmp.get(), NS_PHOTOSHOP, kPairDigestName);
    xmp.changed = true;
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (std::unique_ptr<Bytes> stream = module ? module->XmpToStream(iXmp.get()) : nullptr;
        stream && !stream->empty()) {
        xmp.packet = std::move(*stream);
    } else {
        const QByteArray text = SerializeXmp(iXmp.get());
        xmp.packet.assign(text.begin(), text.end());
    }
}

bool QVHFSSupplier::IsSidecarSplitFromPicture(_Xmp* sidecar) {
    const QByteArray digest = PairDigestIn(sidecar);
    if (digest.isEmpty()) return false;
    // Only an IIM the picture holds can differ: a picture without one gives
    // no verdict.
    QVMetaStreams& streams = EnsureMetaStreams();
    if (!streams.GetStream(kMetaStreamIptc)) {
        OpenGuard guard(*this);
        ReadIptcStreams(streams);
    }
    const Bytes* iim = streams.GetStream(kMetaStreamIptc);
    return iim && PairDigestOf(*iim) != digest;
}

void QVHFSSupplier::NoteCaptionRead() {
    if (!iFile) return;
    const QVFileIdentity now = IdentityOf(iFile->GetPath());
    if (iMetaStreams && iBaseIdentity.IsValid() && now.ChangedSince(iBaseIdentity)) {
        for (int32_t kind : {kMetaStreamIptc, kMetaStreamUrl}) {
            iMetaStreams->SetStream(nullptr, kind, false);
            iMetaStreams->SetStreamRead(kind, false);
        }
    }
    SetBaseIdentity(now);
    Hold(iIdentityAtRead, now);
}

const QVFileIdentity& QVHFSSupplier::OrNone(const std::unique_ptr<QVFileIdentity>& held) {
    static const QVFileIdentity kNone;
    return held ? *held : kNone;
}

void QVHFSSupplier::Hold(std::unique_ptr<QVFileIdentity>& slot, const QVFileIdentity& identity) {
    if (identity == QVFileIdentity())
        slot.reset();
    else
        slot = std::make_unique<QVFileIdentity>(identity);
}

void QVHFSSupplier::ForgetBaseIdentity() {
    QVAssetSupplier::ForgetBaseIdentity();
    iSidecarIdentity.reset();
}

void QVHFSSupplier::NoteSidecarRead() {
    // Where the gallery's listing says there is none, its name is not asked.
    const bool none = iFile && QVSidecarListing::RulesOutSidecarOf(iFile->GetPath());
    Hold(iSidecarIdentity, none ? QVFileIdentity() : IdentityOf(GetSidecarPath(iFile)));
}

void QVHFSSupplier::ReadSidecarForCaption() {
    if (!QVAppGlobals::GetInstance()->GetReadXmpSidecar()) return;
    NoteSidecarRead();
    // A sidecar the note found missing is not looked for twice more.
    iSidecarParseRefusal = 0;
    if (GetSidecarIdentity().IsValid()) {
        ForgetXmpParseRefusal();
        iXmp = ReadSidecarXmp(iFile);
        // The caption comes from the picture then, but no save may go on
        // while the sidecar beside it holds what could not be read.
        if (!iXmp) iSidecarParseRefusal = LastXmpParseRefusal();
    }
    if (!iXmp) return;
    iSidecarRead = true;
    // The pair stays a pair (the next save writes both), but its caption is
    // the picture's: the callers read the file's own packet next.
    iSidecarSplit = IsSidecarSplitFromPicture(iXmp.get());
    if (iSidecarSplit) iSplitSidecarXmp = std::move(iXmp);
}

void QVHFSSupplier::NoteSplitSidecarValues() {
    QVXmpPtr sidecar = std::move(iSplitSidecarXmp);
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!iSidecarSplit || !sidecar || !module || !iAnpaInfo) return;
    // The values the sidecar holds count as the ones shown, so that every
    // value the picture gives otherwise is a change the next save writes
    // into the sidecar: the pair is whole again after it.
    auto side = MakeNimb<QVAnpaInfo>();
    (void)side->Init();
    (void)module->ReadAnpaFromXmp(*side, sidecar.get());
    side->NoteValuesShown();
    iAnpaInfo->TakeShownValues(*side);
}

NimbErr QVHFSSupplier::CheckBaseIdentity() {
    if (!iFile) return kNoErr;
    const NimbErr err = CheckUnchanged(iFile->GetPath(), iBaseIdentity);
    if (err != kErrFileBusy) return err;
    // Making a file read-only changes the status time the identity compares:
    // the user is told what stops the save, not that another program wrote.
    const NimbErr access = QVWriteAccess::CheckReplace(iFile->GetPath());
    if (access == kErrFileLocked || access == kErrNotOwner) return access;
    // Nor is a file made writable again another program's edit: when only
    // the change time moved, the caption is read again, and a writer that
    // changed it in place and put the modification time back is still caught.
    const QVFileIdentity now = IdentityOf(iFile->GetPath());
    if (now.OnlyChangeTimeMovedSince(iBaseIdentity) && CaptionReadsAsBefore()) {
        SetBaseIdentity(now);
        return kNoErr;
    }
    return err;
}

bool QVHFSSupplier::CaptionReadsAsBefore() const {
    if (!iFile || !iAnpaInfo || !iAnpaInfo->GetShownValues()) return false;
    const NimbPtr<QVHFSSupplier> fresh = QVSupplierCreator::DefaultSupplierForFile(iFile);
    QVAnpaInfo* now = fresh ? fresh->GetAnpaInfo() : nullptr;
    if (!now) return false;
    // Compared as a save compares: against the values this record showed.
    now->TakeShownValues(*iAnpaInfo);
    return !now->HasChangedValues();
}

NimbErr QVHFSSupplier::CheckSidecarIdentity() const {
    return CheckUnchanged(GetSidecarPath(iFile), GetSidecarIdentity());
}

QVSaveOutcome QVHFSSupplier::Save() {
    SettleWaitingSave();
    iSaveFailureReason.clear();
    iSaveUnconfirmed = false;
    iCutFields.clear();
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
    SetBaseIdentity(iFile ? IdentityOf(iFile->GetPath()) : QVFileIdentity());
    iSidecarIdentity.reset();
    return Save();
}

bool QVHFSSupplier::CanSave() const { return true; }
bool QVHFSSupplier::CanWriteIptc() const { return false; }

bool QVHFSSupplier::IsMisnamedPicture() const {
    if (!iFile) return false;
    // The name promises the kind of a picture supplier's rule, and the data
    // is not of that kind (the creator then falls back on this supplier).
    const NimbString extension = QFileInfo(iFile->GetPath()).suffix().toLower().toStdString();
    for (const QVSupplierRule& rule : QVSupplierCreator::GetRules())
        for (const char* candidate : rule.extensions)
            if (candidate && extension == candidate) return !rule.canHandle(*iFile);
    return false;
}
bool QVHFSSupplier::CanSaveAs() const { return false; }

// ---- Companion text ----

NimbErr QVHFSSupplier::OpenCompanionTextFile(std::unique_ptr<Bytes>& outStream) {
    outStream.reset();
    if (!iFile) return kNoErr;
    const NimbWString path = iFile->GetPath();
    if (!GetFileName(iFile).toLower().contains(QLatin1String(".jbh")) || path.size() < 3)
        return kNoErr;
    int fd = -1;
    if (NimbErr err =
            QVSafeOpen::ForReading(path.left(path.size() - 3) + QStringLiteral("txt"), fd);
        err != kNoErr)
        return err;
    QFile companion;
    if (!companion.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    if (companion.size() > kMaxCompanionBytes) return kErrTooLarge;
    const QByteArray bytes = companion.readAll();
    if (companion.error() != QFileDevice::NoError) return kErrIO;
    outStream = std::make_unique<Bytes>(bytes.begin(), bytes.end());
    return kNoErr;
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
