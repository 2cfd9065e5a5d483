// libFuzzer harness: reads arbitrary bytes as a picture file through the XMP
// toolkit's file handlers the way the program reads a caption (the XMP-only
// and the reconciling handler, then the program's own packet scan), named as
// the JPEG, TIFF, PNG or Photoshop file its first bytes say; the JPEG
// handler puts Extended XMP together. Then writes a packet into it as a save
// does: a refused write leaves the file byte for byte, a write that changed
// the file must read back with the packet's property.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "assets/QVXmpBridge.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVPaddedCarriers.h"

namespace {
QTemporaryDir* gDir = nullptr;
QVXmpPtr gPut;

constexpr std::string_view kMark = "QVXmpFileFuzzMark";

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "XmpFileFuzz: %s\n", what);
    std::abort();
}

// The name a picture of these bytes would have, so the handler that reads
// it is the one the program's files meet.
QString NameFor(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8")) return QStringLiteral("picture.jpg");
    if (bytes.starts_with("II") || bytes.starts_with("MM")) return QStringLiteral("picture.tif");
    if (bytes.starts_with("\x89PNG")) return QStringLiteral("picture.png");
    if (bytes.starts_with("8BPS")) return QStringLiteral("picture.psd");
    return QStringLiteral("picture.jpg");
}

QByteArray ReadBack(const QString& path) {
    QFile file(path);
    Check(file.open(QIODevice::ReadOnly), "the picture cannot be read again");
    return file.readAll();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    gDir = new QTemporaryDir();
    if (!gDir->isValid()) return 1;
    std::atexit([] { QDir(gDir->path()).removeRecursively(); });
    if (!InitXmpToolkit()) return 1;
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"" +
        std::string(kMark) + "\"/></rdf:RDF></x:xmpmeta>";
    gPut = ParseXmpStream(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
    return gPut ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPaddedCarriers::Bytes padded;
    if (QVPaddedCarriers::FromCompactPastCaps(std::span<const uint8_t>(data, size), padded)) {
        data = padded.data();
        size = padded.size();
    }
    const std::string_view view(reinterpret_cast<const char*>(data), size);
    const QByteArray bytes(view.data(), qsizetype(view.size()));
    const QString path = gDir->filePath(NameFor(view));
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "no picture file");
        Check(file.write(bytes) == bytes.size(), "the picture cannot be written");
    }
    const NimbFile picture(path);
    (void)GetXmpFileFormat(&picture);
    for (int32_t mode : {kXmpReadOnlyXmp, kXmpReadReconciled}) {
        QVXmpPtr read = ReadXmpFromFile(&picture, mode);
        if (read) (void)SerializeXmp(read.get());
    }
    const NimbErr err = WriteXmpToFile(gPut.get(), &picture, 0, 0);
    const QByteArray after = ReadBack(path);
    if (err != kNoErr) {
        Check(after == bytes, "a refused write changed the picture");
    } else if (after != bytes) {
        QVXmpPtr again = ReadXmpFromFile(&picture, kXmpReadOnlyXmp);
        Check(again && SerializeXmp(again.get()).contains(kMark.data()),
              "a written picture does not read back the packet");
    }
    QFile::remove(path);
    return 0;
}
