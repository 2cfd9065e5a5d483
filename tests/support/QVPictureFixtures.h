#pragma once
// Pictures for the thumbnail tests and the thumbnail benchmark, made by code
// (Qt's writers and zlib) in a moment instead of stored as megabytes:
// thumbnail bombs, small files whose decoding would cost gigabytes, and real
// large pictures that must still get their thumbnails. Self-contained (Qt
// and zlib only), so the benchmark's generator builds this file too.

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <cstdint>

class QVPictureFixtures {
public:
    // A JPEG of `size` in one colour with a gradient band, baseline or
    // progressive (a real picture of that size).
    static QByteArray Jpeg(QSize size, bool progressive, QColor colour = QColor(40, 110, 170));
    // A small progressive JPEG whose frame header claims `claimed`: libjpeg
    // allocates the coefficients of the whole claimed picture however small
    // it is decoded.
    static QByteArray ClaimedProgressiveJpeg(QSize claimed);
    // A progressive JPEG of `size` followed by `scans` more scans that hold
    // no data (each a first scan of the DC of every component, ended at once
    // by the next): the decoder runs through the whole coefficient buffer
    // for each. 14 bytes a scan.
    static QByteArray EmptyScansJpeg(QSize size, int scans);
    // An 8-bit RGB PNG of `size` in one colour, as Qt writes it.
    static QByteArray Png(QSize size, QColor colour);
    // A 16-bit RGB PNG of side x side black pixels, its data really there.
    static QByteArray DeepPng(uint32_t side);
    // A 262-byte TIFF of 65,535 x 900 pixels of 65,535 samples each: its
    // pixel count passes a pixel budget, its strip asks for gigabytes.
    static QByteArray ManySamplesTiff();
    // An 8-bit RGB TIFF of `size` in deflate-compressed strips of 64 rows
    // (every strip the same compressed bytes, so it is made in a moment);
    // with a `preview` JPEG, it carries it as its thumbnail resource (1036)
    // in its image resource block (tag 34377), as Photoshop writes it.
    static QByteArray DeflateTiff(QSize size, const QByteArray& preview = {});
    // A Photoshop document (RGB, 8 bits) of `size` in one colour, its
    // composite raw or PackBits-compressed; with a `thumbnail` JPEG it
    // carries it as resource `thumbnailId` (1036, or 1033 the older form),
    // with an `xmp` packet as resource 1060.
    static QByteArray Psd(QSize size, QColor colour, const QByteArray& thumbnail = {},
                          uint16_t thumbnailId = 0x040C, bool packBits = false,
                          const QByteArray& xmp = {});
    // A NEF as the camera writes it: gray IFD0 (by "NIKON CORPORATION") and
    // a 300 x 200 JPEG preview in a sub-directory; with a `caption`, the IIM
    // (tag 33723) another program wrote with it.
    static QByteArray Nef(const char* caption = nullptr);
    // The data of a thumbnail resource (1036) for a JPEG of `size`.
    static QByteArray ThumbnailResource(const QByteArray& jpeg, QSize size);
};
