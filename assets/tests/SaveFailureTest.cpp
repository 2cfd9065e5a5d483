// A caption save that fails anywhere in the file layer must leave every file
// as it was: one table over each writing road (the way the program saves a
// caption through an asset) and each place a write can fail.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

const char kOldCaption[] = "Old caption";
const char kNewCaption[] = "New caption, long enough to grow every block it goes into";

// The caption is dc:description, as the real XMP module maps it.
class CaptionXmpModule : public QVxmpWrapper {
public:
    bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) override {
        record.SetCaption(QString::fromStdString(XmpDescription(xmp)));
        return true;
    }
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) override {
        xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default",
                               record.GetCaption().toUtf8().constData(), 0);
    }
    std::unique_ptr<Bytes> XmpToStream(_Xmp* xmp) override {
        const QByteArray text = SerializeXmp(xmp);
        return std::make_unique<Bytes>(text.begin(), text.end());
    }
};

QVIimBuilder CaptionIim() { return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, kOldCaption); }

Bytes JpegWithIim() {
    return QVJpegBuilder()
        .SetImage(160, 120)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, CaptionIim().Bytes()).Bytes())
        .Build();
}

QByteArray SidecarPacket() {
    InitXmpToolkit();
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", kOldCaption, 0);
    return SerializeXmp(xmp.get());
}

// One way a caption is saved: the files it starts from, and the one whose
// asset is saved. TIFF and the raw formats join as rows of their own.
struct Road {
    const char* name;
    // Writes the road's files into the folder; answers the path of the asset.
    QString (*make)(const QVTestDir& dir);
};

const Road kRoads[] = {
    {"JPEG caption in IIM and XMP",
     [](const QVTestDir& dir) { return dir.Write("photo.jpg", JpegWithIim()); }},
    {"JPEG with an XMP sidecar",
     [](const QVTestDir& dir) {
         dir.Write("side.xmp", SidecarPacket());
         return dir.Write("side.jpg", JpegWithIim());
     }},
};

// Where the file layer fails. Byte counts run over all writes of the save,
// and stay below the size of the first file it writes.
struct Failure {
    const char* name;
    void (*arm)(QVFailingFileLayer& layer, int64_t imageSize);
};

const Failure kFailures[] = {
    {"the first write", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 0; }},
    {"after one byte", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 1; }},
    {"after 512 bytes", [](QVFailingFileLayer& l, int64_t) { l.iFailAfterBytes = 512; }},
    {"halfway", [](QVFailingFileLayer& l, int64_t size) { l.iFailAfterBytes = size / 2; }},
    {"at the last byte of the old size",
     [](QVFailingFileLayer& l, int64_t size) { l.iFailAfterBytes = size - 1; }},
    {"on flush", [](QVFailingFileLayer& l, int64_t) { l.iFailSync = true; }},
    {"on rename", [](QVFailingFileLayer& l, int64_t) { l.iFailRename = true; }},
};

// Every file of a folder with its bytes.
std::map<QString, Bytes> Snapshot(const QVTestDir& dir) {
    std::map<QString, Bytes> files;
    for (const QString& name : dir.Entries()) files[name] = QVTestDir::ReadBytes(dir.File(name));
    return files;
}

class SaveFailure : public ::testing::Test {
protected:
    void SetUp() override {
        InitXmpToolkit();
        QVxmpWrapper::SetInstance(iModule.get());
        QVMetaStreams::SetExifModuleOverride(false);
    }
    void TearDown() override {
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        iModule.reset();
        QVQuickTimeMgr::DeleteInstance();
    }

    // Saves the new caption through the file's asset, with the layer given
    // in place while the save runs.
    NimbErr SaveNewCaption(const QString& path, QVFileLayer* layer) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        if (!asset) return kErrParam;
        asset->Retain();
        NimbErr err = kErrParam;
        if (QVAnpaInfo* record = asset->GetAnpaInfo()) {
            EXPECT_EQ(record->GetCaption(), kOldCaption);
            record->SetCaption(kNewCaption);
            QVFileLayerScope scope(layer);
            err = asset->SaveAnpaInfo();
        }
        (void)asset->Release();
        return err;
    }

    NimbPtr<CaptionXmpModule> iModule{new CaptionXmpModule()};
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(SaveFailure, EveryFileStaysAsItWasAndNoTemporaryFileRemains) {
    for (const Road& road : kRoads) {
        {
            // Nothing failing, the road rewrites every one of its files; else
            // the rows below would prove nothing.
            SCOPED_TRACE(road.name);
            QVTestDir dir;
            const QString path = road.make(dir);
            const QStringList names = dir.Entries();
            const auto before = Snapshot(dir);
            QVFailingFileLayer unarmed;
            ASSERT_EQ(SaveNewCaption(path, &unarmed), kNoErr) << iAlerts.Joined();
            EXPECT_EQ(dir.Entries(), names);
            const auto after = Snapshot(dir);
            for (const auto& [name, bytes] : before)
                EXPECT_NE(after.at(name), bytes) << name.toStdString() << " not written";
        }
        for (const Failure& failure : kFailures) {
            SCOPED_TRACE(std::string(road.name) + ", failing " + failure.name);
            QVTestDir dir;
            const QString path = road.make(dir);
            const QStringList names = dir.Entries();
            const auto before = Snapshot(dir);
            QVFailingFileLayer layer;
            failure.arm(layer, int64_t(QVTestDir::ReadBytes(path).size()));

            EXPECT_NE(SaveNewCaption(path, &layer), kNoErr);
            EXPECT_EQ(dir.Entries(), names);  // no temporary file left
            const auto after = Snapshot(dir);
            for (const auto& [name, bytes] : before)
                EXPECT_TRUE(after.count(name) && after.at(name) == bytes)
                    << name.toStdString() << " changed";
        }
    }
}
