// libFuzzer harness: reads arbitrary bytes as the thumbnail record kept
// beside a picture, from its file in the cache folder as the program reads
// it. A record that gives a picture must write a record that reads back as
// the same picture and the same bytes.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "assets/QVThumbnailMgr.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPixMap.h"

namespace {
QTemporaryDir* gDir = nullptr;
NimbFile* gPicture = nullptr;
QVThumbnailMgr* gManager = nullptr;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "ThumbnailRecordFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    gDir = new QTemporaryDir();
    if (!gDir->isValid()) return 1;
    std::atexit([] { QDir(gDir->path()).removeRecursively(); });
    const QString picture = gDir->filePath(QStringLiteral("photo.jpg"));
    QFile file(picture);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    gPicture = new NimbFile(picture);
    gManager = new QVThumbnailMgr();
    // The first read makes the cache folder.
    NimbPtr<NimbPixMap> none;
    return gManager->ReadCachedThumbnail(gPicture, none) == kErrFileNotFound ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile record(QVThumbnailMgr::GetCacheFilePath(gPicture));
        Check(record.open(QIODevice::WriteOnly | QIODevice::Truncate), "no record file");
        Check(record.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
              "the record file cannot be written");
    }
    NimbPtr<NimbPixMap> picture;
    Check(gManager->ReadCachedThumbnail(gPicture, picture) == kNoErr, "a record file fails");
    if (!picture) return 0;
    const QByteArray written = gManager->PictureToStream(picture.get());
    Check(!written.isEmpty(), "a picture read gives no record");
    NimbPtr<NimbPixMap> again = gManager->PictureFromStream(written);
    Check(again && again->GetImage() == picture->GetImage(), "a picture changed in a round trip");
    Check(gManager->PictureToStream(again.get()) == written, "a record changed in a round trip");
    return 0;
}
