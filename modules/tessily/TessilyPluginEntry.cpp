// The plug-in's entry: its class registered itself as it loaded; here it
// adds its object resource and its texts and answers its name.

#include "modules/tessily/QVTessily.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbObjectResources.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (NimbObjectResources::Get().AddQtResourceFolder(QStringLiteral(":/tessily")) != kNoErr)
        return nullptr;
    // Without its texts the plug-in still works, showing the texts' defaults.
    (void)NimbLocalizer::Get().AddTableFile(QStringLiteral(":/tessily/StringTables"),
                                            QStringLiteral("Tessily.zstrings"));
    return "Tessily";
}
