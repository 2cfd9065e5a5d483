/*
 * Carries the editor's settings between the preference store, the objects that hold them and the
 * controls of the panel. LoadPrefs and SavePrefs work between store and holders, while
 * UpdateControls and ApplyControls work between holders and controls and leave the store alone.
 * Controls and most holders may be absent, so they are tested before use. FillAutoInsertPopup
 * builds the popup's rows together with iAutoInsertPaths, and ApplyControls later turns the chosen
 * row back into a path with that same list.
 */
#include "editor/QVEditorPrefs.h"

#include <algorithm>

#include "editor/QVClipboardMgr.h"
#include "editor/QVEditorMgr.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbRadioList.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVEditorPrefs, KPPrefController)

namespace {

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kEditorPrefsGroup(QVPrefManager::kOrderEditor,
                                                         "QVEditorPrefs", &QVEditorPrefs::LoadPrefs,
                                                         &QVEditorPrefs::SavePrefs);

void Check(NimbCheckBox* box, bool on) {
    if (box) box->SetChecked(on);
}

// The fallback lets ApplyControls hand the manager its own value back when the panel lacks a box,
// so that setting does not change.
bool Checked(const NimbCheckBox* box, bool fallback) { return box ? box->IsChecked() : fallback; }

}  // namespace

QVEditorPrefs::QVEditorPrefs() = default;
QVEditorPrefs::~QVEditorPrefs() = default;

// ---- the values ----

void QVEditorPrefs::LoadPrefs(NimbPrefSpace& store) {
    // Current values go along as the defaults for the reads below, so the holders' own settings
    // stand in for keys the store lacks.
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) manager->ReadPrefsFrom(store);
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        descriptions->SetAutoInsertIndex(
            store.GetInt(QVClipboardMgr::kPrefAutoInsertIndex, descriptions->GetAutoInsertIndex()));
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // The date mode is kept under the TypeToOpen key, here and in SavePrefs. The casts only carry
    // the unsigned modes through the store's signed integers.
    globals->SetDateMode(uint32_t(store.GetInt(kPrefTypeToOpen, int32_t(globals->GetDateMode()))));
    globals->SetIptcSaveMode(
        uint32_t(store.GetInt(kPrefSaveIptcOptions, int32_t(globals->GetIptcSaveMode()))));
    globals->SetExifSaveMode(
        uint32_t(store.GetInt(kPrefSaveExifOptions, int32_t(globals->GetExifSaveMode()))));
}

void QVEditorPrefs::SavePrefs(NimbPrefSpace& store) {
    // Without a manager nothing is written for it, so its keys in the store are left as they are.
    if (const QVEditorMgr* manager = QVEditorMgr::GetInstance()) manager->WritePrefsTo(store);
    if (const QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        store.SetInt(QVClipboardMgr::kPrefAutoInsertIndex, descriptions->GetAutoInsertIndex());
    const QVAppGlobals* globals = QVAppGlobals::GetInstance();
    store.SetInt(kPrefTypeToOpen, int32_t(globals->GetDateMode()));
    store.SetInt(kPrefSaveIptcOptions, int32_t(globals->GetIptcSaveMode()));
    store.SetInt(kPrefSaveExifOptions, int32_t(globals->GetExifSaveMode()));
}

// Writes straight to the holders, so the defaults count at once and do not wait for ApplyControls.
// The controls are not touched; MsgDefaults refreshes them afterwards.
void QVEditorPrefs::ResetDefaults() {
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) {
        manager->SetNextAfterShow(true);
        manager->SetKeepHiddenIptc(true);
        manager->SetAutoPreview(false);
        manager->SetDeleteExif(false);
        manager->SetPrintPreview(true);
        manager->SetPrintPictureMode(1);
        manager->SetPrintRestrictedMode(true);
        manager->SetPrintScaleToFit(false);
        manager->SetPrintRotateToFit(true);
    }
    // Index 0 stands for the last description. The path can stay, as FillAutoInsertPopup looks at
    // it only when the index is not 0.
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        descriptions->SetAutoInsertIndex(0);
}

// ---- the panel ----

NimbErr QVEditorPrefs::InitFromStream(NimbObjStream& stream) {
    // The first error stops the chain, and the remaining pointers keep the values they had. The
    // reads must stay in the order in which the resource lists its members.
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iShowNextButton", iShowNextButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iKeepIPTCButton", iKeepIPTCButton);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iAutoPreviewButton", iAutoPreviewButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iAutoInsertPopup", iAutoInsertPopup);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iPrintFormatMatrix", iPrintFormatMatrix);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iRotateButton", iRotateButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iRestrictedButton", iRestrictedButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iScaleButton", iScaleButton);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iPrintPreviewButton", iPrintPreviewButton);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iPrevieSizeStaticText", iPrevieSizeStaticText);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iInsertOptions", iInsertOptions);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iRemoveExif", iRemoveExif);
    return err;
}

NimbErr QVEditorPrefs::FinishCreate() {
    const NimbErr err = KPPrefController::FinishCreate();
    // Kept in the store for older preference files, never offered.
    if (iRemoveExif) iRemoveExif->SetVisible(false);
    return err;
}

void QVEditorPrefs::FreeMembers() {
    // The controls belong to the main view, so they are only forgotten here, not deleted. This
    // comes before the base's cleanup so that no pointer to a control outlasts it.
    iShowNextButton = iKeepIPTCButton = iAutoPreviewButton = nullptr;
    iRotateButton = iRestrictedButton = iScaleButton = iPrintPreviewButton = iRemoveExif = nullptr;
    iAutoInsertPopup = nullptr;
    iPrintFormatMatrix = iInsertOptions = nullptr;
    iPrevieSizeStaticText = nullptr;
    KPPrefController::FreeMembers();
}

bool QVEditorPrefs::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdAlwaysPreview:
        case kCmdKeepHiddenIptc:
        case kCmdShowNextAfterSave:
            return true;
        case kCmdInsertOption:
            // An enable query only asks whether the command is available and must not alter the
            // panel. The command itself just adjusts which controls are enabled; the value is
            // stored by ApplyControls.
            if (!message.IsEnableQuery()) UpdateInsertControls();
            return true;
        case kCmdPrintPreview:
            if (!message.IsEnableQuery()) UpdatePrintControls();
            return true;
        default:
            return KPPrefController::HandleMessage(message);
    }
}

bool QVEditorPrefs::MsgDefaults() {
    // The holders must be reset first, because UpdateControls reads the values to show from them.
    ResetDefaults();
    UpdateControls();
    return true;
}

void QVEditorPrefs::UpdateControls() {
    const QVEditorMgr* manager = QVEditorMgr::GetInstance();
    if (manager) {
        Check(iShowNextButton, manager->GetNextAfterShow());
        Check(iRemoveExif, manager->GetDeleteExif());
        Check(iKeepIPTCButton, manager->GetKeepHiddenIptc());
        Check(iAutoPreviewButton, manager->GetAutoPreview());
        Check(iRestrictedButton, manager->GetPrintRestrictedMode());
        Check(iPrintPreviewButton, manager->GetPrintPreview());
        Check(iScaleButton, manager->GetPrintScaleToFit());
        Check(iRotateButton, manager->GetPrintRotateToFit());
        if (iPrintFormatMatrix) iPrintFormatMatrix->SetValue(manager->GetPrintPictureMode());
        if (iInsertOptions) iInsertOptions->SetValue(manager->GetAutoInsertOption());
    }
    // These calls come after the values are set: the last two read the preview box and the insert
    // options to decide what is enabled.
    FillAutoInsertPopup();
    UpdatePrintControls();
    UpdateInsertControls();
}

namespace {

// Every description under the folder, depth first in list order, with the
// name the list shows (folders joined by "/").
void CollectDescriptions(const std::vector<QVClipboardMgr::ListedItem>& items,
                         const NimbWString& prefix, QStringList& names,
                         std::vector<NimbWString>& paths) {
    for (const QVClipboardMgr::ListedItem& item : items) {
        // At the top level there is no prefix; an item "Final" in the folder "Sport" is listed as
        // "Sport/Final".
        const NimbWString name =
            prefix.isEmpty() ? item.name : prefix + QLatin1Char('/') + item.name;
        // A folder adds no row of its own, so an empty one does not appear in the list.
        if (item.folder) {
            CollectDescriptions(item.children, name, names, paths);
        } else {
            // Name and path are added together, which keeps the path at position i matched to
            // popup row kFirstListedDescription + i.
            names << name;
            paths.push_back(item.path);
        }
    }
}

}  // namespace

void QVEditorPrefs::FillAutoInsertPopup() {
    if (!iAutoInsertPopup) return;
    // These two fixed rows are what kFirstListedDescription counts; a further fixed row would need
    // that constant raised as well.
    QStringList choices{NimbLocalizer::Localize("$$$/Last Description=Last Description"),
                        QStringLiteral("-")};
    // CollectDescriptions only appends, so paths from an earlier filling would shift every row
    // against its path.
    iAutoInsertPaths.clear();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (descriptions)
        CollectDescriptions(descriptions->ListDescriptions(descriptions->GetFolderPath()), {},
                            choices, iAutoInsertPaths);
    iAutoInsertPopup->SetChoices(choices);
    // The stored description is found by its path; one that is gone falls
    // back to the last description.
    int32_t value = 0;
    // The stored index only tells whether a listed description was chosen. Its row comes from the
    // path, since the list may have changed: a path found at position 3 selects row 5.
    if (descriptions && descriptions->GetAutoInsertIndex() != 0) {
        const auto found = std::find(iAutoInsertPaths.begin(), iAutoInsertPaths.end(),
                                     descriptions->GetAutoInsertPath());
        if (found != iAutoInsertPaths.end())
            value = kFirstListedDescription + int32_t(found - iAutoInsertPaths.begin());
    }
    iAutoInsertPopup->SetValue(value);
}

// Insert option 0 disables the choice of a description; any other value enables it.
void QVEditorPrefs::UpdateInsertControls() {
    if (iAutoInsertPopup && iInsertOptions)
        iAutoInsertPopup->SetEnabled(iInsertOptions->GetValue() != 0);
}

void QVEditorPrefs::UpdatePrintControls() {
    // A panel without the preview box counts as having it on, so the controls that depend on it
    // stay enabled.
    const bool preview = Checked(iPrintPreviewButton, true);
    if (iRotateButton) iRotateButton->SetEnabled(preview);
    if (iPrintFormatMatrix) iPrintFormatMatrix->SetEnabled(preview);
    if (iPrevieSizeStaticText) iPrevieSizeStaticText->SetEnabled(preview);
}

void QVEditorPrefs::ApplyControls() {
    QVEditorMgr* manager = QVEditorMgr::GetInstance();
    if (manager) {
        manager->SetNextAfterShow(Checked(iShowNextButton, manager->GetNextAfterShow()));
        manager->SetKeepHiddenIptc(Checked(iKeepIPTCButton, manager->GetKeepHiddenIptc()));
        manager->SetAutoPreview(Checked(iAutoPreviewButton, manager->GetAutoPreview()));
        // A negative value from the list is stored as 0; the insert option below is treated the
        // same way.
        if (iPrintFormatMatrix)
            manager->SetPrintPictureMode(std::max(iPrintFormatMatrix->GetValue(), 0));
        manager->SetPrintRestrictedMode(
            Checked(iRestrictedButton, manager->GetPrintRestrictedMode()));
        manager->SetPrintScaleToFit(Checked(iScaleButton, manager->GetPrintScaleToFit()));
        manager->SetPrintRotateToFit(Checked(iRotateButton, manager->GetPrintRotateToFit()));
        manager->SetPrintPreview(Checked(iPrintPreviewButton, manager->GetPrintPreview()));
        if (iInsertOptions) manager->SetAutoInsertOption(std::max(iInsertOptions->GetValue(), 0));
        manager->SetDeleteExif(Checked(iRemoveExif, manager->GetDeleteExif()));
    }
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (descriptions && iAutoInsertPopup) {
        // Undoes the row arithmetic of FillAutoInsertPopup: row 5 gives position 3, while the two
        // fixed rows give -2 and -1 and count as not listed. The upper bound guards the access to
        // iAutoInsertPaths.
        const int32_t index = iAutoInsertPopup->GetValue() - kFirstListedDescription;
        const bool listed = index >= 0 && index < int32_t(iAutoInsertPaths.size());
        // What is stored is the popup row, not the position in the path list, so listed
        // descriptions start at 2 and 0 is left for the last description.
        descriptions->SetAutoInsertIndex(listed ? index + kFirstListedDescription : 0);
        descriptions->SetAutoInsertPath(listed ? iAutoInsertPaths[size_t(index)] : NimbWString());
    }
}
