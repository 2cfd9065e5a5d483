#include "formats/QVAnpaInfo.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVTextEncoding.h"
#include "foundation/QVTextFinder.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVAnpaInfo, NimbObject)

namespace {

int32_t gReadEncoding = kIptcReadWindows;
int32_t gWriteEncoding = kIptcWriteWindows;
bool gAcknowledgeUnicode = true;
void (*gReleaseAllRecords)() = nullptr;

constexpr uint8_t kMarker = 0x1C;
constexpr uint8_t kUtf8Mark[] = {0x1B, 0x25, 0x47};  // ESC % G
constexpr size_t kMaxExtendedLengthBytes = 4;

// One dataset as the reader meets it.
struct Dataset {
    uint8_t record;
    uint8_t dataset;
    int32_t declaredLength;
    std::span<const uint8_t> data;  // what the data still held of the declared length
};

// Walks the datasets of IIM data. Bytes that do not start a dataset are
// skipped one at a time, so that the reader finds its way back after junk.
// Answers the offset at which an unreadable extended length stopped the walk,
// or the data's size.
size_t ForEachDataset(std::span<const uint8_t> data,
                      const std::function<void(const Dataset&)>& visit) {
    QVByteReader reader(data);
    while (!reader.AtEnd()) {
        const size_t start = reader.GetOffset();
        if (data[start] != kMarker) {
            (void)reader.Skip(1);
            continue;
        }
        uint8_t marker = 0, record = 0, number = 0;
        uint16_t length = 0;
        if (!(reader.ReadU8(marker) && reader.ReadU8(record) && reader.ReadU8(number) &&
              reader.ReadU16(length, true)))
            break;  // a header cut by the end of the data ends the reading
        uint64_t declared = length;
        if (length & 0x8000) {
            // Extended form: the low 15 bits count the bytes of the real length.
            const size_t count = length & 0x7FFF;
            if (count == 0 || count > kMaxExtendedLengthBytes || !reader.Need(count)) return start;
            declared = 0;
            for (size_t i = 0; i < count; ++i) {
                uint8_t byte = 0;
                (void)reader.ReadU8(byte);
                declared = (declared << 8) | byte;
            }
        }
        const size_t present = size_t(std::min<uint64_t>(declared, reader.Remaining()));
        std::span<const uint8_t> bytes;
        (void)reader.ReadSpan(present, bytes);
        visit(Dataset{record, number, int32_t(std::min<uint64_t>(declared, INT32_MAX)), bytes});
    }
    return data.size();
}

std::string_view AsText(std::span<const uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int32_t WriteModeFor(int32_t mode) {
    switch (IptcCharsetForMode(mode)) {
        case QVIptcCharset::kUtf8:
            return kIptcWriteUnicode;
        case QVIptcCharset::kMacRoman:
            return kIptcWriteMacRoman;
        case QVIptcCharset::kWindows1252:
            break;
    }
    return kIptcWriteWindows;
}

// The read mode of the bytes a write mode gives.
int32_t ReadModeFor(int32_t writeMode) {
    switch (writeMode) {
        case kIptcWriteUnicode:
            return kIptcReadUnicode;
        case kIptcWriteMacRoman:
            return kIptcReadMacRoman;
        default:
            return kIptcReadWindows;
    }
}

// The length of a UTF-8 prefix of at most `limit` bytes that ends on a character boundary.
size_t Utf8Prefix(std::string_view bytes, size_t limit) {
    if (bytes.size() <= limit) return bytes.size();
    size_t cut = limit;
    while (cut > 0 && (uint8_t(bytes[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// Bytes to text without touching the record's flags. Malformed UTF-8 is read
// as the Windows code page, which never loses a byte.
NimbWString DecodeBytes(std::string_view bytes, int32_t mode) {
    bool invalid = false;
    NimbWString text = IptcTextToUnicode(bytes, mode, &invalid);
    if (invalid && IptcCharsetForMode(mode) == QVIptcCharset::kUtf8)
        text = IptcTextToUnicode(bytes, kIptcReadWindows);
    return text;
}

// Datasets of records 1 and 2 that hold numbers or binary data, never text.
bool IsBinaryDataset(uint8_t record, uint8_t dataset) {
    static constexpr uint8_t kEnvelope[] = {0, 20, 22, 90, 120, 122};
    static constexpr uint8_t kApplication[] = {0, 125, 200, 201, 202};
    if (record == 1) return std::ranges::find(kEnvelope, dataset) != std::end(kEnvelope);
    if (record == 2) return std::ranges::find(kApplication, dataset) != std::end(kApplication);
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
    bool invalid = false;
    (void)IptcTextToUnicode(bytes, kIptcReadUnicode, &invalid);
    return !invalid;
}

// Multi-byte sequences that are valid UTF-8 hardly ever arise from 8-bit
// text, so unmarked text that forms them is read as UTF-8.
bool LooksLikeUtf8(std::string_view bytes) { return !IsAscii(bytes) && IsValidUtf8(bytes); }

// Datasets the IIM lets occur more than once.
bool MayRepeat(uint8_t record, uint8_t dataset) {
    static constexpr uint8_t kEnvelope[] = {5};
    static constexpr uint8_t kApplication[] = {4, 12, 20, 25, 26, 27, 45, 47, 50, 80, 85, 118, 122};
    if (record == 1) return std::ranges::find(kEnvelope, dataset) != std::end(kEnvelope);
    if (record == 2) return std::ranges::find(kApplication, dataset) != std::end(kApplication);
    return true;
}

void PutHeader(QVByteWriter& writer, uint8_t record, uint8_t dataset, size_t length) {
    writer.PutU8(kMarker);
    writer.PutU8(record);
    writer.PutU8(dataset);
    if (length <= QVAnpaInfo::kMaxPlainLengthBytes) {
        writer.PutU16(uint16_t(length), true);
    } else {
        // A plain length with the high bit set would be read as the extended form.
        writer.PutU16(0x8000 | 4, true);
        writer.PutU32(uint32_t(length), true);
    }
}

const NimbWString& SeparatorOrDefault(const NimbWString* separator) {
    static const NimbWString kDefault = QStringLiteral("; ");
    return separator && !separator->isEmpty() ? *separator : kDefault;
}

// Dataset keys as QVAnpaInfo::KeyList holds them: ascending, each once.
using KeyList = std::vector<uint16_t>;

bool HasKey(const KeyList& keys, uint16_t key) { return std::ranges::binary_search(keys, key); }

// The "%d" scan: optional blanks, sign and leading digits.
bool ScanNumber(const NimbWString& text, int32_t& out) {
    int value = 0;
    if (std::sscanf(text.toLatin1().constData(), "%d", &value) != 1) return false;
    out = value;
    return true;
}

// The first `count` characters of text, without splitting a surrogate pair.
NimbWString CutToCharacters(const NimbWString& text, int32_t count) {
    if (count < 0 || text.size() <= count) return text;
    qsizetype cut = count;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace

// ---- the fields ----

struct QVAnpaInfo::Field {
    // What holds the value. A kept dataset has no member: its bytes are kept
    // as read (GetKeptDatasets), and it has a row only for its IIM maximum.
    using Holds = FieldHolds;
    // What the access by record and dataset may do (GetValue, SetValue).
    enum class Access : uint8_t { kGetAndSet, kSetOnly, kTypedOnly };

    QVIimLimits::Limit limit;  // record, dataset, IIM maximum in bytes (-1 none), name
    Holds holds = Holds::kKept;
    NimbWString ValueSet::*text = nullptr;
    QStringList ValueSet::*list = nullptr;
    uint16_t ValueSet::*version = nullptr;
    Access access = Access::kGetAndSet;
    // Further occurrences are kept apart (GetRepeatedValues); the member holds the first.
    bool repeatable = false;
    // A member of its own written into the same dataset: a text joined to
    // this one by `joiner`, or list items following this list's.
    NimbWString ValueSet::*textJoined = nullptr;
    QStringList ValueSet::*listJoined = nullptr;
    const char* joiner = nullptr;
    // A written list item is cut to this many characters, a read one to
    // this many bytes.
    int32_t itemMaximum = kNoMaximum;
    int32_t readItemBytes = kNoMaximum;
    // A text that stands for no value and is not written.
    const char* noValue = nullptr;

    // Every field, those of records 1 and 2 in the order a record is written.
    static const Field kAll[];
};

namespace {

// The custom texts are fields 30 to 39 of record 15.
constexpr int32_t kFirstCustomText = 30;

}  // namespace

// The one table of the record's fields. The other per-field tables must
// match it: the XMP plug-in's map (kFields in modules/xmp/QVXmpModule.cpp)
// has a row for every text and list field of record 2 and of the program's
// own fields, the editor's field ids (kDatasets in editor/QVEntryControl.cpp)
// name each field the editor shows, and their accessors (kTextFields in
// editor/QVEntryValue.cpp) reach the member this table gives the dataset.
// modules/xmp/tests/FieldTablesTest.cpp walks this table against them and
// names the fields left out on purpose, each with its reason.
const QVAnpaInfo::Field QVAnpaInfo::Field::kAll[] = {
    {.limit = {1, 0, -1, nullptr},
     .holds = Holds::kVersion,
     .version = &ValueSet::iModelVersion,
     .access = Access::kSetOnly},
    {.limit = {1, 70, 8, "Date Sent"}, .holds = Holds::kText, .text = &ValueSet::iDateSent},
    {.limit = {1, 80, 11, "Time Sent"}, .holds = Holds::kText, .text = &ValueSet::iTimeSent},
    {.limit = {1, 30, 10, "Service Identifier"},
     .holds = Holds::kText,
     .text = &ValueSet::iServiceIdentifier,
     .access = Access::kTypedOnly},
    {.limit = {2, 0, -1, nullptr}, .holds = Holds::kVersion, .version = &ValueSet::iRecordVersion},
    {.limit = {2, 120, 2000, "Caption/Abstract"},
     .holds = Holds::kText,
     .text = &ValueSet::iCaption,
     .textJoined = &ValueSet::iCaptionEnglish,
     .joiner = "\n\n"},
    {.limit = {2, 122, 32, "Writer/Editor"},
     .holds = Holds::kText,
     .text = &ValueSet::iWriter,
     .repeatable = true},
    {.limit = {2, 105, 256, "Headline"}, .holds = Holds::kText, .text = &ValueSet::iHeadline},
    {.limit = {2, 40, 256, "Special Instructions"},
     .holds = Holds::kText,
     .text = &ValueSet::iSpecialInstructions},
    {.limit = {2, 80, 32, "By-line"},
     .holds = Holds::kText,
     .text = &ValueSet::iByline,
     .repeatable = true},
    {.limit = {2, 85, 32, "By-line Title"},
     .holds = Holds::kText,
     .text = &ValueSet::iBylineTitle,
     .repeatable = true},
    {.limit = {2, 110, 32, "Credit"}, .holds = Holds::kText, .text = &ValueSet::iCredit},
    {.limit = {2, 115, 32, "Source"}, .holds = Holds::kText, .text = &ValueSet::iSource},
    {.limit = {2, 5, 64, "Object Name"}, .holds = Holds::kText, .text = &ValueSet::iObjectName},
    {.limit = {2, 7, 64, "Edit Status"}, .holds = Holds::kText, .text = &ValueSet::iEditStatus},
    {.limit = {2, 55, 8, "Date Created"},
     .holds = Holds::kText,
     .text = &ValueSet::iDateCreated,
     .noValue = "00000000"},
    {.limit = {2, 90, 32, "City"}, .holds = Holds::kText, .text = &ValueSet::iCity},
    {.limit = {2, 95, 32, "Province/State"},
     .holds = Holds::kText,
     .text = &ValueSet::iProvinceState},
    {.limit = {2, 101, 64, "Country/Primary Location Name"},
     .holds = Holds::kText,
     .text = &ValueSet::iCountry},
    {.limit = {2, 103, 32, "Original Transmission Reference"},
     .holds = Holds::kText,
     .text = &ValueSet::iTransmissionReference},
    {.limit = {2, 37, 8, "Expiration Date"},
     .holds = Holds::kText,
     .text = &ValueSet::iExpirationDate,
     .access = Access::kTypedOnly},
    {.limit = {2, 154, 64, "Audio Outcue"},
     .holds = Holds::kText,
     .text = &ValueSet::iAudioOutcue,
     .access = Access::kTypedOnly},
    {.limit = {2, 15, 3, "Category"}, .holds = Holds::kText, .text = &ValueSet::iCategory},
    {.limit = {2, 20, 32, "Supplemental Category"},
     .holds = Holds::kList,
     .list = &ValueSet::iSupplementalCategories,
     .itemMaximum = kListItemMaximum},
    {.limit = {2, 10, -1, nullptr}, .holds = Holds::kUrgency},
    {.limit = {2, 25, 64, "Keywords"},
     .holds = Holds::kList,
     .list = &ValueSet::iKeywords,
     .listJoined = &ValueSet::iKeywordsEnglish,
     .itemMaximum = kListItemMaximum,
     .readItemBytes = kListItemMaximum},
    {.limit = {2, 62, 8, "Digital Creation Date"},
     .holds = Holds::kText,
     .text = &ValueSet::iDigitalCreationDate},
    {.limit = {2, 92, 32, "Sub-location"}, .holds = Holds::kText, .text = &ValueSet::iSublocation},
    {.limit = {2, 65, 32, "Originating Program"},
     .holds = Holds::kText,
     .text = &ValueSet::iOriginatingProgram},
    {.limit = {2, 22, 32, "Fixture Identifier"},
     .holds = Holds::kText,
     .text = &ValueSet::iFixtureIdentifier},
    // no maximum of its own: the dataset's 16-bit length field is its limit
    {.limit = {2, 23, 65535, "Dataset 23"}, .holds = Holds::kText, .text = &ValueSet::iDataset23},
    // Records go out in ascending order: the copyright notice is record 2.
    {.limit = {2, 116, 128, "Copyright Notice"},
     .holds = Holds::kText,
     .text = &ValueSet::iCopyrightNotice},
    // Kept as bytes; a value read from XMP into one of them is cut when it is saved.
    {.limit = {1, 90, 32, "Coded Character Set"}},
    {.limit = {2, 4, 68, "Object Attribute Reference"}},
    {.limit = {2, 12, 236, "Subject Reference"}},
    {.limit = {2, 60, 11, "Time Created"}},
    {.limit = {2, 100, 3, "Country/Primary Location Code"}},
    {.limit = {2, 118, 128, "Contact"}},
    {.limit = {2, 135, 3, "Language Identifier"}},
    // The program's own fields, which IIM has no dataset for.
    {.limit = {15, 30, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 31, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 32, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 33, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 34, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 35, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 36, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 37, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 38, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 39, -1, nullptr}, .holds = Holds::kCustom},
    {.limit = {15, 40, -1, nullptr}, .holds = Holds::kText, .text = &ValueSet::iSubcaption},
    {.limit = {15, 41, -1, nullptr}, .holds = Holds::kText, .text = &ValueSet::iCaptionEnglish},
    {.limit = {15, 42, -1, nullptr}, .holds = Holds::kList, .list = &ValueSet::iKeywordsEnglish},
    {.limit = {15, 50, -1, nullptr}, .holds = Holds::kText, .text = &ValueSet::iCopyrightUrl},
};

std::span<const QVAnpaInfo::Field> QVAnpaInfo::Fields() { return Field::kAll; }

std::vector<QVAnpaInfo::FieldRow> QVAnpaInfo::ListFields() {
    std::vector<FieldRow> rows;
    for (const Field& field : Fields())
        rows.push_back({field.limit.record, field.limit.dataset, field.holds});
    return rows;
}

const QVAnpaInfo::Field* QVAnpaInfo::FindField(int32_t record, int32_t dataset) {
    // A save looks up every field several times over: the rows are indexed
    // by record and dataset once, rather than searched through each time.
    static constexpr uint8_t kNone = 0xFF;
    static_assert(std::size(Field::kAll) < kNone);
    struct Index {
        std::array<uint8_t, 256> slotOfRecord;
        std::vector<std::array<uint8_t, 256>> rowOfDataset;  // by slot
    };
    static const Index kIndex = [] {
        Index index;
        index.slotOfRecord.fill(kNone);
        for (size_t row = 0; row < std::size(Field::kAll); ++row) {
            const QVIimLimits::Limit& limit = Field::kAll[row].limit;
            uint8_t& slot = index.slotOfRecord[limit.record];
            if (slot == kNone) {
                slot = uint8_t(index.rowOfDataset.size());
                index.rowOfDataset.emplace_back().fill(kNone);
            }
            // The first row of a dataset wins, as in a search.
            uint8_t& found = index.rowOfDataset[slot][limit.dataset];
            if (found == kNone) found = uint8_t(row);
        }
        return index;
    }();
    if (record < 0 || record > 0xFF || dataset < 0 || dataset > 0xFF) return nullptr;
    const uint8_t slot = kIndex.slotOfRecord[size_t(record)];
    if (slot == kNone) return nullptr;
    const uint8_t row = kIndex.rowOfDataset[slot][size_t(dataset)];
    return row == kNone ? nullptr : &Field::kAll[row];
}

QVAnpaInfo::QVAnpaInfo() = default;
QVAnpaInfo::~QVAnpaInfo() = default;

NimbErr QVAnpaInfo::Init() {
    NimbErr err = NimbObject::Init();
    Vals().iRecord13Read = Vals().iTextRead = Vals().iWrittenByQuorvel = Vals().iUtf8 =
        Vals().iIptcRead = false;
    Vals().iPrivateData.reset();
    iPrivateDataReplaced = false;
    iShown.reset();
    Clear();
    return err;
}

void QVAnpaInfo::FreeMembers() {
    // Values shared with another record are left to it.
    if (iValues.use_count() > 1) {
        iValues = std::make_shared<Values>();
    } else {
        iValues->iKept.clear();
        iValues->iPrivateData.reset();
        iValues->iRepeated.clear();
    }
    iShown.reset();
    NimbObject::FreeMembers();
}

void QVAnpaInfo::Clear() {
    Values& values = Vals();
    for (const Field& field : Fields()) {
        if (field.text) (values.*field.text).clear();
        if (field.list) (values.*field.list).clear();
        if (field.version) values.*field.version = kIimVersion;
    }
    values.iUrgency = kUrgencyNone;
    values.iWrittenByQuorvel = false;
    values.iCustomTexts.Clear();
    values.iKept.clear();
    values.iRepeated.clear();
    values.iUnparsedTail.clear();
    // The read forms stay: they remember the file, not values, and a record
    // cleared and filled again with the same texts still writes them as read.
}

// ---- encoding settings ----

int32_t QVAnpaInfo::GetReadEncoding() { return gReadEncoding; }
int32_t QVAnpaInfo::GetWriteEncoding() { return gWriteEncoding; }
bool QVAnpaInfo::GetAcknowledgeUnicode() { return gAcknowledgeUnicode; }
void QVAnpaInfo::SetWriteEncoding(int32_t mode) { gWriteEncoding = mode; }
void QVAnpaInfo::SetAcknowledgeUnicode(bool acknowledge) { gAcknowledgeUnicode = acknowledge; }
void QVAnpaInfo::SetReleaseAllRecordsHook(void (*hook)()) { gReleaseAllRecords = hook; }

void QVAnpaInfo::SetReadEncoding(int32_t mode) {
    if (mode == gReadEncoding) return;
    gReadEncoding = mode;
    // Records read with the old setting are stale now.
    if (gReleaseAllRecords) gReleaseAllRecords();
}

// ---- reading ----

int32_t QVAnpaInfo::EffectiveMode(int32_t mode) const {
    return Vals().iUtf8 && gAcknowledgeUnicode ? kIptcReadUnicode : mode;
}

NimbErr QVAnpaInfo::ReadIIM(std::span<const uint8_t> data) {
    return ReadIIMWithEncoding(data, gReadEncoding);
}

NimbErr QVAnpaInfo::ReadIIMWithEncoding(std::span<const uint8_t> data, int32_t mode) {
    ReadValues(data, mode);
    NoteValuesShown();
    return kNoErr;
}

void QVAnpaInfo::ReadValues(std::span<const uint8_t> data, int32_t mode) {
    Clear();
    iReadForms.clear();
    iReadBytes.clear();
    Vals().iUrgencyRead.reset();
    iPrivateDataReplaced = false;
    // The character set mark (1:90) follows the envelope texts it governs, so
    // it is looked for before anything is decoded. The same pass sizes the
    // read forms (only texts of records 1 and 2 have one), so they take one
    // allocation each.
    size_t forms = 0, formBytes = 0;
    (void)ForEachDataset(data, [&](const Dataset& d) {
        if (d.record == 1 && d.dataset == 90 && std::ranges::equal(d.data, kUtf8Mark))
            Vals().iUtf8 = true;
        if (d.record == 1 || d.record == 2) {
            ++forms;
            formBytes += d.data.size();
        }
    });
    iReadForms.reserve(forms);
    iReadBytes.reserve(formBytes);
    std::bitset<256> seen;  // the record-2 datasets met so far
    const size_t stop = ForEachDataset(data, [&](const Dataset& d) {
        switch (d.record) {
            case 1:
                ReadEnvelopeDataset(d.data, mode, d.dataset);
                break;
            case 2:
                if (IsRepeatableDataset(2, d.dataset) && seen[d.dataset]) {
                    Vals().iRepeated[d.dataset].append(
                        DecodeRemembered(d.data, mode, 2, d.dataset));
                    break;
                }
                seen[d.dataset] = true;
                ReadApplicationDataset(d.data, mode, d.dataset, d.declaredLength);
                break;
            case 13:
                ReadRecord13Dataset(d.data, d.dataset);
                break;
            case 14:
                ReadRecord14Dataset(d.data, mode, d.dataset);
                break;
            default:
                Keep(uint16_t((kMarker << 8) | d.record), d.dataset, d.declaredLength, d.data);
        }
    });
    Vals().iUnparsedTail.assign(data.begin() + stop, data.end());
    Vals().iKeptMode = EffectiveMode(mode);
    // The lists grew one value at a time; the record is kept for as long as
    // its picture is in a gallery.
    Vals().iKeywords.squeeze();
    Vals().iSupplementalCategories.squeeze();
    for (auto& [dataset, values] : Vals().iRepeated) values.squeeze();
}

void QVAnpaInfo::Keep(uint16_t tag, uint8_t dataset, int32_t declaredLength,
                      std::span<const uint8_t> data) {
    auto kept = MakeNimb<QVAnpaData>();
    (void)kept->InitWithData(tag, dataset, declaredLength, NimbString(AsText(data)));
    Vals().iKept.push_back(std::move(kept));
}

void QVAnpaInfo::ReadEnvelopeDataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset) {
    const Field* field = FindField(1, dataset);
    if (field && ReadField(*field, data, mode)) {
        if (field->text == &ValueSet::iServiceIdentifier)
            Vals().iWrittenByQuorvel =
                Vals().iServiceIdentifier == QLatin1String(kServiceIdentifier);
        return;
    }
    Keep(kEnvelopeTag, dataset, int32_t(data.size()), data);
    if (dataset == 90 && std::ranges::equal(data, kUtf8Mark)) Vals().iUtf8 = true;
}

void QVAnpaInfo::ReadApplicationDataset(std::span<const uint8_t> data, int32_t mode,
                                        uint8_t dataset, int32_t declaredLength) {
    const Field* field = FindField(2, dataset);
    if (field && ReadField(*field, data, mode)) return;
    Keep(kApplicationTag, dataset, declaredLength, data);
}

bool QVAnpaInfo::ReadField(const Field& field, std::span<const uint8_t> data, int32_t mode) {
    const uint8_t record = field.limit.record;
    const uint8_t dataset = field.limit.dataset;
    switch (field.holds) {
        case Field::Holds::kVersion:
            if (!data.empty())
                Vals().*field.version =
                    data.size() >= 2 ? uint16_t((data[0] << 8) | data[1]) : data[0];
            return true;
        case Field::Holds::kUrgency:
            Vals().iUrgency = data.empty() ? kUrgencyNone : int32_t(data[0]) - '1';
            Vals().iUrgencyRead.emplace(Vals().iUrgency, Bytes(data.begin(), data.end()));
            return true;
        case Field::Holds::kText:
            Vals().*field.text = DecodeRemembered(data, mode, record, dataset);
            return true;
        case Field::Holds::kList: {
            std::string_view bytes = AsText(data);
            const int32_t maximum = field.readItemBytes;
            if (maximum >= 0 && bytes.size() > size_t(maximum)) {
                // A UTF-8 item is cut where a character ends, not inside one.
                const bool utf8 = IptcCharsetForMode(EffectiveMode(mode)) == QVIptcCharset::kUtf8 ||
                                  (!Vals().iUtf8 && LooksLikeUtf8(bytes));
                bytes =
                    bytes.substr(0, utf8 ? Utf8Prefix(bytes, size_t(maximum)) : size_t(maximum));
            }
            (Vals().*field.list)
                .append(DecodeRemembered(
                    std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode,
                    record, dataset));
            return true;
        }
        case Field::Holds::kCustom:
        case Field::Holds::kKept:
            break;
    }
    return false;
}

void QVAnpaInfo::ReadRecord13Dataset(std::span<const uint8_t> data, uint8_t dataset) {
    Vals().iRecord13Read = true;
    // The datasets themselves are kept too, so a save writes them back as read
    // instead of dropping another program's data.
    Keep(uint16_t((kMarker << 8) | 13), dataset, int32_t(data.size()), data);
    if (dataset == 1) {
        Vals().iPrivateData = Bytes(data.begin(), data.end());
    } else if (dataset % 2 != 0 && Vals().iPrivateData) {
        Vals().iPrivateData->insert(Vals().iPrivateData->end(), data.begin(), data.end());
    }
}

void QVAnpaInfo::ReadRecord14Dataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset) {
    // Nothing of record 14 is kept; its text still counts as text read.
    if (dataset == 1) (void)DecodeText(AsText(data), mode);
}

NimbWString QVAnpaInfo::DecodeText(std::string_view bytes, int32_t mode) {
    if (bytes.empty()) return {};
    Vals().iTextRead = true;
    return DecodeBytes(ToCRLF(bytes), DecodeModeFor(bytes, mode));
}

int32_t QVAnpaInfo::DecodeModeFor(std::string_view bytes, int32_t mode) const {
    return !Vals().iUtf8 && LooksLikeUtf8(bytes) ? kIptcReadUnicode : EffectiveMode(mode);
}

NimbWString QVAnpaInfo::DecodeRemembered(std::span<const uint8_t> data, int32_t mode,
                                         uint8_t record, uint8_t dataset) {
    NimbWString value = DecodeText(AsText(data), mode);
    // A record is never read from 4 GB; were it, the forms past that are
    // not kept and their values go out as written for a change.
    if (!value.isEmpty() && iReadBytes.size() + data.size() <= UINT32_MAX) {
        iReadForms.push_back(ReadForm{uint32_t(iReadBytes.size()), uint32_t(data.size()),
                                      int16_t(DecodeModeFor(AsText(data), mode)),
                                      uint16_t((record << 8) | dataset)});
        iReadBytes.insert(iReadBytes.end(), data.begin(), data.end());
    }
    return value;
}

const QVAnpaInfo::ReadForm* QVAnpaInfo::FindReadForm(uint16_t key, size_t index) const {
    for (const ReadForm& form : iReadForms)
        if (form.key == key && index-- == 0) return &form;
    return nullptr;
}

std::span<const uint8_t> QVAnpaInfo::BytesOf(const ReadForm& form) const {
    return std::span(iReadBytes).subspan(form.offset, form.size);
}

std::optional<std::span<const uint8_t>> QVAnpaInfo::UnchangedReadForm(uint16_t key, size_t index,
                                                                      const NimbWString& value,
                                                                      int32_t mode) const {
    const ReadForm* form = FindReadForm(key, index);
    if (!form || form->size > kMaxDatasetBytes) return std::nullopt;
    const std::span<const uint8_t> bytes = BytesOf(*form);
    // The value the bytes gave when read, as DecodeText gave it.
    if (DecodeBytes(ToCRLF(AsText(bytes)), form->mode) != value) return std::nullopt;
    // Under the UTF-8 mark only bytes that are UTF-8 may go back unchanged.
    if (mode == kIptcWriteUnicode && !IsValidUtf8(AsText(bytes))) return std::nullopt;
    return bytes;
}

const QVIimLimits::Limit* QVAnpaInfo::FindIimLimit(uint8_t record, uint8_t dataset) {
    const Field* field = FindField(record, dataset);
    return field ? &field->limit : nullptr;
}

bool QVAnpaInfo::IsRepeatableDataset(uint8_t record, uint8_t dataset) {
    const Field* field = FindField(record, dataset);
    return field && field->repeatable;
}

QStringList* QVAnpaInfo::GetRepeatedValues(uint8_t dataset) {
    return IsRepeatableDataset(2, dataset) ? &Vals().iRepeated[dataset] : nullptr;
}

const QStringList* QVAnpaInfo::GetRepeatedValues(uint8_t dataset) const {
    if (!IsRepeatableDataset(2, dataset)) return nullptr;
    static const QStringList kNone;
    const auto found = Vals().iRepeated.find(dataset);
    return found == Vals().iRepeated.end() ? &kNone : &found->second;
}

bool QVAnpaInfo::SetPrivateData(std::optional<Bytes> data) {
    if (data && data->size() > kMaxPrivateDataBytes) return false;
    Vals().iPrivateData = std::move(data);
    iPrivateDataReplaced = true;
    return true;
}

// ---- writing ----

QVAnpaInfo::Bytes QVAnpaInfo::KeptBytesFor(const QVAnpaData& kept, int32_t mode) const {
    const NimbString& data = kept.GetData();
    const bool convert = !IsBinaryDataset(kept.GetRecord(), kept.GetDataset()) && !IsAscii(data) &&
                         IptcCharsetForMode(Vals().iKeptMode) != IptcCharsetForMode(mode);
    if (!convert) return Bytes(data.begin(), data.end());
    bool invalid = false;
    const NimbWString text = IptcTextToUnicode(data, Vals().iKeptMode, &invalid);
    if (invalid) return Bytes(data.begin(), data.end());  // not text after all: leave the bytes
    const NimbString converted = IptcTextFromUnicode(text, mode);
    return Bytes(converted.begin(), converted.end());
}

bool QVAnpaInfo::EverythingFits(int32_t mode) const {
    auto fits = [mode](const NimbWString& text) { return IptcTextFitsMode(text, mode); };
    auto allFit = [&](const QStringList& list) { return std::ranges::all_of(list, fits); };
    for (const Field& field : Fields()) {
        // The service identifier does not choose the encoding: IIM holds it to ASCII.
        if (field.limit.record > 2 || field.text == &ValueSet::iServiceIdentifier) continue;
        if (field.text && !fits(Vals().*field.text)) return false;
        if (field.textJoined && !fits(Vals().*field.textJoined)) return false;
        if (field.list && !allFit(Vals().*field.list)) return false;
        if (field.listJoined && !allFit(Vals().*field.listJoined)) return false;
    }
    for (const auto& [dataset, values] : Vals().iRepeated) {
        if (!allFit(values)) return false;
    }
    if (IptcCharsetForMode(Vals().iKeptMode) == IptcCharsetForMode(mode)) return true;
    for (const auto& kept : Vals().iKept) {
        const NimbString& data = kept->GetData();
        if (IsBinaryDataset(kept->GetRecord(), kept->GetDataset()) || IsAscii(data)) continue;
        bool invalid = false;
        const NimbWString text = IptcTextToUnicode(data, Vals().iKeptMode, &invalid);
        if (!invalid && !fits(text)) return false;
    }
    return true;
}

bool QVAnpaInfo::WriteTextDataset(Bytes& out, const NimbWString& text, uint16_t tag,
                                  uint8_t dataset, int32_t mode, int32_t maximum) {
    if (text.isEmpty()) return false;
    const NimbString encoded = IptcTextFromUnicode(CutToCharacters(text, maximum), mode);
    // The length field must never wrap: a longer text is cut where a character ends.
    const bool utf8 = IptcCharsetForMode(mode) == QVIptcCharset::kUtf8;
    const size_t length =
        utf8 ? Utf8Prefix(encoded, kMaxDatasetBytes) : std::min(encoded.size(), kMaxDatasetBytes);
    QVByteWriter writer(out);
    PutHeader(writer, uint8_t(tag & 0xFF), dataset, length);
    writer.PutBytes(encoded.data(), length);
    Vals().iTextRead = true;
    return length != encoded.size();
}

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIM(Bytes& out) {
    return WriteIIMWithEncoding(
        out, Vals().iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode : gWriteEncoding);
}

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIMWithEncoding(Bytes& out, int32_t mode) {
    int32_t m = WriteModeFor(mode);
    bool switched = false;
    if (m != kIptcWriteUnicode && !EverythingFits(m)) {
        // Losing characters is worse than a record other programs must read as UTF-8.
        m = kIptcWriteUnicode;
        switched = true;
    }
    WriteResult result = PutRecord(out, m, nullptr, true);
    result.switchedToUtf8 = switched;
    return result;
}

// One PutRecord under way: where it writes, in which mode, what it cuts and
// how many occurrences of each dataset it wrote (each finds its read form).
struct QVAnpaInfo::PutState {
    Bytes& out;
    int32_t mode;
    const CutRule& cut;
    const KeyList* only;
    WriteResult result;
    // Texts written so far by key; a record has a few dozen keys, and the
    // texts of one key are written one after another.
    std::vector<std::pair<uint16_t, size_t>> occurrences;

    bool Wants(uint16_t key) const { return !only || HasKey(*only, key); }
    // How many texts of the key were written before this one.
    size_t NextOccurrence(uint16_t key) {
        const auto found = std::ranges::find(occurrences.rbegin(), occurrences.rend(), key,
                                             &std::pair<uint16_t, size_t>::first);
        if (found == occurrences.rend()) {
            occurrences.emplace_back(key, 1);
            return 0;
        }
        return found->second++;
    }
};

QVAnpaInfo::WriteResult QVAnpaInfo::PutRecord(Bytes& out, int32_t m, const CutRule& cut,
                                              bool serviceDefault, const KeyList* only) {
    PutState state{out, m, cut, only, {}, {}};
    state.result.mode = m;
    // A wire service's identifier names who sent the record: it stays.
    if (serviceDefault) {
        if (Vals().iServiceIdentifier.isEmpty())
            Vals().iServiceIdentifier = QLatin1String(kServiceIdentifier);
        Vals().iWrittenByQuorvel = true;
    }
    PutFields(state, 1);
    // The character set mark is the write's own: a kept one could name another set.
    for (const auto& kept : Vals().iKept) {
        if (kept->GetRecord() == 1 && kept->GetDataset() != 90) PutKept(state, *kept);
    }
    if (m == kIptcWriteUnicode && state.Wants(0x015A)) {
        QVByteWriter writer(out);
        PutHeader(writer, 1, 90, sizeof kUtf8Mark);
        writer.PutBytes(kUtf8Mark, sizeof kUtf8Mark);
    }
    PutFields(state, 2);
    for (const auto& kept : Vals().iKept) {
        if (kept->GetRecord() == 2) PutKept(state, *kept);
    }
    PutOtherRecords(state);
    // The tail begins with the length the reader stopped at, so no dataset
    // is ever taken from it: a write for some keys leaves it out.
    if (!only) QVByteWriter(out).PutBytes(Vals().iUnparsedTail);
    return state.result;
}

void QVAnpaInfo::PutFields(PutState& state, uint8_t record) {
    QVByteWriter writer(state.out);
    for (const Field& field : Fields()) {
        if (field.limit.record != record) continue;
        const uint8_t dataset = field.limit.dataset;
        const bool wanted = state.Wants(uint16_t((record << 8) | dataset));
        switch (field.holds) {
            case Field::Holds::kVersion:
                if (!wanted) break;
                PutHeader(writer, record, dataset, 2);
                writer.PutU16(Vals().*field.version, true);
                break;
            case Field::Holds::kUrgency:
                if (!wanted) break;
                if (const std::optional<Bytes> bytes = UrgencyBytes()) {
                    PutHeader(writer, record, dataset, bytes->size());
                    writer.PutBytes(*bytes);
                }
                break;
            case Field::Holds::kText:
                PutText(state, WrittenText(field), record, dataset, kNoMaximum);
                // The lists are only read: a list shared with the note stays shared.
                if (field.repeatable) {
                    for (const NimbWString& further : std::as_const(*GetRepeatedValues(dataset)))
                        PutText(state, further, record, dataset, kNoMaximum);
                }
                break;
            case Field::Holds::kList:
                for (const NimbWString& item : std::as_const(Vals().*field.list))
                    PutText(state, item, record, dataset, field.itemMaximum);
                if (field.listJoined) {
                    for (const NimbWString& item : std::as_const(Vals().*field.listJoined))
                        PutText(state, item, record, dataset, field.itemMaximum);
                }
                break;
            case Field::Holds::kCustom:
            case Field::Holds::kKept:
                break;
        }
    }
}

void QVAnpaInfo::PutText(PutState& state, const NimbWString& whole, uint8_t record, uint8_t dataset,
                         int32_t maximum) {
    if (whole.isEmpty()) return;
    const uint16_t key = uint16_t((record << 8) | dataset);
    const size_t index = state.NextOccurrence(key);
    // A text of a key the write is not for is left out, unless it is so long
    // that it might not fit one dataset: the cut is reported all the same.
    // Each UTF-16 unit makes at most three bytes, and a line end of one unit
    // may become two units.
    constexpr qsizetype kSurelyFits = qsizetype(kMaxDatasetBytes / 6);
    if (!state.Wants(key) && whole.size() <= kSurelyFits) return;
    NimbWString value = whole;
    if (state.cut && state.cut(key, whole)) {
        value = QVIimLimits::CutToUtf8Bytes(whole, QVIimLimits::MaxBytes(record, dataset));
        if (value.size() != whole.size()) NoteCut(record, dataset);
    }
    // Only text that changed converts: an unchanged value goes back as read.
    if (const auto read = UnchangedReadForm(key, index, value, state.mode);
        read && CutToCharacters(value, maximum) == value) {
        QVByteWriter raw(state.out);
        PutHeader(raw, record, dataset, read->size());
        raw.PutBytes(*read);
        Vals().iTextRead = true;
        return;
    }
    // A changed value keeps the line ends the file gave it, where they were all alike.
    if (const ReadForm* read = FindReadForm(key, index))
        value = WithLineEnds(value, SoleLineEnd(AsText(BytesOf(*read))));
    const uint16_t tag = uint16_t((kMarker << 8) | record);
    if (WriteTextDataset(state.out, value, tag, dataset, state.mode, maximum))
        state.result.textCut = true;
}

void QVAnpaInfo::PutKept(PutState& state, const QVAnpaData& kept) {
    const uint16_t key = uint16_t((kept.GetRecord() << 8) | kept.GetDataset());
    if (!state.Wants(key)) return;
    Bytes bytes = KeptBytesFor(kept, state.mode);
    const NimbString& data = kept.GetData();
    if (state.cut && !IsBinaryDataset(kept.GetRecord(), kept.GetDataset()) &&
        state.cut(key, QString::fromLatin1(data.data(), qsizetype(data.size())))) {
        // The kept text as written, cut where a character ends.
        const NimbWString whole = IptcTextToUnicode(AsText(bytes), ReadModeFor(state.mode));
        const NimbWString shorter = QVIimLimits::CutToUtf8Bytes(
            whole, QVIimLimits::MaxBytes(kept.GetRecord(), kept.GetDataset()));
        if (shorter.size() != whole.size()) {
            const NimbString encoded = IptcTextFromUnicode(shorter, state.mode);
            bytes.assign(encoded.begin(), encoded.end());
            NoteCut(kept.GetRecord(), kept.GetDataset());
        }
    }
    QVByteWriter writer(state.out);
    PutHeader(writer, kept.GetRecord(), kept.GetDataset(), bytes.size());
    writer.PutBytes(bytes);
}

void QVAnpaInfo::NoteCut(uint8_t record, uint8_t dataset) {
    const NimbWString name = QVIimLimits::FieldName(record, dataset);
    if (!iCutFields.contains(name)) iCutFields.append(name);
}

void QVAnpaInfo::PutOtherRecords(PutState& state) {
    // A write for keys of records 1 and 2 alone wants none of these.
    if (state.only && (state.only->empty() || state.only->back() < 0x0300)) return;
    // Record 13 goes back as read, unless the private data was replaced or
    // only the private data is left: then it is written as one 13:01.
    const bool rawRecord13 =
        !iPrivateDataReplaced &&
        std::ranges::any_of(Vals().iKept, [](const auto& kept) { return kept->GetRecord() == 13; });
    QVAnpaData privateData;
    std::vector<const QVAnpaData*> others;
    for (const auto& kept : Vals().iKept) {
        const bool dropped = (kept->GetRecord() == 3 && kept->GetDataset() == 5) ||
                             (kept->GetRecord() == 13 && !rawRecord13);
        if (kept->GetRecord() > 2 && !dropped) others.push_back(kept.get());
    }
    if (!rawRecord13 && Vals().iPrivateData && !Vals().iPrivateData->empty()) {
        (void)privateData.InitWithData(
            uint16_t((kMarker << 8) | 13), 1, int32_t(Vals().iPrivateData->size()),
            NimbString(Vals().iPrivateData->begin(), Vals().iPrivateData->end()));
        others.push_back(&privateData);
    }
    std::ranges::stable_sort(others, {}, &QVAnpaData::GetRecord);
    for (const QVAnpaData* kept : others) PutKept(state, *kept);
}

QVAnpaInfo::Bytes QVAnpaInfo::MergeIimParts(const std::vector<std::span<const uint8_t>>& parts) {
    Bytes out;
    if (parts.empty()) return out;
    out.assign(parts.front().begin(), parts.front().end());
    std::map<uint16_t, bool> seen;
    (void)ForEachDataset(parts.front(), [&](const Dataset& d) {
        seen[uint16_t((d.record << 8) | d.dataset)] = true;
    });
    for (size_t i = 1; i < parts.size(); ++i) {
        std::vector<uint16_t> added;
        (void)ForEachDataset(parts[i], [&](const Dataset& d) {
            const uint16_t key = uint16_t((d.record << 8) | d.dataset);
            if (!MayRepeat(d.record, d.dataset) && seen[key]) return;
            added.push_back(key);
            QVByteWriter writer(out);
            PutHeader(writer, d.record, d.dataset, d.data.size());
            writer.PutBytes(d.data);
        });
        for (uint16_t key : added) seen[key] = true;
    }
    return out;
}

// ---- URL and caption text ----

void QVAnpaInfo::ReadCopyrightUrl(std::span<const uint8_t> data) {
    Vals().iCopyrightUrl = WStringFromAnsi(AsText(data));
}

void QVAnpaInfo::WriteCopyrightUrl(Bytes& out) const {
    QVByteWriter(out).PutText(AnsiFromWString(Vals().iCopyrightUrl));
}

void QVAnpaInfo::WriteCaptionText(Bytes& out) const {
    QVByteWriter(out).PutText(AnsiFromWString(Vals().iCaption));
}

// ---- access by record and dataset ----

bool QVAnpaInfo::GetValue(NimbWString& out, int32_t record, int32_t dataset,
                          const NimbWString* separator) const {
    out.clear();
    switch (record) {
        case 1:
            return GetEnvelopeValue(out, dataset, separator);
        case 2:
            return GetApplicationValue(out, dataset, separator);
        case 15:
            return GetCustomValue(out, dataset, separator);
        default:
            return false;
    }
}

bool QVAnpaInfo::SetValue(const NimbWString& text, int32_t record, int32_t dataset,
                          const NimbWString* separator) {
    switch (record) {
        case 1:
            return SetEnvelopeValue(text, dataset, separator);
        case 2:
            return SetApplicationValue(text, dataset, separator);
        case 15:
            return SetCustomValue(text, dataset, separator);
        default:
            return false;
    }
}

bool QVAnpaInfo::GetEnvelopeValue(NimbWString& out, int32_t dataset,
                                  const NimbWString* separator) const {
    return GetFieldValue(out, 1, dataset, separator);
}

bool QVAnpaInfo::SetEnvelopeValue(const NimbWString& text, int32_t dataset,
                                  const NimbWString* separator) {
    return SetFieldValue(text, 1, dataset, separator);
}

bool QVAnpaInfo::GetApplicationValue(NimbWString& out, int32_t dataset,
                                     const NimbWString* separator) const {
    return GetFieldValue(out, 2, dataset, separator);
}

bool QVAnpaInfo::SetApplicationValue(const NimbWString& text, int32_t dataset,
                                     const NimbWString* separator) {
    return SetFieldValue(text, 2, dataset, separator);
}

bool QVAnpaInfo::GetCustomValue(NimbWString& out, int32_t fieldId,
                                const NimbWString* separator) const {
    return GetFieldValue(out, 15, fieldId, separator);
}

bool QVAnpaInfo::SetCustomValue(const NimbWString& text, int32_t fieldId,
                                const NimbWString* separator) {
    return SetFieldValue(text, 15, fieldId, separator);
}

bool QVAnpaInfo::GetFieldValue(NimbWString& out, int32_t record, int32_t dataset,
                               const NimbWString* separator) const {
    out.clear();
    const Field* field = FindField(record, dataset);
    if (!field || field->access != Field::Access::kGetAndSet) return false;
    switch (field->holds) {
        case Field::Holds::kText:
            out = Vals().*field->text;
            return true;
        case Field::Holds::kList:
            out = (Vals().*field->list).join(SeparatorOrDefault(separator));
            return true;
        case Field::Holds::kVersion:
            out = QString::number(Vals().*field->version);
            return true;
        case Field::Holds::kUrgency:
            out = QString::number(Vals().iUrgency);
            return true;
        case Field::Holds::kCustom:
            out = Vals().iCustomTexts[size_t(dataset - kFirstCustomText)];
            return true;
        case Field::Holds::kKept:
            break;
    }
    return false;
}

bool QVAnpaInfo::SetFieldValue(const NimbWString& text, int32_t record, int32_t dataset,
                               const NimbWString* separator) {
    const Field* field = FindField(record, dataset);
    if (!field || field->access == Field::Access::kTypedOnly) return false;
    int32_t number = 0;
    NimbWString pieces = text;
    switch (field->holds) {
        case Field::Holds::kText:
            if (field->repeatable)
                SetFirstOf(Vals().*field->text, uint8_t(dataset), text);
            else
                Vals().*field->text = text;
            return true;
        case Field::Holds::kList:
            SplitList(Vals().*field->list, pieces, separator);
            return true;
        case Field::Holds::kVersion:
            if (ScanNumber(text, number)) Vals().*field->version = uint16_t(number);
            return true;
        case Field::Holds::kUrgency:
            // An emptied field means no urgency.
            Vals().iUrgency = ScanNumber(text, number) ? number : kUrgencyNone;
            return true;
        case Field::Holds::kCustom:
            Vals().iCustomTexts.Set(size_t(dataset - kFirstCustomText), text);
            return true;
        case Field::Holds::kKept:
            break;
    }
    return false;
}

void QVAnpaInfo::SetFirstOf(NimbWString& member, uint8_t dataset, const NimbWString& value) {
    if (member == value) return;
    member = value;
    if (!iKeepFurtherValues) Vals().iRepeated.erase(dataset);
}

// ---- lists ----

void QVAnpaInfo::CopyList(QStringList& target, const QStringList& source) const {
    target.clear();
    for (const NimbWString& text : source) target.append(text);
}

void QVAnpaInfo::SplitList(QStringList& list, NimbWString& text,
                           const NimbWString* separator) const {
    list.clear();
    const NimbWString& sep = SeparatorOrDefault(separator);
    const bool trailing =
        text.size() >= sep.size() && text.lastIndexOf(sep) == text.size() - sep.size();
    while (!text.isEmpty()) {
        const qsizetype p = text.indexOf(sep);
        if (p < 1) {
            // Not found, or at the very start: the rest is one piece.
            list.append(text);
            text.clear();
        } else {
            list.append(text.left(p));
            text.remove(0, p + sep.size());
        }
    }
    if (trailing) list.append(NimbWString());
}

// ---- search ----

bool QVAnpaInfo::FindText(const QVAnpaSearch& search, const std::vector<QVAnpaSearchField>& fields,
                          int32_t wantedMatch, int32_t& outRecord, int32_t& outDataset,
                          int32_t& inOutMatchCount, int32_t& outIndex) const {
    // The field is searched as it stands: an upper-cased copy would count
    // "ß" as "SS" and "ı" as "I", unlike the field the editor selects in.
    const QVTextFinder finder(search.text, search.caseSensitive != 0, search.wholeWords != 0);
    // An empty search text would match everywhere without advancing.
    if (finder.IsEmpty()) return false;
    for (const QVAnpaSearchField& searched : fields) {
        const int32_t record = searched.record;
        const int32_t dataset = searched.dataset;
        if (record != 1 && record != 2 && record != 15) continue;
        NimbWString field;
        if (!GetValue(field, record, dataset, &searched.separator)) continue;
        int32_t fieldMatches = 0;
        qsizetype length = 0;
        for (qsizetype at = finder.IndexIn(field, 0, length); at >= 0;
             at = finder.IndexIn(field, at + length, length)) {
            ++inOutMatchCount;
            if (inOutMatchCount == wantedMatch) {
                outRecord = record;
                outDataset = dataset;
                outIndex = fieldMatches;
                return true;
            }
            ++fieldMatches;
        }
    }
    return false;
}

// ---- what the user changed ----

QVAnpaInfo::Values::Values(const Values& other) : ValueSet(other) {
    iKept.reserve(other.iKept.size());
    for (const auto& kept : other.iKept) {
        auto copy = MakeNimb<QVAnpaData>();
        (void)copy->InitWithData(uint16_t((kMarker << 8) | kept->GetRecord()), kept->GetDataset(),
                                 kept->GetLength(), kept->GetData());
        iKept.push_back(std::move(copy));
    }
}

void QVAnpaInfo::CopyValuesTo(QVAnpaInfo& to) const { to.iValues = iValues; }

NimbPtr<QVAnpaInfo> QVAnpaInfo::CopyOfValues() const {
    auto copy = MakeNimb<QVAnpaInfo>();
    (void)copy->Init();
    CopyValuesTo(*copy);
    return copy;
}

void QVAnpaInfo::NoteValuesShown() { iShown = CopyOfValues(); }

void QVAnpaInfo::TakeShownValues(const QVAnpaInfo& other) {
    if (!other.iShown) {
        iShown.reset();
        return;
    }
    auto shown = MakeNimb<QVAnpaInfo>();
    (void)shown->Init();
    other.Shown()->CopyValuesTo(*shown);
    iShown = std::move(shown);
}

QVAnpaInfo::KeyTextList QVAnpaInfo::KeyTexts(uint16_t key) const {
    const uint8_t record = uint8_t(key >> 8);
    const uint8_t dataset = uint8_t(key & 0xFF);
    const Field* field = record <= 2 ? FindField(record, dataset) : nullptr;
    KeyTextList texts;
    switch (field ? field->holds : Field::Holds::kKept) {
        case Field::Holds::kVersion:
            texts.append(QString::number(Vals().*field->version));
            return texts;
        case Field::Holds::kUrgency:
            // As the record writes it: no urgency is no dataset.
            if (UrgencyBytes()) texts.append(QString::number(Vals().iUrgency));
            return texts;
        case Field::Holds::kList:
            texts.append((Vals().*field->list).constData(), (Vals().*field->list).size());
            if (field->listJoined)
                texts.append((Vals().*field->listJoined).constData(),
                             (Vals().*field->listJoined).size());
            return texts;
        case Field::Holds::kText: {
            if (NimbWString text = WrittenText(*field); !text.isEmpty())
                texts.append(std::move(text));
            if (field->repeatable)
                for (const NimbWString& value : *GetRepeatedValues(dataset))
                    if (!value.isEmpty()) texts.append(value);
            return texts;
        }
        case Field::Holds::kCustom:
        case Field::Holds::kKept:
            break;
    }
    for (const auto& entry : Vals().iKept)
        if (entry->GetRecord() == record && entry->GetDataset() == dataset)
            texts.append(
                QString::fromLatin1(entry->GetData().data(), qsizetype(entry->GetData().size())));
    return texts;
}

NimbWString QVAnpaInfo::WrittenText(const Field& field) const {
    const NimbWString& text = Vals().*field.text;
    if (field.noValue && text == QLatin1String(field.noValue)) return {};
    if (field.textJoined && !(Vals().*field.textJoined).isEmpty())
        return text + QLatin1String(field.joiner) + Vals().*field.textJoined;
    return text;
}

std::optional<QVAnpaInfo::Bytes> QVAnpaInfo::UrgencyBytes() const {
    // Urgency 8 (the digit 9) and 9 (none) are not written; anything else that
    // is no digit is not an urgency, unless it stays as read.
    if (Vals().iUrgencyRead && Vals().iUrgencyRead->first == Vals().iUrgency &&
        !Vals().iUrgencyRead->second.empty())
        return Vals().iUrgencyRead->second;
    if (Vals().iUrgency >= -1 && Vals().iUrgency <= 7) return Bytes{uint8_t('1' + Vals().iUrgency)};
    return std::nullopt;
}

QVAnpaInfo::KeyList QVAnpaInfo::ValueKeys() const {
    // The keys of the fields are the same for every record: sorted once.
    static const KeyList kFieldKeys = [] {
        KeyList keys;
        for (const Field& field : Fields())
            if (field.limit.record <= 2 && field.holds != Field::Holds::kKept)
                keys.push_back(uint16_t((field.limit.record << 8) | field.limit.dataset));
        std::ranges::sort(keys);
        keys.erase(std::ranges::unique(keys).begin(), keys.end());
        return keys;
    }();
    KeyList keys = kFieldKeys;
    const std::array<const QVAnpaInfo*, 2> records = {this, Shown()};
    for (const QVAnpaInfo* record : records) {
        if (!record) continue;
        for (const auto& kept : record->Vals().iKept)
            if (kept->GetRecord() <= 2 && !(kept->GetRecord() == 1 && kept->GetDataset() == 90))
                keys.push_back(uint16_t((kept->GetRecord() << 8) | kept->GetDataset()));
    }
    if (keys.size() > kFieldKeys.size()) {
        std::ranges::sort(keys);
        keys.erase(std::ranges::unique(keys).begin(), keys.end());
    }
    return keys;
}

QVAnpaInfo::KeyList QVAnpaInfo::ChangedKeys(const KeyList& valueKeys) const {
    KeyList changed;
    for (uint16_t key : valueKeys)
        if (!iShown || KeyTexts(key) != Shown()->KeyTexts(key)) changed.push_back(key);
    return changed;
}

namespace {

bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiDigits(QStringView text) { return std::ranges::all_of(text, IsAsciiDigit); }

}  // namespace

std::optional<QVAnpaInfo::IimDate> QVAnpaInfo::ParseIimDate(QStringView text) {
    const QStringView date = text.trimmed();
    if (date.size() != 8 || !IsAsciiDigits(date)) return std::nullopt;
    return IimDate{date.first(4), date.sliced(4, 2), date.sliced(6, 2)};
}

std::optional<QVAnpaInfo::IimTime> QVAnpaInfo::ParseIimTime(QStringView text) {
    const QStringView time = text.trimmed();
    if (time.size() < 6 || !IsAsciiDigits(time.first(6))) return std::nullopt;
    IimTime parts{time.first(6), {}, {}};
    qsizetype at = 6;
    if (at < time.size() && (time[at] == u'.' || time[at] == u',')) {
        qsizetype end = at + 1;
        while (end < time.size() && IsAsciiDigit(time[end])) ++end;
        if (end == at + 1) return std::nullopt;
        parts.fraction = time.sliced(at + 1, end - at - 1);
        at = end;
    }
    if (at < time.size() && (time[at] == u'+' || time[at] == u'-')) {
        if (time.size() - at != 5 || !IsAsciiDigits(time.sliced(at + 1))) return std::nullopt;
        parts.zone = time.sliced(at);
        at = time.size();
    }
    if (at != time.size()) return std::nullopt;
    return parts;
}

bool QVAnpaInfo::SameIimDate(const NimbWString& a, const NimbWString& b) {
    const std::optional<IimDate> x = ParseIimDate(a);
    const std::optional<IimDate> y = ParseIimDate(b);
    if (!x || !y) return a == b;
    // 00 is a month or day nobody knew
    const auto samePart = [](QStringView p, QStringView q) {
        return p == u"00" || q == u"00" || p == q;
    };
    return x->year == y->year && samePart(x->month, y->month) && samePart(x->day, y->day);
}

bool QVAnpaInfo::SameIimTime(const NimbWString& a, const NimbWString& b) {
    // a time only one of them gives is no difference
    if (QStringView(a).trimmed().isEmpty() || QStringView(b).trimmed().isEmpty()) return true;
    const std::optional<IimTime> x = ParseIimTime(a);
    const std::optional<IimTime> y = ParseIimTime(b);
    if (!x || !y) return a == b;
    // so is a fraction or a zone only one of them gives
    const auto samePart = [](QStringView p, QStringView q) {
        return p.isEmpty() || q.isEmpty() || p == q;
    };
    return x->clock == y->clock && samePart(x->fraction, y->fraction) && samePart(x->zone, y->zone);
}

bool QVAnpaInfo::KeyTextsAgree(uint16_t key, const KeyTextList& mine, const KeyTextList& theirs) {
    if (mine.size() != 1 || theirs.size() != 1) return mine == theirs;
    switch (key) {
        case 0x0146:  // 1:70 Date Sent
        case 0x0225:  // 2:37 Expiration Date
        case 0x0237:  // 2:55 Date Created
        case 0x023E:  // 2:62 Digital Creation Date
            return SameIimDate(mine.first(), theirs.first());
        case 0x0150:  // 1:80 Time Sent
        case 0x023C:  // 2:60 Time Created
        case 0x023F:  // 2:63 Digital Creation Time
            return SameIimTime(mine.first(), theirs.first());
        default:
            return mine == theirs;
    }
}

bool QVAnpaInfo::PrivateDataChanged() const {
    return iPrivateDataReplaced && (!iShown || Vals().iPrivateData != Shown()->Vals().iPrivateData);
}

bool QVAnpaInfo::IsCopyrightUrlChanged() const {
    return !iShown || Vals().iCopyrightUrl != Shown()->Vals().iCopyrightUrl;
}

bool QVAnpaInfo::HasChangedValues() const {
    if (!iShown) return true;
    if (iValues == Shown()->iValues) return false;
    if (!ChangedKeys(ValueKeys()).empty() || PrivateDataChanged() || IsCopyrightUrlChanged())
        return true;
    const QVAnpaInfo& shown = *Shown();
    return Vals().iCreatorTool != shown.Vals().iCreatorTool ||
           Vals().iLabel != shown.Vals().iLabel || Vals().iRating != shown.Vals().iRating ||
           Vals().iCustomTexts != shown.Vals().iCustomTexts ||
           Vals().iSubcaption != shown.Vals().iSubcaption ||
           Vals().iKeywordsEnglish != shown.Vals().iKeywordsEnglish ||
           Vals().iCaptionEnglish != shown.Vals().iCaptionEnglish;
}

bool QVAnpaInfo::ValuesFit(int32_t mode, const KeyList& keys) const {
    for (uint16_t key : keys) {
        const uint8_t record = uint8_t(key >> 8);
        const uint8_t dataset = uint8_t(key & 0xFF);
        const Field* field = FindField(record, dataset);
        const Field::Holds holds = field ? field->holds : Field::Holds::kKept;
        // Version numbers and the urgency are no text.
        if (holds == Field::Holds::kVersion || holds == Field::Holds::kUrgency) continue;
        const bool member = holds == Field::Holds::kText || holds == Field::Holds::kList;
        for (const NimbWString& text : KeyTexts(key)) {
            NimbWString value = text;
            if (!member) {
                // A kept dataset's bytes, as the kept texts were read.
                if (IsBinaryDataset(record, dataset)) continue;
                bool invalid = false;
                value =
                    IptcTextToUnicode(text.toLatin1().toStdString(), Vals().iKeptMode, &invalid);
                if (invalid) continue;
            }
            if (!IptcTextFitsMode(value, mode)) return false;
        }
    }
    return true;
}

namespace {

// One dataset of an IIM record being put together. Its bytes lie in the
// file's IIM, in the fresh write of the record or among the merge's own.
struct Piece {
    uint8_t record;
    uint8_t dataset;
    std::span<const uint8_t> data;
};

// Bytes a merge makes itself (converted texts, version numbers). A deque
// leaves each where it is while more are added, so pieces may point at them.
using MadeBytes = std::deque<QVAnpaInfo::Bytes>;

std::span<const uint8_t> Made(MadeBytes& made, QVAnpaInfo::Bytes bytes) {
    return made.emplace_back(std::move(bytes));
}

std::vector<Piece> PiecesOf(std::span<const uint8_t> data, size_t* outStop = nullptr) {
    std::vector<Piece> pieces;
    const size_t stop = ForEachDataset(data, [&](const Dataset& d) {
        pieces.push_back(Piece{d.record, d.dataset, d.data});
    });
    if (outStop) *outStop = stop;
    return pieces;
}

uint16_t KeyOf(const Piece& piece) { return uint16_t((piece.record << 8) | piece.dataset); }

// Where a dataset of `record` joins the pieces: after the last one of a
// record up to its own.
size_t InsertionPoint(const std::vector<Piece>& pieces, uint8_t record, bool first) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].record > record || (first && pieces[i].record == record)) return i;
    }
    return pieces.size();
}

void InsertPiece(std::vector<Piece>& pieces, const Piece& piece, bool first) {
    const size_t at = InsertionPoint(pieces, piece.record, first);
    pieces.insert(pieces.begin() + std::ptrdiff_t(at), piece);
}

bool HasPiece(const std::vector<Piece>& pieces, uint8_t record, int32_t dataset = -1) {
    return std::ranges::any_of(pieces, [&](const Piece& piece) {
        return piece.record == record && (dataset < 0 || piece.dataset == dataset);
    });
}

bool IsUtf8Mark(const Piece& piece) {
    return piece.record == 1 && piece.dataset == 90 && std::ranges::equal(piece.data, kUtf8Mark);
}

// The datasets a save writes anew, by key, and the keys in the order written.
struct FreshPieces {
    std::map<uint16_t, std::vector<Piece>> byKey;
    std::vector<uint16_t> order;
};

FreshPieces FreshPiecesOf(const QVAnpaInfo::Bytes& written, const KeyList& replaced) {
    FreshPieces fresh;
    for (const Piece& piece : PiecesOf(written)) {
        const uint16_t key = KeyOf(piece);
        if (!HasKey(replaced, key)) continue;
        if (!fresh.byKey.count(key)) fresh.order.push_back(key);
        fresh.byKey[key].push_back(piece);
    }
    return fresh;
}

// What a save does with the private data (record 13): nothing unless it
// changed, then `data` (null for none) takes the place of the file's.
struct PrivateData {
    bool changed = false;
    const QVAnpaInfo::Bytes* data = nullptr;
};

// The file's datasets with the replaced ones put in their places and the
// new ones after the others of their record. An untouched text that must
// turn UTF-8 keeps its value; every other untouched dataset its bytes.
std::vector<Piece> MergeIntoFile(const std::vector<Piece>& base, FreshPieces& fresh,
                                 const KeyList& replaced, int32_t mode, bool baseUtf8,
                                 const PrivateData& privateData, int32_t readMode,
                                 MadeBytes& made) {
    std::vector<Piece> pieces;
    std::set<uint16_t> placed;
    bool privatePlaced = false;
    for (Piece piece : base) {
        const uint16_t key = KeyOf(piece);
        if (piece.record == 1 && piece.dataset == 90) {
            // The write's own mark: a record becoming UTF-8 says so.
            if (mode == kIptcWriteUnicode) piece.data = kUtf8Mark;
            pieces.push_back(piece);
            continue;
        }
        if (piece.record == 13 && privateData.changed) {
            if (!privatePlaced && privateData.data)
                pieces.push_back(Piece{13, 1, *privateData.data});
            privatePlaced = true;
            continue;
        }
        if (HasKey(replaced, key)) {
            if (!placed.insert(key).second) continue;
            const auto found = fresh.byKey.find(key);
            if (found != fresh.byKey.end())
                pieces.insert(pieces.end(), found->second.begin(), found->second.end());
            continue;
        }
        const std::string_view bytes = AsText(piece.data);
        if (mode == kIptcWriteUnicode && !baseUtf8 &&
            !IsBinaryDataset(piece.record, piece.dataset) && !IsValidUtf8(bytes)) {
            const NimbString converted =
                IptcTextFromUnicode(DecodeBytes(bytes, readMode), kIptcReadUnicode);
            piece.data = Made(made, {converted.begin(), converted.end()});
        }
        pieces.push_back(piece);
    }
    // Values the file did not hold join the other datasets of their record.
    for (uint16_t key : fresh.order) {
        if (!placed.insert(key).second) continue;
        const std::vector<Piece>& added = fresh.byKey[key];
        const size_t at = InsertionPoint(pieces, uint8_t(key >> 8), false);
        pieces.insert(pieces.begin() + std::ptrdiff_t(at), added.begin(), added.end());
    }
    if (privateData.changed && !privatePlaced && privateData.data)
        InsertPiece(pieces, Piece{13, 1, *privateData.data}, false);
    return pieces;
}

// The UTF-8 mark where the record is UTF-8, and the version datasets that
// open their records, where those are written.
void AddRecordHeads(std::vector<Piece>& pieces, int32_t mode, uint16_t modelVersion,
                    uint16_t recordVersion, MadeBytes& made) {
    if (mode == kIptcWriteUnicode && !HasPiece(pieces, 1, 90))
        InsertPiece(pieces, Piece{1, 90, kUtf8Mark}, false);
    if (HasPiece(pieces, 1) && !HasPiece(pieces, 1, 0))
        InsertPiece(pieces,
                    Piece{1, 0, Made(made, {uint8_t(modelVersion >> 8), uint8_t(modelVersion)})},
                    true);
    if (!HasPiece(pieces, 2, 0))
        InsertPiece(pieces,
                    Piece{2, 0, Made(made, {uint8_t(recordVersion >> 8), uint8_t(recordVersion)})},
                    true);
}

}  // namespace

// The IIM a file holds now, as a save reads it: its datasets, the offset at
// which an extended length the reader cannot take stopped them (the rest is
// written back as it is), and, where values are to be brought in step, the
// record its values read as. Both writes of a save that names the program
// stand on the same file, which is read once for them.
struct QVAnpaInfo::FileIim {
    std::span<const uint8_t> bytes;
    std::vector<Piece> pieces;
    size_t stop = 0;
    bool utf8 = false;
    NimbPtr<QVAnpaInfo> record;
};

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIMForSave(std::span<const uint8_t> current, Bytes& out,
                                                    bool markWriter, bool keepUntouched) {
    FileIim file;
    file.bytes = current;
    file.pieces = PiecesOf(current, &file.stop);
    file.utf8 = std::ranges::any_of(file.pieces, IsUtf8Mark);
    if (iShown && !keepUntouched) {
        // Only its values are compared: it needs no note of them.
        file.record = MakeNimb<QVAnpaInfo>();
        (void)file.record->Init();
        file.record->ReadValues(current, gReadEncoding);
    }
    const size_t start = out.size();
    WriteResult result = WriteIIMOverFile(file, out, keepUntouched);
    // Only an IIM the save writes anyway takes the program's name: one that
    // comes out as the file holds it stays untouched for it, and an envelope
    // naming another service keeps that name.
    const bool rewritten =
        !std::ranges::equal(std::span<const uint8_t>(out).subspan(start), current);
    if (markWriter && rewritten && Vals().iServiceIdentifier.isEmpty() &&
        !HasPiece(file.pieces, 1, 30)) {
        Vals().iServiceIdentifier = QLatin1String(kServiceIdentifier);
        out.resize(start);
        result = WriteIIMOverFile(file, out, keepUntouched);
        // The name is the write's, not a value of the record: a save that
        // fails leaves the record as it was, one that reaches the file tells
        // through its supplier, and the file's next read through 1:30.
        Vals().iServiceIdentifier.clear();
        Vals().iWrittenByQuorvel = false;
    }
    return result;
}

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIMOverFile(const FileIim& file, Bytes& out,
                                                     bool keepUntouched) {
    iCutFields.clear();
    const KeyList valueKeys = ValueKeys();
    const KeyList changed = ChangedKeys(valueKeys);
    // A value is cut only when the user changed its dataset and it is not
    // one of the texts the read gave.
    const CutRule cut = [this, &changed](uint16_t key, const NimbWString& value) {
        return HasKey(changed, key) && (!iShown || !Shown()->KeyTexts(key).contains(value));
    };
    if (!iShown) return WriteWholeForSave(out, cut);

    const WriteResult chosen = SaveMode(file.utf8, changed);
    const int32_t m = chosen.mode;
    KeyList replaced = changed;
    if (!keepUntouched) {
        const KeyList synced = KeysBroughtInStep(*file.record, valueKeys, changed);
        replaced.clear();
        std::ranges::set_union(changed, synced, std::back_inserter(replaced));
    }

    Bytes freshBytes;
    WriteResult result = chosen;
    // Only the replaced datasets are taken from the fresh write: it need not
    // make the others.
    result.textCut = PutRecord(freshBytes, m, cut, false, &replaced).textCut;
    FreshPieces fresh = FreshPiecesOf(freshBytes, replaced);
    const bool privateChanged = PrivateDataChanged();
    const Bytes* privateBytes =
        Vals().iPrivateData && !Vals().iPrivateData->empty() ? &*Vals().iPrivateData : nullptr;
    MadeBytes made;
    std::vector<Piece> pieces = MergeIntoFile(file.pieces, fresh, replaced, m, file.utf8,
                                              {privateChanged, privateBytes}, gReadEncoding, made);
    AddRecordHeads(pieces, m, Vals().iModelVersion, Vals().iRecordVersion, made);

    QVByteWriter writer(out);
    for (const Piece& piece : pieces) {
        PutHeader(writer, piece.record, piece.dataset, piece.data.size());
        writer.PutBytes(piece.data);
    }
    writer.PutBytes(file.bytes.subspan(std::min(file.stop, file.bytes.size())));
    Vals().iTextRead = true;
    Vals().iWrittenByQuorvel = Vals().iServiceIdentifier == QLatin1String(kServiceIdentifier);
    QVIimLimits::SortFieldNames(iCutFields);
    return result;
}

QVAnpaInfo::WriteResult QVAnpaInfo::WriteWholeForSave(Bytes& out, const CutRule& cut) {
    int32_t m =
        WriteModeFor(Vals().iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode : gWriteEncoding);
    const bool switched = m != kIptcWriteUnicode && !EverythingFits(m);
    if (switched) m = kIptcWriteUnicode;
    WriteResult result = PutRecord(out, m, cut, true);
    result.switchedToUtf8 = switched;
    QVIimLimits::SortFieldNames(iCutFields);
    return result;
}

QVAnpaInfo::WriteResult QVAnpaInfo::SaveMode(bool baseUtf8, const KeyList& changed) const {
    // A record marked UTF-8 stays so; otherwise the changed texts decide.
    WriteResult result;
    result.mode = baseUtf8 ? kIptcWriteUnicode
                           : WriteModeFor(Vals().iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode
                                                                              : gWriteEncoding);
    if (result.mode != kIptcWriteUnicode && !ValuesFit(result.mode, changed)) {
        result.mode = kIptcWriteUnicode;
        result.switchedToUtf8 = true;
    }
    return result;
}

QVAnpaInfo::KeyList QVAnpaInfo::KeysBroughtInStep(const QVAnpaInfo& inFile,
                                                  const KeyList& valueKeys,
                                                  const KeyList& changed) const {
    // A value the user left that the record holds otherwise than the file
    // (the XMP won it) replaces the file's; where either lacks it, nothing.
    KeyList synced;
    for (uint16_t key : valueKeys) {
        const Field* field = FindField(key >> 8, key & 0xFF);
        // The versions are the record's own, never another form's.
        if (HasKey(changed, key) || (field && field->holds == Field::Holds::kVersion)) continue;
        const KeyTextList mine = KeyTexts(key);
        if (mine.isEmpty()) continue;
        const KeyTextList theirs = inFile.KeyTexts(key);
        if (!theirs.isEmpty() && !KeyTextsAgree(key, mine, theirs) && FitsItsMaximum(key, mine))
            synced.push_back(key);
    }
    return synced;
}

bool QVAnpaInfo::FitsItsMaximum(uint16_t key, const KeyTextList& texts) const {
    // One that would have to be cut to its dataset's maximum keeps the
    // file's bytes instead: nobody typed it, so nothing of it is shortened.
    const Field* field = FindField(key >> 8, key & 0xFF);
    const int32_t maximum = field ? field->limit.maxBytes : -1;
    if (maximum < 0) return true;
    // A dataset kept as bytes gives its texts as those bytes.
    const bool kept = field->holds == Field::Holds::kKept;
    // Counted as UTF-8, the form a record that must change takes.
    return std::ranges::all_of(texts, [&](const NimbWString& text) {
        const NimbWString value =
            kept ? IptcTextToUnicode(text.toLatin1().toStdString(), Vals().iKeptMode) : text;
        return value.toUtf8().size() <= maximum;
    });
}

QStringList QVAnpaInfo::GetKeptTexts(uint8_t dataset) const {
    QStringList texts;
    for (const auto& kept : Vals().iKept) {
        if (kept->GetRecord() != 2 || kept->GetDataset() != dataset) continue;
        if (NimbWString text = IptcTextToUnicode(kept->GetData(), Vals().iKeptMode);
            !text.isEmpty())
            texts.append(text);
    }
    return texts;
}

void QVAnpaInfo::SetKeptTexts(uint8_t dataset, const QStringList& texts) {
    const bool fits = std::ranges::all_of(texts, [this](const NimbWString& text) {
        return IptcTextFitsMode(text, Vals().iKeptMode);
    });
    if (!fits && IptcCharsetForMode(Vals().iKeptMode) != QVIptcCharset::kUtf8) {
        // Another text must not lose characters: every kept text moves to UTF-8.
        for (const auto& kept : Vals().iKept) {
            const NimbString& data = kept->GetData();
            if (IsBinaryDataset(kept->GetRecord(), kept->GetDataset()) || IsAscii(data)) continue;
            bool invalid = false;
            const NimbWString text = IptcTextToUnicode(data, Vals().iKeptMode, &invalid);
            if (!invalid) kept->SetData(IptcTextFromUnicode(text, kIptcReadUnicode));
        }
        Vals().iKeptMode = kIptcReadUnicode;
    }
    // The new occurrences take the place of the first old one, or keep the
    // datasets of record 2 in ascending order.
    auto at = std::ranges::find_if(Vals().iKept, [dataset](const auto& kept) {
        return kept->GetRecord() > 2 || (kept->GetRecord() == 2 && kept->GetDataset() >= dataset);
    });
    std::ptrdiff_t position = at - Vals().iKept.begin();
    std::erase_if(Vals().iKept, [dataset](const auto& kept) {
        return kept->GetRecord() == 2 && kept->GetDataset() == dataset;
    });
    position = std::min<std::ptrdiff_t>(position, std::ssize(Vals().iKept));
    for (const NimbWString& text : texts) {
        if (text.isEmpty()) continue;
        const NimbString bytes = IptcTextFromUnicode(text, Vals().iKeptMode);
        auto kept = MakeNimb<QVAnpaData>();
        (void)kept->InitWithData(kApplicationTag, dataset, int32_t(bytes.size()), bytes);
        Vals().iKept.insert(Vals().iKept.begin() + position++, std::move(kept));
    }
}
