#pragma once
// The digest that ties a picture's XMP sidecar to the IIM the picture holds:
// photoshop:LegacyIPTCDigest, the property made to tell whether IPTC changed
// since the packet was written. A save of the pair writes it into the
// sidecar's packet; a read whose sidecar names another IIM than the picture
// holds knows that a save wrote only one of the pair (or another program
// changed the picture since).

#include <QByteArray>
#include <cstdint>
#include <span>

struct _Xmp;

class QVPairDigest {
public:
    // The IIM's MD5 in upper-case hexadecimal; the zeros that pad a TIFF
    // tag's IIM to its type's size are no part of the record.
    static QByteArray Of(std::span<const uint8_t> iim);
    // The digest a packet holds (upper-case); empty when none.
    static QByteArray In(_Xmp* xmp);
    // Puts `digest` into the packet; an empty one takes the property out.
    static void Put(_Xmp* xmp, const QByteArray& digest);
};
