#pragma once
// The words of a caption save's refusal where the writers know more than the
// code, ready for the outcome's reason (QVSaveOutcome). Most come from the
// XMP Toolkit's road (a file only the toolkit writes: PNG, Photoshop and the
// like); each of those names the file and says that it was left as it was.

#include <QStringList>
#include <cstdint>
#include <string>

#include "nimb/NimbTypes.h"

class NimbFile;

class QVSaveReason {
public:
    // Whether a failed save's code tells the user all there is, in its own
    // words (ErrorReasonText): the system failed a file operation (a full
    // disk, a permission, a file gone or changed by another program). Every
    // other failing code is a refusal of the program's own, which carries
    // its reason.
    static bool IsToldByCode(NimbErr err);
    // The reason of a refusal whose writer gave none, from its code; it
    // names `file` when there is one.
    static NimbWString Refusal(NimbErr err, const NimbFile* file);
    // The kind of file as the user knows it ("JPEG", "PNG", "Photoshop"),
    // from the toolkit's format code, else the name's extension.
    static NimbWString FileKindName(uint32_t format, const NimbFile* file);
    // A write that the program's own checks around the toolkit
    // (QVXmpBridgeCheck's last finding), or a file operation, stopped with `err`.
    static NimbWString OwnCheck(NimbErr err, uint32_t format, const NimbFile* file);
    // The refusal of a save into a file that is no picture and holds no
    // packet to update: "a WAV file cannot hold a caption here", or without
    // a kind (`kind` empty) that the file is no picture.
    static NimbWString KindHoldsNoCaption(const NimbWString& kind);
    // A number of the toolkit's own; `formatError`: the toolkit does not
    // accept the file's structure, else it failed while writing.
    static NimbWString ToolkitNumber(int32_t number, bool formatError, uint32_t format,
                                     const NimbFile* file);
    // A legacy text chunk of the picture (`chunk`) is damaged.
    static NimbWString LegacyChunkDamaged(const NimbFile* file, const std::string& chunk);
    // The picture's IPTC blocks give the named fields different values, and
    // a save would keep only one of them.
    static NimbWString IptcClash(const QStringList& fields);
    // A JPEG's packet, larger than one segment, could not be split into its
    // standard part and Extended XMP.
    static NimbWString ExtendedXmpFailed(const NimbFile* file);
    // A JPEG's Exif segment would outgrow its limit with the copy of the
    // caption, by-lines and copyright that its IFD0 keeps.
    static NimbWString ExifCaptionTooLarge(const NimbFile* file);
    // A JPEG's standard packet named Extended XMP that could not be read
    // (damaged, a chunk missing): the save kept the chunks but could not
    // carry their properties into the new packet.
    static NimbWString ContinuationNotCarried(const NimbFile* file);
    // The picture of a pair could not be saved, and its sidecar (at
    // `sidecarPath`) could not be put back: it holds the new caption.
    static NimbWString PairSplit(const NimbWString& sidecarPath);
    // Another program still has the picture's XMP sidecar (at `sidecarPath`)
    // open for writing: neither file was written.
    static NimbWString SidecarBeingWritten(const NimbWString& sidecarPath);
};
