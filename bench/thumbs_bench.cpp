// Thumbnails of every *.jpg of a folder through the gallery's worker pool (the
// code a gallery uses to decode thumbnails off its window's thread):
//
//   thumbs_bench DIR BOX WORKERS [OUT_DIR]
//
// WORKERS threads fit each picture into BOX x BOX; with OUT_DIR each thumbnail
// is written there as JPEG (as the peers write theirs). Prints "thumbnails=N"
// on standard output (N must be the file count, or the run did not do the
// work); the caller times the whole process, the program's start included.

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "assets/QVThumbnailWorkers.h"
#include "bench/BenchApp.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s DIR BOX WORKERS [OUT_DIR]\n", argv[0]);
        return 2;
    }
    // The program's start, as the gallery's pool runs inside it.
    BenchApp app(argc, argv);
    if (!app.IsReady()) return 1;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int box = std::atoi(argv[2]);
    const int workers = std::atoi(argv[3]);
    const QString out = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QFileInfoList files = folder.entryInfoList({"*.jpg"}, QDir::Files, QDir::Name);
    if (files.isEmpty() || box <= 0) return 1;

    int made = 0;
    int left = int(files.size());
    int failed = 0;
    QHash<QVThumbnailWorkers::JobId, QString> names;
    QVThumbnailWorkers pool(
        workers, [&](QVThumbnailWorkers::JobId id, const QImage& picture, NimbErr err) {
            if (err != kNoErr || picture.isNull()) {
                ++failed;
            } else if (std::max(picture.width(), picture.height()) != box) {
                std::fprintf(stderr, "thumbnail %d x %d\n", picture.width(), picture.height());
                ++failed;
            } else {
                ++made;
                if (!out.isEmpty()) {
                    const QString path = out + '/' + names.value(id) + ".jpg";
                    if (!picture.convertToFormat(QImage::Format_RGB888).save(path, "JPEG", 75))
                        ++failed;
                }
            }
            // exit, not quit: quit first asks every window to close, and the
            // program's windows may decline, which would leave the run waiting.
            if (--left == 0) QCoreApplication::exit(0);
        });
    for (const QFileInfo& info : files)
        names.insert(pool.Submit(info.filePath(), QSize(box, box)), info.completeBaseName());
    QCoreApplication::exec();
    std::printf("thumbnails=%d\n", made);
    std::fprintf(stderr, "workers %d, thumbnails %d, failed %d\n", pool.GetWorkerCount(), made,
                 failed);
    return failed == 0 ? 0 : 1;
}
