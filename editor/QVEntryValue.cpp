/*
 * Moves one caption field between its text form and the caption or Exif record, and holds the
 * list, urgency and insert rules used on the way. The field id decides the path: a row in the text
 * table, one of three lists, the urgency, or the Exif ids 61 to 71. Reading and writing follow the
 * same split, so a new id has to be known to both. The hard cases are Exif tags that two fields
 * share: a write there first recovers the other half, then stores the whole tag.
 */
#include "editor/QVEntryValue.h"

#include <algorithm>
#include <set>

#include "editor/QVDate.h"
#include "editor/QVTime.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "nimb/NimbLocalizer.h"

namespace {

// "YYYY:MM:DD" is 10 characters, the time starts after the blank at 10.
constexpr qsizetype kExifDateLength = 10;
constexpr qsizetype kExifTimeOffset = 11;

using TextGetter = NimbWString (QVAnpaInfo::*)() const;
using TextSetter = void (QVAnpaInfo::*)(const NimbWString&);
// One row serves both directions, so a field is read from and written to the same member as long
// as its getter and setter belong together.
struct TextAccess {
    int32_t fieldId;
    TextGetter get;
    TextSetter set;
};

// The record's accessor of each text field id. Must match the ids' datasets
// (kDatasets in editor/QVEntryControl.cpp) and the member the caption
// record's field table gives each dataset (QVAnpaInfo::Field::kAll in
// formats/QVAnpaInfo.cpp); modules/xmp/tests/FieldTablesTest.cpp walks them.
const TextAccess kTextFields[] = {
    {1, &QVAnpaInfo::GetCaption, &QVAnpaInfo::SetCaption},
    {2, &QVAnpaInfo::GetWriter, &QVAnpaInfo::SetWriter},
    {3, &QVAnpaInfo::GetHeadline, &QVAnpaInfo::SetHeadline},
    {4, &QVAnpaInfo::GetSpecialInstructions, &QVAnpaInfo::SetSpecialInstructions},
    {5, &QVAnpaInfo::GetByline, &QVAnpaInfo::SetByline},
    {6, &QVAnpaInfo::GetBylineTitle, &QVAnpaInfo::SetBylineTitle},
    {7, &QVAnpaInfo::GetCredit, &QVAnpaInfo::SetCredit},
    {8, &QVAnpaInfo::GetSource, &QVAnpaInfo::SetSource},
    {9, &QVAnpaInfo::GetCopyrightNotice, &QVAnpaInfo::SetCopyrightNotice},
    {10, &QVAnpaInfo::GetObjectName, &QVAnpaInfo::SetObjectName},
    {11, &QVAnpaInfo::GetDateCreated, &QVAnpaInfo::SetDateCreated},
    {12, &QVAnpaInfo::GetCity, &QVAnpaInfo::SetCity},
    {13, &QVAnpaInfo::GetProvinceState, &QVAnpaInfo::SetProvinceState},
    {14, &QVAnpaInfo::GetCountry, &QVAnpaInfo::SetCountry},
    {15, &QVAnpaInfo::GetTransmissionReference, &QVAnpaInfo::SetTransmissionReference},
    {16, &QVAnpaInfo::GetCategory, &QVAnpaInfo::SetCategory},
    {21, &QVAnpaInfo::GetExpirationDate, &QVAnpaInfo::SetExpirationDate},
    {22, &QVAnpaInfo::GetAudioOutcue, &QVAnpaInfo::SetAudioOutcue},
    {23, &QVAnpaInfo::GetEditStatus, &QVAnpaInfo::SetEditStatus},
    {24, &QVAnpaInfo::GetDateSent, &QVAnpaInfo::SetDateSent},
    {25, &QVAnpaInfo::GetTimeSent, &QVAnpaInfo::SetTimeSent},
    {26, &QVAnpaInfo::GetDigitalCreationDate, &QVAnpaInfo::SetDigitalCreationDate},
    {27, &QVAnpaInfo::GetSublocation, &QVAnpaInfo::SetSublocation},
    {28, &QVAnpaInfo::GetOriginatingProgram, &QVAnpaInfo::SetOriginatingProgram},
    {29, &QVAnpaInfo::GetFixtureIdentifier, &QVAnpaInfo::SetFixtureIdentifier},
    {30, &QVAnpaInfo::GetCustomText30, &QVAnpaInfo::SetCustomText30},
    {31, &QVAnpaInfo::GetCustomText31, &QVAnpaInfo::SetCustomText31},
    {32, &QVAnpaInfo::GetCustomText32, &QVAnpaInfo::SetCustomText32},
    {33, &QVAnpaInfo::GetCustomText33, &QVAnpaInfo::SetCustomText33},
    {34, &QVAnpaInfo::GetCustomText34, &QVAnpaInfo::SetCustomText34},
    {35, &QVAnpaInfo::GetCustomText35, &QVAnpaInfo::SetCustomText35},
    {36, &QVAnpaInfo::GetCustomText36, &QVAnpaInfo::SetCustomText36},
    {37, &QVAnpaInfo::GetCustomText37, &QVAnpaInfo::SetCustomText37},
    {38, &QVAnpaInfo::GetCustomText38, &QVAnpaInfo::SetCustomText38},
    {39, &QVAnpaInfo::GetCustomText39, &QVAnpaInfo::SetCustomText39},
    {40, &QVAnpaInfo::GetSubcaption, &QVAnpaInfo::SetSubcaption},
    {41, &QVAnpaInfo::GetCaptionEnglish, &QVAnpaInfo::SetCaptionEnglish},
    {50, &QVAnpaInfo::GetCopyrightUrl, &QVAnpaInfo::SetCopyrightUrl},
    {52, &QVAnpaInfo::GetLabel, &QVAnpaInfo::SetLabel},
    {53, &QVAnpaInfo::GetRating, &QVAnpaInfo::SetRating},
};

// Null is a normal answer: it tells the callers that the id is no plain text field, and they go on
// to the lists, the urgency and the Exif fields.
const TextAccess* FindTextAccess(int32_t fieldId) {
    for (const TextAccess& access : kTextFields) {
        if (access.fieldId == fieldId) return &access;
    }
    return nullptr;
}

// The list a list field keeps in the record, to read from a const record
// and to write to a record that is not: a record's values are shared with
// the copies of what it showed, and only asking for a list to change copies
// them all.
template <class Record>
auto ListOf(Record& iptc, int32_t fieldId) -> decltype(&iptc.GetKeywords()) {
    // These ids must stay the same as those of IsListField. Callers test that first and then
    // dereference the result without a check, so an id accepted there but absent here would be a
    // null access.
    switch (fieldId) {
        case 17:
            return &iptc.GetSupplementalCategories();
        case 19:
            return &iptc.GetKeywords();
        case 42:
            return &iptc.GetKeywordsEnglish();
        default:
            return nullptr;
    }
}

// The Exif text of a field: the Exif directory first, IFD0 when empty there.
NimbWString ReadExifText(const QVExifInfo& exif, int32_t fieldId, int32_t* outKind) {
    // outKind is written only when the text came from IFD0. The caller has to set it to its
    // default beforehand, because a hit in the Exif directory, or no text at all, leaves it alone.
    NimbWString text;
    (void)exif.GetFieldTextW(uint16_t(fieldId), QVEntryValue::kExifKindExif, &text);
    if (text.isEmpty()) {
        (void)exif.GetFieldTextW(uint16_t(fieldId), QVEntryValue::kExifKindInfo, &text);
        if (!text.isEmpty() && outKind) *outKind = QVEntryValue::kExifKindInfo;
    }
    return text;
}

// The two parts of the Exif Copyright tag: photographer, zero byte, editor.
void SplitCopyright(const NimbString& stored, NimbString& photographer, NimbString& editor) {
    // Without a zero byte the whole text is the photographer, since substr accepts npos as "to the
    // end". Further zero bytes in the second part are dropped: AB, zero, CD, zero gives "AB" and
    // "CD".
    const size_t zero = stored.find('\0');
    photographer = stored.substr(0, zero);
    editor.clear();
    if (zero == NimbString::npos) return;
    for (size_t i = zero + 1; i < stored.size(); ++i) {
        if (stored[i] != '\0') editor += stored[i];
    }
}

// The Copyright tag's bytes as stored: the text form of the Exif record ends
// at the first zero byte, which here separates the two parts.
NimbString CopyrightBytes(const QVExifInfo& exif, int32_t fieldId) {
    // Looks in IFD0 first, the reverse of ReadExifText, and takes the first entry that is not
    // removed, even an empty one. Only trailing zero bytes are cut; a leading one stays, as it
    // means that the photographer is empty and the editor follows.
    const uint16_t tag = QVExifInfo::GetTagForFieldId(uint16_t(fieldId));
    for (int32_t kind : {QVEntryValue::kExifKindInfo, QVEntryValue::kExifKindExif}) {
        const QVTiffEntry* entry = exif.FindEntry(tag, kind);
        if (!entry || entry->IsRemoved()) continue;
        const std::vector<uint8_t>& data = entry->GetData();
        NimbString bytes(data.begin(), data.end());
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        return bytes;
    }
    return {};
}

NimbWString TagName(int32_t fieldId) {
    NimbWString name;
    QVExifInfo::GetLocalizedTagName(name, QVExifInfo::GetTagForFieldId(uint16_t(fieldId)));
    return name;
}

// The valid date half ("YYYY:MM:DD") of a stored Exif date-time, or "".
NimbWString StoredDateHalf(const NimbWString& stored) {
    // A half that is too short or does not parse counts as unknown, not as an error, so a damaged
    // stored date does not by itself make a newly typed time invalid.
    QVDate date;
    if (stored.size() < kExifDateLength || !date.SetFromText(stored.left(kExifDateLength)))
        return {};
    return date.GetExifText();
}

// The valid time half ("hh:mm:ss") of a stored Exif date-time, or "".
NimbWString StoredTimeHalf(const NimbWString& stored) {
    QVTime time;
    // Needs at least one character after the blank, hence <= here where the date half uses <.
    if (stored.size() <= kExifTimeOffset || !time.SetFromText(stored.mid(kExifTimeOffset)) ||
        !time.IsValid())
        return {};
    return time.GetText();
}

// One tag holds date and time, so a change to either field rewrites both. The field's own half
// comes from `value`; the other comes from the paired field when the caller passes it, otherwise
// from the stored tag. `context.exif` must not be null.
bool WriteExifDateTime(int32_t fieldId, const NimbWString& value,
                       const QVEntryValue::WriteContext& context, NimbWString& outMessage) {
    QVExifInfo& exif = *context.exif;
    const bool isDate = QVEntryValue::IsExifDateField(fieldId);
    NimbWString stored;
    (void)exif.GetFieldTextW(uint16_t(fieldId), context.exifKind, &stored);

    // The halves as Exif texts; "" when not known.
    auto dateHalf = [&](const NimbWString& text, NimbWString& out) {
        out.clear();
        // A blank date is a valid answer meaning "no date"; only text that is there and does not
        // parse fails. The checks further down decide whether a missing half is acceptable.
        if (text.trimmed().isEmpty()) return true;
        QVDate date;
        if (!date.SetFromText(text)) return false;
        out = date.GetExifText();
        return true;
    };
    auto timeHalf = [&](const NimbWString& text, NimbWString& out) {
        QVTime time;
        if (!time.SetFromText(text) || (!time.IsEmpty() && !time.IsValid())) return false;
        out = time.GetText();
        return true;
    };

    NimbWString date, time;
    const NimbWString* paired = context.pairedValue;
    const bool ownOk = isDate ? dateHalf(value, date) : timeHalf(value, time);
    bool pairedOk = true;
    // The comma expression assigns the stored half and yields true: only typed text can be
    // rejected as invalid, never what the tag already held.
    if (isDate)
        pairedOk = paired ? timeHalf(*paired, time) : (time = StoredTimeHalf(stored), true);
    else
        pairedOk = paired ? dateHalf(*paired, date) : (date = StoredDateHalf(stored), true);
    if (!ownOk || !pairedOk) {
        outMessage = NimbLocalizer::Localize(
                         "$$$/QVEntry_InvalidDateTime=The date or time of \"^0\" is not valid.")
                         .replace(QLatin1String("^0"), TagName(fieldId));
        return false;
    }
    // Only when both halves are gone is the tag removed. Clearing just the date of "2024:05:01
    // 10:20:30" leaves the time known, so it ends in the refusal below and the tag keeps its old
    // text.
    if (date.isEmpty() && time.isEmpty()) {
        if (!stored.isEmpty()) (void)exif.MarkFieldRemoved(uint16_t(fieldId), context.exifKind);
        return true;
    }
    if (date.isEmpty() || time.isEmpty()) {
        outMessage = NimbLocalizer::Localize(
                         "$$$/QVEntry_HalfDateTime=\"^0\" needs both a date and a time; it was not "
                         "written.")
                         .replace(QLatin1String("^0"), TagName(fieldId));
        return false;
    }
    const NimbWString full = date + QLatin1Char(' ') + time;
    if (full != stored) (void)exif.SetFieldTextW(uint16_t(fieldId), context.exifKind, full);
    return true;
}

void WriteCopyrightPart(int32_t fieldId, const NimbWString& value, QVExifInfo& exif) {
    // Both parts are read first, so that replacing one of them carries the other over unchanged.
    // Field 68 is the photographer, any other id the editor.
    NimbString photographer, editor;
    const NimbString stored = CopyrightBytes(exif, fieldId);
    SplitCopyright(stored, photographer, editor);
    (fieldId == 68 ? photographer : editor) = value.toUtf8().toStdString();
    if (photographer.empty() && editor.empty()) {
        if (!stored.empty())
            (void)exif.MarkFieldRemoved(uint16_t(fieldId), QVEntryValue::kExifKindExif);
        return;
    }
    NimbString full = photographer;
    // The zero byte is written even when one part is empty, so each part keeps its place: an
    // editor "CD" alone is stored as zero, CD and splits back into "" and "CD". It is appended as
    // a character because a string literal would end at it.
    full += '\0';
    full += editor;
    if (full != stored)
        (void)exif.SetFieldText(uint16_t(fieldId), QVEntryValue::kExifKindExif, full);
}

}  // namespace

// ---- reading ----

NimbWString QVEntryValue::GetIptcValue(int32_t fieldId, const QVAnpaInfo* iptc,
                                       const QVExifInfo* exif, const NimbWString& separator,
                                       int32_t* outExifKind) {
    // Exif ids are settled completely in this block and do not need the caption record; all other
    // ids do not need the Exif record. A missing record reads as an empty value.
    if (IsExifField(fieldId)) {
        if (!exif) return {};
        if (IsExifDateField(fieldId))
            return QVDate::ExifToIptcDate(ReadExifText(*exif, fieldId, outExifKind));
        if (IsExifTimeField(fieldId)) {
            const NimbWString text = ReadExifText(*exif, fieldId, outExifKind);
            // "2024:05:01 10:20:30" gives "10:20:30". A text of ten characters or fewer comes back
            // whole, which lets a bare "10:20:30" through.
            return text.size() > kExifDateLength ? text.mid(kExifTimeOffset) : text;
        }
        if (fieldId == 68 || fieldId == 69) {
            NimbString photographer, editor;
            SplitCopyright(CopyrightBytes(*exif, fieldId), photographer, editor);
            return QString::fromStdString(fieldId == 68 ? photographer : editor);
        }
        NimbWString text;
        (void)exif->GetFieldTextW(uint16_t(fieldId), kExifKindExif, &text);
        return text;
    }
    if (!iptc) return {};
    if (const TextAccess* access = FindTextAccess(fieldId)) return (iptc->*access->get)();
    if (IsListField(fieldId)) return JoinStrings(*ListOf(*iptc, fieldId), separator);
    if (fieldId == kUrgencyFieldId) return UrgencyText(iptc->GetUrgency());
    return {};
}

// ---- writing ----

bool QVEntryValue::WriteIptcValue(int32_t fieldId, const NimbWString& value,
                                  const WriteContext& context, NimbWString& outMessage) {
    outMessage.clear();
    // This test comes before the split by field, so an Exif field also needs the caption record in
    // the context; without it the call answers true and writes nothing.
    if (!context.iptc) return true;
    QVAnpaInfo& iptc = *context.iptc;
    if (const TextAccess* access = FindTextAccess(fieldId)) {
        (iptc.*access->set)(value);
        return true;
    }
    if (IsListField(fieldId)) {
        // SplitString empties the text it is given, so it gets a copy. The pieces are stored as
        // they are split, empty ones and duplicates included; tidying the list is up to the
        // caller.
        NimbWString text = value;
        QStringList items;
        SplitString(items, text, context.separator);
        *ListOf(iptc, fieldId) = items;
        return true;
    }
    if (fieldId == kUrgencyFieldId) {
        // An empty or blank-led value parses to kUrgencyNone and is stored as such, which is how
        // an urgency gets cleared.
        int32_t index = kUrgencyNone;
        if (!ParseUrgency(value, index)) {
            outMessage = NimbLocalizer::Localize(
                             "$$$/QVEntry_InvalidUrgency=\"^0\" is no urgency; use 1 to 8.")
                             .replace(QLatin1String("^0"), value);
            return false;
        }
        iptc.SetUrgency(index);
        return true;
    }
    // Ids that no branch knows, and Exif ids without an Exif record, count as success, so false
    // always comes with a message for the user.
    if (!IsExifField(fieldId) || !context.exif) return true;
    if (IsExifDateField(fieldId) || IsExifTimeField(fieldId))
        return WriteExifDateTime(fieldId, value, context, outMessage);
    if (fieldId == 68 || fieldId == 69) {
        WriteCopyrightPart(fieldId, value, *context.exif);
        return true;
    }
    NimbWString stored;
    (void)context.exif->GetFieldTextW(uint16_t(fieldId), context.exifKind, &stored);
    // An empty value removes the tag instead of storing an empty text. Removing and setting both
    // happen only when they would change the stored text, so writing back an untouched field
    // leaves the record alone.
    if (value.isEmpty()) {
        if (!stored.isEmpty())
            (void)context.exif->MarkFieldRemoved(uint16_t(fieldId), context.exifKind);
    } else if (value != stored) {
        (void)context.exif->SetFieldTextW(uint16_t(fieldId), context.exifKind, value);
    }
    return true;
}

// Relies on each time id directly following its date id: 63 gives 64, 64 gives 63, and 67 gives 0.
int32_t QVEntryValue::PairedExifField(int32_t fieldId) {
    if (IsExifDateField(fieldId)) return fieldId + 1;
    if (IsExifTimeField(fieldId)) return fieldId - 1;
    return 0;
}

bool QVEntryValue::IsExifDateField(int32_t id) { return id == 61 || id == 63 || id == 65; }
bool QVEntryValue::IsExifTimeField(int32_t id) { return id == 62 || id == 64 || id == 66; }

// ---- urgency ----

NimbWString QVEntryValue::UrgencyText(int32_t index) {
    if (index < 0 || index > 7) return {};
    return QString::number(index + 1);
}

// Only the first character counts: "5 - Normal" gives '5' - '1' = 4, and "10" gives 0. The results
// 8 (no urgency) and 9 (none set) must stay apart, because ParseUrgency rejects the first and
// accepts the second.
int32_t QVEntryValue::UrgencyIndex(const NimbWString& text) {
    if (text.isEmpty() || text.at(0) == QLatin1Char(' ')) return kUrgencyNone;
    const QChar first = text.at(0);
    if (first >= QLatin1Char('1') && first <= QLatin1Char('8')) return first.unicode() - '1';
    return 8;
}

bool QVEntryValue::ParseUrgency(const NimbWString& text, int32_t& outIndex) {
    const int32_t index = UrgencyIndex(text);
    if (index == 8) return false;
    // Reached only for an accepted text; on failure the caller's index keeps its value.
    outIndex = index;
    return true;
}

// ---- lists ----

NimbWString QVEntryValue::JoinStrings(const QStringList& list, const NimbWString& separator) {
    // Splitting the result again gives the same list only if no item contains the separator: "a"
    // and "b, c" joined by ", " come back as three items.
    return list.join(separator);
}

void QVEntryValue::SplitString(QStringList& list, NimbWString& text, const NimbWString& separator) {
    list.clear();
    // Splitting an empty text would give one empty item; an empty field has to give an empty list.
    if (text.isEmpty()) return;
    if (separator.isEmpty()) {
        list.append(text);
    } else {
        // split keeps empty pieces, so "a, " gives "a" and the empty last item.
        list = text.split(separator, Qt::KeepEmptyParts);
    }
    text.clear();
}

void QVEntryValue::RemoveDuplicateStrings(QStringList& list) { list.removeDuplicates(); }

void QVEntryValue::RemoveDuplicatesExceptTags(QStringList& list) {
    std::set<NimbWString> seen;
    QStringList kept;
    for (const NimbWString& item : list) {
        // The length of 4 includes the brackets, so "[ab]" is a tag and "[abc]" is an ordinary
        // item. The test stands before the insert, so tags never enter the set: "[ab]", "x",
        // "[ab]", "x" becomes "[ab]", "x", "[ab]".
        const bool tag = item.size() == 4 && item.startsWith(QLatin1Char('[')) &&
                         item.endsWith(QLatin1Char(']'));
        if (tag || seen.insert(item).second) kept.append(item);
    }
    list = kept;
}

void QVEntryValue::SortList(QStringList& list, bool ascending) {
    // Items that compare equal keep their order in both directions. Descending uses its own strict
    // comparison; negating the ascending one would call equal items smaller than each other, which
    // the sort does not allow.
    std::stable_sort(list.begin(), list.end(),
                     [ascending](const NimbWString& a, const NimbWString& b) {
                         const int order = a.localeAwareCompare(b);
                         return ascending ? order < 0 : order > 0;
                     });
}

void QVEntryValue::RemoveRedundantSpaces(QStringList& list, const NimbWString& separator) {
    // Runs from the end, since removeAt shifts the later items and a forward loop would skip one.
    // With the separator ", " the item " ,a b, " becomes "a b", its inner blank kept, and an item
    // ", " is dropped. An empty separator trims nothing, but empty items still go.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        NimbWString item = list.at(i);
        // Any mix of the separator's characters goes (", ," as well as ", ").
        while (!item.isEmpty() && separator.contains(item.front())) item.remove(0, 1);
        while (!item.isEmpty() && separator.contains(item.back())) item.chop(1);
        if (item.isEmpty())
            list.removeAt(i);
        else
            list[i] = item;
    }
}

void QVEntryValue::LimitListItems(QStringList& list, int32_t limit) {
    // A limit below 1 means no limit. Cutting can make items equal: at 3, "abcd" and "abce" both
    // become "abc", so duplicates have to be removed after this, not before.
    if (limit < 1) return;
    for (NimbWString& item : list) {
        if (item.size() > limit) item.truncate(limit);
    }
}

// ---- inserting ----

NimbWString QVEntryValue::InsertByMode(int32_t mode, const NimbWString& current,
                                       const NimbWString& value, bool listLike,
                                       const NimbWString& listSeparator,
                                       const NimbWString& joiner) {
    // Settles the modes that join nothing. kInsertNothing has no case of its own and falls to the
    // default with unknown numbers, so a mode this code does not know leaves the field unchanged.
    switch (mode) {
        case kInsertReplace:
            return value;
        case kInsertIfEmpty:
            return current.isEmpty() ? value : current;
        case kInsertEmpty:
            return {};
        case kInsertAdd:
        case kInsertAtTop:
            break;
        default:
            return current;
    }
    // Has to come before the list branch: adding an empty value at the top would send the current
    // items through the duplicate filter and change the field. InsertKeepsAnyText relies on this.
    if (value.isEmpty()) return current;
    const bool add = mode == kInsertAdd;
    if (listLike) {
        // The leading text keeps all its items; from the other only those not yet present follow.
        // With current "a, b" and value "b, c", adding gives "a, b, c" and inserting at top gives
        // "b, c, a".
        NimbWString first = add ? current : value, second = add ? value : current;
        QStringList items, more;
        SplitString(items, first, listSeparator);
        SplitString(more, second, listSeparator);
        for (const NimbWString& item : more) {
            if (!items.contains(item)) items.append(item);
        }
        return JoinStrings(items, listSeparator);
    }
    // Keeps the joiner from standing at the edge of the text when there is nothing to join to.
    if (current.isEmpty()) return value;
    return add ? current + joiner + value : value + joiner + current;
}
