#pragma once
// What one save does with the XMP, Exif and IPTC blocks of a file, and the
// new blocks it writes. Built on the stack by the code that saves; the
// request holds its own copies of the blocks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QVFileIdentity.h"

enum QVSaveAction : int32_t {
    kSaveActionWrite = 0,   // put the given block in place (nothing when none is given)
    kSaveActionKeep = 1,    // leave the file's block as it is
    kSaveActionRemove = 2,  // delete the block from the file
};

struct QVSaveRequest {
    using Bytes = std::vector<uint8_t>;

    QVSaveAction xmpAction = kSaveActionKeep;
    QVSaveAction exifAction = kSaveActionKeep;
    // IPTC covers the IIM, URL and thumbnail resources of the resource block.
    QVSaveAction iptcAction = kSaveActionKeep;
    std::optional<Bytes> xmpStream;
    // The packets of a JPEG's second and further standard XMP segments, in
    // file order; an empty one leaves its segment as it is.
    std::vector<std::optional<Bytes>> furtherXmpStreams;
    // A JPEG's Extended XMP, for an xmpStream that is the standard part of a
    // packet larger than one segment: the GUID its xmpNote:HasExtendedXMP
    // names (32 hexadecimal digits, the MD5 of `text`) and the rest of the
    // packet. It takes the place of the chunks of `replaces`, the GUID the
    // file's standard packet named before (empty: none). Empty `guid` and
    // `text`: the packet has no continuation any more. With xmpAction
    // kSaveActionRemove: the chunks of `replaces` go with the packet.
    struct ExtendedXmp {
        std::string guid;
        Bytes text;
        std::string replaces;
    };
    std::optional<ExtendedXmp> extendedXmp;
    std::optional<Bytes> iptcStream;
    std::optional<Bytes> urlStream;
    std::optional<Bytes> thumbnailStream;
    // The Exif payload (the TIFF structure, without "Exif" 00 00).
    std::optional<Bytes> exifStream;
    // The version of the file the new blocks were made from; the save answers
    // kErrFileBusy when the file is another version now. Invalid: only a
    // change during the save itself counts.
    QVFileIdentity baseIdentity;

    void SetAllActions(QVSaveAction action) { xmpAction = exifAction = iptcAction = action; }
};
