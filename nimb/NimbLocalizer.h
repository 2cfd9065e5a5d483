#pragma once
// Localised texts. A text is written in the code as "$$$/key=default"; Localize
// answers the loaded tables' text for the key, else the default. "$$$/key"
// without "=" answers the table's text or the key itself; any other text comes
// back unchanged.
//
// Tables are UTF-16 files (byte-order mark, either byte order) with one entry a
// line: "$$$/key=text" in double quotes. Several tables can be loaded (the
// program's, the class library's, one per plug-in); the first loaded that has
// a key wins. Each table is looked for in the selected language's folder.

#include <QByteArray>
#include <map>

#include "nimb/NimbTypes.h"

class NimbLocalizer {
public:
    static NimbLocalizer& Get();

    static NimbWString Localize(const NimbWString& text);
    static NimbWString Localize(const char* text) { return Localize(QString::fromUtf8(text)); }
    // The 8-bit (Latin-1) form of the localised text.
    static NimbString LocalizeCString(const char* text);

    // Language of the tables to load, e.g. "en" or "de" (default: the system's,
    // falling back to "en").
    void SetLanguage(const NimbWString& language) { iLanguage = language; }
    const NimbWString& GetLanguage() const { return iLanguage; }

    // Parses a table and adds its entries (keys already known keep their text).
    // Answers the number of entries, or -1 when the bytes are no UTF-16 table.
    int AddTable(const QByteArray& bytes);
    // Loads "<folder>/<language>/<name>", else "<folder>/<name>"; the folder may
    // be a Qt resource folder (":/..."). Answers kErrFileNotFound when neither
    // exists, kErrCorrupt when it is no table.
    NimbErr AddTableFile(const NimbWString& folder, const NimbWString& name);
    void Clear() { iTexts.clear(); }
    bool HasKey(const NimbWString& key) const { return iTexts.count(key) != 0; }

    // Splits "$$$/key=default"; false for texts without the "$$$/" prefix.
    static bool SplitText(const NimbWString& text, NimbWString& outKey, NimbWString& outDefault,
                          bool& outHasDefault);

private:
    NimbLocalizer();
    NimbWString Lookup(const NimbWString& text) const;

    NimbWString iLanguage;
    std::map<NimbWString, NimbWString> iTexts;
};
