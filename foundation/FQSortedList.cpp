/*
 * Keeps a list in order by finding each new item's place with a binary search. Insertions go
 * through InsertionIndex and lookups through FindIndex; both rely on CompareSign, which asks the
 * comparator or else the items themselves by message. The searches are right only while the list
 * is in order, so after a change of comparator, mode or direction Sort has to run before the next
 * insertion or lookup.
 */
#include "foundation/FQSortedList.h"

#include "foundation/FQComparator.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(FQSortedList, NimbList)

FQSortedList::FQSortedList() = default;
FQSortedList::~FQSortedList() = default;

void FQSortedList::FreeMembers() {
    iComparator.reset();
    iCompareMessage.reset();
    iQueryMessage.reset();
    NimbList::FreeMembers();
}

NimbErr FQSortedList::Init() {
    const NimbErr err = NimbList::Init();
    if (err != kNoErr) return err;
    CreateCompareMessages();
    iMode = 0;
    iDescending = false;
    iComparator.reset();
    return kNoErr;
}

NimbErr FQSortedList::InitWithComparatorAndMode(NimbComparator* comparator, uint16_t mode) {
    // Owned before Init, so that a failing Init frees it; stored after Init, which clears
    // iComparator.
    NimbPtr<NimbComparator> owned(comparator);
    const NimbErr err = Init();
    if (err != kNoErr) return err;
    iComparator = std::move(owned);
    iMode = mode;
    return kNoErr;
}

NimbErr FQSortedList::InitWithComparator(NimbComparator* comparator) {
    return InitWithComparatorAndMode(comparator, 0);
}

NimbErr FQSortedList::InitWithMode(uint16_t mode) {
    return InitWithComparatorAndMode(nullptr, mode);
}

NimbErr FQSortedList::WriteToStream(NimbObjStream& stream) const {
    NimbErr err = NimbList::WriteToStream(stream);
    if (err == kNoErr) err = stream.WriteInt32("version", kStreamVersion);
    if (err == kNoErr) err = stream.WriteObject("comparator", iComparator.get());
    if (err == kNoErr) err = stream.WriteBool("descending", iDescending);
    if (err == kNoErr) err = stream.WriteInt32("mode", iMode);
    return err;
}

NimbErr FQSortedList::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbList::InitFromStream(stream);
    // Version 3 holds comparator, descending and mode, version 2 the last two, version 1 the mode
    // alone. The values are read into locals, so a failed read leaves these members as they were.
    int32_t version = 0;
    if (err == kNoErr) err = stream.ReadInt32("version", version);
    NimbPtr<NimbComparator> comparator;
    bool descending = false;
    int32_t mode = 0;
    // Older records lack the later members; an unknown version has none.
    if (err == kNoErr && version >= 3 && version <= kStreamVersion)
        err = stream.ReadObjectAs("comparator", comparator);
    if (err == kNoErr && (version == 2 || version == 3))
        err = stream.ReadBool("descending", descending);
    if (err == kNoErr && version >= 1 && version <= 3) err = stream.ReadInt32("mode", mode);
    // Checked before narrowing to 16 bits: 70000 would otherwise turn into 4464.
    if (err == kNoErr && (mode < 0 || mode > 0xFFFF)) err = kErrCorrupt;
    CreateCompareMessages();
    if (err != kNoErr) return err;
    iComparator = std::move(comparator);
    iDescending = descending;
    iMode = uint16_t(mode);
    return kNoErr;
}

NimbErr FQSortedList::FinishCreate() { return NimbList::FinishCreate(); }

void FQSortedList::CreateCompareMessages() {
    iCompareMessage = std::make_unique<NimbMessage>(kMsgCompare, this);
    iQueryMessage = std::make_unique<NimbMessage>(kMsgCompare, this);
    iQueryMessage->SetEnableQuery(true);
    iCompareItem = nullptr;
    iCompareResult = 0;
}

int32_t FQSortedList::CompareItems(NimbObject* item, NimbObject* other) {
    if (!iCompareMessage) CreateCompareMessages();
    // The item reads the other one back through the list while it handles the message, so
    // iCompareItem is set only during this call. An item that sets no result counts as equal.
    iCompareItem = other;
    iCompareResult = 0;
    (void)item->ReceiveMessage(*iCompareMessage);
    iCompareItem = nullptr;
    return iCompareResult;
}

int32_t FQSortedList::CompareSign(NimbObject* item, const void* key) {
    int32_t r;
    if (!iComparator) {
        r = CompareItems(item, static_cast<NimbObject*>(const_cast<void*>(key)));
    } else if (const auto* ordered = dynamic_cast<const FQComparator*>(iComparator.get())) {
        r = ordered->Compare(item, key, iMode);
    } else {
        r = iComparator->Compare(item, key);
    }
    // Reduced to its sign before the direction is applied, since negating the smallest int32_t
    // would overflow.
    const int32_t sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return iDescending ? -sign : sign;
}

int32_t FQSortedList::FindIndex(const void* key, NimbObject** outFound) {
    if (outFound) *outFound = nullptr;
    int32_t lo = 0;
    int32_t hi = GetCount() - 1;
    int32_t mid = 0;
    int32_t r = 0;
    while (lo <= hi) {
        mid = lo + (hi - lo) / 2;
        r = CompareSign(iItems[size_t(mid)], key);
        if (r < 0) {
            lo = mid + 1;
        } else if (r > 0) {
            hi = mid - 1;
        } else {
            if (outFound) *outFound = iItems[size_t(mid)];
            return mid;
        }
    }
    // The last item looked at borders the gap. With 10, 20, 30 and key 25 the search ends at index
    // 2 with a positive result and answers 2; with key 35 it ends there with a negative one and
    // answers 3.
    return r < 0 ? mid + 1 : mid;
}

int32_t FQSortedList::InsertionIndex(NimbObject* item) {
    // Equal counts as "before the new item", so it lands after its equals.
    // Items mostly arrive in order (a folder is listed by name): one look at
    // the last item places them.
    const int32_t count = GetCount();
    if (count > 0 && CompareSign(iItems[size_t(count - 1)], item) <= 0) return count;
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // Equal items move the search to the right: adding 20 to 10, 20, 20, 30 answers 3.
        if (CompareSign(iItems[size_t(mid)], item) <= 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

bool FQSortedList::CanOrder(NimbObject* item) {
    if (iComparator) return true;
    if (!iQueryMessage) CreateCompareMessages();
    return item->ReceiveMessage(*iQueryMessage);
}

void FQSortedList::Insert(NimbObject* item) {
    if (!item) return;
    if (IsEmpty() || !CanOrder(item)) {
        Append(item);
        return;
    }
    // Qualified because the one-argument Insert of this class hides the base method that takes an
    // index.
    NimbList::Insert(InsertionIndex(item), item);
}

bool FQSortedList::InsertUnique(NimbObject* item) {
    if (!item) return false;
    // An item that cannot be ordered is appended without a check for duplicates.
    if (IsEmpty() || !CanOrder(item)) {
        Append(item);
        return true;
    }
    if (Contains(item)) return false;
    NimbList::Insert(InsertionIndex(item), item);
    return true;
}

bool FQSortedList::Contains(const void* key) { return Find(key) != nullptr; }

NimbObject* FQSortedList::Find(const void* key) {
    NimbObject* found = nullptr;
    (void)FindIndex(key, &found);
    return found;
}

void FQSortedList::Reposition(NimbObject* item) {
    // Taken out first, because an item out of order would mislead the binary search.
    if (Remove(item)) Insert(item);
}

void FQSortedList::Sort() {
    std::vector<NimbObject*> items;
    items.swap(iItems);
    // Inserting in the old sequence keeps equal items in their relative order. A list already in
    // order costs about one comparison per item.
    for (NimbObject* item : items) Insert(item);
}

void FQSortedList::SetComparator(NimbComparator* comparator) {
    // Without this test, setting the current comparator again would free the one being kept.
    if (comparator == iComparator.get()) return;
    iComparator.reset(comparator);
}
