// Writes a caption into JPEGs through the program's real save road (asset,
// supplier, header writer) with the XMP plug-in loaded from a Modules folder
// as the program loads it, so each save keeps IPTC and XMP in step.
//   xmp_caption_bench --caption DIR MODULES [TEXT]   every *.jpg of DIR, one by one
//   xmp_caption_bench --batch DIR MODULES [TEXT]     the same as one batch (a multi-file save)
//   xmp_caption_bench --file PATH MODULES [TEXT]     one file (a single save)
// Prints "ms_per_file=X".

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

int Caption(const std::string& mode, const QString& target, const QString& text) {
    if (mode == "--file") {
        const QFileInfo file(target);
        return BenchSaveCaptions(file.absolutePath(), {file.fileName()}, text);
    }
    const QStringList names = QDir(target).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) return 1;
    return BenchSaveCaptions(target, names, text, mode == "--batch");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 4 || argc > 5 || (mode != "--caption" && mode != "--batch" && mode != "--file")) {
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
        result = Caption(mode, QString::fromLocal8Bit(argv[2]),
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
