#pragma once
// The dc:description of an XMP object, as the tests' XMP modules map the caption.

#include <string>

struct _Xmp;

// Empty for a null object or a missing property.
std::string XmpDescription(_Xmp* xmp);
