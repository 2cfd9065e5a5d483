#pragma once
// One caption save of a file only the XMP Toolkit writes (the generic
// supplier's files: PNG, Photoshop and the like), as the save plan says.
// The packet is built, and handed to the toolkit only when it changed: the
// toolkit rewrites native metadata whenever it writes a file. IPTC goes
// before it where the save type asks for it; the toolkit's own errors are
// answered by writing IPTC or Exif first and trying again, a structure its
// handler does not understand by a last try through packet scanning. A
// sidecar the caption came from is committed first, and IPTC is deleted only
// once the caption is safe in XMP.
//
// Lives for one save, on the stack of the supplier's WriteBlocks; the
// writes themselves are the supplier's (its format hooks), so a supplier
// that answers them otherwise steers the retries.

#include <cstdint>

#include "nimb/NimbTypes.h"

class QVHFSSupplier;
class QVSavePlan;

class QVToolkitCaptionSave {
public:
    QVToolkitCaptionSave(QVHFSSupplier& supplier, const QVSavePlan& plan);
    QVToolkitCaptionSave(const QVToolkitCaptionSave&) = delete;
    QVToolkitCaptionSave& operator=(const QVToolkitCaptionSave&) = delete;

    // The first error of the writes, or kNoErr; `sidecarWritten` tells
    // whether the sidecar took the packet.
    NimbErr Run(bool& sidecarWritten);
    // The toolkit's write of the supplier's XMP object into its file (the
    // default of QVHFSSupplier::PutXmpIntoFile): kNoErr or the toolkit's
    // error. A Photoshop document keeps its copyright flag and URL; the
    // changed caption fields reach the Exif record and a PNG's legacy
    // chunks in the toolkit's copy before its commit.
    static NimbErr PutIntoFile(QVHFSSupplier& supplier, int32_t saveType, int32_t iptcSaveType);

private:
    // The XMP branch: the error of the XMP write or kNoErr.
    NimbErr SaveXmp(bool& sidecarWritten);
    // The toolkit's write with its retries; a toolkit number becomes the
    // program's code, with the reason in words.
    NimbErr WriteWithRetries();
    // The writes and retries themselves; a failure may be a toolkit number.
    NimbErr TryWrites();

    QVHFSSupplier& iSupplier;
    const QVSavePlan& iPlan;
};
