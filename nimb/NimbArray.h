#pragma once
// An array of fixed-size elements copied by value in and out.

#include <cstdint>
#include <vector>

template <class T>
class NimbArray {
public:
    int32_t GetCount() const { return int32_t(iItems.size()); }
    bool IsEmpty() const { return iItems.empty(); }
    // False (and `out` untouched) outside 0..count-1.
    bool GetItem(int32_t index, T& out) const {
        if (!IsValid(index)) return false;
        out = iItems[size_t(index)];
        return true;
    }
    bool SetItem(int32_t index, const T& value) {
        if (!IsValid(index)) return false;
        iItems[size_t(index)] = value;
        return true;
    }
    void Append(const T& value) { iItems.push_back(value); }
    // An index past the end appends; a negative one inserts at the front.
    void Insert(int32_t index, const T& value) {
        if (index < 0) index = 0;
        if (index > GetCount()) index = GetCount();
        iItems.insert(iItems.begin() + index, value);
    }
    bool RemoveAt(int32_t index) {
        if (!IsValid(index)) return false;
        iItems.erase(iItems.begin() + index);
        return true;
    }
    void RemoveAll() { iItems.clear(); }
    const std::vector<T>& Items() const { return iItems; }
    auto begin() const { return iItems.begin(); }
    auto end() const { return iItems.end(); }

private:
    bool IsValid(int32_t index) const { return index >= 0 && index < GetCount(); }
    std::vector<T> iItems;
};
