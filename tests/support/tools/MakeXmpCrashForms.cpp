// Writes the seven pictures whose XMP once reached the toolkit's parse past
// the XMP check into a folder, for a benchmark, fuzzing seeds or a look by
// hand; with LEVELS also the files that reached the toolkit past the
// program's own reading of their format (a GIF whose packet has no mark, a
// GIF whose packet passes the byte cap, a UCF zip claiming 3 GiB, also under
// a picture's name):
//
//   make_xmp_crash_forms FOLDER [LEVELS]          packets LEVELS deep (200,000)
//   make_xmp_crash_forms FOLDER --packet FILE     the packet FILE holds
//   make_xmp_crash_forms FOLDER --caps COUNT      the forms of the property caps
//                                                 instead, COUNT packets at them
//
// It prints the paths written.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <string>

#include "tests/support/QVFormatForms.h"
#include "tests/support/QVXmpCrashForms.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[2] == "--caps") {
        bool counted = false;
        const int count = args[3].toInt(&counted);
        const QStringList written =
            counted && count >= 0 ? QVXmpCrashForms::WriteCapForms(args[1], count) : QStringList();
        for (const QString& path : written) std::printf("%s\n", qPrintable(path));
        return written.isEmpty() ? 1 : 0;
    }
    std::string packet;
    int levels = 0;
    bool ok = args.size() == 2 || args.size() == 3 || (args.size() == 4 && args[2] == "--packet");
    if (ok && args.size() == 4) {
        QFile file(args[3]);
        ok = file.open(QIODevice::ReadOnly);
        packet = file.readAll().toStdString();
    } else if (ok) {
        levels = args.size() == 3 ? args[2].toInt(&ok) : QVXmpCrashForms::kCrashLevels;
        ok = ok && levels > 0;
        if (ok) packet = QVXmpCrashForms::DeepPacket(levels);
    }
    if (!ok) {
        std::fprintf(stderr, "usage: make_xmp_crash_forms FOLDER [LEVELS | --packet FILE]\n");
        return 2;
    }
    QStringList written = QVXmpCrashForms::WriteForms(args[1], packet);
    if (!written.isEmpty() && levels > 0) {
        const QStringList more = QVFormatForms::WriteForms(args[1], levels);
        written = more.isEmpty() ? QStringList() : written + more;
    }
    if (written.isEmpty()) {
        std::fprintf(stderr, "make_xmp_crash_forms: cannot write into %s\n", argv[1]);
        return 1;
    }
    for (const QString& path : written) std::printf("%s\n", qPrintable(path));
    return 0;
}
