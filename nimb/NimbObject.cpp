/*
 * Gives the life-cycle hooks defaults that do nothing and succeed, and disposes of objects by
 * freeing members before deletion.
 */
#include "nimb/NimbObject.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbDisposeScope.h"

NimbObject::NimbObject() = default;
NimbObject::~NimbObject() = default;

const NimbClassRecord& NimbObject::GetClassRecord() {
    // No factory and no base record: the chain of bases ends here.
    static const NimbClassRecord record("NimbObject", nullptr, nullptr);
    return record;
}
namespace {
// Initialising this reference builds the record during static initialisation instead of at the
// first call.
[[maybe_unused]] const NimbClassRecord& nimbRegistration_NimbObject = NimbObject::GetClassRecord();
}

const NimbClassRecord& NimbObject::GetObjectClassRecord() const { return GetClassRecord(); }
const char* NimbObject::GetClassName() const { return "NimbObject"; }
void NimbObject::FreeMembers() {}
NimbErr NimbObject::Init() { return kNoErr; }
NimbErr NimbObject::WriteToStream(NimbObjStream&) const { return kNoErr; }
NimbErr NimbObject::InitFromStream(NimbObjStream&) { return kNoErr; }
NimbErr NimbObject::FinishCreate() { return kNoErr; }
bool NimbObject::ReceiveMessage(NimbMessage&) { return false; }

bool NimbObject::IsKindOf(const NimbClassRecord& record) const {
    return GetObjectClassRecord().IsDerivedFrom(record);
}

void NimbObject::FreeMembersOnce() {
    if (iFreed) return;
    // Set before FreeMembers runs, so a nested call from there returns at once.
    iFreed = true;
    FreeMembers();
}

void NimbObject::Dispose() {
    FreeMembersOnce();
    // If Defer takes the object, it stays allocated with IsFreed() already true.
    if (!NimbDisposeScope::Defer(this)) delete this;
}
