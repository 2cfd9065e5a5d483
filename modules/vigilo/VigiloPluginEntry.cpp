// The plug-in's entry: its classes registered themselves as it loaded; here
// it adds its object resource and its texts and answers its name.

#include "modules/vigilo/QVVigilo.h"
#include "shell/QVModuleLoader.h"

QV_MODULE_ENTRY { return QVVigilo::AddResources() == kNoErr ? "Vigilo" : nullptr; }
