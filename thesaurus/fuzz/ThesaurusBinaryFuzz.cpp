// libFuzzer harness: reads arbitrary bytes as a thesaurus in the program's
// binary format, writes the tree, reads it back and checks that it writes
// the same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "thesaurus/QVThesaurusBinary.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "ThesaurusBinaryFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVThesaurusObj root;
    std::vector<QVThesaurusRecord> records;
    if (QVThesaurusBinary::Read(std::span<const uint8_t>(data, size), root, records) != kNoErr)
        return 0;
    const QByteArray written = QVThesaurusBinary::Write(root, records);
    QVThesaurusObj again;
    std::vector<QVThesaurusRecord> recordsAgain;
    Check(QVThesaurusBinary::Read(written, again, recordsAgain) == kNoErr,
          "a written thesaurus does not read");
    Check(recordsAgain == records, "file records changed in a round trip");
    Check(QVThesaurusBinary::Write(again, recordsAgain) == written,
          "a thesaurus changed in a round trip");
    return 0;
}
