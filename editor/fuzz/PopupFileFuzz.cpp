// libFuzzer harness: reads arbitrary bytes as a popup file of any version,
// writes the items, reads them back and checks that they write the same
// bytes again and come back as the same items.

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
    QVPopupItemList first;
    (void)QVPopupFile::ReadItems(bytes, first);
    Check(first.size() <= QVPopupFile::kMaxItems, "more items than the cap");
    const QByteArray written = QVPopupFile::WriteItems(first);
    QVPopupItemList again;
    (void)QVPopupFile::ReadItems(written, again);
    Check(QVPopupFile::WriteItems(again) == written, "a popup list changed in a round trip");
    QVPopupItemList third;
    (void)QVPopupFile::ReadItems(QVPopupFile::WriteItems(again), third);
    Check(third == again, "items written and read back differ");
    return 0;
}
