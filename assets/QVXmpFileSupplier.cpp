/*
 * Adapts the generic supplier by overriding its setup, Save As answer and metadata reading.
 */
#include "assets/QVXmpFileSupplier.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVXmpFileSupplier, QVHFSSupplier)

NimbErr QVXmpFileSupplier::Init() {
    const NimbErr err = QVHFSSupplier::Init();
    // Set even when the base Init fails, whose error is still returned.
    iTypeCode = FourCC("xmpF");
    return err;
}

bool QVXmpFileSupplier::CanSaveAs() const { return true; }
void QVXmpFileSupplier::ReadAllMetaStreams(QVMetaStreams&) {}
