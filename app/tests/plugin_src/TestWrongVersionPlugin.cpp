// A test plug-in built for another host interface: the loader must refuse it
// without running its entry, which would register an object resource.

#include "nimb/NimbObjectResources.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_EXPORT int QuorvelModuleApiVersion() { return QV_MODULE_API_VERSION + 1; }

QV_MODULE_EXPORT const char* QuorvelModuleEntry() {
    static const char kResource[] =
        R"({"module": "WrongVersionModule", "code": "wver", "objects": [{"class": "NimbModule"}]})";
    (void)NimbObjectResources::Get().AddResource(QByteArray(kResource));
    return "TestWrongVersion";
}
