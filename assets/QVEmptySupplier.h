#pragma once
// The supplier of a placeholder asset: no file, nothing to show.

#include "assets/QVAssetSupplier.h"

class QVEmptySupplier : public QVAssetSupplier {
    NIMB_DECLARE_CLASS(QVEmptySupplier)
public:
    bool IsRemoved() const override;
};
