#pragma once
// The supplier of Nikon NEF raw files: a raw supplier whose preview is the
// JPEG the camera stored in a sub-directory (SubIFDs 330).

#include "assets/QVRawSupplier.h"

class QVNefSupplier : public QVRawSupplier {
    NIMB_DECLARE_CLASS(QVNefSupplier)
public:
    QVNefSupplier();
    ~QVNefSupplier() override;

    NimbErr Init() override;

protected:
    // The directory behind IFD0's SubIFDs and its own SubIFDs first; then
    // every sub-directory of IFD0 with a JPEG given by 513/514 or in strips.
    bool ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info) override;
};
