/*
 * Keeps raw object pointers in a vector and edits their order; the list frees none of them.
 * Searches compare addresses, so one pointer may be held several times and the first is found.
 * Out-of-range indices are ignored or answered with null, except that Insert clamps them.
 */
#include "nimb/NimbList.h"

#include <algorithm>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbList, NimbObject)

NimbList::NimbList() = default;
NimbList::~NimbList() = default;

NimbObject* NimbList::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return iItems[size_t(index)];
}

int32_t NimbList::IndexOf(const NimbObject* item) const {
    auto it = std::find(iItems.begin(), iItems.end(), item);
    return it == iItems.end() ? -1 : int32_t(it - iItems.begin());
}

void NimbList::Append(NimbObject* item) { iItems.push_back(item); }

void NimbList::Insert(int32_t index, NimbObject* item) {
    if (index < 0) index = 0;
    if (index > GetCount()) index = GetCount();
    iItems.insert(iItems.begin() + index, item);
}

bool NimbList::Remove(const NimbObject* item) {
    const int32_t index = IndexOf(item);
    if (index < 0) return false;
    iItems.erase(iItems.begin() + index);
    return true;
}

NimbObject* NimbList::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    NimbObject* item = iItems[size_t(index)];
    iItems.erase(iItems.begin() + index);
    return item;
}

NimbObject* NimbList::Replace(int32_t index, NimbObject* item) {
    if (index < 0 || index >= GetCount()) return nullptr;
    std::swap(iItems[size_t(index)], item);
    // After the swap the parameter holds the displaced item, which goes back to the caller.
    return item;
}

void NimbList::Move(int32_t from, int32_t to) {
    if (from < 0 || from >= GetCount() || to < 0 || to >= GetCount() || from == to) return;
    NimbObject* item = iItems[size_t(from)];
    iItems.erase(iItems.begin() + from);
    // Because the item is erased first, `to` is its final index: Move(0, 2) turns A B C D into B C
    // D, then into B C A D.
    iItems.insert(iItems.begin() + to, item);
}
