/*
 * Turns messages into operations on one editor: showing a picture's or a description's values in
 * entries, tracking edits, writing them back and stepping through a list. HandleMessage is the
 * entry point, and many handlers first test for an enable query, which they answer without acting.
 * SetAsset is the path for showing another picture: it swaps the hold in iPicture, fills the
 * entries, then settles the modified flag, titles and undo. iMode decides how a description fills
 * an entry. The entries share one undo mask, which must outlive their pointers to it.
 */
#include "editor/QVEditor.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVGeometry.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDescriptionSettingsMode.h"
#include "editor/QVEditorInternal.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "editor/QVFindRequest.h"
#include "editor/QVHashTextField.h"
#include "editor/QVHiddenEditorRun.h"
#include "editor/QVPopupWindow.h"
#include "editor/QVPreviewWin.h"
#include "editor/QVSubEditor.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVShell.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCursor.h"
#include "nimb/gui/NimbKeyShortcut.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTabView.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrefManager.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVEditor, NimbModule)

namespace {

// One delegate serves all editors. It is a bare pointer that nothing here retains, so whoever sets
// it must clear it through SetEditorDelegate before the delegate is freed.
NimbMessageHandler* gDelegate = nullptr;
// Shared by all editors; while false, StoreLastDescription returns before it touches a
// description.
bool gRememberLastDescription = true;

// Without an application object the state reads as running, so callers can compare the result
// without a null test.
int32_t AppState() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetState() : NimbApplication::kStateRunning;
}

}  // namespace

namespace QVEditorInternal {

// The view's widget when widgets can exist (a GUI application runs); null
// otherwise, so headless callers never make one.
QWidget* WidgetOf(NimbView* view) {
    // qobject_cast gives null for a missing instance as well as for an application object without
    // widget support, so one test covers both.
    if (!view || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return view->GetWidget();
}

bool IsQuery(const NimbMessage& message) { return message.IsEnableQuery(); }

// A null asset answers false, which spares callers their own null test.
bool AcceptsSave(QVAsset* asset) { return asset && asset->CanSave(); }

// The manager at the time of the call: an editor may outlive the one that made it.
QVEditorMgr* Manager() { return QVEditorMgr::GetInstance(); }

// The result can still be null: with no manager there is no empty picture to put in place of a
// missing one.
NimbPixMap* OrEmptyPicture(NimbPixMap* picture) {
    return picture || !Manager() ? picture : Manager()->GetEmptyPicture();
}

// The view holding the keyboard focus inside the window, or null.
NimbView* FocusedViewIn(NimbWindow* window) {
    if (!window) return nullptr;
    QWidget* top = WidgetOf(window);
    if (!top) return nullptr;
    // Focus can sit on an inner widget that belongs to no NimbView, so the walk climbs to the
    // nearest one that does. The window's own widget is tested too, and the walk ends there.
    for (QWidget* widget = top->focusWidget(); widget; widget = widget->parentWidget()) {
        if (NimbView* view = NimbView::FromWidget(widget)) return view;
        if (widget == top) break;
    }
    return nullptr;
}

// A null view, or a run without widgets, leaves the focus where it is.
void RestoreFocus(NimbView* view) {
    if (view && WidgetOf(view)) view->Focus();
}

// The modification time of the asset's file as the file system reports it now.
QDateTime FileTimeOf(QVAsset* asset) {
    // A missing asset or file gives a null QDateTime, for which isValid() is false.
    if (!asset || !asset->GetFile()) return {};
    return asset->GetFile()->GetModificationTime();
}

// HandleMessage finds reload commands through the code column, so a new row is routed to
// HandleReloadFrom without a case of its own. Its code must differ from those in the switch,
// because the table is consulted only in the default branch.
constexpr ReloadSource kReloadSources[] = {
    {QVEditor::kCmdReloadInternal, 0, false},  {QVEditor::kCmdReloadXmp, 1, true},
    {QVEditor::kCmdReloadIptcBlock, 3, false}, {QVEditor::kCmdReloadResourceBlock, 3, false},
    {QVEditor::kCmdReloadTiff, 4, false},      {QVEditor::kCmdReloadResourceFork, 5, false},
    {QVEditor::kCmdReloadXmpOnly, 6, false},   {QVEditor::kCmdReloadIptcOnly, 7, false},
    {QVEditor::kCmdReloadXmpMerge, 8, true},   {QVEditor::kCmdReloadXmpIptcMerge, 9, true},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null when the
// code is no reload command.
const ReloadSource* FindReloadSource(uint32_t code) {
    for (const ReloadSource& source : kReloadSources)
        if (source.code == code) return &source;
    return nullptr;
}

}  // namespace QVEditorInternal

using namespace QVEditorInternal;

QVEditor::QVEditor() = default;

QVEditor::~QVEditor() = default;

// ---- life cycle -------------------------------------------------------------

NimbErr QVEditor::InitFromStream(NimbObjStream& stream) {
    // The reads follow one fixed order: entries, mask view, tab view, then the window. The first
    // error returns at once and leaves the later members unread.
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    std::vector<NimbObject*> entries;
    err = stream.ReadReferenceList("iEntryList", entries);
    if (err != kNoErr) return err;
    // dynamic_cast gives null for a null reference and for an object of another class, and both
    // are dropped here. The loops over iEntryList rely on this when they use its elements
    // untested.
    for (NimbObject* object : entries)
        if (auto* entry = dynamic_cast<QVEntry*>(object)) iEntryList.push_back(entry);
    err = stream.ReadReferenceAs<NimbView>("iMaskView", iMaskView);
    if (err != kNoErr) return err;
    err = stream.ReadReferenceAs<NimbTabView>("iTabView", iTabView);
    if (err != kNoErr) return err;
    // The window is optional in the stream. Testing the next name first lets a stream without it
    // load; Start then looks the window up.
    if (stream.NextMemberName() == "iWindow") {
        err = stream.ReadReferenceAs<NimbWindow>("iWindow", iWindow);
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

// Puts the editor into its starting state once the base class is done: plain mode, unmodified, no
// preview, no pending request. The two listeners added here are taken off again in FreeMembers, so
// the two lists must be changed together.
NimbErr QVEditor::FinishCreate() {
    NimbErr err = NimbModule::FinishCreate();
    if (err != kNoErr) return err;
    NimbBroadcaster::GetBroadcaster().AddListener(QVAssetHandler::kMsgHandlerChanged, this);
    NimbBroadcaster::GetBroadcaster().AddListener(QVAsset::kMsgFileChanged, this);
    iModified = false;
    iMode = std::make_unique<QVEditorMode>(*this);
    iNotifyManagerOnFree = false;
    iPendingRequests = 0;
    iPreview = nullptr;
    iMultipleFiles = iFontChangeGuard = iApplyingFontToAll = false;
    iBusyCount = 0;
    // iSave is used but not made here, so it must already exist when FinishCreate runs.
    iSave->SetCheckCompulsory(true);
    // BindEntryDefinitions hands this mask to the entries as a bare pointer, so replacing it later
    // would mean handing it out again.
    iUndoManager = std::make_unique<QVEntryMask>();
    return kNoErr;
}

NimbErr QVEditor::Start() {
    NimbErr err = NimbModule::Start();
    if (!iWindow) iWindow = FindObject<NimbWindow>();
    // A popup window gets this editor as its handler; HandleFillTargets then answers its request
    // for targets.
    if (auto* popup = dynamic_cast<QVPopupWindow*>(iWindow)) popup->SetPopupHandler(this);
    return err;
}

// The order matters. Queued messages go first, the listeners are removed before the picture list
// is released, the entries are cut loose before the undo mask they point to is destroyed, and the
// base class comes last.
void QVEditor::FreeMembers() {
    SetEditedDescription(nullptr);
    // A kMsgOpenFileQueued message still waiting in the queue would otherwise be delivered to a
    // freed editor.
    if (iPendingRequests > 0) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iPendingRequests = 0;
    iPicture.ReleaseAsset();
    NimbBroadcaster::GetBroadcaster().RemoveListener(QVAssetHandler::kMsgHandlerChanged, this);
    NimbBroadcaster::GetBroadcaster().RemoveListener(QVAsset::kMsgFileChanged, this);
    iPicture.ReleaseHandler();
    if (iNotifyManagerOnFree && Manager()) {
        const int32_t state = AppState();
        if (state != 2 && state != 4)
            (void)NimbMessage::Send(this, Manager(), kMsgEditDescriptions);
    }
    if (iPreview) {
        // GetPreview works through iPreview, so the preview's link back to this editor is cut
        // while that member is still set. Clearing the member before Dispose then keeps calls made
        // during the disposal from reaching the preview through this editor.
        if (QVPreviewWin* preview = GetPreview()) preview->SetEditor(nullptr);
        NimbModule* preview = iPreview;
        iPreview = nullptr;
        preview->Dispose();
    }
    DeleteSubEditors();
    // Entries are views of the window, which goes with the module; none may
    // call back into a half-freed editor.
    for (QVEntry* entry : iEntryList) {
        if (!entry || entry->IsFreed()) continue;
        entry->SetEntryMask(nullptr);
        entry->SetEditor(nullptr);
    }
    iEntryList.clear();
    iUndoManager.reset();
    NimbModule::FreeMembers();
}

// ---- saving (message-less forms) ----------------------------------------------

NimbErr QVEditor::MsgSave() {
    // Wraps the command in a message from and to this editor, so both forms share one path. Any
    // false answer comes out as kErrUserCancelled, whatever stopped the save.
    NimbMessage message(kMsgSave, this, this);
    return MsgSave(message) ? kNoErr : kErrUserCancelled;
}

NimbErr QVEditor::MsgSaveAs() {
    NimbMessage message(kMsgSaveAs, this, this);
    return MsgSaveAs(message) ? kNoErr : kErrUserCancelled;
}

// ---- commands -------------------------------------------------------------------

bool QVEditor::HandleMessage(NimbMessage& message) {
    // For a query the result says whether the command is enabled, otherwise whether it was
    // handled. The clipboard menu, the save options, their menu and the default font drop their
    // handler's answer and return true.
    const uint32_t code = message.GetCode();
    switch (code) {
        case NimbMessageHandler::kCmdPlaceholder:
            return true;
        case kMsgSave:
        case kMsgEditorSave:
            return MsgSave(message);
        case kMsgSaveAs:
            return MsgSaveAs(message);
        case kMsgInsertLast:
            return HandleInsertLastDescription(message);
        case kMsgInsertStandards:
            return HandleInsertStandards(message);
        case kMsgOpenFileDeferred:
            if (!IsQuery(message)) {
                // The opening itself runs later, when the queue delivers kMsgOpenFileQueued.
                // Counting the request lets FreeMembers and StartAfresh know there is a message to
                // withdraw; HandleOpenFile takes the count down again.
                AddPendingRequest();
                NimbMessage::Post(this, this, kMsgOpenFileQueued);
            }
            return false;
        case kMsgOpenFileQueued:
            return HandleOpenFile(message, true);
        case kMsgSetAsLast:
            if (!IsQuery(message)) StoreLastDescription();
            return true;
        case kMsgShowPreview:
            return HandleShowPreview(message);
        case QVAssetHandler::kMsgHandlerChanged:
            return HandleAssetHandlerChanged(message);
        case kMsgNextImage:
            return HandleNextImage(message);
        case kMsgPreviousImage:
            return HandlePreviousImage(message);
        case kMsgSaveDescriptionAs:
            return HandleSaveDescriptionAs(message);
        case kMsgOpenListedFile:
            return HandleOpenListedFile(message);
        case kMsgSaveNoStep:
            // MsgSave reads the code: 'Asav' never steps to the next picture.
            return MsgSave(message);
        case QVAsset::kMsgFileChanged:
            return HandleFileChanged(message);
        case kMsgFontAll:
            return false;
        case QVEntry::kCmdFontChange: {
            // A font command that arrives while another is being handled is refused, which keeps
            // the entries' own handling from recursing through this case.
            if (iFontChangeGuard) return false;
            iFontChangeGuard = true;
            const bool result = HandleFontChange(message);
            iFontChangeGuard = false;
            return result;
        }
        case kMsgInsertClipboardMenu:
            (void)HandleInsertClipboardMenu(message);
            return true;
        case kMsgOpenFile:
            return HandleOpenFile(message, false);
        case kMsgRevert:
            return HandleRevert(message);
        case QVAppGlobals::kCmdSaveIptcOnly:
        case QVAppGlobals::kCmdSaveIptcAndExif:
        case QVAppGlobals::kCmdSaveIptcRemoveExif:
        case QVAppGlobals::kCmdSaveExifOnly:
        case QVAppGlobals::kCmdSaveExifAndIptc:
            (void)HandleSaveOption(message);
            return true;
        case kMsgSaveOptionsMenu:
            (void)HandleSaveOptionsMenu(message);
            return true;
        case kMsgRevealOriginal:
            return HandleRevealOriginal(message);
        case QVPopupWindow::kMsgFillTargets:
            return HandleFillTargets(message);
        case QVClipboardMgr::kMsgClip:
            return HandleInsertClipboard(message);
        case kMsgDefaultFont:
            (void)HandleDefaultFont(message);
            return true;
        case kMsgEntryFocus:
            return HandleEntryFocus(message);
        case kMsgUndoState:
            return HandleUndoMessage(message);
        case NimbView::kCmdUndo:
        case NimbView::kCmdRedo:
            return HandleUndoRedo(message);
        default:
            if (FindReloadSource(code)) return HandleReloadFrom(message);
            return NimbModule::HandleMessage(message);
    }
}

// A shown picture with a file takes precedence over the selection of a multi-file editor; with
// neither, the answer is false. The answer does not depend on the sender, but targets are filled
// only when the sender is a popup window and the message is no query.
bool QVEditor::HandleFillTargets(NimbMessage& message) {
    auto* window = dynamic_cast<QVPopupWindow*>(message.GetSender());
    QVAsset* asset = iPicture.GetAsset();
    if (asset && asset->GetFile()) {
        if (window && !IsQuery(message)) window->SetTargetsFromFile(*asset->GetFile());
        return true;
    }
    if (iMultipleFiles && iPicture.GetHandler()) {
        if (window && !IsQuery(message)) window->SetTargetsFromSelection(*iPicture.GetHandler());
        return true;
    }
    return false;
}

// A query answers from the mask, so the menu item follows what can be undone or redone. The
// command itself returns true even when there was nothing to do.
bool QVEditor::HandleUndoRedo(NimbMessage& message) {
    const bool undo = message.GetCode() == NimbView::kCmdUndo;
    if (IsQuery(message))
        return iUndoManager && (undo ? iUndoManager->CanUndo() : iUndoManager->CanRedo());
    if (iUndoManager) (void)(undo ? iUndoManager->Undo() : iUndoManager->Redo());
    return true;
}

bool QVEditor::HandleUndoMessage(NimbMessage& message) {
    if (message.GetCode() != kMsgUndoState) return false;
    // The state names the entry it belongs to; any other payload is no state.
    const QVEntryMask::UndoState* state = message.GetPayload<QVEntryMask::UndoState>();
    if (!state) return false;
    // The state carries a pointer to an entry's model, not to the entry, so the match is made on
    // the model. A state whose model belongs to no entry of this editor is left unhandled.
    for (QVEntry* entry : iEntryList)
        if (entry->GetModel() == state->entry) return entry->HandleUndoMessage(*state, true);
    return false;
}

// ---- modes and state ------------------------------------------------------------

bool QVEditor::IsSettingsMode() const { return iMode->EditsSettings(); }

void QVEditor::SetSettingsMode(bool settingsMode) {
    // Asking for the mode already in force keeps the mode object and spares the entries a new
    // definition pass.
    if (settingsMode == iMode->EditsSettings()) return;
    // The new mode is built before the old one is destroyed, so iMode is not null in between. The
    // old object dies on this line, so a mode method that leads here must not use its own members
    // afterwards.
    iMode = settingsMode ? std::make_unique<QVDescriptionSettingsMode>(*this)
                         : std::make_unique<QVEditorMode>(*this);
    for (QVEntry* entry : iEntryList) entry->ApplyDefinition();
}

// Keeps one trailing asterisk in the editor's and the preview's title in step with the flag. For
// example, "a.jpg" becomes "a.jpg*", and clearing the flag cuts its 6 characters back to 5. When
// the flag does not change, the titles are not touched.
void QVEditor::SetModified(bool modified) {
    if (modified == iModified) return;
    iModified = modified;
    for (NimbWindow* window : {GetEditorWindow(), GetPreviewWindow()}) {
        if (!window) continue;
        NimbWString title = window->GetTitle();
        // A window without a title stays that way instead of showing a lone asterisk.
        if (title.isEmpty()) continue;
        // The present title is tested because UpdateTitles may have written the asterisk already;
        // a second one must not be added.
        const bool marked = title.endsWith(QLatin1Char('*'));
        if (modified && !marked)
            window->SetTitle(title + QLatin1Char('*'));
        else if (!modified && marked)
            window->SetTitle(title.left(title.size() - 1));
    }
}

void QVEditor::NoteEntryChanged(QVEntry* /*entry*/) { SetModified(true); }

// With no delegate set each question is answered yes, so callers can treat the result as
// permission.
bool QVEditor::QueryDelegate(uint32_t code) {
    if (!gDelegate) return true;
    return NimbMessage::Send(this, gDelegate, code);
}

void QVEditor::SetEditedDescription(QVClipboard* description) {
    iEditedDescription.Set(description);
}

void QVEditor::SetAssetHandler(QVAssetHandler* handler) { iPicture.SetHandler(handler); }

bool QVEditor::IsShown() const {
    // A window of another kind tells no first showing: it counts as shown.
    const auto* window = dynamic_cast<const QVEditorWin*>(GetEditorWindow());
    return !window || window->WasShown();
}

// Empties the editor for another use without destroying it. The picture list and the description
// under edit are kept; queued messages, entry values, the picture, undo steps and a settings mode
// are not.
void QVEditor::StartAfresh() {
    if (iPendingRequests > 0) (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    iPendingRequests = 0;
    // The entries first: a plug-in's entry lets go of the picture with its value.
    for (QVEntry* entry : iEntryList) entry->ResetValue();
    if (QVEntry* picture = FindEntry(kPictureFieldId)) picture->SetPicture(OrEmptyPicture(nullptr));
    iPicture.ReleaseAsset();
    if (iMode->EditsSettings()) iMode = std::make_unique<QVEditorMode>(*this);
    if (iUndoManager) iUndoManager->Clear();
    iSave = std::make_unique<QVEditorSaveCommand>(*this);
    SetModified(false);
    UpdateTitles();
}

// Needs a non-null asset. Three sources are tried in turn, each only when the one before gave
// nothing. The result can still be null, which is why callers pass it through OrEmptyPicture.
NimbPixMap* QVEditor::MakePicture(QVAsset* asset) {
    NimbPixMap* picture = asset->GetThumbnail();
    if (!picture) picture = asset->LoadThumbnail();
    if (!picture) {
        // No cached thumbnail yet: made once from the image, at the size of
        // the largest gallery cell, so the editor and the gallery share it.
        QVSize size{kPictureThumbnailSide, kPictureThumbnailSide};
        picture = asset->LoadThumbnailOfSize(size);
    }
    return picture;
}

// Catches up on what was put off while the window was hidden: a hidden run's entries now show
// their model values, and the picture is made. An asset that already has a thumbnail is skipped
// here, since SetAsset passed that thumbnail to the entries.
void QVEditor::NoteWindowShown() {
    if (iHiddenRun)
        for (QVEntry* entry : iEntryList) entry->ShowModelValue();
    if (QVAsset* asset = iPicture.GetAsset(); asset && !asset->GetThumbnail())
        if (QVEntry* entry = FindEntry(kPictureFieldId))
            entry->SetPicture(OrEmptyPicture(MakePicture(asset)));
    NotifySubEditors(kMsgSubShown, false);
}

// Shows `asset`, or empties the editor when it is null; in that case the file lock, the alerts and
// the delegate's question are skipped. Entries are filled before the file is opened, so a picture
// whose file cannot be opened is still shown, with the reason kept in iSetProblem.
void QVEditor::SetAsset(QVAsset* asset) {
    iPicture.TakeAsset(asset);

    QVAnpaInfo* iptc = asset ? asset->GetAnpaInfo() : nullptr;
    QVExifInfo* exif = asset ? asset->GetExifInfo() : nullptr;
    // Nobody sees the picture of an editor not shown (a hidden run's): it
    // is made when the window first shows (NoteWindowShown), not decoded
    // for every picture of a run.
    NimbPixMap* picture = nullptr;
    if (asset) picture = IsShown() ? MakePicture(asset) : asset->GetThumbnail();
    LoadEntries(iptc, exif, OrEmptyPicture(picture));
    iSave->NoteShownVersion();
    // Filling the entries may have set the flag, and that is no edit by the user, so it is cleared
    // first. It is then set again only if a fixed default changed a value, because the file does
    // not hold that value yet.
    SetModified(false);
    SetModified(ApplyFixedDefaults());
    // A picture ends the editing of a description's settings.
    if (iMode->EditsSettings()) iMode = std::make_unique<QVEditorMode>(*this);
    UpdateTitles();
    // HandleFileChanged asks iSave whether a change came from the editor's own save. A save made
    // before this picture was shown must not hide a later change from outside.
    iSave->ForgetOwnSave();

    // A hidden preview is left alone; HandleShowPreview gives it the current asset when it is
    // opened again.
    if (QVPreviewWin* preview = GetPreview(); preview && preview->IsVisible())
        preview->SetAsset(asset);

    iSetProblem = {};
    if (asset) {
        // This token expires with the editor. An alert can let other work run, including the
        // closing of this editor, so each alert is followed by a test of the token before another
        // member is used.
        const std::weak_ptr<bool> alive = iAlive;
        NoteXmpModuleNeeded();
        if (alive.expired()) return;
        // A run over many pictures names each problem in its report; a box
        // per picture would stop it at every one.
        const bool quiet = iHiddenRun || QVHiddenEditorRun::IsAnyRunning();
        if (!iPicture.SetFileLocked(true)) {
            iSetProblem = {iPicture.GetOpenError(), {}};
            if (!quiet) NimbAlert::Stop(OpenFailureText(iSetProblem.code, asset->GetFile()));
            if (alive.expired()) return;
        }
        if (!AcceptsSave(asset)) {
            // A failure to open the file, found above, is the more basic problem and is kept; the
            // format is recorded only when there is none. Outside a run the user may see both
            // alerts.
            if (iSetProblem.code == kNoErr)
                iSetProblem = {kErrNotSupported,
                               NimbLocalizer::Localize("$$$/QVEditor_NoIptcInFormat=this file "
                                                       "format cannot take IPTC information")};
            if (!quiet)
                NimbAlert::Stop(NimbLocalizer::Localize(
                    "$$$/Cannot save IPTC info to this file format.=Cannot save IPTC info to this "
                    "file format."));
            if (alive.expired()) return;
        }
        (void)QueryDelegate(kMsgQueryAssetSet);
        NotifySubEditors(kMsgSubAssetSet, false);
    }
    // Comes last, so that steps belonging to the former picture, or recorded while this one was
    // filled in, cannot be undone into it.
    ClearUndo();
}

void QVEditor::NoteXmpModuleNeeded() {
    // Told once per run: pictures opened one after the other must not raise
    // a note each.
    static bool shown = false;
    if (shown || !iPicture.GetAsset() || !iPicture.GetAsset()->NeedsXmpModuleToRead()) return;
    // Set only once a picture really needs the module, so pictures that do not need it leave the
    // note for a later one. It is set before the alert, so a nested call while the alert is open
    // stays quiet.
    shown = true;
    NimbAlert::Note(NimbLocalizer::Localize(
        "$$$/QVHFSSupplier::GetAnpaInfoWithXmp NeedxmpModule=The xmp Module is required to read "
        "out the xmp data."));
}

// The result is dropped; after a failed opening, iPicture.GetOpenError still holds the reason.
void QVEditor::SetFileLocked(bool lock) { (void)iPicture.SetFileLocked(lock); }

NimbWindow* QVEditor::GetEditorWindow() const {
    // Before Start, or when no window was found there, the search is repeated on each call and its
    // result is not kept.
    if (iWindow) return iWindow;
    return FindObject<NimbWindow>();
}

QVPreviewWin* QVEditor::GetPreview() const {
    return iPreview ? iPreview->GetRootAs<QVPreviewWin>() : nullptr;
}

NimbWindow* QVEditor::GetPreviewWindow() const { return GetPreview(); }

// Chooses the titles by what is shown: the picture's name, else the multi-file text, else the
// mode's title. Both are written whole, so the asterisk is added here as well: in English, a
// modified "a.jpg" gives "a.jpg*" and "Preview: a.jpg*".
void QVEditor::UpdateTitles() {
    NimbWString editorTitle;
    NimbWString previewTitle;
    if (iPicture.GetAsset()) {
        editorTitle = iPicture.GetAsset()->GetName();
        previewTitle = NimbLocalizer::Localize("$$$/Preview:=Preview:") + QLatin1Char(' ') +
                       iPicture.GetAsset()->GetName();
    } else if (iMultipleFiles) {
        editorTitle = NimbLocalizer::Localize("$$$/Editing Multiple Files=Editing Multiple Files");
        previewTitle = NimbLocalizer::Localize("$$$/Preview=Preview");
    } else {
        editorTitle = iMode->Title();
        previewTitle = NimbLocalizer::Localize("$$$/Preview=Preview");
    }
    if (iModified) {
        editorTitle += QLatin1Char('*');
        previewTitle += QLatin1Char('*');
    }
    if (NimbWindow* window = GetEditorWindow()) window->SetTitle(editorTitle);
    if (NimbWindow* preview = GetPreviewWindow()) preview->SetTitle(previewTitle);
}

// Having a list is not enough: it must also have a user. iPicture adds this editor as one only
// when the editor was made a viewer before the list was set.
bool QVEditor::CanBrowse() const {
    return iPicture.GetHandler() && iPicture.GetHandler()->GetUserCount() > 0;
}

// An editor without an entry for the requested record and dataset answers with a default result.
QVFindResult QVEditor::SelectFindMatch(const QVFindRequest& request) {
    QVEntry* entry = FindEntryByRecord(request.record, request.dataset);
    return entry ? entry->SelectFindMatch(request) : QVFindResult();
}

void QVEditor::WriteShownValues(QVAnpaInfo* iptc) const {
    // Writes what the entries show at the moment, saved or not. The caption text methods pass a
    // scratch record, so the asset's own record stays as it is.
    for (const QVEntry* entry : iEntryList)
        if (entry->GetFieldId() != kPictureFieldId && entry->GetModel())
            entry->GetModel()->WriteShownValue(iptc);
}

void QVEditor::CloseAndSave() { Close(true); }

void QVEditor::Close(bool saveFirst) {
    // A save made on the way out must never move the editor to another image.
    if (saveFirst) (void)NimbMessage::Send(this, this, kMsgSaveNoStep);
    NimbWindow* window = GetEditorWindow();
    // A visible window is told to close and this method leaves the rest to it. Without one the
    // manager gets the close message directly, with the window as sender if there is one and the
    // editor otherwise.
    if (window && window->IsVisible()) {
        window->Close();
        return;
    }
    if (Manager()) {
        NimbMessage message(kMsgCloseEditor, window ? static_cast<NimbObject*>(window) : this,
                            Manager());
        (void)Manager()->HandleMessage(message);
    }
}

bool QVEditor::IsFront() const {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    // Without this test, a missing front window would equal a missing editor or preview window and
    // the editor would count as front.
    if (!front) return false;
    return front == GetEditorWindow() || front == GetPreviewWindow();
}

// Hands back the former value so that HandleFontChange can restore it afterwards, which keeps
// nested uses correct.
bool QVEditor::SwapFontChangeFlag(bool applyingToAll) {
    const bool was = iApplyingFontToAll;
    iApplyingFontToAll = applyingToAll;
    return was;
}

QVEntry* QVEditor::GetEntry(int32_t index) const {
    // A negative or too large index gives null, so callers can probe without knowing the count.
    if (index < 0 || index >= GetEntryCount()) return nullptr;
    return iEntryList[size_t(index)];
}

// ---- entries ----------------------------------------------------------------------

bool QVEditor::BindEntryDefinitions() {
    // Works in three passes: all entries are prepared before the first is bound, and the key views
    // are linked only when all are bound, because the focus order depends on the other entries
    // too.
    for (QVEntry* entry : iEntryList) entry->PrepareBinding();
    bool created = false;
    QVEditorMgr* manager = Manager();
    for (QVEntry* entry : iEntryList) {
        QVEntryControl* definition = nullptr;
        if (manager) {
            definition = manager->FindDefinition(entry->GetFieldId());
            if (!definition) {
                definition = manager->GetOrCreateDefinition(entry->GetFieldId());
                created = true;
            }
        }
        // The editor and the mask are set even when there is no manager and therefore no
        // definition.
        entry->SetEditor(this);
        entry->SetEntryMask(iUndoManager.get());
        if (definition) entry->SetDefinition(definition);
    }
    for (QVEntry* entry : iEntryList) entry->LinkKeyViews();
    if (manager) manager->SetDefinitionsLoaded(true);
    // The asset manager is told once, after the loop, however many definitions had to be made.
    if (created) {
        if (QVAssetMgr* assets = QVAssetMgr::GetInstance())
            (void)NimbMessage::Send(this, assets, QVAssetMgr::kMsgColumnsChanged);
    }
    return QueryDelegate(kMsgQueryEntriesBound);
}

// Returns whether a value changed, which SetAsset turns into the modified state. Notifications are
// off during each call, so the return value is what reports the change. Entries without a
// definition, or whose definition is not fixed to its default, are passed over.
bool QVEditor::ApplyFixedDefaults() {
    bool changed = false;
    for (QVEntry* entry : iEntryList) {
        QVEntryControl* definition = entry->GetDefinition();
        if (!definition || !definition->GetFixWithDefaultClip()) continue;
        entry->SetSuppressNotify(true);
        // The call stands to the left of ||, so it also runs for the remaining entries once
        // `changed` is true. The other way round, the first change would stop the later defaults
        // from being applied.
        changed = entry->ApplyFixedDefault() || changed;
        entry->SetSuppressNotify(false);
    }
    return changed;
}

// Passes a value on to the fixed-default entries whose standard description refers to it by name.
// The name is the source and the item key joined by a colon, so source "A" with key "b" matches an
// info name of exactly "A:b". iBusyCount is raised throughout, and there is no return in between
// that could leave it raised.
void QVEditor::PropagateFieldValue(const NimbWString& value, const NimbWString& sourceName,
                                   const NimbString& itemKey) {
    ++iBusyCount;
    const NimbWString key = sourceName + QLatin1Char(':') + QString::fromStdString(itemKey);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (QVClipboard* standard = descriptions ? descriptions->GetStandardClipboard() : nullptr) {
        for (QVEntry* entry : iEntryList) {
            QVEntryControl* definition = entry->GetDefinition();
            if (!definition || !definition->GetFixWithDefaultClip()) continue;
            const int32_t id = entry->GetFieldId();
            // An entry takes part only when the standard description gives its field value kind 6
            // and insert mode 0.
            if (standard->GetValueKind(id) != 6 || standard->GetInsertMode(id) != 0) continue;
            if (QString::fromUtf8(standard->GetInfoName(id).c_str()) == key) entry->SetText(value);
        }
    }
    --iBusyCount;
}

void QVEditor::LoadEntries(QVAnpaInfo* iptc, QVExifInfo* exif, NimbPixMap* picture) {
    for (QVEntry* entry : iEntryList) entry->LoadValue(iptc, exif, picture);
}

// Searches from the end, so of two entries for one field the later one wins. FindEntryByRecord
// searches from the start and takes the first.
QVEntry* QVEditor::FindEntry(int32_t fieldId) const {
    for (auto it = iEntryList.rbegin(); it != iEntryList.rend(); ++it)
        if ((*it)->GetFieldId() == fieldId) return *it;
    return nullptr;
}

QVEntry* QVEditor::FindEntryByRecord(int32_t record, int32_t dataset) const {
    for (QVEntry* entry : iEntryList)
        if (entry->GetRecord() == record && entry->GetDataset() == dataset) return entry;
    return nullptr;
}

bool QVEditor::WriteIptcData(QVAnpaInfo* iptc, QVExifInfo* exif) {
    QStringList messages;
    bool ok = true;
    // A save that cleared the record first needs every IPTC value back.
    const bool iptcCleared = Manager() && !Manager()->GetKeepHiddenIptc();
    // A failure does not end the loop: the remaining entries are still written, so one alert can
    // name all the problems, one to a line. Entries written before or after the failing one have
    // then changed the record, although the result is false.
    for (QVEntry* entry : iEntryList) {
        const QVEntryModel* model = entry->GetModel();
        if (entry->GetFieldId() == kPictureFieldId || !model || !model->NeedsWrite(iptcCleared))
            continue;
        NimbWString message;
        if (entry->WriteIptcValue(iptc, exif, message)) continue;
        ok = false;
        if (!message.isEmpty()) messages << message;
    }
    if (ok) return true;
    // A value that cannot be written stops the save: the user learns which.
    NimbAlert::Stop(messages.join(QLatin1Char('\n')));
    return false;
}

void QVEditor::RememberEntryValues(QVAnpaInfo* iptc, QVExifInfo* exif) {
    for (QVEntry* entry : iEntryList) entry->RememberValue(iptc, exif);
}

// With `ask` false a missing field refuses at once; with `ask` true the user may save anyway. The
// delegate is asked only after that hurdle, and its answer is the final one.
bool QVEditor::CheckCompulsoryFields(bool ask) {
    const NimbWString list = iSave->MissingCompulsoryFields();
    if (!list.isEmpty()) {
        if (!ask) return false;
        if (!ConfirmSaveWithoutCompulsory(list)) return false;
    }
    return QueryDelegate(kMsgQueryCompulsory);
}

bool QVEditor::ConfirmSaveWithoutCompulsory(const NimbWString& list) {
    const NimbWString text =
        NimbLocalizer::Localize(
            "$$$/QVEditor_First complete following compulsory fields:=First complete following "
            "compulsory fields:") +
        list;
    const NimbWString title =
        NimbLocalizer::Localize("$$$/QVEditor_SaveCompulsoryFieldsTitle=Save Anyway?");
    // Any answer other than Yes holds the save back.
    return NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning) ==
           NimbAlert::kAnswerYes;
}

// ---- descriptions -------------------------------------------------------------------

void QVEditor::SetDescription(QVClipboard* description) {
    // Null changes nothing. Otherwise the description also becomes the one under edit, so a later
    // save in settings mode stores into it. Filling the entries can mark the editor modified,
    // which is why callers clear the flag afterwards.
    if (!description) return;
    SetEditedDescription(description);
    for (QVEntry* entry : iEntryList) iMode->FillEntry(*entry, *description);
}

void QVEditor::InsertDescription(QVClipboard* description) {
    // Unlike SetDescription, this leaves the description under edit as it was: the values go in as
    // edits of what is shown.
    if (!description) return;
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    const bool isLast = descriptions && descriptions->IsLast(description);
    // The whole insert is one step of undo and of redo.
    struct Group {
        QVEntryMask* mask;
        explicit Group(QVEntryMask* m) : mask(m) {
            if (mask) mask->BeginGroup();
        }
        // Closes the group when InsertDescription returns, after the loop has filled the entries.
        // The null tests let the insert work without a mask.
        ~Group() {
            if (mask) mask->EndGroup();
        }
    } group(iUndoManager.get());
    // A description's settings are shown whole; the last description
    // leaves the fields that keep their fixed default.
    const bool keepFixed = isLast && !iMode->EditsSettings();
    for (QVEntry* entry : iEntryList) {
        QVEntryControl* definition = entry->GetDefinition();
        // Only an entry that has a definition can be fixed to its default; one without a
        // definition is filled even from the last description.
        if (keepFixed && definition && definition->GetFixWithDefaultClip()) continue;
        iMode->FillEntry(*entry, *description);
    }
}

bool QVEditor::StoreToDescription(QVClipboard* description) {
    // Null counts as success, since there is nothing to store. The entries write into the
    // description before the manager saves it, so after a failed save the object in memory already
    // holds the new values.
    if (!description) return true;
    for (QVEntry* entry : iEntryList) {
        if (entry->GetFieldId() == kPictureFieldId) continue;
        entry->StoreToDescription(*description, iMode->EditsSettings());
    }
    // A description the manager could not keep is told here, and the editor
    // stays modified.
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    // Without a manager the values stay in the description object, and that counts as success.
    if (!descriptions) return true;
    if (const NimbErr err = descriptions->Save(description, false); err != kNoErr) {
        QVClipboardMgr::ReportFailure(err, descriptions->GetName(description));
        return false;
    }
    return true;
}

void QVEditor::StoreLastDescription() {
    // A null last description needs no test of its own here, because StoreToDescription accepts
    // null.
    if (!gRememberLastDescription) return;
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (!descriptions) return;
    (void)StoreToDescription(descriptions->GetLastClipboard());
}

void QVEditor::AutoInsertOnOpen() {
    if (!iPicture.GetAsset() || !Manager()) return;
    // Option 1 inserts for each picture, option 2 only when the picture's caption status is kNone,
    // and other values insert nothing.
    const int32_t option = Manager()->GetAutoInsertOption();
    if (option == 2) {
        if (iPicture.GetAsset()->GetCaptionStatus() != QVCaptionStatus::kNone) return;
    } else if (option != 1) {
        return;
    }
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (!descriptions) return;
    // Index 0 stands for the last description; any other index takes the one set for automatic
    // insertion. A null result is harmless, as InsertDescription returns on it.
    QVClipboard* description = descriptions->GetAutoInsertIndex() != 0
                                   ? descriptions->GetAutoInsertClipboard()
                                   : descriptions->GetLastClipboard();
    InsertDescription(description);
}

// Reads the value from a scratch record filled from the entries, so the text includes edits not
// saved yet.
bool QVEditor::ExportCaptionText(NimbWString& outText, int32_t record, int32_t dataset,
                                 const NimbWString* separator) {
    auto iptc = MakeNimb<QVAnpaInfo>();
    (void)iptc->Init();
    WriteShownValues(iptc.get());
    return iptc->GetValue(outText, record, dataset, separator);
}

// The scratch record first gets the values now shown, so that after SetValue it differs from the
// entries only where the imported text changed something. If SetValue refuses the text, false is
// returned before an entry has been changed.
bool QVEditor::ImportCaptionText(const NimbWString& text, int32_t record, int32_t dataset,
                                 const NimbWString* separator) {
    auto iptc = MakeNimb<QVAnpaInfo>();
    (void)iptc->Init();
    WriteShownValues(iptc.get());
    if (!iptc->SetValue(text, record, dataset, separator)) return false;
    // The imported text is an edit the file does not hold yet: it goes in
    // as a command, so the next save writes it.
    for (QVEntry* entry : iEntryList) {
        const QVEntryModel* model = entry->GetModel();
        if (entry->GetFieldId() == kPictureFieldId || !model || entry->IsHidden()) continue;
        const NimbWString value = QVEntryValue::GetIptcValue(entry->GetFieldId(), iptc.get(),
                                                             nullptr, model->GetListSeparator());
        // Only fields whose value differs are set, which keeps the others out of the edit.
        if (value != entry->GetText()) entry->SetText(value);
    }
    return true;
}

void QVEditor::ShowInsertModeControls() {
    for (QVEntry* entry : iEntryList) entry->ShowInsertModeControl();
}

// The description a description command carries: checked against the
// description manager, never taken from whatever object sent the command.
static QVClipboard* CarriedDescription(NimbMessage& message) {
    return QVClipboardMgr::GetDescriptionOf(message);
}

void QVEditor::InsertOrShowDescription(QVClipboard* description) {
    // An editor in settings mode with no description under edit shows the
    // description itself, unmodified, instead of inserting it.
    if (!iMode->EditsSettings() || iEditedDescription.Get()) {
        InsertDescription(description);
        return;
    }
    // The description must be under edit before UpdateTitles runs, because the settings mode takes
    // its title from it.
    SetDescription(description);
    SetModified(false);
    UpdateTitles();
    SetModified(false);
    ShowInsertModeControls();
}

bool QVEditor::HandleInsertClipboard(NimbMessage& message) {
    if (IsQuery(message)) return true;
    QVClipboard* description = CarriedDescription(message);
    // A message that carries no recognised description counts as handled and changes nothing.
    if (!description) return true;
    InsertOrShowDescription(description);
    return true;
}

bool QVEditor::HandleInsertLastDescription(NimbMessage& message) {
    if (IsQuery(message)) return true;
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    // Goes straight to InsertDescription, so the last description never becomes the one under edit
    // through this command, not even in settings mode.
    if (descriptions) InsertDescription(descriptions->GetLastClipboard());
    return true;
}

bool QVEditor::HandleInsertStandards(NimbMessage& message) {
    if (IsQuery(message)) return true;
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    QVClipboard* standard = descriptions ? descriptions->GetStandardClipboard() : nullptr;
    if (!standard) return true;
    InsertOrShowDescription(standard);
    return true;
}

// For the command itself the answer is true throughout: a cancelled name, a failed creation or a
// failed save still counts as handled.
bool QVEditor::HandleSaveDescriptionAs(NimbMessage& message) {
    if (IsQuery(message)) return AppState() != 2;
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (!descriptions) return true;
    NimbWString name;
    if (!descriptions->AskClipboardName(name)) return true;
    QVClipboard* description = descriptions->NewClipboardAtPath(name);
    if (!description) return true;
    // StoreToDescription has already told the user of a failure, so no second report follows here.
    if (!StoreToDescription(description)) return true;
    if (const NimbErr err = descriptions->Save(description, true); err != kNoErr) {
        QVClipboardMgr::ReportFailure(err, descriptions->GetName(description));
        return true;
    }
    // Only a settings editor outside multi-file mode moves on to the new description; otherwise
    // the editor keeps what it was showing.
    if (iMode->EditsSettings() && !iMultipleFiles) {
        SetDescription(description);
        UpdateTitles();
        SetModified(false);
        ShowInsertModeControls();
    }
    return true;
}

// ---- browsing -------------------------------------------------------------------------

bool QVEditor::HandleNextImage(NimbMessage& message) { return BrowseOneStep(message, true); }

bool QVEditor::HandlePreviousImage(NimbMessage& message) { return BrowseOneStep(message, false); }

// The neighbour is looked up before the query test, so that the query and the command agree.
// Without a neighbour the query answers false, and the command does nothing but still counts as
// handled.
bool QVEditor::BrowseOneStep(NimbMessage& message, bool forward) {
    QVAsset* current = iPicture.GetAsset();
    QVAsset* step = nullptr;
    if (CanBrowse() && current)
        step = forward ? iPicture.GetHandler()->NextAsset(current, false, false)
                       : iPicture.GetHandler()->PreviousAsset(current, false, false);
    if (IsQuery(message)) return current && step;
    if (!step) return true;
    // Control+Shift held on a click (a button, a menu item chosen with the
    // mouse) steps on without the question, leaving the edits unsaved. A key
    // shortcut always asks: Previous's own Ctrl+Shift+P holds both keys, and
    // typed text must not go unasked.
    const uint32_t both = NimbApplication::kModControl | NimbApplication::kModShift;
    // The mask leaves just the two key bits, and they equal `both` only when both keys are down.
    // Control alone leaves one bit and fails the test; a further modifier held as well does not
    // matter.
    const bool discard =
        !NimbKeyShortcut::IsFiring() && (NimbApplication::GetModifiers() & both) == both;
    // The question is reached only with unsaved edits and no discard. If AskSaveFirst answers
    // false, the editor stays on its picture.
    if (discard || !iModified || AskSaveFirst()) {
        SetAsset(step);
        AutoInsertOnOpen();
    }
    return true;
}

// ---- other commands ---------------------------------------------------------------------

bool QVEditor::HandleOpenListedFile(NimbMessage& message) {
    if (IsQuery(message)) return iMultipleFiles;
    // The payload is an index into the list. A message without one, or an item without a file,
    // opens nothing but still counts as handled.
    const int32_t* index = message.GetPayload<int32_t>();
    if (!index || !iPicture.GetHandler()) return true;
    if (QVAsset* asset = iPicture.GetHandler()->GetItem(*index); asset && asset->GetFile())
        (void)OpenContainingFolder(asset->GetFile());
    return true;
}

// The entry whose text field or text view has the focus handles the message first, and its answer
// is the one returned. The other entries then get the same message, unless it is a query. Without
// such an entry the command is refused.
bool QVEditor::HandleFontChange(NimbMessage& message) {
    NimbWindow* window = GetEditorWindow();
    NimbView* target = FocusedViewIn(window);
    if (!window || !target) return false;
    QVEntry* owner = nullptr;
    for (QVEntry* entry : iEntryList) {
        if ((entry->GetTextField() && static_cast<NimbView*>(entry->GetTextField()) == target) ||
            (entry->GetTextView() && static_cast<NimbView*>(entry->GetTextView()) == target)) {
            owner = entry;
            break;
        }
    }
    if (!owner) return false;
    // Raised around the calls to all entries, so that they can tell a change applied to all from
    // one of their own.
    const bool was = SwapFontChangeFlag(true);
    const bool answer = owner->HandleFontChange(message);
    if (!IsQuery(message))
        for (QVEntry* entry : iEntryList)
            if (entry != owner) (void)entry->HandleFontChange(message);
    (void)SwapFontChangeFlag(was);
    return answer;
}

bool QVEditor::HandleDefaultFont(NimbMessage& message) {
    if (IsQuery(message)) return true;
    // The definitions' fonts are reset before the entries apply theirs, so the entries work from
    // the reset fonts.
    if (Manager()) Manager()->ResetDefinitionFonts();
    for (QVEntry* entry : iEntryList) {
        entry->ApplyFonts();
        entry->Refresh();
    }
    return true;
}

bool QVEditor::HandleShowPreview(NimbMessage& message) {
    if (IsQuery(message)) return !iMultipleFiles && !iMode->EditsSettings();
    NimbCursor::WatchGuard watch;
    // The preview is made on first use and kept for later ones. release() gives up the owning
    // pointer, so iPreview is then responsible for it, and FreeMembers disposes of it.
    if (!iPreview)
        iPreview =
            NimbModule::Create(QVPreviewWin::kModuleName, QVPreviewWin::kModuleCode, -1).release();
    QVPreviewWin* preview = GetPreview();
    if (!preview) return true;
    preview->SetEditor(this);
    preview->StickToEditor();
    preview->SetAsset(iPicture.GetAsset());
    // A preview made just now missed the earlier title updates, so the titles are written before
    // it is shown.
    UpdateTitles();
    preview->Show();
    preview->BringToFront();
    return true;
}

bool QVEditor::HandleOpenFile(NimbMessage& message, bool deferred) {
    if (IsQuery(message)) return iPicture.GetAsset() != nullptr;
    if (deferred && iPendingRequests > 0) --iPendingRequests;
    QVAsset* asset = iPicture.GetAsset();
    if (!asset) return true;
    // SetAsset(nullptr) gives up the editor's hold, so this one keeps the asset alive until it has
    // been opened or shown again. Giving it up also closes the file, which the other application
    // can then open without the editor's lock on it.
    asset->Retain();
    if (!iModified || AskSaveFirst()) {
        // Written straight to the field; the titles follow in SetAsset, which rewrites them
        // through UpdateTitles.
        iModified = false;
        if (QVEntry* picture = FindEntry(kPictureFieldId)) picture->ReleasePicture();
        SetAsset(nullptr);
        if (const NimbErr err = asset->OpenInDefaultApplication(); err == kNoErr) {
            // Closing the window may free this editor. What follows uses only the local `asset`,
            // so the last release still works.
            if (NimbWindow* window = GetEditorWindow())
                (void)NimbMessage::Send(this, window, NimbWindow::kCmdClose);
        } else {
            SetAsset(asset);
            // The desktop's refusal shows nothing of its own.
            const NimbWString words = OpenRefusalText(err);
            NimbAlert::Caution(
                NimbLocalizer::Localize(
                    "$$$/QVEditor_CannotOpen=\u201C^0\u201D could not be opened: ^1.")
                    .replace(QStringLiteral("^0"), asset->GetName())
                    .replace(QStringLiteral("^1"), words.isEmpty() ? ErrorCodeText(err) : words));
        }
    }
    (void)asset->Release();
    return true;
}

bool QVEditor::HandleRevealOriginal(NimbMessage& message) {
    if (IsQuery(message)) return iPicture.GetAsset() != nullptr;
    if (QVAsset* asset = iPicture.GetAsset()) {
        // Held for the length of the call, in case the editor lets go of the picture while it
        // runs.
        asset->Retain();
        (void)asset->RevealOriginal();
        (void)asset->Release();
    }
    return true;
}

bool QVEditor::HandleAssetHandlerChanged(NimbMessage& message) {
    if (IsQuery(message) || !iPicture.GetAsset() || !iPicture.GetHandler()) return true;
    // The broadcast tells of changes in any list; only one from this editor's own list matters
    // here.
    if (message.GetSender() != iPicture.GetHandler()) return true;
    // Existence is tested before membership: a picture that is gone empties the editor, while one
    // that has merely left the list stays shown.
    if (!iPicture.GetAsset()->Exists()) {
        SetAsset(nullptr);
        return true;
    }
    // A negative index means the list no longer contains the picture. The editor then goes on with
    // a new list holding just that picture, so its list and its picture still belong together.
    if (iPicture.GetHandler()->IndexOf(iPicture.GetAsset()) < 0) {
        auto handler = MakeNimb<QVAssetHandler>();
        (void)handler->Init();
        handler->AddAsset(iPicture.GetAsset());
        QVAssetHandler* made = handler.release();
        SetAssetHandler(made);
        // The editor's hold is the only one the new list needs.
        if (made->GetRetainCount() > 1) (void)made->Release();
    }
    return true;
}

bool QVEditor::HandleFileChanged(NimbMessage& message) {
    // The broadcast is made for any asset, so all but the shown one are ignored.
    if (IsQuery(message) || !iPicture.GetAsset() || message.GetSender() != iPicture.GetAsset())
        return true;
    // The editor's own save changed the file: the entries already show it.
    if (iSave->IsOwnSaveOf(iPicture.GetAsset())) return true;
    // Without unsaved edits the file is reloaded unasked. With them, any answer but Yes keeps the
    // edits.
    if (iModified) {
        NimbWString text = NimbLocalizer::Localize(
            "$$$/QVEditor_FileChangedReload=The file \"%s\" was changed outside the editor. "
            "Reload it and discard your changes?");
        text.replace(QStringLiteral("%s"), iPicture.GetAsset()->GetName());
        if (NimbAlert::Ask(text, NimbLocalizer::Localize("$$$/Reload ?=Reload ?"),
                           NimbAlert::kButtonsYesNo,
                           NimbAlert::kIconWarning) != NimbAlert::kAnswerYes)
            return true;
    }
    ReloadFromFile();
    return true;
}

bool QVEditor::HandleInsertClipboardMenu(NimbMessage& message) {
    if (IsQuery(message)) return true;
    if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
        descriptions->ShowClipboardFlyout(dynamic_cast<NimbView*>(message.GetSender()), this,
                                          QVClipboardMgr::FlyoutItems::kInsertLastFirst);
    return true;
}

bool QVEditor::HandleEntryFocus(NimbMessage& /*message*/) { return true; }

// ---- focus chain ----------------------------------------------------------------------------

NimbView* QVEditor::GetNextEntryView(QVEntry* entry) const {
    const auto it = std::find(iEntryList.begin(), iEntryList.end(), entry);
    if (it == iEntryList.end()) return nullptr;
    const size_t count = iEntryList.size();
    const size_t start = size_t(it - iEntryList.begin());
    // The index wraps round and the starting entry itself is left out. With 5 entries and a start
    // at 3, the steps 1 to 4 visit 4, 0, 1 and 2. Null comes back when none of them can take the
    // focus.
    for (size_t step = 1; step < count; ++step) {
        QVEntry* candidate = iEntryList[(start + step) % count];
        if (candidate->GetFieldId() == kPictureFieldId || candidate->IsProtected() ||
            candidate->IsHidden() || !InSameEditorWindow(candidate, entry))
            continue;
        if (NimbView* view = candidate->GetFirstFocusView()) return view;
    }
    return nullptr;
}

NimbView* QVEditor::GetPreviousEntryView(QVEntry* entry) const {
    const auto it = std::find(iEntryList.begin(), iEntryList.end(), entry);
    if (it == iEntryList.end()) return nullptr;
    const size_t count = iEntryList.size();
    const size_t start = size_t(it - iEntryList.begin());
    for (size_t step = 1; step < count; ++step) {
        // The count is added before the step is subtracted, because size_t cannot go below zero.
        // With 5 entries and a start at 0, the steps visit 4, 3, 2 and 1.
        QVEntry* candidate = iEntryList[(start + count - step) % count];
        if (candidate->GetFieldId() == kPictureFieldId || candidate->IsProtected() ||
            candidate->IsHidden() || !InSameEditorWindow(candidate, entry))
            continue;
        // Moving backwards enters an entry at its last view, where the forward walk uses the
        // first.
        if (NimbView* view = candidate->GetLastFocusView()) return view;
    }
    return nullptr;
}

// Climbs to the nearest view marked kEditorViewType or, failing that, to a window at the top of
// the chain. The search starts above `view`, so the view itself is never the answer.
NimbView* QVEditor::FindEditorWindowView(NimbView* view) {
    if (!view) return nullptr;
    for (NimbView* up = view->GetSuperview(); up; up = up->GetSuperview()) {
        if (up->GetIdentifier() == kEditorViewType) return up;
        if (!up->GetSuperview() && dynamic_cast<NimbWindow*>(up)) return up;
    }
    return nullptr;
}

bool QVEditor::InSameEditorWindow(NimbView* a, NimbView* b) {
    NimbView* first = FindEditorWindowView(a);
    // The null test matters: two views that both lie outside an editor window would otherwise
    // compare as equal.
    return first && first == FindEditorWindowView(b);
}

// ---- program-wide ----------------------------------------------------------------------------

void QVEditor::SetEditorDelegate(NimbMessageHandler* delegate) { gDelegate = delegate; }

NimbMessageHandler* QVEditor::GetEditorDelegate() { return gDelegate; }

// Returns the former setting, so a caller can switch it for a while and put it back.
bool QVEditor::SetRememberLastDescription(bool remember) {
    const bool was = gRememberLastDescription;
    gRememberLastDescription = remember;
    return was;
}

bool QVEditor::GetRememberLastDescription() { return gRememberLastDescription; }

void QVEditor::FocusFirstHandler() {
    // A view set in iFirstHandler goes first. Otherwise the first entry in list order that is
    // visible, unprotected, not the picture and has a view to focus is taken; if there is none,
    // RestoreFocus gets null and leaves the focus alone.
    NimbView* view = iFirstHandler;
    if (!view) {
        for (QVEntry* entry : iEntryList) {
            if (entry->GetFieldId() == kPictureFieldId || entry->IsHidden() || entry->IsProtected())
                continue;
            view = entry->GetFirstFocusView();
            if (view) break;
        }
    }
    RestoreFocus(view);
}

QVEditorMgr* QVEditor::GetManager() const { return Manager(); }
