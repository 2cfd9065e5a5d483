#include <QApplication>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorInternal.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorStatusLine.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "editor/QVPopupWindow.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrefManager.h"
#include "shell/QVSaveOptionsPrefs2.h"

using namespace QVEditorInternal;

namespace {

NimbMenu* gSaveOptionsMenu = nullptr;  // shared by every editor, made on first use

constexpr int32_t kReadIptcOnly = 7;

struct SaveOption {
    uint32_t code;
    bool iptc;
    const char* text;
};
constexpr SaveOption kSaveOptions[] = {
    // The key stays the one translations know; the text says what the mode
    // does: the camera's Exif is kept, while Exif tags that hold the caption,
    // the artist and the copyright follow the caption (MWG readers show them).
    {QVAppGlobals::kCmdSaveIptcOnly, true,
     "$$$/Save IPTC only (leaving Exif Info unchanged)=Save IPTC only (Exif camera data "
     "unchanged; Exif caption, artist and copyright kept in step)"},
    {QVAppGlobals::kCmdSaveIptcAndExif, true,
     "$$$/Save IPTC and Exif Info=Save IPTC and Exif Info"},
    {QVAppGlobals::kCmdSaveIptcRemoveExif, true,
     "$$$/Save IPTC and remove Exif Info (removing all Exif Info)=Save IPTC and remove Exif Info "
     "(removing all Exif Info)"},
    {QVAppGlobals::kCmdSaveExifOnly, false,
     "$$$/Save Exif only (leaving IPTC Info unchanged)=Save Exif only (leaving IPTC Info "
     "unchanged)"},
    {QVAppGlobals::kCmdSaveExifAndIptc, false,
     "$$$/Save Exif and IPTC Info=Save Exif and IPTC Info"},
};

}  // namespace

// ---- save, revert, reload ---------------------------------------------------------

bool QVEditor::MsgSave(NimbMessage& message) {
    if (IsQuery(message)) {
        if (!iModified) return false;
        if (iEditedDescription) return true;
        return iAsset && AcceptsSave(iAsset);
    }
    QVSaveCommandOptions options;
    options.noStep = message.GetCode() == kMsgSaveNoStep;
    return SaveCommand(message, options).Saved();
}

QVSaveOutcome QVEditor::SaveWithOptions(const QVSaveCommandOptions& options) {
    NimbMessage message(kMsgSaveNoStep, this, this);
    return SaveCommand(message, options);
}

QVSaveOutcome QVEditor::SaveCommand(NimbMessage& message, const QVSaveCommandOptions& options) {
    // A check that stops the save (compulsory fields, values) told its own words.
    QVSaveOutcome outcome = QVSaveOutcome::Failed(kErrUserCancelled);
    const bool iptcSide = IsIptcRiderShown();
    if (iAsset) iAsset->SetSavingIptc(iptcSide);
    (void)QueryDelegate(kMsgQueryWillSave);

    if (iSettingsMode) {
        if (StoreToDescription(iEditedDescription) && SaveMultipleFiles(iEditedDescription))
            SetModified(false);
        outcome = {};
    } else if ((iCheckCompulsory ? CheckCompulsoryFields(true)
                                 : QueryDelegate(kMsgQueryCompulsory)) &&
               CheckEntryValues()) {
        NimbWindow* window = GetEditorWindow();
        NimbView* focus = FocusedViewIn(window);
        QVAnpaInfo* iptc = iAsset ? iAsset->GetAnpaInfo() : nullptr;
        QVExifInfo* exif = iAsset ? iAsset->GetExifInfo() : nullptr;
        if (iptc && Manager() && !Manager()->GetKeepHiddenIptc()) iptc->Clear();
        if (iptc) {
            if (QVSaveOptionsPrefs2::GetTypeForSaving() == QVSaveOptionsPrefs2::kSaveAlsoIptc &&
                QVSaveOptionsPrefs2::GetIPTCTypeForSaving() == QVSaveOptionsPrefs2::kSaveIptcAll &&
                !iptc->IsIptcRead() && iAsset->ReadAnpaFromIptc()) {
                // The refill replaced the record: write into the new one.
                iptc = iAsset->GetAnpaInfo();
            }
        }
        const SaveBase base = TakeSaveBase();
        bool written = true;
        if (iptc) {
            iptc->SetKeepFurtherValues(iKeepFurtherValues);
            written = WriteIptcData(iptc, exif);
            iptc->SetKeepFurtherValues(false);
            if (written) RememberEntryValues(iptc, exif);
        }
        if (iAsset && written) {
            outcome = SaveAssetAndTell(options);
            if (outcome.Saved()) {
                NoteShownVersion();
                iOwnSaveTime = FileTimeOf(iAsset);
                StoreLastDescription();
                SetModified(false);
                if (window && window->IsVisible() && iAsset->GetFile()) {
                    if (QVAppServices* app = QVAppServices::Get())
                        app->AddRecentItem(*iAsset->GetFile(), -1);
                }
                NotifySubEditors(kMsgSubSaved, false);
            }
        }
        // The typed text stays what the next save writes, whatever record
        // it then finds (a change notice may have had the file read again).
        if (!outcome.Saved()) RestoreSaveBase(base);
        if (iAssetHandler && iAsset) iAssetHandler->NotifySelectionRemoved(iAsset);
        RestoreFocus(focus);
    }
    if (iAsset) iAsset->ClearSaveKind();
    if (outcome.Saved() && !iSettingsMode && Manager() && Manager()->GetNextAfterShow() &&
        !options.noStep)
        (void)HandleNextImage(message);
    return outcome;
}

QVEditor::SaveBase QVEditor::TakeSaveBase() const {
    SaveBase base;
    for (QVEntry* entry : iEntryList) {
        QVEntryModel* model = entry->GetModel();
        base.loaded.push_back(model ? model->GetLoadedText() : NimbWString());
    }
    base.version = iShownVersion;
    base.sidecarVersion = iShownSidecarVersion;
    return base;
}

void QVEditor::RestoreSaveBase(const SaveBase& base) {
    // The entries were loaded again during the save (the user chose to
    // reload another program's version): they show that version now.
    if (base.loaded.size() != iEntryList.size() || !(base.version == iShownVersion) ||
        !(base.sidecarVersion == iShownSidecarVersion))
        return;
    for (size_t i = 0; i < iEntryList.size(); ++i)
        if (QVEntryModel* model = iEntryList[i]->GetModel())
            model->RestoreLoadedText(base.loaded[i]);
    iShownVersion = base.version;
    iShownSidecarVersion = base.sidecarVersion;
}

void QVEditor::NoteShownVersion() {
    QVAssetSupplier* supplier = iAsset ? iAsset->GetSupplier() : nullptr;
    iShownVersion = supplier ? supplier->GetBaseIdentity() : QVFileIdentity();
    const auto* files = dynamic_cast<QVHFSSupplier*>(supplier);
    iShownSidecarVersion = files ? files->GetSidecarIdentity() : QVFileIdentity();
}

QVSaveOutcome QVEditor::SaveAssetAndTell(const QVSaveCommandOptions& options) {
    QVAssetSupplier* supplier = iAsset->GetSupplier();
    // The edits were made on the version the entries show, even when the
    // record was read again since: a change by another program in between
    // is asked about, not written over.
    if (supplier && iShownVersion.IsValid()) supplier->SetBaseIdentity(iShownVersion);
    if (auto* files = dynamic_cast<QVHFSSupplier*>(supplier);
        files && iShownSidecarVersion.IsValid())
        files->SetSidecarIdentity(iShownSidecarVersion);
    QVSaveOutcome outcome = supplier ? iAsset->Save() : QVSaveOutcome::Failed(kErrParam);
    // A file that is gone reads as changed to the writers; it was not
    // another program's edit, and asking whether to overwrite it would make
    // no sense.
    if (outcome.ChangedByOther() && iAsset->GetFile() && !iAsset->GetFile()->Exists())
        outcome.code = kErrFileNotFound;
    // Without a window to ask in, the caller names the file with the others
    // it skipped; otherwise the user decides.
    const bool skipped = outcome.ChangedByOther() && options.skipChangedFiles;
    if (outcome.ChangedByOther() && supplier && !skipped) outcome = AnswerFileChanged();
    // This command is the one place that tells the user, unless its caller
    // tells many at once.
    if (!options.collectFailures && !skipped)
        (void)ReportSaveFailure(outcome.code, iAsset->GetFile(), outcome.reason);
    if (!outcome.Saved()) return outcome;
    if (outcome.unconfirmed) ReportSaveUnconfirmed(iAsset->GetFile());
    // Texts the save had to shorten (a value loaded longer than its dataset
    // holds) are named in the status line, without a box.
    if (NimbWindow* shown = GetEditorWindow())
        QVEditorStatusLine::Show(shown, TextsCutNoticeText(outcome.cutFields));
    else
        (void)ReportTextsCut(outcome.cutFields);
    return outcome;
}

QVSaveOutcome QVEditor::AnswerFileChanged() {
    const int32_t answer = NimbAlert::AskWithButtons(
        NimbLocalizer::Localize("$$$/QVEditor_FileChangedByOther=The file was changed by another "
                                "program after it was opened."),
        {}, NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning,
        {NimbLocalizer::Localize("$$$/QVEditor_SaveAnyway=Save Anyway"),
         NimbLocalizer::Localize("$$$/QVEditor_Reload=Reload"),
         NimbLocalizer::Localize("$$$/QVEditor_Cancel=Cancel")});
    if (answer == NimbAlert::kAnswerYes) {
        // Replaces the other program's changes: only a change during this
        // save still stops it.
        iAsset->GetSupplier()->ForgetBaseIdentity();
        return iAsset->Save();
    }
    // The edits give way to what the file holds now.
    if (answer == NimbAlert::kAnswerNo) ReloadFromFile();
    return QVSaveOutcome::Failed(kErrUserCancelled);
}

bool QVEditor::MsgSaveAs(NimbMessage& message) {
    if (IsQuery(message)) {
        if (iAsset) return iAsset->CanSaveAs();
        return iSettingsMode && iEditedDescription;
    }
    if (iSettingsMode) return HandleSaveDescriptionAs(message);
    // Nothing saved is no success: the caller must not treat the file as saved.
    if (!CheckCompulsoryFields(true)) return false;
    if (!CheckEntryValues()) return false;
    QVAnpaInfo* iptc = iAsset ? iAsset->GetAnpaInfo() : nullptr;
    QVExifInfo* exif = iAsset ? iAsset->GetExifInfo() : nullptr;
    if (iptc && Manager() && !Manager()->GetKeepHiddenIptc()) iptc->Clear();
    // As for Save: what is not saved stays to be written by the next save.
    const SaveBase base = TakeSaveBase();
    if (iptc) {
        if (!WriteIptcData(iptc, exif)) {
            RestoreSaveBase(base);
            return false;
        }
        RememberEntryValues(iptc, exif);
    }
    if (iAsset) {
        // The command asks where to; the asset only copies and saves.
        NimbPtr<NimbFile> target = NimbFileDialog::ChooseSaveFile(
            NimbLocalizer::Localize("$$$/Save as:=Save as:"), iAsset->GetName());
        if (!target) {
            RestoreSaveBase(base);
            return false;
        }
        const QVSaveOutcome outcome = iAsset->SaveAs(std::move(target));
        if (!outcome.Saved()) {
            (void)ReportSaveFailure(outcome.code, iAsset->GetFile(), outcome.reason);
            RestoreSaveBase(base);
            return false;
        }
        if (outcome.unconfirmed) ReportSaveUnconfirmed(iAsset->GetFile());
        NoteShownVersion();
        iOwnSaveTime = FileTimeOf(iAsset);
    }
    StoreLastDescription();
    SetModified(false);
    if (iAsset) {
        if (auto* preview = dynamic_cast<QVPopupWindow*>(GetPreviewWindow()))
            preview->UpdateTargets(0);
        if (auto* window = dynamic_cast<QVPopupWindow*>(GetEditorWindow()))
            window->UpdateTargets(0);
        UpdateTitles();
    }
    NotifySubEditors(kMsgSubSaved, false);
    return true;
}

bool QVEditor::HandleSaveOption(NimbMessage& message) {
    if (IsQuery(message)) return true;
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (!globals) return true;
    const uint32_t code = message.GetCode();
    const bool iptc = code == QVAppGlobals::kCmdSaveIptcOnly ||
                      code == QVAppGlobals::kCmdSaveIptcAndExif ||
                      code == QVAppGlobals::kCmdSaveIptcRemoveExif;
    const uint32_t current = iptc ? globals->GetIptcSaveMode() : globals->GetExifSaveMode();
    if (code == current) return true;
    if (iptc)
        globals->SetIptcSaveMode(code);
    else
        globals->SetExifSaveMode(code);
    QVPrefManager::SaveAll();
    return true;
}

bool QVEditor::HandleSaveOptionsMenu(NimbMessage& message) {
    if (!IsQuery(message)) ShowSaveOptionsFlyout(dynamic_cast<NimbView*>(message.GetSender()));
    return true;
}

void QVEditor::ShowSaveOptionsFlyout(NimbView* button) {
    if (!gSaveOptionsMenu) {
        auto menu = MakeNimb<NimbMenu>();
        (void)menu->InitMenu(QStringLiteral("Save Options Flyout"));
        gSaveOptionsMenu = menu.release();
    }
    gSaveOptionsMenu->DeleteAllItems();
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    const bool iptcSide = IsIptcRiderShown();
    for (const SaveOption& option : kSaveOptions) {
        if (option.iptc != iptcSide) continue;
        NimbMenuItem* item =
            gSaveOptionsMenu->AppendItem(NimbLocalizer::Localize(option.text), option.code, this);
        if (item && globals) {
            const uint32_t current =
                option.iptc ? globals->GetIptcSaveMode() : globals->GetExifSaveMode();
            item->SetChecked(option.code == current);
        }
    }
    if (button && WidgetOf(button) && QApplication::instance()) {
        const QPoint where = WidgetOf(button)->mapToGlobal(QPoint(0, button->GetSize().height()));
        if (NimbMenuItem* chosen = gSaveOptionsMenu->PopUp(where)) {
            NimbMessage command(chosen->GetCommand(), chosen, this);
            (void)HandleMessage(command);
        }
    }
}

NimbMenu* QVEditor::GetSaveOptionsMenu() { return gSaveOptionsMenu; }

NimbWString QVEditor::LocalizedNameForRevert() const {
    if (iAsset) return iAsset->GetName();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    return descriptions && iEditedDescription ? descriptions->GetName(iEditedDescription)
                                              : NimbWString();
}

bool QVEditor::HandleRevert(NimbMessage& message) {
    if (IsQuery(message)) return iModified && (iEditedDescription || iAsset);
    NimbWString text =
        NimbLocalizer::Localize("$$$/Discard all changes to %s=Discard all changes to %s");
    text.replace(QStringLiteral("%s"), LocalizedNameForRevert());
    const int32_t answer = NimbAlert::Ask(text, NimbLocalizer::Localize("$$$/Revert ?=Revert ?"),
                                          NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning);
    if (answer != NimbAlert::kAnswerYes) return true;
    if (iSettingsMode) {
        SetDescription(iEditedDescription);
        SetModified(false);
    } else {
        ReloadFromFile();
    }
    return true;
}

void QVEditor::ReloadFromFile() {
    QVAsset* asset = iAsset;
    if (!asset) {
        SetAsset(nullptr);
        return;
    }
    // The caption record in memory may hold values of a save that failed:
    // the file's own values are read again.
    asset->Retain();
    if (QVAssetSupplier* supplier = asset->GetSupplier()) {
        supplier->ReadMetaStreams();
        supplier->ReleaseAnpaInfo();
    }
    SetAsset(asset);
    (void)asset->Release();
}

bool QVEditor::HandleReloadFrom(NimbMessage& message) {
    if (iMultipleFiles) return false;
    const ReloadSource* source = FindReloadSource(message.GetCode());
    if (!source) return false;
    bool enabled = true;
    switch (source->code) {
        case kCmdReloadIptcBlock:
        case kCmdReloadResourceBlock:
            enabled = iAsset && (iAsset->IsTiffFile() || iAsset->IsJpegFile());
            break;
        case kCmdReloadTiff:
            enabled = iAsset && iAsset->IsTiffFile();
            break;
        case kCmdReloadResourceFork:
            enabled = false;
            break;
        case kCmdReloadXmpOnly:
        case kCmdReloadIptcOnly:
        case kCmdReloadXmpMerge:
        case kCmdReloadXmpIptcMerge:
            enabled = iAsset != nullptr;
            break;
        default:
            break;
    }
    if (IsQuery(message)) return enabled;
    if (source->needsXmp && !QVxmpWrapper::GetInstance()) {
        NimbAlert::Stop(NimbLocalizer::Localize(
            "$$$/QVEditor_XmpModuleRequired=The xmp module is required for this."));
        return true;
    }
    if (!iAsset || !enabled) return true;
    ReloadEntries(source->readingType);
    return true;
}

void QVEditor::ReloadEntries(int32_t readingType) {
    // What the file's IPTC block holds is what the entries count as saved;
    // values the chosen source gives beyond it are edits to be saved.
    iAsset->ReadAnpaInfo(kReadIptcOnly, 0);
    QVExifInfo* exif = iAsset->GetExifInfo();
    NimbPixMap* picture = iAsset->GetThumbnail();
    if (!picture && Manager()) picture = Manager()->GetEmptyPicture();
    LoadEntries(iAsset->GetAnpaInfo(), exif, picture);
    NoteShownVersion();
    bool differs = false;
    if (readingType != kReadIptcOnly) {
        // The IPTC read stays what a save compares with.
        auto asRead = MakeNimb<QVAnpaInfo>();
        (void)asRead->Init();
        if (QVAnpaInfo* iptc = iAsset->GetAnpaInfo()) asRead->TakeShownValues(*iptc);
        iAsset->ReadAnpaInfo(readingType, 0);
        QVAnpaInfo* reloaded = iAsset->GetAnpaInfo();
        if (reloaded) reloaded->TakeShownValues(*asRead);
        exif = iAsset->GetExifInfo();
        for (QVEntry* entry : iEntryList) {
            const int32_t id = entry->GetFieldId();
            if (id == kPictureFieldId) continue;
            QVEntryControl* definition = entry->GetDefinition();
            const NimbWString separator =
                definition ? definition->GetListSeparator() : QStringLiteral(", ");
            const NimbWString value = QVEntry::GetIptcValue(id, reloaded, exif, separator);
            if (value == entry->GetText()) continue;
            entry->ShowText(value);
            differs = true;
        }
    }
    ClearUndo();
    SetModified(differs);
    NoteXmpModuleNeeded();
}

NimbWString QVEditor::SaveFirstText() const {
    NimbWString name;
    if (NimbWindow* window = GetEditorWindow()) name = window->GetTitle();
    if (name.endsWith(QLatin1Char('*'))) name.chop(1);
    if (iAsset) name = iAsset->GetName();
    const NimbWString question = NimbLocalizer::Localize("$$$/Save First?=Save First?");
    if (name.isEmpty()) return question;
    return QStringLiteral("\"") + name + QStringLiteral("\"") +
           NimbLocalizer::Localize("$$$/ is unsaved. = is unsaved. ") + question;
}

bool QVEditor::AskSaveFirst() {
    const int32_t answer =
        NimbAlert::Ask(SaveFirstText(), NimbLocalizer::Localize("$$$/Save ?=Save ?"),
                       NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning);
    if (answer == NimbAlert::kAnswerYes) return NimbMessage::Send(this, this, kMsgSaveNoStep);
    return answer == NimbAlert::kAnswerNo;
}
