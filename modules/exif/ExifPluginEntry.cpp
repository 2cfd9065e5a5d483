// The plug-in's entry: its classes registered themselves as it loaded; here
// it adds its object resources and answers its name.

#include "app/QVModuleLoader.h"
#include "modules/exif/QVExifModule.h"

QV_MODULE_ENTRY {
    if (QVExifModule::AddResources() != kNoErr) return nullptr;
    return "Exif";
}
