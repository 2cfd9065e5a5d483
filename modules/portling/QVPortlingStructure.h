#pragma once
// The import/export structure: which caption field stands in which column of
// a batch line, which columns are used, how an imported value goes into a
// field that already holds one, the two separators, the date format and the
// text encoding. A value; the structure editor shows it, the preferences and
// structure files keep it, the import and export read it.
//
// Columns are bound to fields by record and dataset, never by position: a
// stored structure is matched to the field definitions of today, so a field
// added since becomes an inactive column at the end instead of making the
// whole structure void.

#include <vector>

#include "nimb/NimbTypes.h"

class QVPortlingStructure {
public:
    // One column.
    struct Item {
        int32_t record = 0;  // 1, 2, 15, 9998, 9999, or kFileNameRecord
        int32_t offset = 0;  // the dataset (for the file-name record: kFileNameOffset)
        bool active = true;  // "Include"
        int32_t insertFlag = kReplace;
        bool operator==(const Item& other) const = default;
        bool IsFileName() const { return record == kFileNameRecord && offset == kFileNameOffset; }
        bool SameField(const Item& other) const {
            return record == other.record && offset == other.offset;
        }
    };
    // A field a column may be bound to.
    struct Field {
        int32_t record = 0;
        int32_t dataset = 0;
    };

    static constexpr int32_t kFileNameRecord = -1;
    static constexpr int32_t kFileNameOffset = 1;

    // Insert modes, as the insert-mode control offers them.
    static constexpr int32_t kReplace = 0;
    static constexpr int32_t kInsertIfEmpty = 1;
    static constexpr int32_t kDontInsert = 2;
    static constexpr int32_t kAdd = 3;
    static constexpr int32_t kInsertAtTop = 4;
    static constexpr int32_t kInsertModeCount = 5;

    // Date formats of date columns: "20021123", "23.11.2002", "2002/11/23".
    static constexpr int32_t kDateDigits = 0;
    static constexpr int32_t kDateDotted = 1;
    static constexpr int32_t kDateSlashed = 2;
    static constexpr int32_t kDateFormatCount = 3;

    // Text encodings of batch files.
    static constexpr int32_t kEncodingUtf8 = 0;
    static constexpr int32_t kEncodingMacRoman = 1;
    static constexpr int32_t kEncodingWindows = 2;
    static constexpr int32_t kEncodingCount = 3;

    // The most columns a stored structure may bring; the program has far
    // fewer fields, so more can only be a damaged store.
    static constexpr int32_t kMaxItems = 1024;
    // The longest separator a stored structure may bring, in characters.
    static constexpr int32_t kMaxSeparatorChars = 1024;

    static NimbWString DefaultFieldSeparator();   // "<-->" TAB
    static NimbWString DefaultRecordSeparator();  // "<--->" CR LF

    static bool IsKnownDateFormat(int32_t format) {
        return format >= 0 && format < kDateFormatCount;
    }
    static bool IsKnownEncoding(int32_t encoding) {
        return encoding >= 0 && encoding < kEncodingCount;
    }
    static bool IsKnownInsertMode(int32_t mode) { return mode >= 0 && mode < kInsertModeCount; }

    // The file name first, then every field in order; all active, Replace.
    static std::vector<Item> DefaultItems(const std::vector<Field>& fields);
    // The stored columns in their order, the later of two for the same field
    // dropped; then, inactive and Replace, the file name and every field that
    // no stored column names. Columns of fields that no longer exist stay
    // (they keep the place of their values in a line; nothing is imported
    // into them).
    static std::vector<Item> MatchToFields(const std::vector<Item>& stored,
                                           const std::vector<Field>& fields);

    // The localised names of the choices, in their order.
    static NimbWString DateFormatName(int32_t format);
    static NimbWString EncodingName(int32_t encoding);

    std::vector<Item> items;
    NimbWString fieldSeparator = DefaultFieldSeparator();
    NimbWString recordSeparator = DefaultRecordSeparator();
    int32_t dateFormat = kDateDotted;
    int32_t encoding = kEncodingUtf8;
};
