// libFuzzer harness: reads arbitrary bytes as a macro file and as the macro
// settings file. A macro file's text must write back in its form and read
// back as the same text, and its lines give only macros with a key and an
// expansion; the settings the program writes of what it read must read back
// the same, through the XML reader.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "editor/QVMacroFile.h"
#include "editor/QVMacroSettings.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "MacroFileFuzz: %s\n", what);
    std::abort();
}

void MacroFile(const QByteArray& bytes) {
    const QVMacroFile::Content content = QVMacroFile::Decode(bytes);
    const QByteArray written = QVMacroFile::Encode(content);
    const QVMacroFile::Content again = QVMacroFile::Decode(written);
    Check(again.text == content.text, "a macro file's text changed in a round trip");
    Check(QVMacroFile::Encode(again) == written, "a macro file's bytes changed in a round trip");
    int32_t line = 0;
    for (const QVMacroFile::Macro& macro : QVMacroFile::ParseLines(content.text)) {
        Check(!macro.key.isEmpty() && !macro.expansion.isEmpty(), "an empty key or expansion");
        Check(!macro.key.contains(QLatin1Char('\t')), "a key holds a TAB");
        Check(macro.line > line, "macros out of line order");
        line = macro.line;
    }
}

bool Same(const QVMacroSettings::Contents& a, const QVMacroSettings::Contents& b) {
    return a.delimiter == b.delimiter && a.files == b.files;
}

void Settings(const QByteArray& bytes) {
    const QVMacroSettings::Contents read = QVMacroSettings::Parse(bytes);
    Check(read.files.size() <= QVMacroSettings::kMaxFiles, "more files than the cap");
    const QByteArray written = QVMacroSettings::Build(read);
    bool searched = true;
    const QVMacroSettings::Contents again = QVMacroSettings::Parse(written, &searched);
    Check(!searched, "settings the program wrote are no XML");
    Check(Same(again, read), "the settings changed in a round trip");
    Check(QVMacroSettings::Build(again) == written, "the settings' bytes changed in a round trip");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The Windows code page comes through Qt's text codecs.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MacroFile(bytes);
    Settings(bytes);
    return 0;
}
