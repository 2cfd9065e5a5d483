#pragma once
// What a picture may cost before it goes to an image decoder. Qt's readers
// trust the file: its TIFF reader (libtiff) reads every tag of the first
// directory whole, so a 1 MB file of 4,000 tags naming one shared 1 MB value
// costs gigabytes before a pixel is drawn, and any reader allocates the
// whole picture its header names. The program's own parsers look first: the
// TIFF's first directory through the walk's budget (QVTiffScanBudget: entries
// per directory, value bytes no more than the file holds), then the decode's
// memory as the header tells it (QVDecodeEstimate) against a per-picture
// budget, and the pixel count and a JPEG's scans (each a pass over its whole
// coefficient buffer) against budgets of time. A picture over any gets no
// decoder at all; one within them still waits for room beside the decodes
// running (QVDecodeRoom).

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <span>

#include "nimb/NimbTypes.h"

class QVDecodeEstimate;

class QVDecodeBudget {
public:
    // The most pixels one decode may read: 120 megapixels, above the largest
    // cameras' pictures (100 megapixels). It bounds the time a decode takes.
    static constexpr uint64_t kMaxPixels = 120'000'000;
    // JPEG is decoded reduced for a box (libjpeg scales by up to 1/8 a side),
    // so its full size may be this many times larger.
    static constexpr uint64_t kJpegReduction = 64;
    // The most memory one decode may take: 512 MiB. A 50-megapixel picture
    // of 8-bit samples decodes within it (0.4 GB with the copy its scaling
    // makes), a JPEG of any camera too (decoded at an eighth; a progressive
    // one of 100 megapixels keeps 0.3 GB of coefficients at 4:2:0). Larger
    // pictures, and 16-bit ones from 35 megapixels, are drawn from the
    // preview they carry (a TIFF's or JPEG's thumbnail resource, a raw
    // file's JPEG preview, a Photoshop document's thumbnail), which is read
    // before any decode of the picture itself.
    static constexpr uint64_t kMaxPictureBytes = uint64_t(512) << 20;

    // The verdict on the file open at `fd` (`size` bytes) before any decoder
    // reads it. kNoErr when it may be opened, kErrTooComplex when its
    // structure asks more than the budget (the reason in `outWhy`), or the
    // code of reading it. The header's facts go to `outEstimate` when given.
    [[nodiscard]] static NimbErr CheckFile(int fd, uint64_t size, QString& outWhy,
                                           QVDecodeEstimate* outEstimate = nullptr);
    // The verdict on a picture's natural size as its reader reports it,
    // for the format the reader named ("jpeg" is decoded reduced when
    // `reduced`).
    [[nodiscard]] static NimbErr CheckSize(QSize natural, const QByteArray& format, bool reduced,
                                           QString& outWhy);
    // The verdict on decoding the picture of `estimate` (its reader reports
    // `natural` and `format`) to `target` (empty: at full size): the pixel
    // budget, a JPEG's scans (QVDecodeEstimate::kMaxJpegScans), then the
    // memory, which `outBytes` gets for the reservation.
    [[nodiscard]] static NimbErr CheckDecode(const QVDecodeEstimate& estimate, QSize natural,
                                             const QByteArray& format, QSize target,
                                             uint64_t& outBytes, QString& outWhy);
    // The same for JPEG bytes in memory (an embedded preview or thumbnail).
    // kErrCorrupt for bytes that are no JPEG with a frame header.
    [[nodiscard]] static NimbErr CheckJpeg(std::span<const uint8_t> jpeg, QSize target,
                                           uint64_t& outBytes, QString& outWhy);
    // Decodes JPEG bytes in memory at `target` (empty: full size) within the
    // budget, once room for it is reserved. kNoErr; kErrTooComplex over the
    // budget (the reason in `outWhy`); kErrCorrupt when they do not decode.
    [[nodiscard]] static NimbErr DecodeJpeg(std::span<const uint8_t> jpeg, QSize target,
                                            QImage& out, QString& outWhy);
    // Tells once per file and run, in the log, that its picture was left
    // undrawn and why: a gallery asking again does not fill the log.
    static void Note(const QString& path, const QString& why);
};
