/*
 * Registers a plug-in's resources and texts through the host's singletons and finds the
 * application's preference store, keeping no state of its own.
 */
#include "plugin/QVPluginModule.h"

#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbObjectResources.h"

NimbErr QVPluginModule::AddResources(const QString& folder, const QString& stringTable) {
    // Resources go first: if they fail, no text table is added.
    const NimbErr err = NimbObjectResources::Get().AddQtResourceFolder(folder);
    if (err != kNoErr) return err;
    if (!stringTable.isEmpty())
        (void)NimbLocalizer::Get().AddTableFile(folder + QStringLiteral("/StringTables"),
                                                stringTable);
    return kNoErr;
}

NimbPrefSpace* QVPluginModule::Prefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}
