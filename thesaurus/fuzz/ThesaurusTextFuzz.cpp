// libFuzzer harness: reads arbitrary bytes as the tab-indented text form of
// the thesaurus in each encoding, writes the tree when it can be written, and
// checks that what was written reads back into a tree that writes the same.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusText.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "ThesaurusTextFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The legacy code pages come through Qt's codecs.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    using Encoding = QVThesaurusText::Encoding;
    for (Encoding encoding : {Encoding::kUtf8, Encoding::kWindows1252, Encoding::kMacRoman}) {
        for (const QString& separator : {QStringLiteral(", "), QStringLiteral(";")}) {
            QVThesaurusObj root;
            QVThesaurusText::Read(bytes, root, encoding, separator);
            QByteArray written;
            QString badText, badPath;
            // A tree whose texts the form cannot hold is refused as a whole.
            if (QVThesaurusText::Write(root, encoding, separator, written, badText, badPath) !=
                kNoErr)
                continue;
            QVThesaurusObj again;
            QVThesaurusText::Read(written, again, encoding, separator);
            QByteArray rewritten;
            Check(QVThesaurusText::Write(again, encoding, separator, rewritten, badText, badPath) ==
                      kNoErr,
                  "a tree read from written text cannot be written");
            Check(rewritten == written, "a thesaurus changed in a round trip");
        }
    }
    return 0;
}
