#pragma once
// The first check of a caption save, before anything is written: no file
// the save writes may be one another program still has open for writing
// (QVWriterProbe). The save replaces its files whole, so that program's
// later bytes would go to the replaced file and be lost. That holds for the
// picture and as much for the XMP sidecar a pair's save writes with it.

#include "nimb/NimbTypes.h"

class NimbFile;

class QVSaveWriterCheck {
public:
    // kErrFileBeingWritten when another program writes the picture, or the
    // sidecar where the save writes it too (`writesSidecar`); for the
    // sidecar `outReason` names it, the code's own words telling it of the
    // picture. kNoErr otherwise, also for files that do not exist (the
    // save's own checks tell) and where the system cannot tell.
    [[nodiscard]] static NimbErr Run(const NimbFile* picture, bool writesSidecar,
                                     NimbWString& outReason);
};
