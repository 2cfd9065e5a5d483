// Writes the seven pictures whose XMP once reached the toolkit's parse past
// the XMP check into a folder, for a benchmark or a look by hand:
//
//   make_xmp_crash_forms FOLDER [LEVELS]
//
// LEVELS (default 100,000) is how deep each packet nests.

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "tests/support/QVXmpCrashForms.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = true;
    const int levels = args.size() > 2 ? args[2].toInt(&ok) : 100000;
    if (args.size() < 2 || args.size() > 3 || !ok || levels < 1) {
        std::fprintf(stderr, "usage: make_xmp_crash_forms FOLDER [LEVELS]\n");
        return 2;
    }
    const QStringList written = QVXmpCrashForms::WriteCrashForms(args[1], levels);
    if (written.isEmpty()) {
        std::fprintf(stderr, "make_xmp_crash_forms: cannot write into %s\n", argv[1]);
        return 1;
    }
    for (const QString& path : written) std::printf("%s\n", qPrintable(path));
    return 0;
}
