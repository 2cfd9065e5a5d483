#pragma once
// exempi 2.6 (XMP Core 6.0) reads a language alternative of exactly two items,
// x-default and one other language, as if both items held the x-default text:
// the other language's own text is gone from the parsed object, and a save
// would write the x-default text under its name. Three or more items read
// correctly. The packet's own text is read again here with Qt's XML reader
// and the lost texts are put back into the parsed object, so a save that
// changes only x-default keeps the other language as its writer left it.

#include <cstdint>
#include <span>

struct _Xmp;

class QVXmpBridgeAltText {
public:
    // Puts back the text of the other language of every two-item language
    // alternative that is a property of rdf:Description in `packet` (UTF-8
    // XML) where the parsed `xmp` holds another text for it. Answers how many
    // items it put back; 0 for a null object or a packet it cannot read.
    static int32_t RestoreSecondLanguages(_Xmp* xmp, std::span<const char> packet);
};
