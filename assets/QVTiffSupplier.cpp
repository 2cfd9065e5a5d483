#include "assets/QVTiffSupplier.h"

#include "assets/QVAsset.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbStream.h"
#include "nimb/gui/NimbCursor.h"
#include "shell/QVAppServices.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVTiffSupplier, QVHFSSupplier)

namespace {

using Bytes = QVAssetSupplier::Bytes;

// IFD0 tags that belong to the Exif record and go with it.
constexpr uint16_t kExifInfoTags[] = {QVTiffTag::kMake, QVTiffTag::kModel, QVTiffTag::kDateTime,
                                      QVTiffTag::kSoftware};

NimbPtr<QVImageResourceBlock> ResourceBlockOf(const QVTiffHeader& header) {
    Bytes bytes;
    if (!header.GetImageResourceBlock(bytes)) return nullptr;
    // The block of a TIFF file has no header text: the parser wants its zero.
    bytes.insert(bytes.begin(), 0);
    return QVImageResourceBlock::Parse(bytes);
}

NimbErr StoreResourceBlock(QVTiffHeader& header, const QVImageResourceBlock& block) {
    Bytes bytes;
    if (NimbErr err = block.Write(bytes, false); err != kNoErr) return err;
    header.SetImageResourceBlock(bytes);
    return kNoErr;
}

std::unique_ptr<Bytes> Owned(std::optional<Bytes> bytes) {
    return bytes ? std::make_unique<Bytes>(std::move(*bytes)) : nullptr;
}

bool ShouldWrite(int32_t kind, const QVAsset* asset) {
    return asset ? QVMetaStreams::ShouldWriteOnSave(kind, asset)
                 : QVMetaStreams::GetWriteOnSave(kind);
}

bool ShouldDelete(int32_t kind, const QVAsset* asset) {
    return asset ? QVMetaStreams::ShouldDeleteOnSave(kind, asset)
                 : QVMetaStreams::GetDeleteOnSave(kind);
}

void RemoveExifFromIfd0(QVTiffHeader& header) {
    header.RemoveSubDirectoryPointers();
    for (uint16_t tag : kExifInfoTags) header.RemoveIfd0Entry(tag);
}

}  // namespace

QVTiffSupplier::QVTiffSupplier() = default;
QVTiffSupplier::~QVTiffSupplier() = default;

NimbErr QVTiffSupplier::Init() {
    const NimbErr err = QVHFSSupplier::Init();
    iTypeCode = FourCC("tiff");
    iOrientation = -1;
    iXmpWritten = false;
    return err;
}

void QVTiffSupplier::FreeMembers() { QVHFSSupplier::FreeMembers(); }

bool QVTiffSupplier::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kMsgIgnored) return true;
    return QVHFSSupplier::HandleMessage(message);
}

bool QVTiffSupplier::CanSaveAs() const { return true; }
bool QVTiffSupplier::IsTiffFile() const { return true; }
bool QVTiffSupplier::CanWriteIptc() const { return true; }

// The packet straight from its tag: this supplier writes the tag itself, and
// the toolkit's reading would add the TIFF fields to it.
QVXmpPtr QVTiffSupplier::ReadCurrentXmp() {
    NimbPtr<QVTiffHeader> header = OpenHeader();
    if (!header) return nullptr;
    Bytes packet;
    const bool found = header->GetXmpStream(packet);
    header->CloseStream();
    return found ? ParseXmpStream(packet) : nullptr;
}
bool QVTiffSupplier::IsRawFile() const { return false; }

bool QVTiffSupplier::CanHandle(const NimbFile& file) {
    return QVTiffHeader::IsTiffFile(file.GetPath());
}

int32_t QVTiffSupplier::GetOrientation() {
    // The asset asks once and keeps the answer, so the tag is read now rather
    // than answering "none" for a file whose streams were not read yet.
    if (!iMetaStreamsLoaded) LoadMetaStreams();
    return iOrientation;
}

NimbPtr<QVTiffHeader> QVTiffSupplier::OpenHeader() const {
    if (!iFile) return nullptr;
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(iFile->GetPath(), true);
    if (!header || !header->IsTiff()) return nullptr;
    header->SetRawFile(IsRawFile());
    return header;
}

NimbErr QVTiffSupplier::SaveHeader(QVTiffHeader& header) {
    const bool complete =
        (iAsset && iAsset->IsSavingAs()) || QVSaveOptionsPrefs2::GetSaveCompleteFile();
    const NimbErr err =
        NoteWritten(complete ? header.SaveThroughTempFile() : header.UpdateInPlace());
    header.CloseStream();
    return err;
}

// ---- Reading ----

void QVTiffSupplier::ReadStreams(QVTiffHeader& header, QVMetaStreams& streams, bool iptc,
                                 bool thumbnail) {
    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(header);
    if (iptc) {
        std::optional<Bytes> iim = block ? block->GetIptc() : std::nullopt;
        // Many programs keep the IPTC of a TIFF only in tag 33723; without a
        // 0x0404 resource that is the file's caption.
        Bytes tagged;
        if (!iim && header.GetIptcStream(tagged)) iim = std::move(tagged);
        streams.SetStream(Owned(std::move(iim)), kMetaStreamIptc, false);
        streams.SetStream(Owned(block ? block->GetUrl() : std::nullopt), kMetaStreamUrl, false);
    }
    if (thumbnail)
        streams.SetStream(Owned(block ? block->GetThumbnail() : std::nullopt), kMetaStreamThumbnail,
                          false);
}

void QVTiffSupplier::ReadAllMetaStreams(QVMetaStreams& streams) {
    if (NimbPtr<QVTiffHeader> header = OpenHeader()) {
        Bytes bytes;
        streams.SetStream(header->GetXmpStream(bytes) ? std::make_unique<Bytes>(bytes) : nullptr,
                          kMetaStreamXmp, false);
        ReadExifFromTiffHeader(header.get());
        bytes.clear();
        streams.SetStream(header->GetIptcStream(bytes) ? std::make_unique<Bytes>(bytes) : nullptr,
                          kMetaStreamTiffIptc, false);
        uint32_t orientation = 0;
        if (header->GetIfd0() &&
            header->GetIfd0()->GetEntryNumber(QVTiffTag::kOrientation, orientation))
            iOrientation = int32_t(orientation);
        ReadStreams(*header, streams, true, true);
        header->CloseStream();
    }
    for (int32_t kind : {kMetaStreamXmp, kMetaStreamTiffIptc, kMetaStreamIptc, kMetaStreamUrl,
                         kMetaStreamThumbnail})
        streams.SetStreamRead(kind, true);
}

void QVTiffSupplier::ReadIptcStreams(QVMetaStreams& streams) {
    if (NimbPtr<QVTiffHeader> header = OpenHeader()) ReadStreams(*header, streams, true, false);
    streams.SetStreamRead(kMetaStreamIptc, true);
    streams.SetStreamRead(kMetaStreamUrl, true);
}

void QVTiffSupplier::ReadThumbnailStream(QVMetaStreams& streams) {
    if (NimbPtr<QVTiffHeader> header = OpenHeader()) ReadStreams(*header, streams, false, true);
    streams.SetStreamRead(kMetaStreamThumbnail, true);
}

void QVTiffSupplier::ReadExifFromTiffHeader(QVTiffHeader* header) {
    if (!header || !QVMetaStreams::HasExifModule()) return;
    QVExifInfo& record = EnsureExifInfo();
    // Edits not yet saved are never thrown away by a read.
    if (record.HasPendingChanges()) return;
    record.ResetMembers();
    // Reads the directories in the file's byte order and notes a pointer that
    // is only readable swapped, which the next Exif save mends.
    record.ReadFromTiffFile(*header);
}

void QVTiffSupplier::LoadExifInfo(QVMetaStreams& streams) {
    if (NimbPtr<QVTiffHeader> header = OpenHeader()) {
        ReadExifFromTiffHeader(header.get());
        QVAppServices* app = QVAppServices::Get();
        if (app && app->IsSwitchOn(kSwitchWriteStructure)) {
            NimbString dump;
            header->Dump(dump);
            app->DumpObject(NimbStream(QByteArray::fromStdString(dump)), *iFile, "TiffInfo.txt");
        }
        header->CloseStream();
    }
    streams.SetStreamRead(kMetaStreamExif, true);
}

void QVTiffSupplier::ReadTiffCaption(QVAnpaInfo& record, const NimbFile& file) {
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(file.GetPath(), false);
    if (!header || !header->IsTiff()) return;
    Bytes iim;
    if (header->GetIptcStream(iim)) (void)record.ReadIIM(iim);
    if (NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(*header)) {
        if (std::optional<Bytes> url = block->GetUrl()) record.ReadCopyrightUrl(*url);
    }
}

// ---- Writing ----

NimbErr QVTiffSupplier::WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                                         const Bytes* xmpPacket, QVExifInfo* exif) {
    NimbCursor::WatchGuard watch;
    OpenGuard guard(*this);
    NimbPtr<QVTiffHeader> header = OpenHeader();
    if (!header) return kErrCorrupt;

    // A record handed in goes first: it updates the copy of the file by itself.
    if (exif && QVMetaStreams::HasExifModule() && ShouldWrite(kMetaStreamExif, iAsset)) {
        if (NimbErr err = NoteWritten(QVExifInfo::ApplyExifModel(*header, *exif)); err != kNoErr) {
            header->CloseStream();
            return err;
        }
    }

    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(*header);
    if (!block) block = QVImageResourceBlock::NewEmpty();
    bool blockChanged = false;
    if (ShouldWrite(kMetaStreamIptc, iAsset)) {
        if (iim) {
            block->SetIptc(*iim);
            blockChanged = true;
        }
    } else if (ShouldDelete(kMetaStreamIptc, iAsset) && block->HasIptc()) {
        block->RemoveIptc();
        blockChanged = true;
    }
    if (url) {
        block->SetUrl(*url);
        blockChanged = true;
    }
    if (thumbnail) {
        block->SetThumbnail(*thumbnail);
        blockChanged = true;
    }
    if (blockChanged) {
        (void)block->AddToIRBFile();
        if (NimbErr err = StoreResourceBlock(*header, *block); err != kNoErr) {
            header->CloseStream();
            return err;
        }
    }

    if (ShouldWrite(kMetaStreamTiffIptc, iAsset)) {
        if (iim) header->SetIptcStream(*iim);
        if (iAnpaInfo) {
            // ImageDescription is ASCII or UTF-8 text, whatever the IPTC
            // encoding; an empty caption leaves a description of others alone.
            const QByteArray caption = iAnpaInfo->GetCaption().toUtf8();
            if (!caption.isEmpty())
                header->SetImageDescriptionStream(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(caption.constData()), size_t(caption.size())));
        } else if (ShouldDelete(kMetaStreamTiffIptc, iAsset)) {
            header->RemoveImageDescription();
        }
    } else if (ShouldDelete(kMetaStreamTiffIptc, iAsset)) {
        header->RemoveIptc();
        header->RemoveImageDescription();
    }

    if (ShouldWrite(kMetaStreamXmp, iAsset)) {
        if (xmpPacket) header->SetXmpStream(*xmpPacket);
    } else if (ShouldDelete(kMetaStreamXmp, iAsset) && QVxmpWrapper::GetInstance()) {
        // Without the XMP module the file's XMP is left exactly as it is.
        header->RemoveXmp();
    }

    if (!ShouldWrite(kMetaStreamExif, iAsset) && ShouldDelete(kMetaStreamExif, iAsset) &&
        QVMetaStreams::HasExifModule())
        RemoveExifFromIfd0(*header);

    const NimbErr err = SaveHeader(*header);
    if (err != kNoErr) return err;
    if (exif && QVMetaStreams::HasExifModule()) exif->MarkSaved();
    if (iMetaStreams) {
        // The table follows the file for later reads of this supplier.
        if (iim && ShouldWrite(kMetaStreamIptc, iAsset))
            iMetaStreams->SetStream(std::make_unique<Bytes>(*iim), kMetaStreamIptc, false);
        if (url) iMetaStreams->SetStream(std::make_unique<Bytes>(*url), kMetaStreamUrl, false);
        if (xmpPacket && ShouldWrite(kMetaStreamXmp, iAsset))
            iMetaStreams->SetStream(std::make_unique<Bytes>(*xmpPacket), kMetaStreamXmp, false);
    }
    SetCaptionStatus(QVCaptionStatus::kByQuorvel);
    return kNoErr;
}

NimbErr QVTiffSupplier::WriteThumbnailToFile(const NimbPixMap* picture) {
    if (!picture || !QVQuickTimeMgr::GetInstance()->IsAvailable()) return kNoErr;
    std::unique_ptr<Bytes> stream = CreateIrbThumbnailStream(picture);
    if (!stream) return kNoErr;
    return WriteMetaStreams(nullptr, nullptr, stream.get(), nullptr, nullptr);
}

NimbErr QVTiffSupplier::SaveExif() {
    if (!QVMetaStreams::HasExifModule()) return kNoErr;
    const bool write = ShouldWrite(kMetaStreamExif, iAsset);
    const bool remove = ShouldDelete(kMetaStreamExif, iAsset);
    if (!write && !remove) return kNoErr;
    OpenGuard guard(*this);
    NimbPtr<QVTiffHeader> header = OpenHeader();
    if (!header) return kErrCorrupt;

    NimbErr err = kNoErr;
    if (write) {
        if (iExifInfo) {
            // Updates the copy of the file; the save below puts it in place.
            err = NoteWritten(QVExifInfo::ApplyExifModel(*header, *iExifInfo));
            if (err == kNoErr)
                err = SaveHeader(*header);
            else
                header->CloseStream();
        }
    } else {
        RemoveExifFromIfd0(*header);
        err = SaveHeader(*header);
    }
    header->CloseStream();
    if (err != kNoErr) return err;
    if (iExifInfo) iExifInfo->MarkSaved();
    return kNoErr;
}

NimbErr QVTiffSupplier::DeleteIptcFromFile(const NimbFile* file) {
    if (!file) return kErrNotOpen;
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(file->GetPath(), true);
    if (!header || !header->IsTiff()) return kErrCorrupt;
    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(*header);
    NimbErr err = kNoErr;
    if (block && block->HasIptc()) {
        block->RemoveIptc();
        err = StoreResourceBlock(*header, *block);
        if (err == kNoErr) err = header->UpdateInPlace();
    }
    header->CloseStream();
    return err;
}

NimbErr QVTiffSupplier::DeleteIptc() {
    OpenGuard guard(*this);
    const NimbErr err = NoteWritten(DeleteIptcFromFile(iFile));
    if (err == kNoErr && iMetaStreams) iMetaStreams->SetStream(nullptr, kMetaStreamIptc, false);
    return err;
}

NimbErr QVTiffSupplier::PutXmpIntoFile(int32_t saveType, int32_t iptcSaveType) {
    iXmpWritten = false;
    if (!iXmp) return kNoErr;
    const QByteArray text = SerializeXmp(iXmp.get());
    if (text.isEmpty()) return kNoErr;
    const Bytes packet(text.begin(), text.end());
    // The toolkit's reconciling update would have written the IPTC from the
    // caption as well; with the packet written here the IIM goes along.
    Bytes iim;
    Bytes url;
    const bool withIptc = saveType == QVSaveOptionsPrefs2::kSaveAlsoIptc &&
                          iptcSaveType != QVSaveOptionsPrefs2::kSaveIptcAll && iAnpaInfo;
    if (withIptc) {
        (void)iAnpaInfo->WriteIIM(iim);
        iAnpaInfo->WriteCopyrightUrl(url);
    }
    const NimbErr err = WriteMetaStreams(withIptc ? &iim : nullptr, withIptc ? &url : nullptr,
                                         nullptr, &packet, nullptr);
    iXmpWritten = err == kNoErr;
    return err;
}

bool QVTiffSupplier::XmpReachedFile() { return iXmpWritten; }
