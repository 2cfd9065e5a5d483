#pragma once
// The supplier of an XMP file, made by name only: the supplier creator gives
// XMP files the generic supplier, and sidecars are kept by their image's
// supplier. It offers Save As and reads no metadata blocks of its own.

#include "assets/QVHFSSupplier.h"

class QVXmpFileSupplier : public QVHFSSupplier {
    NIMB_DECLARE_CLASS(QVXmpFileSupplier)
public:
    NimbErr Init() override;
    bool CanSaveAs() const override;
    void ReadAllMetaStreams(QVMetaStreams& streams) override;
};
