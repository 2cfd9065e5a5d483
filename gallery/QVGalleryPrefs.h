#pragma once
// The gallery preferences: ten program-wide values that steer galleries,
// thumbnail and preview creation, the folder re-scan, the default sort and
// what opens at start-up. Readers use the static getters; the values start
// at their defaults and change only by loading or through the setters. The
// same class becomes the "Gallery" preference panel with the window layer.

#include "app/KPPrefController.h"

class NimbPrefSpace;

class QVGalleryPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVGalleryPrefs)
public:
    static constexpr const char* kKeyShowStartFolder = "QVGallery_ShowStartFolder";
    static constexpr const char* kKeyStartFolderW = "QVGallery_FolderStringW";
    static constexpr const char* kKeyStartFolderOld = "QVGallery_FolderString";
    static constexpr const char* kKeySaveThumbnails = "QVGallery_SaveThumbnails";
    static constexpr const char* kKeyCreateThumbnails = "QVGallery_CreateThumbnails";
    static constexpr const char* kKeyCreateIfMissing = "QVGallery_CreateIfMissing";
    static constexpr const char* kKeySavePreviews = "QVGallery_SavePreviews";
    static constexpr const char* kKeyPreviewSize = "QVGallery_PreviewSize";
    static constexpr const char* kKeyDiaType = "QVGallery_DiaType";
    static constexpr const char* kKeyUpdateInterval = "QVGallery_UpdateInterval";
    static constexpr const char* kKeySortCriteria = "QVGallery_SortCriteria_1";

    QVGalleryPrefs();
    ~QVGalleryPrefs() override;

    // The scalar values back to their defaults; an existing start folder stays.
    static void SetDefaults();
    // Missing keys keep their defaults; the start folder falls back to the
    // older 8-bit key (UTF-8).
    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);

    // 0 open the start folder, 1 ask for a folder, other values nothing.
    static int32_t GetShowStartFolder();
    static NimbWString GetStartFolder();
    static void SetStartFolder(const NimbWString& path);
    static bool GetSaveThumbnails();
    static void SetSaveThumbnails(bool save);
    static bool GetCreateThumbnails();
    static bool GetCreateIfMissing();
    static bool GetSavePreviews();
    static void SetSavePreviews(bool save);
    // Edge length of previews in pixels.
    static int32_t GetPreviewSize();
    // Cell size class of new galleries: 0 small, 1 normal, 2 large.
    static int32_t GetDiaType();
    static void SetDiaType(int32_t type);
    // Seconds between folder re-scans; below 1 means never.
    static int32_t GetUpdateInterval();
    static void SetUpdateInterval(int32_t seconds);
    // Sort kind of new asset lists (not stored by itself).
    static int32_t GetSortCriteria();
    static void SetSortCriteria(int32_t kind);

    bool MsgDefaults() override;
};
