/*
 * Holds the gallery preferences for the whole program, loads and saves them, and runs the panel
 * that edits them. The values lie in three places: a static aggregate, a start folder string
 * beside it, and QVAssetSettings for those the asset classes need too. LoadPrefs and SavePrefs
 * carry them from and to the store; UpdateControls carries them to the panel's controls, and
 * ApplyControls carries the edits back. The static methods work without a panel, and a panel keeps
 * no values of its own beyond what its controls show. The interval and the start folder can also
 * change by command, before ApplyControls runs.
 */
#include "gallery/QVGalleryPrefs.h"

#include <algorithm>

#include "assets/QVAssetSettings.h"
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

// The values only galleries use; the ones the asset classes need too live in
// QVAssetSettings.
struct GalleryValues {
    // A number and not a flag: the panel's control gives 0 to kMaxShowStartFolder, and at 0
    // UpdateEnabling turns on the button that chooses a folder.
    int32_t showStartFolder = 1;
    bool createThumbnails = true;
    bool createIfMissing = false;
    // Has no control in the panel: it comes from the store or from SetThumbnailWorkers, and both
    // raise a negative number to 0.
    int32_t thumbnailWorkers = 0;
};

// Plain aggregates only: no constructor runs before the program starts.
constinit GalleryValues gValues{};

// Made at the first call, because a string has a constructor and could not stand in the constinit
// aggregate above.
NimbWString& StartFolder() {
    static NimbWString folder;
    return folder;
}

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kGalleryPrefsGroup(QVPrefManager::kOrderGallery,
                                                          "QVGalleryPrefs",
                                                          &QVGalleryPrefs::LoadPrefs,
                                                          &QVGalleryPrefs::SavePrefs);
// A sort kind chosen by command is stored at once, with the other gallery values.
[[maybe_unused]] const bool kAssetSettingsStored =
    (QVAssetSettings::SetStoreFunction(&QVGalleryPrefs::SavePrefs), true);

// Changes the asset settings in place.
template <class Change>
void EditAssetSettings(Change change) {
    // Changes a copy and hands the whole set back, so a setter for one value leaves the others as
    // they were.
    QVAssetSettings settings = QVAssetSettings::Get();
    change(settings);
    QVAssetSettings::Set(settings);
}

// Both bounds are allowed, and a value outside them takes the fallback, not the nearest bound: 12
// in a range of 0 to 10 with fallback 4 gives 4.
int32_t InRangeOr(int32_t value, int32_t low, int32_t high, int32_t fallback) {
    return value < low || value > high ? fallback : value;
}

// A stored interval of 0 or less means never; anything above a week is a
// damaged value and falls back to the default.
int32_t CheckedInterval(int32_t seconds) {
    // The upper bound itself is still accepted.
    if (seconds <= 0) return 0;
    return seconds > QVGalleryPrefs::kMaxUpdateInterval ? QVGalleryPrefs::kDefaultUpdateInterval
                                                        : seconds;
}

// The number a field shows; `fallback` when it holds no number.
int32_t FieldNumber(NimbTextField* field, int32_t fallback) {
    // Parsed with 64 bits so that a number too large for the result is limited and not refused:
    // 3000000000 becomes 2147483647. An empty field or a text such as 12a gives the fallback.
    if (!field) return fallback;
    bool ok = false;
    const qlonglong value = field->GetText().trimmed().toLongLong(&ok);
    if (!ok) return fallback;
    return int32_t(std::clamp<qlonglong>(value, INT32_MIN, INT32_MAX));
}

// A control the panel lacks counts as not ticked.
bool IsChecked(const NimbCheckBox* box) { return box && box->IsChecked(); }

template <class T>
NimbErr ReadRef(NimbObjStream& stream, const char* name, T*& out) {
    return stream.ReadReferenceAs<T>(name, out);
}

}  // namespace

QVGalleryPrefs::QVGalleryPrefs() = default;
// Freed from here because a virtual call made in the base destructor would no longer reach this
// class.
QVGalleryPrefs::~QVGalleryPrefs() { FreeMembersOnce(); }

// --- stored values -----------------------------------------------------------------

void QVGalleryPrefs::SetDefaults() {
    // The start folder is left out, so the panel's Defaults command keeps the folder the user
    // chose.
    gValues = GalleryValues{};
    QVAssetSettings::Set(QVAssetSettings{});
}

void QVGalleryPrefs::LoadPrefs(NimbPrefSpace& store) {
    // Each read below passes the present value as its default, so resetting first gives a missing
    // key the built-in default and not what an earlier load left behind.
    SetDefaults();
    GalleryValues& v = gValues;
    v.showStartFolder = store.GetInt(kKeyShowStartFolder, v.showStartFolder);
    // The older key, holding UTF-8, is read only while the wide one is missing. SavePrefs writes
    // just the wide one, so it takes over after the first save.
    if (store.HasKey(kKeyStartFolderW)) {
        StartFolder() = store.GetWString(kKeyStartFolderW);
    } else {
        StartFolder() = NimbText::FromUtf8(store.GetString(kKeyStartFolderOld));
    }
    // The asset settings are gathered in a copy and set once at the end, so no half-loaded set is
    // handed over.
    QVAssetSettings a = QVAssetSettings::Get();
    a.saveThumbnails = store.GetBool(kKeySaveThumbnails, a.saveThumbnails);
    v.createThumbnails = store.GetBool(kKeyCreateThumbnails, v.createThumbnails);
    v.createIfMissing = store.GetBool(kKeyCreateIfMissing, v.createIfMissing);
    v.thumbnailWorkers = std::max(0, store.GetInt(kKeyThumbnailWorkers, v.thumbnailWorkers));
    a.savePreviews = store.GetBool(kKeySavePreviews, a.savePreviews);
    // A damaged or hand-edited store must not reach the galleries: values
    // outside their range take the default.
    a.previewSize = InRangeOr(store.GetInt(kKeyPreviewSize, a.previewSize), kMinPreviewSize,
                              kMaxPreviewSize, kDefaultPreviewSize);
    a.diaType = InRangeOr(store.GetInt(kKeyDiaType, a.diaType), 0, kMaxDiaType, 0);
    a.updateInterval = CheckedInterval(store.GetInt(kKeyUpdateInterval, a.updateInterval));
    a.sortCriteria = InRangeOr(store.GetInt(kKeySortCriteria, a.sortCriteria), kMinSortCriteria,
                               kMaxSortCriteria, kDefaultSortCriteria);
    QVAssetSettings::Set(a);
}

// Has to name the same keys as LoadPrefs, apart from the old folder key; a new value needs a line
// in both, or it is lost between runs.
void QVGalleryPrefs::SavePrefs(NimbPrefSpace& store) {
    const GalleryValues& v = gValues;
    const QVAssetSettings& a = QVAssetSettings::Get();
    store.SetInt(kKeyShowStartFolder, v.showStartFolder);
    store.SetWString(kKeyStartFolderW, StartFolder());
    store.SetBool(kKeySaveThumbnails, a.saveThumbnails);
    store.SetBool(kKeyCreateThumbnails, v.createThumbnails);
    store.SetBool(kKeyCreateIfMissing, v.createIfMissing);
    store.SetInt(kKeyThumbnailWorkers, v.thumbnailWorkers);
    store.SetBool(kKeySavePreviews, a.savePreviews);
    store.SetInt(kKeyPreviewSize, a.previewSize);
    store.SetInt(kKeyDiaType, a.diaType);
    store.SetInt(kKeyUpdateInterval, a.updateInterval);
    store.SetInt(kKeySortCriteria, a.sortCriteria);
}

int32_t QVGalleryPrefs::GetShowStartFolder() { return gValues.showStartFolder; }
NimbWString QVGalleryPrefs::GetStartFolder() { return StartFolder(); }
// Changes the value in memory only; it reaches the store when SavePrefs runs.
void QVGalleryPrefs::SetStartFolder(const NimbWString& path) { StartFolder() = path; }
bool QVGalleryPrefs::GetSaveThumbnails() { return QVAssetSettings::Get().saveThumbnails; }
void QVGalleryPrefs::SetSaveThumbnails(bool save) {
    EditAssetSettings([save](QVAssetSettings& a) { a.saveThumbnails = save; });
}
bool QVGalleryPrefs::GetCreateThumbnails() { return gValues.createThumbnails; }
bool QVGalleryPrefs::GetCreateIfMissing() { return gValues.createIfMissing; }
bool QVGalleryPrefs::GetSavePreviews() { return QVAssetSettings::Get().savePreviews; }
void QVGalleryPrefs::SetSavePreviews(bool save) {
    EditAssetSettings([save](QVAssetSettings& a) { a.savePreviews = save; });
}
int32_t QVGalleryPrefs::GetThumbnailWorkers() { return gValues.thumbnailWorkers; }
void QVGalleryPrefs::SetThumbnailWorkers(int32_t workers) {
    gValues.thumbnailWorkers = std::max(0, workers);
}
int32_t QVGalleryPrefs::GetPreviewSize() { return QVAssetSettings::Get().previewSize; }
int32_t QVGalleryPrefs::GetDiaType() { return QVAssetSettings::Get().diaType; }
// A type outside the range goes to the nearest bound here, while LoadPrefs turns such a stored
// value into 0.
void QVGalleryPrefs::SetDiaType(int32_t type) {
    EditAssetSettings([type](QVAssetSettings& a) { a.diaType = std::clamp(type, 0, kMaxDiaType); });
}
int32_t QVGalleryPrefs::GetUpdateInterval() { return QVAssetSettings::Get().updateInterval; }
// An interval that is too long is cut to the longest allowed one, where LoadPrefs would take the
// default; a negative one becomes 0, which means never.
void QVGalleryPrefs::SetUpdateInterval(int32_t seconds) {
    EditAssetSettings([seconds](QVAssetSettings& a) {
        a.updateInterval = std::clamp(seconds, 0, kMaxUpdateInterval);
    });
}
int32_t QVGalleryPrefs::GetSortCriteria() { return QVAssetSettings::Get().sortCriteria; }
void QVGalleryPrefs::SetSortCriteria(int32_t kind) {
    EditAssetSettings([kind](QVAssetSettings& a) {
        // An unknown kind leaves the present one in force, since the nearest number would just be
        // some other way of sorting.
        a.sortCriteria = InRangeOr(kind, kMinSortCriteria, kMaxSortCriteria, a.sortCriteria);
    });
}

NimbWString QVGalleryPrefs::StartFolderName(const NimbWString& path) {
    NimbWString trimmed = path;
    while (trimmed.size() > 1 && (trimmed.endsWith(u'/') || trimmed.endsWith(u'\\')))
        trimmed.chop(1);
    const qsizetype cut = std::max(trimmed.lastIndexOf(u'/'), trimmed.lastIndexOf(u'\\'));
    // A single slash reaches this with the cut at 0 and nothing after it; it is returned as it is,
    // so the root does not show as an empty name.
    if (cut < 0 || cut + 1 >= trimmed.size()) return trimmed;
    return trimmed.mid(cut + 1);
}

// The word shown beside the number in the interval field, so 0 reads as never and only 1 takes the
// singular.
NimbWString QVGalleryPrefs::IntervalUnit(int32_t seconds) {
    if (seconds <= 0) return NimbLocalizer::Localize("$$$/Never=Never");
    if (seconds == 1) return NimbLocalizer::Localize("$$$/QVGalleryPrefs_Second=second");
    return NimbLocalizer::Localize("$$$/QVGalleryPrefs_Seconds=seconds");
}

// --- the panel ---------------------------------------------------------------------------

NimbErr QVGalleryPrefs::InitFromStream(NimbObjStream& stream) {
    // The controls are found by name, so the names below must match those in the stream. The
    // result of a single read is dropped and the stream's error is returned at the end; the other
    // methods test a control for null before they use it.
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

// Only forgets the controls and deletes none of them; the base class comes last.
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
            // A field without a number keeps the present interval. Writing the accepted value back
            // shows the user what counts: -5 turns into 0 with the word for never.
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

// The defaults replace the values at once, not just what the controls show.
bool QVGalleryPrefs::MsgDefaults() {
    SetDefaults();
    UpdateControls();
    return true;
}

void QVGalleryPrefs::UpdateControls() {
    const GalleryValues& v = gValues;
    const QVAssetSettings& a = QVAssetSettings::Get();
    // LoadPrefs takes this number unchecked, so it is brought into the control's range for
    // display; the value itself stays as it was.
    if (iStartupFolderCheckBox)
        iStartupFolderCheckBox->SetValue(std::clamp(v.showStartFolder, 0, kMaxShowStartFolder));
    if (iSaveThumbnailCheckBox) iSaveThumbnailCheckBox->SetChecked(a.saveThumbnails);
    if (iSavePreviewCheckBox) iSavePreviewCheckBox->SetChecked(a.savePreviews);
    if (iPreviewSizeField) iPreviewSizeField->SetText(QString::number(a.previewSize));
    if (iDiaSize) iDiaSize->SetValue(a.diaType);
    if (iCreateThumbnails) iCreateThumbnails->SetChecked(v.createThumbnails);
    if (iCreateOnlyIfMissing) iCreateOnlyIfMissing->SetChecked(v.createIfMissing);
    ShowUpdateInterval();
    ShowStartFolderName();
    // Comes last because it reads the check boxes set above.
    UpdateEnabling();
}

void QVGalleryPrefs::ApplyControls() {
    GalleryValues& v = gValues;
    // Starts from the present settings, so those without a control in the panel, such as the sort
    // kind, survive the Set below.
    QVAssetSettings a = QVAssetSettings::Get();
    if (iStartupFolderCheckBox)
        v.showStartFolder = std::clamp(iStartupFolderCheckBox->GetValue(), 0, kMaxShowStartFolder);
    if (iSaveThumbnailCheckBox) a.saveThumbnails = iSaveThumbnailCheckBox->IsChecked();
    if (iSavePreviewCheckBox) a.savePreviews = iSavePreviewCheckBox->IsChecked();
    // A number typed into the field is kept within the bounds a preview can have.
    if (iPreviewSizeField)
        a.previewSize = std::clamp(FieldNumber(iPreviewSizeField, a.previewSize), kMinPreviewSize,
                                   kMaxPreviewSize);
    if (iDiaSize) a.diaType = std::clamp(iDiaSize->GetValue(), 0, kMaxDiaType);
    // Must come before the interval message: that handler changes the settings through its own
    // copy, and setting this one afterwards would bring the old interval back.
    QVAssetSettings::Set(a);
    if (iCreateThumbnails) v.createThumbnails = iCreateThumbnails->IsChecked();
    if (iCreateOnlyIfMissing) v.createIfMissing = iCreateOnlyIfMissing->IsChecked();
    // Sends the field's own command, so an interval typed but not yet confirmed is taken over by
    // the same path.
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
    // Without a chosen folder the start folder stays as it was. A choice counts at once and does
    // not wait for ApplyControls.
    if (!chosen || !chosen->IsFolder()) return;
    SetStartFolder(chosen->GetPath());
    ShowStartFolderName();
}

void QVGalleryPrefs::ShowStartFolderName() {
    if (!iFolderText) return;
    const NimbWString folder = GetStartFolder();
    iFolderText->SetText(folder.isEmpty() ? NimbWString() : StartFolderName(folder));
}

// Previews depend on saved thumbnails, and those on creating them: with creation off, the three
// boxes below it are disabled even if ticked. Nothing here clears a tick, so ApplyControls still
// reads the boxes as they stand.
void QVGalleryPrefs::UpdateEnabling() {
    const bool fixedFolder = iStartupFolderCheckBox && iStartupFolderCheckBox->GetValue() == 0;
    if (iChooseFolderButton) iChooseFolderButton->SetEnabled(fixedFolder);
    // The folder name is plain text, so it turns grey to match the disabled button.
    if (iFolderText)
        iFolderText->SetTextColor(fixedFolder ? QColor(0, 0, 0) : QColor(153, 153, 153));
    const bool create = IsChecked(iCreateThumbnails);
    if (iCreateOnlyIfMissing) iCreateOnlyIfMissing->SetEnabled(create);
    if (iSaveThumbnailCheckBox) iSaveThumbnailCheckBox->SetEnabled(create);
    if (iSavePreviewCheckBox)
        iSavePreviewCheckBox->SetEnabled(create && IsChecked(iSaveThumbnailCheckBox));
}
