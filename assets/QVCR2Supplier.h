#pragma once
// The supplier of Canon CR2 raw files: a raw supplier whose preview is the
// JPEG the camera stored in IFD0's strips (StripOffsets 273,
// StripByteCounts 279).

#include "assets/QVRawSupplier.h"

class QVCR2Supplier : public QVRawSupplier {
    NIMB_DECLARE_CLASS(QVCR2Supplier)
public:
    QVCR2Supplier();
    ~QVCR2Supplier() override;

    NimbErr Init() override;

protected:
    bool ReadPreviewInfo(QVTiffHeader& header, PreviewInfo& info) override;
};
