// An editor part that reaches below itself, which is allowed, and up into the gallery.
#include "foundation/QVFile.h"
#include "gallery/QVGallery.h"
