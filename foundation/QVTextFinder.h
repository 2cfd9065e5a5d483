#pragma once
// Finds one text in others, as a search field does: with case or without it,
// anywhere or only as a whole word.
//
// Without case, characters are compared by their simple case folding, one
// character with one: the text searched is never converted, so an occurrence
// is found where it stands and has the length it has there (upper-casing a
// text first would turn "ß" into "SS" and shift every position after it).
// Whole words are tested at every occurrence, not only at the first: "burg"
// is found in "Hamburg burg". An occurrence never ends inside a character
// with combining marks ("e" is not found in the "é" written as e + U+0301).
//
// A finder of the empty text finds nothing.

#include <QString>
#include <QStringView>
#include <vector>

class QVTextFinder {
public:
    QVTextFinder() = default;
    QVTextFinder(const QString& text, bool caseSensitive, bool wholeWord);

    const QString& GetText() const { return iText; }
    bool IsCaseSensitive() const { return iCaseSensitive; }
    bool IsWholeWord() const { return iWholeWord; }
    bool IsEmpty() const { return iText.isEmpty(); }

    // The index of the first occurrence at or after `from`, or -1.
    qsizetype IndexIn(QStringView text, qsizetype from = 0) const;
    // The same, with the occurrence's length in `text` (a search that goes
    // on past it, or a replacement spliced in its place, needs it).
    qsizetype IndexIn(QStringView text, qsizetype from, qsizetype& outLength) const;
    bool IsIn(QStringView text) const { return IndexIn(text) >= 0; }

private:
    // The length of the occurrence at `at` in `text`, or -1 when there is none.
    qsizetype MatchAt(QStringView text, qsizetype at) const;
    bool Stands(QStringView text, qsizetype at, qsizetype length) const;

    QString iText;
    std::vector<char32_t> iFolded;  // the text's characters, case-folded
    // The first of them, and the other ASCII character that folds to it
    // (the same when there is none): most text is ASCII, and most of its
    // characters can be passed over by comparing them with these two.
    char32_t iFirst = 0;
    char32_t iFirstOther = 0;
    bool iCaseSensitive = true;
    bool iWholeWord = false;
};
