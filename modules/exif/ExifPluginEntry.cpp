// The plug-in's entry: its classes registered themselves as it loaded; here
// it adds its object resources and answers its name.

#include "modules/exif/QVExifModule.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY {
    if (QVExifModule::AddResources() != kNoErr) return nullptr;
    return "Exif";
}
