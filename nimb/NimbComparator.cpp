/*
 * Orders two items by address alone, answering 0 only for the same pointer.
 */
#include "nimb/NimbComparator.h"

#include <functional>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbComparator, NimbMessageHandler)

NimbComparator::NimbComparator() = default;
NimbComparator::~NimbComparator() = default;

int32_t NimbComparator::Compare(const void* first, const void* second) const {
    // std::less orders even unrelated pointers, which plain < does not promise.
    if (std::less<const void*>()(first, second)) return -1;
    if (std::less<const void*>()(second, first)) return 1;
    return 0;
}
