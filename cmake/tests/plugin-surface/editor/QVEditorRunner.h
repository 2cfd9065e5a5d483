#pragma once
// Looks harmless, but takes in the editors' manager.
#include "editor/QVEditorMgr.h"
