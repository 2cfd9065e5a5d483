#include "tests/support/QVTestApp.h"

NimbPtr<QVApp> QVMakeTestApp(const QVTestDir& dir, const char* dataFolder) {
    NimbPtr<NimbApplication> made = NimbApplication::CreateFromResource();
    NimbPtr<QVApp> app(dynamic_cast<QVApp*>(made.get()));
    if (!app) return nullptr;
    (void)made.release();
    app->SetApplicationFolder(dir.File("install/bin"));
    app->SetDataFolder(dir.File(dataFolder));
    return app;
}
