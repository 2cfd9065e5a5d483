#include "assets/QVDecodeBudget.h"

#include <QDebug>
#include <QMutex>
#include <set>
#include <vector>

#include "formats/QVTiffEntry.h"
#include "formats/QVTiffScanBudget.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFullIO.h"

namespace {

constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;

// The first directory of the TIFF open at `fd`, as the decoder reads it.
NimbErr CheckTiff(int fd, uint64_t size, bool bigEndian, QString& outWhy) {
    uint8_t head[8];
    if (NimbErr err = ReadFullyAt(fd, head, sizeof(head), 0); err != kNoErr) return err;
    const uint32_t ifd = QVByteReader::Get32(head + 4, bigEndian);
    uint8_t countBytes[2];
    // A directory outside the file is the decoder's to refuse: it reads nothing.
    if (ifd > size || size - ifd < 2 || ReadFullyAt(fd, countBytes, 2, ifd) != kNoErr)
        return kNoErr;
    uint16_t count = 0;
    (void)QVByteReader(countBytes, 2).ReadU16(count, bigEndian);
    QVTiffScanBudget budget(size);
    if (budget.Enter(ifd, count) == QVTiffScanBudget::Verdict::kRefuse) {
        outWhy = QStringLiteral("its first directory holds %1 tags").arg(count);
        return kErrTooComplex;
    }
    if (uint64_t(count) * 12 > size - ifd - 2) return kNoErr;
    std::vector<uint8_t> entries(size_t(count) * 12);
    if (NimbErr err = ReadFullyAt(fd, entries.data(), entries.size(), ifd + 2); err != kNoErr)
        return err;
    QVByteReader reader(entries.data(), entries.size());
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t valueBytes = 0;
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
        if (tag != kImageWidth && tag != kImageLength) continue;
        uint32_t number = value;
        if (type == 3) {
            uint16_t shortValue = 0;
            (void)QVByteReader(entries.data(), entries.size())
                .PeekU16At(valueAt, shortValue, bigEndian);
            number = shortValue;
        }
        (tag == kImageWidth ? width : height) = number;
    }
    if (width * height > QVDecodeBudget::kMaxPixels) {
        outWhy = QStringLiteral("its picture of %1 x %2 pixels is larger than %3 megapixels")
                     .arg(width)
                     .arg(height)
                     .arg(QVDecodeBudget::kMaxPixels / 1'000'000);
        return kErrTooComplex;
    }
    return kNoErr;
}

}  // namespace

NimbErr QVDecodeBudget::CheckFile(int fd, uint64_t size, QString& outWhy) {
    outWhy.clear();
    uint8_t magic[4] = {};
    if (size < 8) return kNoErr;
    if (NimbErr err = ReadFullyAt(fd, magic, sizeof(magic), 0); err != kNoErr) return err;
    if (magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0)
        return CheckTiff(fd, size, false, outWhy);
    if (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)
        return CheckTiff(fd, size, true, outWhy);
    if ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 43) ||
        (magic[0] == 'M' && magic[1] == 'M' && magic[3] == 43)) {
        // BigTIFF: its directories are not walked here, so it is not decoded.
        outWhy = QStringLiteral("its BigTIFF structure is not checked");
        return kErrTooComplex;
    }
    return kNoErr;
}

void QVDecodeBudget::Note(const QString& path, const QString& why) {
    static QMutex lock;
    static std::set<QString> noted;
    {
        QMutexLocker locked(&lock);
        if (!noted.insert(path).second) return;
    }
    qWarning().noquote() << "No picture drawn for" << path << "-" << why;
}

NimbErr QVDecodeBudget::CheckSize(QSize natural, const QByteArray& format, bool reduced,
                                  QString& outWhy) {
    if (!natural.isValid()) return kNoErr;
    const uint64_t pixels = uint64_t(natural.width()) * uint64_t(natural.height());
    const uint64_t allowed = reduced && format == "jpeg" ? kMaxPixels * kJpegReduction : kMaxPixels;
    if (pixels <= allowed) return kNoErr;
    outWhy = QStringLiteral("its picture of %1 x %2 pixels is larger than %3 megapixels")
                 .arg(natural.width())
                 .arg(natural.height())
                 .arg(allowed / 1'000'000);
    return kErrTooComplex;
}
