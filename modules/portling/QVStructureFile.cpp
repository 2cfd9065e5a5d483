/*
 * Turns an import/export structure into the bytes of a structure file and back. Write puts the
 * parts out in one fixed order; Read tries the 16-bit magic first and hands the rest to
 * ReadVersion67, or else starts over with ReadVersion5. The helpers work on one reader whose
 * position moves on with each call, so they must run in the order in which the parts are stored.
 * The first problem ends the reading and comes back in the Result; the structure beside it may
 * then be half filled, so a caller must test Ok() before using it.
 */
#include "modules/portling/QVStructureFile.h"

#include <vector>

#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbLocalizer.h"
#include "plugin/QVPluginHost.h"

namespace {

constexpr bool kBigEndian = true;
// The magic is short; a longer text in its place is no structure file.
constexpr uint32_t kMaxMagicUnits = 64;

using Problem = QVStructureFile::Problem;
using Item = QVPortlingStructure::Item;

// The count is in UTF-16 units, so a character outside the basic plane counts as two. No cap is
// applied here, while the readers refuse a separator above kMaxSeparatorChars: the length has to
// be checked before writing.
void PutText(QVByteWriter& out, const NimbWString& text) {
    out.PutU32(uint32_t(text.size()), kBigEndian);
    for (QChar c : text) out.PutU16(c.unicode(), kBigEndian);
}

// A text of UTF-16 units; false when its count passes the cap or the bytes
// that remain.
bool ReadText(QVByteReader& in, uint32_t maxUnits, NimbWString& out) {
    out.clear();
    uint32_t units = 0;
    if (!in.ReadU32(units, kBigEndian)) return false;
    // Two bytes per unit: the check cannot overflow for a count below the cap.
    if (units > maxUnits || !in.Need(size_t(units) * 2)) return false;
    // Reserving is harmless only after the check above; before it, a damaged count could ask for
    // gigabytes.
    out.reserve(qsizetype(units));
    for (uint32_t i = 0; i < units; ++i) {
        // The result can be ignored because Need has already covered all the units.
        uint16_t unit = 0;
        (void)in.ReadU16(unit, kBigEndian);
        out.append(QChar(unit));
    }
    return true;
}

// A text of 8-bit bytes (version 5).
bool ReadByteText(QVByteReader& in, uint32_t maxBytes, std::string_view& out) {
    // The view points at the bytes ReadSpan hands out and copies nothing, so it may be used only
    // while the input bytes live.
    out = {};
    uint32_t length = 0;
    std::span<const uint8_t> bytes;
    if (!in.ReadU32(length, kBigEndian) || length > maxBytes || !in.ReadSpan(length, bytes))
        return false;
    out = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

// The item count and the items; the count is checked against the cap and the
// bytes that remain before a single item is taken.
Problem ReadItems(QVByteReader& in, std::vector<Item>& out) {
    uint32_t count = 0;
    if (!in.ReadU32(count, kBigEndian)) return Problem::kDamaged;
    // An item takes 4 + 4 + 1 + 4 = 13 bytes, so a count of 3 needs 39 more bytes. The cap is
    // tested first, which keeps the product small. A count of 0 passes and gives an empty list.
    if (count > uint32_t(QVPortlingStructure::kMaxItems) ||
        !in.Need(size_t(count) * QVStructureFile::kItemBytes))
        return Problem::kWrongCount;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0, offset = 0, insertFlag = 0;
        uint8_t active = 0;
        (void)in.ReadU32(record, kBigEndian);
        (void)in.ReadU32(offset, kBigEndian);
        (void)in.ReadU8(active);
        (void)in.ReadU32(insertFlag, kBigEndian);
        // A flag byte other than 0 or 1 is no flag this program wrote.
        if (active > 1) return Problem::kDamaged;
        // The casts bring back negative numbers: 0xFFFFFFFF becomes -1. Record, offset and insert
        // mode are taken as they are, without a range check.
        out.push_back({int32_t(record), int32_t(offset), active != 0, int32_t(insertFlag)});
    }
    return Problem::kNone;
}

// Reads one integer and lets the given function decide whether it is a known choice. Only a known
// value reaches out; after a failure it still holds what it held before, and the caller's own
// problem code tells which choice was refused.
Problem ReadChoice(QVByteReader& in, bool (*known)(int32_t), Problem unknown, int32_t& out) {
    uint32_t value = 0;
    if (!in.ReadU32(value, kBigEndian)) return Problem::kDamaged;
    if (!known(int32_t(value))) return unknown;
    out = int32_t(value);
    return Problem::kNone;
}

// Expects the reader to stand just behind the magic text.
QVStructureFile::Result ReadVersion67(QVByteReader& in) {
    QVStructureFile::Result result;
    uint32_t version = 0;
    if (!in.ReadU32(version, kBigEndian)) {
        result.problem = Problem::kDamaged;
        return result;
    }
    // Stored before it is judged, so a refused file still tells its number: version 8 comes back
    // as kWrongVersion with version 8.
    result.version = int32_t(version);
    if (version != uint32_t(QVStructureFile::kVersion) &&
        version != uint32_t(QVStructureFile::kVersionWithoutEncoding)) {
        result.problem = Problem::kWrongVersion;
        return result;
    }
    QVPortlingStructure& s = result.structure;
    result.problem = ReadItems(in, s.items);
    if (!result.Ok()) return result;
    if (!ReadText(in, QVPortlingStructure::kMaxSeparatorChars, s.fieldSeparator) ||
        !ReadText(in, QVPortlingStructure::kMaxSeparatorChars, s.recordSeparator)) {
        result.problem = Problem::kDamaged;
        return result;
    }
    result.problem =
        ReadChoice(in, QVPortlingStructure::IsKnownDateFormat, Problem::kDateFormat, s.dateFormat);
    // Version 6 has nothing more to read: the encoding keeps its initial value and hasEncoding
    // stays false, which tells the caller that the file did not choose one.
    if (!result.Ok() || version == uint32_t(QVStructureFile::kVersionWithoutEncoding))
        return result;
    result.problem =
        ReadChoice(in, QVPortlingStructure::IsKnownEncoding, Problem::kEncoding, s.encoding);
    result.hasEncoding = result.Ok();
    return result;
}

// Needs a reader at the very start of the bytes, since it checks the 8-bit magic itself. It is the
// last attempt, so a mismatch here means no structure file at all.
QVStructureFile::Result ReadVersion5(QVByteReader& in) {
    QVStructureFile::Result result;
    std::string_view magic;
    if (!ReadByteText(in, kMaxMagicUnits, magic) || magic != QVStructureFile::kMagic) {
        result.problem = Problem::kWrongFile;
        return result;
    }
    uint32_t version = 0;
    if (!in.ReadU32(version, kBigEndian)) {
        result.problem = Problem::kDamaged;
        return result;
    }
    // Written in the writer's own byte order: either is version 5.
    constexpr uint32_t kSwapped = uint32_t(QVStructureFile::kOldVersion) << 24;
    // Read as big-endian, the bytes 00 00 00 05 give 5 and the bytes 05 00 00 00 give 0x05000000,
    // which is kSwapped.
    if (version != uint32_t(QVStructureFile::kOldVersion) && version != kSwapped) {
        result.problem = Problem::kWrongVersion;
        return result;
    }
    result.version = QVStructureFile::kOldVersion;
    QVPortlingStructure& s = result.structure;
    result.problem = ReadItems(in, s.items);
    if (!result.Ok()) return result;
    // A separator of up to the cap in characters takes at most four bytes each.
    constexpr uint32_t kMaxSeparatorBytes = uint32_t(QVPortlingStructure::kMaxSeparatorChars) * 4;
    std::string_view field, record;
    if (!ReadByteText(in, kMaxSeparatorBytes, field) ||
        !ReadByteText(in, kMaxSeparatorBytes, record)) {
        result.problem = Problem::kDamaged;
        return result;
    }
    s.fieldSeparator = WStringFromUTF8(field);
    s.recordSeparator = WStringFromUTF8(record);
    // One byte can make one character (and four bytes two units): a
    // separator over the cap once decoded would write a file no reader takes.
    if (s.fieldSeparator.size() > QVPortlingStructure::kMaxSeparatorChars ||
        s.recordSeparator.size() > QVPortlingStructure::kMaxSeparatorChars) {
        result.problem = Problem::kDamaged;
        return result;
    }
    result.problem =
        ReadChoice(in, QVPortlingStructure::IsKnownDateFormat, Problem::kDateFormat, s.dateFormat);
    return result;
}

}  // namespace

// The order and widths here must stay in step with ReadVersion67; a change to either needs a new
// version number, or files already saved become unreadable. With no items and empty separators the
// result is 74 bytes: 50 for the magic and six integers of 4. An item adds 13 bytes, a separator
// unit 2.
QByteArray QVStructureFile::Write(const QVPortlingStructure& structure) {
    std::vector<uint8_t> bytes;
    QVByteWriter out(bytes);
    PutText(out, QString::fromLatin1(kMagic));
    out.PutU32(uint32_t(kVersion), kBigEndian);
    out.PutU32(uint32_t(structure.items.size()), kBigEndian);
    for (const Item& item : structure.items) {
        out.PutU32(uint32_t(item.record), kBigEndian);
        out.PutU32(uint32_t(item.offset), kBigEndian);
        // Written as exactly 1 or 0, because ReadItems calls a file with another flag byte
        // damaged.
        out.PutU8(item.active ? 1 : 0);
        out.PutU32(uint32_t(item.insertFlag), kBigEndian);
    }
    PutText(out, structure.fieldSeparator);
    PutText(out, structure.recordSeparator);
    out.PutU32(uint32_t(structure.dateFormat), kBigEndian);
    out.PutU32(uint32_t(structure.encoding), kBigEndian);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A version 5 file fails the first attempt because its magic has one byte per character: taken in
// pairs, "Qu" becomes the single unit 0x5175, which does not match, or the bytes run out. Empty
// input fails both attempts and ends as kWrongFile.
QVStructureFile::Result QVStructureFile::Read(std::span<const uint8_t> bytes) {
    QVByteReader in(bytes);
    NimbWString magic;
    if (ReadText(in, kMaxMagicUnits, magic) && magic == QLatin1String(kMagic))
        return ReadVersion67(in);
    // Not the text of versions 6 and 7: perhaps the 8-bit one of version 5.
    QVByteReader old(bytes);
    // A second reader is needed because the first has already moved past the count and perhaps the
    // text.
    return ReadVersion5(old);
}

// Fetches the bytes only; whether they form a structure is for Read to decide.
NimbErr QVStructureFile::ReadFile(const NimbWString& path, QByteArray& outBytes) {
    return QVPluginHost::ReadFileBytes(path, outBytes, kMaxFileBytes);
}

NimbErr QVStructureFile::WriteFile(const NimbWString& path, const QVPortlingStructure& structure) {
    // Held in a variable of its own because the span passed below points into it until
    // ReplaceWhole returns.
    const QByteArray bytes = Write(structure);
    const NimbErr err = QVSafeRewrite::ReplaceWhole(
        path,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 size_t(bytes.size())),
        "QVTempStructure");
    // Replaced; only the folder's flush is unconfirmed: the file is there.
    return err == kErrSavedNotConfirmed ? kNoErr : err;
}

NimbWString QVStructureFile::ProblemText(Problem problem) {
    // There is no default case, so a compiler can warn when a new Problem is added without a
    // message; the return after the switch serves only values outside the enumeration.
    switch (problem) {
        case Problem::kNone:
            return {};
        case Problem::kWrongFile:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_WrongFile=Could not import file (wrong file).");
        case Problem::kWrongVersion:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_WrongVersion=Could not import file (wrong "
                "version).");
        case Problem::kWrongCount:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_WrongCount=Could not import file (wrong "
                "count).");
        case Problem::kDamaged:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_Damaged=Could not import file (the file is "
                "damaged).");
        case Problem::kDateFormat:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_DateFormat=Could not import file (unknown date "
                "format).");
        case Problem::kEncoding:
            return NimbLocalizer::Localize(
                "$$$/QVPortling_CouldNotImportFile_Encoding=Could not import file (unknown "
                "encoding).");
    }
    return {};
}
