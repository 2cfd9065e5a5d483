/*
 * Compares the stored value, then leaves the removal itself to the base map.
 */
#include "foundation/QVPointerMap.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVPointerMap, NimbPointerMap)

QVPointerMap::QVPointerMap() = default;
QVPointerMap::~QVPointerMap() = default;

bool QVPointerMap::Remove(const void* key, const void* value) {
    // Asked first, so a missing key never matches a null `value`.
    if (!Contains(key) || Get(key) != value) return false;
    return NimbPointerMap::Remove(key);
}
