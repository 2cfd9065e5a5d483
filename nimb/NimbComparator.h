#pragma once
// Base of comparators: Compare answers negative, 0 or positive for the order of
// two items (what the items are is the derived class's business).

#include "nimb/NimbMessageHandler.h"

class NimbComparator : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbComparator)
public:
    NimbComparator();
    ~NimbComparator() override;
    // The base compares the addresses.
    virtual int32_t Compare(const void* first, const void* second) const;
};
