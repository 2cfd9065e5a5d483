#pragma once
// The longest text each IIM dataset may hold, counted in UTF-8 bytes, applied
// to a caption record before any of its forms (IPTC, XMP, Exif) is built: a
// longer text is cut where a character ends, in the record itself, so every
// form carries the same shortened text, and the fields that were cut are
// named for the user. Other programs refuse or cut datasets over these sizes
// on their own, each in its own way, which is why the program cuts first.

#include <QStringList>
#include <cstdint>

#include "nimb/NimbTypes.h"

class QVAnpaInfo;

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

    // Cuts every text of the record over its dataset's maximum; answers the
    // names of the fields that were cut ("2:120 Caption/Abstract"), each once,
    // in dataset order. The caption counts together with the English caption
    // that is written into the same dataset.
    static QStringList Apply(QVAnpaInfo& record);
};
