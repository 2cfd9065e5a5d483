/*
 * Constants replace the base's disk check and caption reading, so GetCaptionStatus does not reach
 * ComputeCaptionStatus here.
 */
#include "assets/QVFolderSupplier.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVFolderSupplier, QVHFSSupplier)

bool QVFolderSupplier::IsFolder() const { return true; }
QVAnpaInfo* QVFolderSupplier::GetAnpaInfo() { return nullptr; }
QVCaptionStatus QVFolderSupplier::GetCaptionStatus() { return iCaptionStatus; }
