#pragma once
// The longest text each IIM dataset may hold, counted in UTF-8 bytes. The IIM
// writer cuts a text the user typed or inserted to it where a character ends,
// in the IIM copy only (XMP and Exif keep the whole text), and names the
// fields it cut for the user. Other programs refuse or cut datasets over
// these sizes on their own, each in its own way, which is why the program
// cuts first. The maxima and names are columns of the caption record's field
// table (QVAnpaInfo), which lists each dataset once.

#include <QStringList>
#include <cstdint>

#include "nimb/NimbTypes.h"

class QVIimLimits {
public:
    struct Limit {
        uint8_t record;
        uint8_t dataset;
        int32_t maxBytes;
        const char* name;  // the dataset's IIM name, for the report
    };

    // The maximum of a dataset in bytes; -1 when IIM sets none.
    static int32_t MaxBytes(uint8_t record, uint8_t dataset);

    // The longest start of `text` whose UTF-8 form has at most `maxBytes`
    // bytes and that ends between two characters (a surrogate pair is one).
    static NimbWString CutToUtf8Bytes(const NimbWString& text, int32_t maxBytes);

    // How a cut field is named for the user: "2:120 Caption/Abstract".
    static NimbWString FieldName(uint8_t record, uint8_t dataset);
    // Names as FieldName gives them, in record and dataset order.
    static void SortFieldNames(QStringList& names);
};
