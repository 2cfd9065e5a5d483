#include "bench/BenchApp.h"

#include <QDir>
#include <cstdio>

#include "app/QVApp.h"
#include "assets/QVQuickTimeMgr.h"
#include "foundation/QVThread.h"
#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbPrefSpace.h"

namespace {
// The start-folder choice "open nothing" (0 opens the chosen folder, 1 asks).
constexpr int32_t kOpenNothing = 2;

// Nothing may wait for a user: every question gets its default answer.
int32_t NoUser(const NimbAlert::Request& request) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
    return NimbAlert::DismissedAnswer(request.buttons);
}
}  // namespace

BenchApp::BenchApp(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    iQt = std::make_unique<QApplication>(argc, argv);
    NimbAlert::SetAnswerer(NoUser);
    iApp = NimbApplication::CreateFromResource();
    auto* app = dynamic_cast<QVApp*>(iApp.get());
    if (!app) {
        std::fprintf(stderr, "the application object was not made\n");
        return;
    }
    app->SetModulesFolder(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/") +
                               QVApp::kModulesFolderName)
                              .absolutePath());
    // A user who opens nothing at start: no folder dialog waits for a click.
    if (NimbPrefSpace* prefs = app->GetPrefSpace())
        prefs->SetInt(QVGalleryPrefs::kKeyShowStartFolder, kOpenNothing);
    if (app->StartUp() != kNoErr) {
        std::fprintf(stderr, "start-up failed\n");
        return;
    }
    (void)app->DeliverPostedMessages();
    iReady = app->GetXmpModule() && app->GetExifModule();
    if (!iReady) std::fprintf(stderr, "the Exif and XMP plug-ins did not load\n");
}

BenchApp::~BenchApp() {
    // Workers first: a worker's step may still reach a module object.
    QVThread::StopAll();
    QVQuickTimeMgr::DeleteInstance();
    iApp.reset();
}
