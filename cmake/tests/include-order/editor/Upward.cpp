// An editor part that reaches below itself, which is allowed, and up into the
// gallery in each way an include can be written.
#include <gallery/QVGalleryGrid.h>

#include "../gallery/QVGalleryLayout.h"
#include "foundation/QVFile.h"
#include "gallery/QVGallery.h"
