// libFuzzer harness: reads arbitrary bytes as a popup file of any version,
// writes the items, and checks that a list the program wrote reads back as
// the same items and writes the same bytes again.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "editor/QVPopupFile.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "PopupFileFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Version 0 knows its fixed items by their localised names.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QVPopupItemList read;
    (void)QVPopupFile::ReadItems(bytes, read);
    Check(read.size() <= QVPopupFile::kMaxItems, "more items than the cap");
    // Reading converts (older versions keep an empty custom line that the
    // current one drops, texts lose their TABs): the program's own list is
    // what a file it wrote reads back as, and that list must stay as it is.
    QVPopupItemList own;
    (void)QVPopupFile::ReadItems(QVPopupFile::WriteItems(read), own);
    const QByteArray written = QVPopupFile::WriteItems(own);
    QVPopupItemList again;
    (void)QVPopupFile::ReadItems(written, again);
    Check(again == own, "items written and read back differ");
    Check(QVPopupFile::WriteItems(again) == written, "a popup list changed in a round trip");
    return 0;
}
