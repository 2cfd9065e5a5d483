// Tests may use any folder.
#include "editor/QVEditorMgr.h"
