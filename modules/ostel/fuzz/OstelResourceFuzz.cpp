// libFuzzer harness: builds arbitrary bytes as an object resource with the
// Ostel plug-in's classes known (its module, its customer mask's entries and
// its date popup), the way a module is made from one, and frees what was
// built. A resource that fails must give an error code and free what it
// built without a fault; one that builds is freed as its module would be.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/QVApp.h"
#include "modules/ostel/QVOSTELModule.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"

namespace {
// Made once and never freed: at exit the process goes, and Qt's own clean-up
// must not meet a program half taken down.
QTemporaryDir* gDir = nullptr;
QVApp* gApp = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* qtApp = new QApplication(*argc, *argv);
    (void)qtApp;
    // No alert may wait for an answer.
    NimbAlert::SetAnswerer([](const NimbAlert::Request& request) {
        return NimbAlert::DismissedAnswer(request.buttons);
    });
    gDir = new QTemporaryDir();
    if (!gDir->isValid()) return 1;
    std::atexit([] { QDir(gDir->path()).removeRecursively(); });
    qputenv("HOME", QFile::encodeName(gDir->filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(gDir->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(gDir->filePath(QStringLiteral("data"))));
    QDir().mkpath(gDir->filePath(QStringLiteral("install/bin")));
    gApp = new QVApp();
    gApp->SetApplicationFolder(gDir->filePath(QStringLiteral("install/bin")));
    gApp->SetDataFolder(gDir->filePath(QStringLiteral("config/Quorvel")));
    if (gApp->FinishCreate() != kNoErr) return 1;
    // As the plug-in's entry does when it is loaded.
    return QVOSTELModule::AddResources() == kNoErr ? 0 : 1;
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
