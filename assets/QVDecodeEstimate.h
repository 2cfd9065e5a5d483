#pragma once
// What decoding a picture will allocate, told from its own header before any
// decoder reads it. A picture's pixel count says little about its memory: a
// progressive JPEG keeps a coefficient buffer of its whole size however small
// it is decoded, a 16-bit PNG or TIFF is decoded at eight bytes a pixel, and a
// TIFF's strip or tile is read whole whatever its samples per pixel claim.
// The estimate adds what the decoder allocates (its buffers and the decoded
// picture) and what the scaling to the box copies; it errs high.
//
// JPEG, PNG, TIFF and Photoshop headers are read here (the TIFF walk of the
// first directory stays within QVTiffScanBudget); any other kind is counted
// from the size its reader reports, at four bytes a pixel.

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>

#include "nimb/NimbTypes.h"

class QVDecodeEstimate {
public:
    enum class Kind : uint8_t { kUnknown, kJpeg, kPng, kTiff, kPsd };
    // Reads `length` bytes at `offset` into `out`; false when they are not there.
    using Source = std::function<bool(uint64_t offset, uint8_t* out, size_t length)>;

    // Segments walked before a JPEG's first scan: real files have a few
    // dozen (a few hundred with a long ICC profile and Extended XMP). A
    // header that holds more, or more fill bytes (0xFF before a marker) than
    // the caption's walks take (QVXmpPacketCheck::GetWalkCaps), is over the
    // budget: the scans behind it could not be counted. A thumbnail is
    // allowed fewer segments than the caption's read and save (10,000
    // there): a gallery decodes its pictures again and again, and a header
    // of more than any real file holds gets no thumbnail while its caption
    // still reads. Lowering the walk's caps lowers these with them
    // (JpegSegmentCap, JpegFillCap).
    static constexpr uint32_t kMaxJpegSegments = 1024;
    static uint32_t JpegSegmentCap();
    static uint64_t JpegFillCap();
    // The most scans a JPEG that is decoded over its whole coefficient buffer
    // (progressive, or sequential in several scans) may have; the count stops
    // one past it. The decoder runs through the whole buffer for every scan,
    // even one that holds no data, so scans bound the time as blocks bound
    // the memory: twenty thousand empty scans kept a decoder busy a minute.
    // libjpeg's own progressive script (cjpeg -progressive, jpegtran
    // -progressive) writes 10 scans for colour, 6 for gray, at most 60 for
    // its ten components; other encoders write a few dozen. A hundred scans
    // of the largest picture within the memory budget (four million blocks)
    // take about two seconds.
    static constexpr uint32_t kMaxJpegScans = 100;

    // The header facts of the file open at `fd` (`size` bytes). kNoErr also
    // for a kind not known here; kErrTooComplex when the TIFF walk's budget
    // refuses the structure or a JPEG's header runs past its caps (the
    // reason in `outWhy`); else the read's code.
    [[nodiscard]] NimbErr ReadFile(int fd, uint64_t size, QString& outWhy);
    // The same for bytes in memory (an embedded JPEG preview or thumbnail).
    [[nodiscard]] NimbErr ReadBytes(std::span<const uint8_t> bytes, QString& outWhy);

    Kind GetKind() const { return iKind; }
    // The picture's size as its header gives it; invalid when unknown.
    QSize GetSize() const;
    uint64_t GetWidth() const { return iWidth; }
    uint64_t GetHeight() const { return iHeight; }
    uint64_t GetPixels() const { return Mul(iWidth, iHeight); }
    uint32_t GetChannels() const { return iChannels; }
    uint32_t GetBitsPerSample() const { return iBits; }
    // JPEG: the scans of one decoded over its whole coefficient buffer,
    // counted up to kMaxJpegScans + 1; 0 for one decoded in one scan.
    uint32_t GetScans() const { return iScans; }

    // The bytes a decode to `target` (empty: full size) allocates at its
    // peak; `natural` is the size the reader reports, used for kinds whose
    // header is not read here. Saturates instead of wrapping.
    uint64_t BytesFor(QSize natural, QSize target) const;
    // A Photoshop composite decoded by QVPsdThumbnail, row by row into the
    // target's sums.
    uint64_t PsdCompositeBytes(QSize target) const;

    // Multiplication that stops at the largest value instead of wrapping.
    static uint64_t Mul(uint64_t a, uint64_t b);
    static uint64_t Add(uint64_t a, uint64_t b);

private:
    NimbErr Read(const Source& source, uint64_t size, QString& outWhy);
    NimbErr ReadJpeg(const Source& source, uint64_t size, QString& outWhy);
    bool ReadPng(const Source& source);
    bool ReadPsd(const Source& source);
    NimbErr ReadTiff(const Source& source, uint64_t size, bool bigEndian, QString& outWhy);
    uint64_t JpegBytes(QSize target) const;

    Kind iKind = Kind::kUnknown;
    uint64_t iWidth = 0;
    uint64_t iHeight = 0;
    uint32_t iChannels = 0;
    uint32_t iBits = 0;
    // JPEG: the coefficient buffer the decoder keeps for the whole picture
    // (progressive, lossless or several scans); 0 when it decodes row by row.
    uint64_t iWholeBuffer = 0;
    bool iLossless = false;
    uint32_t iScans = 0;
    // PNG: gray or palette pictures are decoded at one byte a pixel.
    bool iOneChannelDecoded = false;
    // TIFF: one strip or tile as the decoder reads it.
    uint64_t iBlockBytes = 0;
};
