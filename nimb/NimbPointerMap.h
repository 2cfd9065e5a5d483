#pragma once
// A map from one pointer to another. It owns neither side.

#include <unordered_map>

#include "nimb/NimbObject.h"

class NimbPointerMap : public NimbObject {
    NIMB_DECLARE_CLASS(NimbPointerMap)
public:
    NimbPointerMap();
    ~NimbPointerMap() override;
    // Reserves room for about `bucketCount` entries.
    NimbErr InitWithSize(int32_t bucketCount);

    void Set(const void* key, void* value) { iMap[key] = value; }
    // Null when absent.
    void* Get(const void* key) const;
    bool Contains(const void* key) const { return iMap.count(key) != 0; }
    // Answers whether the key was there.
    virtual bool Remove(const void* key);
    void RemoveAll() { iMap.clear(); }
    int32_t GetCount() const { return int32_t(iMap.size()); }
    template <class F>
    void ForEach(F&& visit) const {
        for (const auto& [key, value] : iMap) visit(key, value);
    }

private:
    std::unordered_map<const void*, void*> iMap;
};
