/*
 * Wraps a std::map, so lookups take logarithmic time, and iteration and GetKeys follow the key
 * type's operator<.
 */
#pragma once
// A keyed table: 8-bit keys (or another key type) to values, kept in key order.

#include <map>
#include <vector>

#include "nimb/NimbTypes.h"

template <class V, class K = NimbString>
class NimbDictionary {
public:
    int32_t GetCount() const { return int32_t(iItems.size()); }
    bool HasKey(const K& key) const { return iItems.count(key) != 0; }
    // False (and `out` untouched) when absent.
    bool Lookup(const K& key, V& out) const {
        auto it = iItems.find(key);
        if (it == iItems.end()) return false;
        out = it->second;
        return true;
    }
    // A stored value equal to the default looks like an absent key here; Lookup tells the two
    // apart.
    V Get(const K& key, const V& defaultValue = V()) const {
        auto it = iItems.find(key);
        return it == iItems.end() ? defaultValue : it->second;
    }
    // operator[] default-constructs the value of a new key before the assignment, so V needs a
    // default constructor.
    void Set(const K& key, const V& value) { iItems[key] = value; }
    bool Remove(const K& key) { return iItems.erase(key) != 0; }
    void RemoveAll() { iItems.clear(); }
    // The keys are copies, so a caller may Remove items while walking them.
    std::vector<K> GetKeys() const {
        std::vector<K> keys;
        keys.reserve(iItems.size());
        for (const auto& item : iItems) keys.push_back(item.first);
        return keys;
    }
    auto begin() const { return iItems.begin(); }
    auto end() const { return iItems.end(); }

private:
    std::map<K, V> iItems;
};
