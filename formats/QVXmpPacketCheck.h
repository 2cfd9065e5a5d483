#pragma once
// Finds every XMP packet the XMP Toolkit would parse in a file and runs the
// nesting check (QVXmpNesting) over each, before the toolkit is let near the
// file. The file's format is told from its first bytes (QVFormatSniff), and
// each walk takes the packets as the toolkit's handler for that format takes
// them, not as the format says they should be: a JPEG's standard packet and
// its Extended XMP chunks put together the way the handler appends them (a
// chunk that follows on from a portion already read is appended to it, one
// of an offset already seen is appended to that offset's portion, in file
// order), a TIFF's tag 700 in its first directory with the byte size the
// handler computes in 32 bits, every PNG iTXt chunk "XML:com.adobe.xmp" (a
// last one without its CRC and those after IEND included; a compressed one,
// which the program reads itself, inflated), a Photoshop file's
// resource 1060 wherever it lies before the end the image resource section
// claims, read on to the end of the file, and a GIF's XMP application
// extension, whatever its data holds, up to the magic trailer as the handler
// frames it. Files of other formats (JPEG 2000 among them, which the toolkit
// has no handler for), and any file the toolkit is to scan for packets, are
// searched whole for the places a packet begins ("<?xpacket begin",
// "<x:xmpmeta", "<x:xapmeta", "<rdf:RDF"), each checked up to where its first
// element closes; a packet the toolkit's scan would take from
// "<?xpacket begin" to its end is also held to the byte cap. Every byte is
// read at most a few times, in blocks.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/QVXmpNesting.h"
#include "nimb/NimbTypes.h"

class QVXmpPacketCheck {
public:
    enum class Result {
        kFine,
        kTooDeep,
        kUnclosed,
        kDeclaration,
        kTooManyProperties,  // more properties than QVXmpNesting::kMaxProperties
        kTooLarge,           // a packet longer than kMaxPacketBytes
        // A JPEG's Extended XMP claiming to be longer than the file holding
        // it: the toolkit sets aside the whole claim before reading a byte.
        kClaimsMoreThanFile,
        // A file of a format without its own walk, larger than a whole search
        // may read, or a GIF whose blocks run on past that: the toolkit is not
        // given it, as it could not be checked.
        kTooLargeToCheck,
        // A PNG's compressed XMP chunk that does not inflate whole, or that
        // stands beside another XMP chunk: the program cannot read it in place.
        kCompressedXmp,
        // A JPEG, PNG, Photoshop or GIF walk that reached one of its caps
        // (WalkCaps) before the place the toolkit's handler stops: the
        // handler would read on to a packet the check never saw, one read
        // and seek per structure.
        kTooManyStructures,
        kReadFailed,  // the file could not be read: the toolkit will not open it either
        // A TIFF-structured file whose tags' data adds up to more than the
        // file holds (tags pointing over and over at one block): the
        // toolkit's TIFF handler, which copies the data of every tag it
        // loads, would take many times the file.
        kTagDataExceedsFile,
        // A packet that brings more namespaces under one prefix than the
        // process takes in (QVXmpNamespaceBound).
        kCrowdedNamespaces,
    };
    // The longest packet the toolkit is given, from a file or from memory: a
    // sidecar's limit, sixty times the longest real packets (a few hundred
    // kilobytes of Extended XMP). It also bounds how deep a packet the check
    // might miss could nest, and so the stack its parse needs
    // (QVXmpToolkitThread).
    static constexpr uint64_t kMaxPacketBytes = uint64_t(16) << 20;
    // The largest file of another format that is searched whole.
    static constexpr uint64_t kMaxSearchBytes = uint64_t(128) << 20;
    // The most structures a walk takes before the place the toolkit's
    // handler stops (a JPEG's first scan or end of image, a PNG's end of
    // file, the end of a Photoshop resource section); one more is refused,
    // as the handler has no such limit and walks each one with a few reads
    // of its own. Segments before a JPEG's scan: real files hold a few
    // dozen, a few hundred with a long ICC profile (255 at most) and 16 MB
    // of Extended XMP (256).
    static constexpr uint32_t kMaxJpegSegments = 10000;
    // Chunks of a PNG: the nearest real files are those written in 8 KB
    // IDAT chunks (libpng's own size) with their XMP after the image, which
    // reach this at about 800 MB; the largest PNG on the machine this was
    // measured on holds 67. The toolkit's handler reads and seeks twice for
    // each chunk on every open: a save of a file at this cap takes seconds.
    // The raw profile walk (QVPngRawProfile) stops here too.
    static constexpr uint32_t kMaxPngChunks = 100000;
    // Resources of a Photoshop file: real ones hold a few dozen, up to about
    // a thousand with every saved path (one resource each).
    static constexpr uint32_t kMaxPsdResources = 10000;
    // Fill bytes (0xFF before a marker) a JPEG walk skips in all: real files
    // have a handful, and the toolkit's handler steps over them one read at
    // a time (about a second per megabyte).
    static constexpr uint64_t kMaxFillBytes = uint64_t(64) << 10;
    // Blocks and sub-blocks of a GIF up to its trailer, each counted once
    // (the handler reads and seeks once for each, on every open). Encoders
    // write image data in sub-blocks of 255 bytes, about 66,000 per 16 MB;
    // an animation adds a few per frame (the largest GIF on the machine
    // this was measured on, a 544 KB animation, holds 6,593; most hold a
    // few dozen). A packet's bytes count too, as the handler steps
    // through them as sub-blocks: one up to the byte cap in sub-blocks of
    // 255 bytes stays under this cap and is judged by its size.
    static constexpr uint32_t kMaxGifStructures = 100000;

    // The caps the walks hold to. Tests lower them so that a carrier past a
    // cap stays small; SetWalkCaps({}) restores the real ones.
    struct WalkCaps {
        uint32_t jpegSegments = kMaxJpegSegments;
        uint32_t pngChunks = kMaxPngChunks;
        uint32_t psdResources = kMaxPsdResources;
        uint64_t fillBytes = kMaxFillBytes;
        uint32_t gifStructures = kMaxGifStructures;
    };
    static WalkCaps GetWalkCaps();
    static void SetWalkCaps(const WalkCaps& caps);

    // A packet the toolkit's scan would take, as the whole-file search met
    // it: where its "<?xpacket begin" starts, the first "<?xpacket end" at
    // or after that and the first "?>" at or after the end (kNoMark where
    // there is none).
    static constexpr uint64_t kNoMark = UINT64_MAX;
    struct ScannedPacket {
        uint64_t begin = 0;
        uint64_t end = kNoMark;
        uint64_t close = kNoMark;
        bool operator==(const ScannedPacket&) const = default;
    };
    // Every such packet of a file in file order, `complete` when the search
    // went through the whole file, let it through and met no more than
    // kMaxScannedPackets: the program's own scan (assets/QVXmpBridgeScan.h)
    // then takes its packet from them without reading the file again.
    static constexpr size_t kMaxScannedPackets = 256;
    struct ScannedPackets {
        bool complete = false;
        std::vector<ScannedPacket> packets;
    };

    // The check of the file open at `fd` (`size` bytes). With
    // `searchWhole`, the whole-file search runs also for the formats that
    // have their own walk (the toolkit's packet scan reads every byte).
    // `outWalked` (optional) is the format (QVFormatSniff) whose walk ran,
    // 0 when the file was only searched: only that format's handler reads
    // the file as the check did. `outScanned` (optional) gets what the
    // whole-file search met, when it ran.
    static Result CheckFile(int fd, uint64_t size, bool searchWhole, uint32_t* outWalked = nullptr,
                            ScannedPackets* outScanned = nullptr);
    // What the walk of a TIFF-structured file's first directory (a TIFF or
    // a raw of TIFF build) found of its XMP tag: the program reads the
    // packet from there itself. kNotWalked for a file that is no classic
    // TIFF (BigTIFF among them), whose first directory lies past its end,
    // or whose XMP tag names data the file does not hold: such a file keeps
    // the packet scan. kNone when the directory was walked and holds no
    // packet.
    struct TiffXmp {
        enum class Walk { kNotWalked, kNone, kFound };
        Walk walk = Walk::kNotWalked;
        uint64_t offset = 0;  // where the packet's bytes lie (kFound)
        uint64_t bytes = 0;
    };
    static TiffXmp FindTiffXmp(int fd, uint64_t size);

    // The check of one packet held in memory (a sidecar, a packet a supplier
    // read itself).
    static Result CheckPacket(std::span<const uint8_t> packet);

    static bool IsRefusal(Result result) {
        return result != Result::kFine && result != Result::kReadFailed;
    }
};
