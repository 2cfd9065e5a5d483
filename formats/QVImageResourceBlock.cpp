/*
 * Splits a Photoshop image resource block into a text header, a list of resource entries and an
 * unparsed tail, and writes the three back in that order. Parse fills them, the set and remove
 * methods edit the list, and Write works out lengths and pad bytes afresh from what the list then
 * holds. IPTC data has rules of its own, because several entries may carry its id under different
 * signatures. The digest is taken over what GetIptc returns, so UpdateIptcDigest belongs after any
 * change to the IPTC data.
 */
#include "formats/QVImageResourceBlock.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "formats/QVAnpaInfo.h"
#include "formats/QVFormatSettings.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"

NIMB_DEFINE_CLASS(QVImageResourceBlock, NimbList)

namespace {

constexpr uint32_t kSignatures[] = {FourCC("8BIM"), FourCC("MeSa"), FourCC("PHUT"), FourCC("AgHg"),
                                    FourCC("DCSR")};

// A failed seek or read answers false, so the parser may probe an offset at or near the end of the
// data without checking the length first.
bool StartsWithSignature(std::span<const uint8_t> data, size_t offset) {
    QVByteReader reader(data);
    uint32_t signature = 0;
    return reader.Seek(offset) && reader.ReadU32(signature, true) &&
           QVImageResourceBlock::IsResourceSignature(signature);
}

}  // namespace

QVImageResourceBlock::QVImageResourceBlock() = default;
QVImageResourceBlock::~QVImageResourceBlock() = default;

bool QVImageResourceBlock::IsResourceSignature(uint32_t signature) {
    return std::find(std::begin(kSignatures), std::end(kSignatures), signature) !=
           std::end(kSignatures);
}

NimbErr QVImageResourceBlock::Init() {
    NimbErr err = NimbList::Init();
    iHeader.reset();
    iHeaderPadded = false;
    iTail.clear();
    return err;
}

// The list holds bare pointers but owns the entries, so each one is deleted before the list is
// cleared.
void QVImageResourceBlock::DeleteEntries() {
    for (NimbObject* item : iItems) NimbDeleter()(item);
    iItems.clear();
}

void QVImageResourceBlock::FreeMembers() {
    DeleteEntries();
    iHeader.reset();
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    Bytes().swap(iTail);
    NimbList::FreeMembers();
}

NimbPtr<QVImageResourceBlock> QVImageResourceBlock::Parse(std::span<const uint8_t> data) {
    auto block = MakeNimb<QVImageResourceBlock>();
    (void)block->Init();
    // Empty input leaves iHeader unset, which is not the same as an empty header: Write then falls
    // back to kJpegHeader.
    if (data.empty()) return block;

    const auto* zero = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
    const size_t headerLength = zero ? size_t(zero - data.data()) : data.size();
    block->iHeader = NimbString(reinterpret_cast<const char*>(data.data()), headerLength);
    if (!zero) return block;

    // The resources start after the zero byte, or one further with a pad byte. A 4-character
    // header has its zero at 4, a possible pad at 5 and then resources from 6. The pad is accepted
    // only when a known signature follows it, and it is remembered so that Write puts it back.
    size_t offset = headerLength + 1;
    // A header of even length may carry a pad byte so that the resources start
    // at an even offset; the writer puts one there.
    if (headerLength % 2 == 0 && offset < data.size() && data[offset] == 0 &&
        StartsWithSignature(data, offset + 1)) {
        ++offset;
        block->iHeaderPadded = true;
    }
    block->ParseResources(data, offset);
    return block;
}

void QVImageResourceBlock::ParseResources(std::span<const uint8_t> data, size_t offset) {
    QVByteReader reader(data);
    if (!reader.Seek(offset)) return;
    // Each round takes at least 12 bytes (signature 4, id 2, name 2, size 4) or returns, so the
    // loop ends even on damaged data.
    while (!reader.AtEnd()) {
        // Remembered because a header that fails halfway has already moved the reader; the tail
        // must begin at the signature, not where reading stopped.
        const size_t start = reader.GetOffset();
        uint32_t signature = 0;
        uint16_t id = 0;
        uint8_t nameLength = 0;
        std::span<const uint8_t> name;
        uint32_t size = 0;
        // The name length byte and the name take an even number of bytes.
        const bool headerRead = reader.ReadU32(signature, true) && IsResourceSignature(signature) &&
                                reader.ReadU16(id, true) && reader.ReadU8(nameLength) &&
                                reader.ReadSpan(nameLength, name) &&
                                (nameLength % 2 != 0 || reader.Skip(1)) &&
                                reader.ReadU32(size, true);
        if (!headerRead) {
            // Not a resource (or cut inside its header): kept as it stands.
            iTail.assign(data.begin() + start, data.end());
            return;
        }
        // A resource cut by the end of the data keeps the bytes that are there.
        const size_t present = std::min<size_t>(size, reader.Remaining());
        // Write takes the length field from the bytes kept here: a resource that declares 100
        // bytes with only 40 left is written back declaring 40.
        std::span<const uint8_t> bytes;
        (void)reader.ReadSpan(present, bytes);
        // Odd data is followed by a pad byte, unless a careless writer left it
        // out and the next resource starts at once.
        if (size % 2 != 0 && present == size && !StartsWithSignature(data, reader.GetOffset()))
            (void)reader.Skip(1);

        auto entry = MakeNimb<QVImageResourceBlockEntry>();
        (void)entry->InitWithBytes(signature, id, bytes);
        entry->SetName(NimbString(reinterpret_cast<const char*>(name.data()), name.size()));
        // The list takes over ownership; DeleteEntries or one of the removing methods frees the
        // entry later.
        Append(entry.release());
    }
}

NimbPtr<QVImageResourceBlock> QVImageResourceBlock::NewEmpty() {
    // The literal's terminator is the zero Parse looks for, so the result has a 13-character
    // header, no entries and no tail.
    static constexpr uint8_t kHeader[] = "Photoshop 3.0";  // with its zero byte
    return Parse(kHeader);
}

NimbErr QVImageResourceBlock::Write(Bytes& out, bool withHeader) const {
    // The length field has 32 bits. All sizes are checked before the writer is made, so a refusal
    // comes before any output.
    for (NimbObject* item : iItems) {
        if (static_cast<QVImageResourceBlockEntry*>(item)->GetData().size() > UINT32_MAX)
            return kErrTooLarge;
    }
    QVByteWriter writer(out);
    if (withHeader) {
        const NimbString header = iHeader ? *iHeader : NimbString(kJpegHeader);
        writer.PutText(header);
        writer.PutU8(0);
        if (iHeader && iHeaderPadded) writer.PutU8(0);
    }
    for (NimbObject* item : iItems) {
        const auto* entry = static_cast<QVImageResourceBlockEntry*>(item);
        const NimbString* name = entry->GetName();
        // The length is stored in one byte, so a longer name is cut to its first 255 bytes.
        const size_t nameLength = name ? std::min<size_t>(name->size(), 255) : 0;
        writer.PutU32(entry->GetType(), true);
        writer.PutU16(entry->GetId(), true);
        writer.PutU8(uint8_t(nameLength));
        if (nameLength) writer.PutBytes(name->data(), nameLength);
        // Length byte and name together must be even: no name gives 1 + 1 pad, 3 characters give 4
        // bytes without a pad, 4 characters give 5 + 1 pad.
        if (nameLength % 2 == 0) writer.PutU8(0);
        const Bytes& data = entry->GetData();
        writer.PutU32(uint32_t(data.size()), true);
        writer.PutBytes(data);
        // The pad is not counted in the length field: 5 data bytes are declared as 5 and take 6. A
        // resource that was read without its pad byte gains one here.
        if (data.size() % 2 != 0) writer.PutU8(0);
    }
    // Bytes the parser could not read as resources go last and unchanged, so entries added since
    // then stand before them.
    writer.PutBytes(iTail);
    return kNoErr;
}

// Compares the id alone, whatever the signature, and answers the first match in list order. The
// list still owns the entry.
QVImageResourceBlockEntry* QVImageResourceBlock::FindResource(uint16_t id) const {
    for (NimbObject* item : iItems) {
        auto* entry = static_cast<QVImageResourceBlockEntry*>(item);
        if (entry->GetId() == id) return entry;
    }
    return nullptr;
}

// Takes out the first entry with this id only; later ones with the same id stay. Remove unlinks
// the entry, and deleting it is left to this method.
void QVImageResourceBlock::RemoveResource(uint16_t id) {
    QVImageResourceBlockEntry* entry = FindResource(id);
    if (!entry) return;
    Remove(entry);
    NimbDeleter()(entry);
}

// An entry that already has the id keeps its signature, name and place and only gets new data;
// position counts for a new entry alone, and a negative one means the front.
void QVImageResourceBlock::SetResource(uint16_t id, std::span<const uint8_t> data,
                                       int32_t position) {
    if (QVImageResourceBlockEntry* entry = FindResource(id)) {
        entry->SetData(Bytes(data.begin(), data.end()));
        return;
    }
    auto entry = MakeNimb<QVImageResourceBlockEntry>();
    (void)entry->InitWithBytes(FourCC("8BIM"), id, data);
    Insert(std::max(position, 0), entry.release());
}

// Gives a copy that later edits do not touch. A resource without data answers an empty vector, a
// missing one nullopt.
std::optional<QVImageResourceBlock::Bytes> QVImageResourceBlock::GetResourceStream(
    uint16_t id) const {
    if (const QVImageResourceBlockEntry* entry = FindResource(id)) return entry->GetData();
    return std::nullopt;
}

namespace {

bool IsPhotoshopIptc(const QVImageResourceBlockEntry* entry) {
    return entry->GetId() == QVImageResourceBlock::kIptcId && entry->GetType() == FourCC("8BIM");
}

}  // namespace

void QVImageResourceBlock::SetIptc(std::span<const uint8_t> data) {
    // Other programs leave several IPTC resources; a save keeps one '8BIM'
    // resource. One under another program's signature, which most readers
    // skip, stays as that program wrote it, behind the new one.
    QVImageResourceBlockEntry* first = nullptr;
    // Place of the first entry with the IPTC id under any signature, while `first` takes only an
    // '8BIM' one.
    int32_t firstIptc = -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        QVImageResourceBlockEntry* entry = GetEntry(i);
        if (entry->GetId() != kIptcId) continue;
        if (firstIptc < 0) firstIptc = i;
        if (!first && IsPhotoshopIptc(entry)) first = entry;
    }
    // Runs from the back because a removal shifts the entries behind it, and a forward loop would
    // step over the next one.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        QVImageResourceBlockEntry* entry = GetEntry(i);
        if (entry != first && IsPhotoshopIptc(entry)) {
            Remove(entry);
            NimbDeleter()(entry);
        }
    }
    if (first) {
        first->SetData(Bytes(data.begin(), data.end()));
        return;
    }
    auto entry = MakeNimb<QVImageResourceBlockEntry>();
    (void)entry->InitWithBytes(FourCC("8BIM"), kIptcId, data);
    // Reached only when no '8BIM' IPTC was there, so nothing was removed and firstIptc still
    // holds. With another program's copy at index 1, the new entry goes to 1 and the copy moves to
    // 2; without any, it goes to the front.
    Insert(std::max(firstIptc, 0), entry.release());
}

std::optional<QVImageResourceBlock::Bytes> QVImageResourceBlock::GetIptc() const {
    // The '8BIM' resources are the IPTC where there are any: another
    // program's signature marks a copy kept for that program.
    const bool photoshop = std::any_of(iItems.begin(), iItems.end(), [](NimbObject* item) {
        return IsPhotoshopIptc(static_cast<const QVImageResourceBlockEntry*>(item));
    });
    std::vector<std::span<const uint8_t>> parts;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const QVImageResourceBlockEntry* entry = GetEntry(i);
        if (entry->GetId() == kIptcId && (!photoshop || IsPhotoshopIptc(entry)))
            parts.emplace_back(entry->GetData());
    }
    if (parts.empty()) return std::nullopt;
    // A single part is returned byte for byte; only several go through the merge. One '8BIM' part
    // beside another program's copy therefore counts as single.
    if (parts.size() == 1) return Bytes(parts.front().begin(), parts.front().end());
    return QVAnpaInfo::MergeIimParts(parts);
}

// The key holds the record number in its high byte and the dataset in its low one: 0x0278 is
// 2:120. An empty result means there is no value to compare.
NimbWString QVImageResourceBlock::IptcValueText(const QVAnpaInfo& record, uint16_t key) {
    const int32_t number = key >> 8;
    const int32_t dataset = key & 0xFF;
    if (number == 2 && dataset == 10)
        return record.GetUrgency() == QVAnpaInfo::kUrgencyNone
                   ? NimbWString()
                   : QString::number(record.GetUrgency());
    NimbWString text;
    // Eight zeros are the record's "no date".
    if (record.GetValue(text, number, dataset, nullptr))
        return text == QLatin1String("00000000") ? NimbWString() : text;
    return number == 2 ? record.GetKeptTexts(uint8_t(dataset)).value(0) : NimbWString();
}

std::vector<uint16_t> QVImageResourceBlock::GetIptcDisagreements(
    std::span<const uint8_t> alsoIim) const {
    std::vector<NimbPtr<QVAnpaInfo>> records;
    auto add = [&records](std::span<const uint8_t> iim) {
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        (void)record->ReadIIM(iim);
        records.push_back(std::move(record));
    };
    for (int32_t i = 0; i < GetCount(); ++i) {
        const QVImageResourceBlockEntry* entry = GetEntry(i);
        // Copies under another signature are left out, so they cannot cause a disagreement.
        if (entry->GetId() == kIptcId && IsPhotoshopIptc(entry)) add(entry->GetData());
    }
    if (!alsoIim.empty()) add(alsoIim);
    std::vector<uint16_t> keys;
    if (records.size() < 2) return keys;
    // The envelope's texts and every dataset of record 2 but the lists.
    std::vector<uint16_t> candidates = {0x011E, 0x0146, 0x0150};
    for (int32_t dataset = 1; dataset < 256; ++dataset)
        if (!QVAnpaInfo::IsRepeatableDataset(2, uint8_t(dataset)) && dataset != 20 && dataset != 25)
            candidates.push_back(uint16_t(0x0200 | dataset));
    for (uint16_t key : candidates) {
        // The other records are compared with the first one, and an empty text on either side is
        // no disagreement: "Paris" against "" passes, "Paris" against "Rome" is reported. The
        // break keeps a key from being listed twice.
        const NimbWString first = IptcValueText(*records.front(), key);
        for (size_t i = 1; i < records.size(); ++i) {
            const NimbWString other = IptcValueText(*records[i], key);
            if (!first.isEmpty() && !other.isEmpty() && other != first) {
                keys.push_back(key);
                break;
            }
        }
    }
    return keys;
}

std::optional<QVImageResourceBlock::Bytes> QVImageResourceBlock::GetThumbnail() const {
    // The old id is asked only when no entry has the newer one; an entry without data still counts
    // as found.
    if (auto thumbnail = GetResourceStream(kThumbnailId)) return thumbnail;
    return GetResourceStream(kOldThumbnailId);
}

NimbErr QVImageResourceBlock::AddToIRBFile() {
    const NimbWString folder = QVFormatSettings::GetModulesFolder();
    if (folder.isEmpty()) return kNoErr;
    return AddToIRBFileFrom(folder);
}

NimbErr QVImageResourceBlock::AddToIRBFileFrom(const NimbWString& folder) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(kAddToIrbFileName));
    const QFileInfo info(path);
    // The file is optional: when it is missing, or a folder has its name, the block stays as it is
    // and that is no error.
    if (!info.exists() || info.isDir()) return kNoErr;
    if (info.size() > kMaxAddToIrbBytes) return kErrTooLarge;
    int fd = -1;
    if (QVSafeOpen::ForReading(path, fd) != kNoErr) return kErrIO;
    QFile file;
    // Once opened, QFile closes the descriptor itself; if opening fails it is still ours and must
    // be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return kErrIO;
    }
    const QByteArray content = file.readAll();
    // readAll returns what it got even after a failure, so the error is checked before the content
    // replaces a resource.
    if (file.error() != QFileDevice::NoError) return kErrIO;
    SetResource(kIptcDigestId,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.constData()),
                                         size_t(content.size())),
                2);
    return kNoErr;
}

// MD5 gives 16 bytes for any input, empty input included.
QVImageResourceBlock::Bytes QVImageResourceBlock::IptcDigest(std::span<const uint8_t> iptc) {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(iptc.data()), qsizetype(iptc.size())),
        QCryptographicHash::Md5);
    return Bytes(hash.begin(), hash.end());
}

// Refreshes a digest that is already there and never adds one. True only when the stored bytes
// changed; a missing digest, missing IPTC data or an equal digest answers false.
bool QVImageResourceBlock::UpdateIptcDigest() {
    QVImageResourceBlockEntry* digest = FindResource(kIptcDigestId);
    const std::optional<Bytes> iptc = GetIptc();
    if (!digest || !iptc) return false;
    Bytes fresh = IptcDigest(*iptc);
    if (fresh == digest->GetData()) return false;
    digest->SetData(std::move(fresh));
    return true;
}
