/*
 * Holds the metadata of a TIFF-structured record as editable copies of its entries, sorted by kind
 * (info, Exif, GPS, interoperability) and by position in the directory chain. Reading walks the
 * directories of a QVTiffHeader and clones their entries into iLists; the text methods format or
 * set values there and mark entries as modified or removed. ApplyChanges later merges just the
 * marked entries into the directories of a header and writes those out, pointers last. A block
 * read for changing stays parsed in iKept until BuildJpegExifBlock consumes it. MarkSaved clears
 * the marks once the changes are written.
 */
#include "formats/QVExifInfo.h"

#include <algorithm>
#include <cstring>

#include "formats/QVTiffDirectory.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffMemoryStream.h"
#include "formats/QVTiffScanBudget.h"
#include "foundation/QVByteReader.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"

NIMB_DEFINE_CLASS(QVExifInfo, NimbMessageHandler)

namespace {
struct TagName {
    uint16_t tag;
    const char* name;
};

// The name is part of the localisation key too: GetLocalizedTagName looks up "$$$/exif" followed
// by it, so renaming a row changes which translation is found. Tags without a row get a numbered
// name instead.
constexpr TagName kTagNames[] = {
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {266, "FillOrder"},
    {269, "DocumentName"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {296, "ResolutionUnit"},
    {301, "TransferFunction"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {342, "TransferRange"},
    {512, "JPEGProc"},
    {513, "ThumbnailOffset"},
    {514, "ThumbnailLength"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {33421, "CFARepeatPatternDim"},
    {33422, "CFAPattern"},
    {33423, "BatteryLevel"},
    {33432, "Copyright"},
    {33434, "ExposureTime"},
    {33437, "FNumber"},
    {33723, "IPTC/NAA"},
    {34665, "ExifOffset"},
    {34675, "IntercolorProfile"},
    {34850, "ExposureProgram"},
    {34852, "SpectralSensitivity"},
    {34853, "GPSInfo"},
    {34855, "ISOSpeedRatings"},
    {34856, "OECF"},
    {36864, "ExifVersion"},
    {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"},
    {37378, "ApertureValue"},
    {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"},
    {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"},
    {37383, "MeteringMode"},
    {37384, "LightSource"},
    {37385, "Flash"},
    {37386, "FocalLength"},
    {37500, "MakerNote"},
    {37510, "UserComment"},
    {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"},
    {37522, "SubSecTimeDigitized"},
    {40960, "FlashPixVersion"},
    {40961, "ColorSpace"},
    {40962, "ExifImageWidth"},
    {40963, "ExifImageLength"},
    {40965, "InteroperabilityOffset"},
    {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"},
    {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"},
    {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"},
    {41493, "ExposureIndex"},
    {41495, "SensingMethod"},
    {41728, "FileSource"},
    {41729, "SceneType"},
};

// These lists give an entry made by GetOrCreateEntry its starting type, through GetDefaultTagType.
// An entry that was read starts with the type its file gave it.
constexpr uint16_t kAsciiTags[] = {270,   271,   272,   305,   306,   315,
                                   33432, 36867, 36868, 37520, 37521, 37522};
constexpr uint16_t kShortTags[] = {258,   259,   262,   274,   277,   284,   296,
                                   301,   530,   531,   34850, 34852, 34855, 37383,
                                   37384, 37385, 40961, 41488, 41492, 41495};
constexpr uint16_t kLongTags[] = {256, 257, 273, 278, 279, 40965};
constexpr uint16_t kRationalTags[] = {282,   283,   318,   319,   529,   532,   33434, 33437, 37122,
                                      37378, 37381, 37382, 37386, 41483, 41486, 41487, 41493};
constexpr uint16_t kSRationalTags[] = {37377, 37379, 37380};
// The descriptive tags whose standard place is IFD0.
constexpr uint16_t kInfoTags[] = {270, 271, 272, 305, 306, 315, 33432};

template <size_t N>
bool Contains(const uint16_t (&tags)[N], uint16_t tag) {
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// These tags hold the offset of another directory instead of metadata. AddDirectory and
// ReadInfoTexts pass over them, so no offset is held as a value that would go stale once the
// structure is written elsewhere.
bool IsPointerTag(uint16_t tag) {
    return tag == QVTiffTag::kExifIfd || tag == QVTiffTag::kGpsIfd || tag == QVTiffTag::kInteropIfd;
}

const char* FindTagName(uint16_t tag) {
    for (const TagName& row : kTagNames) {
        if (row.tag == tag) return row.name;
    }
    return nullptr;
}

// "ISOSpeedRatings" -> "ISO Speed Ratings"; runs of capitals and "YCbCr" stay whole.
QString SplitWords(const QString& name) {
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        if (name.mid(i, 5) == QLatin1String("YCbCr")) {
            if (!out.isEmpty()) out += QLatin1Char(' ');
            out += QLatin1String("YCbCr");
            // The loop's own ++i takes the fifth step. The next capital then has the small "r"
            // before it and gets its space, as in "YCbCr Coefficients".
            i += 4;
            continue;
        }
        const QChar c = name[i];
        const bool upper = c.isUpper();
        const bool prevUpper = i > 0 && name[i - 1].isUpper();
        const bool nextLower = i + 1 < name.size() && name[i + 1].isLower();
        // A capital starts a word when no capital stands before it, or when it ends a run and a
        // small letter follows. In "ISOSpeedRatings" the S and O of "ISO" get no space, but the S
        // of "Speed" has O before it and p behind it, so the space goes there.
        if (i > 0 && upper && (!prevUpper || nextLower) && !out.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
        out += c;
    }
    return out;
}

// The 8-byte character code in front of a UserComment.
constexpr char kCodeAscii[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr char kCodeUnicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

NimbString TrimTail(NimbString text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Gives the text as UTF-8. `big` is the byte order the data is held in and matters for
// UNICODE-coded text without a byte-order mark. No other character code is told apart: what
// follows its eight bytes goes through TiffTextToUtf8 up to the first zero.
NimbString DecodeUserComment(const std::vector<uint8_t>& data, bool big) {
    // Too short to hold a character code, so all the bytes are taken as text instead of being
    // dropped.
    if (data.size() < 8) {
        return TrimTail(TiffTextToUtf8(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    }
    const uint8_t* body = data.data() + 8;
    size_t size = data.size() - 8;
    if (std::memcmp(data.data(), kCodeUnicode, 8) == 0) {
        // A byte-order mark wins over the block's byte order.
        if (size >= 2 &&
            ((body[0] == 0xFE && body[1] == 0xFF) || (body[0] == 0xFF && body[1] == 0xFE))) {
            big = body[0] == 0xFE;
            body += 2;
            size -= 2;
        }
        QString text;
        // The condition asks for whole 16-bit units, so an odd last byte is ignored. The two
        // halves of a surrogate pair are appended one after the other and become one character in
        // toUtf8.
        for (size_t i = 0; i + 1 < size; i += 2) {
            const char16_t unit = big ? char16_t((body[i] << 8) | body[i + 1])
                                      : char16_t((body[i + 1] << 8) | body[i]);
            if (unit == 0) break;
            text += QChar(unit);
        }
        return TrimTail(text.toUtf8().toStdString());
    }
    std::string_view bytes(reinterpret_cast<const char*>(body), size);
    // Without a zero byte, find gives npos and substr takes everything that is left.
    return TrimTail(TiffTextToUtf8(bytes.substr(0, bytes.find('\0'))));
}

// Pure ASCII gets the ASCII code; one byte of 0x80 or more turns the whole text into UTF-16 units
// in the order `big`. No byte-order mark is written, so DecodeUserComment must be given the same
// `big`. A big-endian "é" becomes the UNICODE code followed by 00 E9.
std::vector<uint8_t> EncodeUserComment(std::string_view utf8, bool big) {
    std::vector<uint8_t> out;
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) {
        out.assign(kCodeAscii, kCodeAscii + 8);
        out.insert(out.end(), utf8.begin(), utf8.end());
        return out;
    }
    out.assign(kCodeUnicode, kCodeUnicode + 8);
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        out.push_back(big ? uint8_t(unit >> 8) : uint8_t(unit));
        out.push_back(big ? uint8_t(unit) : uint8_t(unit >> 8));
    }
    return out;
}

// The entry reader's cap on one value (QVTiffEntry::Read): a larger one is
// held as out of bounds.
constexpr uint64_t kMaxValueSize = 256u * 1024 * 1024;

// The shown value of an entry of a record in the byte order `big` (the
// comment text of a UserComment).
void FormatValue(const QVTiffEntry& entry, bool big, NimbString& out) {
    // Other types go to the general formatter, because only an undefined value is expected to
    // start with a character code.
    if (entry.GetTag() == QVTiffTag::kUserComment && entry.GetType() == kTiffUndefined) {
        out = DecodeUserComment(entry.GetData(), big);
        return;
    }
    TiffValueToText(entry, big, out);
}

bool MapHasChanges(const QVExifInfo::EntryMap& map) {
    return std::any_of(map.begin(), map.end(), [](const auto& item) {
        return item.second->IsModified() || item.second->IsRemoved();
    });
}

bool KindHasChanges(const QVExifInfo& record, int32_t kind) {
    for (int32_t i = 0; i < record.GetDirectoryCount(kind); ++i) {
        if (MapHasChanges(*record.GetDirectory(kind, i))) return true;
    }
    return false;
}

// The i-th directory of a chain, created empty (and linked) when missing.
QVTiffDirectory* ChainDirectory(QVTiffDirectory& first, int32_t index) {
    QVTiffDirectory* dir = &first;
    // Each missing link on the way is made, not just the last: index 2 on a chain of one directory
    // adds two.
    for (int32_t i = 0; i < index; ++i) {
        if (!dir->GetNext()) {
            auto* next = new QVTiffDirectory();
            // The new directory takes the byte order of the chain's first one, because MergeKind
            // converts the values it adds to that order.
            next->InitWithStream(nullptr, first.IsBigEndian());
            next->SetStream(first.GetStream());
            next->SetModified(true);
            dir->SetNext(next);
        }
        dir = dir->GetNext();
    }
    return dir;
}

// A new Exif directory gets the tags every Exif directory must have, so that
// readers which check the standard find nothing missing.
void AddRequiredExifTags(QVTiffDirectory& exif) {
    // A tag already present keeps its value. The count is the number of bytes divided by the size
    // of the type: the four version bytes count 4, the two bytes of ColorSpace count as one short.
    auto add = [&](uint16_t tag, uint16_t type, std::vector<uint8_t> value) {
        if (exif.FindEntry(tag)) return;
        QVTiffEntry entry;
        entry.InitWithDirectory(nullptr);
        entry.SetTag(tag);
        entry.SetTypedData(type, uint32_t(value.size() / QVTiffEntry::TypeSize(type)), value);
        exif.AddOrReplaceEntry(entry);
    };
    add(36864, kTiffUndefined, {'0', '2', '3', '2'});  // ExifVersion
    add(40960, kTiffUndefined, {'0', '1', '0', '0'});  // FlashpixVersion
    // ColorSpace: uncalibrated, since nothing is known about the image's colours.
    add(40961, kTiffShort, {0xFF, 0xFF});  // the same in either byte order
}

// Puts the changes of one kind into its directory chain.
void MergeKind(const QVExifInfo& record, int32_t kind, QVTiffDirectory& first) {
    // Values are held in the record's own byte order. Where the target's differs, each copy is
    // swapped on its way: the short 1 held as 01 00 goes into a big-endian directory as 00 01.
    const bool swap = record.IsBigEndian() != first.IsBigEndian();
    for (int32_t i = 0; i < record.GetDirectoryCount(kind); ++i) {
        const QVExifInfo::EntryMap& map = *record.GetDirectory(kind, i);
        // An unchanged map must not get to ChainDirectory, which would append an empty directory
        // wherever the target's chain is shorter than the record's.
        if (!MapHasChanges(map)) continue;
        QVTiffDirectory* dir = ChainDirectory(first, i);
        for (const auto& [tag, entry] : map) {
            // Removal is asked first because an entry can carry both marks: MarkEntryRemoved does
            // not take the modified one away. A tag the target does not have needs no removal.
            if (entry->IsRemoved()) {
                if (dir->FindEntry(tag)) dir->RemoveEntry(tag);
            } else if (entry->IsModified()) {
                // The swap is done on a clone. The record's own entry must stay in the record's
                // byte order, in which it is still formatted and may be merged again.
                NimbPtr<QVTiffEntry> copy = entry->Clone(false);
                std::vector<uint8_t> data = copy->GetData();
                if (swap) QVTiffEntry::SwapValueBytes(copy->GetType(), data);
                copy->SetTypedData(copy->GetType(), copy->GetCount(), data);
                dir->AddOrReplaceEntry(*copy);
            }
        }
    }
}
}  // namespace

// The block ReadFromExifBlockToChange read: its bytes, the structure over
// them and the directories the pointers named. Nothing changes them until
// BuildJpegExifBlock takes them, so they are what reading the same bytes
// again would give.
struct QVExifInfo::KeptBlock {
    explicit KeptBlock(std::span<const uint8_t> block)
        : stream(std::vector<uint8_t>(block.begin(), block.end())) {}
    // Members are destroyed in reverse order, so the directories and the header go before the
    // stream they were read from. Keep the stream first.
    QVTiffMemoryStream stream;
    NimbPtr<QVTiffHeader> header;
    ReadDirectories directories;
};

// Both are defaulted here and not in the header because the unique_ptr iKept can destroy a
// KeptBlock only where that type is complete.
QVExifInfo::QVExifInfo() = default;
QVExifInfo::~QVExifInfo() = default;

NimbErr QVExifInfo::Init() {
    ResetMembers();
    return NimbMessageHandler::Init();
}

// The record's entries are disposed of before the base class frees its own members.
void QVExifInfo::FreeMembers() {
    ResetMembers();
    NimbMessageHandler::FreeMembers();
}

// The maps own their entries through plain pointers, so each entry must be disposed of before its
// list is cleared. Clearing alone would leak them.
void QVExifInfo::ResetMembers() {
    for (auto& list : iLists) {
        for (EntryMap& map : list) {
            for (auto& [tag, entry] : map) entry->Dispose();
        }
        list.clear();
    }
    // "MM", big-endian, is the order of a record that has read nothing. BuildJpegExifBlock then
    // also builds a new block in it.
    iByteOrder = 0x4D4D;
    iPointerSwapped = false;
    iKept.reset();
}

// The kinds 1 to 4 index iLists directly and slot 0 is never filled. Any other kind gives null,
// which the callers treat as a kind without directories.
std::vector<QVExifInfo::EntryMap>* QVExifInfo::GetList(int32_t kind) {
    return kind >= 1 && kind <= 4 ? &iLists[kind] : nullptr;
}

const std::vector<QVExifInfo::EntryMap>* QVExifInfo::GetList(int32_t kind) const {
    return kind >= 1 && kind <= 4 ? &iLists[kind] : nullptr;
}

int32_t QVExifInfo::GetDirectoryCount(int32_t kind) const {
    const auto* list = GetList(kind);
    return list ? int32_t(list->size()) : 0;
}

// The result points into the list's vector, so an AddEntry that grows the list makes it dangle.
// Pointers to the entries themselves are not affected by that.
const QVExifInfo::EntryMap* QVExifInfo::GetDirectory(int32_t kind, int32_t index) const {
    const auto* list = GetList(kind);
    if (!list || index < 0 || size_t(index) >= list->size()) return nullptr;
    return &(*list)[size_t(index)];
}

// Takes ownership and files the entry under the kind, index and tag it carries, so these must be
// set before the call. The pointer is released only when the map took it in; a duplicate, or an
// entry of an unknown kind, goes with `entry`.
void QVExifInfo::AddEntry(NimbPtr<QVTiffEntry> entry) {
    auto* list = GetList(int32_t(entry->GetDirectoryKind()));
    if (!list) return;
    // A negative index counts as 0. An index past the end fills the gap with empty maps, so that a
    // map's place in the list stays its place in the chain.
    const auto index = size_t(std::max(entry->GetDirectoryIndex(), 0));
    if (list->size() <= index) list->resize(index + 1);
    // An entry whose tag the map already holds is dropped: the first one read counts.
    if ((*list)[index].try_emplace(entry->GetTag(), entry.get()).second) (void)entry.release();
}

// Entries marked removed are found as well, so whoever shows a value must check IsRemoved, as
// GetEntryText does.
QVTiffEntry* QVExifInfo::FindEntryAt(uint16_t tag, int32_t kind, int32_t index) const {
    const EntryMap* map = GetDirectory(kind, index);
    if (!map) return nullptr;
    auto it = map->find(tag);
    return it == map->end() ? nullptr : it->second;
}

// The lowest chain position wins: a tag held in both IFD0 and the directory linked behind it is
// found in IFD0.
QVTiffEntry* QVExifInfo::FindEntry(uint16_t tag, int32_t kind) const {
    for (int32_t i = 0; i < GetDirectoryCount(kind); ++i) {
        if (QVTiffEntry* entry = FindEntryAt(tag, kind, i)) return entry;
    }
    return nullptr;
}

// An existing entry is handed back even when it is marked removed. A new one goes into the first
// directory of the kind, without a value and without the modified mark; SetEntryText adds the mark
// or takes the entry out again.
QVTiffEntry* QVExifInfo::GetOrCreateEntry(uint16_t tag, int32_t kind) {
    if (QVTiffEntry* entry = FindEntry(tag, kind)) return entry;
    if (!GetList(kind)) return nullptr;
    NimbPtr<QVTiffEntry> entry(new QVTiffEntry());
    entry->InitWithDirectory(nullptr);
    entry->SetTag(tag);
    entry->SetType(GetDefaultTagType(tag));
    entry->SetDirectoryKind(QVTiffDirectoryKind(kind));
    entry->SetDirectoryIndex(0);
    // Still valid after the move: FindEntry saw no such tag in this kind, so AddEntry is sure to
    // take the entry in and not drop it as a duplicate.
    QVTiffEntry* raw = entry.get();
    AddEntry(std::move(entry));
    return raw;
}

// Files the directory and those linked behind it, the first at position `index` and each next one
// a position higher.
void QVExifInfo::AddDirectory(const QVTiffDirectory& directory, int32_t kind, int32_t index) {
    int32_t i = index;
    for (const QVTiffDirectory* dir = &directory; dir; dir = dir->GetNext(), ++i) {
        for (int32_t k = 0; k < dir->GetCount(); ++k) {
            const QVTiffEntry* entry = dir->GetEntry(k);
            // Pointers are the structure's business, never values of the record.
            if (IsPointerTag(entry->GetTag()) || entry->IsOutOfBounds()) continue;
            NimbPtr<QVTiffEntry> clone = entry->Clone(false);
            clone->SetDirectoryKind(QVTiffDirectoryKind(kind));
            clone->SetDirectoryIndex(i);
            // The marks are cleared so that reading alone does not make HasPendingChanges true.
            clone->SetModified(false);
            clone->SetRemoved(false);
            AddEntry(std::move(clone));
        }
        // Keep the index of an empty directory so the chain positions stay.
        if (auto* list = GetList(kind); list && list->size() <= size_t(i))
            list->resize(size_t(i) + 1);
    }
}

namespace {

// The directory at `offset` of the header's stream: one `kept` holds for that
// offset (taken out of it), else read now.
NimbPtr<QVTiffDirectory> DirectoryAt(const QVTiffHeader& header, uint32_t offset,
                                     QVExifInfo::ReadDirectories* kept) {
    // A directory handed out leaves an empty pointer in its slot, which `dir &&` passes over; the
    // same offset asked for again is read from the stream.
    if (kept) {
        for (auto& [at, dir] : *kept) {
            if (dir && at == offset) return std::move(dir);
        }
    }
    return header.ReadDirectoryAt(offset);
}

// Without a list to keep it in, the directory is freed on return.
void Keep(QVExifInfo::ReadDirectories* keep, uint32_t offset, NimbPtr<QVTiffDirectory> dir) {
    if (keep) keep->emplace_back(offset, std::move(dir));
}

// The Exif directory of a header, with the pointer retried in the opposite
// byte order; `outOffset` is where it was read.
NimbPtr<QVTiffDirectory> FindExifDirectory(const QVTiffHeader& header, bool& outSwapped,
                                           uint32_t& outOffset, QVExifInfo::ReadDirectories* kept) {
    // Null when there is no IFD0, when it has no Exif pointer, or when nothing could be read at
    // the offset. `outSwapped` tells the caller that the pointer itself has to be written again.
    outSwapped = false;
    outOffset = 0;
    if (!header.GetIfd0() ||
        !header.GetPointerValue(*header.GetIfd0(), QVTiffTag::kExifIfd, outOffset, &outSwapped))
        return nullptr;
    return DirectoryAt(header, outOffset, kept);
}
}  // namespace

void QVExifInfo::ReadExifDirectory(QVTiffHeader& header, const QVTiffDirectory& exif) {
    ReadExifChain(header, exif, nullptr);
}

// The interoperability pointer is looked for here because the Exif directory holds it, not IFD0.
// The directories found on the way go to `keep`; `exif` itself stays with the caller.
void QVExifInfo::ReadExifChain(QVTiffHeader& header, const QVTiffDirectory& exif,
                               ReadDirectories* keep) {
    AddDirectory(exif, kKindExif, 0);
    // Files the program wrote earlier kept the GPS pointer in the Exif directory.
    uint32_t offset = 0;
    if (GetDirectoryCount(kKindGps) == 0 &&
        header.GetPointerValue(exif, QVTiffTag::kGpsIfd, offset)) {
        if (NimbPtr<QVTiffDirectory> gps = header.ReadDirectoryAt(offset)) {
            AddDirectory(*gps, kKindGps, 0);
            Keep(keep, offset, std::move(gps));
        }
    }
    if (header.GetPointerValue(exif, QVTiffTag::kInteropIfd, offset)) {
        if (NimbPtr<QVTiffDirectory> interop = header.ReadDirectoryAt(offset)) {
            AddDirectory(*interop, kKindInterop, 0);
            Keep(keep, offset, std::move(interop));
        }
    }
}

void QVExifInfo::ReadFromTiffHeader(QVTiffHeader& header) { ReadStructure(header, nullptr); }

// Nothing is cleared first: because AddEntry drops duplicates, entries the record already holds
// win over those read now. `keep`, where given, receives the directories behind the pointers with
// their offsets, so that ApplyChanges can take them without a second read.
void QVExifInfo::ReadStructure(QVTiffHeader& header, ReadDirectories* keep) {
    iByteOrder = header.GetByteOrder();
    QVTiffDirectory* ifd0 = header.GetIfd0();
    if (!ifd0) return;
    // This files the whole chain under one kind: IFD0 at index 0, the directory linked behind it
    // at index 1 and so on.
    AddDirectory(*ifd0, kKindInfo, 0);
    uint32_t offset = 0;
    // GPS is read before Exif because ReadExifChain follows a GPS pointer of its own only while
    // the GPS list is still empty. In the other order an old copy would win over the one in the
    // standard place.
    if (header.GetPointerValue(*ifd0, QVTiffTag::kGpsIfd, offset)) {
        if (NimbPtr<QVTiffDirectory> gps = header.ReadDirectoryAt(offset)) {
            AddDirectory(*gps, kKindGps, 0);
            Keep(keep, offset, std::move(gps));
        }
    }
    bool swapped = false;
    if (NimbPtr<QVTiffDirectory> exif = FindExifDirectory(header, swapped, offset, nullptr)) {
        // The wrongly ordered pointer is a pending change by itself, so the next update writes it
        // correctly even when no value was edited.
        if (swapped) iPointerSwapped = true;
        ReadExifChain(header, *exif, keep);
        // `offset` still belongs to the Exif directory, as ReadExifChain uses a variable of its
        // own. The directory is handed over last because that call needed it.
        Keep(keep, offset, std::move(exif));
    }
}

// In a TIFF file IFD0 describes the image itself, so just the descriptive tags of kInfoTags are
// taken from it and the chain behind it is not walked. Strip offsets, sizes and the like stay out
// of the record. GPS and Exif are read as from any other record.
void QVExifInfo::ReadFromTiffFile(QVTiffHeader& header) {
    iByteOrder = header.GetByteOrder();
    QVTiffDirectory* ifd0 = header.GetIfd0();
    if (!ifd0) return;
    for (uint16_t tag : kInfoTags) {
        if (const QVTiffEntry* entry = ifd0->FindEntry(tag)) {
            NimbPtr<QVTiffEntry> clone = entry->Clone(false);
            clone->SetDirectoryKind(QVTiffDirectoryKind::kInfo);
            clone->SetDirectoryIndex(0);
            clone->SetModified(false);
            AddEntry(std::move(clone));
        }
    }
    uint32_t offset = 0;
    if (header.GetPointerValue(*ifd0, QVTiffTag::kGpsIfd, offset)) {
        if (NimbPtr<QVTiffDirectory> gps = header.ReadDirectoryAt(offset))
            AddDirectory(*gps, kKindGps, 0);
    }
    bool swapped = false;
    if (NimbPtr<QVTiffDirectory> exif = FindExifDirectory(header, swapped, offset, nullptr)) {
        if (swapped) iPointerSwapped = true;
        ReadExifDirectory(header, *exif);
    }
}

void QVExifInfo::ReadFromExifBlock(std::span<const uint8_t> block) {
    QVTiffMemoryStream stream(std::vector<uint8_t>(block.begin(), block.end()));
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    // A block that is no TIFF structure adds nothing and leaves the record's byte order as it was.
    if (header->IsTiff()) ReadFromTiffHeader(*header);
    header.reset();
}

void QVExifInfo::ReadFromExifBlockToChange(std::span<const uint8_t> block) {
    iKept.reset();
    // Allocated on the heap because the header is given the address of the stream: moving the
    // unique_ptr into iKept leaves that address as it is.
    auto kept = std::make_unique<KeptBlock>(block);
    kept->header.reset(new QVTiffHeader());
    kept->header->InitWithMemoryStream(&kept->stream, false);
    // Nothing is kept then, and BuildJpegExifBlock parses the bytes it is given itself.
    if (!kept->header->IsTiff()) return;
    ReadStructure(*kept->header, &kept->directories);
    iKept = std::move(kept);
}

// Answers from the block directly, without building a record. There is one slot for each tag
// asked, in the same order, and it stays without a value when the tag is not found. Only the chain
// from IFD0 is walked, not the Exif or GPS directories. Where the block is damaged, the texts
// found up to that point are returned.
std::vector<std::optional<NimbString>> QVExifInfo::ReadInfoTexts(std::span<const uint8_t> block,
                                                                 std::span<const uint16_t> tags) {
    std::vector<std::optional<NimbString>> texts(tags.size());
    // The steps of QVTiffHeader::Read, QVTiffDirectory::Read and
    // QVTiffEntry::Read on the block, in the same order and under the same
    // budget, so that a damaged block gives what the record would give.
    const QVByteReader reader(block);
    // The header takes eight bytes: the byte-order mark, the number 42 and the offset of IFD0.
    if (block.size() < 8) return texts;
    bool big = false;
    if (block[0] == 'M' && block[1] == 'M')
        big = true;
    else if (block[0] != 'I' || block[1] != 'I')
        return texts;
    uint16_t magic = 0;
    uint32_t at = 0;
    if (!reader.PeekU16At(2, magic, big) || magic != 42 || !reader.PeekU32At(4, at, big))
        return texts;
    QVTiffScanBudget budget(block.size());
    // Reads a record's entry count and lets the budget admit the record.
    auto enter = [&](uint64_t offset, uint16_t& count) {
        count = 0;
        // Six bytes are the smallest directory: the two-byte count and the four-byte offset of the
        // next one.
        if (offset == 0 || !reader.Contains(offset, 6) || !reader.PeekU16At(offset, count, big))
            return false;
        // Checked again with the entries counted in: two entries need 2 + 24 + 4 = 30 bytes. Once
        // this holds, reads inside the directory cannot fail, which is why their results are
        // ignored further down.
        if (!reader.Contains(offset, 12 * uint64_t(count) + 6) ||
            budget.Enter(offset, count) != QVTiffScanBudget::Verdict::kRead) {
            count = 0;
            return false;
        }
        return true;
    };
    uint16_t count = 0;
    if (!enter(at, count)) return texts;
    // Counts slots, not different tags: a tag asked for twice takes two off. At zero both loops
    // stop, and the rest of the block is not looked at.
    size_t missing = tags.size();
    for (int length = 0; missing > 0; ++length) {
        QVTiffScanBudget::NoteEntriesParsed(count);
        for (uint32_t i = 0; i < count && missing > 0; ++i) {
            // Entries of 12 bytes follow the two-byte count, so in a directory at offset 8 the
            // entry with i = 1 starts at 8 + 2 + 12 = 22.
            const uint64_t record = uint64_t(at) + 2 + 12 * uint64_t(i);
            uint16_t tag = 0, type = 0;
            uint32_t values = 0;
            (void)reader.PeekU16At(record, tag, big);
            (void)reader.PeekU16At(record + 2, type, big);
            (void)reader.PeekU32At(record + 4, values, big);
            const uint32_t unit = QVTiffEntry::TypeSize(type);
            // The size of a value of unknown type cannot be told, so the entry is passed over.
            if (unit == 0) continue;
            // Computed in 64 bits, because a damaged count times the size of its type can exceed
            // 32.
            const uint64_t size = uint64_t(unit) * values;
            // The IPTC-NAA block is held as bytes whatever type its writer gave it.
            if (tag == QVTiffTag::kIptc && type != kTiffByte && type != kTiffUndefined &&
                size <= UINT32_MAX) {
                // A hundred longs become 400 bytes; `size` stays the same, only the way of
                // counting changes.
                type = kTiffByte;
                values = uint32_t(size);
            }
            uint64_t valueAt = record + 8;
            // Up to four bytes lie in the entry itself, at record + 8; for anything larger that
            // field holds an offset. Two shorts are read in place, a single rational of eight
            // bytes elsewhere.
            if (size > 4) {
                uint32_t offset = 0;
                (void)reader.PeekU32At(record + 8, offset, big);
                valueAt = offset;
                // A value outside the block: the record holds no such entry.
                if (!reader.Contains(valueAt, size) || size > kMaxValueSize) continue;
                // Values nobody asked for are charged too, because the full read would load them.
                // That is why the checks for pointers and wanted tags come after this: moved
                // before it, they would let this walk get further through a damaged block than the
                // record does.
                if (!budget.TakeValueBytes(size)) return texts;
            }
            if (IsPointerTag(tag)) continue;
            const auto wanted = std::find(tags.begin(), tags.end(), tag);
            if (wanted == tags.end()) continue;
            std::optional<NimbString>& text = texts[size_t(wanted - tags.begin())];
            // The first entry of a tag in chain order is the one the record keeps.
            if (text) continue;
            QVTiffEntry entry;
            entry.InitWithDirectory(nullptr);
            entry.SetTag(tag);
            entry.SetTypedData(type, values, block.subspan(size_t(valueAt), size_t(size)));
            text.emplace();
            FormatValue(entry, big, *text);
            --missing;
            // A tag asked again gets the same answer there.
            for (auto again = std::find(wanted + 1, tags.end(), tag); again != tags.end();
                 again = std::find(again + 1, tags.end(), tag)) {
                texts[size_t(again - tags.begin())] = *text;
                --missing;
            }
        }
        // The offset of the next directory stands right behind the last entry.
        uint32_t next = 0;
        (void)reader.PeekU32At(uint64_t(at) + 2 + 12 * uint64_t(count), next, big);
        // By now `length + 1` directories have been read. `enter` comes last in the condition
        // because it charges the budget and overwrites `count`; `at` follows only once the
        // directory is admitted.
        if (next == 0 || length + 1 >= QVTiffDirectory::kMaxChainLength || !enter(next, count))
            break;
        at = next;
    }
    return texts;
}

bool QVExifInfo::HasPendingChanges() const {
    if (iPointerSwapped) return true;
    for (int32_t kind = 1; kind <= 4; ++kind) {
        if (KindHasChanges(*this, kind)) return true;
    }
    return false;
}

// To be called after the changes have been written. Removed entries, which had to stay in the maps
// until then so that MergeKind could see them, are disposed of now.
void QVExifInfo::MarkSaved() {
    for (auto& list : iLists) {
        for (EntryMap& map : list) {
            for (auto it = map.begin(); it != map.end();) {
                if (it->second->IsRemoved()) {
                    it->second->Dispose();
                    // erase gives the iterator that follows, so only the other branch steps
                    // forward.
                    it = map.erase(it);
                } else {
                    it->second->SetModified(false);
                    ++it;
                }
            }
        }
    }
    iPointerSwapped = false;
}

namespace {

// Leaves out the entries whose value could not be read because it lay past
// `formerEnd` (held with no data, IsOutOfBounds) and whose offset the update
// that grew the stream to `length` now reaches. True when one went (the
// directory is then marked modified).
bool DropValuesReachedByGrowth(QVTiffDirectory& dir, uint64_t formerEnd, uint64_t length) {
    bool dropped = false;
    // Goes backwards so that removing an entry does not shift those still to be looked at.
    for (int32_t i = dir.GetCount() - 1; i >= 0; --i) {
        const QVTiffEntry* entry = dir.GetEntry(i);
        if (!entry || !entry->IsOutOfBounds()) continue;
        // Say the stream grew from 1000 to 1200 bytes. A value of 50 bytes at 980 had just 20 left
        // there, and 980 is below 1200, so it goes. The same value at 1300 stays, as it still
        // leads nowhere. The min keeps the subtraction from wrapping for offsets past the former
        // end.
        const uint64_t offset = entry->GetValueOffset();
        // A value inside the former stream (too large to hold) keeps its bytes.
        if (entry->GetPlacedSize() <= formerEnd - std::min(offset, formerEnd) || offset >= length)
            continue;
        // Such an entry holds no data: no bytes of the stream become stale.
        (void)dir.RemoveEntry(entry->GetTag());
        dropped = true;
    }
    return dropped;
}

// A block of the header and an empty IFD0 at offset 8; what gets entries is
// appended behind.
std::vector<uint8_t> EmptyBlock(bool big) {
    // Fourteen bytes: the byte-order mark, 42 as a short, the offset 8 as a long, then an entry
    // count and a next offset that are both zero.
    std::vector<uint8_t> block = {
        uint8_t(big ? 'M' : 'I'), uint8_t(big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the low byte of each number is not zero. For 42 it lies at index 3 in big-endian order
    // and at 2 otherwise, for the offset 8 at index 7 or 4.
    block[big ? 3 : 2] = 42;
    block[big ? 7 : 4] = 8;
    return block;
}

}  // namespace

NimbErr QVExifInfo::ApplyExifModel(QVTiffHeader& header, QVExifInfo& record) {
    return ApplyChanges(header, record, nullptr);
}

// Merges all kinds into the directories first and writes afterwards, so that a failed write is the
// only thing that can leave the stream half changed. The record keeps its marks; clearing them is
// MarkSaved's task. `kept` may be null, and the directories are then read through the header.
NimbErr QVExifInfo::ApplyChanges(QVTiffHeader& header, QVExifInfo& record, ReadDirectories* kept) {
    if (!header.GetStream() || !header.IsTiff()) return kErrParam;
    if (!record.HasPendingChanges()) return kNoErr;
    QVTiffDirectory* ifd0 = header.GetOrCreateIfd0();
    if (KindHasChanges(record, kKindInfo)) MergeKind(record, kKindInfo, *ifd0);

    bool swapped = false;
    uint32_t offset = 0;
    NimbPtr<QVTiffDirectory> exif = FindExifDirectory(header, swapped, offset, kept);
    // Interoperability counts as well: its pointer lives in the Exif directory, so a change there
    // needs that directory even when no Exif tag changed.
    const bool needExif = KindHasChanges(record, kKindExif) || KindHasChanges(record, kKindInterop);
    if (!exif && needExif) {
        exif = header.GetOrCreateSubDirectory(*ifd0, QVTiffTag::kExifIfd);
        AddRequiredExifTags(*exif);
    }
    if (exif && KindHasChanges(record, kKindExif)) MergeKind(record, kKindExif, *exif);

    // GPS lives behind IFD0; a pointer in the Exif directory moves there.
    NimbPtr<QVTiffDirectory> gps;
    if (header.GetPointerValue(*ifd0, QVTiffTag::kGpsIfd, offset))
        gps = DirectoryAt(header, offset, kept);
    // When both directories point to GPS data, the one behind IFD0 is used and the pointer here is
    // just removed.
    if (exif && exif->FindEntry(QVTiffTag::kGpsIfd)) {
        if (!gps && header.GetPointerValue(*exif, QVTiffTag::kGpsIfd, offset))
            gps = DirectoryAt(header, offset, kept);
        exif->RemoveEntry(QVTiffTag::kGpsIfd);
    }
    if (!gps && KindHasChanges(record, kKindGps))
        gps = header.GetOrCreateSubDirectory(*ifd0, QVTiffTag::kGpsIfd);
    if (gps && KindHasChanges(record, kKindGps)) MergeKind(record, kKindGps, *gps);

    NimbPtr<QVTiffDirectory> interop;
    if (exif && header.GetPointerValue(*exif, QVTiffTag::kInteropIfd, offset))
        interop = DirectoryAt(header, offset, kept);
    if (!interop && exif && KindHasChanges(record, kKindInterop))
        interop = header.GetOrCreateSubDirectory(*exif, QVTiffTag::kInteropIfd);
    if (interop && KindHasChanges(record, kKindInterop)) MergeKind(record, kKindInterop, *interop);

    // A directory left without entries goes with its pointer: readers refuse
    // an empty directory (libtiff will not open such a file at all).
    if (interop && interop->GetCount() == 0) {
        if (exif && exif->FindEntry(QVTiffTag::kInteropIfd))
            exif->RemoveEntry(QVTiffTag::kInteropIfd);
        interop.reset();
    }
    if (gps && gps->GetCount() == 0) {
        if (ifd0->FindEntry(QVTiffTag::kGpsIfd)) ifd0->RemoveEntry(QVTiffTag::kGpsIfd);
        gps.reset();
    }
    // Comes after the interoperability check, because losing that pointer can be what leaves this
    // directory empty.
    if (exif && exif->GetCount() == 0) {
        if (ifd0->FindEntry(QVTiffTag::kExifIfd)) ifd0->RemoveEntry(QVTiffTag::kExifIfd);
        exif.reset();
    }

    QVTiffStream& stream = *header.GetStream();
    if (!ifd0->GetStream()) ifd0->SetStream(&stream);
    // Must be taken before the first Flush: it marks how far an entry's value could reach when the
    // directories were read.
    const uint64_t formerEnd = stream.GetLength();
    // Another pass is needed only when an entry was left out, since its directory then has to be
    // written again. That writing can grow the stream further and reach more offsets, hence a loop
    // and not a single repeat. It ends because each repeat follows the removal of at least one
    // entry.
    for (bool first = true;; first = false) {
        // New directories and values first; the pointers to them after.
        if (gps) {
            if (NimbErr err = gps->Flush(); err != kNoErr) return err;
            ifd0->SetEntryNumber(QVTiffTag::kGpsIfd, gps->GetPosition());
        }
        // Written before the Exif directory that points to it, just as Exif and GPS are written
        // before IFD0, so each pointer is final when its holder is flushed.
        if (interop) {
            if (NimbErr err = interop->Flush(); err != kNoErr) return err;
            exif->SetEntryNumber(QVTiffTag::kInteropIfd, interop->GetPosition());
        }
        if (exif) {
            if (NimbErr err = exif->Flush(); err != kNoErr) return err;
            // rewritten in the block's byte order
            if (swapped && first) ifd0->RemoveEntry(QVTiffTag::kExifIfd);
            ifd0->SetEntryNumber(QVTiffTag::kExifIfd, exif->GetPosition());
        }
        if (NimbErr err = ifd0->Flush(); err != kNoErr) return err;
        // A value that lay past the old end was never there to read; kept,
        // its offset would now lead into what this update appended (a longer
        // Artist), and readers would show those bytes as its value. Such an
        // entry is left out, and the directories holding one written again.
        bool dropped = false;
        for (QVTiffDirectory* dir = ifd0; dir; dir = dir->GetNext())
            dropped |= DropValuesReachedByGrowth(*dir, formerEnd, stream.GetLength());
        for (QVTiffDirectory* dir : {exif.get(), gps.get(), interop.get()})
            if (dir) dropped |= DropValuesReachedByGrowth(*dir, formerEnd, stream.GetLength());
        if (!dropped) break;
    }
    // The header is brought up to date last, when the loop has settled where the directories lie.
    return header.UpdateInPlace();
}

// Takes the header over because it works on the stream and has to be gone before TakeBytes empties
// that. `out` is assigned only on success; a header that is no TIFF gives kErrCorrupt.
NimbErr QVExifInfo::ApplyToMemory(QVTiffMemoryStream& stream, NimbPtr<QVTiffHeader> header,
                                  QVExifInfo& record, ReadDirectories* kept,
                                  std::vector<uint8_t>& out) {
    if (!header->IsTiff()) return kErrCorrupt;
    const NimbErr err = ApplyChanges(*header, record, kept);
    header.reset();
    if (err == kNoErr) out = stream.TakeBytes();
    return err;
}

// `block` is input and output at once, and it is assigned the result only when the update
// succeeded.
NimbErr QVExifInfo::ApplyExifModelToBlock(std::vector<uint8_t>& block, QVExifInfo& record) {
    QVTiffMemoryStream stream(block);
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    return ApplyToMemory(stream, std::move(header), record, nullptr, block);
}

// Builds the TIFF-structured bytes without the segment's header in front. An empty `existing`
// starts from an empty block in the record's byte order. On any error `out` is left empty.
NimbErr QVExifInfo::BuildJpegExifBlock(std::span<const uint8_t> existing,
                                       std::vector<uint8_t>& out) {
    // What ReadFromExifBlockToChange kept serves this one build, and only
    // for the bytes it was read from.
    const std::unique_ptr<KeptBlock> kept = std::move(iKept);
    NimbErr err = kNoErr;
    // The offsets in the kept structure mean something only in the very same bytes, so anything
    // else is parsed anew. The update changes the kept stream and uses up its directories, which
    // is why they cannot serve a second build.
    if (kept && std::ranges::equal(kept->stream.GetBytes(), existing)) {
        err = ApplyToMemory(kept->stream, std::move(kept->header), *this, &kept->directories, out);
    } else {
        QVTiffMemoryStream stream(existing.empty()
                                      ? EmptyBlock(IsBigEndian())
                                      : std::vector<uint8_t>(existing.begin(), existing.end()));
        NimbPtr<QVTiffHeader> header(new QVTiffHeader());
        header->InitWithMemoryStream(&stream, false);
        err = ApplyToMemory(stream, std::move(header), *this, nullptr, out);
    }
    if (err != kNoErr) {
        out.clear();
        return err;
    }
    // The limit includes the segment's header, so that comes off before the comparison.
    if (out.size() > kMaxJpegExifSize - kJpegExifHeaderSize) {
        out.clear();
        return kErrTooLarge;
    }
    return kNoErr;
}

// Marks the tag in every directory of the kind, the linked ones too. The entry stays in its map so
// that MergeKind knows what to delete from the target.
bool QVExifInfo::MarkEntryRemoved(uint16_t tag, int32_t kind) {
    bool marked = false;
    for (int32_t i = 0; i < GetDirectoryCount(kind); ++i) {
        if (QVTiffEntry* entry = FindEntryAt(tag, kind, i)) {
            entry->SetRemoved(true);
            marked = true;
        }
    }
    return marked;
}

bool QVExifInfo::MarkFieldRemoved(uint16_t fieldId, int32_t kind) {
    const uint16_t tag = GetTagForFieldId(fieldId);
    if (tag == 0) return false;
    const int32_t routed = RouteKind(tag, kind);
    bool marked = MarkEntryRemoved(tag, routed);
    // A tag that belongs in IFD0 can have a second copy under the kind asked for. Both must go, or
    // GetEntryText would fall back to the copy. The call stands before `|| marked` so that a first
    // success does not skip it.
    if (routed != kind) marked = MarkEntryRemoved(tag, kind) || marked;
    return marked;
}

// `keep` holds tags, not field ids, and the kind is taken as given, without RouteKind. An entry
// that was marked before counts as marked again.
bool QVExifInfo::MarkOthersRemoved(std::span<const uint16_t> keep, int32_t kind) {
    bool marked = false;
    auto* list = GetList(kind);
    if (!list) return false;
    for (EntryMap& map : *list) {
        for (auto& [tag, entry] : map) {
            if (std::find(keep.begin(), keep.end(), tag) != keep.end()) continue;
            entry->SetRemoved(true);
            marked = true;
        }
    }
    return marked;
}

// 0 is no valid kind, and RouteKind relies on it to mean that the tag has no fixed place.
int32_t QVExifInfo::GetStandardKind(uint16_t tag) {
    return Contains(kInfoTags, tag) ? kKindInfo : 0;
}

// Artist (315) asked for in the Exif directory is looked up in IFD0 instead. Asked for under
// another kind, it stays there.
int32_t QVExifInfo::RouteKind(uint16_t tag, int32_t kind) const {
    return kind == kKindExif && GetStandardKind(tag) ? GetStandardKind(tag) : kind;
}

// Reads the data in this record's byte order, so the entry should be one of its own. Null gives an
// empty text.
void QVExifInfo::FormatEntryValue(const QVTiffEntry* entry, NimbString& out) const {
    out.clear();
    if (entry) FormatValue(*entry, IsBigEndian(), out);
}

void QVExifInfo::FormatEntryValueW(const QVTiffEntry* entry, NimbWString* out) const {
    NimbString text;
    FormatEntryValue(entry, text);
    if (out) *out = QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool QVExifInfo::GetEntryText(uint16_t tag, int32_t kind, NimbString& out) const {
    out.clear();
    const int32_t routed = RouteKind(tag, kind);
    const QVTiffEntry* entry = FindEntry(tag, routed);
    // Files written earlier kept these tags in the Exif directory.
    if ((!entry || entry->IsRemoved()) && routed != kind) entry = FindEntry(tag, kind);
    // `out` was cleared at the start, so false comes with an empty text and not with an earlier
    // one.
    if (!entry || entry->IsRemoved()) return false;
    FormatEntryValue(entry, out);
    return true;
}

bool QVExifInfo::GetEntryTextW(uint16_t tag, int32_t kind, NimbWString* out) const {
    NimbString text;
    const bool found = GetEntryText(tag, kind, text);
    if (out) *out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return found;
}

// Empty text is refused, not taken as a removal; that is what MarkEntryRemoved is for. On success
// the entry is modified and no longer removed, on failure the record's set of entries is as
// before.
bool QVExifInfo::SetEntryText(uint16_t tag, int32_t kind, std::string_view text) {
    if (text.empty()) return false;
    const int32_t routed = RouteKind(tag, kind);
    // Must be known before GetOrCreateEntry: a refused text takes a newly made entry out again but
    // leaves one that was there.
    const bool existed = FindEntry(tag, routed) != nullptr;
    QVTiffEntry* entry = GetOrCreateEntry(tag, routed);
    if (!entry) return false;
    bool set = false;
    if (tag == QVTiffTag::kUserComment) {
        const std::vector<uint8_t> value = EncodeUserComment(text, IsBigEndian());
        // The type is set to undefined whatever the entry had before, because FormatValue decodes
        // the character code only for that type.
        entry->SetTypedData(kTiffUndefined, uint32_t(value.size()), value);
        set = true;
    } else {
        set = TiffValueFromText(*entry, IsBigEndian(), text);
    }
    if (!set) {
        if (!existed) {
            // The map does not own its pointers by itself, so erasing the tag and disposing of the
            // entry are two steps.
            auto& map = (*GetList(routed))[size_t(entry->GetDirectoryIndex())];
            map.erase(tag);
            entry->Dispose();
        }
        return false;
    }
    entry->SetModified(true);
    // A new value takes the tag back from a removal.
    entry->SetRemoved(false);
    // The tag's place is IFD0: a copy kept in the Exif directory goes.
    if (routed != kind) MarkEntryRemoved(tag, kind);
    return true;
}

bool QVExifInfo::SetEntryTextW(uint16_t tag, int32_t kind, const NimbWString& text) {
    const QByteArray utf8 = text.toUtf8();
    return SetEntryText(tag, kind, std::string_view(utf8.constData(), size_t(utf8.size())));
}

bool QVExifInfo::GetFieldText(uint16_t fieldId, int32_t kind, NimbString& out) const {
    const uint16_t tag = GetTagForFieldId(fieldId);
    if (tag == 0) {
        out.clear();
        return false;
    }
    return GetEntryText(tag, kind, out);
}

bool QVExifInfo::GetFieldTextW(uint16_t fieldId, int32_t kind, NimbWString* out) const {
    const uint16_t tag = GetTagForFieldId(fieldId);
    if (tag == 0) {
        if (out) out->clear();
        return false;
    }
    return GetEntryTextW(tag, kind, out);
}

bool QVExifInfo::SetFieldText(uint16_t fieldId, int32_t kind, std::string_view text) {
    const uint16_t tag = GetTagForFieldId(fieldId);
    return tag != 0 && SetEntryText(tag, kind, text);
}

bool QVExifInfo::SetFieldTextW(uint16_t fieldId, int32_t kind, const NimbWString& text) {
    const uint16_t tag = GetTagForFieldId(fieldId);
    return tag != 0 && SetEntryTextW(tag, kind, text);
}

// Maps both ways, as the ids and the tags do not overlap: 63 gives 306 and 306 gives 63. Where two
// ids share a tag, the way back gives the lower one. 0 means no match. The field methods must be
// given ids: a tag such as 306 would come out as 63 and then be used as a tag.
uint16_t QVExifInfo::GetTagForFieldId(uint16_t value) {
    switch (value) {
        case 61:
        case 62:
            return 36867;
        case 63:
        case 64:
            return 306;
        case 65:
        case 66:
            return 36868;
        case 67:
            return 315;
        case 68:
        case 69:
            return 33432;
        case 70:
            return 270;
        case 71:
            return 37510;
        case 36867:
            return 61;
        case 306:
            return 63;
        case 36868:
            return 65;
        case 315:
            return 67;
        case 33432:
            return 68;
        case 270:
            return 70;
        case 37510:
            return 71;
        default:
            return 0;
    }
}

// The name is not localised. A tag without a row gets its number, so 50000 becomes "ExifTag50000".
void QVExifInfo::GetTagName(NimbWString& out, uint16_t tag) {
    const char* name = FindTagName(tag);
    out = name ? QString::fromLatin1(name) : QStringLiteral("ExifTag") + QString::number(tag);
}

void QVExifInfo::GetLocalizedTagName(NimbWString& out, uint16_t tag) {
    const char* name = FindTagName(tag);
    if (!name) {
        out = NimbLocalizer::Localize("$$$/exifExifTag=Exif Tag") + QString::number(tag);
        return;
    }
    const QString plain = QString::fromLatin1(name);
    QString text;
    // These tags get their label written out because the general rule may not give the wanted one:
    // 256 reads "Exif Image Width" here, where SplitWords would make "Image Width".
    switch (tag) {
        case 256:
            text = QStringLiteral("$$$/exifImageWidth=Exif Image Width");
            break;
        case 262:
            text = QStringLiteral("$$$/exifPhotometricInterpretation=Photometric Interpretation");
            break;
        case 270:
            text = QStringLiteral("$$$/exifImageDescription=Image Descr.");
            break;
        case 34665:
            text = QStringLiteral("$$$/exifExifOffset=ExifOffset");
            break;
        default:
            // Key and default text go into one string: ColorSpace gives "$$$/exifColorSpace=Color
            // Space".
            text = QStringLiteral("$$$/exif") + plain + QLatin1Char('=') + SplitWords(plain);
            break;
    }
    out = NimbLocalizer::Localize(text);
}

// A tag found in none of the lists, such as 36864 or 37510, is undefined.
uint16_t QVExifInfo::GetDefaultTagType(uint16_t tag) {
    if (Contains(kAsciiTags, tag)) return kTiffAscii;
    if (Contains(kShortTags, tag)) return kTiffShort;
    if (Contains(kLongTags, tag)) return kTiffLong;
    if (Contains(kRationalTags, tag)) return kTiffRational;
    if (Contains(kSRationalTags, tag)) return kTiffSRational;
    return kTiffUndefined;
}

// The index counts from 0 but is shown from 1: the first Exif directory gives " (Exif: 1)" with
// the default text. The leading space lets GetEntryLabel append the result directly to a name. An
// unknown kind gives an empty label.
void QVExifInfo::GetDirectoryLabel(NimbWString& out, int32_t kind, int32_t index) {
    const char* label = nullptr;
    switch (kind) {
        case kKindInfo:
            label = "$$$/Info: =Info: ";
            break;
        case kKindExif:
            label = "$$$/Exif: =Exif: ";
            break;
        case kKindGps:
            label = "$$$/GPS: =GPS: ";
            break;
        case kKindInterop:
            label = "$$$/Interoperability: =Interoperability: ";
            break;
        default:
            out.clear();
            return;
    }
    out = QStringLiteral(" (") + NimbLocalizer::Localize(label) + QString::number(index + 1) +
          QLatin1Char(')');
}

// With the default texts, tag 270 in IFD0 reads "Image Descr. (Info: 1)".
void QVExifInfo::GetEntryLabel(NimbWString& out, uint16_t tag, int32_t kind, int32_t index) {
    NimbWString name, directory;
    GetLocalizedTagName(name, tag);
    GetDirectoryLabel(directory, kind, index);
    out = name + directory;
}

void QVExifInfo::GetEntryLabelFor(NimbWString& out, const QVTiffEntry& entry) const {
    GetEntryLabel(out, entry.GetTag(), int32_t(entry.GetDirectoryKind()),
                  entry.GetDirectoryIndex());
}
