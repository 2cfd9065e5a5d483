// Reads the captions of a folder of JPEGs the way a gallery does (a folder
// asset handler lists it, every asset's supplier reads its caption), and
// makes the captioned JPEGs the caption, thumbnail and gallery benchmarks read.
//
//   assets_bench --generate DIR COUNT WIDTH HEIGHT   make COUNT captioned JPEGs in DIR
//   assets_bench --captions DIR                      read every caption of DIR,
//                                                    after the program's start
// The reading mode prints "ms_per_file=X" (the read alone) on standard output
// and what it read on standard error, so a run that read nothing cannot pass
// for a fast one; the benchmark times the whole process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVFolderAssetHandler.h"
#include "bench/BenchApp.h"
#include "bench/BenchJpeg.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"

namespace {
using Bytes = std::vector<uint8_t>;
// Distinct pictures; the files cycle through them with different captions.
constexpr int kBasePictures = 6;
constexpr int kQuality = 85;
// Largest picture the generator makes (a sanity bound on its arguments).
constexpr int kMaxSide = 10000;

// Smooth shading with a little noise: compresses like a photograph, neither
// like a flat test card nor like pure noise.
Bytes Encode(int width, int height, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    return BenchEncodeJpeg(width, height, kQuality, [&](uint32_t y, Bytes& row) {
        for (size_t x = 0; x < size_t(width); ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = state >> 28;
            row[x * 3] = uint8_t((x * 255 / size_t(width)) + noise + seed * 40);
            row[x * 3 + 1] = uint8_t((y * 255 / uint32_t(height)) + noise);
            row[x * 3 + 2] = uint8_t(((x + y) / 16) % 64 + noise * 2 + 96);
        }
    });
}

void PutSegment(Bytes& out, uint16_t marker, const Bytes& data) {
    out.push_back(uint8_t(marker >> 8));
    out.push_back(uint8_t(marker));
    out.push_back(uint8_t((data.size() + 2) >> 8));
    out.push_back(uint8_t(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
}

void PutDataset(Bytes& out, uint8_t dataset, const std::string& value) {
    for (uint8_t byte :
         {uint8_t(0x1C), uint8_t(2), dataset, uint8_t(value.size() >> 8), uint8_t(value.size())})
        out.push_back(byte);
    out.insert(out.end(), value.begin(), value.end());
}

std::string CaptionFor(int index) {
    return "Caption of bench picture " + std::to_string(index) +
           ": a harbour at dusk, boats moored along the quay, lights coming on in the town.";
}

// A camera-like head (Exif, a small XMP packet) and a caption block with
// the record version, a headline, keywords and the caption.
Bytes WithCaption(const Bytes& picture, int index) {
    Bytes out = {0xFF, 0xD8};
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    exif.resize(exif.size() + 6000, 0);
    PutSegment(out, 0xFFE1, exif);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    PutSegment(out, 0xFFE1, Bytes(xmp.begin(), xmp.end()));

    Bytes iim = {0x1C, 2, 0, 0, 2, 0, 4};
    PutDataset(iim, 105, "Harbour " + std::to_string(index));
    PutDataset(iim, 25, "harbour");
    PutDataset(iim, 25, "dusk");
    PutDataset(iim, 120, CaptionFor(index));
    Bytes irb = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o',  'p',  ' ', '3',
                 '.', '0', 0,   '8', 'B', 'I', 'M', 0x04, 0x04, 0,   0};
    for (int shift = 24; shift >= 0; shift -= 8) irb.push_back(uint8_t(iim.size() >> shift));
    irb.insert(irb.end(), iim.begin(), iim.end());
    if (irb.size() % 2) irb.push_back(0);
    PutSegment(out, 0xFFED, irb);
    // the picture without its own SOI (its JFIF header stays)
    out.insert(out.end(), picture.begin() + 2, picture.end());
    return out;
}

bool WriteFile(const QString& path, const Bytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size()) &&
           file.flush();
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int Generate(const QString& folder, int count, int width, int height) {
    if (count <= 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        std::fprintf(stderr, "bad count or size\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) return 1;
    std::vector<Bytes> pictures;
    for (int i = 0; i < kBasePictures; ++i)
        pictures.push_back(Encode(width, height, uint32_t(i + 1)));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench-%04d.jpg", i);
        if (!WriteFile(folder + "/" + name, WithCaption(pictures[size_t(i % kBasePictures)], i))) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}

int Captions(const QString& folder) {
    const auto start = std::chrono::steady_clock::now();
    auto* handler = new QVFolderAssetHandler();
    handler->InitWithFolder(MakeNimb<NimbFile>(folder));
    handler->Retain();
    handler->Update();
    const int32_t count = handler->GetCount();
    int32_t captions = 0;
    int32_t expected = 0;
    for (int32_t i = 0; i < count; ++i) {
        QVAsset* asset = handler->GetItem(i);
        QVAssetSupplier* supplier = asset ? asset->GetSupplier() : nullptr;
        QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
        // The status mark a gallery cell shows comes from the same read.
        if (supplier && supplier->GetCaptionStatus() == QVCaptionStatus::kNone) continue;
        if (!record || record->GetCaption().isEmpty()) continue;
        ++captions;
        // The generated names carry the index the caption was made from.
        const QString name = asset->GetName();
        const int index = name.mid(6, 4).toInt();
        if (record->GetCaption() == QString::fromStdString(CaptionFor(index))) ++expected;
    }
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    (void)handler->Release();
    std::fprintf(stderr, "assets %d, captions %d, as generated %d\n", int(count), int(captions),
                 int(expected));
    if (count == 0 || captions != count) return 1;
    std::printf("ms_per_file=%.3f\n", ms / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--generate" && argc == 6) {
        QCoreApplication app(argc, argv);
        return Generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]));
    }
    if (mode == "--captions" && argc == 3) {
        // The program's start with its plug-ins, then the read.
        BenchApp app(argc, argv);
        return app.IsReady() ? Captions(QString::fromLocal8Bit(argv[2])) : 1;
    }
    std::fprintf(stderr, "usage: %s --generate DIR COUNT WIDTH HEIGHT | --captions DIR\n", argv[0]);
    return 2;
}
