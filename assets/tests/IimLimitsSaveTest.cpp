// The save road cuts an over-long text in its IPTC copy only: a JPEG and a
// TIFF get the cut caption in IPTC and the whole one in XMP, and the save
// names the cut field. A failed write inside the toolkit is the save's answer, and
// only a format error gets the packet-scanning retry.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <exempi/xmperrors.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

int gHookCalls = 0;
int32_t gPretendedError = 0;
int32_t CountingHook(const QString&) {
    ++gHookCalls;
    return gPretendedError;
}

class IimLimitsSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iApp = std::make_unique<NimbApplication>();
        InitXmpToolkit();
        QVMetaStreams::SetExifModuleOverride(false);
        QVxmpWrapper::SetInstance(iModule.get());
    }
    void TearDown() override {
        SetXmpWriteTestHook(nullptr);
        QVxmpWrapper::SetInstance(nullptr);
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        (void)QVSaveOptionsPrefs2::SetTypeForSaving(0);
        if (iApp) iApp->ShutDown();
        iApp.reset();
    }
    static NimbPtr<QVHFSSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        return QVSupplierCreator::CreateSupplier(&file);
    }

    QVTestDir iDir;
    std::unique_ptr<NimbApplication> iApp;
    NimbPtr<QVCaptionXmpModule> iModule{new QVCaptionXmpModule()};
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(IimLimitsSaveTest, OverLongCaptionIsCutInTheIptcCopyOnly) {
    QVTiffBuilder tiff(false);
    tiff.GrayStrips(tiff.AddDirectory(), 64, 48, 16);
    const QString jpeg = iDir.Write("photo.jpg", QVJpegBuilder().SetImage(64, 48).Build());
    const QString tif = iDir.Write("scan.tif", tiff.Build());

    struct Row {
        const char* name;
        QString caption;
        QString iptc;  // the caption in the IIM
    };
    const Row rows[] = {
        // More than a JPEG's XMP segment holds: the caption goes on in its
        // Extended XMP.
        {"70,000 bytes", QString(70000, QLatin1Char('w')), QString(2000, QLatin1Char('w'))},
        // 2,000 characters of three bytes each; a cut inside one would show.
        {"2,000 multi-byte characters", QString::fromUtf8("\xE2\x82\xAC").repeated(2000),
         QString::fromUtf8("\xE2\x82\xAC").repeated(666)},
    };
    for (const Row& row : rows) {
        for (const QString& path : {jpeg, tif}) {
            SCOPED_TRACE(std::string(row.name) + " " + path.toStdString());
            NimbPtr<QVHFSSupplier> supplier = Supplier(path);
            ASSERT_TRUE(supplier);
            QVAnpaInfo* record = supplier->GetAnpaInfo();
            ASSERT_TRUE(record);
            record->SetCaption(row.caption);
            iAlerts.Clear();
            const QVSaveOutcome outcome = supplier->Save();
            supplier.reset();
            EXPECT_EQ(outcome.cutFields, QStringList{"2:120 Caption/Abstract"});
            ASSERT_EQ(outcome.code, kNoErr) << iAlerts.Joined();
            EXPECT_EQ(TextsCutNoticeText(outcome.cutFields),
                      TextsCutNoticeText({"2:120 Caption/Abstract"}));
            // XMP, which sets no maximum, keeps the whole caption, and so
            // does the caption read again.
            EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), row.caption);

            if (!QVTestDir::HasTool("exiftool")) continue;
            QProcess tool;
            tool.start("exiftool", {"-j", "-IPTC:Caption-Abstract", "-XMP-dc:Description", path});
            ASSERT_TRUE(tool.waitForFinished(60000));
            const QJsonObject tags =
                QJsonDocument::fromJson(tool.readAllStandardOutput()).array().at(0).toObject();
            EXPECT_EQ(tags.value("Caption-Abstract").toString(), row.iptc);
            EXPECT_EQ(tags.value("Description").toString(), row.caption);
        }
    }
}

TEST_F(IimLimitsSaveTest, OnlyAToolkitFormatErrorIsRetriedByPacketScanning) {
    struct Row {
        const char* name;
        int32_t toolkitError;
        int expectedCalls;
        NimbErr answer;  // the program's own code for it
    };
    const Row rows[] = {
        {"I/O error fails at once", XMPErr_ExternalFailure, 1, kErrXmpException},
        {"format error is retried", XMPErr_BadFileFormat, 2, kErrCorrupt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = iDir.File("drawing.png");
        ASSERT_TRUE(image.save(path, "PNG"));
        {
            // A packet with room to update in place, as the retry needs.
            const NimbFile file(path);
            QVXmpPtr old(xmp_new_empty());
            xmp_set_localized_text(old.get(), NS_DC, "description", "", "x-default",
                                   "an old caption longer than the new one", 0);
            xmp_set_property(old.get(), NS_XAP, "CreatorTool", "Quorvel", 0);
            ASSERT_EQ(WriteXmpToFile(old.get(), &file, 0, 0), kNoErr);
        }
        const Bytes before = QVTestDir::ReadBytes(path);

        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        supplier->GetAnpaInfo()->SetCaption(QStringLiteral("never written"));
        gHookCalls = 0;
        gPretendedError = row.toolkitError;
        SetXmpWriteTestHook(&CountingHook);
        const QVSaveOutcome outcome = supplier->Save();
        SetXmpWriteTestHook(nullptr);
        EXPECT_EQ(gHookCalls, row.expectedCalls);
        // The refusal is the program's, with its reason naming the file.
        EXPECT_EQ(outcome.code, row.answer);
        const NimbWString text = SaveFailureText(outcome.code, supplier->GetFile(), outcome.reason);
        EXPECT_TRUE(text.contains(QStringLiteral("drawing.png"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("XMP Toolkit"))) << text.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
        EXPECT_EQ(iDir.Entries(), QStringList{"drawing.png"});
    }
}
