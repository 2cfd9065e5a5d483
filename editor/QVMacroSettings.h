#pragma once
// The macro settings file "Macros.xml": the delimiter and the list of macro
// files, one line each, TAB-indented, lines ending in CR LF:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <macros>
//   	<delimiter value="#"/>
//   	<files>
//   		<file path="macroFile.txt"/>
//   	</files>
//   </macros>
//
// It is written as UTF-8 with the attribute values escaped, so any path
// survives. Older programs wrote the values as they were, which is no XML
// when a path holds "&" or "<": such a file is read by searching the text
// for the two attributes instead.

#include <QByteArray>
#include <vector>

#include "nimb/NimbTypes.h"

class QVMacroSettings {
public:
    // A few hundred bytes in practice; one larger than this is no settings file.
    static constexpr int64_t kMaxFileBytes = 1 << 20;
    // Macro files listed at most; further entries are left out.
    static constexpr size_t kMaxFiles = 1000;
    static constexpr QChar kDefaultDelimiter = QLatin1Char('#');

    struct Contents {
        QChar delimiter = kDefaultDelimiter;
        std::vector<NimbWString> files;
    };

    static QByteArray Build(const Contents& contents);
    // Never fails: what cannot be read keeps its default (the delimiter #,
    // no files). `outSearched` (optional) tells whether the text search had
    // to stand in for the XML reader.
    static Contents Parse(const QByteArray& bytes, bool* outSearched = nullptr);

    // A delimiter the file and the entry fields can hold: one character of
    // its own (no half of a pair) that is no control character; TAB and the
    // line ends would never reach a field as typed text.
    static bool IsStorableDelimiter(QChar delimiter);
    // A path the file can hold: not empty, no control characters but TAB,
    // CR and LF, no U+FFFE, U+FFFF or unpaired surrogate (XML 1.0 has no
    // form for the others).
    static bool IsStorablePath(const NimbWString& path);

private:
    static bool ParseXml(const QByteArray& bytes, Contents& out);
    static Contents SearchText(const QByteArray& bytes);
};
