/*
 * Gives the comparator base its neutral answer and its stream form: the parent class's data, then
 * one version number, read back in the order it was written.
 */
#include "foundation/FQComparator.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(FQComparator, NimbComparator)

FQComparator::FQComparator() = default;
FQComparator::~FQComparator() = default;

int32_t FQComparator::Compare(const void*, const void*, uint16_t) const { return 0; }

// Goes through the virtual three-argument form, so a subclass that overrides only that one changes
// this answer too.
int32_t FQComparator::Compare(const void* first, const void* second) const {
    return Compare(first, second, 0);
}

NimbErr FQComparator::WriteToStream(NimbObjStream& stream) const {
    const NimbErr err = NimbComparator::WriteToStream(stream);
    if (err != kNoErr) return err;
    return stream.WriteInt32("version", kStreamVersion);
}

NimbErr FQComparator::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbComparator::InitFromStream(stream);
    if (err != kNoErr) return err;
    // Only one version was ever written; its value says nothing more.
    int32_t version = 0;
    return stream.ReadInt32("version", version);
}
