// The plug-in's entry: its class registered itself as it loaded; here it
// adds its object resource (the module object) and answers its name.

#include "modules/xmp/QVXmpModule.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (QVXmpModule::AddResources() != kNoErr) return nullptr;
    return "Xmp";
}
