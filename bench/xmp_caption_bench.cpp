// Writes a caption into many JPEGs through the program's real save road
// (asset, supplier, header writer) with the XMP plug-in loaded from a Modules
// folder as the program loads it, so each save keeps IPTC and XMP in step.
//   xmp_caption_bench --caption DIR MODULES [TEXT]
// Prints "ms_per_file=X".

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "bench/BenchCaptionRoad.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbModule.h"
#include "shell/QVModuleLoader.h"

namespace {

int Caption(const QString& dir, const QString& text) {
    const QStringList names = QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) return 1;
    return BenchSaveCaptions(dir, names, text);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4 || argc > 5 || std::string(argv[1]) != "--caption") {
        std::fprintf(stderr, "usage: see the head of xmp_caption_bench.cpp\n");
        return 2;
    }
    // As the program starts: the plug-ins of the Modules folder are loaded,
    // then the module object is made by name and code.
    QVModuleLoader loader;
    loader.ReadFolder(QString::fromLocal8Bit(argv[3]));
    loader.LoadAll();
    const QVModuleLoader::Plugin* plugin = loader.FindPlugin("Xmp");
    if (!plugin || plugin->state != QVModuleLoader::State::Initialized) {
        std::fprintf(stderr, "no Xmp.Module in %s%s%s\n", argv[3], plugin ? ": " : "",
                     plugin ? qPrintable(plugin->error) : "");
        return 1;
    }
    NimbModule* module = NimbModule::Create("XmpModule", FourCC("xmpM"), -1).release();
    loader.StartAll();
    InitXmpToolkit();
    int result = 1;
    if (module && QVxmpWrapper::GetInstance())
        result = Caption(QString::fromLocal8Bit(argv[2]),
                         argc == 5 ? QString::fromLocal8Bit(argv[4])
                                   : QStringLiteral("Bench caption written by the benchmark"));
    else
        std::fprintf(stderr, "the XMP module object was not made\n");
    QVQuickTimeMgr::DeleteInstance();
    if (module) module->Dispose();
    loader.StopAll();
    loader.DeleteAll();
    return result;
}
