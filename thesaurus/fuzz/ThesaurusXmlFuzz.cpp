// libFuzzer harness: reads arbitrary bytes as the XML form of the thesaurus,
// writes the tree when it can be written, reads it back and checks that it
// writes the same document again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusXml.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "ThesaurusXmlFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVThesaurusObj root;
    if (QVThesaurusXml::Read(bytes, root) != kNoErr) return 0;
    QByteArray written;
    QString badText;
    // A synonym holding a comma cannot be written: refused as a whole.
    if (QVThesaurusXml::Write(root, written, badText) != kNoErr) return 0;
    QVThesaurusObj again;
    Check(QVThesaurusXml::Read(written, again) == kNoErr, "a written document does not read");
    QByteArray rewritten;
    Check(QVThesaurusXml::Write(again, rewritten, badText) == kNoErr,
          "a tree read from a written document cannot be written");
    Check(rewritten == written, "a thesaurus changed in a round trip");
    return 0;
}
