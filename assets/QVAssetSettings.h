#pragma once
// The program-wide values the asset classes steer by: whether changed
// thumbnails and previews are saved, the preview size, the cell size class of
// new galleries, the folder re-scan interval and the sort kind of new asset
// lists. They live here so that assets need not know the gallery preferences,
// which load, change and store them through Set; assets only read them, except
// that a sort command chooses the sort kind.

#include <cstdint>

class NimbPrefSpace;

struct QVAssetSettings {
    static constexpr int32_t kDefaultPreviewSize = 650;
    static constexpr int32_t kMaxDiaType = 2;
    static constexpr int32_t kMinSortCriteria = 1;
    static constexpr int32_t kMaxSortCriteria = 6;
    static constexpr int32_t kDefaultSortCriteria = 2;
    static constexpr int32_t kDefaultUpdateInterval = 600;

    // Off unless the user asks: browsing must never rewrite a picture.
    bool saveThumbnails = false;
    bool savePreviews = false;
    // Edge length of previews in pixels.
    int32_t previewSize = kDefaultPreviewSize;
    // Cell size class of new galleries: 0 small, 1 normal, 2 large.
    int32_t diaType = 0;
    // Seconds between folder re-scans; below 1 means never.
    int32_t updateInterval = kDefaultUpdateInterval;
    // Sort kind of new asset lists.
    int32_t sortCriteria = kDefaultSortCriteria;

    // The values in force; the defaults above until someone sets others.
    static const QVAssetSettings& Get();
    static void Set(const QVAssetSettings& settings);

    // The sort kind a sort command chose; a kind outside the range is ignored.
    // It is stored at once through the store function, when one is installed.
    static void ChooseSortCriteria(int32_t kind, NimbPrefSpace* store);
    // Who keeps the values in a preference store (the gallery preferences).
    using StoreFunction = void (*)(NimbPrefSpace& store);
    static void SetStoreFunction(StoreFunction store);
};
