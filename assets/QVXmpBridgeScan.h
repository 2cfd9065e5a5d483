#pragma once
// The program's own XMP packet scan: finds packets by their "<?xpacket"
// marks in a bounded head and tail of a file, never the whole of a large one
// (the toolkit's scan reads every byte, which takes seconds on a file of
// gigabytes that holds no packet at all). The marks are found by the one
// forward search the whole-file check uses too (formats/QVXmpPacketMarks.h):
// a raw file without a packet costs one read of its bytes into a block the
// thread keeps, not a fresh buffer of its size.

#include <sys/stat.h>

#include <QByteArray>
#include <cstdint>

#include "formats/QVXmpPacketCheck.h"
#include "formats/QVXmpPacketMarks.h"
#include "nimb/NimbTypes.h"

class QVXmpBridgeScan {
public:
    // How much of the head and of the tail of a file is read.
    static constexpr uint64_t kWindowBytes = uint64_t(64) << 20;
    // A packet longer than this is taken as damage, not as XMP.
    static constexpr uint64_t kMaxPacketBytes = uint64_t(16) << 20;
    // How much one read takes in.
    static constexpr uint64_t kChunkBytes = QVXmpPacketMarks::kBlockBytes;

    // The last whole packet (from "<?xpacket begin" through the closing
    // "?>" of "<?xpacket end") in the head or the tail of the file; empty
    // with kNoErr when there is none. A file found without a packet is not
    // read again while its identity (foundation/QVFileIdentity.h) stays the
    // same: the save after a read takes the read's answer. Codes: those of
    // opening or reading the file (kErrNotAFile, kErrFileNotFound, kErrIO, ...).
    [[nodiscard]] static NimbErr FindLastPacket(const QByteArray& nativePath, QByteArray& outPacket,
                                                uint64_t windowBytes = kWindowBytes,
                                                uint64_t chunkBytes = kChunkBytes);

    // Keeps the packets the whole-file check met in a file whose status as
    // opened is `opened` (QVXmpPacketCheck::CheckFile): a scan of the file
    // while it stays the same reads only the packet it takes.
    static void KeepScannedPackets(const struct stat& opened,
                                   const QVXmpPacketCheck::ScannedPackets& scanned);

    // Forgets which files were found without a packet, and what the check met.
    static void ForgetFilesWithoutPacket();
};
