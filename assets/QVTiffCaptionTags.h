#pragma once
// The caption, by-lines and copyright a TIFF-structured file (a TIFF, a raw
// of TIFF build) keeps in its own IFD0 tags: 270 ImageDescription, 315
// Artist and 33432 Copyright. The reconciling read of the XMP
// (kXmpReadReconciled, the merged reading and Reload from merged XMP) folds
// them into the XMP where it lacks them, as it does for a JPEG's Exif: the
// program walks such a file itself instead of the toolkit's TIFF handler,
// and the fields must read the same whether or not the Exif plug-in is
// loaded.
//
// Static only.

#include "nimb/NimbTypes.h"

struct _Xmp;

class QVTiffCaptionTags {
public:
    // Gives dc:description, dc:creator and dc:rights that `xmp` lacks the
    // file's texts of the three tags, by QVExifCaption's rules (a camera's
    // placeholder gives nothing; Artist gives one creator per "; " part).
    // A file that is not TIFF-structured, or cannot be read, adds nothing.
    static void FoldInto(_Xmp* xmp, const NimbWString& path);
};
