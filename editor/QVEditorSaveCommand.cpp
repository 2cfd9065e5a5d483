#include "editor/QVEditorSaveCommand.h"

#include <QStringList>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVSaveLater.h"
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
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppServices.h"
#include "shell/QVSaveOptionsPrefs2.h"

using namespace QVEditorInternal;

QVEditorSaveCommand::QVEditorSaveCommand(QVEditor& editor) : iEditor(editor) {}

// ---- save -------------------------------------------------------------------

QVSaveOutcome QVEditorSaveCommand::SavePicture(const QVSaveCommandOptions& options) {
    // A check that stops the save (compulsory fields, values) told its own words.
    QVSaveOutcome outcome = QVSaveOutcome::Failed(kErrUserCancelled);
    if (!(iCheckCompulsory ? iEditor.CheckCompulsoryFields(true)
                           : iEditor.QueryDelegate(QVEditor::kMsgQueryCompulsory)) ||
        !CheckEntryValues())
        return outcome;
    QVAsset* asset = iEditor.GetAsset();
    NimbView* focus = FocusedViewIn(iEditor.GetEditorWindow());
    QVExifInfo* exif = asset ? asset->GetExifInfo() : nullptr;
    QVAnpaInfo* iptc = PrepareRecord();
    const bool written = WriteEntries(iptc, exif);
    const SaveBase base = TakeSaveBase();
    if (asset && written) {
        outcome = SaveAssetAndTell(options);
        // A save that did not reach the file leaves every field as edited
        // as it was: the next save writes the typed text again.
        if (outcome.Saved()) {
            MarkEntriesSaved(base);
            NoteSaved();
        }
    }
    if (QVAssetHandler* handler = iEditor.GetAssetHandler(); handler && asset)
        handler->NotifySelectionRemoved(asset);
    RestoreFocus(focus);
    return outcome;
}

QVAnpaInfo* QVEditorSaveCommand::PrepareRecord() {
    QVAsset* asset = iEditor.GetAsset();
    QVAnpaInfo* iptc = asset ? asset->GetAnpaInfo() : nullptr;
    if (iptc && Manager() && !Manager()->GetKeepHiddenIptc()) iptc->Clear();
    if (iptc && QVSaveOptionsPrefs2::GetTypeForSaving() == QVSaveOptionsPrefs2::kSaveAlsoIptc &&
        QVSaveOptionsPrefs2::GetIPTCTypeForSaving() == QVSaveOptionsPrefs2::kSaveIptcAll &&
        !iptc->IsIptcRead() && asset->ReadAnpaFromIptc()) {
        // The refill replaced the record: write into the new one.
        iptc = asset->GetAnpaInfo();
    }
    return iptc;
}

bool QVEditorSaveCommand::WriteEntries(QVAnpaInfo* iptc, QVExifInfo* exif) {
    if (!iptc) return true;
    iptc->SetKeepFurtherValues(iKeepFurtherValues);
    const bool written = iEditor.WriteIptcData(iptc, exif);
    iptc->SetKeepFurtherValues(false);
    if (written) iEditor.RememberEntryValues(iptc, exif);
    return written;
}

void QVEditorSaveCommand::NoteSaved() {
    QVAsset* asset = iEditor.GetAsset();
    NoteShownVersion();
    iOwnSaveTime = FileTimeOf(asset);
    iEditor.StoreLastDescription();
    iEditor.SetModified(false);
    NimbWindow* window = iEditor.GetEditorWindow();
    if (window && window->IsVisible() && asset->GetFile()) {
        if (QVAppServices* app = QVAppServices::Get()) app->AddRecentItem(*asset->GetFile(), -1);
    }
    iEditor.NotifySubEditors(QVEditor::kMsgSubSaved, false);
}

QVSaveOutcome QVEditorSaveCommand::SaveAssetAndTell(const QVSaveCommandOptions& options) {
    QVAsset* asset = iEditor.GetAsset();
    QVAssetSupplier* supplier = asset->GetSupplier();
    // The edits were made on the version the entries show, even when the
    // record was read again since: a change by another program in between
    // is asked about, not written over.
    // The same version again keeps what the supplier knows of it (a version
    // the user only agreed to write over stays no proof of the values).
    if (supplier && iShownVersion.IsValid() && !(iShownVersion == supplier->GetBaseIdentity()))
        supplier->SetBaseIdentity(iShownVersion);
    if (supplier && iShownSidecarVersion.IsValid())
        supplier->SetSidecarIdentity(iShownSidecarVersion);
    QVSaveOutcome outcome = supplier ? asset->Save() : QVSaveOutcome::Failed(kErrParam);
    if (outcome.Pending()) {
        // Only a run that tells many at once waits for a group commit; what
        // this command tells of the file comes with the outcome.
        // By its path: the asset may have taken another file object by then.
        const NimbWString path = asset->GetFile() ? asset->GetFile()->GetPath() : NimbWString();
        outcome.later->Then([path](QVSaveOutcome& later) {
            const NimbPtr<NimbFile> file = MakeNimb<NimbFile>(path);
            if (later.ChangedByOther() && !file->Exists()) later.code = kErrFileNotFound;
            if (!later.Saved()) return;
            // An unconfirmed rename is its group's folder flush: the run's
            // batch reports it once, for all of the group's pictures.
            (void)ReportTextsCut(later.cutFields);
            for (const NimbWString& note : later.notes) NimbAlert::Note(note);
        });
        return outcome;
    }
    // A file that is gone reads as changed to the writers; it was not
    // another program's edit, and asking whether to overwrite it would make
    // no sense.
    if (outcome.ChangedByOther() && asset->GetFile() && !asset->GetFile()->Exists())
        outcome.code = kErrFileNotFound;
    // Without a window to ask in, the caller names the file with the others
    // it skipped; otherwise the user decides.
    const bool skipped = outcome.ChangedByOther() && options.skipChangedFiles;
    if (outcome.ChangedByOther() && supplier && !skipped) outcome = AnswerFileChanged();
    // This command is the one place that tells the user, unless its caller
    // tells many at once.
    if (!options.collectFailures && !skipped)
        (void)ReportSaveFailure(outcome.code, asset->GetFile(), outcome.reason);
    if (!outcome.Saved()) return outcome;
    if (outcome.unconfirmed) ReportSaveUnconfirmed(asset->GetFile());
    // Texts the save had to shorten (a value loaded longer than its dataset
    // holds) and what it could not carry over are named in the status line,
    // without a box.
    if (NimbWindow* shown = iEditor.GetEditorWindow()) {
        QStringList notices = outcome.notes;
        if (!outcome.cutFields.isEmpty()) notices.prepend(TextsCutNoticeText(outcome.cutFields));
        QVEditorStatusLine::Show(shown, notices.join(QLatin1Char('\n')));
    } else {
        (void)ReportTextsCut(outcome.cutFields);
        for (const NimbWString& note : outcome.notes) NimbAlert::Note(note);
    }
    return outcome;
}

QVSaveOutcome QVEditorSaveCommand::AnswerFileChanged() {
    QVAsset* asset = iEditor.GetAsset();
    // What the user is asked about: the file as it is while the question shows.
    const QVAssetSupplier::Version asked = asset->GetSupplier()->VersionNow();
    const int32_t answer = NimbAlert::AskWithButtons(
        NimbLocalizer::Localize("$$$/QVEditor_FileChangedByOther=The file was changed by another "
                                "program after it was opened."),
        {}, NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning,
        {NimbLocalizer::Localize("$$$/QVEditor_SaveAnyway=Save Anyway"),
         NimbLocalizer::Localize("$$$/QVEditor_Reload=Reload"),
         NimbLocalizer::Localize("$$$/QVEditor_Cancel=Cancel")});
    if (answer == NimbAlert::kAnswerYes) {
        // Replaces the other program's changes, those the user was asked
        // about: a change after the answer still stops the save.
        if (QVAssetSupplier* supplier = asset->GetSupplier()) supplier->TakeAgreedVersion(asked);
        return asset->Save();
    }
    // The edits give way to what the file holds now.
    if (answer == NimbAlert::kAnswerNo) iEditor.ReloadFromFile();
    return QVSaveOutcome::Failed(kErrUserCancelled);
}

// ---- save as ----------------------------------------------------------------

bool QVEditorSaveCommand::SavePictureAs() {
    // Nothing saved is no success: the caller must not treat the file as saved.
    if (!iEditor.CheckCompulsoryFields(true)) return false;
    if (!CheckEntryValues()) return false;
    QVAsset* asset = iEditor.GetAsset();
    QVAnpaInfo* iptc = asset ? asset->GetAnpaInfo() : nullptr;
    QVExifInfo* exif = asset ? asset->GetExifInfo() : nullptr;
    if (iptc && Manager() && !Manager()->GetKeepHiddenIptc()) iptc->Clear();
    // As for Save: what is not saved stays edited, to be written by the next save.
    if (iptc) {
        if (!iEditor.WriteIptcData(iptc, exif)) return false;
        iEditor.RememberEntryValues(iptc, exif);
    }
    const SaveBase base = TakeSaveBase();
    if (asset) {
        // The command asks where to; the asset only copies and saves.
        NimbPtr<NimbFile> target = NimbFileDialog::ChooseSaveFile(
            NimbLocalizer::Localize("$$$/Save as:=Save as:"), asset->GetName());
        if (!target) return false;
        const QVSaveOutcome outcome = asset->SaveAs(std::move(target));
        if (!outcome.Saved()) {
            (void)ReportSaveFailure(outcome.code, asset->GetFile(), outcome.reason);
            return false;
        }
        if (outcome.unconfirmed) ReportSaveUnconfirmed(asset->GetFile());
        MarkEntriesSaved(base);
        NoteShownVersion();
        iOwnSaveTime = FileTimeOf(asset);
    }
    iEditor.StoreLastDescription();
    iEditor.SetModified(false);
    if (asset) {
        if (auto* preview = dynamic_cast<QVPopupWindow*>(iEditor.GetPreviewWindow()))
            preview->UpdateTargets(0);
        if (auto* window = dynamic_cast<QVPopupWindow*>(iEditor.GetEditorWindow()))
            window->UpdateTargets(0);
        iEditor.UpdateTitles();
    }
    iEditor.NotifySubEditors(QVEditor::kMsgSubSaved, false);
    return true;
}

// ---- checks -----------------------------------------------------------------

bool QVEditorSaveCommand::CheckEntryValues() {
    QStringList messages;
    for (QVEntry* entry : iEditor.GetEntryList()) {
        if (entry->GetFieldId() == QVEditor::kPictureFieldId) continue;
        // The check a field scheduled when the user left it would show the
        // same message again while this one is on the screen.
        (void)entry->CancelPendingCheck();
        NimbWString message;
        if (!entry->CheckValue(message)) messages << message;
    }
    if (messages.isEmpty()) return true;
    NimbAlert::Stop(messages.join(QLatin1Char('\n')));
    return false;
}

NimbWString QVEditorSaveCommand::MissingCompulsoryFields() const {
    NimbWString list;
    for (QVEntry* entry : iEditor.GetEntryList()) {
        QVEntryControl* definition = entry->GetDefinition();
        if (!definition || !definition->IsCompulsory() || !entry->GetText().isEmpty()) continue;
        list += list.isEmpty() ? QStringLiteral(" ") : QStringLiteral(", ");
        list += QLatin1Char('"') + definition->GetDisplayTitle() + QLatin1Char('"');
    }
    return list;
}

// ---- the version shown ------------------------------------------------------

QVEditorSaveCommand::SaveBase QVEditorSaveCommand::TakeSaveBase() const {
    SaveBase base;
    for (QVEntry* entry : iEditor.GetEntryList()) {
        QVEntryModel* model = entry->GetModel();
        base.written.push_back(model ? model->GetText() : NimbWString());
    }
    base.version = iShownVersion;
    base.sidecarVersion = iShownSidecarVersion;
    return base;
}

void QVEditorSaveCommand::MarkEntriesSaved(const SaveBase& base) {
    const std::vector<QVEntry*>& entries = iEditor.GetEntryList();
    // The entries were loaded again during the save (the user chose to
    // reload another program's version): they show that version now.
    if (base.written.size() != entries.size() || !(base.version == iShownVersion) ||
        !(base.sidecarVersion == iShownSidecarVersion))
        return;
    for (size_t i = 0; i < entries.size(); ++i)
        if (QVEntryModel* model = entries[i]->GetModel()) model->MarkSaved(base.written[i]);
}

void QVEditorSaveCommand::NoteShownVersion() {
    QVAsset* asset = iEditor.GetAsset();
    QVAssetSupplier* supplier = asset ? asset->GetSupplier() : nullptr;
    iShownVersion = supplier ? supplier->GetBaseIdentity() : QVFileIdentity();
    iShownSidecarVersion = supplier ? supplier->GetSidecarIdentity() : QVFileIdentity();
}

bool QVEditorSaveCommand::IsOwnSaveOf(QVAsset* asset) const {
    return iOwnSaveTime.isValid() && FileTimeOf(asset) == iOwnSaveTime;
}
