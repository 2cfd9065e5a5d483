/*
 * Orders two assets for a sorted list. Compare takes both dates and the caption from a cache that
 * KeyOf fills at an asset's first comparison, and leaves other kinds to QVAsset::Compare. Cached
 * values stay as first read until the cache is cleared.
 */
#include "assets/QVAssetComparator.h"

#include "assets/QVAsset.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVAssetComparator, FQComparator)

namespace {

QVAsset* AssetOf(const void* pointer) {
    // Sorted lists hand their items over as NimbObject pointers.
    return static_cast<QVAsset*>(static_cast<NimbObject*>(const_cast<void*>(pointer)));
}

// Compares rather than subtracts, as an int64 difference could overflow or lose its sign in int32.
int32_t Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

QVAssetComparator::QVAssetComparator() = default;
QVAssetComparator::~QVAssetComparator() = default;

NimbErr QVAssetComparator::InitWithSortKind(int32_t sortKind) {
    NimbErr err = Init();
    iSortKind = sortKind;
    // A key holds one kind's value only: after a caption sort its time is still 0.
    iCache.clear();
    return err;
}

void QVAssetComparator::ForgetCachedKeys() const { iCache.clear(); }

// Compare holds two of these references at once; unordered_map keeps them valid when the second
// insert rehashes.
const QVAssetComparator::CachedKey& QVAssetComparator::KeyOf(QVAsset* asset) const {
    auto found = iCache.find(asset);
    if (found != iCache.end()) return found->second;
    CachedKey key;
    if (iSortKind == QVAsset::kSortCaption) {
        key.text = QVAsset::CaptionSortText(asset);
    } else {
        key.time = QVAsset::ReadFileTime(asset, iSortKind == QVAsset::kSortCreation);
    }
    return iCache.emplace(asset, std::move(key)).first->second;
}

int32_t QVAssetComparator::Compare(const void* item, const void* key, uint16_t) const {
    QVAsset* a = AssetOf(item);
    QVAsset* b = AssetOf(key);
    if (!a || !b) return 0;
    switch (iSortKind) {
        case QVAsset::kSortCreation:
        case QVAsset::kSortModification:
            return Sign(KeyOf(a).time, KeyOf(b).time);
        case QVAsset::kSortCaption: {
            const int32_t r = KeyOf(a).text.compare(KeyOf(b).text, Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        default:
            return QVAsset::Compare(a, b, iSortKind);
    }
}
