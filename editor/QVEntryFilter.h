#pragma once
// The input filters and the character limit of the entry fields. They apply
// to what the user types or inserts, never to a value loaded from a file.

#include "nimb/NimbTypes.h"

class QVEntryFilter {
public:
    // By filter number: 2 upper case, 4 numeric, 5 time (24-hour when
    // `german`, else 12-hour); 0, 3 and unknown numbers pass unchanged.
    static NimbWString Apply(int32_t filter, const NimbWString& text, bool german);
    // Cut to `limit` characters; a limit below 1 keeps the text whole.
    static NimbWString LimitLength(const NimbWString& text, int32_t limit);
    // Digits, blank, "(", ")", "+", "-" and "/".
    static NimbWString Numeric(const NimbWString& text);
    // The time filters judge each character by its position in the input.
    static NimbWString Filter24HourTime(const NimbWString& text);
    static NimbWString Filter12HourTime(const NimbWString& text);
    // The characters '0' to '9' among the first `max` characters.
    static NimbWString DigitsOnly(const NimbWString& text, qsizetype max);

    // What a digit field of `width` digits shows after typing changed its
    // text from `before` to `typed` (caret after the typing).
    struct FieldDigits {
        NimbWString text;
        qsizetype caret = 0;
        bool dropped = false;  // characters other than digits were taken out
        bool refused = false;  // more digits than fit: the field keeps `before`
    };
    static FieldDigits TypeDigits(const NimbWString& before, const NimbWString& typed,
                                  qsizetype caret, qsizetype width);
};
