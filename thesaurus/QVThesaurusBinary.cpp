#include "thesaurus/QVThesaurusBinary.h"

#include "foundation/QVByteReader.h"
#include "foundation/QVStringUtils.h"

namespace {

constexpr bool kBigEndian = true;
constexpr uint32_t kEntryVersion = 1;
constexpr uint32_t kFileFormatVersion = 1;

void Put32(QByteArray& out, uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void PutWide(QByteArray& out, const QString& text) {
    Put32(out, uint32_t(text.size()));
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    char* bytes = out.data() + at;
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        *bytes++ = char(unit >> 8);
        *bytes++ = char(unit);
    }
}

// A record written in place: its length is filled in once its payload is
// there, so nested entries are never built apart and copied up level by level.
qsizetype BeginRecord(QByteArray& out, uint32_t tag) {
    Put32(out, tag);
    Put32(out, 0);
    return out.size();
}

void EndRecord(QByteArray& out, qsizetype payloadStart) {
    const uint32_t length = uint32_t(out.size() - payloadStart);
    char* at = out.data() + payloadStart - 4;
    at[0] = char(length >> 24);
    at[1] = char(length >> 16);
    at[2] = char(length >> 8);
    at[3] = char(length);
}

void PutRecord(QByteArray& out, uint32_t tag, const QByteArray& payload) {
    Put32(out, tag);
    Put32(out, uint32_t(payload.size()));
    out.append(payload);
}

void PutWideRecord(QByteArray& out, uint32_t tag, const QString& text) {
    const qsizetype start = BeginRecord(out, tag);
    PutWide(out, text);
    EndRecord(out, start);
}

// The entry's payload (without the record around it) at the end of `out`.
void PutEntryPayload(QByteArray& out, const QVThesaurusObj& entry) {
    Put32(out, kEntryVersion);
    PutWideRecord(out, QVThesaurusBinary::kTagTitle, entry.GetTitle());
    PutRecord(out, QVThesaurusBinary::kTagDisabled, QByteArray(1, entry.IsDisabled() ? 1 : 0));
    for (int i = 0; i < entry.CountChildren(); ++i) {
        const qsizetype start = BeginRecord(out, QVThesaurusBinary::kTagChild);
        PutEntryPayload(out, *entry.GetChild(i));
        EndRecord(out, start);
    }
    for (const QString& synonym : entry.GetSynonyms())
        PutWideRecord(out, QVThesaurusBinary::kTagSynonym, synonym);
    for (const QVThesaurusRecord& record : entry.GetOtherRecords())
        PutRecord(out, record.tag, record.bytes);
    Put32(out, QVThesaurusBinary::kTagEnd);
}

void PutEntryRecord(QByteArray& out, const QVThesaurusObj& entry) {
    const qsizetype start = BeginRecord(out, QVThesaurusBinary::kTagEntry);
    PutEntryPayload(out, entry);
    EndRecord(out, start);
}

// A record's tag and, unless it is the end marker, its payload; false when
// the data ends inside it.
bool NextRecord(QVByteReader& reader, uint32_t& tag, std::span<const uint8_t>& payload) {
    payload = {};
    if (!reader.ReadU32(tag, kBigEndian)) return false;
    if (tag == QVThesaurusBinary::kTagEnd) return true;
    uint32_t length = 0;
    if (!reader.ReadU32(length, kBigEndian)) return false;
    // The length must fit in what remains, checked before anything is read.
    return reader.ReadSpan(length, payload);
}

// One allocation for the string, filled straight from the big-endian units.
bool ReadWide(QVByteReader& reader, QString& out) {
    uint32_t count = 0;
    std::span<const uint8_t> bytes;
    // Two bytes per unit, compared by division so it cannot overflow.
    if (!reader.ReadU32(count, kBigEndian) || count > reader.Remaining() / 2 ||
        !reader.ReadSpan(size_t(count) * 2, bytes)) {
        out.clear();
        return false;
    }
    out = QString(qsizetype(count), Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    for (uint32_t i = 0; i < count; ++i)
        units[i] = char16_t((uint16_t(bytes[2 * i]) << 8) | bytes[2 * i + 1]);
    return true;
}

QByteArray CopyBytes(std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

bool ReadNarrow(QVByteReader& reader, QByteArray& out) {
    out.clear();
    uint32_t count = 0;
    std::span<const uint8_t> bytes;
    if (!reader.ReadU32(count, kBigEndian) || !reader.ReadSpan(count, bytes)) return false;
    out = CopyBytes(bytes);
    return true;
}

QString VersionText() {
    const QString version = GetVersionText();
    return version.isEmpty() ? QStringLiteral("1") : version;
}

}  // namespace

QByteArray QVThesaurusBinary::WriteEntryPayload(const QVThesaurusObj& entry) {
    QByteArray out;
    PutEntryPayload(out, entry);
    return out;
}

QByteArray QVThesaurusBinary::Write(const QVThesaurusObj& entry,
                                    const std::vector<QVThesaurusRecord>& fileRecords) {
    QByteArray out;
    qsizetype start = BeginRecord(out, kTagHeader);
    PutWide(out, QString::fromLatin1(kProgramName));
    PutWide(out, VersionText());
    PutWide(out, QString::fromLatin1(kKindName));
    PutWide(out, QStringLiteral("Windows"));
    EndRecord(out, start);
    start = BeginRecord(out, kTagFormatVersion);
    Put32(out, kFileFormatVersion);
    EndRecord(out, start);
    if (entry.IsRoot()) {
        for (int i = 0; i < entry.CountChildren(); ++i) PutEntryRecord(out, *entry.GetChild(i));
    } else {
        PutEntryRecord(out, entry);
    }
    for (const QVThesaurusRecord& record : fileRecords) PutRecord(out, record.tag, record.bytes);
    Put32(out, kTagEnd);
    return out;
}

bool QVThesaurusBinary::HasHeader(std::span<const uint8_t> data) {
    QVByteReader reader(data);
    return ReadLeadingHeader(reader);
}

bool QVThesaurusBinary::ReadLeadingHeader(QVByteReader& reader) {
    uint32_t tag = 0;
    std::span<const uint8_t> payload;
    if (!NextRecord(reader, tag, payload)) return false;
    if (tag != kTagHeader && tag != kTagHeader8) return false;
    QVByteReader headerReader(payload);
    return ReadHeader(headerReader, tag) == kNoErr;
}

NimbErr QVThesaurusBinary::ReadHeader(QVByteReader& reader, uint32_t tag) {
    QString strings[4];
    for (QString& text : strings) {
        if (tag == kTagHeader) {
            if (!ReadWide(reader, text)) return kErrNotSupported;
        } else {
            QByteArray bytes;
            if (!ReadNarrow(reader, bytes)) return kErrNotSupported;
            text = QString::fromLatin1(bytes);
        }
    }
    // The first and third strings name the program and the kind of file.
    if (strings[0] != QLatin1String(kProgramName) || strings[2] != QLatin1String(kKindName))
        return kErrNotSupported;
    return kNoErr;
}

NimbErr QVThesaurusBinary::Read(const QByteArray& data, QVThesaurusObj& target,
                                std::vector<QVThesaurusRecord>& outFileRecords) {
    return Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                         size_t(data.size())),
                target, outFileRecords);
}

NimbErr QVThesaurusBinary::Read(std::span<const uint8_t> data, QVThesaurusObj& target,
                                std::vector<QVThesaurusRecord>& outFileRecords) {
    QVByteReader reader(data);
    if (!ReadLeadingHeader(reader)) return kErrNotSupported;
    QVThesaurusObj scratch;
    std::vector<QVThesaurusRecord> records;
    ReadState state;
    // The entries land below the target: the nesting limit counts from there.
    const int topDepth = target.GetDepth() + 1;
    for (;;) {
        uint32_t tag = 0;
        std::span<const uint8_t> payload;
        // A file that ends before its end marker is truncated.
        if (!NextRecord(reader, tag, payload)) return kErrCorrupt;
        if (tag == kTagEnd) break;
        switch (tag) {
            case kTagHeader:
            case kTagHeader8:
            case kTagFormatVersion:
                break;
            case kTagEntry: {
                auto entry = std::make_unique<QVThesaurusObj>();
                if (const NimbErr err = ReadEntry(payload, *entry, topDepth, state); err != kNoErr)
                    return err;
                scratch.AddChild(std::move(entry));
                break;
            }
            default:
                if (records.size() >= kMaxRecordsPerEntry) return kErrCorrupt;
                records.push_back({tag, CopyBytes(payload)});
                break;
        }
    }
    scratch.MoveChildrenTo(target);
    outFileRecords = std::move(records);
    return kNoErr;
}

NimbErr QVThesaurusBinary::ReadEntry(std::span<const uint8_t> payload, QVThesaurusObj& entry,
                                     int depth, ReadState& state) {
    // Both caps bound the work a hostile file can ask for (and the stack);
    // the depth is the tree's own limit, so what is read can be written again.
    if (depth > QVThesaurusObj::kMaxDepth) return kErrTooLarge;
    if (++state.entries > kMaxEntries) return kErrCorrupt;
    QVByteReader reader(payload);
    uint32_t version = 0;
    if (!reader.ReadU32(version, kBigEndian)) return kErrCorrupt;
    bool haveWideTitle = false;
    bool haveWideSynonym = false;
    std::vector<QVThesaurusRecord> records;
    for (uint32_t count = 0;; ++count) {
        if (count > kMaxRecordsPerEntry) return kErrCorrupt;
        uint32_t tag = 0;
        std::span<const uint8_t> body;
        if (!NextRecord(reader, tag, body)) return kErrCorrupt;
        if (tag == kTagEnd) break;
        QVByteReader bodyReader(body);
        switch (tag) {
            case kTagTitle: {
                QString title;
                if (!ReadWide(bodyReader, title)) return kErrCorrupt;
                entry.SetTitle(std::move(title));
                haveWideTitle = true;
                break;
            }
            case kTagTitle8: {
                QByteArray title;
                if (!ReadNarrow(bodyReader, title)) return kErrCorrupt;
                // The wide title, when there is one, is the better one.
                if (!haveWideTitle) entry.SetTitle(QString::fromUtf8(title));
                break;
            }
            case kTagDisabled: {
                uint8_t flag = 0;
                if (!bodyReader.ReadU8(flag)) return kErrCorrupt;
                entry.SetDisabled(flag != 0);
                break;
            }
            case kTagChild: {
                auto child = std::make_unique<QVThesaurusObj>();
                if (const NimbErr err = ReadEntry(body, *child, depth + 1, state); err != kNoErr)
                    return err;
                entry.AddChild(std::move(child));
                break;
            }
            case kTagSynonym: {
                QString synonym;
                if (!ReadWide(bodyReader, synonym)) return kErrCorrupt;
                haveWideSynonym = true;
                entry.AddSynonym(std::move(synonym));
                break;
            }
            case kTagSynonym8: {
                QByteArray synonym;
                if (!ReadNarrow(bodyReader, synonym)) return kErrCorrupt;
                if (!haveWideSynonym) entry.AddSynonym(QString::fromUtf8(synonym));
                break;
            }
            default:
                records.push_back({tag, CopyBytes(body)});
                break;
        }
    }
    entry.SetOtherRecords(std::move(records));
    return kNoErr;
}
