// Reads pictures padded past the caps of the program's walks (tests/support/
// QVPaddedCarriers.h) as the desk reads a picture it lists: the caption
// through the asset and its supplier (the XMP check, then the toolkit), and
// the thumbnail through the decode budget. Past a cap each is refused
// unread; inside the caps the toolkit walks every structure.
//
//   xmp_padded_bench --write FOLDER     writes every carrier into FOLDER
//   xmp_padded_bench --read FILE        reads one (the program's start with
//                                       its plug-ins first) and prints
//                                       "xmp=read|left-out thumb=CODE ms=X"
//   xmp_padded_bench --table FOLDER     --read of every carrier of FOLDER in
//                                       its own process: one row each with the
//                                       outcome, the read's time and the
//                                       process's peak memory, then
//                                       "slowest_ms=X form=NAME peak_mb=M"
// The time is the read's alone, wall clock; the peak is the whole process's
// (the program's start included, the row "plain.jpg" shows that much).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVThumbnailWorkers.h"
#include "bench/BenchApp.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using QVPaddedCarriers::Bytes;
using QVPaddedCarriers::Padded;
using QVPaddedCarriers::Padding;

struct Carrier {
    std::string name;
    Bytes bytes;
};

std::vector<Carrier> Carriers() {
    const std::string deep = QVXmpCrashForms::DeepPacket(QVXmpCrashForms::kCrashLevels);
    const std::string wide = QVXmpCrashForms::ShapePacket(QVXmpCrashForms::Shape::kFieldsInItems, 1,
                                                          50000, "Wide caption");
    const std::string sound = QVXmpBombs::PlainPacket("Sound caption");
    const uint32_t segments = QVXmpPacketCheck::kMaxJpegSegments;
    const uint32_t chunks = QVXmpPacketCheck::kMaxPngChunks;
    const uint32_t resources = QVXmpPacketCheck::kMaxPsdResources;
    const auto fill = uint32_t(QVXmpPacketCheck::kMaxFillBytes);
    const auto jpeg = [](std::string_view packet) {
        return QVXmpBombs::JpegWithExtendedXmp(packet);
    };
    const QByteArray scans = QVPictureFixtures::EmptyScansJpeg(QSize(640, 480), 91);
    const Bytes manyScans(scans.begin(), scans.end());
    std::vector<Carrier> out = {{"plain.jpg", QVXmpBombs::JpegWithXmp(sound)}};
    for (const auto& [packetName, packet] : {std::pair{"deep", &deep}, std::pair{"wide", &wide}}) {
        const std::string tail = std::string("-") + packetName;
        out.push_back({"fill-past-cap" + tail + ".jpg",
                       Padded(Padding::kFillBytes, fill + 1, jpeg(*packet))});
        out.push_back({"segments-past-cap" + tail + ".jpg",
                       Padded(Padding::kEmptySegments, segments, jpeg(*packet))});
        out.push_back({"chunks-past-cap" + tail + ".png",
                       Padded(Padding::kEmptyChunks, chunks, QVXmpBombs::PngWithXmp(*packet))});
        out.push_back(
            {"resources-past-cap" + tail + ".psd",
             Padded(Padding::kEmptyResources, resources + 1, QVXmpBombs::PsdWithXmp(*packet))});
    }
    // The decode estimate's hole: 1,025 segments after the frame of a
    // progressive JPEG of 101 scans.
    out.push_back(
        {"frame-then-1025-segments.jpg", Padded(Padding::kSegmentsAfterFrame, 1025, manyScans)});
    // Accepted inside the caps: the toolkit walks every structure.
    constexpr uint32_t kOwn = 20;  // what the pictures hold of their own
    out.push_back({"fill-at-cap-sound.jpg", Padded(Padding::kFillBytes, fill, jpeg(sound))});
    out.push_back({"segments-under-cap-sound.jpg",
                   Padded(Padding::kEmptySegments, segments - kOwn, jpeg(sound))});
    out.push_back({"chunks-under-cap-sound.png",
                   Padded(Padding::kEmptyChunks, chunks - kOwn, QVXmpBombs::PngWithXmp(sound))});
    out.push_back(
        {"resources-under-cap-sound.psd",
         Padded(Padding::kEmptyResources, resources - kOwn, QVXmpBombs::PsdWithXmp(sound))});
    return out;
}

int Write(const QString& folder) {
    if (!QDir().mkpath(folder)) return 1;
    for (const Carrier& carrier : Carriers()) {
        QFile file(QDir(folder).filePath(QString::fromStdString(carrier.name)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(carrier.bytes.data()),
                       qint64(carrier.bytes.size())) != qint64(carrier.bytes.size()))
            return 1;
    }
    return 0;
}

std::atomic<int> gLeftOut{0};
QtMessageHandler gDefault = nullptr;

void CountLeftOut(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("XMP left out"))) ++gLeftOut;
    if (gDefault) gDefault(type, context, text);
}

int Read(int argc, char** argv) {
    BenchApp app(argc, argv);
    if (!app.IsReady()) return 1;
    const QString path = QString::fromLocal8Bit(argv[2]);
    gDefault = qInstallMessageHandler(&CountLeftOut);
    QElapsedTimer timer;
    timer.start();
    QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    if (!asset) return 1;
    asset->Retain();
    const bool record = asset->GetAnpaInfo() != nullptr;
    QImage thumbnail;
    const NimbErr thumb = QVThumbnailWorkers::DecodeFitted(path, QSize(114, 114), thumbnail);
    const qint64 ms = timer.elapsed();
    (void)asset->Release();
    std::printf("xmp=%s thumb=%d ms=%lld\n",
                !record        ? "none"
                : gLeftOut > 0 ? "left-out"
                               : "read",
                int(thumb), static_cast<long long>(ms));
    return 0;
}

// Runs --read of `file` in its own process; its printed line and peak.
bool ReadInChild(const char* self, const std::string& file, std::string& outLine, long& outPeakKb) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The program's own notes (plug-ins loaded, XMP left out) are not the table's.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, 2);
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl(self, self, "--read", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) outLine.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    outPeakKb = usage.ru_maxrss;
    while (!outLine.empty() && outLine.back() == '\n') outLine.pop_back();
    return true;
}

int Table(const char* self, const QString& folder) {
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    if (names.isEmpty()) return 1;
    long slowestMs = -1;
    long peakKb = 0;
    std::string slowest;
    std::printf("%-36s %-10s %-10s %8s %9s %9s\n", "form", "xmp", "thumb", "size_kb", "read_ms",
                "peak_mb");
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        std::string line;
        long kb = 0;
        if (!ReadInChild(self, QFile::encodeName(path).toStdString(), line, kb)) {
            std::fprintf(stderr, "reading %s failed\n", qPrintable(name));
            return 1;
        }
        char xmp[32] = {};
        int thumb = 0;
        long ms = 0;
        if (std::sscanf(line.c_str(), "xmp=%31s thumb=%d ms=%ld", xmp, &thumb, &ms) != 3) return 1;
        std::printf("%-36s %-10s %-10s %8lld %9ld %9.0f\n", qPrintable(name), xmp,
                    thumb == 0 ? "drawn" : "refused",
                    static_cast<long long>(QFileInfo(path).size() / 1024), ms, double(kb) / 1024);
        if (ms > slowestMs) {
            slowestMs = ms;
            slowest = name.toStdString();
        }
        peakKb = std::max(peakKb, kb);
    }
    std::printf("slowest_ms=%ld form=%s peak_mb=%.0f\n", slowestMs, slowest.c_str(),
                double(peakKb) / 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && mode == "--write") return Write(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && mode == "--read") return Read(argc, argv);
    if (argc == 3 && mode == "--table") return Table(argv[0], QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: see the head of xmp_padded_bench.cpp\n");
    return 2;
}
