/*
 * Builds the application object from its resource, points its folders into the test's folder and,
 * on request, fills that folder with sample pictures.
 */
#include "tests/support/QVTestApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

NimbPtr<QVApp> QVMakeTestApp(const QVTestDir& dir, const char* dataFolder) {
    NimbPtr<NimbApplication> made = NimbApplication::CreateFromResource();
    NimbPtr<QVApp> app(dynamic_cast<QVApp*>(made.get()));
    if (!app) return nullptr;
    (void)made.release();
    app->SetApplicationFolder(dir.File("install/bin"));
    app->SetDataFolder(dir.File(dataFolder));
    return app;
}

void QVCopySamplePictures(const QVTestDir& dir) {
    const QString samples = qEnvironmentVariable("QV_SOURCE_DIR") + "/samples/";
    ASSERT_TRUE(QDir().mkpath(dir.File("pics")));
    // QFile::copy refuses to overwrite, so this works once per folder; a failed assertion ends
    // only this function, not the caller.
    for (const char* name : {"harbour.jpg", "market.jpg", "summit.jpg"})
        ASSERT_TRUE(QFile::copy(samples + name, dir.File(QString("pics/") + name)));
}
