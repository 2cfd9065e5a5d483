#include "assets/QVSaveWriterCheck.h"

#include "assets/QVSaveReason.h"
#include "assets/QVXmpBridge.h"
#include "foundation/QVWriterProbe.h"
#include "nimb/NimbFile.h"

NimbErr QVSaveWriterCheck::Run(const NimbFile* picture, bool writesSidecar,
                               NimbWString& outReason) {
    if (NimbErr err = QVWriterProbe::CheckBeforeSave(picture ? picture->GetPath() : NimbWString());
        err != kNoErr)
        return err;
    // An XMP file is its own sidecar: asked about above.
    if (!writesSidecar || !picture || IsOwnSidecar(picture)) return kNoErr;
    bool found = false;
    const NimbWString sidecar = GetSidecarPath(picture, found);
    if (!found) return kNoErr;
    const NimbErr err = QVWriterProbe::CheckBeforeSave(sidecar);
    if (err != kNoErr) outReason = QVSaveReason::SidecarBeingWritten(sidecar);
    return err;
}
