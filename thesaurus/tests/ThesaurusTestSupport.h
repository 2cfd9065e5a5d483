#pragma once
// Shared pieces of the thesaurus tests: a small tree with children,
// synonyms, a disabled entry and non-ASCII text, and a description of a
// tree that compares whole.

#include <QString>
#include <QStringList>

#include "thesaurus/QVThesaurusObj.h"

// Animals
//   Säugetiere            synonyms: Mammalia, Säuger
//     Katze               synonyms: Mieze
//     Hund
//   Vögel (disabled)
//     Amsel               synonyms: Schwarzdrossel
//   Œuvre € ß             synonyms: Ünïcödé
inline void FillSampleTree(QVThesaurusObj& root) {
    QVThesaurusObj* mammals = root.AddNewChild(QString::fromUtf8("Säugetiere"));
    mammals->AddSynonym(QStringLiteral("Mammalia"));
    mammals->AddSynonym(QString::fromUtf8("Säuger"));
    mammals->AddNewChild(QStringLiteral("Katze"))->AddSynonym(QStringLiteral("Mieze"));
    mammals->AddNewChild(QStringLiteral("Hund"));
    QVThesaurusObj* birds = root.AddNewChild(QString::fromUtf8("Vögel"));
    birds->SetDisabled(true);
    birds->AddNewChild(QStringLiteral("Amsel"))->AddSynonym(QStringLiteral("Schwarzdrossel"));
    root.AddNewChild(QString::fromUtf8("Œuvre € ß"))->AddSynonym(QString::fromUtf8("Ünïcödé"));
}

// One line per entry: depth dots, title, [synonyms], "!" when disabled.
inline void Describe(const QVThesaurusObj& entry, int depth, QStringList& out, bool flags = true) {
    if (depth >= 0)
        out << QString(depth, u'.') + entry.GetTitle() + QLatin1Char('[') +
                   entry.GetSynonyms().join(QLatin1Char('|')) + QLatin1Char(']') +
                   (flags && entry.IsDisabled() ? QStringLiteral("!") : QString());
    for (int i = 0; i < entry.CountChildren(); ++i)
        Describe(*entry.GetChild(i), depth + 1, out, flags);
}

inline QStringList Describe(const QVThesaurusObj& root, bool flags = true) {
    QStringList out;
    Describe(root, -1, out, flags);
    return out;
}
