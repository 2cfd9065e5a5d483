#include "assets/QVTiffSupplier.h"

#include <exempi/xmp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "assets/QVAsset.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSavePlan.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVSaveRequest.h"
#include "formats/QVTiffAppendWriter.h"
#include "formats/QVTiffEntry.h"
#include "formats/QVTiffHeader.h"
#include "foundation/QVDescriptorGuard.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVOfdLock.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSaveBatch.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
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

constexpr const char* kReadOnlyReason =
    "$$$/QVTiffSupplier_FileReadOnly=The caption was not saved: the file is read-only.";
constexpr const char* kNotOwnerReason =
    "$$$/QVTiffSupplier_FileOfAnotherUser=The caption was not saved: the file belongs to "
    "another user.";
constexpr const char* kLayoutReason =
    "$$$/QVTiffSupplier_LayoutRefused=The caption was not saved: ^0";

// What one update puts into the structure: an action per block, as the save
// plan says (or the save preferences, for a write of single streams).
struct TiffEdits {
    QVSaveAction iptc = kSaveActionKeep;      // IPTC resource of the resource block
    QVSaveAction tiffIptc = kSaveActionKeep;  // tag 33723 with ImageDescription
    QVSaveAction xmp = kSaveActionKeep;
    QVSaveAction exif = kSaveActionKeep;
    const Bytes* iim = nullptr;
    const Bytes* url = nullptr;
    const Bytes* thumbnail = nullptr;
    const Bytes* xmpPacket = nullptr;
    QVExifInfo* exifRecord = nullptr;
    // The caption fields alone, for the file's own IFD0 tags 270, 315 and
    // 33432: a record of the locked file with only them changed, written
    // whatever the Exif action (before a removal of Exif, which keeps IFD0).
    QVExifInfo* captionTags = nullptr;
    const QVAnpaInfo* record = nullptr;
    // Whether the caption goes into ImageDescription (270) with tag 33723:
    // only a changed caption, where the save plan's rule allows the tag, so a
    // description the user did not touch stays as its writer left it.
    bool description = true;
    bool raw = false;  // a camera's raw file
    // The file holds XMP that this write leaves as it is.
    bool keepsOlderXmp = false;
};

QVSaveAction ActionFor(int32_t kind, const QVAsset* asset) {
    if (ShouldWrite(kind, asset)) return kSaveActionWrite;
    return ShouldDelete(kind, asset) ? kSaveActionRemove : kSaveActionKeep;
}

NimbErr ApplyResourceBlock(QVTiffHeader& header, const TiffEdits& edits) {
    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(header);
    if (!block) {
        // A file without a resource block gets its IPTC where TIFF readers
        // expect it (tag 33723) and no block: a second copy of the IPTC in a
        // block of our making is one more form for readers to weigh, and
        // camera files' tools flag it as out of place. Only a URL or a
        // thumbnail, which have no other place, make a block, which then
        // carries the same IPTC.
        if (edits.iptc == kSaveActionWrite && edits.iim) header.SetIptcStream(*edits.iim);
        if (edits.iptc == kSaveActionRemove && edits.raw) header.RemoveIptc();
        if (!edits.thumbnail && (!edits.url || edits.url->empty())) return kNoErr;
    }
    if (!block) block = QVImageResourceBlock::NewEmpty();
    bool changed = false;
    if (edits.iptc == kSaveActionWrite && edits.iim) {
        block->SetIptc(*edits.iim);
        changed = true;
    } else if (edits.iptc == kSaveActionRemove && block->HasIptc()) {
        block->RemoveIptc();
        changed = true;
    }
    if (edits.url) {
        block->SetUrl(*edits.url);
        changed = true;
    }
    if (edits.thumbnail) {
        block->SetThumbnail(*edits.thumbnail);
        changed = true;
    }
    if (!changed) return kNoErr;
    (void)block->AddToIRBFile();
    // New IPTC keeps a digest the block has current, unless the file keeps
    // XMP this write did not bring in step: the stale digest then tells
    // readers that the IPTC is newer.
    if (edits.iptc == kSaveActionWrite && edits.iim && !edits.keepsOlderXmp &&
        block->FindResource(QVImageResourceBlock::kIptcDigestId))
        block->SetResource(QVImageResourceBlock::kIptcDigestId,
                           QVImageResourceBlock::IptcDigest(*edits.iim), 0);
    return StoreResourceBlock(header, *block);
}

void ApplyTiffIptc(QVTiffHeader& header, const TiffEdits& edits) {
    if (edits.tiffIptc == kSaveActionWrite) {
        if (edits.iim) header.SetIptcStream(*edits.iim);
        if (edits.record && edits.description) {
            // ImageDescription is ASCII or UTF-8 text, whatever the IPTC
            // encoding; an empty caption leaves a description of others alone.
            // It keeps the line ends it had, where they were all alike.
            const QVTiffEntry* held = header.FindIfd0Entry(QVTiffTag::kImageDescription);
            const QByteArray caption =
                WithLineEnds(edits.record->GetCaption(),
                             held ? SoleLineEnd(std::string_view(
                                        reinterpret_cast<const char*>(held->GetData().data()),
                                        held->GetData().size()))
                                  : NimbString())
                    .toUtf8();
            if (!caption.isEmpty())
                header.SetImageDescriptionStream(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(caption.constData()), size_t(caption.size())));
        }
    } else if (edits.tiffIptc == kSaveActionRemove) {
        header.RemoveIptc();
        header.RemoveImageDescription();
    }
}

// Everything of one update, in memory: nothing reaches the file here.
NimbErr ApplyEdits(QVTiffHeader& header, TiffEdits edits) {
    const bool exifModule = QVMetaStreams::HasExifModule();
    Bytes packet;
    edits.keepsOlderXmp =
        header.GetXmpStream(packet) && !(edits.xmp == kSaveActionWrite && edits.xmpPacket);
    if (edits.exif == kSaveActionWrite && edits.exifRecord && exifModule) {
        if (NimbErr err = QVExifInfo::ApplyExifModel(header, *edits.exifRecord); err != kNoErr)
            return err;
    }
    if (edits.captionTags) {
        if (NimbErr err = QVExifInfo::ApplyExifModel(header, *edits.captionTags); err != kNoErr)
            return err;
    }
    if (NimbErr err = ApplyResourceBlock(header, edits); err != kNoErr) return err;
    ApplyTiffIptc(header, edits);
    if (edits.xmp == kSaveActionWrite) {
        if (edits.xmpPacket) header.SetXmpStream(*edits.xmpPacket);
    } else if (edits.xmp == kSaveActionRemove && QVxmpWrapper::GetInstance()) {
        // Without the XMP module the file's XMP is left exactly as it is.
        header.RemoveXmp();
    }
    if (edits.exif == kSaveActionRemove && exifModule) RemoveExifFromIfd0(header);
    return kNoErr;
}

}  // namespace

QVTiffSupplier::QVTiffSupplier() = default;
QVTiffSupplier::~QVTiffSupplier() = default;

NimbErr QVTiffSupplier::Init() {
    const NimbErr err = QVHFSSupplier::Init();
    iTypeCode = FourCC("tiff");
    iOrientation = -1;
    return err;
}

void QVTiffSupplier::FreeMembers() { QVHFSSupplier::FreeMembers(); }

bool QVTiffSupplier::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPlaceholder) return true;
    return QVHFSSupplier::HandleMessage(message);
}

bool QVTiffSupplier::CanSaveAs() const { return true; }
bool QVTiffSupplier::IsTiffFile() const { return true; }
bool QVTiffSupplier::CanWriteIptc() const { return true; }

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

bool QVTiffSupplier::WantsWholeRewrite() const {
    return (iAsset && iAsset->IsSavingAs()) || QVSaveOptionsPrefs2::GetSaveCompleteFile();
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

int32_t QVTiffSupplier::GetIptcDigestState() {
    NimbPtr<QVTiffHeader> header = OpenHeader();
    if (!header) return QVxmpWrapper::kIptcDigestAbsent;
    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(*header);
    std::optional<Bytes> digest =
        block ? block->GetResourceStream(QVImageResourceBlock::kIptcDigestId) : std::nullopt;
    std::optional<Bytes> iim = block ? block->GetIptc() : std::nullopt;
    Bytes tagged;
    if (!iim && header->GetIptcStream(tagged)) iim = std::move(tagged);
    header->CloseStream();
    if (!digest || !iim) return QVxmpWrapper::kIptcDigestAbsent;
    if (QVImageResourceBlock::IptcDigest(*iim) == *digest) return QVxmpWrapper::kIptcDigestCurrent;
    // A LONG 33723 is padded with zeros that other programs leave out of the digest.
    auto end = iim->end();
    while (end != iim->begin() && *(end - 1) == 0) --end;
    const std::span<const uint8_t> unpadded(iim->data(), size_t(end - iim->begin()));
    return QVImageResourceBlock::IptcDigest(unpadded) == *digest ? QVxmpWrapper::kIptcDigestCurrent
                                                                 : QVxmpWrapper::kIptcDigestStale;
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

NimbErr QVTiffSupplier::UpdateFile(const HeaderEdit& edit) {
    if (!iFile) return kErrNotOpen;
    const NimbWString path = iFile->GetPath();
    int fd = -1;
    NimbErr err = QVSafeOpen::ForUpdate(NimbFileName::Encode(path), fd);
    NoteAccessReason(err);
    if (err != kNoErr) return err;
    // Closes the update's descriptor (and with it the lock) on every path.
    const QVDescriptorGuard closeAtEnd(fd);

    // Another save of ours (in any process) holding the file answers busy;
    // where the file system keeps no locks the identity checks alone guard.
    err = QVOfdLock::Acquire(fd, QVOfdLock::Kind::kExclusive);
    if (err != kNoErr && err != kErrUnsupported) return err;
    QVFileIdentity opened;
    if (err = QVFileIdentity::FromDescriptor(fd, opened); err != kNoErr) return err;
    // The edits were made from the version read at load: a file written by
    // anything else since then keeps that writer's change.
    if (const SinceRead since = CompareWithRead(&opened);
        since == SinceRead::kChanged || since == SinceRead::kChangeTimeOnly)
        return kErrFileBusy;

    QVTiffAppendWriter writer;
    err = writer.Begin(fd);
    // A file that does not read as TIFF answers as every read of it does.
    if (writer.GetProblem() == QVTiffLayout::Problem::kNotTiff) err = kErrCorrupt;
    if (err == kNoErr) {
        writer.SetPath(path);
        writer.SetRawFile(IsRawFile());
        err = edit(writer.GetHeader());
    }
    const QVTiffAppendWriter::Route route = writer.ChooseRoute(WantsWholeRewrite());
    if (err == kNoErr) {
        // The name must still lead to the very version parsed above: a
        // program that does not lock may have written or replaced it.
        QVFileIdentity now;
        QVFileIdentity named;
        err = QVFileIdentity::FromDescriptor(fd, now);
        if (err == kNoErr) err = QVFileIdentity::FromPath(path, named);
        if (err == kNoErr && (now.ChangedSince(opened) || named != now)) err = kErrFileBusy;
    }
    if (err == kNoErr && route != QVTiffAppendWriter::Route::kAppend) {
        // The copy takes its own lock on the original and checks that it is
        // still the version parsed here; ours would only make it wait.
        QVOfdLock::Release(fd);
    }
    if (err == kNoErr) {
        err = route == QVTiffAppendWriter::Route::kAppend ? writer.CommitAppend()
                                                          : writer.CommitThroughCopy(path, route);
        // A batch names the file, as it does for every rewrite that failed
        // (the copy's rewrite names its own).
        if (err != kNoErr && route == QVTiffAppendWriter::Route::kAppend)
            if (QVSaveBatch* batch = QVSaveBatch::Current()) batch->NoteFailure(path, err);
        err = NoteWritten(err, writer.GetCopyVersion());
    }
    if (err != kNoErr) {
        if (writer.GetProblem() != QVTiffLayout::Problem::kNone)
            iOutcome.reason =
                NimbLocalizer::Localize(kLayoutReason)
                    .replace(QStringLiteral("^0"), QString::fromUtf8(writer.GetProblemText()));
        // A failure of our own that was rolled back leaves the version the
        // edits were made on (only its times moved): the user's next save
        // may start from it. Another writer's change never becomes the base.
        QVFileIdentity now;
        QVFileIdentity named;
        if (route == QVTiffAppendWriter::Route::kAppend && err != kErrFileBusy &&
            writer.GetRollbackError() == kNoErr && GetBaseIdentity().IsValid() &&
            QVFileIdentity::FromDescriptor(fd, now) == kNoErr &&
            QVFileIdentity::FromPath(path, named) == kNoErr && named == now &&
            now.IsSameFile(opened) && now.GetSize() == opened.GetSize())
            SetBaseIdentity(now);
        return err;
    }
    // Our own write is the version the next save is based on, and the
    // program's last version of the file: the copy's was noted above
    // (NoteWritten), the append's is the descriptor's. A lookup that fails
    // leaves no version known, which counts as a change.
    if (route == QVTiffAppendWriter::Route::kAppend) {
        QVFileIdentity saved;
        (void)QVFileIdentity::OfWritten(fd, saved);
        iVersions.NoteOwnWrite(saved);
        // Written in place: the folder watch does not tell the program of it.
        QVPathWatcher::NoteOwnWrite(path);
    }
    return kNoErr;
}

NimbErr QVTiffSupplier::WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                                         const Bytes* xmpPacket, QVExifInfo* exif) {
    NimbCursor::WatchGuard watch;
    OpenGuard guard(*this);
    TiffEdits edits;
    edits.raw = IsRawFile();
    edits.iptc = ActionFor(kMetaStreamIptc, iAsset);
    edits.tiffIptc = ActionFor(kMetaStreamTiffIptc, iAsset);
    edits.xmp = ActionFor(kMetaStreamXmp, iAsset);
    edits.exif = ActionFor(kMetaStreamExif, iAsset);
    edits.iim = iim;
    edits.url = url;
    edits.thumbnail = thumbnail;
    edits.xmpPacket = xmpPacket;
    edits.exifRecord = exif;
    edits.record = iAnpaInfo.get();
    // Only a record handed in is written; without one Exif stays as it is
    // unless the preferences remove it.
    if (!exif && edits.exif == kSaveActionWrite) edits.exif = kSaveActionKeep;

    const NimbErr err = UpdateFile([&](QVTiffHeader& header) { return ApplyEdits(header, edits); });
    if (err != kNoErr) return err;
    if (exif && QVMetaStreams::HasExifModule()) exif->MarkSaved();
    if (iMetaStreams) {
        // The table follows the file for later reads of this supplier.
        if (iim && edits.iptc == kSaveActionWrite)
            iMetaStreams->SetStream(std::make_unique<Bytes>(*iim), kMetaStreamIptc, false);
        if (url) iMetaStreams->SetStream(std::make_unique<Bytes>(*url), kMetaStreamUrl, false);
        if (xmpPacket && edits.xmp == kSaveActionWrite)
            iMetaStreams->SetStream(std::make_unique<Bytes>(*xmpPacket), kMetaStreamXmp, false);
    }
    SetCaptionStatus(QVCaptionStatus::kByQuorvel);
    return kNoErr;
}

// What a caption save puts into the file, held until the save's notes are
// made: the edits and the streams they point at.
struct QVTiffSupplier::CaptionEdits {
    TiffEdits edits;
    Bytes iim;
    Bytes url;
    QVXmpForSave xmp;
    // The caption fields alone for IFD0's tags, where the Exif record is
    // not written (a record of the locked file, so that edits of other Exif
    // tags still waiting in the supplier's record stay unwritten).
    NimbPtr<QVExifInfo> captionTags;
};

QVSavePlan::Facts QVTiffSupplier::SaveFacts() {
    return QVSavePlan::Gather(iAsset, true, IsSidecarRead());
}

NimbErr QVTiffSupplier::CheckBeforeWrite(const QVSavePlan& plan) {
    // A file made read-only and writable again is still the version read
    // (the check takes it as the base); another program's edit is not.
    if (NimbErr err = CheckBaseIdentity(); err != kNoErr) {
        NoteAccessReason(err);
        return err;
    }
    // A sidecar another program changed since the caption was read is not
    // overwritten, and then the file is not written either: both stay in step.
    return plan.WritesSidecar() ? CheckSidecarIdentity() : kNoErr;
}

void QVTiffSupplier::NoteAccessReason(NimbErr err) {
    if (err == kErrFileLocked) iOutcome.reason = NimbLocalizer::Localize(kReadOnlyReason);
    if (err == kErrNotOwner) iOutcome.reason = NimbLocalizer::Localize(kNotOwnerReason);
}

NimbErr QVTiffSupplier::WriteBlocks(const QVSavePlan& plan, BlockWrite& write) {
    const QVSaveRequest& request = plan.GetRequest();
    // Shared with the notes made after the commit.
    auto save = std::make_shared<CaptionEdits>();
    TiffEdits& edits = save->edits;
    edits.raw = IsRawFile();
    edits.iptc = request.iptcAction;
    // Tag 33723 goes with the IPTC resource; removing IPTC takes out only
    // the resource, as a delete of IPTC always has.
    edits.tiffIptc = request.iptcAction == kSaveActionWrite ? ActionFor(kMetaStreamTiffIptc, iAsset)
                                                            : kSaveActionKeep;
    edits.exif = request.exifAction;
    edits.xmp = request.xmpAction;
    edits.record = iAnpaInfo.get();
    // With the mode that writes Exif, the caption fields the user changed go
    // into the record with its own changes; fields the user did not change
    // keep their Exif.
    if (edits.exif == kSaveActionWrite) {
        if (QVExifInfo* exif = GetExifInfo())
            (void)PutChangedFieldsIntoExif(*exif, plan.GetTiffCaption());
    }
    edits.exifRecord = iExifInfo.get();
    if (edits.iptc == kSaveActionWrite && iAnpaInfo->IsCopyrightUrlChanged()) {
        iAnpaInfo->WriteCopyrightUrl(save->url);
        edits.url = &save->url;
    }
    // The file is never grouped: an update in place has no commit to hold.
    const NimbErr err = UpdateFile(
        [&](QVTiffHeader& header) { return EditCaption(header, plan, *save, write.point); });
    write.noteSaved = [this, save] { NoteCaptionSaved(*save); };
    return err;
}

NimbErr QVTiffSupplier::EditCaption(QVTiffHeader& header, const QVSavePlan& plan,
                                    CaptionEdits& save, QVSidecarRestorePoint& point) {
    TiffEdits& edits = save.edits;
    if (edits.xmp == kSaveActionWrite) {
        // The packet is read from the locked file itself. A file without
        // one starts from an empty packet: the one the toolkit made when
        // the caption was read holds the TIFF's own fields and the whole
        // IPTC, which the save would otherwise copy into the new packet.
        const auto readTag = [&header](XmpLanguages& languages) -> QVXmpPtr {
            Bytes held;
            if (!header.GetXmpStream(held)) return QVXmpPtr(xmp_new_empty());
            languages = LanguagesOfPacket(held);
            return ParseXmpStream(held);
        };
        if (NimbErr built = BuildXmpForSave(readTag, save.xmp); built != kNoErr) return built;
        // An unchanged packet is not written again: the file grows by
        // nothing for it.
        if (save.xmp.changed) edits.xmpPacket = &save.xmp.packet;
    }
    std::optional<Bytes> current;
    if (NimbErr err = PutIimIntoEdits(header, save, current); err != kNoErr) return err;
    const QVSavePlan::ExifCaption rule = plan.GetTiffCaption();
    edits.description = TakesDescription(rule, header.FindIfd0Entry(QVTiffTag::kImageDescription));
    // Otherwise the caption fields alone go into IFD0's tags as the plan's
    // rule says.
    if (edits.exif != kSaveActionWrite && rule != QVSavePlan::ExifCaption::kNone) {
        save.captionTags = MakeNimb<QVExifInfo>();
        (void)save.captionTags->Init();
        save.captionTags->ReadFromTiffFile(header);
        if (PutChangedFieldsIntoExif(*save.captionTags, rule))
            edits.captionTags = save.captionTags.get();
        else
            save.captionTags.reset();
    }
    if (plan.WritesSidecar()) {
        const Bytes* iimAfter = edits.iim ? edits.iim : current ? &*current : nullptr;
        PutPairDigest(save.xmp, edits.iptc == kSaveActionRemove ? nullptr : iimAfter);
    }
    const bool pair = plan.WritesSidecar() && save.xmp.changed;
    if (NimbErr applied = ApplyEdits(header, edits); applied != kNoErr) return applied;
    // The sidecar is read first, so it is committed first: last before
    // the picture's own commit, whose failure puts the old one back.
    return pair ? CommitSidecarFirst(save.xmp.packet, point) : kNoErr;
}

NimbErr QVTiffSupplier::PutIimIntoEdits(QVTiffHeader& header, CaptionEdits& save,
                                        std::optional<Bytes>& current) {
    TiffEdits& edits = save.edits;
    // The IPTC the locked file holds: the resource's, else the tag's.
    NimbPtr<QVImageResourceBlock> block = ResourceBlockOf(header);
    current = block ? block->GetIptc() : std::nullopt;
    Bytes tagged;
    if (!current && header.GetIptcStream(tagged)) {
        // A LONG tag pads the IIM with zeros, which are no part of it.
        while (!tagged.empty() && tagged.back() == 0) tagged.pop_back();
        current = std::move(tagged);
    }
    if (edits.iptc != kSaveActionWrite) return kNoErr;
    // Every IPTC block the save writes takes the one IIM: a field they
    // give different values and the user did not set would lose one.
    Bytes held;
    if (edits.tiffIptc == kSaveActionWrite && header.GetIptcStream(held))
        while (!held.empty() && held.back() == 0) held.pop_back();
    if (NimbWString clash =
            IptcClashReason(block ? block->GetIptcDisagreements(held) : std::vector<uint16_t>());
        !clash.isEmpty()) {
        iOutcome.reason = clash;
        return kErrCorrupt;
    }
    save.iim =
        IimForSave(current ? std::span<const uint8_t>(*current) : std::span<const uint8_t>());
    // IPTC that comes out as the file holds it is not written again.
    edits.iim = current && save.iim == *current ? nullptr : &save.iim;
    return kNoErr;
}

void QVTiffSupplier::NoteCaptionSaved(const CaptionEdits& save) {
    const TiffEdits& edits = save.edits;
    if (edits.exifRecord && edits.exif == kSaveActionWrite && QVMetaStreams::HasExifModule())
        edits.exifRecord->MarkSaved();
    // A supplier's record without changes of its own reads the tags as the
    // caption fields left them.
    if (save.captionTags && iExifInfo && !iExifInfo->HasPendingChanges())
        LoadExifInfo(EnsureMetaStreams());
    if (iMetaStreams) {
        if (edits.iptc == kSaveActionWrite && edits.iim)
            iMetaStreams->SetStream(std::make_unique<Bytes>(save.iim), kMetaStreamIptc, false);
        if (edits.url)
            iMetaStreams->SetStream(std::make_unique<Bytes>(save.url), kMetaStreamUrl, false);
        if (edits.xmpPacket)
            iMetaStreams->SetStream(std::make_unique<Bytes>(save.xmp.packet), kMetaStreamXmp,
                                    false);
        if (edits.iptc == kSaveActionRemove)
            iMetaStreams->SetStream(nullptr, kMetaStreamIptc, false);
    }
    SetCaptionStatus(QVCaptionStatus::kByQuorvel);
}

NimbErr QVTiffSupplier::WriteThumbnailToFile(const NimbPixMap* picture) {
    if (!picture || !QVQuickTimeMgr::GetInstance()->IsAvailable()) return kNoErr;
    std::unique_ptr<Bytes> stream = CreateIrbThumbnailStream(picture);
    if (!stream) return kNoErr;
    return WriteMetaStreams(nullptr, nullptr, stream.get(), nullptr, nullptr);
}

NimbErr QVTiffSupplier::SaveExif() {
    if (!QVMetaStreams::HasExifModule()) return kNoErr;
    TiffEdits edits;
    edits.raw = IsRawFile();
    edits.exif = ActionFor(kMetaStreamExif, iAsset);
    if (edits.exif == kSaveActionKeep) return kNoErr;
    if (edits.exif == kSaveActionWrite && !iExifInfo) return kNoErr;
    edits.exifRecord = iExifInfo.get();
    OpenGuard guard(*this);
    const NimbErr err = UpdateFile([&](QVTiffHeader& header) { return ApplyEdits(header, edits); });
    if (err != kNoErr) return err;
    if (iExifInfo) iExifInfo->MarkSaved();
    return kNoErr;
}

NimbErr QVTiffSupplier::DeleteIptcFromFile(const NimbFile* file) {
    if (!file) return kErrNotOpen;
    NimbPtr<QVTiffSupplier> supplier = MakeNimb<QVTiffSupplier>();
    (void)supplier->InitWithFile(file->Clone());
    return supplier->DeleteIptc();
}

NimbErr QVTiffSupplier::DeleteIptc() {
    OpenGuard guard(*this);
    TiffEdits edits;
    edits.raw = IsRawFile();
    edits.iptc = kSaveActionRemove;
    const NimbErr err = UpdateFile([&](QVTiffHeader& header) { return ApplyEdits(header, edits); });
    if (err == kNoErr && iMetaStreams) iMetaStreams->SetStream(nullptr, kMetaStreamIptc, false);
    return err;
}
