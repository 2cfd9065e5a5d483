#pragma once
// Orders assets in sorted lists by one of the sort kinds of QVAsset (size,
// name, type, creation time, modification time, caption, path, index).
//
// Dates and captions cost a file-system or file read, so the comparator reads
// each asset's value once and keeps it for its own lifetime: one comparator
// per sort. A list that keeps its comparator while assets change calls
// ForgetCachedKeys before it sorts again.

#include <unordered_map>

#include "foundation/FQComparator.h"
#include "nimb/NimbTypes.h"

class QVAsset;

class QVAssetComparator : public FQComparator {
    NIMB_DECLARE_CLASS(QVAssetComparator)
public:
    QVAssetComparator();
    ~QVAssetComparator() override;

    // Init, then the sort kind.
    virtual NimbErr InitWithSortKind(int32_t sortKind);
    int32_t GetSortKind() const { return iSortKind; }

    // Both pointers are assets (as NimbObject pointers); the mode is not used.
    using FQComparator::Compare;
    int32_t Compare(const void* item, const void* key, uint16_t mode) const override;
    void ForgetCachedKeys() const;

private:
    struct CachedKey {
        int64_t time = 0;
        NimbWString text;
    };
    const CachedKey& KeyOf(QVAsset* asset) const;

    int32_t iSortKind = 0;
    mutable std::unordered_map<const QVAsset*, CachedKey> iCache;
};
