// Makes the JPEGs of the save benchmarks (bench/save.sh, bench/xmp.sh). Its
// timing modes time inside the process, below the asset and supplier road:
// for looking at the header writer alone, never for a line beside whole
// processes of other programs.
//
//   jpeg_caption_bench --generate DIR COUNT   make COUNT JPEGs of 2-5 MB in DIR
//   jpeg_caption_bench --caption DIR          save a caption into every *.jpg of DIR
//   jpeg_caption_bench --copy FROM TO         copy every *.jpg, flushing file and folder
// The timing modes print "ms_per_file=X".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchJpeg.h"
#include "formats/CJFIFHeader.h"

namespace {
using Bytes = std::vector<uint8_t>;
// Distinct pictures; the files cycle through them with different metadata.
constexpr int kBasePictures = 12;

// The generator's state is captured by reference and runs on from row to row, so the noise depends
// on the seed and on the order in which rows are asked for. Each row is filled to whatever size it
// arrives with.
Bytes Encode(int width, int height, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    return BenchEncodeJpeg(width, height, 92, [&](uint32_t y, Bytes& row) {
        for (size_t i = 0; i < row.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // A slanting ramp plus noise from the top five bits (0 to 31), since the low bits of
            // such a generator repeat after short periods. With i = 100 and y = 20 the ramp gives
            // 40 and the byte lands between 40 and 71; larger sums wrap at 256.
            row[i] = uint8_t((i * 3 + y) / 8 + (state >> 27));
        }
    });
}

// Appends marker, length and data, both numbers high byte first. The length counts its own two
// bytes but not the marker, so data may hold at most 65,533 bytes. The shortest Exif block here,
// 8,020 bytes, gets the length 8,022, written 0x1F 0x56.
void PutSegment(Bytes& out, uint16_t marker, const Bytes& data) {
    out.push_back(uint8_t(marker >> 8));
    out.push_back(uint8_t(marker));
    out.push_back(uint8_t((data.size() + 2) >> 8));
    out.push_back(uint8_t(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
}

// A camera-like head: Exif, an XMP packet and an old caption block.
Bytes WithMetadata(const Bytes& picture, int index) {
    Bytes out = {0xFF, 0xD8};
    // A big-endian TIFF header whose directory, at offset 8, has no entries and no successor; what
    // follows is zero padding.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    // Seven sizes against twelve pictures: the pairing of picture and Exif size first repeats
    // after 84 files.
    exif.resize(exif.size() + 8000 + size_t(index % 7) * 100, 0);
    PutSegment(out, 0xFFE1, exif);
    // The NUL is added as a char because a string literal would be cut off at it.
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    PutSegment(out, 0xFFE1, Bytes(xmp.begin(), xmp.end()));
    const std::string caption = "old caption " + std::to_string(index);
    // One resource, 0x0404, with an empty name and a four-byte size, holding a single caption
    // dataset (2:120). The size is the five dataset header bytes plus the text: "old caption 0"
    // has 13 characters, so 18. Just the low size byte is filled, which is enough for these short
    // texts.
    Bytes irb = {'P',
                 'h',
                 'o',
                 't',
                 'o',
                 's',
                 'h',
                 'o',
                 'p',
                 ' ',
                 '3',
                 '.',
                 '0',
                 0,
                 '8',
                 'B',
                 'I',
                 'M',
                 0x04,
                 0x04,
                 0,
                 0,
                 0,
                 0,
                 0,
                 uint8_t(caption.size() + 5),
                 0x1C,
                 2,
                 120,
                 0,
                 uint8_t(caption.size())};
    irb.insert(irb.end(), caption.begin(), caption.end());
    // Resource data is padded to an even length, and the pad is not counted in its size. Testing
    // the whole block works because the 26 bytes before the data are even in number.
    if (irb.size() % 2) irb.push_back(0);
    PutSegment(out, 0xFFED, irb);
    // the picture without its own SOI (it has its JFIF header; keep it)
    out.insert(out.end(), picture.begin() + 2, picture.end());
    return out;
}

bool WriteFile(const QString& path, const Bytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size());
}

// Sorted by name and not recursive. A missing folder gives an empty list just as an empty one
// does, and both timing modes then return 1.
QStringList JpegFiles(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList({"*.jpg"}, QDir::Files, QDir::Name)) {
        files << info.absoluteFilePath();
    }
    return files;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// All twelve pictures are encoded first and kept in memory, whatever the count; the files then
// differ by the metadata put around them. A folder that could not be made shows up as the first
// failed write. Files with higher numbers from an earlier run stay in place.
int Generate(const QString& folder, int count) {
    QDir().mkpath(folder);
    std::vector<Bytes> pictures;
    for (int i = 0; i < kBasePictures; ++i) {
        // 2,600 to 4,030 pixels wide: 2 to 5 MB at this quality and noise
        const int width = 2600 + (i * 130);
        pictures.push_back(Encode(width, width * 2 / 3, uint32_t(i + 1)));
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench-%04d.jpg", i);
        if (!WriteFile(folder + "/" + name, WithMetadata(pictures[size_t(i % kBasePictures)], i))) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}

int Caption(const QString& folder) {
    const QStringList files = JpegFiles(folder);
    if (files.isEmpty()) return 1;
    const std::string caption = "Bench caption written by the benchmark";
    QVSaveRequest request;
    request.iptcAction = kSaveActionWrite;
    // Two datasets: the record version (2:00) with the two-byte value 4, then the caption (2:120).
    // The length's high byte is fixed at 0, so the text must stay below 256 bytes; it has 38.
    Bytes iim = {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 120, 0, uint8_t(caption.size())};
    iim.insert(iim.end(), caption.begin(), caption.end());
    request.iptcStream = iim;
    // The clock starts after the listing and the building of the request, so just the saves are
    // timed. The first error ends the run without a figure.
    const auto start = std::chrono::steady_clock::now();
    for (const QString& file : files) {
        if (NimbErr err = CJFIFHeader::SaveWithRequest(NimbFile(file), request); err != kNoErr) {
            std::fprintf(stderr, "%s: error %d\n", qPrintable(file), int(err));
            return 1;
        }
    }
    std::printf("ms_per_file=%.2f\n",
                Milliseconds(std::chrono::steady_clock::now() - start) / files.size());
    return 0;
}

// The folder descriptor stays the caller's, to be closed there. A failed copy leaves its partial
// target behind.
bool CopyDurably(const QString& from, const QString& to, int folderFd) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    const int out =
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0 && ::fstat(in, &st) == 0;
    off_t left = ok ? st.st_size : 0;
    while (ok && left > 0) {
        // Null offsets make both descriptors' own positions advance, so a call that copies less
        // than asked is carried on by the next round.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        // Zero means the source ended before the size read at the start; counting it as failure
        // also keeps the loop from running forever.
        ok = n > 0;
        left -= n > 0 ? n : 0;
    }
    // The file's data goes to disk before the folder entry that names it. An empty file skips the
    // loop but is still flushed.
    ok = ok && ::fsync(out) == 0 && ::fsync(folderFd) == 0;
    if (out >= 0) ::close(out);
    ::close(in);
    return ok;
}

// FROM and TO must be different folders, because opening a target truncates it before the source's
// size is read.
int Copy(const QString& from, const QString& to) {
    const QStringList files = JpegFiles(from);
    if (files.isEmpty() || !QDir().mkpath(to)) return 1;
    // Opened once ahead of the clock, so each file pays for the folder's flush but not for its
    // opening.
    const int folderFd =
        ::open(QFile::encodeName(to).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (const QString& file : files) {
        if (!CopyDurably(file, to + "/" + QFileInfo(file).fileName(), folderFd)) {
            ::close(folderFd);
            return 1;
        }
    }
    std::printf("ms_per_file=%.2f\n",
                Milliseconds(std::chrono::steady_clock::now() - start) / files.size());
    ::close(folderFd);
    return 0;
}
}  // namespace

// Each mode needs its exact number of arguments, or the usage text and 2 follow; 1 means the work
// itself failed. A COUNT that is not a number reads as 0 and writes no files.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--generate" && argc == 4)
        return Generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (mode == "--caption" && argc == 3) return Caption(QString::fromLocal8Bit(argv[2]));
    if (mode == "--copy" && argc == 4)
        return Copy(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: %s --generate DIR COUNT | --caption DIR | --copy FROM TO\n",
                 argv[0]);
    return 2;
}
