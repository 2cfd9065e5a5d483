/*
 * Runs poppler's command-line tools on a PDF and turns their text output into page texts, placed
 * words, a page count and picture records. Each query starts its own process through one shared
 * helper, waits for it to end and parses what it printed, so nothing is kept between calls. A
 * failed run comes back as an empty string, which the parsers turn into an empty list or -1.
 */
#include "tests/support/QVPdfTools.h"

#include <QProcess>
#include <QRegularExpression>
#include <cmath>

namespace {

QString Run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    // The wait has no time limit. A tool that cannot start or crashes gives an empty string, but
    // the exit code is not looked at, so whatever a tool printed before ending with an error is
    // still parsed.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Pixels divided by ppi are inches, and times dpi they are screen pixels: 300 pixels at 150 ppi on
// a 96 dpi screen give 192. A ppi of zero gives 0 instead of a division by zero.
int Drawn(int pixels, int ppi, double dpi) {
    return ppi > 0 ? int(std::lround(pixels * dpi / ppi)) : 0;
}

}  // namespace

int QVPdfImage::DrawnWidth(double dpi) const { return Drawn(width, xPpi, dpi); }
int QVPdfImage::DrawnHeight(double dpi) const { return Drawn(height, yPpi, dpi); }

QStringList QVPdfPageTexts(const QString& path) {
    QStringList pages =
        Run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).split(QChar('\f'));
    // Every page ends with a form feed: the last piece is what follows it.
    if (!pages.isEmpty()) pages.removeLast();
    return pages;
}

std::vector<QVPdfWord> QVPdfWordsOnPage(const QString& path, int page) {
    const QString number = QString::number(page);
    const QString html =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, path, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>"));
    std::vector<QVPdfWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString text = match.captured(5);
        // The ampersand is decoded last: done first, the text "&amp;lt;" would become "&lt;" and
        // then wrongly "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.push_back(
            {text, QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                          QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()))});
    }
    return words;
}

int QVPdfPageCount(const QString& path) {
    const QString info = Run(QStringLiteral("pdfinfo"), {path});
    // The multiline option lets ^ match at the start of a line inside the output, not just at its
    // very beginning.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::vector<QVPdfImage> QVPdfImages(const QString& path) {
    std::vector<QVPdfImage> images;
    const QStringList lines = Run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                  .split(QChar('\n'), Qt::SkipEmptyParts);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (const QString& line : lines) {
        const QStringList columns = line.simplified().split(QChar(' '));
        bool isNumber = false;
        const int page = columns.value(0).toInt(&isNumber);
        // The heading and the dashed rule fail the number test, and soft masks fail the type test.
        // Fourteen columns are needed because index 13 is read below.
        if (!isNumber || columns.size() < 14 || columns[2] != QStringLiteral("image")) continue;
        QVPdfImage image;
        image.page = page;
        image.width = columns[3].toInt();
        image.height = columns[4].toInt();
        image.xPpi = columns[12].toInt();
        image.yPpi = columns[13].toInt();
        images.push_back(image);
    }
    return images;
}

std::vector<QVPdfImage> QVPdfImagesOnPage(const QString& path, int page) {
    std::vector<QVPdfImage> all = QVPdfImages(path);
    std::erase_if(all, [page](const QVPdfImage& image) { return image.page != page; });
    return all;
}
