#pragma once
// exempi 2.6's PNG handler writes a packet that is shorter than the one the
// file held over the start of the old one and leaves the rest of the old
// packet behind it in the iTXt chunk: other readers then find XML that does
// not end where it should (exiftool: "XMP namespace rdf is used out of
// scope"). The bridge mends the toolkit's copy before it checks it: the
// stale bytes become padding inside the packet, so the chunk keeps its length
// and its place, and its CRC is written anew.

//
// A compressed XMP chunk (not what XMP asks of a PNG, but written by some
// programs and read by other readers) is passed over by the handler, which
// would add a second XMP chunk beside it. The program reads it itself and,
// when the file holds no other XMP chunk, puts it into the toolkit's copy
// uncompressed in its place, where the handler writes the new packet.

#include <QByteArray>

#include "nimb/NimbTypes.h"

class QVSafeRewrite;

class QVXmpBridgePng {
public:
    // Mends the XMP chunk of the PNG file at `nativePath` in place when the
    // packet ends before its chunk does. kNoErr also when there is nothing to
    // mend; kErrCorrupt when the chunks do not lead to their ends; kErrIO
    // when the file cannot be read or written.
    [[nodiscard]] static NimbErr MendPacketTail(const QByteArray& nativePath);

    // The packet of the PNG file's one XMP chunk when that chunk is
    // compressed, inflated (the packet check of the file has read it the
    // same way). kNoErr with the packet; kErrNotSupported when the file is
    // no PNG or holds no compressed XMP chunk; kErrCorrupt when the chunk
    // does not inflate whole within the packet limit or another XMP chunk
    // stands beside it; kErrIO when the file cannot be read.
    [[nodiscard]] static NimbErr ReadCompressedPacket(const QByteArray& nativePath,
                                                      QByteArray& packet);
    // Copies the original of `rewrite` (begun, nothing written yet) into
    // its temporary file whole, but for a compressed XMP chunk that
    // ReadCompressedPacket reads, which goes in uncompressed in its place.
    [[nodiscard]] static NimbErr CopyWithPlainXmp(QVSafeRewrite& rewrite);
};
