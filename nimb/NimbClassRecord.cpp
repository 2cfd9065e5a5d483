/*
 * Maps class names to records so that objects can be created from a name at run time. Each record
 * enters itself on construction and leaves on destruction, and base pointers link records into the
 * chain that IsDerivedFrom climbs.
 */
#include "nimb/NimbClassRecord.h"

#include <map>
#include <string>

namespace {
// Function-local so that records registering before main find it constructed.
std::map<std::string, const NimbClassRecord*, std::less<>>& Registry() {
    static std::map<std::string, const NimbClassRecord*, std::less<>> registry;
    return registry;
}
}  // namespace

NimbClassRecord::NimbClassRecord(const char* className, Factory factory,
                                 const NimbClassRecord* base)
    : iName(className), iFactory(factory), iBase(base) {
    // A later record with the same name replaces the earlier one.
    Registry()[className] = this;
}

NimbClassRecord::~NimbClassRecord() {
    auto& registry = Registry();
    auto it = registry.find(iName);
    // The entry may by now belong to another record of the same name, which has to stay.
    if (it != registry.end() && it->second == this) registry.erase(it);
}

bool NimbClassRecord::IsDerivedFrom(const NimbClassRecord& other) const {
    for (const NimbClassRecord* r = this; r; r = r->iBase)
        if (r == &other) return true;
    return false;
}

NimbPtr<NimbObject> NimbClassRecord::NewObject() const {
    if (!iFactory) return nullptr;
    return NimbPtr<NimbObject>(iFactory());
}

const NimbClassRecord* NimbClassRecord::Find(std::string_view className) {
    auto& registry = Registry();
    // The map's transparent std::less<> lets a string_view be looked up without building a
    // std::string.
    auto it = registry.find(className);
    return it == registry.end() ? nullptr : it->second;
}

NimbPtr<NimbObject> NimbClassRecord::CreateObject(std::string_view className) {
    const NimbClassRecord* record = Find(className);
    return record ? record->NewObject() : nullptr;
}

std::vector<const NimbClassRecord*> NimbClassRecord::AllRecords() {
    std::vector<const NimbClassRecord*> all;
    for (auto& [name, record] : Registry()) all.push_back(record);
    return all;
}
