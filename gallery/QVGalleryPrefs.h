#pragma once
// The gallery preferences: ten program-wide values that steer galleries,
// thumbnail and preview creation, the folder re-scan, the default sort and
// what opens at start-up. Readers use the static getters; the values start
// at their defaults and change only by loading or through the setters. The
// values the asset classes need too are kept in QVAssetSettings, which the
// getters and setters read and fill. The same class becomes the "Gallery"
// preference panel with the window layer.

#include "assets/QVAssetSettings.h"
#include "gallery/QVGalleryCodes.h"
#include "shell/KPPrefController.h"

class NimbCheckBox;
class NimbControl;
class NimbList;
class NimbPopupMenu;
class NimbPrefSpace;
class NimbStaticText;
class NimbTextField;

class QVGalleryPrefs : public KPPrefController, public QVGalleryCodes {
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
    // Threads that decode thumbnails; 0 (the default) is one per core.
    static constexpr const char* kKeyThumbnailWorkers = "QVGallery_ThumbnailWorkers";

    // Commands of the panel's controls.
    static constexpr uint32_t kCmdUpdateEnabling = FourCC("ShFo");
    static constexpr uint32_t kCmdUpdateInterval = FourCC("SeMi");

    // The values a store or the panel may give; anything outside falls back
    // to the default (stored values) or to the nearest bound (panel fields).
    static constexpr int32_t kMinPreviewSize = 64;
    static constexpr int32_t kMaxPreviewSize = 4096;
    static constexpr int32_t kDefaultPreviewSize = QVAssetSettings::kDefaultPreviewSize;
    static constexpr int32_t kMaxDiaType = QVAssetSettings::kMaxDiaType;
    static constexpr int32_t kMinSortCriteria = QVAssetSettings::kMinSortCriteria;
    static constexpr int32_t kMaxSortCriteria = QVAssetSettings::kMaxSortCriteria;
    static constexpr int32_t kDefaultSortCriteria = QVAssetSettings::kDefaultSortCriteria;
    // A week; 0 or less means never.
    static constexpr int32_t kMaxUpdateInterval = 7 * 24 * 3600;
    static constexpr int32_t kDefaultUpdateInterval = QVAssetSettings::kDefaultUpdateInterval;
    static constexpr int32_t kMaxShowStartFolder = 2;

    QVGalleryPrefs();
    ~QVGalleryPrefs() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void UpdateControls() override;
    void ApplyControls() override;

    // The interval and its unit word ("Never", "second", "seconds").
    virtual void ShowUpdateInterval();
    // Asks for the start folder; a folder chosen takes effect at once.
    virtual void ChooseStartFolder();
    virtual void ShowStartFolderName();
    // Enables the controls that depend on others, from the controls' state.
    virtual void UpdateEnabling();

    // The last component of a start folder path as the panel shows it (a
    // trailing separator ignored; either separator counts).
    static NimbWString StartFolderName(const NimbWString& path);
    // The unit word shown after the update interval.
    static NimbWString IntervalUnit(int32_t seconds);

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
    // 0: one thread per core; more than the cores counts as one per core.
    static int32_t GetThumbnailWorkers();
    static void SetThumbnailWorkers(int32_t workers);
    // Cell size class of new galleries: 0 small, 1 normal, 2 large.
    static int32_t GetDiaType();
    static void SetDiaType(int32_t type);
    // Seconds between folder re-scans; below 1 means never.
    static int32_t GetUpdateInterval();
    static void SetUpdateInterval(int32_t seconds);
    // Sort kind of new asset lists (not stored by itself).
    static int32_t GetSortCriteria();
    static void SetSortCriteria(int32_t kind);

    using KPPrefController::MsgDefaults;
    bool MsgDefaults() override;

    NimbCheckBox* GetSaveThumbnailCheckBox() const { return iSaveThumbnailCheckBox; }
    NimbCheckBox* GetSavePreviewCheckBox() const { return iSavePreviewCheckBox; }
    NimbTextField* GetPreviewSizeField() const { return iPreviewSizeField; }
    NimbPopupMenu* GetStartupChoice() const { return iStartupFolderCheckBox; }
    NimbControl* GetChooseFolderButton() const { return iChooseFolderButton; }
    NimbStaticText* GetFolderText() const { return iFolderText; }
    NimbTextField* GetUpdateIntervalField() const { return iUpdateInterval; }
    NimbStaticText* GetMinutesText() const { return iMinutesText; }
    NimbPopupMenu* GetDiaSizeChoice() const { return iDiaSize; }
    NimbCheckBox* GetCreateThumbnailsCheckBox() const { return iCreateThumbnails; }
    NimbCheckBox* GetCreateOnlyIfMissingCheckBox() const { return iCreateOnlyIfMissing; }

private:
    // The controls live in the panel's main view.
    NimbCheckBox* iSaveThumbnailCheckBox = nullptr;
    NimbCheckBox* iSavePreviewCheckBox = nullptr;
    NimbTextField* iPreviewSizeField = nullptr;
    NimbPopupMenu* iStartupFolderCheckBox = nullptr;
    NimbControl* iChooseFolderButton = nullptr;
    NimbStaticText* iFolderText = nullptr;
    NimbTextField* iUpdateInterval = nullptr;
    NimbStaticText* iMinutesText = nullptr;
    NimbPopupMenu* iDiaSize = nullptr;
    NimbCheckBox* iCreateThumbnails = nullptr;
    NimbCheckBox* iCreateOnlyIfMissing = nullptr;
};
