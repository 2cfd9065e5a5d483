/*
 * Makes a picture of a PSD or PSB file that fits a box. DecodeFitted reads the header, then tries
 * the JPEG in each of the two thumbnail resources. When neither gives a picture, it checks the
 * colour mode, depth and sides, lets CompositeStart step over the sections before the composite,
 * and hands the descriptor to Composite. That class sums the samples of each row into target
 * pixels and divides once all rows are in.
 */
#include "assets/QVPsdThumbnail.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "assets/QVDecodeBudget.h"
#include "assets/QVDecodeEstimate.h"
#include "assets/QVDecodeRoom.h"
#include "assets/QVQuickTimeMgr.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVPsdResources.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVDescriptorGuard.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "nimb/NimbFileName.h"

namespace {

constexpr uint16_t kThumbnailId = QVImageResourceBlock::kThumbnailId;
constexpr uint16_t kOldThumbnailId = QVImageResourceBlock::kOldThumbnailId;
// The thumbnail resource's head: format, width, height, row bytes, total
// size, compressed size, bits per pixel, planes; then the JPEG.
constexpr size_t kThumbnailHeadBytes = 28;
constexpr uint32_t kThumbnailFormatJpeg = 1;
constexpr size_t kHeaderBytes = 26;
constexpr uint16_t kModeGray = 1;
constexpr uint16_t kModeRgb = 3;
constexpr uint16_t kRaw = 0;
constexpr uint16_t kPackBits = 1;

NimbErr CannotImport() { return ToNimbErr(QVQuickTimeMgr::kErrCannotImport); }

// Cuts both sides to whole pixels but keeps them at 1 or more: 1000 x 2 in a box of 100 x 100 fits
// as 100 x 0.2 and becomes 100 x 1.
QSize Fitted(QSize natural, QSize box) {
    QVSize fitted;
    QVQuickTimeMgr::FitSize({float(natural.width()), float(natural.height())},
                            {float(box.width()), float(box.height())}, fitted);
    return QSize(std::max(1, int(fitted.width)), std::max(1, int(fitted.height)));
}

// The picture of a thumbnail resource, fitted; null when it holds none.
QImage FromResource(std::span<const uint8_t> resource, bool swapRedAndBlue, QSize box, NimbErr& err,
                    QString& why) {
    // The format takes the first 4 bytes of the head, so 24 more are skipped and the rest is the
    // JPEG. Returning an empty image before the decoder runs leaves err as the caller set it.
    QVByteReader reader(resource);
    uint32_t format = 0;
    std::span<const uint8_t> jpeg;
    if (!reader.ReadU32(format, true) || format != kThumbnailFormatJpeg ||
        !reader.Skip(kThumbnailHeadBytes - 4) || !reader.ReadSpan(reader.Remaining(), jpeg))
        return {};
    QImage decoded;
    QVDecodeEstimate estimate;
    if (estimate.ReadBytes(jpeg, why) != kNoErr || !estimate.GetSize().isValid()) return {};
    err = QVDecodeBudget::DecodeJpeg(jpeg, Fitted(estimate.GetSize(), box), decoded, why);
    if (err != kNoErr) return {};
    return swapRedAndBlue ? decoded.rgbSwapped() : decoded;
}

// Reads the document's composite image row by row, each row's samples added
// into the sums of the target pixels they fall in.
class Composite {
public:
    // The descriptor stays the caller's. The caller has also checked that neither side is zero,
    // since the row arithmetic divides by them, and that the depth is 8 or 16.
    Composite(int fd, uint64_t size, const QVDecodeEstimate& head, QSize target)
        : iFd(fd),
          iSize(size),
          iWidth(uint32_t(head.GetWidth())),
          iHeight(uint32_t(head.GetHeight())),
          iDepth(head.GetBitsPerSample()),
          iTarget(target) {}

    // The composite's data starts at `at`, after the sections before it.
    NimbErr Read(uint64_t at, bool large, uint16_t channels, uint16_t used, QImage& out) {
        uint8_t compressionBytes[2];
        if (ReadFullyAt(iFd, compressionBytes, 2, at) != kNoErr) return CannotImport();
        const uint16_t compression = uint16_t((compressionBytes[0] << 8) | compressionBytes[1]);
        if (compression != kRaw && compression != kPackBits) return CannotImport();
        at += 2;
        const uint64_t rowBytes = uint64_t(iWidth) * (iDepth / 8);
        // Counts the rows of all channels, also those that are not drawn, because the length table
        // covers them. Four channels of 100 rows make 400 entries: 800 bytes in a PSD, 1600 in a
        // PSB.
        const uint64_t rows = uint64_t(iHeight) * channels;
        std::vector<uint8_t> lengths;
        const uint64_t lengthBytes = large ? 4 : 2;
        if (compression == kPackBits) {
            // Every row of every channel has its length before the data.
            if (rows * lengthBytes > iSize || at > iSize - rows * lengthBytes)
                return CannotImport();
            // The check above keeps the table within the file, so a false height cannot ask for
            // more memory than the file has bytes.
            lengths.resize(size_t(rows * lengthBytes));
            if (ReadFullyAt(iFd, lengths.data(), lengths.size(), at) != kNoErr)
                return CannotImport();
            at += lengths.size();
        }
        // One sum per used channel for each target pixel. They need 64 bits: 300,000 x 300,000
        // samples of 255 add up to about 2.3e13.
        iSums.assign(size_t(iTarget.width()) * size_t(iTarget.height()) * used, 0);
        std::vector<uint8_t> packed;
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        // Channels are stored one whole plane after another, so a target pixel's sums fill up over
        // several passes. Planes beyond the used ones, such as alpha, come last and are not read.
        for (uint16_t channel = 0; channel < used; ++channel) {
            for (uint32_t y = 0; y < iHeight; ++y) {
                // Channel 2, row 5 of a picture 100 rows high is entry 205, at byte 410 of a PSD's
                // table and 820 of a PSB's.
                const uint64_t index = uint64_t(channel) * iHeight + y;
                if (compression == kRaw) {
                    if (ReadFullyAt(iFd, row.data(), row.size(), at) != kNoErr)
                        return CannotImport();
                    at += rowBytes;
                } else {
                    // The results of the peeks can be ignored: used is at most channels, so the
                    // index stays below the number of entries the table was sized for.
                    QVByteReader table(lengths.data(), lengths.size());
                    uint32_t length = 0;
                    if (large) {
                        (void)table.PeekU32At(index * 4, length, true);
                    } else {
                        uint16_t shortLength = 0;
                        (void)table.PeekU16At(index * 2, shortLength, true);
                        length = shortLength;
                    }
                    // A PackBits row is at most one byte longer per 128.
                    if (length > rowBytes + rowBytes / 128 + 2) return CannotImport();
                    // The limit keeps this buffer near the row's size: a row of 1280 bytes allows
                    // at most 1280 + 10 + 2 = 1292.
                    packed.resize(length);
                    if (ReadFullyAt(iFd, packed.data(), length, at) != kNoErr ||
                        !Unpack(packed, row))
                        return CannotImport();
                    // Moves on by the table's length and not by what Unpack consumed, so spare
                    // bytes at a row's end do not shift the next row.
                    at += length;
                }
                AddRow(row, y, channel, used);
            }
        }
        out = Averaged(used);
        return out.isNull() ? kErrMemFull : kNoErr;
    }

private:
    // Fills exactly one row. A header byte of 0 to 127 copies the next n + 1 bytes, -1 to -127
    // repeats the next byte 1 - n times, and -128 does nothing: 02 0A 0B 0C FE 07 gives 0A 0B 0C
    // 07 07 07. False when the input ends early or a run would pass the row's end.
    static bool Unpack(std::span<const uint8_t> packed, std::vector<uint8_t>& row) {
        QVByteReader reader(packed);
        size_t filled = 0;
        while (filled < row.size()) {
            uint8_t header = 0;
            if (!reader.ReadU8(header)) return false;
            const int n = int8_t(header);
            if (n == -128) continue;
            if (n >= 0) {
                const size_t count = size_t(n) + 1;
                if (count > row.size() - filled || !reader.ReadBytes(row.data() + filled, count))
                    return false;
                filled += count;
            } else {
                const size_t count = size_t(1 - n);
                uint8_t value = 0;
                if (count > row.size() - filled || !reader.ReadU8(value)) return false;
                std::fill_n(row.begin() + filled, count, value);
                filled += count;
            }
        }
        return true;
    }

    void AddRow(const std::vector<uint8_t>& row, uint32_t y, uint16_t channel, uint16_t used) {
        // y is below iHeight, so the result is below the target's height: with 1000 rows drawn
        // into 100, rows 0 to 9 go to row 0 and row 999 to row 99.
        const uint64_t ty = uint64_t(y) * iTarget.height() / iHeight;
        // Points at this channel's sum in the row's first pixel. Steps of `used` from there stay
        // on the same channel.
        uint64_t* sums = iSums.data() + ty * iTarget.width() * used + channel;
        const size_t step = iDepth / 8;
        for (uint32_t x = 0; x < iWidth; ++x) {
            const uint64_t tx = uint64_t(x) * iTarget.width() / iWidth;
            // A 16-bit sample counts by its high byte.
            sums[tx * used] += row[x * step];
        }
    }

    // The number of source pixels along a side that fall into target pixel t.
    static uint64_t Span(uint64_t t, uint64_t source, uint64_t target) {
        // Source pixel s falls into s * target / source; the first s of t+1
        // minus the first s of t.
        const auto first = [&](uint64_t at) { return (at * source + target - 1) / target; };
        // Must match the rounding in AddRow. For 10 source and 4 target pixels the first ones are
        // 0, 3, 5, 8 and 10, so the spans are 3, 2, 3 and 2.
        return first(t + 1) - first(t);
    }

    QImage Averaged(uint16_t used) const {
        QImage out(iTarget, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull()) return out;
        for (int ty = 0; ty < iTarget.height(); ++ty) {
            const uint64_t down = Span(uint64_t(ty), iHeight, uint64_t(iTarget.height()));
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(ty));
            for (int tx = 0; tx < iTarget.width(); ++tx) {
                const uint64_t count = std::max<uint64_t>(
                    1, down * Span(uint64_t(tx), iWidth, uint64_t(iTarget.width())));
                const uint64_t* sums =
                    iSums.data() + (uint64_t(ty) * iTarget.width() + uint64_t(tx)) * used;
                // Each sum holds at most 255 times the count, so the quotient fits a colour value.
                const int r = int(sums[0] / count);
                // A gray picture has one sum per pixel, so sums[1] would already be the next
                // pixel's.
                const int g = used == 3 ? int(sums[1] / count) : r;
                const int b = used == 3 ? int(sums[2] / count) : r;
                // qRgb sets full alpha, for which premultiplied and plain values are the same.
                line[tx] = qRgb(r, g, b);
            }
        }
        return out;
    }

    int iFd;
    uint64_t iSize;
    uint32_t iWidth;
    uint32_t iHeight;
    uint32_t iDepth;
    QSize iTarget;
    std::vector<uint64_t> iSums;
};

// Where the composite's data starts: after the colour mode data, the image
// resources and the layers, each led by its length (the layers' of eight
// bytes in a PSB). False when a length runs past the file.
bool CompositeStart(int fd, uint64_t size, bool large, uint64_t& outAt) {
    // In a PSD with section lengths 0, 500 and 2000 the composite starts at 26 + 4 + 4 + 500 + 4 +
    // 2000 = 2538.
    uint64_t at = kHeaderBytes;
    for (int section = 0; section < 3; ++section) {
        const bool wide = large && section == 2;
        uint8_t bytes[8];
        const size_t lengthBytes = wide ? 8 : 4;
        // Both checks subtract from the size instead of adding to the position, so a huge
        // eight-byte length cannot wrap around and pass.
        if (at > size || lengthBytes > size - at ||
            ReadFullyAt(fd, bytes, lengthBytes, at) != kNoErr)
            return false;
        uint64_t length = QVByteReader::Get32(bytes, true);
        if (wide) length = (length << 32) | QVByteReader::Get32(bytes + 4, true);
        at += lengthBytes;
        if (length > size - at) return false;
        at += length;
    }
    outAt = at;
    return true;
}

}  // namespace

bool QVPsdThumbnail::IsPsd(const QString& path) {
    int fd = -1;
    // A file that cannot be opened, or is shorter than four bytes, counts as no Photoshop
    // document.
    if (QVSafeOpen::ForReading(path, fd) != kNoErr) return false;
    const QVDescriptorGuard file(fd);
    uint8_t magic[4] = {};
    return ReadFullyAt(file.Get(), magic, sizeof magic, 0) == kNoErr && magic[0] == '8' &&
           magic[1] == 'B' && magic[2] == 'P' && magic[3] == 'S';
}

NimbErr QVPsdThumbnail::DecodeFitted(const QString& path, const QSize& box, QImage& picture) {
    // Cleared first, so a failure does not leave the caller with an earlier picture.
    picture = QImage();
    if (box.isEmpty()) return CannotImport();
    int fd = -1;
    struct stat st {};
    if (NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st); err != kNoErr)
        return err;
    const QVDescriptorGuard file(fd);
    const uint64_t size = uint64_t(st.st_size);
    QVDecodeEstimate head;
    QString why;
    if (head.ReadFile(file.Get(), size, why) != kNoErr ||
        head.GetKind() != QVDecodeEstimate::Kind::kPsd)
        return CannotImport();
    uint8_t header[kHeaderBytes];
    if (ReadFullyAt(file.Get(), header, sizeof header, 0) != kNoErr) return CannotImport();
    const uint16_t version = uint16_t((header[4] << 8) | header[5]);
    const uint16_t mode = uint16_t((header[24] << 8) | header[25]);

    // The thumbnail Photoshop stored, the newer form first.
    if (NimbPtr<QVImageResourceBlock> resources = QVPsdResources::Read(path)) {
        for (uint16_t id : {kThumbnailId, kOldThumbnailId}) {
            const std::optional<QVImageResourceBlock::Bytes> resource =
                resources->GetResourceStream(id);
            if (!resource) continue;
            // Stands for a resource that gives no picture. The loop then tries the other id and
            // after that the composite; only a JPEG over the budget ends the search.
            NimbErr err = CannotImport();
            QImage decoded = FromResource(*resource, id == kOldThumbnailId, box, err, why);
            if (err == kErrTooComplex) {
                QVDecodeBudget::Note(path, why);
                return err;
            }
            if (!decoded.isNull()) {
                picture = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                return picture.isNull() ? kErrMemFull : kNoErr;
            }
        }
    }

    // Without one, the composite image.
    const uint16_t channels = uint16_t(head.GetChannels());
    const uint32_t depth = head.GetBitsPerSample();
    const uint16_t used = mode == kModeRgb ? 3 : 1;
    // Beyond turning down unsupported documents, this keeps zero sides away from Composite's
    // divisions and makes the conversions to int below fit.
    if ((mode != kModeGray && mode != kModeRgb) || (depth != 8 && depth != 16) || channels < used ||
        head.GetWidth() == 0 || head.GetHeight() == 0 || head.GetWidth() > kMaxSide ||
        head.GetHeight() > kMaxSide)
        return CannotImport();
    const QSize natural(int(head.GetWidth()), int(head.GetHeight()));
    const QSize target = Fitted(natural, box);
    uint64_t bytes = 0;
    if (NimbErr err = QVDecodeBudget::CheckDecode(head, natural, "psd", QSize(), bytes, why);
        err != kNoErr) {
        QVDecodeBudget::Note(path, why);
        return err;
    }
    // Replaces the amount from the budget check: the composite is read by rows into the target, so
    // the room to reserve is that of this way of reading.
    bytes = head.PsdCompositeBytes(target);
    uint64_t at = 0;
    if (!CompositeStart(file.Get(), size, version == 2, at)) return CannotImport();
    // A named object, so that the room stays reserved until Read has returned.
    const QVDecodeRoom room(bytes);
    return Composite(file.Get(), size, head, target)
        .Read(at, version == 2, channels, used, picture);
}
