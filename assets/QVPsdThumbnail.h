#pragma once
// The thumbnail of a Photoshop document (PSD or PSB), which Qt has no reader
// for. Photoshop stores a small JPEG of the picture among the image resources
// (1036; 1033 is the older form, with red and blue swapped): that is taken
// first. Only a document without one is drawn from its composite image (the
// flattened picture after the layers), gray or RGB of 8 or 16 bits, raw or
// PackBits, which is read one row at a time and averaged into the box, so
// its memory is the box's and not the picture's.
//
// Both roads stay within the decode budget (QVDecodeBudget) and reserve their
// memory (QVDecodeRoom). Thread-safe: the worker threads call it.

#include <QImage>
#include <QSize>
#include <QString>

#include "nimb/NimbTypes.h"

class QVPsdThumbnail {
public:
    // A side larger than a large document's (PSB) is no document's.
    static constexpr uint32_t kMaxSide = 300'000;

    // Whether the file starts like a Photoshop document.
    static bool IsPsd(const QString& path);
    // The document's picture fitted into `box` as a 32-bit premultiplied
    // picture. kNoErr; kErrTooComplex for a picture over the decode budget
    // (noted in the log); kErrCannotImport (the image decoder's) for a
    // document with neither a thumbnail nor a composite this reads; or the
    // code of opening the file.
    [[nodiscard]] static NimbErr DecodeFitted(const QString& path, const QSize& box,
                                              QImage& picture);
};
