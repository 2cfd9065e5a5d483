// libFuzzer harness: reads arbitrary bytes as an import/export structure file
// of any version, writes what it read, reads that back and checks that the
// structure and its bytes come back the same; then splits the same bytes, as
// the text of a batch file, with the structure read (or the default one).

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "foundation/QVTextEncoding.h"
#include "modules/portling/QVBatchParser.h"
#include "modules/portling/QVStructureFile.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "StructureFileFuzz: %s\n", what);
    std::abort();
}

std::span<const uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

bool Same(const QVPortlingStructure& a, const QVPortlingStructure& b) {
    return a.items == b.items && a.fieldSeparator == b.fieldSeparator &&
           a.recordSeparator == b.recordSeparator && a.dateFormat == b.dateFormat &&
           a.encoding == b.encoding;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The localised names of problems and choices.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const QVStructureFile::Result read = QVStructureFile::Read(input);
    QVPortlingStructure structure;
    structure.items = QVPortlingStructure::DefaultItems({{2, 120}, {2, 5}, {2, 25}});
    if (read.Ok()) {
        structure = read.structure;
        Check(structure.items.size() <= size_t(QVPortlingStructure::kMaxItems),
              "more columns than the cap");
        // What the structure editor would save of it must open again as it was.
        const QByteArray written = QVStructureFile::Write(structure);
        const QVStructureFile::Result again = QVStructureFile::Read(Span(written));
        Check(again.Ok(), "a structure written is refused when read back");
        Check(again.version == QVStructureFile::kVersion && again.hasEncoding,
              "a structure written reads as another version");
        Check(Same(again.structure, structure), "the structure changed in a round trip");
        Check(QVStructureFile::Write(again.structure) == written,
              "the bytes changed in a round trip");
    } else {
        Check(!QVStructureFile::ProblemText(read.problem).isEmpty(), "a refusal without words");
    }
    // The parser always comes to the end and fills one value per column.
    const NimbWString text =
        WStringFromUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
    QVBatchParser parser(structure.items, structure.fieldSeparator, structure.recordSeparator);
    (void)parser.ParseText(text, [&structure](const QVBatchParser::Record& record) {
        Check(record.size() == structure.items.size(), "a record of another width");
        return true;
    });
    return 0;
}
