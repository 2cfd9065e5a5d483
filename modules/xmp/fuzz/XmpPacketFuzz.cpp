// libFuzzer harness: reads arbitrary bytes as an XMP packet into a caption
// record (as read and as merged over IPTC), writes the record into a new
// packet, reads that back and checks that the record and its packet come
// back the same.

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/QVXmpModule.h"
#include "nimb/NimbAlert.h"
#include "shell/QVSaveOptionsPrefs2.h"

namespace {
NimbPtr<QVXmpModule> gModule;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "XmpPacketFuzz: %s\n", what);
    std::abort();
}

NimbPtr<QVAnpaInfo> NewRecord() {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    return record;
}

std::vector<uint8_t> IimOf(QVAnpaInfo& record) {
    std::vector<uint8_t> iim;
    (void)record.WriteIIM(iim);
    return iim;
}

// The packet the module writes for the record into a fresh XMP object.
std::vector<uint8_t> PacketOf(QVAnpaInfo& record) {
    QVXmpPtr xmp = gModule->NewXmpMeta();
    Check(xmp != nullptr, "no new XMP object");
    gModule->WriteAnpaToXmp(xmp.get(), record, nullptr, nullptr);
    std::unique_ptr<std::vector<uint8_t>> packet = gModule->XmpToStream(xmp.get());
    return packet ? *packet : std::vector<uint8_t>();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    NimbAlert::SetAnswerer([](const NimbAlert::Request& request) {
        return NimbAlert::DismissedAnswer(request.buttons);
    });
    InitXmpToolkit();
    if (!IsXmpToolkitAvailable()) return 1;
    gModule = MakeNimb<QVXmpModule>();
    return gModule->Init() == kNoErr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    // A merge over IPTC weighs both; its outcome only has to be safe.
    for (int32_t digest : {QVxmpWrapper::kIptcDigestAbsent, QVxmpWrapper::kIptcDigestStale}) {
        NimbPtr<QVAnpaInfo> merged = NewRecord();
        merged->SetLabel(QStringLiteral("IPTC side"));
        (void)gModule->MergeXmpStreamIntoAnpa(*merged, input, digest,
                                              QVSaveOptionsPrefs2::kReadMerge);
    }
    NimbPtr<QVAnpaInfo> first = NewRecord();
    if (!gModule->ReadAnpaFromXmpStream(*first, input)) return 0;
    const std::vector<uint8_t> packet = PacketOf(*first);
    // A packet whose mapped properties hold nothing usable (a date that is no
    // date) reads as found but gives an empty record, which writes no property.
    NimbPtr<QVAnpaInfo> again = NewRecord();
    (void)gModule->ReadAnpaFromXmpStream(*again, packet);
    Check(IimOf(*again) == IimOf(*first), "the caption changed in a round trip");
    Check(PacketOf(*again) == packet, "the packet changed in a round trip");
    return 0;
}
