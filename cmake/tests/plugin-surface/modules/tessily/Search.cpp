// A plug-in on the interface that still reaches a manager and a gallery.
#include "modules/tessily/Search.h"

#include "editor/QVEditorMgr.h"
#include "foundation/QVSaveBatch.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbMessage.h"
#include "plugin/QVPluginHost.h"
