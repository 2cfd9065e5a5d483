#include "gallery/QVGalleryPrefs.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbText.h"

NIMB_DEFINE_CLASS(QVGalleryPrefs, KPPrefController)

namespace {

struct GalleryValues {
    int32_t showStartFolder = 1;
    bool saveThumbnails = true;
    bool createThumbnails = true;
    bool createIfMissing = false;
    bool savePreviews = false;
    int32_t previewSize = 650;
    int32_t diaType = 0;
    int32_t updateInterval = 600;
    int32_t sortCriteria = 2;
};

// Plain aggregates only: no constructor runs before the program starts.
constinit GalleryValues gValues{};

NimbWString& StartFolder() {
    static NimbWString folder;
    return folder;
}

}  // namespace

QVGalleryPrefs::QVGalleryPrefs() = default;
QVGalleryPrefs::~QVGalleryPrefs() = default;

void QVGalleryPrefs::SetDefaults() { gValues = GalleryValues{}; }

void QVGalleryPrefs::LoadPrefs(NimbPrefSpace& store) {
    SetDefaults();
    GalleryValues& v = gValues;
    v.showStartFolder = store.GetInt(kKeyShowStartFolder, v.showStartFolder);
    if (store.HasKey(kKeyStartFolderW)) {
        StartFolder() = store.GetWString(kKeyStartFolderW);
    } else {
        StartFolder() = NimbText::FromUtf8(store.GetString(kKeyStartFolderOld));
    }
    v.saveThumbnails = store.GetBool(kKeySaveThumbnails, v.saveThumbnails);
    v.createThumbnails = store.GetBool(kKeyCreateThumbnails, v.createThumbnails);
    v.createIfMissing = store.GetBool(kKeyCreateIfMissing, v.createIfMissing);
    v.savePreviews = store.GetBool(kKeySavePreviews, v.savePreviews);
    v.previewSize = store.GetInt(kKeyPreviewSize, v.previewSize);
    v.diaType = store.GetInt(kKeyDiaType, v.diaType);
    v.updateInterval = store.GetInt(kKeyUpdateInterval, v.updateInterval);
    v.sortCriteria = store.GetInt(kKeySortCriteria, v.sortCriteria);
}

void QVGalleryPrefs::SavePrefs(NimbPrefSpace& store) {
    const GalleryValues& v = gValues;
    store.SetInt(kKeyShowStartFolder, v.showStartFolder);
    store.SetWString(kKeyStartFolderW, StartFolder());
    store.SetBool(kKeySaveThumbnails, v.saveThumbnails);
    store.SetBool(kKeyCreateThumbnails, v.createThumbnails);
    store.SetBool(kKeyCreateIfMissing, v.createIfMissing);
    store.SetBool(kKeySavePreviews, v.savePreviews);
    store.SetInt(kKeyPreviewSize, v.previewSize);
    store.SetInt(kKeyDiaType, v.diaType);
    store.SetInt(kKeyUpdateInterval, v.updateInterval);
    store.SetInt(kKeySortCriteria, v.sortCriteria);
}

int32_t QVGalleryPrefs::GetShowStartFolder() { return gValues.showStartFolder; }
NimbWString QVGalleryPrefs::GetStartFolder() { return StartFolder(); }
void QVGalleryPrefs::SetStartFolder(const NimbWString& path) { StartFolder() = path; }
bool QVGalleryPrefs::GetSaveThumbnails() { return gValues.saveThumbnails; }
void QVGalleryPrefs::SetSaveThumbnails(bool save) { gValues.saveThumbnails = save; }
bool QVGalleryPrefs::GetCreateThumbnails() { return gValues.createThumbnails; }
bool QVGalleryPrefs::GetCreateIfMissing() { return gValues.createIfMissing; }
bool QVGalleryPrefs::GetSavePreviews() { return gValues.savePreviews; }
void QVGalleryPrefs::SetSavePreviews(bool save) { gValues.savePreviews = save; }
int32_t QVGalleryPrefs::GetPreviewSize() { return gValues.previewSize; }
int32_t QVGalleryPrefs::GetDiaType() { return gValues.diaType; }
void QVGalleryPrefs::SetDiaType(int32_t type) { gValues.diaType = type; }
int32_t QVGalleryPrefs::GetUpdateInterval() { return gValues.updateInterval; }
void QVGalleryPrefs::SetUpdateInterval(int32_t seconds) { gValues.updateInterval = seconds; }
int32_t QVGalleryPrefs::GetSortCriteria() { return gValues.sortCriteria; }
void QVGalleryPrefs::SetSortCriteria(int32_t kind) { gValues.sortCriteria = kind; }

bool QVGalleryPrefs::MsgDefaults() {
    SetDefaults();
    UpdateControls();
    return true;
}
