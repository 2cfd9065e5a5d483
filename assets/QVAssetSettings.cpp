/*
 * Keeps one set of values for the whole program, and Get returns a reference to it, so later
 * changes show through.
 */
#include "assets/QVAssetSettings.h"

namespace {

// Plain aggregates only: no constructor runs before the program starts.
constinit QVAssetSettings gSettings{};
constinit QVAssetSettings::StoreFunction gStore = nullptr;

}  // namespace

const QVAssetSettings& QVAssetSettings::Get() { return gSettings; }

void QVAssetSettings::Set(const QVAssetSettings& settings) { gSettings = settings; }

void QVAssetSettings::ChooseSortCriteria(int32_t kind, NimbPrefSpace* store) {
    if (kind >= kMinSortCriteria && kind <= kMaxSortCriteria) gSettings.sortCriteria = kind;
    // Runs even when the kind was out of range, storing the unchanged values.
    if (store && gStore) gStore(*store);
}

void QVAssetSettings::SetStoreFunction(StoreFunction store) { gStore = store; }
