#pragma once
// The XMP of a caption save: whether the packet changed, and the new packet.
// The packet the caption came from is updated with the caption by the XMP
// module (Update), so that properties the program does not map are carried
// over rather than dropped; a packet that comes out as it was is not written.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "assets/QVXmpBridge.h"

class NimbFile;
class QVAnpaInfo;
class QVAsset;
class QVExifInfo;
class QVxmpWrapper;

struct QVXmpForSave {
    using Bytes = std::vector<uint8_t>;

    bool changed = false;  // false: the packet is as it was, nothing to write
    Bytes packet;          // the new packet, when changed

    // Which packet of the file a save updates: the one the caption was read
    // from, or a further standard packet beside it.
    enum class Packet { kReadFrom, kFurther };

    // The caption module's changes into the packet (WriteAnpaToXmp: the
    // fields the user changed, in full; for a further packet
    // WriteChangedAnpaToXmp, which leaves every other value of its own), with
    // xmp:CreatorTool "Quorvel" when the packet changed and the save options
    // ask for it. Answers whether the packet changed.
    // `outPacket` (optional) gets the serialisation of the changed packet
    // where the comparison made the final one; it stays empty otherwise.
    // `languages`: kOnlyDefault for a packet known to hold no item in another
    // language than x-default (parsed from bytes that rule one out).
    static bool Update(QVxmpWrapper& module, _Xmp* xmp, QVAnpaInfo& record, QVExifInfo* exif,
                       QVAsset* asset, Packet packet, QByteArray* outPacket,
                       XmpLanguages languages);
    // The packet as the module writes it, else the toolkit's serialisation
    // (made only then: a serialisation walks the whole tree).
    static Bytes PacketOf(QVxmpWrapper* module, _Xmp* xmp);
    // A tree of its own with the properties of `xmp` (null when that fails):
    // the toolkit's copy shares its tree with the original, so a change to
    // one is a change to both.
    static QVXmpPtr Clone(_Xmp* xmp);
    // The packet for the toolkit's write of a Photoshop document: the toolkit
    // brings the document's copyright flag (0x040A) and URL (0x040B) in line
    // with xmpRights:Marked and xmpRights:WebStatement, deleting each resource
    // whose property the packet lacks. Such a property is taken from the
    // resource first, so the document keeps both as they are. Null when the
    // packet needs nothing.
    static QVXmpPtr WithPhotoshopRights(_Xmp* xmp, const NimbFile& file);
};
