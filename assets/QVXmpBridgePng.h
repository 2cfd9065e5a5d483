#pragma once
// exempi 2.6's PNG handler writes a packet that is shorter than the one the
// file held over the start of the old one and leaves the rest of the old
// packet behind it in the iTXt chunk: other readers then find XML that does
// not end where it should (exiftool: "XMP namespace rdf is used out of
// scope"). The bridge mends the toolkit's copy before it checks it: the
// stale bytes become padding inside the packet, so the chunk keeps its length
// and its place, and its CRC is written anew.

#include <QByteArray>

#include "nimb/NimbTypes.h"

class QVXmpBridgePng {
public:
    // The most chunks walked before the XMP chunk; more is not a real file.
    static constexpr int kMaxChunks = 100000;

    // Mends the XMP chunk of the PNG file at `nativePath` in place when the
    // packet ends before its chunk does. kNoErr also when there is nothing to
    // mend; kErrCorrupt when the chunks do not lead to their ends; kErrIO
    // when the file cannot be read or written.
    [[nodiscard]] static NimbErr MendPacketTail(const QByteArray& nativePath);
};
