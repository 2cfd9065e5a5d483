#include "formats/QVAnpaInfo.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "formats/QVIimLimits.h"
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
const char kDateNotSet[] = "00000000";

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

QVAnpaInfo::QVAnpaInfo() = default;
QVAnpaInfo::~QVAnpaInfo() = default;

NimbErr QVAnpaInfo::Init() {
    NimbErr err = NimbObject::Init();
    iRecord13Read = iTextRead = iWrittenByQuorvel = iUtf8 = iIptcRead = false;
    iPrivateData.reset();
    iPrivateDataReplaced = false;
    iShown.reset();
    Clear();
    return err;
}

void QVAnpaInfo::FreeMembers() {
    iKept.clear();
    iPrivateData.reset();
    iRepeated.clear();
    iShown.reset();
    NimbObject::FreeMembers();
}

void QVAnpaInfo::Clear() {
    iModelVersion = 2;
    iRecordVersion = 2;
    iUrgency = kUrgencyNone;
    iWrittenByQuorvel = false;
    iDateSent.clear();
    iTimeSent.clear();
    iServiceIdentifier.clear();
    iKept.clear();
    for (NimbWString* text : {&iCaption,
                              &iWriter,
                              &iHeadline,
                              &iSpecialInstructions,
                              &iCategory,
                              &iByline,
                              &iBylineTitle,
                              &iCredit,
                              &iSource,
                              &iCopyrightNotice,
                              &iObjectName,
                              &iEditStatus,
                              &iDateCreated,
                              &iCity,
                              &iProvinceState,
                              &iCountry,
                              &iTransmissionReference,
                              &iExpirationDate,
                              &iAudioOutcue,
                              &iDigitalCreationDate,
                              &iSublocation,
                              &iOriginatingProgram,
                              &iFixtureIdentifier,
                              &iDataset23,
                              &iCopyrightUrl,
                              &iSubcaption,
                              &iCaptionEnglish})
        text->clear();
    for (NimbWString& text : iCustomTexts) text.clear();
    iKeywords.clear();
    iSupplementalCategories.clear();
    iKeywordsEnglish.clear();
    iRepeated.clear();
    iUnparsedTail.clear();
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
    return iUtf8 && gAcknowledgeUnicode ? kIptcReadUnicode : mode;
}

NimbErr QVAnpaInfo::ReadIIM(std::span<const uint8_t> data) {
    return ReadIIMWithEncoding(data, gReadEncoding);
}

NimbErr QVAnpaInfo::ReadIIMWithEncoding(std::span<const uint8_t> data, int32_t mode) {
    Clear();
    iReadForms.clear();
    iUrgencyRead.reset();
    iPrivateDataReplaced = false;
    // The character set mark (1:90) follows the envelope texts it governs, so
    // it is looked for before anything is decoded.
    (void)ForEachDataset(data, [this](const Dataset& d) {
        if (d.record == 1 && d.dataset == 90 && std::ranges::equal(d.data, kUtf8Mark)) iUtf8 = true;
    });
    std::map<uint8_t, bool> seen;
    const size_t stop = ForEachDataset(data, [&](const Dataset& d) {
        switch (d.record) {
            case 1:
                ReadEnvelopeDataset(d.data, mode, d.dataset);
                break;
            case 2:
                if (IsRepeatableDataset(2, d.dataset) && seen[d.dataset]) {
                    iRepeated[d.dataset].append(DecodeRemembered(d.data, mode, 2, d.dataset));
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
    iUnparsedTail.assign(data.begin() + stop, data.end());
    iKeptMode = EffectiveMode(mode);
    NoteValuesShown();
    return kNoErr;
}

void QVAnpaInfo::Keep(uint16_t tag, uint8_t dataset, int32_t declaredLength,
                      std::span<const uint8_t> data) {
    auto kept = MakeNimb<QVAnpaData>();
    (void)kept->InitWithData(tag, dataset, declaredLength, NimbString(AsText(data)));
    iKept.push_back(std::move(kept));
}

void QVAnpaInfo::ReadEnvelopeDataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset) {
    switch (dataset) {
        case 0:
            if (!data.empty())
                iModelVersion = data.size() >= 2 ? uint16_t((data[0] << 8) | data[1]) : data[0];
            break;
        case 30:
            iServiceIdentifier = DecodeRemembered(data, mode, 1, dataset);
            iWrittenByQuorvel = iServiceIdentifier == QLatin1String(kServiceIdentifier);
            break;
        case 70:
            iDateSent = DecodeRemembered(data, mode, 1, dataset);
            break;
        case 80:
            iTimeSent = DecodeRemembered(data, mode, 1, dataset);
            break;
        default:
            Keep(kEnvelopeTag, dataset, int32_t(data.size()), data);
            if (dataset == 90 && std::ranges::equal(data, kUtf8Mark)) iUtf8 = true;
    }
}

void QVAnpaInfo::ReadApplicationDataset(std::span<const uint8_t> data, int32_t mode,
                                        uint8_t dataset, int32_t declaredLength) {
    switch (dataset) {
        case 0:
            if (!data.empty())
                iRecordVersion = data.size() >= 2 ? uint16_t((data[0] << 8) | data[1]) : data[0];
            return;
        case 10:
            iUrgency = data.empty() ? kUrgencyNone : int32_t(data[0]) - '1';
            iUrgencyRead.emplace(iUrgency, Bytes(data.begin(), data.end()));
            return;
        case 20:
            iSupplementalCategories.append(DecodeRemembered(data, mode, 2, dataset));
            return;
        case 25: {
            std::string_view bytes = AsText(data);
            if (bytes.size() > size_t(kListItemMaximum)) {
                // A UTF-8 keyword is cut where a character ends, not inside one.
                const bool utf8 = IptcCharsetForMode(EffectiveMode(mode)) == QVIptcCharset::kUtf8 ||
                                  (!iUtf8 && LooksLikeUtf8(bytes));
                bytes =
                    bytes.substr(0, utf8 ? Utf8Prefix(bytes, kListItemMaximum) : kListItemMaximum);
            }
            iKeywords.append(DecodeRemembered(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), mode, 2,
                dataset));
            return;
        }
        default:
            break;
    }
    if (NimbWString* member = TextMember(dataset)) {
        *member = DecodeRemembered(data, mode, 2, dataset);
        return;
    }
    Keep(kApplicationTag, dataset, declaredLength, data);
}

void QVAnpaInfo::ReadRecord13Dataset(std::span<const uint8_t> data, uint8_t dataset) {
    iRecord13Read = true;
    // The datasets themselves are kept too, so a save writes them back as read
    // instead of dropping another program's data.
    Keep(uint16_t((kMarker << 8) | 13), dataset, int32_t(data.size()), data);
    if (dataset == 1) {
        iPrivateData = Bytes(data.begin(), data.end());
    } else if (dataset % 2 != 0 && iPrivateData) {
        iPrivateData->insert(iPrivateData->end(), data.begin(), data.end());
    }
}

void QVAnpaInfo::ReadRecord14Dataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset) {
    // Nothing of record 14 is kept; its text still counts as text read.
    if (dataset == 1) (void)DecodeText(AsText(data), mode);
}

NimbWString QVAnpaInfo::DecodeText(std::string_view bytes, int32_t mode) {
    if (bytes.empty()) return {};
    iTextRead = true;
    const int32_t effective =
        !iUtf8 && LooksLikeUtf8(bytes) ? kIptcReadUnicode : EffectiveMode(mode);
    return DecodeBytes(ToCRLF(bytes), effective);
}

NimbWString QVAnpaInfo::DecodeRemembered(std::span<const uint8_t> data, int32_t mode,
                                         uint8_t record, uint8_t dataset) {
    NimbWString value = DecodeText(AsText(data), mode);
    if (!value.isEmpty())
        iReadForms[uint16_t((record << 8) | dataset)].push_back(
            ReadForm{value, Bytes(data.begin(), data.end())});
    return value;
}

const QVAnpaInfo::Bytes* QVAnpaInfo::UnchangedReadForm(uint16_t key, size_t index,
                                                       const NimbWString& value,
                                                       int32_t mode) const {
    const auto found = iReadForms.find(key);
    if (found == iReadForms.end() || index >= found->second.size()) return nullptr;
    const ReadForm& form = found->second[index];
    if (form.value != value || form.bytes.size() > kMaxDatasetBytes) return nullptr;
    // Under the UTF-8 mark only bytes that are UTF-8 may go back unchanged.
    if (mode == kIptcWriteUnicode && !IsValidUtf8(AsText(form.bytes))) return nullptr;
    return &form.bytes;
}

NimbWString* QVAnpaInfo::TextMember(uint8_t dataset) {
    return const_cast<NimbWString*>(std::as_const(*this).TextMember(dataset));
}

const NimbWString* QVAnpaInfo::TextMember(uint8_t dataset) const {
    switch (dataset) {
        case 5:
            return &iObjectName;
        case 7:
            return &iEditStatus;
        case 15:
            return &iCategory;
        case 22:
            return &iFixtureIdentifier;
        case 23:
            return &iDataset23;
        case 37:
            return &iExpirationDate;
        case 40:
            return &iSpecialInstructions;
        case 55:
            return &iDateCreated;
        case 62:
            return &iDigitalCreationDate;
        case 65:
            return &iOriginatingProgram;
        case 80:
            return &iByline;
        case 85:
            return &iBylineTitle;
        case 90:
            return &iCity;
        case 92:
            return &iSublocation;
        case 95:
            return &iProvinceState;
        case 101:
            return &iCountry;
        case 103:
            return &iTransmissionReference;
        case 105:
            return &iHeadline;
        case 110:
            return &iCredit;
        case 115:
            return &iSource;
        case 116:
            return &iCopyrightNotice;
        case 120:
            return &iCaption;
        case 122:
            return &iWriter;
        case 154:
            return &iAudioOutcue;
        default:
            return nullptr;
    }
}

bool QVAnpaInfo::IsRepeatableDataset(uint8_t record, uint8_t dataset) {
    return record == 2 && (dataset == 80 || dataset == 85 || dataset == 122);
}

QStringList* QVAnpaInfo::GetRepeatedValues(uint8_t dataset) {
    return IsRepeatableDataset(2, dataset) ? &iRepeated[dataset] : nullptr;
}

const QStringList* QVAnpaInfo::GetRepeatedValues(uint8_t dataset) const {
    if (!IsRepeatableDataset(2, dataset)) return nullptr;
    static const QStringList kNone;
    const auto found = iRepeated.find(dataset);
    return found == iRepeated.end() ? &kNone : &found->second;
}

bool QVAnpaInfo::SetPrivateData(std::optional<Bytes> data) {
    if (data && data->size() > kMaxPrivateDataBytes) return false;
    iPrivateData = std::move(data);
    iPrivateDataReplaced = true;
    return true;
}

// ---- writing ----

QVAnpaInfo::Bytes QVAnpaInfo::KeptBytesFor(const QVAnpaData& kept, int32_t mode) const {
    const NimbString& data = kept.GetData();
    const bool convert = !IsBinaryDataset(kept.GetRecord(), kept.GetDataset()) && !IsAscii(data) &&
                         IptcCharsetForMode(iKeptMode) != IptcCharsetForMode(mode);
    if (!convert) return Bytes(data.begin(), data.end());
    bool invalid = false;
    const NimbWString text = IptcTextToUnicode(data, iKeptMode, &invalid);
    if (invalid) return Bytes(data.begin(), data.end());  // not text after all: leave the bytes
    const NimbString converted = IptcTextFromUnicode(text, mode);
    return Bytes(converted.begin(), converted.end());
}

bool QVAnpaInfo::EverythingFits(int32_t mode) const {
    auto fits = [mode](const NimbWString& text) { return IptcTextFitsMode(text, mode); };
    auto allFit = [&](const QStringList& list) { return std::ranges::all_of(list, fits); };
    for (const NimbWString* text : {&iDateSent,
                                    &iTimeSent,
                                    &iCaption,
                                    &iCaptionEnglish,
                                    &iWriter,
                                    &iHeadline,
                                    &iSpecialInstructions,
                                    &iByline,
                                    &iBylineTitle,
                                    &iCredit,
                                    &iSource,
                                    &iObjectName,
                                    &iEditStatus,
                                    &iDateCreated,
                                    &iCity,
                                    &iProvinceState,
                                    &iCountry,
                                    &iTransmissionReference,
                                    &iExpirationDate,
                                    &iAudioOutcue,
                                    &iCategory,
                                    &iDigitalCreationDate,
                                    &iSublocation,
                                    &iOriginatingProgram,
                                    &iFixtureIdentifier,
                                    &iDataset23,
                                    &iCopyrightNotice}) {
        if (!fits(*text)) return false;
    }
    if (!allFit(iKeywords) || !allFit(iKeywordsEnglish) || !allFit(iSupplementalCategories))
        return false;
    for (const auto& [dataset, values] : iRepeated) {
        if (!allFit(values)) return false;
    }
    if (IptcCharsetForMode(iKeptMode) == IptcCharsetForMode(mode)) return true;
    for (const auto& kept : iKept) {
        const NimbString& data = kept->GetData();
        if (IsBinaryDataset(kept->GetRecord(), kept->GetDataset()) || IsAscii(data)) continue;
        bool invalid = false;
        const NimbWString text = IptcTextToUnicode(data, iKeptMode, &invalid);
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
    iTextRead = true;
    return length != encoded.size();
}

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIM(Bytes& out) {
    return WriteIIMWithEncoding(out,
                                iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode : gWriteEncoding);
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

QVAnpaInfo::WriteResult QVAnpaInfo::PutRecord(Bytes& out, int32_t m, const CutRule& cut,
                                              bool serviceDefault) {
    WriteResult result;
    result.mode = m;
    std::map<uint16_t, size_t> occurrences;
    auto text = [&](const NimbWString& whole, uint16_t tag, uint8_t dataset,
                    int32_t maximum = kNoMaximum) {
        if (whole.isEmpty()) return;
        const uint16_t key = uint16_t(((tag & 0xFF) << 8) | dataset);
        const size_t index = occurrences[key]++;
        NimbWString value = whole;
        if (cut && cut(key, whole)) {
            value =
                QVIimLimits::CutToUtf8Bytes(whole, QVIimLimits::MaxBytes(uint8_t(tag), dataset));
            if (value.size() != whole.size()) {
                const NimbWString name = QVIimLimits::FieldName(uint8_t(tag), dataset);
                if (!iCutFields.contains(name)) iCutFields.append(name);
            }
        }
        // Only text that changed converts: an unchanged value goes back as read.
        if (const Bytes* read = UnchangedReadForm(key, index, value, m);
            read && CutToCharacters(value, maximum) == value) {
            QVByteWriter raw(out);
            PutHeader(raw, uint8_t(tag & 0xFF), dataset, read->size());
            raw.PutBytes(*read);
            iTextRead = true;
            return;
        }
        // A changed value keeps the line ends the file gave it, where they were all alike.
        if (const auto read = iReadForms.find(key);
            read != iReadForms.end() && index < read->second.size())
            value = WithLineEnds(value, SoleLineEnd(AsText(read->second[index].bytes)));
        if (WriteTextDataset(out, value, tag, dataset, m, maximum)) result.textCut = true;
    };
    auto verbatim = [&](const QVAnpaData& kept) {
        Bytes bytes = KeptBytesFor(kept, m);
        const uint16_t key = uint16_t((kept.GetRecord() << 8) | kept.GetDataset());
        const NimbString& data = kept.GetData();
        if (cut && !IsBinaryDataset(kept.GetRecord(), kept.GetDataset()) &&
            cut(key, QString::fromLatin1(data.data(), qsizetype(data.size())))) {
            // The kept text as written, cut where a character ends.
            const NimbWString whole = IptcTextToUnicode(AsText(bytes), ReadModeFor(m));
            const NimbWString shorter = QVIimLimits::CutToUtf8Bytes(
                whole, QVIimLimits::MaxBytes(kept.GetRecord(), kept.GetDataset()));
            if (shorter.size() != whole.size()) {
                const NimbString encoded = IptcTextFromUnicode(shorter, m);
                bytes.assign(encoded.begin(), encoded.end());
                const NimbWString name =
                    QVIimLimits::FieldName(kept.GetRecord(), kept.GetDataset());
                if (!iCutFields.contains(name)) iCutFields.append(name);
            }
        }
        QVByteWriter writer(out);
        PutHeader(writer, kept.GetRecord(), kept.GetDataset(), bytes.size());
        writer.PutBytes(bytes);
    };
    QVByteWriter writer(out);

    PutHeader(writer, 1, 0, 2);
    writer.PutU16(iModelVersion, true);
    text(iDateSent, kEnvelopeTag, 70);
    text(iTimeSent, kEnvelopeTag, 80);
    // A wire service's identifier names who sent the record: it stays.
    if (serviceDefault) {
        if (iServiceIdentifier.isEmpty()) iServiceIdentifier = QLatin1String(kServiceIdentifier);
        iWrittenByQuorvel = true;
    }
    text(iServiceIdentifier, kEnvelopeTag, 30);
    // The character set mark is the write's own: a kept one could name another set.
    for (const auto& kept : iKept) {
        if (kept->GetRecord() == 1 && kept->GetDataset() != 90) verbatim(*kept);
    }
    if (m == kIptcWriteUnicode) {
        PutHeader(writer, 1, 90, sizeof kUtf8Mark);
        writer.PutBytes(kUtf8Mark, sizeof kUtf8Mark);
    }

    PutHeader(writer, 2, 0, 2);
    writer.PutU16(iRecordVersion, true);
    auto withRepeats = [&](const NimbWString& value, uint8_t dataset) {
        text(value, kApplicationTag, dataset);
        if (const QStringList* more = GetRepeatedValues(dataset)) {
            for (const NimbWString& further : *more) text(further, kApplicationTag, dataset);
        }
    };
    text(iCaptionEnglish.isEmpty() ? iCaption : iCaption + QStringLiteral("\n\n") + iCaptionEnglish,
         kApplicationTag, 120);
    withRepeats(iWriter, 122);
    text(iHeadline, kApplicationTag, 105);
    text(iSpecialInstructions, kApplicationTag, 40);
    withRepeats(iByline, 80);
    withRepeats(iBylineTitle, 85);
    text(iCredit, kApplicationTag, 110);
    text(iSource, kApplicationTag, 115);
    text(iObjectName, kApplicationTag, 5);
    text(iEditStatus, kApplicationTag, 7);
    if (iDateCreated != QLatin1String(kDateNotSet)) text(iDateCreated, kApplicationTag, 55);
    text(iCity, kApplicationTag, 90);
    text(iProvinceState, kApplicationTag, 95);
    text(iCountry, kApplicationTag, 101);
    text(iTransmissionReference, kApplicationTag, 103);
    text(iExpirationDate, kApplicationTag, 37);
    text(iAudioOutcue, kApplicationTag, 154);
    text(iCategory, kApplicationTag, 15);
    for (const NimbWString& category : iSupplementalCategories)
        text(category, kApplicationTag, 20, kListItemMaximum);
    // Urgency 8 (the digit 9) and 9 (none) are not written; anything else that
    // is no digit is not an urgency.
    if (iUrgencyRead && iUrgencyRead->first == iUrgency && !iUrgencyRead->second.empty()) {
        PutHeader(writer, 2, 10, iUrgencyRead->second.size());
        writer.PutBytes(iUrgencyRead->second);
    } else if (iUrgency >= -1 && iUrgency <= 7) {
        PutHeader(writer, 2, 10, 1);
        writer.PutU8(uint8_t('1' + iUrgency));
    }
    for (const NimbWString& keyword : iKeywords)
        text(keyword, kApplicationTag, 25, kListItemMaximum);
    for (const NimbWString& keyword : iKeywordsEnglish)
        text(keyword, kApplicationTag, 25, kListItemMaximum);
    text(iDigitalCreationDate, kApplicationTag, 62);
    text(iSublocation, kApplicationTag, 92);
    text(iOriginatingProgram, kApplicationTag, 65);
    text(iFixtureIdentifier, kApplicationTag, 22);
    text(iDataset23, kApplicationTag, 23);
    // Records go out in ascending order: the copyright notice is record 2.
    text(iCopyrightNotice, kApplicationTag, 116);
    for (const auto& kept : iKept) {
        if (kept->GetRecord() == 2) verbatim(*kept);
    }

    // Record 13 goes back as read, unless the private data was replaced or
    // only the private data is left: then it is written as one 13:01.
    const bool rawRecord13 =
        !iPrivateDataReplaced &&
        std::ranges::any_of(iKept, [](const auto& kept) { return kept->GetRecord() == 13; });
    QVAnpaData privateData;
    std::vector<const QVAnpaData*> others;
    for (const auto& kept : iKept) {
        const bool dropped = (kept->GetRecord() == 3 && kept->GetDataset() == 5) ||
                             (kept->GetRecord() == 13 && !rawRecord13);
        if (kept->GetRecord() > 2 && !dropped) others.push_back(kept.get());
    }
    if (!rawRecord13 && iPrivateData && !iPrivateData->empty()) {
        (void)privateData.InitWithData(uint16_t((kMarker << 8) | 13), 1,
                                       int32_t(iPrivateData->size()),
                                       NimbString(iPrivateData->begin(), iPrivateData->end()));
        others.push_back(&privateData);
    }
    std::ranges::stable_sort(others, {}, &QVAnpaData::GetRecord);
    for (const QVAnpaData* kept : others) verbatim(*kept);
    writer.PutBytes(iUnparsedTail);
    return result;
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
    iCopyrightUrl = WStringFromAnsi(AsText(data));
}

void QVAnpaInfo::WriteCopyrightUrl(Bytes& out) const {
    QVByteWriter(out).PutText(AnsiFromWString(iCopyrightUrl));
}

void QVAnpaInfo::WriteCaptionText(Bytes& out) const {
    QVByteWriter(out).PutText(AnsiFromWString(iCaption));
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

bool QVAnpaInfo::GetEnvelopeValue(NimbWString& out, int32_t dataset, const NimbWString*) const {
    out.clear();
    if (dataset == 70)
        out = iDateSent;
    else if (dataset == 80)
        out = iTimeSent;
    else
        return false;
    return true;
}

bool QVAnpaInfo::SetEnvelopeValue(const NimbWString& text, int32_t dataset, const NimbWString*) {
    int32_t number = 0;
    switch (dataset) {
        case 0:
            if (ScanNumber(text, number)) iModelVersion = uint16_t(number);
            return true;
        case 70:
            iDateSent = text;
            return true;
        case 80:
            iTimeSent = text;
            return true;
        default:
            return false;
    }
}

bool QVAnpaInfo::GetApplicationValue(NimbWString& out, int32_t dataset,
                                     const NimbWString* separator) const {
    out.clear();
    switch (dataset) {
        case 0:
            out = QString::number(iRecordVersion);
            return true;
        case 10:
            out = QString::number(iUrgency);
            return true;
        case 20:
            out = iSupplementalCategories.join(SeparatorOrDefault(separator));
            return true;
        case 25:
            out = iKeywords.join(SeparatorOrDefault(separator));
            return true;
        case 37:
        case 154:
            return false;  // reached through their typed accessors only
        default:
            break;
    }
    if (dataset < 0 || dataset > 255) return false;
    const NimbWString* member = TextMember(uint8_t(dataset));
    if (!member) return false;
    out = *member;
    return true;
}

bool QVAnpaInfo::SetApplicationValue(const NimbWString& text, int32_t dataset,
                                     const NimbWString* separator) {
    int32_t number = 0;
    NimbWString pieces = text;
    switch (dataset) {
        case 0:
            if (ScanNumber(text, number)) iRecordVersion = uint16_t(number);
            return true;
        case 10:
            // An emptied field means no urgency.
            iUrgency = ScanNumber(text, number) ? number : kUrgencyNone;
            return true;
        case 20:
            SplitList(iSupplementalCategories, pieces, separator);
            return true;
        case 25:
            SplitList(iKeywords, pieces, separator);
            return true;
        case 37:
        case 154:
            return false;
        default:
            break;
    }
    if (dataset < 0 || dataset > 255) return false;
    NimbWString* member = TextMember(uint8_t(dataset));
    if (!member) return false;
    if (IsRepeatableDataset(2, uint8_t(dataset)))
        SetFirstOf(*member, uint8_t(dataset), text);
    else
        *member = text;
    return true;
}

void QVAnpaInfo::SetFirstOf(NimbWString& member, uint8_t dataset, const NimbWString& value) {
    if (member == value) return;
    member = value;
    if (!iKeepFurtherValues) iRepeated.erase(dataset);
}

bool QVAnpaInfo::GetCustomValue(NimbWString& out, int32_t fieldId,
                                const NimbWString* separator) const {
    out.clear();
    if (fieldId >= 30 && fieldId <= 39)
        out = iCustomTexts[size_t(fieldId - 30)];
    else if (fieldId == 40)
        out = iSubcaption;
    else if (fieldId == 41)
        out = iCaptionEnglish;
    else if (fieldId == 42)
        out = iKeywordsEnglish.join(SeparatorOrDefault(separator));
    else if (fieldId == 50)
        out = iCopyrightUrl;
    else
        return false;
    return true;
}

bool QVAnpaInfo::SetCustomValue(const NimbWString& text, int32_t fieldId,
                                const NimbWString* separator) {
    NimbWString pieces = text;
    if (fieldId >= 30 && fieldId <= 39)
        iCustomTexts[size_t(fieldId - 30)] = text;
    else if (fieldId == 40)
        iSubcaption = text;
    else if (fieldId == 41)
        iCaptionEnglish = text;
    else if (fieldId == 42)
        SplitList(iKeywordsEnglish, pieces, separator);
    else if (fieldId == 50)
        iCopyrightUrl = text;
    else
        return false;
    return true;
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

void QVAnpaInfo::CopyValuesTo(QVAnpaInfo& to) const {
    to.iRecord13Read = iRecord13Read;
    to.iTextRead = iTextRead;
    to.iWrittenByQuorvel = iWrittenByQuorvel;
    to.iUtf8 = iUtf8;
    to.iIptcRead = iIptcRead;
    to.iKeptMode = iKeptMode;
    to.iKept.clear();
    for (const auto& kept : iKept) {
        auto copy = MakeNimb<QVAnpaData>();
        (void)copy->InitWithData(uint16_t((kMarker << 8) | kept->GetRecord()), kept->GetDataset(),
                                 kept->GetLength(), kept->GetData());
        to.iKept.push_back(std::move(copy));
    }
    to.iModelVersion = iModelVersion;
    to.iDateSent = iDateSent;
    to.iTimeSent = iTimeSent;
    to.iServiceIdentifier = iServiceIdentifier;
    to.iRecordVersion = iRecordVersion;
    to.iCaption = iCaption;
    to.iWriter = iWriter;
    to.iHeadline = iHeadline;
    to.iSpecialInstructions = iSpecialInstructions;
    to.iKeywords = iKeywords;
    to.iCategory = iCategory;
    to.iUrgency = iUrgency;
    // With its bytes: an urgency outside 1 to 8 is written only as read, and
    // a copy without them would hold it as no urgency at all.
    to.iUrgencyRead = iUrgencyRead;
    to.iSupplementalCategories = iSupplementalCategories;
    to.iByline = iByline;
    to.iBylineTitle = iBylineTitle;
    to.iCredit = iCredit;
    to.iSource = iSource;
    to.iCopyrightNotice = iCopyrightNotice;
    to.iObjectName = iObjectName;
    to.iEditStatus = iEditStatus;
    to.iDateCreated = iDateCreated;
    to.iCity = iCity;
    to.iProvinceState = iProvinceState;
    to.iCountry = iCountry;
    to.iTransmissionReference = iTransmissionReference;
    to.iExpirationDate = iExpirationDate;
    to.iAudioOutcue = iAudioOutcue;
    to.iDigitalCreationDate = iDigitalCreationDate;
    to.iSublocation = iSublocation;
    to.iOriginatingProgram = iOriginatingProgram;
    to.iFixtureIdentifier = iFixtureIdentifier;
    to.iDataset23 = iDataset23;
    to.iCopyrightUrl = iCopyrightUrl;
    to.iCreatorTool = iCreatorTool;
    to.iLabel = iLabel;
    to.iRating = iRating;
    to.iPrivateData = iPrivateData;
    to.iCustomTexts = iCustomTexts;
    to.iSubcaption = iSubcaption;
    to.iCaptionEnglish = iCaptionEnglish;
    to.iKeywordsEnglish = iKeywordsEnglish;
    to.iRepeated = iRepeated;
    to.iUnparsedTail = iUnparsedTail;
}

void QVAnpaInfo::NoteValuesShown() {
    auto shown = MakeNimb<QVAnpaInfo>();
    (void)shown->Init();
    CopyValuesTo(*shown);
    iShown = std::move(shown);
}

void QVAnpaInfo::TakeShownValues(const QVAnpaInfo& other) {
    if (!other.iShown) {
        iShown.reset();
        return;
    }
    auto shown = MakeNimb<QVAnpaInfo>();
    (void)shown->Init();
    other.iShown->CopyValuesTo(*shown);
    iShown = std::move(shown);
}

QStringList QVAnpaInfo::KeyTexts(uint16_t key) const {
    const uint8_t record = uint8_t(key >> 8);
    const uint8_t dataset = uint8_t(key & 0xFF);
    auto one = [](const NimbWString& text) {
        return text.isEmpty() ? QStringList{} : QStringList{text};
    };
    auto kept = [&] {
        QStringList texts;
        for (const auto& entry : iKept)
            if (entry->GetRecord() == record && entry->GetDataset() == dataset)
                texts.append(QString::fromLatin1(entry->GetData().data(),
                                                 qsizetype(entry->GetData().size())));
        return texts;
    };
    if (record == 1) {
        switch (dataset) {
            case 0:
                return {QString::number(iModelVersion)};
            case 30:
                return one(iServiceIdentifier);
            case 70:
                return one(iDateSent);
            case 80:
                return one(iTimeSent);
            default:
                return kept();
        }
    }
    if (record != 2) return kept();
    switch (dataset) {
        case 0:
            return {QString::number(iRecordVersion)};
        case 10: {
            // As the record writes it: no urgency is no dataset.
            const bool written = (iUrgencyRead && iUrgencyRead->first == iUrgency &&
                                  !iUrgencyRead->second.empty()) ||
                                 (iUrgency >= -1 && iUrgency <= 7);
            return written ? QStringList{QString::number(iUrgency)} : QStringList{};
        }
        case 20:
            return iSupplementalCategories;
        case 25:
            return iKeywords + iKeywordsEnglish;
        case 55:
            return one(iDateCreated == QLatin1String(kDateNotSet) ? NimbWString() : iDateCreated);
        case 120:
            return one(iCaptionEnglish.isEmpty()
                           ? iCaption
                           : iCaption + QStringLiteral("\n\n") + iCaptionEnglish);
        default:
            break;
    }
    if (const NimbWString* member = TextMember(dataset)) {
        QStringList texts = one(*member);
        if (const QStringList* more = GetRepeatedValues(dataset))
            for (const NimbWString& value : *more)
                if (!value.isEmpty()) texts.append(value);
        return texts;
    }
    return kept();
}

std::set<uint16_t> QVAnpaInfo::ValueKeys() const {
    static constexpr uint8_t kEnvelope[] = {0, 30, 70, 80};
    static constexpr uint8_t kApplication[] = {0,   5,   7,   10,  15,  20,  22,  23, 25, 37,
                                               40,  55,  62,  65,  80,  85,  90,  92, 95, 101,
                                               103, 105, 110, 115, 116, 120, 122, 154};
    std::set<uint16_t> keys;
    for (uint8_t dataset : kEnvelope) keys.insert(uint16_t(0x0100 | dataset));
    for (uint8_t dataset : kApplication) keys.insert(uint16_t(0x0200 | dataset));
    const std::array<const QVAnpaInfo*, 2> records = {this, iShown.get()};
    for (const QVAnpaInfo* record : records) {
        if (!record) continue;
        for (const auto& kept : record->iKept)
            if (kept->GetRecord() <= 2 && !(kept->GetRecord() == 1 && kept->GetDataset() == 90))
                keys.insert(uint16_t((kept->GetRecord() << 8) | kept->GetDataset()));
    }
    return keys;
}

std::set<uint16_t> QVAnpaInfo::ChangedKeys() const {
    std::set<uint16_t> changed;
    for (uint16_t key : ValueKeys())
        if (!iShown || KeyTexts(key) != iShown->KeyTexts(key)) changed.insert(key);
    return changed;
}

bool QVAnpaInfo::SameIimDate(const NimbWString& a, const NimbWString& b) {
    static const QRegularExpression kDate(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch x = kDate.match(a.trimmed());
    const QRegularExpressionMatch y = kDate.match(b.trimmed());
    if (!x.hasMatch() || !y.hasMatch()) return a == b;
    for (int part = 1; part <= 3; ++part) {
        const QString p = x.captured(part), q = y.captured(part);
        // 00 is a month or day nobody knew
        if (part > 1 && (p == QLatin1String("00") || q == QLatin1String("00"))) continue;
        if (p != q) return false;
    }
    return true;
}

bool QVAnpaInfo::SameIimTime(const NimbWString& a, const NimbWString& b) {
    static const QRegularExpression kTime(QStringLiteral("^(\\d{6})(?:[.,](\\d+))?([+-]\\d{4})?$"));
    // a time only one of them gives is no difference
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty()) return true;
    const QRegularExpressionMatch x = kTime.match(a.trimmed());
    const QRegularExpressionMatch y = kTime.match(b.trimmed());
    if (!x.hasMatch() || !y.hasMatch()) return a == b;
    for (int part = 1; part <= 3; ++part) {
        if (x.capturedLength(part) == 0 || y.capturedLength(part) == 0) continue;
        if (x.captured(part) != y.captured(part)) return false;
    }
    return true;
}

bool QVAnpaInfo::KeyAgrees(uint16_t key, const QVAnpaInfo& other) const {
    const QStringList mine = KeyTexts(key);
    const QStringList theirs = other.KeyTexts(key);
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
    return iPrivateDataReplaced && (!iShown || iPrivateData != iShown->iPrivateData);
}

bool QVAnpaInfo::IsCopyrightUrlChanged() const {
    return !iShown || iCopyrightUrl != iShown->iCopyrightUrl;
}

bool QVAnpaInfo::HasChangedValues() const {
    if (!iShown) return true;
    if (!ChangedKeys().empty() || PrivateDataChanged() || IsCopyrightUrlChanged()) return true;
    const QVAnpaInfo& shown = *iShown;
    return iCreatorTool != shown.iCreatorTool || iLabel != shown.iLabel ||
           iRating != shown.iRating || iCustomTexts != shown.iCustomTexts ||
           iSubcaption != shown.iSubcaption || iKeywordsEnglish != shown.iKeywordsEnglish ||
           iCaptionEnglish != shown.iCaptionEnglish;
}

bool QVAnpaInfo::ValuesFit(int32_t mode, const std::set<uint16_t>& keys) const {
    for (uint16_t key : keys) {
        const uint8_t record = uint8_t(key >> 8);
        const uint8_t dataset = uint8_t(key & 0xFF);
        // Version numbers and the urgency are no text.
        if (dataset == 0 || (record == 2 && dataset == 10)) continue;
        const bool member = record == 1 ? (dataset == 30 || dataset == 70 || dataset == 80)
                                        : (TextMember(dataset) || dataset == 20 || dataset == 25);
        for (const NimbWString& text : KeyTexts(key)) {
            NimbWString value = text;
            if (!member) {
                // A kept dataset's bytes, as the kept texts were read.
                if (IsBinaryDataset(record, dataset)) continue;
                bool invalid = false;
                value = IptcTextToUnicode(text.toLatin1().toStdString(), iKeptMode, &invalid);
                if (invalid) continue;
            }
            if (!IptcTextFitsMode(value, mode)) return false;
        }
    }
    return true;
}

namespace {

// One dataset of an IIM record being put together.
struct Piece {
    uint8_t record;
    uint8_t dataset;
    QVAnpaInfo::Bytes data;
};

std::vector<Piece> PiecesOf(std::span<const uint8_t> data, size_t* outStop = nullptr) {
    std::vector<Piece> pieces;
    const size_t stop = ForEachDataset(data, [&](const Dataset& d) {
        pieces.push_back(Piece{d.record, d.dataset, {d.data.begin(), d.data.end()}});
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

}  // namespace

QVAnpaInfo::WriteResult QVAnpaInfo::WriteIIMForSave(std::span<const uint8_t> current, Bytes& out,
                                                    bool markWriter, bool keepUntouched) {
    iCutFields.clear();
    if (markWriter && iServiceIdentifier.isEmpty())
        iServiceIdentifier = QLatin1String(kServiceIdentifier);
    const std::set<uint16_t> changed = ChangedKeys();
    // A value is cut only when the user changed its dataset and it is not
    // one of the texts the read gave.
    std::set<uint16_t> synced;
    const CutRule cut = [this, &changed](uint16_t key, const NimbWString& value) {
        return changed.count(key) && (!iShown || !iShown->KeyTexts(key).contains(value));
    };
    if (!iShown) {
        int32_t m = WriteModeFor(iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode : gWriteEncoding);
        const bool switched = m != kIptcWriteUnicode && !EverythingFits(m);
        if (switched) m = kIptcWriteUnicode;
        WriteResult result = PutRecord(out, m, cut, true);
        result.switchedToUtf8 = switched;
        QVIimLimits::SortFieldNames(iCutFields);
        return result;
    }

    size_t stop = 0;
    std::vector<Piece> base = PiecesOf(current, &stop);
    const bool baseUtf8 = std::ranges::any_of(base, [](const Piece& piece) {
        return piece.record == 1 && piece.dataset == 90 &&
               std::ranges::equal(piece.data, kUtf8Mark);
    });
    // A record marked UTF-8 stays so; otherwise the changed texts decide.
    WriteResult result;
    result.mode =
        baseUtf8 ? kIptcWriteUnicode
                 : WriteModeFor(iUtf8 && gAcknowledgeUnicode ? kIptcWriteUnicode : gWriteEncoding);
    if (result.mode != kIptcWriteUnicode && !ValuesFit(result.mode, changed)) {
        result.mode = kIptcWriteUnicode;
        result.switchedToUtf8 = true;
    }
    const int32_t m = result.mode;

    // A value the user left that the record holds otherwise than the file
    // (the XMP won it) replaces the file's; where either lacks it, nothing.
    auto inFile = MakeNimb<QVAnpaInfo>();
    (void)inFile->Init();
    (void)inFile->ReadIIMWithEncoding(current, gReadEncoding);
    // One that would have to be cut to its dataset's maximum keeps the
    // file's bytes instead: nobody typed it, so nothing of it is shortened.
    auto fits = [this](uint16_t key) {
        const uint8_t record = uint8_t(key >> 8);
        const uint8_t dataset = uint8_t(key & 0xFF);
        const int32_t maximum = QVIimLimits::MaxBytes(record, dataset);
        if (maximum < 0) return true;
        // A dataset kept as bytes gives its texts as those bytes.
        const bool kept = record == 1 ? dataset != 30 && dataset != 70 && dataset != 80
                                      : !TextMember(dataset) && dataset != 20 && dataset != 25 &&
                                            dataset != 55 && dataset != 120;
        // Counted as UTF-8, the form a record that must change takes.
        return std::ranges::all_of(KeyTexts(key), [&](const NimbWString& text) {
            const NimbWString value =
                kept ? IptcTextToUnicode(text.toLatin1().toStdString(), iKeptMode) : text;
            return value.toUtf8().size() <= maximum;
        });
    };
    for (uint16_t key : ValueKeys()) {
        if (keepUntouched || changed.count(key) || key == 0x0100 || key == 0x0200) continue;
        if (!KeyTexts(key).isEmpty() && !inFile->KeyTexts(key).isEmpty() &&
            !KeyAgrees(key, *inFile) && fits(key))
            synced.insert(key);
    }
    std::set<uint16_t> replaced = changed;
    replaced.insert(synced.begin(), synced.end());

    Bytes freshBytes;
    const WriteResult fresh = PutRecord(freshBytes, m, cut, false);
    result.textCut = fresh.textCut;
    std::map<uint16_t, std::vector<Piece>> freshByKey;
    std::vector<uint16_t> freshOrder;
    for (Piece& piece : PiecesOf(freshBytes)) {
        const uint16_t key = KeyOf(piece);
        if (!replaced.count(key)) continue;
        if (!freshByKey.count(key)) freshOrder.push_back(key);
        freshByKey[key].push_back(std::move(piece));
    }

    const bool privateChanged = PrivateDataChanged();
    std::vector<Piece> pieces;
    std::set<uint16_t> placed;
    bool privatePlaced = false;
    auto place = [&](uint16_t key) {
        if (!placed.insert(key).second) return;
        const auto found = freshByKey.find(key);
        if (found != freshByKey.end())
            pieces.insert(pieces.end(), found->second.begin(), found->second.end());
    };
    for (Piece& piece : base) {
        const uint16_t key = KeyOf(piece);
        if (piece.record == 1 && piece.dataset == 90) {
            // The write's own mark: a record becoming UTF-8 says so.
            if (m == kIptcWriteUnicode)
                piece.data.assign(std::begin(kUtf8Mark), std::end(kUtf8Mark));
            pieces.push_back(std::move(piece));
            continue;
        }
        if (piece.record == 13 && privateChanged) {
            if (!privatePlaced && iPrivateData && !iPrivateData->empty())
                pieces.push_back(Piece{13, 1, *iPrivateData});
            privatePlaced = true;
            continue;
        }
        if (replaced.count(key)) {
            place(key);
            continue;
        }
        // A text that must turn UTF-8 keeps its value; every other dataset its bytes.
        const std::string_view bytes = AsText(piece.data);
        if (m == kIptcWriteUnicode && !baseUtf8 && !IsBinaryDataset(piece.record, piece.dataset) &&
            !IsValidUtf8(bytes)) {
            const NimbString converted =
                IptcTextFromUnicode(DecodeBytes(bytes, gReadEncoding), kIptcReadUnicode);
            piece.data.assign(converted.begin(), converted.end());
        }
        pieces.push_back(std::move(piece));
    }
    // Values the file did not hold join the other datasets of their record.
    for (uint16_t key : freshOrder) {
        if (placed.count(key)) continue;
        placed.insert(key);
        const std::vector<Piece>& added = freshByKey[key];
        const size_t at = InsertionPoint(pieces, uint8_t(key >> 8), false);
        pieces.insert(pieces.begin() + std::ptrdiff_t(at), added.begin(), added.end());
    }
    if (privateChanged && !privatePlaced && iPrivateData && !iPrivateData->empty())
        pieces.insert(pieces.begin() + std::ptrdiff_t(InsertionPoint(pieces, 13, false)),
                      Piece{13, 1, *iPrivateData});

    auto has = [&pieces](uint8_t record, uint8_t dataset) {
        return std::ranges::any_of(pieces, [&](const Piece& piece) {
            return piece.record == record && piece.dataset == dataset;
        });
    };
    auto hasRecord = [&pieces](uint8_t record) {
        return std::ranges::any_of(pieces,
                                   [&](const Piece& piece) { return piece.record == record; });
    };
    if (m == kIptcWriteUnicode && !has(1, 90))
        pieces.insert(pieces.begin() + std::ptrdiff_t(InsertionPoint(pieces, 1, false)),
                      Piece{1, 90, Bytes(std::begin(kUtf8Mark), std::end(kUtf8Mark))});
    // The version datasets open their records, where those are written.
    if (hasRecord(1) && !has(1, 0))
        pieces.insert(pieces.begin() + std::ptrdiff_t(InsertionPoint(pieces, 1, true)),
                      Piece{1, 0, {uint8_t(iModelVersion >> 8), uint8_t(iModelVersion)}});
    if (!has(2, 0))
        pieces.insert(pieces.begin() + std::ptrdiff_t(InsertionPoint(pieces, 2, true)),
                      Piece{2, 0, {uint8_t(iRecordVersion >> 8), uint8_t(iRecordVersion)}});

    QVByteWriter writer(out);
    for (const Piece& piece : pieces) {
        PutHeader(writer, piece.record, piece.dataset, piece.data.size());
        writer.PutBytes(piece.data);
    }
    writer.PutBytes(current.subspan(std::min(stop, current.size())));
    iTextRead = true;
    iWrittenByQuorvel = iServiceIdentifier == QLatin1String(kServiceIdentifier);
    QVIimLimits::SortFieldNames(iCutFields);
    return result;
}

QStringList QVAnpaInfo::GetKeptTexts(uint8_t dataset) const {
    QStringList texts;
    for (const auto& kept : iKept) {
        if (kept->GetRecord() != 2 || kept->GetDataset() != dataset) continue;
        if (NimbWString text = IptcTextToUnicode(kept->GetData(), iKeptMode); !text.isEmpty())
            texts.append(text);
    }
    return texts;
}

void QVAnpaInfo::SetKeptTexts(uint8_t dataset, const QStringList& texts) {
    const bool fits = std::ranges::all_of(
        texts, [this](const NimbWString& text) { return IptcTextFitsMode(text, iKeptMode); });
    if (!fits && IptcCharsetForMode(iKeptMode) != QVIptcCharset::kUtf8) {
        // Another text must not lose characters: every kept text moves to UTF-8.
        for (const auto& kept : iKept) {
            const NimbString& data = kept->GetData();
            if (IsBinaryDataset(kept->GetRecord(), kept->GetDataset()) || IsAscii(data)) continue;
            bool invalid = false;
            const NimbWString text = IptcTextToUnicode(data, iKeptMode, &invalid);
            if (!invalid) kept->SetData(IptcTextFromUnicode(text, kIptcReadUnicode));
        }
        iKeptMode = kIptcReadUnicode;
    }
    // The new occurrences take the place of the first old one, or keep the
    // datasets of record 2 in ascending order.
    auto at = std::ranges::find_if(iKept, [dataset](const auto& kept) {
        return kept->GetRecord() > 2 || (kept->GetRecord() == 2 && kept->GetDataset() >= dataset);
    });
    std::ptrdiff_t position = at - iKept.begin();
    std::erase_if(iKept, [dataset](const auto& kept) {
        return kept->GetRecord() == 2 && kept->GetDataset() == dataset;
    });
    position = std::min<std::ptrdiff_t>(position, std::ssize(iKept));
    for (const NimbWString& text : texts) {
        if (text.isEmpty()) continue;
        const NimbString bytes = IptcTextFromUnicode(text, iKeptMode);
        auto kept = MakeNimb<QVAnpaData>();
        (void)kept->InitWithData(kApplicationTag, dataset, int32_t(bytes.size()), bytes);
        iKept.insert(iKept.begin() + position++, std::move(kept));
    }
}
