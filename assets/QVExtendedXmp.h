#pragma once
// A packet too large for a JPEG's one XMP segment, split as XMP puts a large
// packet into a JPEG: a standard part that fits the segment and names the
// rest by its digest (xmpNote:HasExtendedXMP, the MD5 of the rest in
// upper-case hexadecimal), and the Extended XMP, the rest as a packet of its
// own that readers join to the standard part. Whole top-level properties
// move: camera raw settings and the editing history first, then the largest
// others; the properties the caption fields map move last, so that a reader
// that does not join the rest still finds the caption.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/QVXmpBridge.h"
#include "nimb/NimbTypes.h"

class QVExtendedXmp {
public:
    using Bytes = std::vector<uint8_t>;
    struct Parts {
        Bytes standard;
        Bytes extended;  // the x:xmpmeta element alone, without packet wrapper or padding
        std::string guid;
        // Resplit only: the continuation stays as the file holds it, chunks
        // and GUID (`extended` is then empty).
        bool continuationKept = false;
    };

    // Splits the packet `whole` (taken: it becomes the rest) so that the
    // standard part holds at most `room` bytes. `continuation`, when not
    // empty, is the Extended XMP the packet names already: its properties
    // that the packet does not give itself are split with it, so nothing of
    // the old continuation is lost when new chunks replace it. kNoErr;
    // kErrCorrupt when there is no packet or the continuation does not
    // parse; kErrTooLarge when not even the digest alone fits `room`. A
    // packet that fits `room` whole (with its continuation) is the standard
    // part alone: no Extended XMP and no GUID.
    [[nodiscard]] static NimbErr Split(QVXmpPtr whole, size_t room,
                                       std::span<const uint8_t> continuation, Parts& out);
    // Whether the text of `continuation` gives a top-level property
    // `packet` gives too, by the names it is written with (an alias is not
    // the property it stands for).
    static bool Overlaps(_Xmp* packet, std::span<const uint8_t> continuation);
    // The packet readers show: `standard` with the properties of its
    // continuation that it does not give itself (where both give one, the
    // standard part's value stands). Null when the continuation does not
    // parse. The new tree still names the continuation's GUID.
    static QVXmpPtr Join(_Xmp* standard, std::span<const uint8_t> continuation);
    // A save's packet `edited`, made from `joined` (Join of `standard` and
    // its `continuation`, named by `oldGuid`), parted again so that other
    // programs' text stays theirs: every property of the continuation the
    // save left keeps its text there (a PDF name the toolkit reads as its
    // Dublin Core property too); one the save changed, added or removed,
    // and one the standard part gives, leaves it. The standard part is
    // `edited` without the properties that stay in the continuation, and
    // names the continuation's digest, or none when nothing is left there.
    // kNoErr; kErrCorrupt when the continuation does not read; kErrTooLarge
    // when the standard part would not fit `room` (Split the whole packet
    // then).
    [[nodiscard]] static NimbErr Resplit(_Xmp* standard, _Xmp* joined, _Xmp* edited,
                                         std::span<const uint8_t> continuation,
                                         const std::string& oldGuid, size_t room, Parts& out);
    // The GUID the packet's xmpNote:HasExtendedXMP names; empty without one.
    static std::string NamedGuid(_Xmp* xmp);
};
