#include "assets/QVDecodeEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "formats/QVFormatSniff.h"
#include "formats/QVTiffEntry.h"
#include "formats/QVTiffScanBudget.h"
#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
// libjpeg keeps 64 coefficients of two bytes for each 8 x 8 block.
constexpr uint64_t kCoefficientBlockBytes = 128;
// The decoded pixel of Qt's 8-bit formats (RGB32, ARGB32) and of its 16-bit ones.
constexpr uint64_t kPixelBytes = 4;
constexpr uint64_t kDeepPixelBytes = 8;
// 32-bit samples are decoded as four floats.
constexpr uint64_t kFloatPixelBytes = 16;
constexpr size_t kPngHeaderBytes = 29;  // signature, IHDR length, type and body
constexpr size_t kPsdHeaderBytes = 26;  // signature, version, reserved, sizes, depth, mode
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kTileWidth = 322;
constexpr uint16_t kTileLength = 323;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b + (a % b != 0); }

bool IsFrameMarker(uint8_t marker) {
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Bytes a decoded pixel of `channels` samples of `bits` takes in Qt's formats.
uint64_t DecodedPixelBytes(uint32_t channels, uint32_t bits) {
    if (bits <= 8) return channels <= 1 ? 1 : kPixelBytes;
    if (bits <= 16) return channels <= 1 ? 2 : kDeepPixelBytes;
    return kFloatPixelBytes;
}

// A full-size picture and the copy its scaling to the box converts it into
// (smooth scaling works on premultiplied 32- or 64-bit pixels).
uint64_t PictureAndScalingCopy(uint64_t pixels, uint64_t pixelBytes) {
    return QVDecodeEstimate::Add(QVDecodeEstimate::Mul(pixels, pixelBytes),
                                 QVDecodeEstimate::Mul(pixels, std::max(kPixelBytes, pixelBytes)));
}

uint64_t TargetBytes(QSize target) {
    return target.isValid() ? uint64_t(target.width()) * uint64_t(target.height()) * kPixelBytes
                            : 0;
}

}  // namespace

uint32_t QVDecodeEstimate::JpegSegmentCap() {
    return std::min(kMaxJpegSegments, QVXmpPacketCheck::GetWalkCaps().jpegSegments);
}

uint64_t QVDecodeEstimate::JpegFillCap() { return QVXmpPacketCheck::GetWalkCaps().fillBytes; }

uint64_t QVDecodeEstimate::Mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > kMax / a) return kMax;
    return a * b;
}

uint64_t QVDecodeEstimate::Add(uint64_t a, uint64_t b) { return b > kMax - a ? kMax : a + b; }

QSize QVDecodeEstimate::GetSize() const {
    if (iKind == Kind::kUnknown || iWidth == 0 || iHeight == 0 ||
        iWidth > uint64_t(std::numeric_limits<int>::max()) ||
        iHeight > uint64_t(std::numeric_limits<int>::max()))
        return {};
    return QSize(int(iWidth), int(iHeight));
}

NimbErr QVDecodeEstimate::ReadFile(int fd, uint64_t size, QString& outWhy) {
    return Read(
        [fd, size](uint64_t offset, uint8_t* out, size_t length) {
            return offset <= size && length <= size - offset &&
                   ReadFullyAt(fd, out, length, offset) == kNoErr;
        },
        size, outWhy);
}

NimbErr QVDecodeEstimate::ReadBytes(std::span<const uint8_t> bytes, QString& outWhy) {
    return Read(
        [bytes](uint64_t offset, uint8_t* out, size_t length) {
            return QVByteReader(bytes).Contains(offset, length) &&
                   (std::copy_n(bytes.data() + offset, length, out), true);
        },
        bytes.size(), outWhy);
}

NimbErr QVDecodeEstimate::Read(const Source& source, uint64_t size, QString& outWhy) {
    *this = QVDecodeEstimate();
    outWhy.clear();
    uint8_t magic[QVFormatSniff::kHeadBytes] = {};
    const size_t headBytes = size_t(std::min<uint64_t>(size, sizeof magic));
    if (size < 8 || !source(0, magic, headBytes)) return kNoErr;
    // The kind is the one the supplier choice and the XMP read take.
    const uint32_t format = QVFormatSniff::OfHead(std::span(magic, headBytes), size);
    if (format == QVFormatSniff::kJpeg) {
        return ReadJpeg(source, size, outWhy);
    } else if (format == QVFormatSniff::kPng) {
        if (ReadPng(source)) iKind = Kind::kPng;
    } else if (format == QVFormatSniff::kPhotoshop) {
        if (ReadPsd(source)) iKind = Kind::kPsd;
    } else if (format == QVFormatSniff::kTiff) {
        return ReadTiff(source, size, magic[0] == 'M', outWhy);
    } else if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 43) ||
               (magic[0] == 'M' && magic[1] == 'M' && magic[3] == 43)) {
        // BigTIFF: its directories are not walked here, so it is not decoded.
        outWhy = QStringLiteral("its BigTIFF structure is not checked");
        return kErrTooComplex;
    }
    return kNoErr;
}

// --- JPEG --------------------------------------------------------------------------

namespace {

// The bytes of a source read a block at a time, so that the walk through a
// JPEG's entropy-coded data reads each byte once, in few reads.
class BlockWindow {
public:
    BlockWindow(const QVDecodeEstimate::Source& source, uint64_t size)
        : iSource(source), iSize(size) {}

    // The byte at `at`; false past the end or when it cannot be read.
    bool At(uint64_t at, uint8_t& out) {
        if (!Hold(at)) return false;
        out = iBlock[size_t(at - iStart)];
        return true;
    }
    // Where the next 0xFF at or after `at` is; the size when there is none
    // (or the bytes cannot be read).
    uint64_t NextFF(uint64_t at) {
        while (Hold(at)) {
            const uint8_t* from = iBlock.data() + (at - iStart);
            const size_t left = iBlock.size() - size_t(at - iStart);
            if (const void* found = std::memchr(from, 0xFF, left))
                return at + uint64_t(static_cast<const uint8_t*>(found) - from);
            at += left;
        }
        return iSize;
    }
    // Where the run of 0xFF bytes from `at` ends: the first other byte at
    // or after `at`, or `limit` (the size at most) when there is none
    // before it.
    uint64_t RunOfFFEnd(uint64_t at, uint64_t limit) {
        limit = std::min(limit, iSize);
        while (at < limit && Hold(at)) {
            const uint8_t* from = iBlock.data() + (at - iStart);
            const size_t left =
                size_t(std::min<uint64_t>(iBlock.size() - (at - iStart), limit - at));
            const uint8_t* other =
                std::find_if(from, from + left, [](uint8_t b) { return b != 0xFF; });
            if (other != from + left) return at + uint64_t(other - from);
            at += left;
        }
        return std::min(at, limit);
    }

private:
    static constexpr size_t kBlockBytes = 64 * 1024;

    bool Hold(uint64_t at) {
        if (at >= iStart && at - iStart < iBlock.size()) return true;
        if (at >= iSize) return false;
        iBlock.resize(size_t(std::min<uint64_t>(kBlockBytes, iSize - at)));
        iStart = at;
        if (iSource(at, iBlock.data(), iBlock.size())) return true;
        iBlock.clear();
        return false;
    }

    const QVDecodeEstimate::Source& iSource;
    uint64_t iSize;
    uint64_t iStart = 0;
    std::vector<uint8_t> iBlock;
};

bool IsStandaloneMarker(uint8_t marker) {
    // TEM and the restart markers carry no length.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The scans from the start-of-scan marker at `offset` on, as the decoder
// meets them: after each scan's header its entropy-coded data runs to the
// next marker (0xFF 0x00 is a data byte, further 0xFF bytes fill, a restart
// marker belongs to the data); the walk ends at the end of the image, at a
// segment the file cannot hold, or one scan past `limit`.
uint32_t CountScans(const QVDecodeEstimate::Source& source, uint64_t size, uint64_t offset,
                    uint32_t limit) {
    BlockWindow bytes(source, size);
    uint32_t scans = 0;
    uint64_t at = offset;
    while (scans <= limit) {
        // `at` is where the next marker is looked for.
        at = bytes.NextFF(at);
        // A byte that cannot be read leaves the marker at 0xFF: the walk ends.
        uint8_t marker = 0xFF;
        const uint64_t code = bytes.RunOfFFEnd(at + 1, size);
        if (!bytes.At(code, marker)) break;
        if (marker == 0x00 || IsStandaloneMarker(marker)) {
            at = code + 1;
            continue;
        }
        if (marker == 0xD9) break;
        uint8_t high = 0, low = 0;
        if (!bytes.At(code + 1, high) || !bytes.At(code + 2, low)) break;
        // The length field counts itself.
        const uint64_t length = uint64_t(high) << 8 | low;
        if (length < 2 || length > size - code - 1) break;
        if (marker == 0xDA) ++scans;
        at = code + 1 + length;
    }
    return scans;
}

}  // namespace

NimbErr QVDecodeEstimate::ReadJpeg(const Source& source, uint64_t size, QString& outWhy) {
    BlockWindow bytes(source, size);
    uint64_t offset = 2;
    bool framed = false;
    uint64_t fill = 0;
    const uint32_t maxSegments = JpegSegmentCap();
    const uint64_t maxFill = JpegFillCap();
    // Blocks of each component across and down, for the coefficient buffer.
    uint64_t blocks = 0;
    // A walk that reaches a cap before the first scan is over the budget; one
    // the file ends or breaks off first keeps what it read (a cut-short file
    // still has its header).
    for (uint32_t segments = 0;;) {
        uint8_t head[4];
        if (!bytes.At(offset, head[0]) || head[0] != 0xFF || !bytes.At(offset + 1, head[1])) break;
        if (head[1] == 0xFF) {
            // Fill bytes up to the last 0xFF before the marker, a run at a time.
            const uint64_t limit = offset + 2 + (maxFill - fill);
            const uint64_t end = bytes.RunOfFFEnd(offset + 2, limit);
            if (end == limit && limit < size) {
                outWhy =
                    QStringLiteral("its JPEG header holds more than %1 fill bytes").arg(maxFill);
                return kErrTooComplex;
            }
            fill += end - 1 - offset;
            offset = end - 1;
            continue;
        }
        if (segments == maxSegments) {
            outWhy = QStringLiteral("its JPEG header holds more than %1 segments before its scans")
                         .arg(maxSegments);
            return kErrTooComplex;
        }
        ++segments;
        const uint8_t marker = head[1];
        if (IsStandaloneMarker(marker) || marker == 0xD8) {
            offset += 2;
            continue;
        }
        if (marker == 0xD9 || !bytes.At(offset + 2, head[2]) || !bytes.At(offset + 3, head[3]))
            break;
        const uint16_t length = uint16_t((head[2] << 8) | head[3]);
        // The length field counts itself.
        if (length < 2) break;
        if (IsFrameMarker(marker) && !framed) {
            uint8_t frame[6 + 3 * 255];
            const size_t want = std::min<size_t>(length - 2, sizeof frame);
            if (want < 6 || !source(offset + 4, frame, want)) return kNoErr;
            QVByteReader reader(frame, want);
            uint8_t precision = 0, count = 0;
            uint16_t height = 0, width = 0;
            (void)reader.ReadU8(precision);
            (void)reader.ReadU16(height, true);
            (void)reader.ReadU16(width, true);
            (void)reader.ReadU8(count);
            uint8_t sampling[255] = {};
            uint32_t maxH = 1, maxV = 1;
            for (uint8_t c = 0; c < count; ++c) {
                uint8_t id = 0, table = 0;
                if (!reader.ReadU8(id) || !reader.ReadU8(sampling[c]) || !reader.ReadU8(table))
                    return kNoErr;
                maxH = std::max<uint32_t>(maxH, sampling[c] >> 4);
                maxV = std::max<uint32_t>(maxV, sampling[c] & 0x0F);
            }
            if (count == 0) return kNoErr;
            iWidth = width;
            iHeight = height;
            iChannels = count;
            iBits = precision;
            for (uint8_t c = 0; c < count; ++c) {
                const uint64_t h = std::max(1, sampling[c] >> 4);
                const uint64_t v = std::max(1, sampling[c] & 0x0F);
                // Blocks rounded up to whole units of the component's sampling.
                const uint64_t across = CeilDiv(CeilDiv(iWidth * h, maxH), 8 * h) * h;
                const uint64_t down = CeilDiv(CeilDiv(iHeight * v, maxV), 8 * v) * v;
                blocks = Add(blocks, Mul(across, down));
            }
            framed = true;
            const bool progressive =
                marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            iLossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            // Hierarchical frames (C5 to C7, CD to CF) keep whole pictures too.
            const bool hierarchical = (marker >= 0xC5 && marker <= 0xC7) || marker >= 0xCD;
            if (progressive || iLossless || hierarchical)
                iWholeBuffer = Mul(blocks, kCoefficientBlockBytes);
        } else if (marker == 0xDA) {
            if (!framed) return kNoErr;
            uint8_t inScan = 0;
            // A first scan of fewer components than the frame means more
            // scans follow: the decoder buffers the whole picture's
            // coefficients as for a progressive one.
            if (!source(offset + 4, &inScan, 1) || inScan < iChannels)
                iWholeBuffer = std::max(iWholeBuffer, Mul(blocks, kCoefficientBlockBytes));
            // A picture decoded in one scan is read row by row, once.
            if (iWholeBuffer != 0) iScans = CountScans(source, size, offset, kMaxJpegScans);
            iKind = Kind::kJpeg;
            return kNoErr;
        }
        offset += 2 + uint64_t(length);
    }
    // No scan seen: the decoder may still find one; count the whole buffer.
    if (framed) {
        iWholeBuffer = std::max(iWholeBuffer, Mul(blocks, kCoefficientBlockBytes));
        iKind = Kind::kJpeg;
    }
    return kNoErr;
}

uint64_t QVDecodeEstimate::JpegBytes(QSize target) const {
    // Qt's reader has libjpeg scale by n/8 (n from 1 to 8), the smallest
    // that still covers the target; lossless pictures are never scaled.
    uint64_t eighths = 8;
    if (target.isValid() && !target.isEmpty() && !iLossless) {
        const double f =
            std::min(double(iWidth) / target.width(), double(iHeight) / target.height());
        if (f > 0) eighths = uint64_t(std::clamp(int(std::ceil(8.0 / f)), 1, 8));
    }
    const uint64_t outWidth = CeilDiv(Mul(iWidth, eighths), 8);
    const uint64_t outHeight = CeilDiv(Mul(iHeight, eighths), 8);
    // The scaled picture and its copy, the target, and the decoder's rows
    // (up to 16 lines of every component, as samples and as colour).
    uint64_t bytes = PictureAndScalingCopy(Mul(outWidth, outHeight), kPixelBytes);
    bytes = Add(bytes, TargetBytes(target));
    bytes = Add(bytes, Mul(Mul(iWidth, 16), Mul(std::max<uint32_t>(iChannels, 1), 2)));
    if (iLossless) bytes = Add(bytes, Mul(Mul(iWidth, iHeight), Mul(iChannels, 2)));
    return Add(bytes, iWholeBuffer);
}

// --- PNG and Photoshop ---------------------------------------------------------------

bool QVDecodeEstimate::ReadPng(const Source& source) {
    uint8_t head[kPngHeaderBytes];
    if (!source(0, head, sizeof head) ||
        std::string_view(reinterpret_cast<char*>(head + 12), 4) != std::string_view("IHDR"))
        return false;
    iWidth = QVByteReader::Get32(head + 16, true);
    iHeight = QVByteReader::Get32(head + 20, true);
    iBits = head[24];
    const uint8_t colourType = head[25];
    // Gray, RGB, palette, gray with alpha, RGBA.
    static constexpr uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    iChannels = colourType < 7 ? kChannels[colourType] : 4;
    if (iChannels == 0) iChannels = 4;
    iOneChannelDecoded = (colourType == 0 || colourType == 3) && iBits <= 8;
    return true;
}

bool QVDecodeEstimate::ReadPsd(const Source& source) {
    uint8_t head[kPsdHeaderBytes];
    if (!source(0, head, sizeof head)) return false;
    iChannels = uint32_t((head[12] << 8) | head[13]);
    iHeight = QVByteReader::Get32(head + 14, true);
    iWidth = QVByteReader::Get32(head + 18, true);
    iBits = uint32_t((head[22] << 8) | head[23]);
    return true;
}

uint64_t QVDecodeEstimate::PsdCompositeBytes(QSize target) const {
    // Three sums of 64 bits for every target pixel and the target itself,
    // one channel's row packed and unpacked, and the row lengths of every
    // channel (four bytes each in a PSB).
    const uint64_t rowBytes = CeilDiv(Mul(iWidth, std::max<uint32_t>(iBits, 1)), 8);
    uint64_t bytes = Mul(TargetBytes(target), 7);
    bytes = Add(bytes, Mul(rowBytes, 2));
    return Add(bytes, Mul(Mul(iHeight, std::max<uint32_t>(iChannels, 1)), 4));
}

// --- TIFF --------------------------------------------------------------------------

NimbErr QVDecodeEstimate::ReadTiff(const Source& source, uint64_t size, bool bigEndian,
                                   QString& outWhy) {
    uint8_t head[8];
    if (!source(0, head, sizeof head)) return kErrEOF;
    const uint32_t ifd = QVByteReader::Get32(head + 4, bigEndian);
    uint8_t countBytes[2];
    // A directory outside the file is the decoder's to refuse: it reads nothing.
    if (ifd > size || size - ifd < 2 || !source(ifd, countBytes, 2)) return kNoErr;
    uint16_t count = 0;
    (void)QVByteReader(countBytes, 2).ReadU16(count, bigEndian);
    QVTiffScanBudget budget(size);
    if (budget.Enter(ifd, count) == QVTiffScanBudget::Verdict::kRefuse) {
        outWhy = QStringLiteral("its first directory holds %1 tags").arg(count);
        return kErrTooComplex;
    }
    if (uint64_t(count) * 12 > size - ifd - 2) return kNoErr;
    std::vector<uint8_t> entries(size_t(count) * 12);
    if (!source(ifd + 2, entries.data(), entries.size())) return kErrEOF;
    QVByteReader reader(entries.data(), entries.size());
    uint64_t valueBytes = 0;
    uint64_t samples = 1, bits = 1, rowsPerStrip = 0, tileWidth = 0, tileLength = 0;
    bool planar = false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t values = 0;
        uint32_t value = 0;
        (void)reader.ReadU16(tag, bigEndian);
        (void)reader.ReadU16(type, bigEndian);
        (void)reader.ReadU32(values, bigEndian);
        const size_t valueAt = reader.GetOffset();
        (void)reader.ReadU32(value, bigEndian);
        const uint64_t bytes = uint64_t(values) * QVTiffEntry::TypeSize(type);
        // Each value the decoder reads whole, however many tags share it.
        if (bytes > 4) {
            valueBytes += bytes;
            if (!budget.TakeValueBytes(bytes)) {
                outWhy = QStringLiteral("its tags name %1 bytes of values in a file of %2 bytes")
                             .arg(valueBytes)
                             .arg(size);
                return kErrTooComplex;
            }
        }
        uint64_t number = value;
        if (type == kTypeShort) {
            uint16_t shortValue = 0;
            if (bytes <= 4) {
                (void)QVByteReader(entries.data(), entries.size())
                    .PeekU16At(valueAt, shortValue, bigEndian);
            } else {
                // Bits per sample of several samples: the decoder reads the
                // first (the samples of one picture share it).
                uint8_t at[2];
                if (source(value, at, 2)) (void)QVByteReader(at, 2).ReadU16(shortValue, bigEndian);
            }
            number = shortValue;
        } else if (type != kTypeLong) {
            continue;
        }
        switch (tag) {
            case kImageWidth:
                iWidth = number;
                break;
            case kImageLength:
                iHeight = number;
                break;
            case kBitsPerSample:
                bits = number;
                break;
            case kSamplesPerPixel:
                samples = number;
                break;
            case kRowsPerStrip:
                rowsPerStrip = number;
                break;
            case kPlanarConfiguration:
                planar = number == 2;
                break;
            case kTileWidth:
                tileWidth = number;
                break;
            case kTileLength:
                tileLength = number;
                break;
            default:
                break;
        }
    }
    iKind = Kind::kTiff;
    iChannels = uint32_t(std::min<uint64_t>(samples, UINT32_MAX));
    iBits = uint32_t(std::min<uint64_t>(bits, UINT32_MAX));
    // A planar picture's strip holds one sample of each pixel.
    const uint64_t sampleBits = Mul(planar ? 1 : samples, std::max<uint64_t>(bits, 1));
    if (tileWidth != 0 && tileLength != 0) {
        iBlockBytes = CeilDiv(Mul(Mul(tileWidth, tileLength), sampleBits), 8);
    } else {
        const uint64_t rows = rowsPerStrip == 0 ? iHeight : std::min(rowsPerStrip, iHeight);
        iBlockBytes = Mul(rows, CeilDiv(Mul(iWidth, sampleBits), 8));
    }
    return kNoErr;
}

// --- the sum ---------------------------------------------------------------------------

uint64_t QVDecodeEstimate::BytesFor(QSize natural, QSize target) const {
    const uint64_t width =
        iKind == Kind::kUnknown ? uint64_t(std::max(natural.width(), 0)) : iWidth;
    const uint64_t height =
        iKind == Kind::kUnknown ? uint64_t(std::max(natural.height(), 0)) : iHeight;
    const uint64_t pixels = Mul(width, height);
    switch (iKind) {
        case Kind::kJpeg:
            return JpegBytes(target);
        case Kind::kPng: {
            const uint64_t pixel = iBits > 8 ? (iChannels == 1 ? 2 : kDeepPixelBytes)
                                             : (iOneChannelDecoded ? 1 : kPixelBytes);
            // libpng's two rows beside the picture.
            const uint64_t rows = Mul(CeilDiv(Mul(Mul(width, iChannels), iBits), 8), 2);
            return Add(Add(PictureAndScalingCopy(pixels, pixel), rows), TargetBytes(target));
        }
        case Kind::kTiff: {
            // The strip or tile decoded and the raw one it came from.
            const uint64_t pixel = DecodedPixelBytes(iChannels, iBits);
            return Add(Add(PictureAndScalingCopy(pixels, pixel), Mul(iBlockBytes, 2)),
                       TargetBytes(target));
        }
        case Kind::kPsd:
            return PsdCompositeBytes(target);
        case Kind::kUnknown:
            break;
    }
    return Add(PictureAndScalingCopy(pixels, kPixelBytes), TargetBytes(target));
}
