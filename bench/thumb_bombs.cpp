// Writes the folder of the thumbnail-bomb gallery benchmark (bench/gallery_bombs.sh):
//
//   thumb_bombs FOLDER COUNT
//
// one real picture first ("000-harbour.jpg", 4000 x 3000, the one a user
// opens while the thumbnails are made), then COUNT thumbnail bombs of mixed
// kinds, small files whose decoding would take gigabytes: a progressive JPEG
// claiming 30,000 x 30,000 pixels, a 16-bit PNG of 10,000 x 10,000, a TIFF
// of 65,535 samples a pixel, a deflate TIFF of 10,950 x 10,950, a Photoshop
// document whose thumbnail is a progressive JPEG claiming 16,000 x 16,000,
// one claiming 30,000 x 30,000 without a thumbnail, and a progressive JPEG
// of 4,000 x 3,000 followed by 20,000 empty scans. Prints "bombs=COUNT".

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/QVPictureFixtures.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A Photoshop document claiming `side` x `side` pixels, its composite left out.
QByteArray ClaimingPsd(int side, const QByteArray& thumbnail) {
    QByteArray document = QVPictureFixtures::Psd(QSize(1, 1), Qt::gray, thumbnail);
    for (int at : {14, 18}) {
        for (int i = 0; i < 4; ++i) document[at + i] = char(uint32_t(side) >> (24 - 8 * i));
    }
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    if (!QDir().mkpath(folder) || count <= 0) return 1;
    struct Kind {
        const char* suffix;
        QByteArray bytes;
    };
    const std::vector<Kind> kinds = {
        {"jpg", QVPictureFixtures::ClaimedProgressiveJpeg(QSize(30000, 30000))},
        {"png", QVPictureFixtures::DeepPng(10000)},
        {"tif", QVPictureFixtures::ManySamplesTiff()},
        {"tiff", QVPictureFixtures::DeflateTiff(QSize(10950, 10950))},
        {"psd", ClaimingPsd(16000, QVPictureFixtures::ClaimedProgressiveJpeg(QSize(16000, 16000)))},
        {"psb.psd", ClaimingPsd(30000, {})},
        {"scans.jpg", QVPictureFixtures::EmptyScansJpeg(QSize(4000, 3000), 20000)},
    };
    if (!Write(folder + "/000-harbour.jpg", QVPictureFixtures::Jpeg(QSize(4000, 3000), false)))
        return 1;
    for (int i = 0; i < count; ++i) {
        const Kind& kind = kinds[size_t(i) % kinds.size()];
        const QString name = QString::asprintf("bomb-%03d.%s", i, kind.suffix);
        if (kind.bytes.isEmpty() || !Write(folder + '/' + name, kind.bytes)) return 1;
    }
    std::printf("bombs=%d\n", count);
    return 0;
}
