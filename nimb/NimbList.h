#pragma once
// An ordered list of objects. It does not own its items: whoever fills it
// frees them (classes derived from it that own their items say so).

#include <vector>

#include "nimb/NimbObject.h"

class NimbList : public NimbObject {
    NIMB_DECLARE_CLASS(NimbList)
public:
    NimbList();
    ~NimbList() override;

    int32_t GetCount() const { return int32_t(iItems.size()); }
    bool IsEmpty() const { return iItems.empty(); }
    // Null outside 0..count-1.
    NimbObject* GetItem(int32_t index) const;
    template <class T>
    T* GetItemAs(int32_t index) const {
        return dynamic_cast<T*>(GetItem(index));
    }
    // -1 when absent.
    int32_t IndexOf(const NimbObject* item) const;
    bool Contains(const NimbObject* item) const { return IndexOf(item) >= 0; }

    void Append(NimbObject* item);
    // An index past the end appends.
    void Insert(int32_t index, NimbObject* item);
    // Removes the first occurrence; answers whether there was one.
    bool Remove(const NimbObject* item);
    // The removed item, or null outside the range.
    NimbObject* RemoveAt(int32_t index);
    NimbObject* Replace(int32_t index, NimbObject* item);
    void Move(int32_t from, int32_t to);
    void RemoveAll() { iItems.clear(); }
    // RemoveAll, and the storage given back at once.
    void RemoveAllAndRelease() { std::vector<NimbObject*>().swap(iItems); }

    const std::vector<NimbObject*>& Items() const { return iItems; }
    auto begin() const { return iItems.begin(); }
    auto end() const { return iItems.end(); }

protected:
    std::vector<NimbObject*> iItems;
};
