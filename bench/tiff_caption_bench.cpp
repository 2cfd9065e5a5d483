// Writes a caption into many TIFF-structured files through the program's
// real save road (asset, supplier, append writer), and times it as a whole.
//   tiff_caption_bench --generate DIR COUNT MB   make COUNT gray TIFFs of about MB megabytes
//   tiff_caption_bench --batch DIR [TEXT]        save a caption into every file of DIR as
//                                                one batch (a multi-file save), after the
//                                                program's start with its plug-ins
// The saving mode prints "ms_per_file=X" (the saves alone); the benchmark times
// the whole process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/QVAsset.h"
#include "bench/BenchApp.h"
#include "bench/BenchCaptionRoad.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"

namespace {
using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Entry(Bytes& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutU16(out, tag);
    PutU16(out, type);
    PutU32(out, count);
    PutU32(out, value);
}

// A little-endian gray TIFF: header, IFD0, one strip of pixels, an old caption.
Bytes Tiff(uint32_t side, int index) {
    const std::string caption = "old caption " + std::to_string(index);
    Bytes iim = {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 120, 0, uint8_t(caption.size())};
    iim.insert(iim.end(), caption.begin(), caption.end());
    if (iim.size() % 2) iim.push_back(0);
    constexpr uint16_t kEntries = 9;
    const uint32_t ifdSize = 2 + kEntries * 12 + 4;
    const uint32_t iimAt = 8 + ifdSize;
    const uint32_t pixelsAt = iimAt + uint32_t(iim.size());
    const uint32_t pixels = side * side;
    Bytes out = {'I', 'I', 42, 0};
    PutU32(out, 8);
    PutU16(out, kEntries);
    Entry(out, 256, 4, 1, side);
    Entry(out, 257, 4, 1, side);
    Entry(out, 258, 3, 1, 8);
    Entry(out, 259, 3, 1, 1);
    Entry(out, 262, 3, 1, 1);
    Entry(out, 273, 4, 1, pixelsAt);
    Entry(out, 278, 4, 1, side);
    Entry(out, 279, 4, 1, pixels);
    Entry(out, 33723, 7, uint32_t(iim.size()), iimAt);
    PutU32(out, 0);
    out.insert(out.end(), iim.begin(), iim.end());
    out.resize(out.size() + pixels);
    for (size_t i = pixelsAt; i < out.size(); ++i) out[i] = uint8_t(i * 7 + index);
    return out;
}

int Generate(const QString& dir, int count, int megabytes) {
    QDir().mkpath(dir);
    uint32_t side = 1;
    while (uint64_t(side) * side < uint64_t(megabytes) << 20) side += 16;
    for (int i = 0; i < count; ++i) {
        QFile file(dir + QString::asprintf("/tiff%03d.tif", i));
        const Bytes bytes = Tiff(side, i);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
                qint64(bytes.size()))
            return 1;
    }
    return 0;
}

int Caption(const QString& dir, const QString& text) {
    return BenchSaveCaptions(dir, QDir(dir).entryList(QDir::Files), text);
}
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--generate" && argc == 5) {
        QCoreApplication app(argc, argv);
        return Generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == "--batch" && (argc == 3 || argc == 4)) {
        // The program's start with its plug-ins, then the saves.
        BenchApp app(argc, argv);
        if (!app.IsReady()) return 1;
        return Caption(QString::fromLocal8Bit(argv[2]),
                       argc == 4 ? QString::fromLocal8Bit(argv[3])
                                 : QStringLiteral("Bench caption written by the benchmark"));
    }
    std::fprintf(stderr, "usage: see the head of tiff_caption_bench.cpp\n");
    return 2;
}
