// libFuzzer harness: builds arbitrary bytes as an object resource of the
// program's own classes, the way a module is made from one, and frees what
// was built. A resource that fails must give an error code and free what it
// built without a fault; one that builds is freed as its module would be.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/QVApp.h"
#include "app/fuzz/FuzzProgram.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return StartFuzzProgram(argc, argv) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    if (stream.OpenForReading(json) == kNoErr && stream.ReadTopLevelObjects(objects) == kNoErr &&
        !objects.empty()) {
        // As NimbModule::CreateModule holds them, without starting the module.
        NimbPtr<NimbModule> module;
        auto first = objects.begin();
        if ((*first)->IsKindOf(NimbModule::GetClassRecord())) {
            module.reset(static_cast<NimbModule*>(first->release()));
            ++first;
        } else {
            module = MakeNimb<NimbModule>();
        }
        for (auto it = first; it != objects.end(); ++it) module->AdoptObject(std::move(*it));
    }
    NimbMessageQueue::Get().Clear();
    return 0;
}
