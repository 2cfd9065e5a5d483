// A test plug-in that calls a host function no host has: the loader must refuse
// it when it loads, before any of its code runs.

#include "shell/QVModuleLoader.h"

extern "C" const char* QuorvelTestHostCallThatDoesNotExist();

QV_MODULE_ENTRY { return QuorvelTestHostCallThatDoesNotExist(); }
