// The road of a caption through assets: get the asset for a path, read its
// caption through its supplier, change it, save, and read it back from a
// fresh asset; and thumbnails shown upright whatever the Exif orientation.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {

// Holds an asset for the scope of a test step.
struct Held {
    explicit Held(QVAsset* a) : asset(a) { asset->Retain(); }
    ~Held() { (void)asset->Release(); }
    QVAsset* operator->() const { return asset; }
    QVAsset* asset;
};

QVAsset* AssetFor(const QString& path) {
    return QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
}

class CaptionRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(true);
    }
    void TearDown() override {
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        QVQuickTimeMgr::DeleteInstance();
    }
    QVTestDir iDir;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(CaptionRoad, SavedThroughTheAssetAndReadBackFresh) {
    QImage tiffImage(120, 80, QImage::Format_RGB32);
    tiffImage.fill(qRgb(90, 140, 30));
    const QString tiff = iDir.File("scan.tif");
    ASSERT_TRUE(tiffImage.save(tiff, "TIFF"));
    const QString jpeg = iDir.Write("photo.jpg", QVJpegBuilder().SetImage(160, 120).Build());
    const QString caption = QString::fromUtf8("Fähre im Hafen — 5 €");

    for (const QString& path : {jpeg, tiff}) {
        SCOPED_TRACE(path.toStdString());
        {
            Held asset(AssetFor(path));
            ASSERT_NE(asset->GetAnpaInfo(), nullptr);
            EXPECT_TRUE(asset->GetAnpaInfo()->GetCaption().isEmpty());
            asset->GetAnpaInfo()->SetCaption(caption);
            asset->GetAnpaInfo()->SetCity("Kiel");
            ASSERT_EQ(asset->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        }
        // The registry let the old asset go: this one reads the file anew.
        Held fresh(AssetFor(path));
        ASSERT_NE(fresh->GetAnpaInfo(), nullptr);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCaption(), caption);
        EXPECT_EQ(fresh->GetAnpaInfo()->GetCity(), "Kiel");
    }
    EXPECT_EQ(iDir.Entries().join(','), "photo.jpg,scan.tif");  // no temporary files

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    QProcess tool;
    // Written in the default Windows code page, without a character-set mark.
    tool.start("exiftool", {"-j", "-charset", "iptc=cp1252", "-IPTC:Caption-Abstract", "-IPTC:City",
                            jpeg, tiff});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    ASSERT_EQ(results.size(), 2);
    for (const auto& entry : results) {
        EXPECT_EQ(entry.toObject()["Caption-Abstract"].toString(), caption);
        EXPECT_EQ(entry.toObject()["City"].toString(), "Kiel");
    }
}

TEST_F(CaptionRoad, ThumbnailsOfEveryOrientationComeOutUpright) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool sets the orientation tags";
    // Upright, the picture is red in its top-left quarter and grey elsewhere.
    auto upright = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(upright->Create32(240, 160));
    upright->GetImage().fill(qRgb(128, 128, 128));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) upright->GetImage().setPixel(x, y, qRgb(220, 20, 20));

    QStringList paths;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Stored as a camera held that way would store it.
        NimbPtr<NimbPixMap> stored =
            QVQuickTimeMgr::RotateBackForOrientation(upright.get(), orientation);
        const QImage& image = stored ? stored->GetImage() : upright->GetImage();
        const QString path = iDir.File(QString("o%1.jpg").arg(orientation));
        ASSERT_TRUE(image.save(path, "JPEG", 95));
        paths << path;
        QProcess tool;
        tool.start("exiftool", {"-q", "-overwrite_original", "-n",
                                QString("-Orientation=%1").arg(orientation), path});
        ASSERT_TRUE(tool.waitForFinished(60000));
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        Held asset(AssetFor(paths[orientation - 1]));
        EXPECT_EQ(asset->GetOrientation(), orientation);
        QVSize box{120, 120};
        NimbPixMap* thumbnail = asset->LoadThumbnailOfSize(box);
        ASSERT_NE(thumbnail, nullptr);
        const QImage& shown = thumbnail->GetImage();
        EXPECT_GT(shown.width(), shown.height());  // landscape again
        const QRgb topLeft = shown.pixel(shown.width() / 8, shown.height() / 8);
        const QRgb bottomRight = shown.pixel(shown.width() * 7 / 8, shown.height() * 7 / 8);
        EXPECT_GT(qRed(topLeft), 180);
        EXPECT_LT(qGreen(topLeft), 80);
        EXPECT_LT(qRed(bottomRight), 170);
    }
}
