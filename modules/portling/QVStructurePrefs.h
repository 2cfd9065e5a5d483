#pragma once
// The structure in use, as the preference store keeps it between runs.
//
// Written (version 7): "Portling_Version", "Portling_Count_v1", per column i
// "Portling_Item_<i>_record", "_offset", "_active", "_insertFlag", then
// "Portling_IPTC_SEP_V1" and "Portling_FILE_SEP_V1" (wide texts),
// "Portling_DateFormat" and "Portling_Encoding".
//
// Read: versions 6 and up by those keys; version 5 by its own keys, whose
// columns are 16-byte values "Portling_Item<i>" (record, dataset, the active
// byte and three filler bytes, insert mode; little-endian) and whose
// separators are UTF-8 bytes of a stored length. Every stored count, length
// and size is checked: a value of another size or a count beyond the cap
// gives the default structure. Stored columns are matched to today's fields
// by record and dataset (QVPortlingStructure::MatchToFields).

#include <vector>

#include "modules/portling/QVPortlingStructure.h"

class NimbPrefSpace;

class QVStructurePrefs {
public:
    static constexpr int32_t kVersion = 7;
    static constexpr int32_t kOldVersion = 5;
    // The size of a version-5 column value.
    static constexpr int kOldItemBytes = 16;

    static constexpr const char* kKeyVersion = "Portling_Version";
    static constexpr const char* kKeyCount = "Portling_Count_v1";
    static constexpr const char* kKeyFieldSeparator = "Portling_IPTC_SEP_V1";
    static constexpr const char* kKeyRecordSeparator = "Portling_FILE_SEP_V1";
    static constexpr const char* kKeyDateFormat = "Portling_DateFormat";
    static constexpr const char* kKeyEncoding = "Portling_Encoding";
    static constexpr const char* kKeyOldCount = "Portling_Count";
    static constexpr const char* kKeyOldFieldSeparatorLength = "Portling_IPTC_SEP_Len";
    static constexpr const char* kKeyOldFieldSeparator = "Portling_IPTC_SEP_String";
    static constexpr const char* kKeyOldRecordSeparatorLength = "Portling_FILE_SEP_Len";
    static constexpr const char* kKeyOldRecordSeparator = "Portling_FILE_SEP_String";

    struct Result {
        QVPortlingStructure structure;
        // No usable stored columns: the default structure (date format 1).
        bool usedDefaults = false;
        // A stored date format or encoding this program does not know; the
        // structure keeps the value it had, and the user must choose one.
        bool unknownDateFormat = false;
        bool unknownEncoding = false;
        int32_t storedDateFormat = 0;
        int32_t storedEncoding = 0;
    };

    // `current` gives the separators, date format and encoding that keys
    // not stored leave as they are.
    static Result Read(const NimbPrefSpace& prefs,
                       const std::vector<QVPortlingStructure::Field>& fields,
                       const QVPortlingStructure& current);
    static void Write(NimbPrefSpace& prefs, const QVPortlingStructure& structure);

    static NimbString ItemKey(int32_t index, const char* part);  // "Portling_Item_3_record"
    static NimbString OldItemKey(int32_t index);                 // "Portling_Item3"
};
