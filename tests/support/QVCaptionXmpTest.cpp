/*
 * Prepares the XMP toolkit and a caption module for each test, and holds two shared checks on
 * captions. FreshCaption goes straight to a supplier made for the file, while
 * ExpectLeftOutAndSaveRefused takes the way through QVAsset: load, look at the log, change the
 * caption, save, compare the bytes on disk.
 */
#include "tests/support/QVCaptionXmpTest.h"

#include <optional>

#include "assets/QVAsset.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVTestDir.h"

void QVCaptionXmpTest::SetUp() {
    InitXmpToolkit();
    QVxmpWrapper::SetInstance(iModule.get());
    QVMetaStreams::SetExifModuleOverride(false);
}

void QVCaptionXmpTest::TearDown() {
    QVMetaStreams::SetExifModuleOverride(std::nullopt);
    // The module goes with the test: nothing may reach it through the wrapper after.
    QVxmpWrapper::SetInstance(nullptr);
    iModule.reset();
    QVQuickTimeMgr::DeleteInstance();
}

QString QVCaptionXmpTest::FreshCaption(const QString& path) {
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
    // A missing supplier or record gives a marker text, so a comparison in the test fails with
    // something readable.
    return record ? record->GetCaption() : QStringLiteral("<unreadable>");
}

void QVCaptionXmpTest::ExpectLeftOutAndSaveRefused(const QString& path,
                                                   const QString& notTheCaption, const char* noted,
                                                   const char* reason) {
    // Taken before the asset is fetched, so the comparison after the save covers loading as well.
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(path);
    QVLogLines log;
    QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
    ASSERT_NE(asset, nullptr);
    // Up to the Release below only EXPECT checks are used: a failing ASSERT returns from the
    // function at once and would skip it.
    asset->Retain();
    QVAnpaInfo* record = asset->GetAnpaInfo();
    if (record) {
        if (!notTheCaption.isEmpty()) {
            EXPECT_NE(record->GetCaption(), notTheCaption);
        }
        // Path and note may stand in different lines of the log, as both are sought in the joined
        // text.
        EXPECT_TRUE(log.Joined().contains(path) && log.Joined().contains(QLatin1String(noted)))
            << log.Joined().toStdString();
        record->SetCaption(QStringLiteral("New caption"));
        const QVSaveOutcome outcome = asset->Save();
        EXPECT_EQ(outcome.code, kErrTooComplex);
        EXPECT_TRUE(outcome.reason.contains(QLatin1String(reason))) << outcome.reason.toStdString();
        EXPECT_EQ(QVTestDir::ReadBytes(path), before);
    }
    (void)asset->Release();
    ASSERT_NE(record, nullptr);
}
