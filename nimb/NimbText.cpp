#include "nimb/NimbText.h"

#include <algorithm>

NimbWString NimbText::FromLatin1(const NimbString& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

NimbString NimbText::ToLatin1(const NimbWString& text, bool* outLossy) {
    NimbString out;
    out.reserve(size_t(text.size()));
    bool lossy = false;
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            out.push_back('?');
            lossy = true;
        } else {
            out.push_back(char(c.unicode()));
        }
    }
    if (outLossy) *outLossy = lossy;
    return out;
}

NimbWString NimbText::FromUtf8(const NimbString& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

NimbString NimbText::ToUtf8(const NimbWString& text) { return text.toStdString(); }

static int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int32_t NimbText::Compare(const NimbWString& a, const NimbWString& b) {
    return CompareWithOption(a, b, kCaseInsensitive);
}

int32_t NimbText::CompareWithOption(const NimbWString& a, const NimbWString& b, int32_t option) {
    // Paths and names in one folder share long starts: what both hold alike
    // decides nothing, with or without case, so only the rest is folded. A
    // pair of surrogates is folded as one character and is never split.
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype same = 0;
    while (same < shorter && a[same] == b[same]) ++same;
    if (same == a.size() && same == b.size()) return 0;
    if (same > 0 && a[same - 1].isHighSurrogate()) --same;
    const QStringView restA = QStringView(a).sliced(same);
    const QStringView restB = QStringView(b).sliced(same);
    if (option != kCaseSensitive) {
        const int folded = restA.compare(restB, Qt::CaseInsensitive);
        if (folded != 0) return Sign(folded);
    }
    // A case-sensitive tie-break keeps the order total and stable.
    return Sign(restA.compare(restB, Qt::CaseSensitive));
}

int32_t NimbText::CompareWithOption(const NimbString& a, const NimbString& b, int32_t option) {
    return CompareWithOption(FromLatin1(a), FromLatin1(b), option);
}

NimbWString NimbText::ReplacePlaceholder(const NimbWString& text, const NimbWString& value,
                                         const NimbWString& placeholder) {
    const qsizetype at = placeholder.isEmpty() ? -1 : text.indexOf(placeholder);
    if (at < 0) return text;
    NimbWString out = text;
    out.replace(at, placeholder.size(), value);
    return out;
}
