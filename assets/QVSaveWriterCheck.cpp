/*
 * Probes the picture and then, if the save writes one, the sidecar found beside it; the first
 * error ends the check, so the sidecar goes unasked when the picture fails.
 */
#include "assets/QVSaveWriterCheck.h"

#include "assets/QVSaveReason.h"
#include "assets/QVXmpBridge.h"
#include "foundation/QVWriterProbe.h"
#include "nimb/NimbFile.h"

NimbErr QVSaveWriterCheck::Run(const NimbFile* picture, bool writesSidecar,
                               NimbWString& outReason) {
    // A null picture is probed as an empty path, and an error here returns with `outReason`
    // untouched.
    if (NimbErr err = QVWriterProbe::CheckBeforeSave(picture ? picture->GetPath() : NimbWString());
        err != kNoErr)
        return err;
    if (!writesSidecar) return kNoErr;
    // An XMP file is its own sidecar: asked about above.
    const NimbWString sidecar = FindSidecarBeside(picture);
    if (sidecar.isEmpty()) return kNoErr;
    const NimbErr err = QVWriterProbe::CheckBeforeSave(sidecar);
    if (err != kNoErr) outReason = QVSaveReason::SidecarBeingWritten(sidecar);
    return err;
}
