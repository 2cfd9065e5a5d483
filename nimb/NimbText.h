#pragma once
// Text helpers: conversions between 8-bit and wide text and comparisons.

#include "nimb/NimbTypes.h"

class NimbText {
public:
    // Comparison options.
    static constexpr int32_t kCaseInsensitive = 0;  // then case-sensitive on a tie
    static constexpr int32_t kCaseSensitive = 1;

    // 8-bit text is Latin-1 unless named otherwise. Characters Latin-1 cannot
    // hold become '?'; `outLossy` (when given) tells whether that happened.
    static NimbWString FromLatin1(const NimbString& text);
    static NimbString ToLatin1(const NimbWString& text, bool* outLossy = nullptr);
    static NimbWString FromUtf8(const NimbString& text);
    static NimbString ToUtf8(const NimbWString& text);

    // Negative, 0 or positive.
    static int32_t Compare(const NimbWString& a, const NimbWString& b);
    static int32_t CompareWithOption(const NimbWString& a, const NimbWString& b, int32_t option);
    static int32_t CompareWithOption(const NimbString& a, const NimbString& b, int32_t option);
    // Replaces the first "%s" (or `placeholder`) with the value.
    static NimbWString ReplacePlaceholder(const NimbWString& text, const NimbWString& value,
                                          const NimbWString& placeholder = QStringLiteral("%s"));
};
