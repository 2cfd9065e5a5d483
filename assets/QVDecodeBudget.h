#pragma once
// What a picture may cost before it goes to an image decoder. Qt's readers
// trust the file: its TIFF reader (libtiff) reads every tag of the first
// directory whole, so a 1 MB file of 4,000 tags naming one shared 1 MB value
// costs gigabytes before a pixel is drawn, and any reader allocates the
// whole picture its header names. The program's own parsers look first: the
// TIFF's first directory through the walk's budget (QVTiffScanBudget: entries
// per directory, value bytes no more than the file holds), and the pixel
// count against a budget. A picture over it gets no decoder at all.

#include <QSize>
#include <QString>
#include <cstdint>

#include "nimb/NimbTypes.h"

class QVDecodeBudget {
public:
    // The most pixels one decode may allocate: 120 megapixels, 480 MB at 32
    // bits, above the largest cameras' pictures (100 megapixels) and within
    // the readers' allocation limit.
    static constexpr uint64_t kMaxPixels = 120'000'000;
    // JPEG is decoded reduced for a box (libjpeg scales by up to 1/8 a side),
    // so its full size may be this many times larger.
    static constexpr uint64_t kJpegReduction = 64;

    // The verdict on the file open at `fd` (`size` bytes) before any decoder
    // reads it. kNoErr when it may be decoded, kErrTooComplex when its
    // structure asks more than the budget (the reason in `outWhy`), or the
    // code of reading it. Only TIFF structures are walked here; other
    // formats pass to CheckSize.
    [[nodiscard]] static NimbErr CheckFile(int fd, uint64_t size, QString& outWhy);
    // The verdict on a picture's natural size as its reader reports it,
    // for the format the reader named ("jpeg" is decoded reduced when
    // `reduced`).
    [[nodiscard]] static NimbErr CheckSize(QSize natural, const QByteArray& format, bool reduced,
                                           QString& outWhy);
    // Tells once per file and run, in the log, that its picture was left
    // undrawn and why: a gallery asking again does not fill the log.
    static void Note(const QString& path, const QString& why);
};
