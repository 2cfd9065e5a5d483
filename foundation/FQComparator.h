#pragma once
// Base of the program's comparators (assets, thesaurus terms). It orders
// nothing itself: every item compares equal. Subclasses answer -1 when the
// item sorts before the key, 0 when equal, 1 when after; a sorted list reads
// any answer by its sign.

#include "nimb/NimbComparator.h"

class FQComparator : public NimbComparator {
    NIMB_DECLARE_CLASS(FQComparator)
public:
    static constexpr int32_t kStreamVersion = 1;

    FQComparator();
    ~FQComparator() override;

    // `mode` is the sorted list's compare mode, handed through unchanged.
    virtual int32_t Compare(const void* item, const void* key, uint16_t mode) const;
    // Mode 0.
    int32_t Compare(const void* first, const void* second) const override;

    NimbErr WriteToStream(NimbObjStream& stream) const override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
};
