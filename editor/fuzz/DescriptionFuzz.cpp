// libFuzzer harness: reads arbitrary bytes as a description file of any
// version, writes what it read in the current version, reads that back and
// checks that it writes the same bytes again.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "editor/QVClipboardFile.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "DescriptionFuzz: %s\n", what);
    std::abort();
}

std::span<const uint8_t> BytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The old versions name values by localised texts.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVClipboard::Contents first;
    if (QVClipboardFile::Read(std::span<const uint8_t>(data, size), first) != kNoErr) return 0;
    const QByteArray written = QVClipboardFile::Write(first);
    QVClipboard::Contents again;
    Check(QVClipboardFile::Read(BytesOf(written), again) == kNoErr,
          "a written description does not read");
    Check(QVClipboardFile::Write(again) == written, "a description changed in a round trip");
    return 0;
}
