#pragma once
// The supplier of a folder: a generic supplier that knows it is a folder
// without asking the disk and has no caption record.

#include "assets/QVHFSSupplier.h"

class QVFolderSupplier : public QVHFSSupplier {
    NIMB_DECLARE_CLASS(QVFolderSupplier)
public:
    bool IsFolder() const override;
    QVAnpaInfo* GetAnpaInfo() override;
    // The stored status (unknown unless set); a folder's status is never computed.
    QVCaptionStatus GetCaptionStatus() override;
};
