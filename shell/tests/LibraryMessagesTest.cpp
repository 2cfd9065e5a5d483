// What the image libraries say about the files they read goes to the
// program's log at debug level: a TIFF with a camera's private tag makes
// libtiff warn, a JPEG that ends early makes libjpeg warn (through Qt's
// reader). Nothing of it is a warning any more, so nothing reaches the
// terminal; everything else passes as before.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

#include "shell/QVLibraryMessages.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

struct Logged {
    QtMsgType type;
    QString category;
    QString text;
};
QMutex gMutex;
std::vector<Logged> gLogged;

void Record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QMutexLocker lock(&gMutex);
    gLogged.push_back({type, QString::fromUtf8(context.category), text});
}

QImage Read(const QByteArray& bytes, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    return reader.read();
}

}  // namespace

TEST(LibraryMessages, GoToTheLogAtDebugLevelNotToTheTerminal) {
    qInstallMessageHandler(&Record);
    QVLibraryMessages::RouteToLog();
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.libraries.debug=true"));

    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 16, 16);
    tiff.Ascii(ifd0, 65000, "private");  // a tag libtiff does not know
    std::vector<uint8_t> built = tiff.Build();
    const QByteArray tiffBytes(reinterpret_cast<const char*>(built.data()),
                               qsizetype(built.size()));
    built = QVJpegBuilder().SetImage(64, 48).Build();
    QByteArray jpegBytes(reinterpret_cast<const char*>(built.data()), qsizetype(built.size()));
    jpegBytes.chop(jpegBytes.size() / 3);  // ends early, without its end marker

    const struct {
        const char* name;
        QByteArray bytes;
        const char* format;
    } cases[] = {{"tiff", tiffBytes, "tiff"}, {"jpeg", jpegBytes, "jpeg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const QMutexLocker lock(&gMutex);
            gLogged.clear();
        }
        (void)Read(c.bytes, c.format);
        qWarning("a warning of the program's own");
        const QMutexLocker lock(&gMutex);
        bool library = false;
        for (const Logged& logged : gLogged) {
            if (logged.category == QLatin1String(QVLibraryMessages::CategoryName())) {
                EXPECT_EQ(logged.type, QtDebugMsg) << logged.text.toStdString();
                library = true;
            } else {
                EXPECT_EQ(logged.text, "a warning of the program's own")
                    << logged.category.toStdString();
            }
        }
        EXPECT_TRUE(library);
    }

    // Qt's own handler again, with the libraries' messages routed past it.
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(nullptr);
    QVLibraryMessages::RouteToLog();
}
