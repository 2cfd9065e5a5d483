#include "assets/QVJPEGSupplier.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVExifCaption.h"
#include "assets/QVExtendedXmp.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSaveReason.h"
#include "assets/QVxmpWrapper.h"
#include "formats/CJFIFHeader.h"
#include "formats/JFIFItem.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVIimLimits.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVSaveRequest.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/gui/NimbCursor.h"
#include "shell/QVAppServices.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVJPEGSupplier, QVHFSSupplier)

namespace {

// The Exif segment's block of the record over the file's current one
// (`existing`, none: a new one). A block that outgrows the segment while
// IFD0 holds Exif's copy of the caption gets `reason` naming that copy and
// the limit: the caption the user typed is what made it too large.
NimbErr ExifBlock(QVExifInfo& exif, const std::optional<std::vector<uint8_t>>& existing,
                  std::vector<uint8_t>& out, const NimbFile* file, NimbWString& reason) {
    // A span, not `existing ? *existing : Bytes()`: that expression copies the block.
    const NimbErr err = exif.BuildJpegExifBlock(
        existing ? std::span<const uint8_t>(*existing) : std::span<const uint8_t>(), out);
    if (err == kErrTooLarge && QVExifCaption::HoldsAny(exif))
        reason = QVSaveReason::ExifCaptionTooLarge(file);
    return err;
}

void Store(QVMetaStreams& streams, int32_t kind, std::optional<QVAssetSupplier::Bytes> stream) {
    streams.SetStream(
        stream ? std::make_unique<QVAssetSupplier::Bytes>(std::move(*stream)) : nullptr, kind,
        false);
}

}  // namespace

QVJPEGSupplier::QVJPEGSupplier() = default;
QVJPEGSupplier::~QVJPEGSupplier() {
    // A save that waits for its group notes what it saved here: it is
    // committed while this supplier is still whole.
    SettleWaitingSave();
}

NimbErr QVJPEGSupplier::Init() {
    const NimbErr err = QVHFSSupplier::Init();
    iTypeCode = FourCC("jpeg");
    return err;
}

void QVJPEGSupplier::FreeMembers() {
    SettleWaitingSave();
    QVHFSSupplier::FreeMembers();
}

bool QVJPEGSupplier::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPlaceholder) return true;
    return QVHFSSupplier::HandleMessage(message);
}

bool QVJPEGSupplier::CanSaveAs() const { return true; }
bool QVJPEGSupplier::IsJpegFile() const { return true; }

uint32_t QVJPEGSupplier::GetCachedXmpFileFormat() const { return FourCC("JPEG"); }

bool QVJPEGSupplier::CanHandle(const NimbFile& file) { return CJFIFHeader::IsJpegFile(file); }

NimbPtr<CJFIFHeader> QVJPEGSupplier::ReadHeader() const {
    return iFile ? CJFIFHeader::ReadFile(*iFile) : nullptr;
}

CJFIFHeader* QVJPEGSupplier::HeadForReading(NimbPtr<CJFIFHeader>& local, bool* outLeftOut) {
    if (outLeftOut) *outLeftOut = false;
    CJFIFHeader* head = HeldOrReadHead(local);
    if (!head || !head->StoppedAtCap()) return head;
    NoteHeadLeftOut(iFile, head->HeadEndReason());
    if (outLeftOut) *outLeftOut = true;
    return nullptr;
}

CJFIFHeader* QVJPEGSupplier::HeldOrReadHead(NimbPtr<CJFIFHeader>& local) {
    if (iHeldHeader) return iHeldHeader.get();
    if (iLentHeader) return iLentHeader;
    if (iHeadHolds > 0 && GetIdentityAtRead().IsValid()) {
        // The caption read holding the head looked at the name just before:
        // a kept head is checked against that look, not another one.
        const QVFileIdentity current = GetIdentityAtRead();
        ForgetIdentityAtRead();
        local = iFile ? CJFIFHeader::ReadFile(*iFile, &current) : nullptr;
    } else {
        local = ReadHeader();
    }
    if (local && iHeadHolds > 0) {
        iHeldHeader = std::move(local);
        return iHeldHeader.get();
    }
    return local.get();
}

void QVJPEGSupplier::HoldHead(bool hold) {
    // Only a look taken inside the hold, before its first head read, serves
    // that read: one from before may be out of date by now.
    if (hold) {
        if (iHeadHolds++ == 0) ForgetIdentityAtRead();
        return;
    }
    // The head is let go with the read that held it: a later read (after a
    // save, or another program's change) reads the file as it is then.
    if (iHeadHolds > 0 && --iHeadHolds == 0) {
        iHeldHeader.reset();
        ForgetIdentityAtRead();
    }
}

namespace {

struct XmpText {
    XmpText() : s(xmp_string_new()) {}
    ~XmpText() { xmp_string_free(s); }
    XmpText(const XmpText&) = delete;
    XmpText& operator=(const XmpText&) = delete;
    XmpStringPtr s;
};

// Copies one property (a simple value, or an array of simple items with
// their languages) from `from` over `to`.
void CopyProperty(_Xmp* to, _Xmp* from, const char* ns, const char* name) {
    XmpText value;
    uint32_t options = 0;
    if (!xmp_get_property(from, ns, name, value.s, &options)) return;
    (void)xmp_delete_property(to, ns, name);
    if (!XMP_IS_PROP_ARRAY(options)) {
        (void)xmp_set_property(to, ns, name, xmp_string_cstr(value.s), 0);
        return;
    }
    const uint32_t form = options & XMP_PROP_ARRAY_FORM_MASK;
    XmpText item;
    for (int32_t index = 1; xmp_get_array_item(from, ns, name, index, item.s, &options); ++index) {
        if (form & XMP_PROP_ARRAY_IS_ALTTEXT) {
            XmpText language;
            const std::string path =
                std::string(name) + '[' + std::to_string(index) + "]/?xml:lang";
            if (xmp_get_property(from, ns, path.c_str(), language.s, nullptr)) {
                (void)xmp_set_localized_text(to, ns, name, "", xmp_string_cstr(language.s),
                                             xmp_string_cstr(item.s), 0);
                continue;
            }
        }
        (void)xmp_append_array_item(to, ns, name, form, xmp_string_cstr(item.s), 0);
    }
}

}  // namespace

void QVJPEGSupplier::KeepStandardAliasTargets(_Xmp* joined, _Xmp* standard) {
    // The properties the toolkit's aliases (pdf:, photoshop:, tiff:, xmp:
    // Author, Title, Description and the like) stand for.
    static constexpr std::pair<const char*, const char*> kTargets[] = {
        {NS_DC, "creator"},     {NS_DC, "title"},        {NS_DC, "description"},
        {NS_DC, "rights"},      {NS_DC, "subject"},      {NS_DC, "format"},
        {NS_DC, "language"},    {NS_XAP, "CreatorTool"}, {NS_XAP, "CreateDate"},
        {NS_XAP, "ModifyDate"}, {NS_XAP, "BaseURL"},
    };
    for (const auto& [ns, name] : kTargets)
        if (xmp_has_property(standard, ns, name)) CopyProperty(joined, standard, ns, name);
}

namespace {

// The Extended XMP as its chunks carry it, joined in the order of their
// offsets: each APP1 chunk holds the signature, the packet's 32-character
// digest, its full length and the chunk's offset before its part.
std::string ExtendedPacketText(const CJFIFHeader& header) {
    static constexpr std::string_view kSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
    constexpr size_t kHeadBytes = kSignature.size() + 32 + 8;
    std::vector<std::pair<uint32_t, std::span<const uint8_t>>> chunks;
    for (int32_t i = 0; i < header.GetCount(); ++i) {
        const JFIFItem* item = header.GetSegment(i);
        if (!item || item->GetMarker() != JFIFItem::kAPP1) continue;
        const std::span<const uint8_t> data = item->GetBytes();
        if (data.size() <= kHeadBytes ||
            !std::equal(kSignature.begin(), kSignature.end(), data.begin()))
            continue;
        const uint8_t* at = data.data() + kHeadBytes - 4;
        const uint32_t offset =
            uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
        chunks.emplace_back(offset, data.subspan(kHeadBytes));
    }
    std::ranges::stable_sort(chunks, {}, &std::pair<uint32_t, std::span<const uint8_t>>::first);
    std::string text;
    for (const auto& [offset, part] : chunks) text.append(part.begin(), part.end());
    return text;
}

// Whether the packet's text gives the property itself, as an element or an
// attribute (an alias of it does not count).
bool GivesProperty(const std::string& text, const char* ns, const char* name) {
    QXmlStreamReader xml(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    const QLatin1StringView wantedNs(ns);
    const QLatin1StringView wantedName(name);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.namespaceUri() == wantedNs && xml.name() == wantedName) return true;
        for (const QXmlStreamAttribute& attribute : xml.attributes())
            if (attribute.namespaceUri() == wantedNs && attribute.name() == wantedName) return true;
    }
    return false;
}

// The toolkit reads the continuation's pdf:Author and pdf:Title as
// dc:creator and dc:title. A save writes the standard packet alone, and other
// readers show those as the PDF names they are: where neither the standard
// packet nor the continuation gives dc:creator or dc:title itself, the
// joined reading holds no by-line or object name of theirs.
void DropContinuationAliasValues(_Xmp* joined, _Xmp* standard, const CJFIFHeader& header) {
    std::optional<std::string> extended;
    for (const char* name : {"creator", "title"}) {
        if (xmp_has_property(standard, NS_DC, name) || !xmp_has_property(joined, NS_DC, name))
            continue;
        if (!extended) extended = ExtendedPacketText(header);
        if (!GivesProperty(*extended, NS_DC, name)) (void)xmp_delete_property(joined, NS_DC, name);
    }
}

}  // namespace

NimbWString QVJPEGSupplier::IptcClash(const QVImageResourceBlock& block) const {
    return IptcClashReason(block.GetIptcDisagreements());
}

namespace {

// A standard packet continued in further segments.
bool HasExtendedMark(const std::vector<uint8_t>& packet) {
    static constexpr std::string_view kExtendedMark{"HasExtendedXMP"};
    return std::search(packet.begin(), packet.end(), kExtendedMark.begin(), kExtendedMark.end()) !=
           packet.end();
}

}  // namespace

std::optional<QVAssetSupplier::Bytes> QVJPEGSupplier::ReadFilePacket(int32_t mode) {
    if (mode != kXmpReadOnlyXmp || !IsXmpToolkitAvailable()) return std::nullopt;
    NimbPtr<CJFIFHeader> local;
    CJFIFHeader* header = HeadForReading(local);
    std::optional<Bytes> packet = header ? header->GetXMP() : std::nullopt;
    if (!packet || HasExtendedMark(*packet)) return std::nullopt;
    return packet;
}

bool QVJPEGSupplier::ReadExifCaptionTexts(std::vector<std::optional<NimbString>>& out) {
    NimbPtr<CJFIFHeader> local;
    CJFIFHeader* header = HeadForReading(local);
    const std::optional<Bytes> exif = header ? header->GetExif() : std::nullopt;
    // Without a readable head or its Exif segment the record is empty.
    out = exif ? QVExifInfo::ReadInfoTexts(*exif, QVExifCaption::kTags)
               : std::vector<std::optional<NimbString>>(QVExifCaption::kFieldCount);
    return true;
}

std::unique_ptr<QVAssetSupplier::Bytes> QVJPEGSupplier::GetXmpPacket() {
    if (!iXmp && iPacketLeftInFile) {
        NimbPtr<CJFIFHeader> header = ReadHeader();
        QVXmpPtr current = SegmentXmpOf(header.get());
        const QByteArray text = current ? SerializeXmp(current.get()) : QByteArray();
        return text.isEmpty() ? nullptr : std::make_unique<Bytes>(text.begin(), text.end());
    }
    return QVHFSSupplier::GetXmpPacket();
}

QVXmpPtr QVJPEGSupplier::ReadFileXmp(int32_t mode) {
    if (!IsXmpToolkitAvailable()) return QVHFSSupplier::ReadFileXmp(mode);
    NimbPtr<CJFIFHeader> local;
    bool leftOut = false;
    CJFIFHeader* header = HeadForReading(local, &leftOut);
    // What lies behind the cap was never seen: the toolkit's road, and its
    // packet scan, read no further for this file.
    if (leftOut) return QVXmpPtr(xmp_new_empty());
    if (mode != kXmpReadOnlyXmp || !header) return QVHFSSupplier::ReadFileXmp(mode);
    // This road parses the first standard packet; the toolkit's check walks
    // them all: one it refuses leaves the XMP out here too, with its note,
    // as a save refuses over it.
    if (XmpLeftOutOfRead(iFile, header->GetAllXMP())) return QVXmpPtr(xmp_new_empty());
    const std::optional<Bytes> packet = header->GetXMP();
    if (!packet) {
        // An intact head without an XMP segment: the toolkit's answer would
        // be an empty object too. A head that ended before the image data
        // may hide a packet in what was not parsed: the toolkit looks.
        if (header->ReachesImageData()) return QVXmpPtr(xmp_new_empty());
        return QVHFSSupplier::ReadFileXmp(mode);
    }
    // A packet continued in further segments is joined by the toolkit. The
    // save writes the standard packet alone, so what that packet holds is
    // what a save wrote: an alias in the continuation (pdf:Author is the
    // toolkit's dc:creator) does not take its place.
    if (HasExtendedMark(*packet)) {
        QVXmpPtr joined = QVHFSSupplier::ReadFileXmp(mode);
        if (QVXmpPtr standard = ParseXmpStream(*packet); joined && standard) {
            KeepStandardAliasTargets(joined.get(), standard.get());
            DropContinuationAliasValues(joined.get(), standard.get(), *header);
        }
        return joined;
    }
    if (QVXmpPtr parsed = ParseXmpStream(*packet)) return parsed;
    // A packet the parser refuses gets the toolkit's other ways of reading.
    return QVHFSSupplier::ReadFileXmp(mode);
}

bool QVJPEGSupplier::ShouldWrite(int32_t kind) const {
    return iAsset ? QVMetaStreams::ShouldWriteOnSave(kind, iAsset)
                  : QVMetaStreams::GetWriteOnSave(kind);
}

bool QVJPEGSupplier::ShouldDelete(int32_t kind) const {
    return iAsset ? QVMetaStreams::ShouldDeleteOnSave(kind, iAsset)
                  : QVMetaStreams::GetDeleteOnSave(kind);
}

void QVJPEGSupplier::RememberStream(int32_t kind, const std::optional<Bytes>& stream) {
    // The table follows the file, so a later read of the same supplier does
    // not bring back the blocks this save replaced.
    if (iMetaStreams) Store(*iMetaStreams, kind, stream);
    if (kind == kMetaStreamXmp) iHasXmpSegment = stream.has_value();
}

// ---- Reading ----

bool QVJPEGSupplier::HasXmpData() {
    if (IsSidecarRead()) return true;
    // The header was read for the caption already; only a supplier that read
    // none yet reads it here.
    if (!iHasXmpSegment) LoadMetaStreams();
    return iHasXmpSegment.value_or(false);
}

int32_t QVJPEGSupplier::GetIptcDigestState() {
    NimbPtr<CJFIFHeader> local;
    CJFIFHeader* header = HeadForReading(local);
    NimbPtr<QVImageResourceBlock> block = header ? header->GetIRB() : nullptr;
    if (!block) return QVxmpWrapper::kIptcDigestAbsent;
    const std::optional<Bytes> digest =
        block->GetResourceStream(QVImageResourceBlock::kIptcDigestId);
    const std::optional<Bytes> iptc = block->GetIptc();
    if (!digest || !iptc) return QVxmpWrapper::kIptcDigestAbsent;
    return QVImageResourceBlock::IptcDigest(*iptc) == *digest ? QVxmpWrapper::kIptcDigestCurrent
                                                              : QVxmpWrapper::kIptcDigestStale;
}

void QVJPEGSupplier::ReadAllMetaStreams(QVMetaStreams& streams) {
    NimbPtr<CJFIFHeader> local;
    if (CJFIFHeader* header = HeadForReading(local)) {
        QVAppServices* app = QVAppServices::Get();
        if (app && app->IsSwitchOn(kSwitchWriteStructure)) header->Dump(*iFile);
        iHasXmpSegment = header->FindXMP() != nullptr;
        Store(streams, kMetaStreamXmp, header->GetXMP());
        if (QVMetaStreams::HasExifModule()) {
            std::optional<Bytes> exif = header->GetExif();
            QVExifInfo& record = EnsureExifInfo();
            // Edits not yet saved are never thrown away by a read.
            if (!record.HasPendingChanges()) {
                record.ResetMembers();
                if (exif) record.ReadFromExifBlock(*exif);
            }
            // The record is all that reads it and a save rewrites it from the
            // file's own head: the block (kilobytes for every picture of a
            // gallery) is not kept.
        }
        if (NimbPtr<QVImageResourceBlock> block = header->GetIRB()) {
            Store(streams, kMetaStreamIptc, block->GetIptc());
            Store(streams, kMetaStreamUrl, block->GetUrl());
            Store(streams, kMetaStreamThumbnail, block->GetThumbnail());
        }
    }
    // Looked for once, found or not.
    for (int32_t kind :
         {kMetaStreamXmp, kMetaStreamExif, kMetaStreamIptc, kMetaStreamUrl, kMetaStreamThumbnail})
        streams.SetStreamRead(kind, true);
}

void QVJPEGSupplier::ReadIptcStreams(QVMetaStreams& streams) {
    NimbPtr<CJFIFHeader> local;
    CJFIFHeader* header = HeadForReading(local);
    if (!header) return;
    iHasXmpSegment = header->FindXMP() != nullptr;
    if (NimbPtr<QVImageResourceBlock> block = header->GetIRB()) {
        Store(streams, kMetaStreamIptc, block->GetIptc());
        Store(streams, kMetaStreamUrl, block->GetUrl());
    }
}

void QVJPEGSupplier::ReadThumbnailStream(QVMetaStreams& streams) {
    if (NimbPtr<CJFIFHeader> header = ReadHeader()) {
        if (NimbPtr<QVImageResourceBlock> block = header->GetIRB())
            Store(streams, kMetaStreamThumbnail, block->GetThumbnail());
    }
    streams.SetStreamRead(kMetaStreamThumbnail, true);
}

void QVJPEGSupplier::LoadExifInfo(QVMetaStreams& streams) {
    if (!QVMetaStreams::HasExifModule()) return;
    QVExifInfo& record = EnsureExifInfo();
    // Edits not yet saved are never thrown away by a read.
    if (record.HasPendingChanges()) return;
    // Parsed into the record and not kept, as when all streams are read.
    std::optional<Bytes> exif;
    NimbPtr<CJFIFHeader> local;
    if (CJFIFHeader* header = HeadForReading(local)) exif = header->GetExif();
    streams.SetStreamRead(kMetaStreamExif, true);
    record.ResetMembers();
    if (exif) record.ReadFromExifBlock(*exif);
}

// ---- Writing ----

NimbErr QVJPEGSupplier::SaveWithRequest(QVSaveRequest& request) {
    if (!iFile) return kErrNotOpen;
    // Another program's change comes first: the file is not ours to judge.
    if (NimbErr busy = CheckBaseIdentity(); busy != kNoErr) return busy;
    request.baseIdentity = GetBaseIdentity();
    NimbPtr<CJFIFHeader> head = CJFIFHeader::ReadFile(*iFile);
    if (!head) return kErrNotJPEG;
    const NimbErr err = CJFIFHeader::SaveWithRequest(*iFile, *head, request, &iOutcome.reason);
    return NoteWritten(err, head->GetWrittenVersion());
}

NimbErr QVJPEGSupplier::SaveWithRequestOver(QVSaveRequest& request, NimbPtr<CJFIFHeader> head) {
    if (!iFile) return kErrNotOpen;
    if (NimbErr busy = CheckBaseIdentity(); busy != kNoErr) return busy;
    request.baseIdentity = GetBaseIdentity();
    // Without a base the rewrite checks nothing against: the head is read
    // again at the last moment, as a save of its own reads it.
    if (!head || !request.baseIdentity.IsValid()) head = CJFIFHeader::ReadFile(*iFile);
    if (!head) return kErrNotJPEG;
    const NimbErr err = CJFIFHeader::SaveWithRequest(*iFile, *head, request, &iOutcome.reason);
    return NoteWritten(err, head->GetWrittenVersion());
}

NimbErr QVJPEGSupplier::WriteMetaStreams(const Bytes* iim, const Bytes* url, const Bytes* thumbnail,
                                         const Bytes* xmpPacket, QVExifInfo* exif) {
    NimbCursor::WatchGuard watch;
    OpenGuard guard(*this);
    NimbPtr<CJFIFHeader> header = ReadHeader();
    if (!header) return kErrNotJPEG;

    bool changed = false;
    bool iimWritten = false;
    if (iim || url || thumbnail) {
        NimbPtr<QVImageResourceBlock> block = header->GetIRB();
        if (!block) block = header->CreateIRB();
        if (block) {
            if (ShouldWrite(kMetaStreamIptc)) {
                if (iim) {
                    block->SetIptc(*iim);
                    iimWritten = true;
                }
            } else if (ShouldDelete(kMetaStreamIptc)) {
                block->RemoveIptc();
            }
            if (url) block->SetUrl(*url);
            if (thumbnail) block->SetThumbnail(*thumbnail);
            (void)block->AddToIRBFile();
            // A stale digest beside XMP that this write keeps tells other
            // programs that the IPTC is the newer of the two.
            if (iimWritten && (!header->FindXMP() || xmpPacket)) (void)block->UpdateIptcDigest();
            header->SetIRB(*block);
            changed = true;
        }
    }

    // Without the XMP module the file's XMP is left exactly as it is.
    const bool xmpModule = QVxmpWrapper::GetInstance() != nullptr;
    if (ShouldWrite(kMetaStreamXmp)) {
        if (xmpPacket) {
            (void)header->SetXMP(*xmpPacket);
            changed = true;
        }
    } else if (ShouldDelete(kMetaStreamXmp) && xmpModule && header->FindXMP()) {
        // The continuation the packet named goes with it: nothing would
        // name its chunks.
        if (const std::string guid = NamedContinuation(*header); !guid.empty())
            (void)header->SetExtendedXMP({}, {}, guid);
        header->RemoveXMP();
        changed = true;
    }

    if (exif && QVMetaStreams::HasExifModule()) {
        // A record without changes leaves the segment (or its absence) alone.
        if (ShouldWrite(kMetaStreamExif) && exif->HasPendingChanges()) {
            std::vector<uint8_t> block;
            const std::optional<Bytes> existing = header->GetExif();
            if (NimbErr err = ExifBlock(*exif, existing, block, iFile, iOutcome.reason);
                err != kNoErr)
                return err;
            if (!header->SetExif(block)) return kErrTooLarge;
            changed = true;
        } else if (!ShouldWrite(kMetaStreamExif) && ShouldDelete(kMetaStreamExif) &&
                   header->FindExif()) {
            header->RemoveExif();
            changed = true;
        }
    }

    if (!changed) return kNoErr;
    header->SetBaseIdentity(GetBaseIdentity());
    const NimbErr err = NoteWritten(header->Write(*iFile), header->GetWrittenVersion());
    if (!header->GetRefusalReason().isEmpty()) iOutcome.reason = header->GetRefusalReason();
    if (err != kNoErr) return err;
    if (exif && QVMetaStreams::HasExifModule()) exif->MarkSaved();
    if (iimWritten) RememberStream(kMetaStreamIptc, *iim);
    if (url) RememberStream(kMetaStreamUrl, *url);
    if (thumbnail) RememberStream(kMetaStreamThumbnail, *thumbnail);
    if (iimWritten) SetCaptionStatus(QVCaptionStatus::kByQuorvel);
    return kNoErr;
}

NimbErr QVJPEGSupplier::PutExifRecord(CJFIFHeader& header, bool& changed) {
    changed = false;
    if (!iExifInfo || !iExifInfo->HasPendingChanges()) return kNoErr;
    // The file's current block is the base, so that Exif written by others
    // since it was read is kept; only the record's marked changes go in.
    const std::optional<Bytes> existing = header.GetExif();
    std::vector<uint8_t> block;
    if (NimbErr err = ExifBlock(*iExifInfo, existing, block, iFile, iOutcome.reason); err != kNoErr)
        return err;
    if (!header.SetExif(block)) return kErrTooLarge;
    changed = true;
    return kNoErr;
}

NimbErr QVJPEGSupplier::SaveExif() {
    if (!QVMetaStreams::HasExifModule()) return kNoErr;
    const bool write = ShouldWrite(kMetaStreamExif);
    const bool remove = ShouldDelete(kMetaStreamExif);
    if (!write && !remove) return kNoErr;
    NimbCursor::WatchGuard watch;
    OpenGuard guard(*this);
    NimbPtr<CJFIFHeader> header = ReadHeader();
    if (!header) return kErrNotJPEG;

    bool changed = false;
    if (write && iExifInfo) {
        if (NimbErr err = PutExifRecord(*header, changed); err != kNoErr) return err;
    } else if (remove && header->FindExif()) {
        header->RemoveExif();
        changed = true;
    }
    if (!changed) return kNoErr;
    header->SetBaseIdentity(GetBaseIdentity());
    const NimbErr err = NoteWritten(header->Write(*iFile), header->GetWrittenVersion());
    if (err != kNoErr) return err;
    if (iExifInfo) iExifInfo->MarkSaved();
    RememberStream(kMetaStreamExif, header->GetExif());
    return kNoErr;
}

NimbErr QVJPEGSupplier::WriteExifInfo() {
    if (!iAsset || !QVMetaStreams::HasExifModule()) return kNoErr;
    OpenGuard guard(*this);
    NimbPtr<CJFIFHeader> header = ReadHeader();
    if (!header) return kErrNotJPEG;
    bool changed = false;
    if (NimbErr err = PutExifRecord(*header, changed); err != kNoErr) return err;
    if (!changed) return kNoErr;
    header->SetBaseIdentity(GetBaseIdentity());
    const NimbErr err = NoteWritten(header->Write(*iFile), header->GetWrittenVersion());
    if (err != kNoErr) return err;
    iExifInfo->MarkSaved();
    RememberStream(kMetaStreamExif, header->GetExif());
    return kNoErr;
}

NimbErr QVJPEGSupplier::RemoveIptcFromFile(const NimbFile* file,
                                           std::optional<QVFileIdentity>* outWritten) {
    if (!file) return kErrNotOpen;
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadFile(*file);
    if (!header) return kErrNotJPEG;
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    if (!block) block = header->CreateIRB();
    if (block) {
        block->RemoveIptc();
        header->SetIRB(*block);
    }
    const NimbErr err = header->Write(*file);
    if (outWritten) *outWritten = header->GetWrittenVersion();
    return err;
}

NimbErr QVJPEGSupplier::DeleteIptc() {
    OpenGuard guard(*this);
    if (NimbErr busy = CheckBaseIdentity(); busy != kNoErr) return busy;
    std::optional<QVFileIdentity> written;
    const NimbErr err = NoteWritten(RemoveIptcFromFile(iFile, &written), written);
    if (err == kNoErr) RememberStream(kMetaStreamIptc, std::nullopt);
    return err;
}

NimbErr QVJPEGSupplier::WriteThumbnailToFile(const NimbPixMap* picture) {
    if (!picture) return kNoErr;
    if (!QVQuickTimeMgr::GetInstance()->IsAvailable()) return kNoErr;
    std::unique_ptr<Bytes> stream = CreateIrbThumbnailStream(picture);
    if (!stream) return kNoErr;
    return WriteMetaStreams(nullptr, nullptr, stream.get(), nullptr, nullptr);
}

QVXmpPtr QVJPEGSupplier::SegmentXmpOf(const CJFIFHeader* current, XmpLanguages* languages) {
    const std::optional<Bytes> packet = current ? current->GetXMP() : std::nullopt;
    if (!packet) return nullptr;
    if (languages) *languages = LanguagesOfPacket(*packet);
    return ParseXmpStream(*packet);
}

QVXmpPtr QVJPEGSupplier::JoinedXmpOf(const CJFIFHeader* current, XmpLanguages& languages,
                                     Continuation& continuation) {
    continuation = Continuation::kNone;
    const std::optional<Bytes> packet = current ? current->GetXMP() : std::nullopt;
    if (!packet) return nullptr;
    languages = LanguagesOfPacket(*packet);
    QVXmpPtr standard = ParseXmpStream(*packet);
    if (!standard || !HasExtendedMark(*packet)) return standard;
    const std::string guid = QVExtendedXmp::NamedGuid(standard.get());
    if (guid.empty()) return standard;
    const std::optional<Bytes> rest = current->GetExtendedXMP(guid);
    QVXmpPtr joined = rest ? QVExtendedXmp::Join(standard.get(), *rest) : nullptr;
    if (!joined) {
        // A continuation that does not read keeps its chunks (the save
        // says so); the standard packet itself read well, and the save
        // goes on from it.
        ForgetXmpParseRefusal();
        continuation = Continuation::kUnjoinable;
        return standard;
    }
    if (LanguagesOfPacket(*rest) != XmpLanguages::kOnlyDefault) languages = XmpLanguages::kAny;
    continuation = Continuation::kJoined;
    return joined;
}

NimbErr QVJPEGSupplier::PutCaptionIntoExifTags(QVSaveRequest& request, const QVSavePlan& plan,
                                               const CJFIFHeader* head) {
    const QVSavePlan::ExifCaption rule = plan.GetExifCaption();
    if (request.exifAction == kSaveActionWrite) {
        // The record's own changes go with the mode that writes Exif, and the
        // caption fields with them; a record without changes leaves the
        // file's Exif (or its absence) alone.
        request.exifAction = kSaveActionKeep;
        QVExifInfo* exif = GetExifInfo();
        if (exif) (void)PutChangedFieldsIntoExif(*exif, rule);
        if (!exif || !exif->HasPendingChanges()) return kNoErr;
        const std::optional<Bytes> existing = head ? head->GetExif() : std::nullopt;
        Bytes block;
        if (NimbErr err = ExifBlock(*exif, existing, block, iFile, iOutcome.reason); err != kNoErr)
            return err;
        request.exifStream = std::move(block);
        request.exifAction = kSaveActionWrite;
        return kNoErr;
    }
    if (request.exifAction != kSaveActionKeep || rule != QVSavePlan::ExifCaption::kPresentTags)
        return kNoErr;
    // The mode keeps Exif: only the caption fields go into the tags the file
    // holds now, through a record of its current block, so that edits of
    // other Exif tags still waiting in the supplier's record stay unwritten.
    const std::optional<Bytes> existing = head ? head->GetExif() : std::nullopt;
    if (!existing) return kNoErr;
    auto current = MakeNimb<QVExifInfo>();
    (void)current->Init();
    current->ReadFromExifBlockToChange(*existing);
    if (!PutChangedFieldsIntoExif(*current, rule)) return kNoErr;
    Bytes block;
    if (NimbErr err = ExifBlock(*current, existing, block, iFile, iOutcome.reason); err != kNoErr)
        return err;
    request.exifStream = std::move(block);
    request.exifAction = kSaveActionWrite;
    return kNoErr;
}

QVSavePlan::Facts QVJPEGSupplier::SaveFacts() {
    return QVSavePlan::Gather(iAsset, true, IsSidecarRead());
}

NimbErr QVJPEGSupplier::CheckBeforeWrite(const QVSavePlan& plan) {
    // The rewrite itself refuses a picture another program changed. A
    // sidecar another program changed since the caption was read is not
    // overwritten, and then the file is not written either: both stay in step.
    return plan.WritesSidecar() ? CheckSidecarIdentity() : kNoErr;
}

NimbErr QVJPEGSupplier::WriteBlocks(const QVSavePlan& plan, BlockWrite& write) {
    QVSaveRequest request = plan.GetRequest();
    // The blocks as the file holds them now: what the user did not change
    // goes back as it is there.
    NimbPtr<CJFIFHeader> current = ReadHeader();
    NimbPtr<QVImageResourceBlock> block = current ? current->GetIRB() : nullptr;
    const std::optional<Bytes> currentIim = block ? block->GetIptc() : std::nullopt;
    // Several IPTC resources that disagree on a field the user left: the
    // one written would drop a value nobody chose to drop.
    if (block && request.iptcAction == kSaveActionWrite) {
        if (NimbWString clash = IptcClash(*block); !clash.isEmpty()) {
            iOutcome.reason = clash;
            return kErrCorrupt;
        }
    }
    QVXmpForSave xmp;
    bool xmpChanged = false;
    Continuation continuation = Continuation::kNone;
    if (NimbErr err = PutXmpIntoRequest(request, current.get(), xmp, xmpChanged, continuation);
        err != kNoErr)
        return err;
    RemoveContinuationWithXmp(request, current.get());
    PutIimIntoRequest(request, currentIim);

    const bool recordExif = request.exifAction == kSaveActionWrite;
    // An Exif record the caption read did not load is read from this head,
    // not from another read of the file: the rewrite refuses a file changed
    // since, so both would find the same.
    iLentHeader = current.get();
    const NimbErr exifErr = PutCaptionIntoExifTags(request, plan, current.get());
    iLentHeader = nullptr;
    if (exifErr != kNoErr) return exifErr;

    if (plan.WritesSidecar()) {
        const std::optional<Bytes>& iimAfter = request.iptcStream ? request.iptcStream : currentIim;
        PutPairDigest(xmp,
                      request.iptcAction == kSaveActionRemove || !iimAfter ? nullptr : &*iimAfter);
        if (request.xmpStream) request.xmpStream = xmp.packet;
    }
    if (NimbErr err = FitXmpIntoSegments(request, current.get(), continuation); err != kNoErr)
        return err;
    if (plan.WritesSidecar()) {
        // The sidecar is read first, so it is committed first; the picture's
        // failure then puts the old sidecar back. A picture another program
        // changed refuses the save: the sidecar is then not written at all.
        if (xmp.changed) {
            if (NimbErr err = CheckBaseIdentity(); err != kNoErr) return err;
            if (NimbErr err = CommitSidecarFirst(xmp.packet, write.point); err != kNoErr)
                return err;
        }
    } else {
        // A picture without a sidecar to keep in step may wait for its
        // batch's group commit; a pair is committed at once, in its order.
        write.mayWait.emplace();
    }
    // The head read above is the one rewritten: the rewrite refuses a file
    // changed since the caption was read, so a second read would find the same.
    const NimbErr err = SaveWithRequestOver(request, std::move(current));
    write.noteSaved = [this, request = std::move(request), xmpChanged = xmp.changed, recordExif] {
        NoteStreamsSaved(request, xmpChanged, recordExif);
    };
    return err;
}

NimbErr QVJPEGSupplier::PutXmpIntoRequest(QVSaveRequest& request, const CJFIFHeader* current,
                                          QVXmpForSave& xmp, bool& anyChanged,
                                          Continuation& continuation) {
    continuation = Continuation::kNone;
    if (request.xmpAction != kSaveActionWrite) return kNoErr;
    // The packet readers show is the one the caption changes and compares:
    // a property removed from the continuation is a change too.
    const auto readSegment = [current, &continuation](XmpLanguages& languages) {
        return JoinedXmpOf(current, languages, continuation);
    };
    if (NimbErr err = BuildXmpForSave(readSegment, xmp); err != kNoErr) return err;
    if (xmp.changed) request.xmpStream = xmp.packet;
    // Readers see every standard packet: each further one takes the
    // changed fields too, keeping its other properties (values the
    // caption was not read from, so nothing the user saw replaces them).
    const std::vector<Bytes> packets = current ? current->GetAllXMP() : std::vector<Bytes>();
    for (size_t i = 1; i < packets.size(); ++i) {
        std::optional<Bytes> further;
        if (QVXmpPtr parsed = ParseXmpStream(packets[i])) {
            QByteArray text;
            if (UpdateXmpForSave(parsed.get(), QVXmpForSave::Packet::kFurther, &text,
                                 LanguagesOfPacket(packets[i]))) {
                if (text.isEmpty()) text = SerializeXmp(parsed.get());
                further = Bytes(text.begin(), text.end());
            }
        }
        request.furtherXmpStreams.push_back(std::move(further));
    }
    anyChanged = xmp.changed || std::ranges::any_of(request.furtherXmpStreams,
                                                    [](const auto& one) { return !!one; });
    if (!anyChanged) request.xmpAction = kSaveActionKeep;
    return kNoErr;
}

NimbErr QVJPEGSupplier::FitXmpIntoSegments(QVSaveRequest& request, const CJFIFHeader* current,
                                           Continuation continuation) {
    if (request.xmpAction != kSaveActionWrite || !request.xmpStream) return kNoErr;
    const bool fits = request.xmpStream->size() <= CJFIFHeader::kMaxStandardXmp;
    const std::optional<Bytes> standard = current ? current->GetXMP() : std::nullopt;
    if (fits && !(standard && HasExtendedMark(*standard))) return kNoErr;
    QVXmpPtr before = standard ? ParseXmpStream(*standard) : nullptr;
    const std::string oldGuid = QVExtendedXmp::NamedGuid(before.get());
    QVXmpPtr packet = ParseXmpStream(*request.xmpStream);
    // The chunks the new ones replace: by default those the file's standard
    // packet named.
    std::string replaces = oldGuid;
    std::optional<Bytes> oldChunks;
    switch (continuation) {
        case Continuation::kJoined:
            // The packet holds the continuation's properties as the save
            // left them: joining the old chunks again would bring back what
            // the user cleared.
            if (PartJoinedPacket(request, *current, before.get(), packet.get(), oldGuid))
                return kNoErr;
            // Too large for the standard part: the whole packet is split anew.
            break;
        case Continuation::kUnjoinable:
            // Its bytes are not lost: the chunks stay, though no packet
            // names them any more.
            replaces.clear();
            iOutcome.notes.append(QVSaveReason::ContinuationNotCarried(iFile));
            break;
        case Continuation::kNone: {
            // A packet from elsewhere (the sidecar's) that still names the
            // file's continuation: its properties go into the new split.
            const bool continues =
                !oldGuid.empty() && QVExtendedXmp::NamedGuid(packet.get()) == oldGuid;
            if (continues && current) oldChunks = current->GetExtendedXMP(oldGuid);
            // A packet that fits keeps the continuation as it is, unless it
            // gives a property the continuation gives too: readers that join
            // the two would show the old value.
            if (fits && !(oldChunks && QVExtendedXmp::Overlaps(packet.get(), *oldChunks)))
                return kNoErr;
            if (continues && !oldChunks) replaces.clear();
            break;
        }
    }
    QVExtendedXmp::Parts parts;
    NimbErr err = QVExtendedXmp::Split(std::move(packet), CJFIFHeader::kMaxStandardXmp,
                                       oldChunks ? *oldChunks : Bytes(), parts);
    if (err != kNoErr) {
        iOutcome.reason = QVSaveReason::ExtendedXmpFailed(iFile);
        return err == kErrCorrupt ? kErrTooLarge : err;
    }
    request.xmpStream = std::move(parts.standard);
    request.extendedXmp =
        QVSaveRequest::ExtendedXmp{std::move(parts.guid), std::move(parts.extended), replaces};
    return kNoErr;
}

bool QVJPEGSupplier::PartJoinedPacket(QVSaveRequest& request, const CJFIFHeader& current,
                                      _Xmp* standard, _Xmp* packet, const std::string& oldGuid) {
    const std::optional<Bytes> rest = current.GetExtendedXMP(oldGuid);
    QVXmpPtr joined = rest ? QVExtendedXmp::Join(standard, *rest) : nullptr;
    QVExtendedXmp::Parts parts;
    if (!joined || QVExtendedXmp::Resplit(standard, joined.get(), packet, *rest, oldGuid,
                                          CJFIFHeader::kMaxStandardXmp, parts) != kNoErr)
        return false;
    request.xmpStream = std::move(parts.standard);
    // A continuation the save left whole keeps its chunks as they are.
    if (!parts.continuationKept)
        request.extendedXmp =
            QVSaveRequest::ExtendedXmp{std::move(parts.guid), std::move(parts.extended), oldGuid};
    return true;
}

std::string QVJPEGSupplier::NamedContinuation(const CJFIFHeader& head) {
    const std::optional<Bytes> standard = head.GetXMP();
    if (!standard || !HasExtendedMark(*standard)) return {};
    QVXmpPtr parsed = ParseXmpStream(*standard);
    return QVExtendedXmp::NamedGuid(parsed.get());
}

void QVJPEGSupplier::RemoveContinuationWithXmp(QVSaveRequest& request, const CJFIFHeader* current) {
    if (request.xmpAction != kSaveActionRemove || !current) return;
    if (std::string guid = NamedContinuation(*current); !guid.empty())
        request.extendedXmp = QVSaveRequest::ExtendedXmp{{}, {}, std::move(guid)};
}

void QVJPEGSupplier::PutIimIntoRequest(QVSaveRequest& request,
                                       const std::optional<Bytes>& currentIim) {
    if (request.iptcAction != kSaveActionWrite) return;
    Bytes iim =
        IimForSave(currentIim ? std::span<const uint8_t>(*currentIim) : std::span<const uint8_t>());
    // IPTC that comes out as the file holds it is not written again.
    if (!currentIim || iim != *currentIim) request.iptcStream = std::move(iim);
    if (iAnpaInfo->IsCopyrightUrlChanged()) {
        Bytes url;
        iAnpaInfo->WriteCopyrightUrl(url);
        request.urlStream = std::move(url);
    }
}

void QVJPEGSupplier::NoteStreamsSaved(const QVSaveRequest& request, bool xmpChanged,
                                      bool recordExif) {
    if (request.exifAction == kSaveActionWrite) {
        RememberStream(kMetaStreamExif, request.exifStream);
        // The record follows the file: its written changes are saved, and
        // a record without changes of its own reads the new block.
        if (recordExif && iExifInfo) {
            iExifInfo->MarkSaved();
        } else if (iExifInfo && !iExifInfo->HasPendingChanges()) {
            iExifInfo->ResetMembers();
            iExifInfo->ReadFromExifBlock(*request.exifStream);
        }
    } else if (request.exifAction == kSaveActionRemove) {
        RememberStream(kMetaStreamExif, std::nullopt);
    }
    if (request.iptcStream) RememberStream(kMetaStreamIptc, request.iptcStream);
    if (request.urlStream) RememberStream(kMetaStreamUrl, request.urlStream);
    if (request.iptcAction == kSaveActionRemove) RememberStream(kMetaStreamIptc, std::nullopt);
    if (xmpChanged)
        RememberStream(kMetaStreamXmp, request.xmpStream);
    else if (request.xmpAction == kSaveActionRemove)
        RememberStream(kMetaStreamXmp, std::nullopt);
    SetCaptionStatus(QVCaptionStatus::kByQuorvel);
}

NimbErr QVJPEGSupplier::SaveIptcWithXmpPacket() {
    if (!iAnpaInfo) return kNoErr;
    NimbPtr<CJFIFHeader> header = ReadHeader();
    NimbPtr<QVImageResourceBlock> block = header ? header->GetIRB() : nullptr;
    const std::optional<Bytes> current = block ? block->GetIptc() : std::nullopt;
    // The packet the caption read left in the file is what it had read.
    if (!iXmp && iPacketLeftInFile) iXmp = SegmentXmpOf(header.get());
    if (!iXmp && iPacketDropped) iXmp = ReadDroppedPacket();
    const Bytes iim =
        IimForSave(current ? std::span<const uint8_t>(*current) : std::span<const uint8_t>());
    Bytes url;
    iAnpaInfo->WriteCopyrightUrl(url);
    std::unique_ptr<Bytes> packet;
    if (QVxmpWrapper* module = QVxmpWrapper::GetInstance(); module && iXmp)
        packet = module->XmpToStream(iXmp.get());
    return WriteMetaStreams(&iim, &url, nullptr, packet.get(), nullptr);
}
