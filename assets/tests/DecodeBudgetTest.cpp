// The thumbnail decode within a memory budget: bombs (small files whose
// decode would take gigabytes) are refused from their headers, with one log
// line and no decode at all; real large pictures still get thumbnails; a
// Photoshop document is drawn from its thumbnail resource or its composite;
// decodes that do not fit beside the running ones wait for room.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>

#include "assets/QVDecodeBudget.h"
#include "assets/QVDecodeEstimate.h"
#include "assets/QVDecodeRoom.h"
#include "assets/QVPsdThumbnail.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVThumbnailWorkers.h"
#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPixMap.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

constexpr uint64_t kMB = 1'000'000;
const QSize kCell(114, 114);

uint64_t EstimateOf(const QByteArray& bytes, QSize target) {
    QVDecodeEstimate estimate;
    QString why;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (estimate.ReadBytes({data, size_t(bytes.size())}, why) != kNoErr) return UINT64_MAX;
    return estimate.BytesFor(QSize(), target);
}

// What the process writes to its standard error while `work` runs: the
// image libraries print their errors there themselves.
template <typename Work>
QString StandardErrorOf(const QVTestDir& dir, Work work) {
    const QString path = dir.Write(QStringLiteral("stderr.txt"), QByteArray());
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int into = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
    if (saved < 0 || into < 0) return QStringLiteral("(standard error not caught)");
    (void)::dup2(into, 2);
    ::close(into);
    work();
    std::fflush(stderr);
    (void)::dup2(saved, 2);
    ::close(saved);
    const auto caught = QVTestDir::ReadBytes(path);
    return QString::fromUtf8(reinterpret_cast<const char*>(caught.data()),
                             qsizetype(caught.size()));
}

// A PNG whose image data fails its check: its header reads, its pixels do not.
// A PNG whose chunk `type` has a wrong CRC: for IHDR its decoder cannot
// read even the header, for IDAT it reads the header but no pixels.
QByteArray PngWithBrokenChunk(const char* type) {
    QByteArray png = QVPictureFixtures::Png(QSize(16, 8), Qt::darkGreen);
    const qsizetype data = png.indexOf(type);
    const quint32 length = quint32(uint8_t(png[data - 4])) << 24 |
                           quint32(uint8_t(png[data - 3])) << 16 |
                           quint32(uint8_t(png[data - 2])) << 8 | quint32(uint8_t(png[data - 1]));
    // The chunk's CRC, after its type and data.
    png[data + 4 + qsizetype(length)] = char(~png[data + 4 + qsizetype(length)]);
    return png;
}

QByteArray BrokenDataPng() { return PngWithBrokenChunk("IDAT"); }

}  // namespace

// Each bomb's estimate counts the bytes its decoder would allocate; the
// worker pool's road and the editor's (the manager) refuse it before any
// decode: no room is ever reserved, no picture, kErrTooComplex, one log line
// naming the file however often it is asked for.
TEST(DecodeBudget, ThumbnailBombsAreRefusedFromTheirHeaders) {
    QVEnsureTestApplication();
    QVTestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        uint64_t atLeastMB;  // the estimate for a thumbnail
    };
    const Case cases[] = {
        // 900 megapixels of coefficients at 4:2:0, three bytes a pixel.
        {"a progressive JPEG claiming 30,000 x 30,000",
         QVPictureFixtures::ClaimedProgressiveJpeg(QSize(30000, 30000)), 2500},
        // Eight bytes a pixel, and the copy the scaling makes.
        {"a 16-bit PNG of 10,000 x 10,000", QVPictureFixtures::DeepPng(10000), 1500},
        // One strip of 900 rows of 65,535 pixels of 65,535 bytes.
        {"a TIFF of 65,535 samples a pixel", QVPictureFixtures::ManySamplesTiff(), 3'000'000},
        {"a deflate TIFF of 10,950 x 10,950", QVPictureFixtures::DeflateTiff(QSize(10950, 10950)),
         900},
        // Small in memory: its time is in its scans.
        {"a progressive JPEG of 20,000 empty scans",
         QVPictureFixtures::EmptyScansJpeg(QSize(2000, 1500), 20000), 0},
    };
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    QVDecodeRoom::ResetPeak();
    int index = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_FALSE(tc.bytes.isEmpty());
        EXPECT_LT(tc.bytes.size(), 1'000'000);
        EXPECT_GE(EstimateOf(tc.bytes, kCell), tc.atLeastMB * kMB);
        const QString path = dir.Write(QStringLiteral("bomb%1.img").arg(index++), tc.bytes);
        QVLogLines log;
        for (int ask = 0; ask < 2; ++ask) {
            QImage fitted;
            EXPECT_EQ(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), kErrTooComplex);
            EXPECT_TRUE(fitted.isNull());
            NimbFile file(path);
            NimbPtr<NimbPixMap> picture;
            QVSize box{float(kCell.width()), float(kCell.height())};
            EXPECT_EQ(manager->CreateThumbnailOfSize(&file, picture, box), kErrTooComplex);
            EXPECT_EQ(picture, nullptr);
        }
        EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Lines().join('\n').toStdString();
    }
    EXPECT_EQ(QVDecodeRoom::GetPeakBytes(), 0u);
    QVQuickTimeMgr::DeleteInstance();
}

// A real 50-megapixel JPEG (baseline and progressive) is decoded into its
// box within the budget; a Photoshop document shows the thumbnail it stores
// (the older form with red and blue swapped back) or, without one, its
// composite, raw or PackBits, averaged into the box.
TEST(DecodeBudget, RealPicturesAndPhotoshopDocumentsGetThumbnails) {
    QVEnsureTestApplication();
    QVTestDir dir;
    const QColor blue(30, 60, 200);
    const QByteArray thumbnail = QVPictureFixtures::Jpeg(QSize(160, 120), false, blue);
    const QByteArray swapped = QVPictureFixtures::Jpeg(
        QSize(160, 120), false, QColor(blue.blue(), blue.green(), blue.red()));
    const QColor orange(230, 120, 20);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize drawn;
        QColor corner;  // the picture's top left pixel, when it matters
    };
    const Case cases[] = {
        {"a 50-megapixel JPEG", QVPictureFixtures::Jpeg(QSize(8660, 5774), false), {114, 76}, {}},
        {"a 50-megapixel progressive JPEG",
         QVPictureFixtures::Jpeg(QSize(8660, 5774), true),
         {114, 76},
         {}},
        // The document's own picture is orange: the thumbnail resource wins.
        {"a Photoshop document with its thumbnail",
         QVPictureFixtures::Psd(QSize(300, 200), orange, thumbnail),
         {114, 85},
         blue},
        {"a Photoshop document with the older thumbnail",
         QVPictureFixtures::Psd(QSize(300, 200), orange, swapped, 0x0409),
         {114, 85},
         blue},
        {"a Photoshop document without a thumbnail",
         QVPictureFixtures::Psd(QSize(300, 200), orange),
         {114, 76},
         orange},
        {"a Photoshop document compressed without a thumbnail",
         QVPictureFixtures::Psd(QSize(3000, 2000), orange, {}, 0x040C, true),
         {114, 76},
         orange},
    };
    int index = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(QStringLiteral("real%1.img").arg(index++), tc.bytes);
        QImage fitted;
        ASSERT_EQ(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), kNoErr);
        EXPECT_EQ(fitted.size(), tc.drawn);
        EXPECT_EQ(fitted.format(), QImage::Format_ARGB32_Premultiplied);
        if (tc.corner.isValid()) {
            const QColor got = fitted.pixelColor(0, 0);
            EXPECT_NEAR(got.red(), tc.corner.red(), 12);
            EXPECT_NEAR(got.green(), tc.corner.green(), 12);
            EXPECT_NEAR(got.blue(), tc.corner.blue(), 12);
        }
    }
    // A document claiming more than its file holds gives no picture.
    QByteArray cut = QVPictureFixtures::Psd(QSize(300, 200), orange);
    cut.chop(1000);
    QImage fitted;
    EXPECT_EQ(QVPsdThumbnail::DecodeFitted(dir.Write("cut.psd", cut), kCell, fitted),
              ToNimbErr(QVQuickTimeMgr::kErrCannotImport));
    EXPECT_TRUE(fitted.isNull());
}

// Decodes that together pass the total wait, in the order they asked, until
// the room they need is given back; one as large as the total runs alone.
TEST(DecodeBudget, DecodesWaitForRoomBesideTheRunningOnes) {
    constexpr uint64_t kHalf = QVDecodeRoom::kTotalBytes / 2;
    QVDecodeRoom::ResetPeak();
    std::atomic<int> admitted{0};
    std::optional<QVDecodeRoom> first(std::in_place, kHalf);
    std::optional<QVDecodeRoom> second(std::in_place, kHalf);
    std::thread whole([&] {
        const QVDecodeRoom room(QVDecodeRoom::kTotalBytes * 2);
        admitted.fetch_add(1);
    });
    std::thread small([&] {
        // Asks after the whole one: waits behind it although it would fit.
        QThread::msleep(50);
        const QVDecodeRoom room(1);
        admitted.fetch_add(1);
    });
    QThread::msleep(200);
    EXPECT_EQ(admitted.load(), 0);
    EXPECT_EQ(QVDecodeRoom::GetHeldBytes(), QVDecodeRoom::kTotalBytes);
    first.reset();
    QThread::msleep(100);
    EXPECT_EQ(admitted.load(), 0);
    second.reset();
    whole.join();
    small.join();
    EXPECT_EQ(admitted.load(), 2);
    EXPECT_EQ(QVDecodeRoom::GetHeldBytes(), 0u);
    EXPECT_EQ(QVDecodeRoom::GetPeakBytes(), QVDecodeRoom::kTotalBytes);
}

// A JPEG decoded over its whole coefficient buffer has its scans counted as
// the decoder meets them, through its entropy-coded data, and one over the
// limit gets no decoder, from a file or from memory (an embedded preview).
TEST(DecodeBudget, ScansOfAMultiScanJpegAreCountedAndBounded) {
    QVEnsureTestApplication();
    QVTestDir dir;
    const QSize size(640, 480);
    // Qt's writer uses libjpeg's own progressive script.
    const int ownScans = 10;
    const int limit = int(QVDecodeEstimate::kMaxJpegScans);
    struct Case {
        const char* name;
        QByteArray bytes;
        uint32_t scans;
        NimbErr decoded;
    };
    const Case cases[] = {
        {"a baseline JPEG, read in one scan", QVPictureFixtures::Jpeg(size, false), 0, kNoErr},
        {"a progressive JPEG", QVPictureFixtures::Jpeg(size, true), ownScans, kNoErr},
        {"scans up to the limit", QVPictureFixtures::EmptyScansJpeg(size, limit - ownScans),
         uint32_t(limit), kNoErr},
        {"one scan over", QVPictureFixtures::EmptyScansJpeg(size, limit - ownScans + 1),
         uint32_t(limit + 1), kErrTooComplex},
    };
    int index = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto* data = reinterpret_cast<const uint8_t*>(tc.bytes.constData());
        const std::span<const uint8_t> bytes(data, size_t(tc.bytes.size()));
        QVDecodeEstimate estimate;
        QString why;
        ASSERT_EQ(estimate.ReadBytes(bytes, why), kNoErr);
        EXPECT_EQ(estimate.GetScans(), tc.scans);
        const QString path = dir.Write(QStringLiteral("scans%1.jpg").arg(index++), tc.bytes);
        QVLogLines log;
        QImage fitted;
        EXPECT_EQ(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), tc.decoded);
        EXPECT_EQ(fitted.isNull(), tc.decoded != kNoErr);
        QImage preview;
        EXPECT_EQ(QVDecodeBudget::DecodeJpeg(bytes, kCell, preview, why), tc.decoded);
        if (tc.decoded != kNoErr) {
            EXPECT_TRUE(why.contains(QStringLiteral("scans"))) << why.toStdString();
            EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Joined().toStdString();
        }
    }
}

// A JPEG header walked up to a cap before its first scan is over the budget:
// the scans behind it could not be counted. Fill bytes are walked a run at a
// time and do not count as segments; segments after the frame count as
// those before it. Up to the caps, the scans are counted and bounded.
TEST(DecodeBudget, AJpegHeaderPastItsCapsIsOverTheBudget) {
    using QVPaddedCarriers::Padded;
    using QVPaddedCarriers::Padding;
    QVEnsureTestApplication();
    QVTestDir dir;
    const QSize size(640, 480);
    const auto bytesOf = [](const QByteArray& picture) {
        return std::vector<uint8_t>(picture.begin(), picture.end());
    };
    const std::vector<uint8_t> progressive = bytesOf(QVPictureFixtures::Jpeg(size, true));
    // Qt's writer uses libjpeg's own script of ten scans.
    const std::vector<uint8_t> overScans = bytesOf(
        QVPictureFixtures::EmptyScansJpeg(size, int(QVDecodeEstimate::kMaxJpegScans) - 10 + 1));
    const auto fill = uint32_t(QVXmpPacketCheck::kMaxFillBytes);
    const auto segments = uint32_t(QVDecodeEstimate::kMaxJpegSegments);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        NimbErr decoded;
        const char* why;
    };
    const Case cases[] = {
        {"fill bytes up to the cap", Padded(Padding::kFillBytes, fill, progressive), kNoErr, ""},
        {"a fill byte past the cap", Padded(Padding::kFillBytes, fill + 1, progressive),
         kErrTooComplex, "fill bytes"},
        {"segments past the cap after the frame, scans past the limit",
         Padded(Padding::kSegmentsAfterFrame, segments + 1, overScans), kErrTooComplex, "segments"},
        {"segments under the cap after the frame, scans past the limit",
         Padded(Padding::kSegmentsAfterFrame, segments - 20, overScans), kErrTooComplex, "scans"},
        {"segments past the cap before the frame",
         Padded(Padding::kEmptySegments, segments + 1, progressive), kErrTooComplex, "segments"},
    };
    int index = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = dir.Write(
            QStringLiteral("capped%1.jpg").arg(index++),
            QByteArray(reinterpret_cast<const char*>(tc.bytes.data()), qsizetype(tc.bytes.size())));
        QVLogLines log;
        QImage fitted;
        EXPECT_EQ(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), tc.decoded);
        EXPECT_EQ(fitted.isNull(), tc.decoded != kNoErr);
        QImage preview;
        QString why;
        EXPECT_EQ(QVDecodeBudget::DecodeJpeg(tc.bytes, kCell, preview, why), tc.decoded);
        EXPECT_TRUE(why.contains(QLatin1String(tc.why))) << why.toStdString();
        if (tc.decoded != kNoErr) {
            EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Joined().toStdString();
        }
    }
}

// A picture whose decoder fails is handed to it once per version of the file
// however often the gallery, the editor and the picture's facts ask: the
// decoder's own error is written once, and the log names the file once. A
// file written since is tried again.
TEST(DecodeBudget, ABrokenPictureIsDecodedOncePerVersion) {
    QVEnsureTestApplication();
    QVTestDir dir;
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    // A header the decoder cannot read either: it names no format once it
    // failed, which must not keep the failure from being remembered.
    {
        const QString path = dir.Write(QStringLiteral("head.png"), PngWithBrokenChunk("IHDR"));
        QVLogLines log;
        const QString errors = StandardErrorOf(dir, [&] {
            for (int ask = 0; ask < 3; ++ask) {
                QImage fitted;
                EXPECT_NE(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), kNoErr);
                NimbFile file(path);
                QVSize natural;
                EXPECT_NE(manager->GetImageSize(&file, natural), kNoErr);
            }
        });
        EXPECT_EQ(errors.count(QStringLiteral("libpng error")), 1) << errors.toStdString();
        EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Joined().toStdString();
    }
    const QString path = dir.Write(QStringLiteral("broken.png"), BrokenDataPng());
    const auto askAgainAndAgain = [&] {
        for (int ask = 0; ask < 3; ++ask) {
            QImage fitted;
            EXPECT_NE(QVThumbnailWorkers::DecodeFitted(path, kCell, fitted), kNoErr);
            NimbFile file(path);
            NimbPtr<NimbPixMap> picture;
            QVSize box{float(kCell.width()), float(kCell.height())};
            EXPECT_NE(manager->CreateThumbnailOfSize(&file, picture, box), kNoErr);
            QVSize natural;
            // Its header still reads.
            EXPECT_EQ(manager->GetImageSize(&file, natural), kNoErr);
            EXPECT_EQ(natural.width, 16.0f);
        }
    };
    for (int version = 0; version < 2; ++version) {
        SCOPED_TRACE(version);
        if (version == 1) {
            // Another version of the file: written again, one byte longer.
            QThread::msleep(20);
            (void)dir.Write(QStringLiteral("broken.png"), BrokenDataPng() + '\0');
        }
        QVLogLines log;
        const QString errors = StandardErrorOf(dir, askAgainAndAgain);
        EXPECT_EQ(errors.count(QStringLiteral("libpng error")), 1) << errors.toStdString();
        EXPECT_EQ(log.Lines().filter(path).size(), 1) << log.Joined().toStdString();
    }
    QVQuickTimeMgr::DeleteInstance();
}
