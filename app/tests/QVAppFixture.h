#pragma once
// An application object whose every folder lies inside the test's own
// temporary folder: the program's folder is "<tmp>/install/bin", the class
// library's data folder "<tmp>/config/Quorvel".

#include <gtest/gtest.h>

#include <QDir>

#include "app/QVApp.h"
#include "nimb/NimbObject.h"
#include "tests/support/QVTestDir.h"

class QVAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iAppFolder = iDir.File(QStringLiteral("install/bin"));
        iDataFolder = iDir.File(QStringLiteral("config/Quorvel"));
        ASSERT_TRUE(QDir().mkpath(iAppFolder));
        iApp.reset(new QVApp());
        iApp->SetApplicationFolder(iAppFolder);
        iApp->SetDataFolder(iDataFolder);
        ASSERT_EQ(iApp->FinishCreate(), kNoErr);
    }
    void TearDown() override { iApp.reset(); }

    QVTestDir iDir;
    QString iAppFolder;
    QString iDataFolder;
    NimbPtr<QVApp> iApp;
};
