// The plug-in's entry: its classes registered themselves as it loaded; here
// it adds its object resources and string table and answers its name.

#include "modules/portling/QVPortling.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (QVPortling::AddResources() != kNoErr) return nullptr;
    return "Portling";
}
