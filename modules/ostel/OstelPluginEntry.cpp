// The plug-in's entry: its classes registered themselves as it loaded; here
// it adds its object resources and answers its name. It brings no string
// table: every text shows as its default.

#include "modules/ostel/QVOSTELModule.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (QVOSTELModule::AddResources() != kNoErr) return nullptr;
    return "Ostel";
}
