#pragma once
// The run-time class registry: every class registers a record with its name,
// factory and base record before main runs; objects named by object resources
// are created through it.

#include <string_view>
#include <vector>

#include "nimb/NimbObject.h"

class NimbClassRecord {
public:
    using Factory = NimbObject* (*)();

    NimbClassRecord(const char* className, Factory factory, const NimbClassRecord* base);
    ~NimbClassRecord();
    NimbClassRecord(const NimbClassRecord&) = delete;
    NimbClassRecord& operator=(const NimbClassRecord&) = delete;

    const char* GetName() const { return iName; }
    const NimbClassRecord* GetBase() const { return iBase; }
    bool CanCreate() const { return iFactory != nullptr; }
    // Whether this record is `other` or one of its descendants.
    bool IsDerivedFrom(const NimbClassRecord& other) const;
    // A new, not yet initialised object; null for abstract classes.
    NimbPtr<NimbObject> NewObject() const;

    static const NimbClassRecord* Find(std::string_view className);
    // A new object of the named class; null when unknown or abstract.
    static NimbPtr<NimbObject> CreateObject(std::string_view className);
    // Same, but also null unless the class is T or derives from it.
    template <class T>
    static NimbPtr<T> Create(std::string_view className) {
        const NimbClassRecord* record = Find(className);
        if (!record || !record->IsDerivedFrom(T::GetClassRecord())) return nullptr;
        return NimbPtr<T>(static_cast<T*>(record->NewObject().release()));
    }
    static std::vector<const NimbClassRecord*> AllRecords();

private:
    const char* iName;
    Factory iFactory;
    const NimbClassRecord* iBase;
};
