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
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbModule.h"
#include "shell/QVModuleLoader.h"

namespace {

int Caption(const QString& dir, const QString& text) {
    const QStringList names = QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (const QString& name : names) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(dir + '/' + name));
        if (!asset) return 1;
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        NimbErr err = kErrParam;
        if (record) {
            record->SetCaption(text);
            err = asset->SaveAnpaInfo();
        }
        (void)asset->Release();
        if (err != kNoErr) {
            std::fprintf(stderr, "%s: error %d\n", qPrintable(name), int(err));
            return 1;
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("ms_per_file=%.2f\n", ms / double(names.size()));
    return 0;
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
