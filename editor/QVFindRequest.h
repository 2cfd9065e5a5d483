#pragma once
// A find-and-replace request as it travels from the find window through the
// editor to one field, and what the field did with it.
//
// The search text is the text as typed: without matchCase letters compare
// by their case folding, one character with one (QVTextFinder), so the
// occurrence's place and length are those of the field's own text and a
// replacement is spliced in by position. Occurrences count from 0 within
// the field and do not overlap.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVFindRequest {
    bool matchCase = false;
    bool wholeWord = false;
    NimbWString searchText;
    NimbWString replacement;
    bool replace = false;
    int32_t occurrence = -1;  // -1: none
    // The field the occurrence is in, by its IPTC record and dataset.
    int32_t dataset = 0;
    int32_t record = 0;
    // The request replaces in pictures that are saved as it goes.
    bool filesMode = false;
};

struct QVFindResult {
    // The field held the occurrence; it is selected now.
    bool found = false;
    // The field's text changed (a protected field, a replacement that equals
    // the occurrence or that the field's limit cut away entirely change nothing).
    bool changed = false;
    // How many occurrences of the field's text, as it is now, begin before
    // the end of the selection: the search goes on with the next one, so
    // a replacement that holds the search text is never found again.
    int32_t passed = 0;
    // The field's limit cut the replacement: the note names the field and
    // the limit; empty when all of it went in.
    NimbWString limitNote;
};
