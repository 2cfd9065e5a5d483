// A JPEG's segments and fill bytes are walked by the head the caption is
// read from and written back to, by the XMP check before the toolkit, and by
// the decode estimate of its thumbnail. The first two stop at the same caps:
// a picture inside them reads its IPTC and XMP and saves; one past them reads
// neither, the log says why, and its save is refused with the reason, leaving
// the file as it was. Lowering the caps lowers them for every walk.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <string>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVDecodeEstimate.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"

namespace {

using Bytes = std::vector<uint8_t>;
using QVPaddedCarriers::Padded;
using QVPaddedCarriers::Padding;

constexpr char kCaption[] = "Boats in the harbour";

// A picture with its caption in IPTC and in XMP.
Bytes Harbour() {
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kCaption).Bytes();
    return QVJpegBuilder()
        .AddXmp(QVXmpBombs::PlainPacket(kCaption))
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .SetImage(32, 24)
        .Build();
}

// The segments the picture holds before its scan: the boundaries are the
// start, the end of the start-of-image marker and the end of each segment.
uint32_t OwnSegments(const Bytes& jpeg) {
    return uint32_t(QVJpegBuilder::SegmentBoundaries(jpeg).size() - 2);
}

class JpegWalkCaps : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }

    // Reads the picture as the desk does and saves a new caption: inside the
    // caps both blocks read and the save writes both; past them neither
    // reads, the log names the file, and the save is refused.
    void ExpectReadAndSaveAgree(const QString& name, const Bytes& bytes, bool inside) {
        const QString path = iDir.Write(name, bytes);
        QVLogLines log;
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), inside ? QString::fromLatin1(kCaption) : QString());
        EXPECT_EQ(record->IsIptcRead(), inside);
        const bool noted = log.Joined().contains(QStringLiteral("XMP left out of %1 -").arg(path));
        EXPECT_EQ(noted, !inside) << log.Joined().toStdString();
        if (!inside) {
            EXPECT_TRUE(log.Joined().contains("its IPTC and Exif are left out with it"))
                << log.Joined().toStdString();
        }
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        (void)asset->Release();
        if (!inside) {
            EXPECT_EQ(outcome.code, kErrTooComplex);
            EXPECT_TRUE(outcome.reason.contains("more segments, chunks, blocks, resources or fill"))
                << outcome.reason.toStdString();
            EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
            return;
        }
        ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        EXPECT_EQ(FreshCaption(path), QStringLiteral("New caption"));
        if (!QVTestDir::HasTool("exiftool")) return;
        QProcess tool;
        tool.start("exiftool", {"-j", "-G1", "-IPTC:Caption-Abstract", "-XMP-dc:Description",
                                "-Warning", path});
        ASSERT_TRUE(tool.waitForFinished(60000));
        const QJsonObject tags =
            QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
        EXPECT_EQ(tags.value("IPTC:Caption-Abstract").toString(), "New caption");
        EXPECT_EQ(tags.value("XMP-dc:Description").toString(), "New caption");
        EXPECT_FALSE(tags.contains("ExifTool:Warning"))
            << tags.value("ExifTool:Warning").toString().toStdString();
    }

    QVTestDir iDir;
};

}  // namespace

// Empty segments before the metadata or after it, and fill bytes before it,
// up to each cap and one past it, with the caps lowered so the files stay
// small. The decode estimate of the thumbnail takes the lowered caps too.
TEST_F(JpegWalkCaps, ReadAndSaveAgreeAtEachCap) {
    constexpr uint32_t kSegments = 300;
    constexpr uint64_t kFill = 3000;
    const Bytes harbour = Harbour();
    const uint32_t own = OwnSegments(harbour);
    ASSERT_LT(own, kSegments);
    struct Case {
        const char* name;
        Padding padding;
        uint32_t count;
        bool inside;
    };
    const Case cases[] = {
        {"segments-at-cap", Padding::kEmptySegments, kSegments - own, true},
        {"segments-past-cap", Padding::kEmptySegments, kSegments - own + 1, false},
        {"segments-after-metadata-past-cap", Padding::kSegmentsAfterFrame, kSegments - own + 1,
         false},
        {"fill-at-cap", Padding::kFillBytes, uint32_t(kFill), true},
        {"fill-past-cap", Padding::kFillBytes, uint32_t(kFill) + 1, false},
    };
    const QVPaddedCarriers::WalkCapsScope lowered(
        {kSegments, QVXmpPacketCheck::kMaxPngChunks, QVXmpPacketCheck::kMaxPsdResources, kFill});
    EXPECT_EQ(QVDecodeEstimate::JpegSegmentCap(),
              std::min(QVDecodeEstimate::kMaxJpegSegments, kSegments));
    EXPECT_EQ(QVDecodeEstimate::JpegFillCap(), kFill);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ExpectReadAndSaveAgree(QString::fromLatin1(tc.name) + ".jpg",
                               Padded(tc.padding, tc.count, harbour), tc.inside);
    }
}

// The same picture at the real caps: 9,000 empty segments before the
// metadata read and save; 100,000 or 200,001 fill bytes read neither block
// and refuse the save.
TEST_F(JpegWalkCaps, ReadAndSaveAgreeAtTheRealCaps) {
    const Bytes harbour = Harbour();
    ExpectReadAndSaveAgree("real-9000-segments.jpg", Padded(Padding::kEmptySegments, 9000, harbour),
                           true);
    ExpectReadAndSaveAgree("real-100000-fill.jpg", Padded(Padding::kFillBytes, 100000, harbour),
                           false);
    ExpectReadAndSaveAgree("real-200001-fill.jpg", Padded(Padding::kFillBytes, 200001, harbour),
                           false);
}
