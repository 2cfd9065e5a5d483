#pragma once
// Text macros: a key between two delimiter characters ("#city#") expands to
// its text when the closing delimiter is typed. This is the part the entry
// fields call; the macro files are read into it by whoever loads them.

#include <map>

#include "nimb/NimbMessageHandler.h"

class QVMacroManager : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVMacroManager)
public:
    static constexpr QChar kDefaultDelimiter = QLatin1Char('#');
    // Longest key looked for behind the caret.
    static constexpr qsizetype kMaxKeyLength = 64;

    QVMacroManager();
    ~QVMacroManager() override;

    // The one manager; null until one was created.
    static QVMacroManager* GetInstance();

    void FreeMembers() override;

    QChar GetDelimiter() const { return iDelimiter; }
    void SetDelimiter(QChar delimiter) { iDelimiter = delimiter; }
    void AddMacro(const NimbWString& key, const NimbWString& text) { iMacros[key] = text; }
    void RemoveAll() { iMacros.clear(); }

    // When the text just before the caret (selection end) is delimiter, a
    // known key, delimiter, replaces it by the key's text and puts the caret
    // behind the expansion. Answers whether it expanded.
    virtual bool TryExpand(NimbWString& text, qsizetype& selStart, qsizetype& selEnd) const;

private:
    QChar iDelimiter = kDefaultDelimiter;
    std::map<NimbWString, NimbWString> iMacros;
};
