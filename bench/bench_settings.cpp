// Prepares a user's settings for the benchmarks that start the program:
//
//   bench_settings --pref FILE KEY VALUE        sets an integer preference in the
//                                               program's preference file FILE
//   bench_settings --descriptions FOLDER COUNT  stores COUNT descriptions in
//                                               FOLDER, in subfolders of 100 as a
//                                               desk files them
//   bench_settings --description FILE CAPTION   stores one description in FILE
//                                               whose only field is the caption,
//                                               replacing what a picture holds

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/QVClipboard.h"
#include "editor/QVClipboardFile.h"
#include "editor/QVPopupItem.h"
#include "nimb/NimbPrefSpace.h"

namespace {
constexpr int kPerFolder = 100;
constexpr int32_t kRecord = 2;
constexpr int32_t kDatasetCaption = 120;
constexpr int32_t kDatasetCity = 90;
constexpr int32_t kDatasetByline = 80;

QVClipboard::Entry Text(int32_t dataset, const QString& text) {
    QVClipboard::Entry entry;
    entry.record = kRecord;
    entry.dataset = dataset;
    entry.insertMode = QVClipboard::kModeReplace;
    entry.kind = QVPopupItem::kKindText;
    entry.text = text;
    return entry;
}

int Store(const QString& path, const QVClipboard::Contents& contents) {
    QFile file(path);
    const QByteArray bytes = QVClipboardFile::Write(contents);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

int Descriptions(const QString& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const QString sub = QStringLiteral("%1/Assignments %2").arg(folder).arg(i / kPerFolder + 1);
        if (!QDir().mkpath(sub)) return 1;
        QVClipboard::Contents contents;
        contents.description = QStringLiteral("Assignment %1").arg(i);
        contents.entries = {
            Text(kDatasetCaption,
                 QStringLiteral("Harbour festival, day %1: boats and lights").arg(i)),
            Text(kDatasetCity, QStringLiteral("Bonn")),
            Text(kDatasetByline, QStringLiteral("Ana Example")),
        };
        if (Store(QStringLiteral("%1/Assignment %2").arg(sub).arg(i, 4, 10, QLatin1Char('0')),
                  contents) != 0)
            return 1;
    }
    return 0;
}

// What a batch insert writes then matches the caption the save lines write.
int CaptionDescription(const QString& path, const QString& caption) {
    QVClipboard::Contents contents;
    contents.description = caption;
    contents.entries = {Text(kDatasetCaption, caption)};
    return Store(path, contents);
}

int Pref(const QString& file, const char* key, int32_t value) {
    NimbPrefSpace prefs;
    prefs.SetPath(file);
    (void)prefs.Load();  // a missing file is an empty store
    prefs.SetInt(key, value);
    return prefs.Save() == kNoErr ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--pref" && argc == 5) {
        QDir().mkpath(QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath());
        return Pref(QString::fromLocal8Bit(argv[2]), argv[3], std::atoi(argv[4]));
    }
    if (mode == "--descriptions" && argc == 4)
        return Descriptions(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (mode == "--description" && argc == 4) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return CaptionDescription(path, QString::fromLocal8Bit(argv[3]));
    }
    std::fprintf(stderr, "usage: see the head of bench_settings.cpp\n");
    return 2;
}
