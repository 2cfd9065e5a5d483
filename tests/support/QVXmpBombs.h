#pragma once
// XMP packets made to overflow a recursive parser or otherwise hard to read
// (in UTF-16 or UTF-32), and the pictures that carry them where the toolkit
// looks: a JPEG's Extended XMP, a TIFF's tag 700, a PNG's iTXt chunk, a
// Photoshop file's resource 1060.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QVXmpBombs {

using Bytes = std::vector<uint8_t>;

// A packet with a dc:description of `caption` beside a structure that nests
// `levels` levels deep, closed again when `closed`. The packet itself adds
// three levels (x:xmpmeta, rdf:RDF, rdf:Description).
std::string NestedPacket(int levels, bool closed, std::string_view caption = "Deep caption");
// A plain packet with a dc:description.
std::string PlainPacket(std::string_view caption);
// A packet with a dc:description of `caption` that gives dc:title twice, as
// files written by some programs do: well-formed XML the toolkit refuses to
// parse ("duplicate property").
std::string DuplicatedPropertyPacket(std::string_view caption);

// `packet` (UTF-8) in UTF-16 or UTF-32 (`unitBytes` 2 or 4), big-endian
// when `bigEndian`, after a byte order mark when `mark`.
std::string Widened(std::string_view packet, int unitBytes, bool bigEndian, bool mark);

// A JPEG whose standard packet names `extended` as its Extended XMP, carried
// in as many APP1 chunks as it needs (in reverse order when `reversed`: the
// chunks go together by their offsets).
// `claimed` is the full length each chunk names; 0 names the packet's own.
Bytes JpegWithExtendedXmp(std::string_view extended, bool reversed = false, uint32_t claimed = 0);
// A JPEG with `packet` as its one standard packet.
Bytes JpegWithXmp(std::string_view packet);
// A gray TIFF with `packet` in tag 700 of its first directory.
Bytes TiffWithXmp(std::string_view packet);
// A PNG with `packet` in an iTXt chunk "XML:com.adobe.xmp".
Bytes PngWithXmp(std::string_view packet);
// A small Photoshop file with `packet` as resource 1060.
Bytes PsdWithXmp(std::string_view packet);

}  // namespace QVXmpBombs
