#pragma once
// How the value of one caption field moves between its text form and an
// image's caption record (IPTC) and Exif record, and the list and urgency
// helpers the entries and the import and export share.

#include <QStringList>

#include "nimb/NimbTypes.h"

class QVAnpaInfo;
class QVExifInfo;

class QVEntryValue {
public:
    static constexpr int32_t kExifKindInfo = 1;
    static constexpr int32_t kExifKindExif = 2;
    static constexpr int32_t kUrgencyNone = 9;

    // Insert modes: how a description's value (or an imported one) goes into
    // a field. Stored in descriptions and structure files by these numbers.
    static constexpr int32_t kInsertReplace = 0;
    static constexpr int32_t kInsertIfEmpty = 1;
    static constexpr int32_t kInsertNothing = 2;
    static constexpr int32_t kInsertAdd = 3;
    static constexpr int32_t kInsertAtTop = 4;
    static constexpr int32_t kInsertEmpty = 5;
    // The keywords: always joined item by item, whatever their definition offers.
    static constexpr int32_t kKeywordsFieldId = 19;
    static constexpr int32_t kUrgencyFieldId = 18;

    // The stored value of a field id, as the entry shows it. `outExifKind`
    // becomes 1 when an Exif date or time was found only in IFD0. List fields
    // are joined with `separator`.
    static NimbWString GetIptcValue(int32_t fieldId, const QVAnpaInfo* iptc, const QVExifInfo* exif,
                                    const NimbWString& separator, int32_t* outExifKind = nullptr);

    // What a write needs besides the value.
    struct WriteContext {
        QVAnpaInfo* iptc = nullptr;
        QVExifInfo* exif = nullptr;
        NimbWString separator = QStringLiteral(", ");
        int32_t exifKind = kExifKindExif;
        // The value of the other half of an Exif date-time (the time field for
        // a date field and the reverse) when the mask shows it; null otherwise.
        const NimbWString* pairedValue = nullptr;
    };
    // Writes the value of a field id. A value that cannot be written as it
    // stands (an urgency that is no urgency, an invalid date or time, an Exif
    // date-time of which one half is unknown) changes nothing, answers false
    // and says why in `outMessage`.
    static bool WriteIptcValue(int32_t fieldId, const NimbWString& value,
                               const WriteContext& context, NimbWString& outMessage);

    // Exif date and time fields: the field that holds the other half of the
    // same tag (61 and 62, 63 and 64, 65 and 66), else 0.
    static int32_t PairedExifField(int32_t fieldId);
    static bool IsExifDateField(int32_t fieldId);
    static bool IsExifTimeField(int32_t fieldId);
    static bool IsExifField(int32_t fieldId) { return fieldId >= 61 && fieldId <= 71; }
    static bool IsListField(int32_t fieldId) {
        return fieldId == 17 || fieldId == 19 || fieldId == 42;
    }

    // Urgency: index 0..7 to "1".."8"; anything else to "".
    static NimbWString UrgencyText(int32_t index);
    // By the first character: blank 9 (none), "1".."8" 0..7, anything else 8.
    static int32_t UrgencyIndex(const NimbWString& text);
    // The urgency of a typed or chosen text: empty or blank-led texts give
    // none; a text led by "1".."8" ("5 - Normal") its index; false otherwise.
    static bool ParseUrgency(const NimbWString& text, int32_t& outIndex);

    static NimbWString JoinStrings(const QStringList& list, const NimbWString& separator);
    // Replaces the list by the pieces of `text` (consumed). A text ending with
    // the separator gives an empty last item; an empty separator gives the
    // whole text as one item.
    static void SplitString(QStringList& list, NimbWString& text, const NimbWString& separator);
    static void DeleteStringList(QStringList& list) { list.clear(); }
    // Keeps the first of equal items (case counts) in their order.
    static void RemoveDuplicateStrings(QStringList& list);
    // The same, but four-character tags "[..]" are all kept.
    static void RemoveDuplicatesExceptTags(QStringList& list);
    static void SortList(QStringList& list, bool ascending);
    // Trims the separator's characters from both ends of every item and
    // drops the items that end empty.
    static void RemoveRedundantSpaces(QStringList& list, const NimbWString& separator);
    static void LimitListItems(QStringList& list, int32_t limit);

    // A description's value put into a field's text by insert mode (the
    // kInsert... modes). `listLike` joins item by item without duplicates;
    // otherwise `joiner` stands between the texts.
    static NimbWString InsertByMode(int32_t mode, const NimbWString& current,
                                    const NimbWString& value, bool listLike,
                                    const NimbWString& listSeparator, const NimbWString& joiner);

    // ---- how a field takes a value in an insert mode: the one rule the
    // editor's entries and the import share ----
    // A field whose definition offers several choices at once, and the
    // keywords, take values item by item.
    static bool IsListLike(int32_t fieldId, bool multiSelPopup) {
        return multiSelPopup || fieldId == kKeywordsFieldId;
    }
    // A field of one value (a date, a time) cannot join two: Add and Insert
    // at top give it the new value whole, as Replace does. Two dates joined
    // by a blank would be no date the field could store.
    static int32_t SingleValueMode(int32_t mode) {
        return mode == kInsertAdd || mode == kInsertAtTop ? kInsertReplace : mode;
    }
    // What a field is, as far as inserting into it goes.
    struct InsertShape {
        bool listLike = false;
        bool singleValue = false;
        NimbWString listSeparator = QStringLiteral(", ");
        NimbWString joiner = QStringLiteral(" ");  // between texts that are no list
    };
    static NimbWString InsertIntoField(const InsertShape& shape, int32_t mode,
                                       const NimbWString& current, const NimbWString& value) {
        return InsertByMode(shape.singleValue ? SingleValueMode(mode) : mode, current, value,
                            shape.listLike, shape.listSeparator, shape.joiner);
    }
    // Whether InsertIntoField gives back every current text as it is: Don't
    // insert, and an empty value put in where empty, added or put on top of
    // a field that joins texts.
    static bool InsertKeepsAnyText(const InsertShape& shape, int32_t mode,
                                   const NimbWString& value) {
        const int32_t effective = shape.singleValue ? SingleValueMode(mode) : mode;
        return effective == kInsertNothing ||
               (value.isEmpty() && (effective == kInsertIfEmpty || effective == kInsertAdd ||
                                    effective == kInsertAtTop));
    }
};
