#pragma once
// The file layer is the class library's (nimb/NimbFileLayer.h): its own
// files go through the same calls, so one installed layer fails them all.
// The names here are the ones the program's folders know it by.

#include "nimb/NimbFileLayer.h"

using QVFileLayer = NimbFileLayer;
using QVFileLayerScope = NimbFileLayerScope;
