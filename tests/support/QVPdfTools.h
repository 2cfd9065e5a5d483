#pragma once
// Reads printed PDF files with poppler's tools (pdftotext, pdfinfo,
// pdfimages), as a reader other than the program sees them. Each answers
// empty (or -1) when the tool is missing or the file cannot be read; tests
// skip themselves with QVTestDir::HasTool first.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

// The text of each page, in page order (pdftotext).
QStringList QVPdfPageTexts(const QString& path);
// One word of a page's text and where it stands, in points (pdftotext -bbox):
// a text cut off by a clip still stands at its whole width.
struct QVPdfWord {
    QString text;
    QRectF box;
};
std::vector<QVPdfWord> QVPdfWordsOnPage(const QString& path, int page);

// The number of pages (pdfinfo); -1 when it cannot be read.
int QVPdfPageCount(const QString& path);

// One picture placed on a page (pdfimages -list); soft masks are left out.
struct QVPdfImage {
    int page = 0;
    int width = 0, height = 0;  // the picture's own pixels
    int xPpi = 0, yPpi = 0;     // pixels per inch as placed on the page
    // The size it is drawn at on the page, in pixels of a screen of `dpi`.
    int DrawnWidth(double dpi) const;
    int DrawnHeight(double dpi) const;
};
std::vector<QVPdfImage> QVPdfImages(const QString& path);
// The pictures placed on one page (from 1).
std::vector<QVPdfImage> QVPdfImagesOnPage(const QString& path, int page);
