// libFuzzer harness: reads arbitrary bytes as Vigilo's stored list of watched
// folders. A list that is refused leaves the folders as they were; one that
// reads must write and read back to the same bytes.

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "modules/vigilo/QVVigilo.h"
#include "modules/vigilo/QVVigiloItem.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "VigiloListFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The module as it stands before its window is made: the list alone.
    auto module = MakeNimb<QVVigilo>();
    const QByteArray before = module->ItemsToBytes();
    if (!module->ItemsFromBytes(bytes)) {
        Check(module->ItemsToBytes() == before, "a refused list changed the folders");
        return 0;
    }
    Check(module->CountItems() <= QVVigilo::kMaxItems, "more folders than the cap");
    for (int32_t i = 0; i < module->CountItems(); ++i) {
        const QVVigiloItem* item = module->GetItem(i);
        Check(item->GetInterval() >= QVVigiloItem::kMinInterval &&
                  item->GetInterval() <= QVVigiloItem::kMaxInterval,
              "an interval out of its bounds");
        Check(item->GetCount() <= QVVigiloItem::kMaxFiles, "more files than the cap");
    }
    // Names met twice in a snapshot are kept once: the list written is the
    // program's own, and that must come back byte for byte.
    const QByteArray written = module->ItemsToBytes();
    auto again = MakeNimb<QVVigilo>();
    Check(again->ItemsFromBytes(written), "a list written is refused when read back");
    Check(again->CountItems() == module->CountItems(), "folders lost in a round trip");
    Check(again->ItemsToBytes() == written, "the list changed in a round trip");
    return 0;
}
