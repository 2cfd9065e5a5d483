#pragma once
// Quarter turns of 32-bit pictures, used for Exif orientations and the
// gallery's rotate commands.

#include "nimb/NimbObject.h"

class NimbPixMap;

// A new picture with width and height exchanged: clockwise when the flag is
// set, else counter-clockwise. Null for a null or non-32-bit picture, or when
// the new one cannot be allocated.
NimbPtr<NimbPixMap> RotatePicture90(const NimbPixMap* picture, bool clockwise);
