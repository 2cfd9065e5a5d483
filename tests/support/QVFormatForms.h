#pragma once
// Small files of the formats the program tells by their first bytes, made by
// code: GIF and JPEG 2000 pictures carrying an XMP packet where writers put
// it, and a zip of the kind the XMP Toolkit opens as a UCF package (a
// document of Adobe's), whose metadata.xml claims 3 GiB. Tests build them
// small; WriteForms writes the hostile ones into a folder for a benchmark or
// a look by hand (tool make_xmp_crash_forms).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace QVFormatForms {

using QVXmpBombs::Bytes;

// A 1 x 1 GIF89a with `data` as its XMP application extension, followed by
// the magic trailer as the toolkit writes it: the data's bytes, read as
// sub-block lengths, lead to the trailer's end. The data must hold no zero
// byte (the toolkit's rule for XMP in a GIF). With `commentSubBlocks`, a
// comment extension of that many one-byte sub-blocks comes first.
Bytes GifWithXmp(std::string_view data, uint32_t commentSubBlocks = 0);
// A JPEG 2000 file (signature, file type and header boxes, an empty
// codestream) with `packet` in the XMP uuid box.
Bytes Jp2WithXmp(std::string_view packet);
// A zip whose first entry names an Adobe package type (uncompressed, as a
// UCF package has it) and whose second, META-INF/metadata.xml, is a few
// bytes deflated that claim `claimed` bytes once inflated.
Bytes UcfClaiming(uint64_t claimed = uint64_t(3) << 30);
// Elements opened one in another and never closed, 3 bytes a level, with
// none of the marks a packet begins with ("<?xpacket", "<x:xmpmeta",
// "<rdf:RDF"): only a handler that takes the block whole gives it to the
// parser.
std::string UnmarkedDeepPacket(int levels);
constexpr int kCrashLevels = 200000;

using QVXmpCrashForms::Form;
// The GIF of UnmarkedDeepPacket(levels) and the UCF zip, each also under the
// name of a picture format it is not.
std::vector<Form> HostileForms(int levels = kCrashLevels);
// Writes HostileForms into `folder` (made when missing); the paths written,
// empty when one could not be written.
QStringList WriteForms(const QString& folder, int levels = kCrashLevels);

}  // namespace QVFormatForms
