/*
 * Runs the preferences panel for entry field definitions and registers the callbacks that load and
 * save them. Most controls write straight into the definition chosen in the field list, so a
 * change is live in memory before anything is stored; SavePrefs makes it permanent and LoadPrefs
 * reads the stored state back. The sample entry is different: its text is a default value, held by
 * the standard description, and must be fetched from the entry before another field is shown.
 * UpdateControls goes the other way and refills the whole panel from the chosen definition.
 */
#include "editor/QVEntryPrefs.h"

#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVPopup.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbRadioList.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVEntryPrefs, KPPrefController)

namespace {

// Constructing this constant is what registers the group, so both callbacks are handed over during
// static initialization and need no panel object.
const QVPrefManager::GroupRegistration kEntryPrefsGroup(QVPrefManager::kOrderEntryFields,
                                                        "QVEntryPrefs", &QVEntryPrefs::LoadPrefs,
                                                        &QVEntryPrefs::SavePrefs);

// The radio list offers "Custom" (separator mode 1) first, then "Return" (mode 0).
constexpr int32_t kRadioCustom = 0;
constexpr int32_t kRadioReturn = 1;

// Sets both states at once. Leaving out the last argument enables the box, so a rule that disables
// it has to run after this call.
void Show(NimbCheckBox* box, bool on, bool enabled = true) {
    if (!box) return;
    box->SetChecked(on);
    box->SetEnabled(enabled);
}

// Every definition the panel offers, in the manager's order.
template <class F>
void ForEachDefinition(F&& visit) {
    // Without a manager nothing is visited, so loading and saving skip the definitions quietly.
    // Empty slots are passed over, and visitors can rely on a valid reference.
    QVEditorMgr* manager = QVEditorMgr::GetInstance();
    if (!manager) return;
    for (int32_t i = 0; i < manager->GetDefinitionCount(false); ++i)
        if (QVEntryControl* definition = manager->GetDefinitionAt(i, false)) visit(*definition);
}

// The description that holds every field's default value; null before the
// description manager exists.
QVClipboard* StandardDescription() {
    QVClipboardMgr* manager = QVClipboardMgr::GetInstance();
    return manager ? manager->GetStandardClipboard() : nullptr;
}

}  // namespace

QVEntryPrefs::QVEntryPrefs() = default;
QVEntryPrefs::~QVEntryPrefs() = default;

// ---- the values ----

void QVEntryPrefs::SavePrefs(NimbPrefSpace& store) {
    // Preferences go to the store, while popup lists go to files of their own.
    ForEachDefinition([&store](QVEntryControl& definition) {
        definition.WritePrefsTo(store);
        // Only a changed list is written: the file is shared, and rewriting
        // it unchanged would drop what another workstation remembered since.
        // A failed write keeps the list for this run; the next OK tries again.
        if (definition.ArePopupItemsUnsaved()) (void)definition.SavePopupFile();
    });
    // Entries are refreshed in a second pass, after every definition has been written.
    ForEachDefinition([](QVEntryControl& definition) { definition.UpdateEntries(); });
    // A non-null description proves that the manager exists, which is why the instance is used
    // below without another check. A failed save is not reported to the caller.
    if (QVClipboard* standard = StandardDescription())
        (void)QVClipboardMgr::GetInstance()->Save(standard, false);
}

// Replaces the values in memory with the stored ones, one definition at a time, and refreshes its
// entries at once. The standard description follows last, because its defaults are kept apart from
// the preference store.
void QVEntryPrefs::LoadPrefs(NimbPrefSpace& store) {
    ForEachDefinition([&store](QVEntryControl& definition) {
        definition.ReadPrefsFrom(store);
        definition.UpdateEntries();
    });
    RestoreStandardDescription();
}

void QVEntryPrefs::RestoreStandardDescription() {
    // Only a description already in use can hold a default the panel stored;
    // asking for it here would make one (and its file) at every start.
    QVClipboardMgr* manager = QVClipboardMgr::GetInstance();
    if (!manager) return;
    QVClipboard* standard = manager->FindLoadedClipboard(manager->GetStandardPath());
    // Defaults the panel stored live in memory until OK saves the file, so the
    // file holds what was confirmed last. A file that cannot be read leaves
    // the description as it is: there is nothing better to go back to.
    if (standard && standard->IsDirty()) (void)standard->Load(true);
}

// ---- the panel ----

NimbErr QVEntryPrefs::InitFromStream(NimbObjStream& stream) {
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iFixNameTF", iFixNameTF);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iSeperatorTF", iSeperatorTF);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iNoOfCharTF", iNoOfCharTF);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iCompulsoryButton", iCompulsoryButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iProtectedButton", iProtectedButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iShowPopupButton", iShowPopupButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iEditableButton", iEditableButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iHashButton", iHashButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iOnlyPopupButton", iOnlyPopupButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iMultiPopupButton", iMultiPopupButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iListSepST", iListSepST);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iCustomizedPopup", iCustomizedPopup);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iIPTCrecord", iIPTCrecord);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iSeparartor", iSeparartor);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iFieldPopup", iFieldPopup);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iFilterPopup", iFilterPopup);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iFixDefaultButton", iFixDefaultButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iEntry", iEntry);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iRememberValues", iRememberValues);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iHideFields", iHideFields);
    return err;
}

NimbErr QVEntryPrefs::FinishCreate() {
    const NimbErr err = KPPrefController::FinishCreate();
    if (err != kNoErr) return err;
    SetTitle(NimbLocalizer::Localize("$$$/Entry Fields=Entry Fields"));
    // Edited lists wait for OK; Cancel reads the files again.
    if (iCustomizedPopup) iCustomizedPopup->SetSavesFile(false);
    // The sample entry edits a default value, so it shows its insert mode as
    // the description editors do.
    if (iEntry) iEntry->SetSettingsMode(true);
    return kNoErr;
}

// Drops the references without deleting the controls or the definition here, and does so before
// the base class tears down its part. The null checks elsewhere then turn later calls into no-ops.
void QVEntryPrefs::FreeMembers() {
    iFixNameTF = iSeperatorTF = iNoOfCharTF = nullptr;
    iCompulsoryButton = iProtectedButton = iShowPopupButton = iEditableButton = nullptr;
    iHashButton = iOnlyPopupButton = iMultiPopupButton = nullptr;
    iFixDefaultButton = iRememberValues = iHideFields = nullptr;
    iListSepST = iIPTCrecord = nullptr;
    iCustomizedPopup = nullptr;
    iEntry = nullptr;
    iSeparartor = nullptr;
    iFieldPopup = iFilterPopup = nullptr;
    iDefinition = nullptr;
    KPPrefController::FreeMembers();
}

// Copies the state of one check box into the definition through the given setter. A missing box
// leaves the flag as it was.
void QVEntryPrefs::TakeFlag(NimbCheckBox* box, void (QVEntryControl::*setter)(bool)) {
    if (box && iDefinition) (iDefinition->*setter)(box->IsChecked());
}

// Handles both the question whether a command is enabled and the command itself. Queries are
// answered before any setter is reached, so asking never changes a definition. Commands that edit
// a definition need a chosen one; without it they go to the base class.
bool QVEntryPrefs::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    if (code == kCmdDefaults || code == kCmdShowStored)
        return KPPrefController::HandleMessage(message);
    // Editing the list is possible only while the popup is enabled, and UpdatePopupControls ties
    // that to the show-popup flag.
    if (code == kCmdEditPopup && message.IsEnableQuery())
        return iCustomizedPopup && iCustomizedPopup->IsEnabled();
    if (message.IsEnableQuery()) {
        switch (code) {
            case kCmdFieldName:
            case kCmdSeparatorText:
            case kCmdNoOfChars:
            case kCmdSeparatorMode:
            case kCmdCompulsory:
            case kCmdProtected:
            case kCmdHidden:
            case kCmdShowPopup:
            case kCmdEditable:
            case kCmdHash:
            case kCmdOnlyPopup:
            case kCmdMultiPopup:
            case kCmdRemember:
            case kCmdFilter:
            case kCmdFixDefault:
            case kCmdFieldChosen:
            case kCmdCustomPopup:
                return true;
            default:
                return KPPrefController::HandleMessage(message);
        }
    }
    // Comes before the test for a chosen definition, since this command is the one that can supply
    // the first.
    if (code == kCmdFieldChosen) return MsgFieldChosen(message);
    if (!iDefinition) return KPPrefController::HandleMessage(message);
    switch (code) {
        case kCmdFieldName:
            // The field list shows titles too, so it is rebuilt after a rename; the selection
            // keeps its index.
            if (iFixNameTF) iDefinition->SetTitle(iFixNameTF->GetText());
            FillFieldList();
            return true;
        case kCmdSeparatorText:
            // An empty separator is refused; the field shows the one kept.
            if (iSeperatorTF && !iDefinition->SetSeparator(iSeperatorTF->GetText()))
                iSeperatorTF->SetText(iDefinition->GetSeparator());
            return true;
        case kCmdNoOfChars:
            if (iNoOfCharTF) {
                bool ok = false;
                // Only a whole number is accepted: " 40 " is trimmed to 40, while "12a" or an
                // empty text fails and changes nothing. In both cases the field is then rewritten
                // from the definition, so it shows the value actually in force.
                const int32_t count = iNoOfCharTF->GetText().trimmed().toInt(&ok);
                if (ok) iDefinition->SetNoOfChars(count);
                iNoOfCharTF->SetText(QString::number(iDefinition->GetNoOfChars()));
            }
            return true;
        case kCmdSeparatorMode:
            // The row number and the mode run in opposite directions: row 1 stores mode 0, and row
            // 0 stores mode 1. The refresh that follows enables the separator text only for mode
            // 1.
            if (iSeparartor)
                iDefinition->SetListSepMode(iSeparartor->GetValue() == kRadioReturn ? 0 : 1);
            UpdateSeparatorControls();
            return true;
        case kCmdCompulsory:
            // The rule has to follow the flag, as it reads the new value back from the definition
            // and may clear two other flags.
            TakeFlag(iCompulsoryButton, &QVEntryControl::SetCompulsory);
            ApplyCompulsoryRule();
            return true;
        case kCmdProtected:
            TakeFlag(iProtectedButton, &QVEntryControl::SetProtected);
            // The sample entry is set up from the same definition and has to take over the changed
            // flag; the hidden flag below needs the same.
            if (iEntry) iEntry->ApplyDefinition();
            return true;
        case kCmdHidden:
            TakeFlag(iHideFields, &QVEntryControl::SetHidden);
            if (iEntry) iEntry->ApplyDefinition();
            return true;
        case kCmdShowPopup:
            TakeFlag(iShowPopupButton, &QVEntryControl::SetShowPopup);
            UpdatePopupControls();
            return true;
        case kCmdEditable:
            TakeFlag(iEditableButton, &QVEntryControl::SetEditablePopup);
            UpdatePopupControls();
            return true;
        case kCmdHash:
            TakeFlag(iHashButton, &QVEntryControl::SetHashPopup);
            UpdatePopupControls();
            return true;
        case kCmdOnlyPopup:
            TakeFlag(iOnlyPopupButton, &QVEntryControl::SetOnlyPopup);
            UpdatePopupControls();
            return true;
        case kCmdMultiPopup:
            TakeFlag(iMultiPopupButton, &QVEntryControl::SetMultiSelPopup);
            UpdatePopupControls();
            return true;
        case kCmdRemember:
            TakeFlag(iRememberValues, &QVEntryControl::SetRememberValues);
            UpdatePopupControls();
            return true;
        case kCmdFilter:
            // A negative value is not passed on, so the definition keeps its filter.
            if (iFilterPopup && iFilterPopup->GetValue() >= 0)
                iDefinition->SetFilter(iFilterPopup->GetValue());
            return true;
        case kCmdFixDefault:
            TakeFlag(iFixDefaultButton, &QVEntryControl::SetFixWithDefaultClip);
            return true;
        case kCmdCustomPopup:
            return MsgCustomPopupChosen(message);
        case kCmdEditPopup:
            // Unlike a choice from the menu itself, this command reports false when the popup is
            // missing or does not handle the message.
            if (!iCustomizedPopup ||
                !NimbMessage::Send(this, iCustomizedPopup, QVPopup::kCmdPopupEditor))
                return false;
            UpdatePopupControls();
            return true;
        default:
            return KPPrefController::HandleMessage(message);
    }
}

// Resets only the definition being shown, then refills the panel from it. Returns false when none
// is chosen.
bool QVEntryPrefs::MsgDefaults() {
    if (!iDefinition) return false;
    iDefinition->SetDefaults();
    UpdateControls();
    return true;
}

// Rebuilds the list of titles and sets iDefinition to match the selected row. An index that no
// longer fits falls back to the first row: a remembered 5 with four titles becomes 0, as does -1.
// With no titles at all iDefinition becomes null, which callers have to test for.
void QVEntryPrefs::FillFieldList() {
    QVEditorMgr* manager = QVEditorMgr::GetInstance();
    if (!iFieldPopup || !manager) return;
    const int32_t remembered = iFieldPopup->GetValue();
    QStringList titles;
    ForEachDefinition(
        [&titles](QVEntryControl& definition) { titles << definition.GetDisplayTitle(); });
    iFieldPopup->SetChoices(titles);
    const int32_t index = remembered >= 0 && remembered < titles.size() ? remembered : 0;
    iFieldPopup->SetValue(index);
    iDefinition = titles.isEmpty() ? nullptr : manager->GetDefinitionAt(index, false);
}

void QVEntryPrefs::UpdateControls() {
    QVEditorMgr* manager = QVEditorMgr::GetInstance();
    // The definitions must be loaded before the list is filled, or there would be no titles to
    // show and no definition to choose.
    if (manager && !manager->AreDefinitionsLoaded()) manager->LoadFieldDefinitions();
    FillFieldList();
    if (!iDefinition) return;
    if (iFixNameTF) {
        iFixNameTF->SetText(iDefinition->GetTitle());
        iFixNameTF->SetEnabled(!manager || manager->CanEditTitles());
    }
    UpdateSeparatorControls();
    if (iNoOfCharTF) {
        iNoOfCharTF->SetText(QString::number(iDefinition->GetNoOfChars()));
        iNoOfCharTF->SetEnabled(iDefinition->IsNoOfCharEnabled());
    }
    Show(iCompulsoryButton, iDefinition->IsCompulsory());
    Show(iProtectedButton, iDefinition->IsProtected());
    Show(iHideFields, iDefinition->IsHidden());
    // Has to run after the boxes for protected and hidden are set, because setting them also
    // enables them and would undo the lock on a compulsory field.
    ApplyCompulsoryRule();
    if (iFilterPopup) {
        iFilterPopup->SetValue(iDefinition->GetFilter());
        iFilterPopup->SetEnabled(iDefinition->IsFilterEnabled());
    }
    UpdatePopupControls();
    if (iIPTCrecord) iIPTCrecord->SetTitle(iDefinition->GetRecordDatasetText());
    ShowDefaultFrom(StandardDescription());
    Show(iFixDefaultButton, iDefinition->GetFixWithDefaultClip());
    if (iEntry) iEntry->ShowInsertModeControl();
}

// The flags are already in the definition by now; only the text of the sample entry still has to
// be collected. It is kept in memory here and reaches the file in SavePrefs.
void QVEntryPrefs::ApplyControls() { StoreDefaultInto(StandardDescription()); }

void QVEntryPrefs::ShowDefaultFrom(const QVClipboard* description) {
    if (!iEntry || !iDefinition) return;
    // The entry is switched to the new field before it loads, so the description is read for that
    // field. With no description the text is emptied, otherwise the previous field's default would
    // stay on show.
    iEntry->SetFieldId(iDefinition->GetId());
    iEntry->SetDefinition(iDefinition);
    if (description) {
        iEntry->LoadDescriptionSettings(*description);
    } else {
        iEntry->SetText({});
    }
}

void QVEntryPrefs::StoreDefaultInto(QVClipboard* description) {
    // Tests the definition held by the entry, not iDefinition, since the value belongs to
    // whichever field the entry was last set to.
    if (!iEntry || !description || !iEntry->GetDefinition()) return;
    iEntry->StoreToDescription(*description, true);
}

// Changes the definition as well as the boxes, so merely showing a compulsory field clears its
// protected and hidden flags. Taking the compulsory flag away unlocks the boxes but does not bring
// the earlier flags back.
void QVEntryPrefs::ApplyCompulsoryRule() {
    if (!iDefinition) return;
    const bool compulsory = iDefinition->IsCompulsory();
    if (compulsory) {
        // A compulsory field must be visible and editable.
        iDefinition->SetProtected(false);
        iDefinition->SetHidden(false);
        Show(iProtectedButton, false, false);
        Show(iHideFields, false, false);
    } else {
        if (iProtectedButton) iProtectedButton->SetEnabled(true);
        if (iHideFields) iHideFields->SetEnabled(true);
    }
}

void QVEntryPrefs::UpdateSeparatorControls() {
    if (!iDefinition) return;
    const bool custom = iDefinition->GetListSepMode() != 0;
    if (iSeparartor) {
        iSeparartor->SetValue(custom ? kRadioCustom : kRadioReturn);
        iSeparartor->SetEnabled(true);
    }
    if (iSeperatorTF) {
        iSeperatorTF->SetText(iDefinition->GetSeparator());
        // In "Return" mode the separator text stays visible but cannot be edited.
        iSeperatorTF->SetEnabled(custom);
    }
}

// Brings the popup options in line with the definition. While the popup is switched off the
// dependent boxes are disabled but still show their stored flags, so these reappear unchanged when
// it is switched on again. Only the show-popup box itself remains enabled, as it is the way back.
void QVEntryPrefs::UpdatePopupControls() {
    if (!iDefinition) return;
    const bool shown = iDefinition->GetShowPopup();
    Show(iShowPopupButton, shown);
    Show(iEditableButton, iDefinition->GetEditablePopup(), shown);
    Show(iHashButton, iDefinition->GetHashPopup(), shown);
    Show(iOnlyPopupButton, iDefinition->GetOnlyPopup(), shown);
    Show(iMultiPopupButton, iDefinition->GetMultiSelPopup(), shown);
    Show(iRememberValues, iDefinition->GetRememberValues(), shown);
    if (iCustomizedPopup) {
        iCustomizedPopup->SetDefinition(iDefinition);
        if (iDefinition->GetEditablePopup())
            iCustomizedPopup->AddEditItem();
        else
            iCustomizedPopup->RemoveEditItem();
        iCustomizedPopup->SetEnabled(shown);
    }
}

bool QVEntryPrefs::MsgFieldChosen(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    // The default typed for the field shown so far is kept before switching.
    StoreDefaultInto(StandardDescription());
    // The sample entry's date view always takes the form of the largest
    // mask, whatever editor size is in use.
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    const uint32_t dateMode = globals ? globals->GetDateMode() : 0;
    if (globals) globals->SetDateMode(QVAppGlobals::kSizeCode10);
    UpdateControls();
    // UpdateControls may return early when there is no definition, but control still arrives here,
    // so the application-wide date mode is put back either way.
    if (globals) globals->SetDateMode(dateMode);
    return true;
}

// Reacts only to the edit item, which is recognized by its text because its position depends on
// the length of the list. Choosing another item changes no setting, and the message counts as
// handled even if the list editor declines.
bool QVEntryPrefs::MsgCustomPopupChosen(NimbMessage& message) {
    if (message.IsEnableQuery() || !iCustomizedPopup) return true;
    const NimbWString chosen = iCustomizedPopup->GetEntryText(iCustomizedPopup->GetValue());
    if (chosen != QVPopup::KindName(QVPopupItem::kKindEdit)) return true;
    if (NimbMessage::Send(this, iCustomizedPopup, QVPopup::kCmdPopupEditor))
        UpdatePopupControls();  // the popup rebuilt its menu without "Edit..."
    return true;
}
