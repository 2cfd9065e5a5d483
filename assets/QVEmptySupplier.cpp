/*
 * Reports its asset as removed at all times, without any lookup.
 */
#include "assets/QVEmptySupplier.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVEmptySupplier, QVAssetSupplier)

bool QVEmptySupplier::IsRemoved() const { return true; }
