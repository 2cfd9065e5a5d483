/*
 * Finds a fixed string in UTF-16 text, optionally ignoring case or accepting whole words only. The
 * constructor prepares a folded copy and its first character for searches that ignore case;
 * IndexIn then looks for candidates, by Qt's search or by MatchAt, and lets Stands accept or
 * refuse each by its neighbours. Positions and lengths count UTF-16 units, while comparison goes
 * by whole characters when case is ignored.
 */
#include "foundation/QVTextFinder.h"

namespace {

char32_t Fold(char32_t c) {
    // Most thesaurus and caption text is ASCII: no table look-up for it.
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    // Folds one character to one character, so a sharp s doesn't match "ss".
    return QChar::toCaseFolded(c);
}

// The character at `at`, a surrogate pair read whole; `length` is its length
// in units.
char32_t CharacterAt(QStringView text, qsizetype at, qsizetype& length) {
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, text[at + 1]);
    }
    // An unpaired surrogate counts as a character of its own, so a scan over malformed text still
    // moves on.
    length = 1;
    return c.unicode();
}

char32_t CharacterBefore(QStringView text, qsizetype at) {
    const QChar c = text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[at - 2], c);
    return c.unicode();
}

bool IsInsidePair(QStringView text, qsizetype at) {
    return at > 0 && at < text.size() && text[at].isLowSurrogate() &&
           text[at - 1].isHighSurrogate();
}

qsizetype NextCharacter(QStringView text, qsizetype at) {
    qsizetype length = 1;
    (void)CharacterAt(text, at, length);
    return at + length;
}

}  // namespace

QVTextFinder::QVTextFinder(const QString& text, bool caseSensitive, bool wholeWord)
    : iText(text), iCaseSensitive(caseSensitive), iWholeWord(wholeWord) {
    // A case-sensitive search uses iText directly and leaves iFolded empty.
    if (caseSensitive) return;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = 1;
        iFolded.push_back(Fold(CharacterAt(text, at, length)));
        at += length;
    }
    if (iFolded.empty()) return;
    iFirst = iFolded.front();
    // The two forms in which an ASCII first letter can appear: "Cat" gives 'c' and 'C', "7up"
    // gives '7' twice.
    iFirstOther = iFirst >= U'a' && iFirst <= U'z' ? iFirst - (U'a' - U'A') : iFirst;
}

// Returns the match's length in units as measured in the searched text, or -1, also when the text
// ends too early.
qsizetype QVTextFinder::MatchAt(QStringView text, qsizetype at) const {
    qsizetype position = at;
    for (const char32_t wanted : iFolded) {
        if (position >= text.size()) return -1;
        qsizetype length = 1;
        if (Fold(CharacterAt(text, position, length)) != wanted) return -1;
        position += length;
    }
    return position - at;
}

bool QVTextFinder::Stands(QStringView text, qsizetype at, qsizetype length) const {
    // A match can't begin on the second half of a surrogate pair.
    if (IsInsidePair(text, at)) return false;
    const qsizetype end = at + length;
    if (end < text.size()) {
        qsizetype unused = 0;
        const char32_t after = CharacterAt(text, end, unused);
        // The marks after it belong to its last character.
        if (QChar::isMark(after)) return false;
        // Whole word "cat" is refused in "cat7" but accepted in "cat-flap" and "cat_flap", as
        // neither sign is a letter or number.
        if (iWholeWord && QChar::isLetterOrNumber(after)) return false;
    }
    if (iWholeWord && at > 0) {
        const char32_t before = CharacterBefore(text, at);
        // A mark just before the match usually ends an accented letter, so it counts as part of a
        // word.
        if (QChar::isLetterOrNumber(before) || QChar::isMark(before)) return false;
    }
    return true;
}

qsizetype QVTextFinder::IndexIn(QStringView text, qsizetype from) const {
    qsizetype length = 0;
    return IndexIn(text, from, length);
}

qsizetype QVTextFinder::IndexIn(QStringView text, qsizetype from, qsizetype& outLength) const {
    outLength = 0;
    if (iText.isEmpty() || from < 0) return -1;
    // A refused candidate moves the search on by one character, not by the match length, so
    // overlapping occurrences are tried too. Whole word "cat" in "concat cat" is refused at 3 and
    // found at 7.
    for (qsizetype at = from; at < text.size(); at = NextCharacter(text, at)) {
        qsizetype length = iText.size();
        if (iCaseSensitive) {
            at = text.indexOf(iText, at, Qt::CaseSensitive);
            if (at < 0) return -1;
        } else {
            // ASCII folds to ASCII only: an ASCII character is no start
            // unless it is one of the two.
            const char16_t unit = text[at].unicode();
            // Units from 0x80 up can't be skipped this way: the Kelvin sign, U+212A, folds to 'k'.
            if (unit < 0x80 && unit != iFirst && unit != iFirstOther) continue;
            length = MatchAt(text, at);
            if (length < 0) continue;
        }
        // Every occurrence is tested, not only the first.
        if (Stands(text, at, length)) {
            outLength = length;
            return at;
        }
    }
    return -1;
}
