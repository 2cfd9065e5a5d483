/*
 * Carries out the editor's commands to save, revert and reload, and lets the user choose how IPTC
 * and Exif are saved. The message handlers serve both enable queries and commands, and a query is
 * answered before anything is changed or shown. Saving and reverting are passed on to iMode, while
 * reloading reads the asset again and refills the entries. The rider shown decides between the
 * IPTC and the Exif side, both for a save and for the options menu. The chosen modes live in
 * QVAppGlobals and so apply to every editor.
 */
#include <QApplication>

#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorInternal.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVPrefManager.h"

using namespace QVEditorInternal;

namespace {

NimbMenu* gSaveOptionsMenu = nullptr;  // shared by every editor, made on first use

// ReloadEntries makes its first read with this type, and skips the second when the chosen source
// has the same one.
constexpr int32_t kReadIptcOnly = 7;

// The code is both the menu command and the mode value kept in QVAppGlobals, which is why the
// check mark can be found by comparing the two.
struct SaveOption {
    uint32_t code;
    bool iptc;
    const char* text;
};
// Rows appear in the menu in this order. A new row marked as IPTC must also be added to the test
// in HandleSaveOption, or its code would be stored as the Exif mode.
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
        // Save is offered only for changes. An edited description can then be saved at once, while
        // a picture must also have an asset that accepts the save.
        if (!iModified) return false;
        if (iEditedDescription.Get()) return true;
        return iPicture.GetAsset() && AcceptsSave(iPicture.GetAsset());
    }
    QVSaveCommandOptions options;
    // The save without a step arrives here too; the flag keeps SaveWithOptions from moving on to
    // the next image.
    options.noStep = message.GetCode() == kMsgSaveNoStep;
    return SaveWithOptions(options).Saved();
}

QVSaveOutcome QVEditor::SaveWithOptions(const QVSaveCommandOptions& options) {
    const bool iptcSide = IsIptcRiderShown();
    // The asset is told which side is being saved before iMode runs, and the mark is cleared after
    // the save whether or not it succeeded.
    if (iPicture.GetAsset()) iPicture.GetAsset()->SetSavingIptc(iptcSide);
    (void)QueryDelegate(kMsgQueryWillSave);
    // The delegate has been told by now, but its answer is dropped, so it cannot stop the save.
    const QVSaveOutcome outcome = iMode->Save(options);
    if (iPicture.GetAsset()) iPicture.GetAsset()->ClearSaveKind();
    // Moves on only after a successful save outside the settings mode, with the preference on and
    // the step not suppressed.
    if (outcome.Saved() && !iMode->EditsSettings() && Manager() && Manager()->GetNextAfterShow() &&
        !options.noStep) {
        NimbMessage next(kMsgNextImage, this, this);
        (void)HandleNextImage(next);
    }
    return outcome;
}

void QVEditor::SetCheckCompulsory(bool check) { iSave->SetCheckCompulsory(check); }

bool QVEditor::GetCheckCompulsory() const { return iSave->GetCheckCompulsory(); }

void QVEditor::SetKeepFurtherValues(bool keep) { iSave->SetKeepFurtherValues(keep); }

bool QVEditor::MsgSaveAs(NimbMessage& message) {
    if (IsQuery(message)) return iMode->CanSaveAs();
    return iMode->SaveAs(message);
}

bool QVEditor::HandleSaveOption(NimbMessage& message) {
    if (IsQuery(message)) return true;
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (!globals) return true;
    const uint32_t code = message.GetCode();
    // Any code other than these three is taken as an Exif mode, so only the codes of kSaveOptions
    // may be routed here.
    const bool iptc = code == QVAppGlobals::kCmdSaveIptcOnly ||
                      code == QVAppGlobals::kCmdSaveIptcAndExif ||
                      code == QVAppGlobals::kCmdSaveIptcRemoveExif;
    const uint32_t current = iptc ? globals->GetIptcSaveMode() : globals->GetExifSaveMode();
    // Choosing the current mode again ends here, which spares writing the preferences.
    if (code == current) return true;
    if (iptc)
        globals->SetIptcSaveMode(code);
    else
        globals->SetExifSaveMode(code);
    // Stores the choice at once; the modes are written by QVEditorPrefs::SavePrefs, which is
    // registered as one of the preference groups.
    QVPrefManager::SaveAll();
    return true;
}

bool QVEditor::HandleSaveOptionsMenu(NimbMessage& message) {
    // If the sender is not a view the cast gives null, and the menu is filled but not popped up.
    if (!IsQuery(message)) ShowSaveOptionsFlyout(dynamic_cast<NimbView*>(message.GetSender()));
    return true;
}

void QVEditor::ShowSaveOptionsFlyout(NimbView* button) {
    if (!gSaveOptionsMenu) {
        auto menu = MakeNimb<NimbMenu>();
        (void)menu->InitMenu(QStringLiteral("Save Options Flyout"));
        // Released from its holder so that the menu outlasts this call and can be filled again at
        // the next opening.
        gSaveOptionsMenu = menu.release();
    }
    // Refilled at each opening, because the items depend on the side shown, carry the current
    // check mark and name this editor as their target.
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
    // Without a button that has a widget, or without a running application, the menu is only
    // filled; GetSaveOptionsMenu still gives access to it.
    if (button && WidgetOf(button) && QApplication::instance()) {
        // The lower left corner of the button in screen coordinates, so the menu opens directly
        // beneath it.
        const QPoint where = WidgetOf(button)->mapToGlobal(QPoint(0, button->GetSize().height()));
        if (NimbMenuItem* chosen = gSaveOptionsMenu->PopUp(where)) {
            NimbMessage command(chosen->GetCommand(), chosen, this);
            (void)HandleMessage(command);
        }
    }
}

// Null until the first call of ShowSaveOptionsFlyout.
NimbMenu* QVEditor::GetSaveOptionsMenu() { return gSaveOptionsMenu; }

NimbWString QVEditor::LocalizedNameForRevert() const {
    // The asset's name goes before that of an edited description; with neither the result is
    // empty.
    if (iPicture.GetAsset()) return iPicture.GetAsset()->GetName();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    return descriptions && iEditedDescription.Get()
               ? descriptions->GetName(iEditedDescription.Get())
               : NimbWString();
}

bool QVEditor::HandleRevert(NimbMessage& message) {
    if (IsQuery(message)) return iModified && (iEditedDescription.Get() || iPicture.GetAsset());
    NimbWString text =
        NimbLocalizer::Localize("$$$/Discard all changes to %s=Discard all changes to %s");
    text.replace(QStringLiteral("%s"), LocalizedNameForRevert());
    const int32_t answer = NimbAlert::Ask(text, NimbLocalizer::Localize("$$$/Revert ?=Revert ?"),
                                          NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning);
    // Declining still returns true: the command has been dealt with, even though nothing was
    // reverted.
    if (answer != NimbAlert::kAnswerYes) return true;
    iMode->Revert();
    return true;
}

void QVEditor::ReloadFromFile() {
    QVAsset* asset = iPicture.GetAsset();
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
    // The reference taken above lasts until this call is done, so the asset cannot be freed while
    // it is being set again.
    SetAsset(asset);
    (void)asset->Release();
}

bool QVEditor::HandleReloadFrom(NimbMessage& message) {
    // With several files the message is left unhandled, for queries as well as commands.
    if (iMultipleFiles) return false;
    const ReloadSource* source = FindReloadSource(message.GetCode());
    if (!source) return false;
    bool enabled = true;
    switch (source->code) {
        case kCmdReloadIptcBlock:
        case kCmdReloadResourceBlock:
            enabled = iPicture.GetAsset() &&
                      (iPicture.GetAsset()->IsTiffFile() || iPicture.GetAsset()->IsJpegFile());
            break;
        case kCmdReloadTiff:
            enabled = iPicture.GetAsset() && iPicture.GetAsset()->IsTiffFile();
            break;
        case kCmdReloadResourceFork:
            // Never available, whatever the asset.
            enabled = false;
            break;
        case kCmdReloadXmpOnly:
        case kCmdReloadIptcOnly:
        case kCmdReloadXmpMerge:
        case kCmdReloadXmpIptcMerge:
            enabled = iPicture.GetAsset() != nullptr;
            break;
        default:
            break;
    }
    // Answered before the XMP check, so that updating a menu cannot bring up the alert.
    if (IsQuery(message)) return enabled;
    if (source->needsXmp && !QVxmpWrapper::GetInstance()) {
        NimbAlert::Stop(NimbLocalizer::Localize(
            "$$$/QVEditor_XmpModuleRequired=The xmp module is required for this."));
        return true;
    }
    // A command can come without a query before it, so the state is tested again. ReloadEntries
    // uses the asset without checking it and relies on this.
    if (!iPicture.GetAsset() || !enabled) return true;
    ReloadEntries(source->readingType);
    return true;
}

void QVEditor::ReloadEntries(int32_t readingType) {
    // What the file's IPTC block holds is what the entries count as saved;
    // values the chosen source gives beyond it are edits to be saved.
    iPicture.GetAsset()->ReadAnpaInfo(kReadIptcOnly, 0);
    QVExifInfo* exif = iPicture.GetAsset()->GetExifInfo();
    NimbPixMap* picture = OrEmptyPicture(iPicture.GetAsset()->GetThumbnail());
    LoadEntries(iPicture.GetAsset()->GetAnpaInfo(), exif, picture);
    iSave->NoteShownVersion();
    bool differs = false;
    if (readingType != kReadIptcOnly) {
        // The IPTC read stays what a save compares with.
        auto asRead = MakeNimb<QVAnpaInfo>();
        (void)asRead->Init();
        // The copy is taken before the second read, which would otherwise leave no record of the
        // shown IPTC values; they are put back into the reloaded record below.
        if (QVAnpaInfo* iptc = iPicture.GetAsset()->GetAnpaInfo()) asRead->TakeShownValues(*iptc);
        iPicture.GetAsset()->ReadAnpaInfo(readingType, 0);
        QVAnpaInfo* reloaded = iPicture.GetAsset()->GetAnpaInfo();
        if (reloaded) reloaded->TakeShownValues(*asRead);
        // Fetched again, because the asset has been read anew since the first pointer was taken.
        exif = iPicture.GetAsset()->GetExifInfo();
        for (QVEntry* entry : iEntryList) {
            const int32_t id = entry->GetFieldId();
            if (id == kPictureFieldId) continue;
            QVEntryControl* definition = entry->GetDefinition();
            const NimbWString separator =
                definition ? definition->GetListSeparator() : QStringLiteral(", ");
            const NimbWString value = QVEntry::GetIptcValue(id, reloaded, exif, separator);
            // The entry still shows the IPTC value. If that is "Lake" and the source gives "Lake
            // at dawn", the new text is shown and the editor counts as modified.
            if (value == entry->GetText()) continue;
            entry->ShowText(value);
            differs = true;
        }
    }
    // Done after the entries are filled, so that the refill cannot be undone step by step and the
    // modified state follows from differs alone.
    ClearUndo();
    SetModified(differs);
    NoteXmpModuleNeeded();
}

NimbWString QVEditor::SaveFirstText() const {
    NimbWString name;
    if (NimbWindow* window = GetEditorWindow()) name = window->GetTitle();
    // Drops the mark at the end of the window title, so "Photo*" is named as "Photo". An asset's
    // name replaces the title altogether.
    if (name.endsWith(QLatin1Char('*'))) name.chop(1);
    if (iPicture.GetAsset()) name = iPicture.GetAsset()->GetName();
    const NimbWString question = NimbLocalizer::Localize("$$$/Save First?=Save First?");
    if (name.isEmpty()) return question;
    return QStringLiteral("\"") + name + QStringLiteral("\"") +
           NimbLocalizer::Localize("$$$/ is unsaved. = is unsaved. ") + question;
}

// Tells the caller whether to go on: No gives true, Cancel gives false, and Yes gives the result
// of sending the save. The message without a step is used so that saving does not also move to the
// next image.
bool QVEditor::AskSaveFirst() {
    const int32_t answer =
        NimbAlert::Ask(SaveFirstText(), NimbLocalizer::Localize("$$$/Save ?=Save ?"),
                       NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning);
    if (answer == NimbAlert::kAnswerYes) return NimbMessage::Send(this, this, kMsgSaveNoStep);
    return answer == NimbAlert::kAnswerNo;
}
