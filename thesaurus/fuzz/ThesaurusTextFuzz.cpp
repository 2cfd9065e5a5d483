// libFuzzer harness: reads arbitrary bytes as the tab-indented text form of
// the thesaurus in each encoding and separator, writes the tree when it can be
// written, and checks that a tree the program wrote reads back into one that
// writes the same text.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusText.h"

namespace {
void Check(bool condition, const char* what, int encoding, const QString& separator) {
    if (condition) return;
    std::fprintf(stderr, "ThesaurusTextFuzz: %s (encoding %d, separator \"%s\")\n", what, encoding,
                 separator.toUtf8().constData());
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
            QByteArray first;
            QString badText, badPath;
            // A tree whose texts the form cannot hold is refused as a whole.
            if (QVThesaurusText::Write(root, encoding, separator, first, badText, badPath) !=
                kNoErr)
                continue;
            // The form keeps no disabled flag or record, and an empty last
            // synonym has no text of its own: the program's own tree is what
            // text it wrote reads back as, and that tree must stay as it is.
            QVThesaurusObj own;
            QVThesaurusText::Read(first, own, encoding, separator);
            QByteArray written;
            Check(QVThesaurusText::Write(own, encoding, separator, written, badText, badPath) ==
                      kNoErr,
                  "a tree read from written text cannot be written", int(encoding), separator);
            QVThesaurusObj again;
            QVThesaurusText::Read(written, again, encoding, separator);
            QByteArray rewritten;
            Check(QVThesaurusText::Write(again, encoding, separator, rewritten, badText, badPath) ==
                      kNoErr,
                  "a tree read from written text cannot be written", int(encoding), separator);
            Check(rewritten == written, "a thesaurus changed in a round trip", int(encoding),
                  separator);
        }
    }
    return 0;
}
