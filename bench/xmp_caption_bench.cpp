// Writes a caption into JPEGs through the program's save road under the editor (asset,
// supplier, header writer) after the program's start, with the Exif and XMP
// plug-ins loaded from the Modules folder as the program loads them, so each
// save keeps IPTC, XMP and the Exif caption in step.
//   xmp_caption_bench --batch DIR [TEXT]     every *.jpg of DIR as one batch, grouped as a
//                                            multi-file save groups its commits
// Prints "ms_per_file=X" (the saves alone); the benchmarks time the whole process.

#include <QDir>
#include <cstdio>
#include <string>

#include "bench/BenchApp.h"
#include "bench/BenchCaptionRoad.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || argc > 4 || mode != "--batch") {
        std::fprintf(stderr, "usage: see the head of xmp_caption_bench.cpp\n");
        return 2;
    }
    // The program's start with its plug-ins: IPTC, XMP and Exif kept in step.
    BenchApp app(argc, argv);
    if (!app.IsReady()) return 1;
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const QStringList names = QDir(dir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) return 1;
    return BenchSaveCaptions(dir, names,
                             argc == 4 ? QString::fromLocal8Bit(argv[3])
                                       : QStringLiteral("Bench caption written by the benchmark"));
}
