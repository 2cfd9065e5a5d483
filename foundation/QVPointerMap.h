#pragma once
// The class library's pointer map with a removal by key and value together:
// an entry goes only when both match.

#include "nimb/NimbPointerMap.h"

class QVPointerMap : public NimbPointerMap {
    NIMB_DECLARE_CLASS(QVPointerMap)
public:
    QVPointerMap();
    ~QVPointerMap() override;

    using NimbPointerMap::Remove;
    // Answers whether an entry was removed; nothing changes without a match.
    virtual bool Remove(const void* key, const void* value);
};
