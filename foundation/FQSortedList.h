#pragma once
// A list of objects kept sorted at every insertion, by a comparator it owns
// or, without one, by asking the items: an item that answers the 'MCmp'
// enable query is sent 'MCmp' with the list as the message's sender, reads
// the other item with GetCompareItem and answers with SetCompareResult
// (negative: the item sorts first). The list never owns its items.
//
// Order is stable: an item equal to items already present goes after them,
// so Sort keeps the relative order of equal items. A comparator's answer is
// read by its sign. Keys of Find, Contains and FindIndex are whatever the
// comparator takes; without a comparator they must be items (NimbObject).

#include <memory>

#include "nimb/NimbComparator.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"

class FQSortedList : public NimbList {
    NIMB_DECLARE_CLASS(FQSortedList)
public:
    // Sent by the list to an item it orders; nothing: the item compares with GetCompareItem.
    static constexpr uint32_t kMsgCompare = FourCC("MCmp");
    static constexpr int32_t kStreamVersion = 3;

    FQSortedList();
    ~FQSortedList() override;
    void FreeMembers() override;

    // Mode 0, ascending, no comparator.
    NimbErr Init() override;
    // Each runs Init first. The list takes the comparator (which may be an
    // FQComparator, then called with the mode).
    virtual NimbErr InitWithComparatorAndMode(NimbComparator* comparator, uint16_t mode);
    virtual NimbErr InitWithComparator(NimbComparator* comparator);
    virtual NimbErr InitWithMode(uint16_t mode);

    NimbErr WriteToStream(NimbObjStream& stream) const override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;

    // At the sorted place (after its equals). Without a comparator an item
    // that does not answer the 'MCmp' query is appended.
    virtual void Insert(NimbObject* item);
    // Like Insert, unless an equal item is present; answers whether it was added.
    virtual bool InsertUnique(NimbObject* item);
    // Whether an item compares equal to `key`.
    virtual bool Contains(const void* key);
    // An item comparing equal to `key`, or null.
    virtual NimbObject* Find(const void* key);
    // Puts an item whose sort key changed back in its place.
    virtual void Reposition(NimbObject* item);
    // Rebuilds the order after the comparator, mode or direction changed.
    virtual void Sort();

    // Takes the comparator and frees the old one; nothing when it is the
    // current one. Does not re-sort.
    virtual void SetComparator(NimbComparator* comparator);
    NimbComparator* GetComparator() const { return iComparator.get(); }
    uint16_t GetMode() const { return iMode; }
    void SetMode(uint16_t mode) { iMode = mode; }
    bool IsDescending() const { return iDescending; }
    // Neither re-sorts.
    void SetDescending(bool descending) { iDescending = descending; }
    bool ToggleDescending() { return iDescending = !iDescending; }

    // For an item answering 'MCmp'.
    NimbObject* GetCompareItem() const { return iCompareItem; }
    void SetCompareResult(int32_t result) { iCompareResult = result; }

    virtual void CreateCompareMessages();
    // The index of an item equal to `key` (then `outFound` gets it), else the
    // index before which `key` belongs; 0 for an empty list.
    virtual int32_t FindIndex(const void* key, NimbObject** outFound = nullptr);
    // The item's own 'MCmp' answer about `other`.
    virtual int32_t CompareItems(NimbObject* item, NimbObject* other);

private:
    // -1, 0 or 1 for the item against the key, direction applied.
    int32_t CompareSign(NimbObject* item, const void* key);
    bool CanOrder(NimbObject* item);
    // After the last item equal to `item`.
    int32_t InsertionIndex(NimbObject* item);

    uint16_t iMode = 0;
    bool iDescending = false;
    NimbPtr<NimbComparator> iComparator;
    std::unique_ptr<NimbMessage> iCompareMessage;
    std::unique_ptr<NimbMessage> iQueryMessage;
    NimbObject* iCompareItem = nullptr;
    int32_t iCompareResult = 0;
};
