#include "gallery/QVGalleryPrefs.h"

#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbText.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVGalleryPrefs, KPPrefController)

namespace {

struct GalleryValues {
    int32_t showStartFolder = 1;
    bool saveThumbnails = true;
    bool createThumbnails = true;
    bool createIfMissing = false;
    bool savePreviews = false;
    int32_t previewSize = QVGalleryPrefs::kDefaultPreviewSize;
    int32_t diaType = 0;
    int32_t updateInterval = QVGalleryPrefs::kDefaultUpdateInterval;
    int32_t sortCriteria = QVGalleryPrefs::kDefaultSortCriteria;
};

// Plain aggregates only: no constructor runs before the program starts.
constinit GalleryValues gValues{};

NimbWString& StartFolder() {
    static NimbWString folder;
    return folder;
}

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kGalleryPrefsGroup(QVPrefManager::kOrderGallery,
                                                          "QVGalleryPrefs",
                                                          &QVGalleryPrefs::LoadPrefs,
                                                          &QVGalleryPrefs::SavePrefs);

int32_t InRangeOr(int32_t value, int32_t low, int32_t high, int32_t fallback) {
    return value < low || value > high ? fallback : value;
}

// A stored interval of 0 or less means never; anything above a week is a
// damaged value and falls back to the default.
int32_t CheckedInterval(int32_t seconds) {
    if (seconds <= 0) return 0;
    return seconds > QVGalleryPrefs::kMaxUpdateInterval ? QVGalleryPrefs::kDefaultUpdateInterval
                                                        : seconds;
}

// The number a field shows; `fallback` when it holds no number.
int32_t FieldNumber(NimbTextField* field, int32_t fallback) {
    if (!field) return fallback;
    bool ok = false;
    const qlonglong value = field->GetText().trimmed().toLongLong(&ok);
    if (!ok) return fallback;
    return int32_t(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
}

bool IsChecked(const NimbCheckBox* box) { return box && box->IsChecked(); }

template <class T>
NimbErr ReadRef(NimbObjStream& stream, const char* name, T*& out) {
    return stream.ReadReferenceAs<T>(name, out);
}

}  // namespace

QVGalleryPrefs::QVGalleryPrefs() = default;
QVGalleryPrefs::~QVGalleryPrefs() { FreeMembersOnce(); }

// --- stored values -----------------------------------------------------------------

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
    // A damaged or hand-edited store must not reach the galleries: values
    // outside their range take the default.
    v.previewSize = InRangeOr(store.GetInt(kKeyPreviewSize, v.previewSize), kMinPreviewSize,
                              kMaxPreviewSize, kDefaultPreviewSize);
    v.diaType = InRangeOr(store.GetInt(kKeyDiaType, v.diaType), 0, kMaxDiaType, 0);
    v.updateInterval = CheckedInterval(store.GetInt(kKeyUpdateInterval, v.updateInterval));
    v.sortCriteria = InRangeOr(store.GetInt(kKeySortCriteria, v.sortCriteria), kMinSortCriteria,
                               kMaxSortCriteria, kDefaultSortCriteria);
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
void QVGalleryPrefs::SetDiaType(int32_t type) {
    gValues.diaType = std::clamp(type, 0, kMaxDiaType);
}
int32_t QVGalleryPrefs::GetUpdateInterval() { return gValues.updateInterval; }
void QVGalleryPrefs::SetUpdateInterval(int32_t seconds) {
    gValues.updateInterval = std::clamp(seconds, 0, kMaxUpdateInterval);
}
int32_t QVGalleryPrefs::GetSortCriteria() { return gValues.sortCriteria; }
void QVGalleryPrefs::SetSortCriteria(int32_t kind) {
    gValues.sortCriteria =
        InRangeOr(kind, kMinSortCriteria, kMaxSortCriteria, gValues.sortCriteria);
}

NimbWString QVGalleryPrefs::StartFolderName(const NimbWString& path) {
    NimbWString trimmed = path;
    while (trimmed.size() > 1 && (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\')))
        trimmed.chop(1);
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    if (cut < 0 || cut + 1 >= trimmed.size()) return trimmed;
    return trimmed.mid(cut + 1);
}

NimbWString QVGalleryPrefs::IntervalUnit(int32_t seconds) {
    if (seconds <= 0) return NimbLocalizer::Localize("$$$/Never=Never");
    if (seconds == 1) return NimbLocalizer::Localize("$$$/QVGalleryPrefs_Second=second");
    return NimbLocalizer::Localize("$$$/QVGalleryPrefs_Seconds=seconds");
}

// --- the panel ---------------------------------------------------------------------------

NimbErr QVGalleryPrefs::InitFromStream(NimbObjStream& stream) {
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)ReadRef(stream, "iSaveThumbnailCheckBox", iSaveThumbnailCheckBox);
    (void)ReadRef(stream, "iSavePreviewCheckBox", iSavePreviewCheckBox);
    (void)ReadRef(stream, "iPreviewSizeField", iPreviewSizeField);
    (void)ReadRef(stream, "iStartupFolderCheckBox", iStartupFolderCheckBox);
    (void)ReadRef(stream, "iChooseFolderButton", iChooseFolderButton);
    (void)ReadRef(stream, "iFolderText", iFolderText);
    (void)ReadRef(stream, "iUpdateInterval", iUpdateInterval);
    (void)ReadRef(stream, "iMinutesText", iMinutesText);
    (void)ReadRef(stream, "iDiaSize", iDiaSize);
    (void)ReadRef(stream, "iCreateThumbnails", iCreateThumbnails);
    (void)ReadRef(stream, "iCreateOnlyIfMissing", iCreateOnlyIfMissing);
    return stream.GetError();
}

NimbErr QVGalleryPrefs::FinishCreate() {
    const NimbErr err = KPPrefController::FinishCreate();
    if (err != kNoErr) return err;
    SetTitle(NimbLocalizer::Localize("$$$/Gallery=Gallery"));
    return kNoErr;
}

void QVGalleryPrefs::FreeMembers() {
    iSaveThumbnailCheckBox = nullptr;
    iSavePreviewCheckBox = nullptr;
    iPreviewSizeField = nullptr;
    iStartupFolderCheckBox = nullptr;
    iChooseFolderButton = nullptr;
    iFolderText = nullptr;
    iUpdateInterval = nullptr;
    iMinutesText = nullptr;
    iDiaSize = nullptr;
    iCreateThumbnails = nullptr;
    iCreateOnlyIfMissing = nullptr;
    KPPrefController::FreeMembers();
}

bool QVGalleryPrefs::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdChooseFolder:
            if (!message.IsEnableQuery()) ChooseStartFolder();
            return true;
        case kCmdUpdateInterval:
            if (message.IsEnableQuery()) return true;
            SetUpdateInterval(FieldNumber(iUpdateInterval, GetUpdateInterval()));
            ShowUpdateInterval();
            return true;
        case kCmdUpdateEnabling:
            if (!message.IsEnableQuery()) UpdateEnabling();
            return true;
        case kCmdDefaults:
            if (message.IsEnableQuery()) return true;
            (void)MsgDefaults();
            return true;
        default:
            return KPPrefController::HandleMessage(message);
    }
}

bool QVGalleryPrefs::MsgDefaults() {
    SetDefaults();
    UpdateControls();
    return true;
}

void QVGalleryPrefs::UpdateControls() {
    const GalleryValues& v = gValues;
    if (iStartupFolderCheckBox)
        iStartupFolderCheckBox->SetValue(std::clamp(v.showStartFolder, 0, kMaxShowStartFolder));
    if (iSaveThumbnailCheckBox) iSaveThumbnailCheckBox->SetChecked(v.saveThumbnails);
    if (iSavePreviewCheckBox) iSavePreviewCheckBox->SetChecked(v.savePreviews);
    if (iPreviewSizeField) iPreviewSizeField->SetText(QString::number(v.previewSize));
    if (iDiaSize) iDiaSize->SetValue(v.diaType);
    if (iCreateThumbnails) iCreateThumbnails->SetChecked(v.createThumbnails);
    if (iCreateOnlyIfMissing) iCreateOnlyIfMissing->SetChecked(v.createIfMissing);
    ShowUpdateInterval();
    ShowStartFolderName();
    UpdateEnabling();
}

void QVGalleryPrefs::ApplyControls() {
    GalleryValues& v = gValues;
    if (iStartupFolderCheckBox)
        v.showStartFolder = std::clamp(iStartupFolderCheckBox->GetValue(), 0, kMaxShowStartFolder);
    if (iSaveThumbnailCheckBox) v.saveThumbnails = iSaveThumbnailCheckBox->IsChecked();
    if (iSavePreviewCheckBox) v.savePreviews = iSavePreviewCheckBox->IsChecked();
    // A number typed into the field is kept within the bounds a preview can have.
    if (iPreviewSizeField)
        v.previewSize = std::clamp(FieldNumber(iPreviewSizeField, v.previewSize), kMinPreviewSize,
                                   kMaxPreviewSize);
    if (iDiaSize) v.diaType = std::clamp(iDiaSize->GetValue(), 0, kMaxDiaType);
    if (iCreateThumbnails) v.createThumbnails = iCreateThumbnails->IsChecked();
    if (iCreateOnlyIfMissing) v.createIfMissing = iCreateOnlyIfMissing->IsChecked();
    NimbMessage message(kCmdUpdateInterval, this, this);
    (void)HandleMessage(message);
}

void QVGalleryPrefs::ShowUpdateInterval() {
    const int32_t seconds = GetUpdateInterval();
    if (iUpdateInterval) iUpdateInterval->SetText(QString::number(seconds));
    if (iMinutesText) iMinutesText->SetText(IntervalUnit(seconds));
}

void QVGalleryPrefs::ChooseStartFolder() {
    NimbPtr<NimbFile> chosen = NimbFileDialog::ChooseFolder({}, GetStartFolder());
    if (!chosen || !chosen->IsFolder()) return;
    SetStartFolder(chosen->GetPath());
    ShowStartFolderName();
}

void QVGalleryPrefs::ShowStartFolderName() {
    if (!iFolderText) return;
    const NimbWString folder = GetStartFolder();
    iFolderText->SetText(folder.isEmpty() ? NimbWString() : StartFolderName(folder));
}

void QVGalleryPrefs::UpdateEnabling() {
    const bool fixedFolder = iStartupFolderCheckBox && iStartupFolderCheckBox->GetValue() == 0;
    if (iChooseFolderButton) iChooseFolderButton->SetEnabled(fixedFolder);
    if (iFolderText)
        iFolderText->SetTextColor(fixedFolder ? QColor(0, 0, 0) : QColor(153, 153, 153));
    const bool create = IsChecked(iCreateThumbnails);
    if (iCreateOnlyIfMissing) iCreateOnlyIfMissing->SetEnabled(create);
    if (iSaveThumbnailCheckBox) iSaveThumbnailCheckBox->SetEnabled(create);
    if (iSavePreviewCheckBox)
        iSavePreviewCheckBox->SetEnabled(create && IsChecked(iSaveThumbnailCheckBox));
}
