#include "assets/QVDecodeBudget.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QMutex>
#include <set>

#include "assets/QVDecodeEstimate.h"
#include "assets/QVDecodeRoom.h"

namespace {

QString Megapixels(QSize natural, uint64_t allowed) {
    return QStringLiteral("its picture of %1 x %2 pixels is larger than %3 megapixels")
        .arg(natural.width())
        .arg(natural.height())
        .arg(allowed / 1'000'000);
}

NimbErr CheckBytes(uint64_t bytes, QSize natural, QString& outWhy) {
    if (bytes <= QVDecodeBudget::kMaxPictureBytes) return kNoErr;
    outWhy =
        QStringLiteral("decoding its picture of %1 x %2 pixels would take %3 MiB, more than %4 MiB")
            .arg(natural.width())
            .arg(natural.height())
            .arg(bytes >> 20)
            .arg(QVDecodeBudget::kMaxPictureBytes >> 20);
    return kErrTooComplex;
}

}  // namespace

NimbErr QVDecodeBudget::CheckFile(int fd, uint64_t size, QString& outWhy,
                                  QVDecodeEstimate* outEstimate) {
    QVDecodeEstimate estimate;
    if (NimbErr err = estimate.ReadFile(fd, size, outWhy); err != kNoErr) return err;
    // A TIFF is walked by its reader when it is opened: its pixels are
    // counted before that.
    if (estimate.GetKind() == QVDecodeEstimate::Kind::kTiff && estimate.GetPixels() > kMaxPixels) {
        outWhy = QStringLiteral("its picture of %1 x %2 pixels is larger than %3 megapixels")
                     .arg(estimate.GetWidth())
                     .arg(estimate.GetHeight())
                     .arg(kMaxPixels / 1'000'000);
        return kErrTooComplex;
    }
    if (outEstimate) *outEstimate = estimate;
    return kNoErr;
}

NimbErr QVDecodeBudget::CheckSize(QSize natural, const QByteArray& format, bool reduced,
                                  QString& outWhy) {
    if (!natural.isValid()) return kNoErr;
    const uint64_t pixels = uint64_t(natural.width()) * uint64_t(natural.height());
    const uint64_t allowed = reduced && format == "jpeg" ? kMaxPixels * kJpegReduction : kMaxPixels;
    if (pixels <= allowed) return kNoErr;
    outWhy = Megapixels(natural, allowed);
    return kErrTooComplex;
}

NimbErr QVDecodeBudget::CheckDecode(const QVDecodeEstimate& estimate, QSize natural,
                                    const QByteArray& format, QSize target, uint64_t& outBytes,
                                    QString& outWhy) {
    outBytes = 0;
    const bool reduced = target.isValid() && !target.isEmpty();
    if (NimbErr err = CheckSize(natural, format, reduced, outWhy); err != kNoErr) return err;
    if (estimate.GetScans() > QVDecodeEstimate::kMaxJpegScans) {
        outWhy = QStringLiteral("its JPEG picture comes in more than %1 scans")
                     .arg(QVDecodeEstimate::kMaxJpegScans);
        return kErrTooComplex;
    }
    outBytes = estimate.BytesFor(natural, target);
    return CheckBytes(outBytes, estimate.GetSize().isValid() ? estimate.GetSize() : natural,
                      outWhy);
}

NimbErr QVDecodeBudget::CheckJpeg(std::span<const uint8_t> jpeg, QSize target, uint64_t& outBytes,
                                  QString& outWhy) {
    outBytes = 0;
    QVDecodeEstimate estimate;
    if (NimbErr err = estimate.ReadBytes(jpeg, outWhy); err != kNoErr) return err;
    if (estimate.GetKind() != QVDecodeEstimate::Kind::kJpeg || !estimate.GetSize().isValid())
        return kErrCorrupt;
    return CheckDecode(estimate, estimate.GetSize(), "jpeg", target, outBytes, outWhy);
}

NimbErr QVDecodeBudget::DecodeJpeg(std::span<const uint8_t> jpeg, QSize target, QImage& out,
                                   QString& outWhy) {
    out = QImage();
    uint64_t bytes = 0;
    if (NimbErr err = CheckJpeg(jpeg, target, bytes, outWhy); err != kNoErr) return err;
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(false);
    if (target.isValid() && !target.isEmpty()) reader.setScaledSize(target);
    const QVDecodeRoom room(bytes);
    if (!reader.read(&out) || out.isNull()) {
        out = QImage();
        return kErrCorrupt;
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
