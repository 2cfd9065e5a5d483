#pragma once
// What the plug-in modules' life cycle asks of the host alike: registering
// the plug-in's object resources and texts as its entry runs, and the
// application's preferences its module reads on Start and writes when the
// program quits. The module classes stay plain NimbModule subclasses (the
// host's class records and virtual slots see them as they always did); this
// holds only the steps they would otherwise each spell out.

#include <QString>

#include "nimb/NimbTypes.h"

class NimbPrefSpace;

class QVPluginModule {
public:
    QVPluginModule() = delete;

    // Adds the object resources of the Qt resource folder `folder` (":/name")
    // and, when `stringTable` is given, the texts of that file in the
    // folder's StringTables. Only the resources can fail the plug-in: without
    // its texts it still works, showing the texts' defaults.
    [[nodiscard]] static NimbErr AddResources(const QString& folder,
                                              const QString& stringTable = {});
    // The application's preferences; null while no application runs.
    static NimbPrefSpace* Prefs();
};
