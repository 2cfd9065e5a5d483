// Exif is read only while the Exif plug-in's module exists: shown with the
// real Exif plug-in loaded from a Modules folder, not with a test switch.

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "app/tests/QVAppFixture.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVMetaStreams.h"
#include "formats/QVExifInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

class ExifGate : public QVAppFixture {
protected:
    void TearDown() override {
        QVAppFixture::TearDown();  // unloads the plug-in
        // Its resources name classes that left with it.
        NimbObjectResources::Get().RemoveResource("ExifModule", FourCC("exif"));
        NimbObjectResources::Get().RemoveResource("ExifSubeditor", FourCC("exed"));
        NimbObjectResources::Get().RemoveResource("ExifSubeditorBig", FourCC("exgb"));
    }
};

// A JPEG with an Exif block holding an Artist, written by exiftool.
QString JpegWithArtist(QVTestDir& dir) {
    const QString path = dir.Write("photo.jpg", QVJpegBuilder().SetImage(64, 48).Build());
    QProcess tool;
    tool.start("exiftool", {"-q", "-overwrite_original", "-EXIF:Artist=Ana", path});
    return tool.waitForFinished(60000) && tool.exitCode() == 0 ? path : QString();
}

}  // namespace

TEST_F(ExifGate, ExifIsReadOnlyWhileTheExifModuleExists) {
#ifndef QV_EXIF_PLUGIN_PATH
    GTEST_SKIP() << "Exif plug-in not built";
#else
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool writes the Exif block";
    const QString path = JpegWithArtist(iDir);
    ASSERT_FALSE(path.isEmpty());

    constexpr uint16_t kArtist = 315;
    NimbString artist;
    // No plug-in: no Exif module, and nothing of the file's Exif is read.
    iApp->CreateModules(0);
    ASSERT_EQ(iApp->GetExifModule(), nullptr);
    EXPECT_FALSE(QVMetaStreams::HasExifModule());
    {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        asset->Retain();
        QVExifInfo* exif = asset->GetSupplier()->GetExifInfo();
        EXPECT_FALSE(exif && exif->GetEntryText(kArtist, 1, artist));
        (void)asset->Release();
    }

    // The plug-in in the Modules folder brings the module, and Exif is read.
    const QString modules = iDir.File("Modules");
    ASSERT_TRUE(QDir().mkpath(modules));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_EXIF_PLUGIN_PATH), modules + "/Exif.Module"));
    iApp->SetModulesFolder(modules);
    iApp->LoadPlugins();
    iApp->CreateModules(0);
    ASSERT_NE(iApp->GetExifModule(), nullptr);
    EXPECT_STREQ(iApp->GetExifModule()->GetClassName(), "QVExifModule");
    EXPECT_TRUE(QVMetaStreams::HasExifModule());
    QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    asset->Retain();
    QVExifInfo* exif = asset->GetSupplier()->GetExifInfo();
    ASSERT_NE(exif, nullptr);
    EXPECT_TRUE(exif->GetEntryText(kArtist, 1, artist));
    EXPECT_EQ(artist, "Ana");
    (void)asset->Release();
#endif
}
