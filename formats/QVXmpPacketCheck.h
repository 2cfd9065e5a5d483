#pragma once
// Finds every XMP packet the XMP Toolkit would parse in a file and runs the
// nesting check (QVXmpNesting) over each, before the toolkit is let near the
// file: a JPEG's standard packet and its Extended XMP chunks put together in
// order of their offsets, a TIFF's tag 700 in its first directory, a PNG's
// iTXt chunk "XML:com.adobe.xmp", a Photoshop file's resource 1060. Files of
// other formats, and any file the toolkit is to scan for packets, are
// searched whole for the places a packet begins ("<?xpacket begin",
// "<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"), each checked up to where its first
// element closes. Every byte is read at most once or twice, in blocks.

#include <cstdint>

#include "formats/QVXmpNesting.h"
#include "nimb/NimbTypes.h"

class QVXmpPacketCheck {
public:
    enum class Result {
        kFine,
        kTooDeep,
        kUnclosed,
        kDeclaration,
        // A file of a format without its own walk, larger than a whole search
        // may read: the toolkit is not given it, as it could not be checked.
        kTooLargeToCheck,
        kReadFailed,  // the file could not be read: the toolkit will not open it either
    };
    // The largest file of another format that is searched whole.
    static constexpr uint64_t kMaxSearchBytes = uint64_t(128) << 20;
    // Walks stop after this many segments or chunks; the toolkit's handlers
    // give up long before on such a file.
    static constexpr uint32_t kMaxStructures = 200000;

    // The check of the file open at `fd` (`size` bytes). With
    // `searchWhole`, the whole-file search runs also for the formats that
    // have their own walk (the toolkit's packet scan reads every byte).
    static Result CheckFile(int fd, uint64_t size, bool searchWhole);
    // The check of one packet held in memory (a sidecar, a packet a supplier
    // read itself).
    static Result CheckPacket(std::span<const uint8_t> packet);

    static bool IsRefusal(Result result) {
        return result != Result::kFine && result != Result::kReadFailed;
    }
};
