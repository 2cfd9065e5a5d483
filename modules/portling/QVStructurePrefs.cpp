/*
 * Loads the import/export structure from the preferences and stores it there. Read starts from the
 * caller's current structure, picks the old or the newer key layout by the stored version, and
 * replaces only what it finds usable. The columns are gathered in a separate list and matched to
 * today's fields at the end, or replaced by the defaults when they cannot be used. Separators and
 * choices are judged apart from the columns, so they can survive when the columns do not. Write
 * stores the newer layout only.
 */
#include "modules/portling/QVStructurePrefs.h"

#include <string>

#include "foundation/QVByteReader.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbPrefSpace.h"

namespace {

using Item = QVPortlingStructure::Item;

// Zero is refused too: a structure without columns is read as having none stored, which leads to
// the defaults.
bool IsUsableCount(int32_t count) { return count > 0 && count <= QVPortlingStructure::kMaxItems; }

// A stored separator too long to be one is left out.
void TakeSeparator(const NimbWString& stored, NimbWString& out) {
    // When refused, out keeps the separator it came with. An empty one passes.
    if (stored.size() <= QVPortlingStructure::kMaxSeparatorChars) out = stored;
}

// A version-5 column: exactly 16 bytes or none.
bool ReadOldItem(const QByteArray& value, Item& out) {
    // The 16 bytes are 4 + 4 + 1 + 3 filler + 4, little-endian. With the size settled here, the
    // reads below cannot run short and their results are ignored.
    if (value.size() != QVStructurePrefs::kOldItemBytes) return false;
    QVByteReader in(reinterpret_cast<const uint8_t*>(value.constData()), size_t(value.size()));
    uint32_t record = 0, dataset = 0, insertFlag = 0;
    uint8_t active = 0;
    (void)in.ReadU32(record, false);
    (void)in.ReadU32(dataset, false);
    (void)in.ReadU8(active);
    (void)in.Skip(3);  // filler
    (void)in.ReadU32(insertFlag, false);
    // Any active byte other than 0 counts as true here, whereas a structure file with a flag above
    // 1 is refused.
    out = {int32_t(record), int32_t(dataset), active != 0, int32_t(insertFlag)};
    return true;
}

// An 8-bit value as stored by the older version: bytes or a string.
QByteArray OldBytes(const NimbPrefSpace& prefs, const char* key) {
    if (!prefs.HasKey(key)) return {};
    QByteArray bytes = prefs.GetBytes(key);
    if (bytes.isEmpty()) {
        const NimbString text = prefs.GetString(key);
        bytes = QByteArray(text.data(), qsizetype(text.size()));
    }
    return bytes;
}

// The first `length` bytes of the stored separator, in UTF-8; nothing when
// the length is not one the stored bytes can give.
void ReadOldSeparator(const NimbPrefSpace& prefs, const char* lengthKey, const char* textKey,
                      NimbWString& out) {
    if (!prefs.HasKey(lengthKey)) return;
    const int32_t length = prefs.GetInt(lengthKey);
    const QByteArray bytes = OldBytes(prefs, textKey);
    // The length counts bytes, not characters: with 3 bytes stored, a length of 1 takes the first
    // byte and a length of 4 takes nothing. The cap in characters is applied after decoding, in
    // TakeSeparator.
    if (length < 0 || length > bytes.size()) return;
    TakeSeparator(WStringFromUTF8(std::string_view(bytes.constData(), size_t(length))), out);
}

// Version 5; false when its columns cannot be used.
bool ReadOld(const NimbPrefSpace& prefs, QVPortlingStructure& inOut, std::vector<Item>& outItems) {
    if (prefs.HasKey(QVStructurePrefs::kKeyOldCount)) {
        const int32_t count = prefs.GetInt(QVStructurePrefs::kKeyOldCount);
        // Leaving here, or at a column of the wrong size, skips the separators as well, so the
        // current ones stay.
        if (!IsUsableCount(count)) return false;
        for (int32_t i = 0; i < count; ++i) {
            const NimbString key = QVStructurePrefs::OldItemKey(i);
            // A missing column is passed over and the later ones move up, but a present one of the
            // wrong size makes the whole set unusable.
            if (!prefs.HasKey(key)) continue;
            Item item;
            if (!ReadOldItem(prefs.GetBytes(key), item)) return false;
            outItems.push_back(item);
        }
    }
    ReadOldSeparator(prefs, QVStructurePrefs::kKeyOldFieldSeparatorLength,
                     QVStructurePrefs::kKeyOldFieldSeparator, inOut.fieldSeparator);
    ReadOldSeparator(prefs, QVStructurePrefs::kKeyOldRecordSeparatorLength,
                     QVStructurePrefs::kKeyOldRecordSeparator, inOut.recordSeparator);
    return !outItems.empty();
}

bool ReadItems(const NimbPrefSpace& prefs, std::vector<Item>& outItems) {
    // A missing count reads as 0 and is refused below.
    const int32_t count = prefs.GetInt(QVStructurePrefs::kKeyCount, 0);
    if (!IsUsableCount(count)) return false;
    outItems.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        Item item;
        // A missing part falls back to 0 or false, so the list has exactly count columns, unlike
        // in version 5.
        item.record = prefs.GetInt(QVStructurePrefs::ItemKey(i, "record"), 0);
        item.offset = prefs.GetInt(QVStructurePrefs::ItemKey(i, "offset"), 0);
        item.active = prefs.GetBool(QVStructurePrefs::ItemKey(i, "active"), false);
        item.insertFlag = prefs.GetInt(QVStructurePrefs::ItemKey(i, "insertFlag"), 0);
        outItems.push_back(item);
    }
    return true;
}

}  // namespace

// Index 0 and "record" give "Portling_Item_0_record". Read and Write both build their keys here;
// another spelling would lose touch with stored preferences.
NimbString QVStructurePrefs::ItemKey(int32_t index, const char* part) {
    return "Portling_Item_" + std::to_string(index) + "_" + part;
}

// Index 0 gives "Portling_Item0"; without the underscore before the number, old and newer keys
// cannot collide.
NimbString QVStructurePrefs::OldItemKey(int32_t index) {
    return "Portling_Item" + std::to_string(index);
}

QVStructurePrefs::Result QVStructurePrefs::Read(
    const NimbPrefSpace& prefs, const std::vector<QVPortlingStructure::Field>& fields,
    const QVPortlingStructure& current) {
    Result result;
    QVPortlingStructure& s = result.structure;
    s = current;
    s.items.clear();
    // Without a stored version this is -1, neither branch below runs and the defaults are used.
    const int32_t version = prefs.GetInt(kKeyVersion, -1);
    std::vector<Item> stored;
    bool usable = false;
    if (version == kOldVersion) {
        usable = ReadOld(prefs, s, stored);
    } else if (version > kOldVersion) {
        usable = ReadItems(prefs, stored);
        TakeSeparator(prefs.GetWString(kKeyFieldSeparator, s.fieldSeparator), s.fieldSeparator);
        TakeSeparator(prefs.GetWString(kKeyRecordSeparator, s.recordSeparator), s.recordSeparator);
        if (prefs.HasKey(kKeyEncoding)) {
            result.storedEncoding = prefs.GetInt(kKeyEncoding);
            if (QVPortlingStructure::IsKnownEncoding(result.storedEncoding))
                s.encoding = result.storedEncoding;
            else
                result.unknownEncoding = true;
        }
    }
    // Both layouts share this key. An unknown value leaves the current format in place and is
    // reported through the result together with the stored number.
    if (version >= kOldVersion && prefs.HasKey(kKeyDateFormat)) {
        result.storedDateFormat = prefs.GetInt(kKeyDateFormat);
        if (QVPortlingStructure::IsKnownDateFormat(result.storedDateFormat))
            s.dateFormat = result.storedDateFormat;
        else
            result.unknownDateFormat = true;
    }
    if (usable) {
        s.items = QVPortlingStructure::MatchToFields(stored, fields);
        return result;
    }
    result.usedDefaults = true;
    s.items = QVPortlingStructure::DefaultItems(fields);
    // The default columns bring the dotted format with them, even over a known stored one. After
    // an unknown one the current format stays, so the flag must be settled before this point.
    if (!result.unknownDateFormat) s.dateFormat = QVPortlingStructure::kDateDotted;
    return result;
}

// Columns beyond the new count are not removed: going from 12 columns to 10 leaves the keys of 10
// and 11 behind, and they do no harm because ReadItems stops at the stored count.
void QVStructurePrefs::Write(NimbPrefSpace& prefs, const QVPortlingStructure& structure) {
    prefs.SetInt(kKeyVersion, kVersion);
    prefs.SetInt(kKeyCount, int32_t(structure.items.size()));
    for (size_t i = 0; i < structure.items.size(); ++i) {
        const Item& item = structure.items[i];
        const int32_t index = int32_t(i);
        prefs.SetInt(ItemKey(index, "record"), item.record);
        prefs.SetInt(ItemKey(index, "offset"), item.offset);
        prefs.SetBool(ItemKey(index, "active"), item.active);
        prefs.SetInt(ItemKey(index, "insertFlag"), item.insertFlag);
    }
    prefs.SetWString(kKeyFieldSeparator, structure.fieldSeparator);
    prefs.SetWString(kKeyRecordSeparator, structure.recordSeparator);
    prefs.SetInt(kKeyDateFormat, structure.dateFormat);
    prefs.SetInt(kKeyEncoding, structure.encoding);
}
