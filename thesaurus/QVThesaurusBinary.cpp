/*
 * Writes a thesaurus tree as tagged big-endian records and reads it back. A record is a 4-byte
 * tag, a 4-byte length and a payload; a bare end tag closes the file and the record list inside
 * each entry. Writing appends depth-first to one byte array and patches the lengths in afterwards.
 * Reading checks the header, then walks a span in memory or, for an open file, lists the top-level
 * records and spreads them over up to four threads. Both ways meet in the recursive ReadEntry and
 * fill the target once everything has been read without error.
 */
#include "thesaurus/QVThesaurusBinary.h"

#include <QtEndian>
#include <algorithm>
#include <thread>

#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVStringUtils.h"
#include "thesaurus/QVThesaurusLimits.h"

namespace {

// Governs the QVByteReader calls alone: the writing helpers shift bytes by hand and BlockReader
// converts with qFromBigEndian, so a change here without those would split the two sides.
constexpr bool kBigEndian = true;
// ReadEntry reads this number past without comparing it, and the file's format version is skipped
// as a record, so raising either changes nothing on the reading side by itself.
constexpr uint32_t kEntryVersion = 1;
constexpr uint32_t kFileFormatVersion = 1;

// High byte first whatever the machine's own order: 258 becomes 00 00 01 02.
void Put32(QByteArray& out, uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// The count is in UTF-16 units, not bytes, and a character outside the basic plane counts as two.
// "Ab" takes 8 bytes: 00 00 00 02 00 41 00 62.
void PutWide(QByteArray& out, const QString& text) {
    Put32(out, uint32_t(text.size()));
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    // Fetched after the resize, which may move the array's storage.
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
    // An offset rather than a pointer, since `out` may move as the payload grows; EndRecord needs
    // it back unchanged.
    return out.size();
}

// Call it once the whole payload, nested records included, is at the end of `out`. A record begun
// in an empty array has its payload at 8; if `out` is then 14 bytes long, the length 6 goes into
// bytes 4 to 7.
void EndRecord(QByteArray& out, qsizetype payloadStart) {
    const uint32_t length = uint32_t(out.size() - payloadStart);
    char* at = out.data() + payloadStart - 4;
    at[0] = char(length >> 24);
    at[1] = char(length >> 16);
    at[2] = char(length >> 8);
    at[3] = char(length);
}

// For payloads that already exist as bytes, such as kept records, which go out exactly as they
// came in.
void PutRecord(QByteArray& out, uint32_t tag, const QByteArray& payload) {
    Put32(out, tag);
    Put32(out, uint32_t(payload.size()));
    out.append(payload);
}

// The payload has its own unit count inside the record's length: "Ab" gives a record length of 8
// and 16 bytes in all.
void PutWideRecord(QByteArray& out, uint32_t tag, const QString& text) {
    const qsizetype start = BeginRecord(out, tag);
    PutWide(out, text);
    EndRecord(out, start);
}

// The entry's payload (without the record around it) at the end of `out`.
void PutEntryPayload(QByteArray& out, const QVThesaurusObj& entry) {
    // Stands bare, without tag or length, so ReadEntry has to take it before it starts on the
    // records.
    Put32(out, kEntryVersion);
    PutWideRecord(out, QVThesaurusBinary::kTagTitle, entry.GetTitle());
    PutRecord(out, QVThesaurusBinary::kTagDisabled, QByteArray(1, entry.IsDisabled() ? 1 : 0));
    for (int i = 0; i < entry.CountChildren(); ++i) {
        // Children nest inside the parent's payload, so the parent's length can be known only
        // after the last of them is written, and the recursion goes as deep as the tree.
        const qsizetype start = BeginRecord(out, QVThesaurusBinary::kTagChild);
        PutEntryPayload(out, *entry.GetChild(i));
        EndRecord(out, start);
    }
    for (const QString& synonym : entry.GetSynonyms())
        PutWideRecord(out, QVThesaurusBinary::kTagSynonym, synonym);
    // Records whose tags the reader did not know are written back with tag and bytes unchanged, so
    // loading and saving does not lose them. They come after the known ones, wherever they stood
    // before.
    for (const QVThesaurusRecord& record : entry.GetOtherRecords())
        PutRecord(out, record.tag, record.bytes);
    // No length follows the end marker; NextRecord and ListRecords stop right after its tag.
    Put32(out, QVThesaurusBinary::kTagEnd);
}

// The payload is the same as a child's; the tag alone tells a top-level entry from a nested one.
void PutEntryRecord(QByteArray& out, const QVThesaurusObj& entry) {
    const qsizetype start = BeginRecord(out, QVThesaurusBinary::kTagEntry);
    PutEntryPayload(out, entry);
    EndRecord(out, start);
}

// A record's tag and, unless it is the end marker, its payload; false when
// the data ends inside it.
bool NextRecord(QVByteReader& reader, uint32_t& tag, std::span<const uint8_t>& payload) {
    // Cleared first, so the end marker comes back with an empty payload and not with the previous
    // record's.
    payload = {};
    if (!reader.ReadU32(tag, kBigEndian)) return false;
    // True here means "read", not "more to come": callers have to test the tag for the end marker
    // themselves.
    if (tag == QVThesaurusBinary::kTagEnd) return true;
    uint32_t length = 0;
    if (!reader.ReadU32(length, kBigEndian)) return false;
    // The length must fit in what remains, checked before anything is read.
    return reader.ReadSpan(length, payload);
}

// One allocation for the string, filled straight from the big-endian units.
bool ReadWide(QVByteReader& reader, QString& out) {
    // Remaining() is asked after the count has been consumed, so it covers what may hold the
    // units: with 7 bytes left, a count of 3 passes and 4 is refused.
    uint32_t count = 0;
    std::span<const uint8_t> bytes;
    // Two bytes per unit, compared by division so it cannot overflow.
    if (!reader.ReadU32(count, kBigEndian) || count > reader.Remaining() / 2 ||
        !reader.ReadSpan(size_t(count) * 2, bytes)) {
        out.clear();
        return false;
    }
    // The contents start out undefined, which is fine because the conversion below fills all
    // `count` units.
    out = QString(qsizetype(count), Qt::Uninitialized);
    qFromBigEndian<char16_t>(bytes.data(), qsizetype(count), out.data());
    return true;
}

// Makes a real copy. The spans point into the caller's data or into a buffer that the next record
// overwrites, so a record that is kept has to own its bytes.
QByteArray CopyBytes(std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Returns raw bytes and leaves the encoding to the caller: header strings are taken as Latin-1,
// titles and synonyms as UTF-8.
bool ReadNarrow(QVByteReader& reader, QByteArray& out) {
    out.clear();
    uint32_t count = 0;
    std::span<const uint8_t> bytes;
    if (!reader.ReadU32(count, kBigEndian) || !reader.ReadSpan(count, bytes)) return false;
    out = CopyBytes(bytes);
    return true;
}

// Keeps the header's version string from being empty; ReadHeader wants the string present but does
// not compare it.
QString VersionText() {
    const QString version = GetVersionText();
    return version.isEmpty() ? QStringLiteral("1") : version;
}

}  // namespace

// Gives the form ReadEntry takes: version, records and end marker, without an enclosing tag and
// length.
QByteArray QVThesaurusBinary::WriteEntryPayload(const QVThesaurusObj& entry) {
    QByteArray out;
    PutEntryPayload(out, entry);
    return out;
}

// A root is not written itself: its children become the file's top-level entries, and nothing of
// its own title or synonyms goes out. Another entry becomes the single top-level one, with its
// subtree inside.
QByteArray QVThesaurusBinary::Write(const QVThesaurusObj& entry,
                                    const std::vector<QVThesaurusRecord>& fileRecords) {
    QByteArray out;
    // The header has to be the first record, because all the ways of reading look for it there and
    // refuse the data otherwise.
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

// Looks at the first record alone; a true result says nothing about whether the rest can be read.
bool QVThesaurusBinary::HasHeader(std::span<const uint8_t> data) {
    QVByteReader reader(data);
    return ReadLeadingHeader(reader);
}

// On success the reader stands just behind the header record, ready for the next one.
bool QVThesaurusBinary::ReadLeadingHeader(QVByteReader& reader) {
    uint32_t tag = 0;
    std::span<const uint8_t> payload;
    if (!NextRecord(reader, tag, payload)) return false;
    if (tag != kTagHeader && tag != kTagHeader8) return false;
    QVByteReader headerReader(payload);
    return ReadHeader(headerReader, tag) == kNoErr;
}

// The tag decides how the four strings are stored, wide or narrow. All four must be present,
// though the second and fourth may say anything.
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

// Wraps the array's bytes without copying them, so `data` has to stay unchanged until the call
// returns.
NimbErr QVThesaurusBinary::Read(const QByteArray& data, QVThesaurusObj& target,
                                std::vector<QVThesaurusRecord>& outFileRecords) {
    return Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                         size_t(data.size())),
                target, outFileRecords);
}

namespace {

// The records of a whole file, in memory.
class SpanSource {
public:
    explicit SpanSource(std::span<const uint8_t> data) : iReader(data) {}
    bool NextRecord(uint32_t& tag, std::span<const uint8_t>& payload) {
        // The leading :: is needed: without it the name would find this member and not the free
        // function.
        return ::NextRecord(iReader, tag, payload);
    }

private:
    QVByteReader iReader;
};

// A top-level record of a file: its tag and where its payload lies.
struct FileRecord {
    uint32_t tag = 0;
    // Counted from the start of the file, in 64 bits because the file may be larger than the
    // 32-bit length of a single record allows.
    uint64_t offset = 0;
    uint32_t length = 0;
};

// Reads the file's bytes through a block that is reused, for the walk over
// the record heads.
class BlockReader {
public:
    // The descriptor is borrowed: it must stay open while the reader is used and is not closed
    // here.
    BlockReader(int fd, uint64_t size) : iFd(fd), iSize(size), iBlock(kBlockBytes) {}
    uint64_t GetSize() const { return iSize; }
    bool ReadU32(uint64_t at, uint32_t& out) {
        // The size test comes first because iSize - 4 would wrap around for a file of fewer than 4
        // bytes.
        if (iSize < 4 || at > iSize - 4) return false;
        // A number that is not wholly in the block starts a new block at its own position, so none
        // is pieced together from two. With a block over bytes 0 to 262143, a read at 262142
        // refills from 262142.
        if (at < iStart || at + 4 > iStart + iLength) {
            iStart = at;
            iLength = std::min<uint64_t>(kBlockBytes, iSize - at);
            if (ReadFullyAt(iFd, iBlock.data(), size_t(iLength), at) != kNoErr) {
                // The failed read may have overwritten part of the block; a length of 0 makes the
                // next call fill it again.
                iLength = 0;
                return false;
            }
        }
        const uint8_t* bytes = iBlock.data() + (at - iStart);
        out = qFromBigEndian<uint32_t>(bytes);
        return true;
    }

private:
    static constexpr uint64_t kBlockBytes = 256 * 1024;
    int iFd;
    uint64_t iSize;
    std::vector<uint8_t> iBlock;
    // The block holds the file's bytes from iStart up to, not including, iStart + iLength; a
    // length of 0 means it holds nothing yet.
    uint64_t iStart = 0;
    uint64_t iLength = 0;
};

// The top-level records from `at` up to the end marker (payloads are not
// read); false when the file ends first or holds more records than any
// thesaurus the reader accepts.
bool ListRecords(BlockReader& reader, uint64_t at, std::vector<FileRecord>& out) {
    // A coarse bound that keeps the list from growing without end; the exact limits on entries and
    // on kept records are applied later, in ReadEntry and ReadFile.
    const size_t kMaxRecords =
        size_t(QVThesaurusLimits::Get().entries) + QVThesaurusLimits::Get().recordsPerEntry;
    for (;;) {
        FileRecord record;
        if (!reader.ReadU32(at, record.tag)) return false;
        at += 4;
        if (record.tag == QVThesaurusBinary::kTagEnd) return true;
        // The length must fit in what remains, checked before it is used.
        if (!reader.ReadU32(at, record.length)) return false;
        at += 4;
        // The subtraction cannot wrap: the length was just read from in front of `at`, so `at` is
        // at most the file's size.
        if (record.length > reader.GetSize() - at || out.size() >= kMaxRecords) return false;
        record.offset = at;
        out.push_back(record);
        at += record.length;
    }
}

}  // namespace

NimbErr QVThesaurusBinary::Read(std::span<const uint8_t> data, QVThesaurusObj& target,
                                std::vector<QVThesaurusRecord>& outFileRecords) {
    SpanSource source(data);
    return ReadRecords(source, target, outFileRecords);
}

void QVThesaurusBinary::ReadState::Note(QVThesaurusLimits::Limit limit, const QString& where) {
    // Several threads may note a breach at once. The first one stays and later ones are dropped.
    const std::lock_guard<std::mutex> locked(lock);
    if (!breach) breach = {limit, where};
}

// Returns kErrNotSupported when the start is not this format's header and kErrCorrupt for most
// damage after it. On an error neither target nor outFileRecords is changed; outBreach is written
// if a limit was noted.
NimbErr QVThesaurusBinary::ReadFile(int fd, uint64_t size, QVThesaurusObj& target,
                                    std::vector<QVThesaurusRecord>& outFileRecords,
                                    QVThesaurusLimits::Breach* outBreach) {
    BlockReader reader(fd, size);
    uint32_t tag = 0;
    uint32_t length = 0;
    // The second read succeeds only if the file has at least 8 bytes, so `size - 8` cannot wrap.
    if (!reader.ReadU32(0, tag) || (tag != kTagHeader && tag != kTagHeader8) ||
        !reader.ReadU32(4, length) || length > size - 8)
        return kErrNotSupported;
    std::vector<uint8_t> header(length);
    if (ReadFullyAt(fd, header.data(), length, 8) != kNoErr) return kErrNotSupported;
    QVByteReader headerReader(header);
    if (ReadHeader(headerReader, tag) != kNoErr) return kErrNotSupported;
    std::vector<FileRecord> list;
    // A file that ends before its end marker is truncated.
    if (!ListRecords(reader, 8 + uint64_t(length), list)) return kErrCorrupt;

    // The top-level entries are independent: large files are read by a few
    // threads, each over its share of the records (by bytes), each with one
    // buffer it reuses; the entries are put together in file order.
    struct Part {
        // A half-open range of `list`. Each thread writes to its own part alone, so the results
        // need no lock.
        size_t first = 0;
        size_t last = 0;
        std::vector<std::unique_ptr<QVThesaurusObj>> entries;
        std::vector<QVThesaurusRecord> records;
        NimbErr err = kNoErr;
    };
    uint64_t total = 0;
    for (const FileRecord& record : list) total += record.length;
    constexpr uint64_t kBytesPerThread = 1024 * 1024;
    constexpr unsigned kMaxThreads = 4;
    // One thread per full MiB of payload, within the machine's count and the maximum: 3.5 MiB on
    // eight cores gives 3, anything under 2 MiB gives 1. hardware_concurrency() may return 0,
    // which the lower bound lifts to 1.
    const unsigned threads = unsigned(std::clamp<uint64_t>(
        std::min<uint64_t>(total / kBytesPerThread, std::thread::hardware_concurrency()), 1,
        kMaxThreads));
    std::vector<Part> parts(threads);
    size_t next = 0;
    uint64_t done = 0;
    for (unsigned p = 0; p < threads; ++p) {
        parts[p].first = next;
        // Records are not split, so a share may overshoot its goal and a later one may be empty.
        // Lengths 3, 3 and 2 for two threads: the first goal is 4, so part 0 takes two records and
        // part 1 the last. The final part takes all that is left, including empty records the byte
        // count would miss.
        const uint64_t goal = total * (p + 1) / threads;
        while (next < list.size() && (p + 1 == threads || done < goal)) done += list[next++].length;
        parts[p].last = next;
    }
    // Shared by all parts, so the entry limit counts for the whole file and not per thread.
    ReadState state;
    const int topDepth = target.GetDepth() + 1;
    auto readPart = [&](Part& part) {
        std::vector<uint8_t> buffer;
        for (size_t i = part.first; i < part.last && part.err == kNoErr; ++i) {
            const FileRecord& record = list[i];
            if (record.tag == kTagHeader || record.tag == kTagHeader8 ||
                record.tag == kTagFormatVersion)
                continue;
            // The buffer grows but does not shrink, so it can be longer than the record; the span
            // below is cut to the record's length.
            if (buffer.size() < record.length) buffer.resize(record.length);
            if (ReadFullyAt(fd, buffer.data(), record.length, record.offset) != kNoErr) {
                part.err = kErrCorrupt;
                break;
            }
            const std::span<const uint8_t> payload(buffer.data(), record.length);
            if (record.tag != kTagEntry) {
                part.records.push_back({record.tag, CopyBytes(payload)});
                continue;
            }
            auto entry = std::make_unique<QVThesaurusObj>();
            // A failure ends this part through the loop's condition; the other parts run on, and
            // the half-read entry is dropped with the rest.
            part.err = ReadEntry(payload, *entry, topDepth, state);
            part.entries.push_back(std::move(entry));
        }
    };
    std::vector<std::thread> workers;
    // The calling thread takes part 0 itself, so a small file starts no thread. std::ref hands
    // over the part itself, since std::thread would otherwise try to copy it.
    for (size_t p = 1; p < parts.size(); ++p) workers.emplace_back(readPart, std::ref(parts[p]));
    readPart(parts[0]);
    // Nothing below may run earlier: the workers use the locals by reference, and their results
    // are complete only after the join.
    for (std::thread& worker : workers) worker.join();

    // Collects the entries first, so an error in a later part leaves the target as it was.
    QVThesaurusObj scratch;
    std::vector<QVThesaurusRecord> records;
    // Before the loop, which may return early with a part's error.
    if (outBreach && state.breach) *outBreach = state.breach;
    for (Part& part : parts) {
        if (part.err != kNoErr) return part.err;
        for (auto& entry : part.entries) scratch.AddChild(std::move(entry));
        for (auto& record : part.records) records.push_back(std::move(record));
    }
    // Each part kept its records without counting them, so the limit is applied to their sum, the
    // same one ReadRecords checks as it goes.
    if (records.size() > QVThesaurusLimits::Get().recordsPerEntry) return kErrCorrupt;
    scratch.MoveChildrenTo(target);
    outFileRecords = std::move(records);
    return kNoErr;
}

// The single-threaded counterpart of ReadFile for any source with a matching NextRecord. Results
// again go through a scratch entry and reach the caller only after the end marker; what follows
// the marker is not looked at.
template <class Source>
NimbErr QVThesaurusBinary::ReadRecords(Source& source, QVThesaurusObj& target,
                                       std::vector<QVThesaurusRecord>& outFileRecords) {
    uint32_t tag = 0;
    std::span<const uint8_t> payload;
    if (!source.NextRecord(tag, payload) || (tag != kTagHeader && tag != kTagHeader8))
        return kErrNotSupported;
    QVByteReader headerReader(payload);
    if (ReadHeader(headerReader, tag) != kNoErr) return kErrNotSupported;
    QVThesaurusObj scratch;
    std::vector<QVThesaurusRecord> records;
    ReadState state;
    // The entries land below the target: the nesting limit counts from there.
    const int topDepth = target.GetDepth() + 1;
    for (;;) {
        // A file that ends before its end marker is truncated.
        if (!source.NextRecord(tag, payload)) return kErrCorrupt;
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
                if (records.size() >= QVThesaurusLimits::Get().recordsPerEntry) return kErrCorrupt;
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
    if (const uint32_t number = ++state.entries; number > QVThesaurusLimits::Get().entries) {
        state.Note(QVThesaurusLimits::Limit::kEntries, QStringLiteral("entry %1").arg(number));
        return kErrCorrupt;
    }
    QVByteReader reader(payload);
    uint32_t version = 0;
    if (!reader.ReadU32(version, kBigEndian)) return kErrCorrupt;
    {
        // Counted first, so the lists are made once at their size.
        QVByteReader counter(payload.subspan(reader.GetOffset()));
        // Damage met while counting just ends the count; the loop below runs into it again and
        // reports it.
        int children = 0;
        int synonyms = 0;
        uint32_t tag = 0;
        std::span<const uint8_t> body;
        for (uint32_t count = 0; count <= QVThesaurusLimits::Get().recordsPerEntry &&
                                 NextRecord(counter, tag, body) && tag != kTagEnd;
             ++count) {
            if (tag == kTagChild) ++children;
            if (tag == kTagSynonym || tag == kTagSynonym8) ++synonyms;
        }
        entry.Reserve(children, synonyms);
    }
    // Makes the order of the two title forms irrelevant: a wide title replaces a narrow one read
    // earlier, and this flag keeps out a narrow one that comes later.
    bool haveWideTitle = false;
    bool haveWideSynonym = false;
    std::vector<QVThesaurusRecord> records;
    // The end marker uses up a count too. With a limit of 3, counts 0 to 3 pass, enough for three
    // records and the marker; a fourth record in the marker's place leads to count 4 and the
    // refusal.
    for (uint32_t count = 0;; ++count) {
        if (count > QVThesaurusLimits::Get().recordsPerEntry) {
            // The limit is on all records together, so the breach is put down to the longer list,
            // with a tie going to the children. The title is cut to 64 units to keep the message
            // short, and is empty if none has been read yet.
            state.Note(entry.CountChildren() >= entry.CountSynonyms()
                           ? QVThesaurusLimits::Limit::kChildren
                           : QVThesaurusLimits::Limit::kSynonyms,
                       QStringLiteral("entry \"%1\"").arg(entry.GetTitle().left(64)));
            return kErrCorrupt;
        }
        uint32_t tag = 0;
        std::span<const uint8_t> body;
        if (!NextRecord(reader, tag, body)) return kErrCorrupt;
        if (tag == kTagEnd) break;
        // Confined to this record's body, so a wrong count inside a string cannot run on into the
        // next record.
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
                // The same state goes down with the depth raised by one, so both caps hold for the
                // whole tree. An error in any descendant fails the entire read.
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
    // Set before the check below, which judges the finished entry.
    entry.SetOtherRecords(std::move(records));
    // The same caps as every other form: what is read here was writable.
    if (const QVThesaurusLimits::Limit limit = QVThesaurusLimits::CheckEntry(entry);
        limit != QVThesaurusLimits::Limit::kNone) {
        state.Note(limit, QStringLiteral("entry \"%1\"").arg(entry.GetTitle().left(64)));
        return kErrCorrupt;
    }
    return kNoErr;
}
