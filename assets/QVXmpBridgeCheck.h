#pragma once
// What the XMP bridge checks in the toolkit's output before it replaces the
// original: that the packet in the written copy says what was put, and that
// the image data did not change. The toolkit may rewrite the native blocks
// it reconciles (IPTC, Exif, the IPTC digest of a PSD), so those are not
// compared; the picture itself and the XMP are.

#include <QByteArray>
#include <QSize>
#include <cstdint>

#include "nimb/NimbTypes.h"

struct _Xmp;

class QVXmpBridgeCheck {
public:
    // A fingerprint of the image data of the file as the toolkit's format
    // code names it: for PNG every IDAT chunk, for PSD everything but the
    // image resources; for other formats the pixel size Qt reads. Codes:
    // those of opening or reading the file, kErrCorrupt for a PNG or PSD
    // whose structure runs past its end.
    [[nodiscard]] static NimbErr ImageFingerprint(const QByteArray& nativePath, uint32_t format,
                                                  QByteArray& outFingerprint);

    // Whether the two objects hold the same properties with the same values
    // (paths, qualifiers and values, whatever order and form the packets
    // were serialised in); the digest of native IPTC the toolkit keeps in the
    // XMP is not counted.
    static bool SameProperties(_Xmp* put, _Xmp* readBack);
    // The same for a packet a handler wrote, which may have moved a property
    // into the file's own blocks (Photoshop's handler writes tiff:Orientation
    // into the Exif resource and leaves it out of the packet): a property of
    // `put` missing from `packet` counts only where `smart`, the file read
    // with those blocks, holds it with the same value. In a Photoshop
    // document (`format`, the toolkit's format code) the properties of the
    // document's own image (tiff:ImageWidth, ImageLength, BitsPerSample and
    // the tiff: and exif: NativeDigest), which the handler derives from the
    // document and leaves out, count also where the copy has none of them.
    static bool SamePropertiesOrNative(_Xmp* put, _Xmp* packet, _Xmp* smart, uint32_t format);

    // What the checks around the last toolkit write on this thread found
    // (WriteXmpToFile notes it), for the words of a refusal.
    enum class Finding {
        kPassed,           // nothing refused (also when the toolkit or a file operation failed)
        kPacketRefused,    // the file holds a packet no read gives the toolkit (kErrTooComplex)
        kOriginalDamaged,  // the file's own structure runs past its end: its image is not found
        kCopyUnreadable,   // the written copy no longer opens, or its image is not found
        kImageChanged,     // the written copy's image data differs from the original's
        kPacketDiffers,    // the written copy's packet does not hold what was put
    };
    static Finding LastFinding();
    static void NoteFinding(Finding finding);
};
