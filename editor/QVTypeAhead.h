#pragma once
// Type-ahead of the single-line entry fields: the first popup text that
// begins with what was typed, compared without regard to case (Unicode).

#include <QStringList>

#include "nimb/NimbTypes.h"

class QVTypeAhead {
public:
    struct Completion {
        int32_t index = -1;  // menu index of the item found, -1 for none
        NimbWString rest;    // the item's text after the typed part
    };

    // Completes only while the user types at the end of a non-empty text
    // (`selectionEnd` at its end); an item must be longer than the typed text.
    static Completion Find(const QStringList& menuTexts, const NimbWString& typed,
                           qsizetype selectionEnd);
};
