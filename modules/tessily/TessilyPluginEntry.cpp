// The plug-in's entry: its class registered itself as it loaded; here it
// adds its object resource and its texts and answers its name.

#include "modules/tessily/QVTessily.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (QVTessily::AddResources() != kNoErr) return nullptr;
    return "Tessily";
}
