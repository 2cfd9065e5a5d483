/*
 * Looks entries up by key address; neither pointer is ever dereferenced.
 */
#include "nimb/NimbPointerMap.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbPointerMap, NimbObject)

// A sane upper bound for a reservation asked for by a caller.
static constexpr int32_t kMaxReservedBuckets = 1 << 20;

NimbPointerMap::NimbPointerMap() = default;
NimbPointerMap::~NimbPointerMap() = default;

NimbErr NimbPointerMap::InitWithSize(int32_t bucketCount) {
    // Checked before the cast, where -1 would become a huge size_t.
    if (bucketCount < 0 || bucketCount > kMaxReservedBuckets) return kErrParam;
    iMap.reserve(size_t(bucketCount));
    return kNoErr;
}

// A stored null looks like an absent key; Contains tells them apart.
void* NimbPointerMap::Get(const void* key) const {
    auto it = iMap.find(key);
    return it == iMap.end() ? nullptr : it->second;
}

bool NimbPointerMap::Remove(const void* key) { return iMap.erase(key) != 0; }
