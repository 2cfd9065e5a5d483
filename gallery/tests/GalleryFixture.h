#pragma once
// The program as the gallery tests run it: the application with its folders
// and settings inside the test's own directory, an asset manager, the gallery
// settings at their defaults and only the keys a test holds in iModifiers.
// TearDown closes every gallery and lets the worker finish before the
// program goes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "app/QVApp.h"
#include "assets/QVAssetMgr.h"
#include "foundation/QVThread.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessageQueue.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

class GalleryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
        iOldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(iDir.File("data")));
        QVGalleryPrefs::SetDefaults();
        NimbApplication::SetModifierSource([this] { return iModifiers; });
        // Only this test's folders: the program's and the settings folder.
        ASSERT_TRUE(QDir().mkpath(iDir.File("install/bin")));
        iApp.reset(new QVApp());
        iApp->SetApplicationFolder(iDir.File("install/bin"));
        iApp->SetDataFolder(iDir.File("config/Quorvel"));
        ASSERT_EQ(iApp->FinishCreate(), kNoErr);
        iManager = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iManager->FinishCreate(), kNoErr);
        iFolder = iDir.File("pictures");
        ASSERT_TRUE(QDir().mkpath(iFolder));
    }
    void TearDown() override {
        QVGallery::CloseAllGalleries();
        SettleGallery();
        QVThread::StopAll();
        NimbMessageQueue::Get().Clear();
        iManager.reset();
        iApp.reset();
        NimbApplication::SetModifierSource({});
        QVGalleryPrefs::SetDefaults();
        qputenv("XDG_DATA_HOME", iOldDataHome);
    }

    QVTestDir iDir;
    QByteArray iOldDataHome;
    NimbPtr<QVApp> iApp;
    NimbPtr<QVAssetMgr> iManager;
    QString iFolder;  // pictures/ inside iDir
    uint32_t iModifiers = 0;
};
