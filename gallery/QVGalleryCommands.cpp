// The gallery's commands: every code it answers goes to the part that
// answers it; the opening of the selected items stays with the gallery.

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVFolderAssetHandler.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntryControl.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVShell.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryContactSheets.h"
#include "gallery/QVGalleryContextMenu.h"
#include "gallery/QVGalleryFileNotices.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryLayout.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrintMgr.h"

namespace {

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// The commands on the selected items: open, reveal, remake or turn their
// thumbnails (enabled with a selection), and invert the selection.
bool HandleSelectionCommand(QVGallery& gallery, const NimbMessage& message) {
    // Every branch here works on the selection of the gallery's list. A missing list counts as an
    // empty selection, so the commands below answer false to an enable query until there is a list
    // with something selected in it.
    const QVAssetHandler* handler = gallery.GetAssetHandler();
    const bool hasSelection = handler && handler->GetSelectedCount() > 0;
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        case QVEditor::kMsgOpenFile:
            if (query) return hasSelection;
            gallery.OpenSelectedItems();
            return true;
        case QVEditor::kMsgRevealOriginal:
            if (query) return hasSelection;
            gallery.RevealSelectedItems();
            return true;
        case QVEditor::kCmdRecreateThumbnails:
            if (query) return hasSelection;
            gallery.GetThumbnails().RecreateThumbnails();
            return true;
        // Both directions share one path. The argument is 1 for the right turn and 0 for the left,
        // so a further direction would need its own case and not just another label here.
        case QVEditor::kCmdRotateLeft:
        case QVEditor::kCmdRotateRight:
            if (query) return hasSelection;
            gallery.GetThumbnails().RotateThumbnails(
                message.GetCode() == QVEditor::kCmdRotateRight ? 1 : 0);
            return true;
        // Needs no selection, unlike the cases above: the query answers true without looking at
        // hasSelection, since inverting an empty selection is a sensible request too.
        case QVGallery::kCmdInvertSelection:
            if (query) return true;
            gallery.GetSelection().ToggleSelectAll();
            return true;
        default:
            return false;
    }
}

// The recursive button's commands: a folder list takes the subfolders in or
// leaves them out; the toggle turns the button first.
bool HandleRecursive(QVGallery& gallery, const NimbMessage& message) {
    const bool query = message.IsEnableQuery();
    NimbControl* button = gallery.GetRecursiveButton();
    // Only a real kCmdToggleRecursive flips the button. An enable query must leave it alone, and
    // kCmdRecursive comes in with the button's value already the wanted one, so both codes can
    // read that value further down.
    if (message.GetCode() == QVGallery::kCmdToggleRecursive && !query && button) {
        button->SetValue(button->GetValue() ? 0 : 1);
        button->Refresh();
    }
    // Only a folder list has subfolders to take in. The cast also gives null when the gallery has
    // no list at all, and either way the answer is false, which leaves the command disabled.
    auto* folderHandler = dynamic_cast<QVFolderAssetHandler*>(gallery.GetAssetHandler());
    if (!folderHandler) return false;
    if (query) return true;
    // The button is the one source of the setting: value 0, or no button at all, means the
    // subfolders stay out. The setting has to be in place before Refresh works on the list.
    folderHandler->SetIncludeSubfolders(button && button->GetValue() != 0);
    gallery.Refresh(false);
    return true;
}

}  // namespace

// --- commands ---------------------------------------------------------------------

bool QVGallery::HandleMessage(NimbMessage& message) {
    // An enable query only asks whether a command is available. The cases that test this flag
    // return before they act, and a new command that changes something needs the same test.
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        // Answers false even after the redraw, so the sender does not see the message as used up
        // here. The default QColor is Qt's invalid colour, passed in place of a particular one.
        case kCmdBackground:
            if (iGalleryView) {
                iGalleryView->SetBackgroundColor(QColor());
                iGalleryView->Refresh();
            }
            return false;
        case kCmdUpdateAll:
            if (query) return true;
            // The list is updated before its items are walked, so the loop runs over the items
            // that are there now. GetItem may give null, hence the test in the loop.
            if (iHandler) {
                iHandler->Update();
                // A list no scan walks reads its changed pictures again here.
                for (int32_t i = 0; i < iHandler->GetCount(); ++i)
                    if (QVAsset* asset = iHandler->GetItem(i)) {
                        asset->InvalidateInfo();
                        (void)asset->ReadAgainIfChanged(true);
                    }
            }
            if (iFileBrowser) iFileBrowser->RefreshAllRows();
            Redraw(false);
            return true;
        case kCmdCleanUp:
            if (query) return true;
            PurgeRemoved();
            return true;
        // The flag goes down before Dispose, and nothing of the gallery is touched after that
        // call. Keep it the last step before the return.
        case QVAssetMgr::kMsgDeleteLater:
            iDeletePosted = false;
            Dispose();
            return true;
        // The order matters: the list is refreshed first, so the pending files are looked for in
        // the new list and not in the old one. iUpdatePosted stays set until both steps are done.
        case kMsgDelayedUpdate:
            Refresh(true);
            iSelection->ApplyPendingFiles();
            iUpdatePosted = false;
            return true;
        // Here the flag goes down before the work, unlike in the delayed update above. The pending
        // folder is handed over by move, so iPendingFolder must not be read afterwards until it is
        // set again; without one the message does nothing.
        case kMsgSwitchFolder:
            iFolderSwitchPosted = false;
            if (iPendingFolder) ShowFolder(std::move(iPendingFolder));
            return false;
        // The whole message is passed on, not just the query flag, because the layout has to tell
        // the four codes apart.
        case kCmdFavorites:
        case kCmdToggleBrowser:
        case kCmdShowBrowser:
        case QVFileBrowserViewHandler::kMsgIsVisible:
            return iLayout->HandlePaneCommand(message);
        case QVAsset::kMsgFileChanged:
        case QVAsset::kMsgFileReadAgain:
        case QVBroadcastModifiedFiles::kMsgCopied:
        case QVBroadcastModifiedFiles::kMsgDeleted:
        case QVBroadcastModifiedFiles::kMsgMoved:
        case QVBroadcastModifiedFiles::kMsgRenamed:
            return QVGalleryFileNotices::Route(*this, message);
        // These codes are listed a second time in HandleSelectionCommand, whose default answers
        // false. A new selection command has to be added in both places.
        case QVEditor::kMsgOpenFile:
        case QVEditor::kMsgRevealOriginal:
        case QVEditor::kCmdRecreateThumbnails:
        case QVEditor::kCmdRotateLeft:
        case QVEditor::kCmdRotateRight:
        case kCmdInvertSelection:
            return HandleSelectionCommand(*this, message);
        // The list knows its own sort orders and answers the enable query as well. Without a list
        // the answer is false, and the sort commands are disabled.
        case QVAssetHandler::kCmdSortCreated:
        case QVAssetHandler::kCmdSortCaption:
        case QVAssetHandler::kCmdSortModified:
        case QVAssetHandler::kCmdSortName:
        case QVAssetHandler::kCmdSortSize:
        case QVAssetHandler::kCmdSortType:
            return iHandler && iHandler->HandleMessage(message);
        case kCmdRefresh:
            // The pane too: a folder system without change events shows what is there now.
            if (iFileBrowser) iFileBrowser->RefreshAllRows();
            Refresh(false);
            return true;
        // Available only with both a window and a shown folder. A query gets the same answer as
        // the real message but leaves the window's targets unchanged.
        case QVPopupWindow::kMsgFillTargets:
            if (iWindow && GetShownFolder()) {
                if (!query) iWindow->SetTargetsFromFile(*GetShownFolder());
                return true;
            }
            return false;
        case QVEditorWin::kMsgContextMenu:
            if (query) return true;
            return FillContextMenu(message);
        case kCmdScroll:
            return iGrid->HandleSliderCommand(query);
        case kCmdToggleRecursive:
        case kCmdRecursive:
            return HandleRecursive(*this, message);
        case QVFileBrowserViewHandler::kMsgSelectionChanged:
            if (query) return true;
            ShowBrowserSelection();
            return true;
        case QVGalleryWin::kCmdSelectAll:
            return MsgSelectAll(query);
        case QVPrintMgr::kCmdPrint:
            return MsgPrint(query);
        // The print manager's questions during a job. They reach the gallery because PrintSheets
        // names it as the module to print, and outside a job HandleRequest turns them down.
        case QVPrintMgr::kMsgTitle:
        case QVPrintMgr::kMsgCount:
        case QVPrintMgr::kMsgRect:
            return iContactSheets->HandleRequest(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

// Enabled without a look at the list; whether anything was selected is told only by the result of
// the real command.
bool QVGallery::MsgSelectAll(bool query) {
    if (query) return true;
    return iSelection->SelectAll();
}

// --- opening items ------------------------------------------------------------------------

void QVGallery::OpenEditorFor(QVAsset* asset) {
    if (!iHandler || !asset) return;
    // The marked images are what the editor steps through.
    iHandler->MakeCurrent();
    // With an editor manager the work ends here, whatever ShowEditorFor answers. BroadcastEdited
    // is only the way out when there is no manager to show an editor.
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) {
        (void)editors->ShowEditorFor(iHandler, asset, true, false);
        return;
    }
    iHandler->BroadcastEdited();
}

// Removed items and folders are sifted out first, and the number of pictures left decides the way.
// A selection of one folder and one picture therefore leaves one picture, which opens in the
// ordinary editor and not in the shared one.
void QVGallery::OpenSelection() {
    const std::vector<QVAsset*> selected = iSelection->CollectSelected();
    std::vector<QVAsset*> images;
    for (QVAsset* asset : selected)
        if (!asset->IsRemoved() && !asset->IsFolder()) images.push_back(asset);
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    if (images.size() == 1) {
        OpenEditorFor(images.front());
        return;
    }
    // The shared editor needs both managers. Without one of them only the first picture is opened,
    // and an empty selection does nothing.
    if (!editors || !descriptions) {
        if (!images.empty()) OpenEditorFor(images.front());
        return;
    }
    // Several pictures, or none, share one editor on a temporary copy of the
    // multi-edit description; its save writes into each of them (none: the
    // user fills a description to apply later).
    QVClipboard* multi = descriptions->GetMultiEditClipboard();
    // This function holds a reference to the copy and has to release it on each way out from here
    // on: after a failed Init as well as at the end.
    QVClipboard* copy = descriptions->NewTempClipboard(multi);
    if (!copy) return;
    auto made = MakeNimb<QVAssetHandler>();
    if (made->Init() != kNoErr) {
        copy->Release();
        return;
    }
    // Until Init has succeeded the smart pointer would delete the list on return. From here the
    // list lives by its reference count, and this Retain is paired with the Release at the end.
    QVAssetHandler* handler = made.release();
    handler->Retain();
    for (QVAsset* asset : images) handler->AddAsset(asset);
    // Every field starts as an empty plain text: nothing is inserted that
    // the user did not type.
    for (int32_t i = 0; i < editors->GetDefinitionCount(false); ++i) {
        const QVEntryControl* definition = editors->GetDefinitionAt(i, false);
        // The picture field is left out, so the loop never blanks its entry. A missing definition
        // is skipped as well.
        if (!definition || definition->GetId() == QVEditorMgr::kPictureFieldId) continue;
        QVClipboard::Entry entry;
        int32_t record = -1, dataset = -1;
        definition->GetRecordAndDataset(record, dataset);
        (void)copy->FindEntry(record, dataset, entry);
        // Only the kind and the text are overwritten. Whatever else FindEntry put into the entry
        // goes back unchanged with PutEntry.
        entry.kind = 0;
        entry.text.clear();
        (void)copy->PutEntry(entry);
    }
    // The editor may be null. The two releases below stand outside this block so that they run in
    // that case too.
    if (QVEditor* editor = editors->EditDescription(copy)) {
        editor->SetMultipleFiles(true);
        editor->SetHandlerViewer(true);
        editor->SetAssetHandler(handler);
    }
    // The editor holds what it keeps.
    (void)handler->Release();
    copy->Release();
}

// Opens the items outside the program, while OpenSelection leads to the editor. One refused item
// does not stop the rest: refusals are gathered and reported together after the loop. Items
// without a file and removed ones are passed over silently.
void QVGallery::OpenSelectedItems() {
    const std::vector<QVAsset*> selected = iSelection->CollectSelected();
    QStringList refused;
    for (QVAsset* asset : selected) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        // The result of opening a folder is dropped, so the list of refusals names only items that
        // are not folders.
        if (asset->IsFolder()) {
            (void)OpenFolderCopy(*file);
            continue;
        }
        // The shell refuses programs and desktop entries: opening a picture's
        // neighbour never runs code.
        if (const NimbErr err = OpenWithShell(file); err != kNoErr)
            refused << FailedItemText(file->GetName(), err, OpenRefusalText(err));
    }
    (void)ReportFailureList(Localized("$$$/QVGallery_CannotOpen=These items could not be opened:"),
                            refused);
}

// A folder is opened itself, while for a file the folder around it is opened. Failures are not
// reported here, in contrast to OpenSelectedItems.
void QVGallery::RevealSelectedItems() {
    for (QVAsset* asset : iSelection->CollectSelected()) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        if (asset->IsFolder())
            (void)OpenWithShell(file);
        else
            (void)OpenContainingFolder(file);
    }
}

// --- context menu ---------------------------------------------------------------------------

bool QVGallery::FillContextMenu(NimbMessage& message) {
    // Both ways to the menu end in the same Build: Fill takes the menu out of the message and
    // calls it, BuildContextMenu is given the menu directly.
    return QVGalleryContextMenu::Fill(*this, message);
}

void QVGallery::BuildContextMenu(NimbMenu& menu) { QVGalleryContextMenu::Build(*this, menu); }

// --- printing -------------------------------------------------------------------------------

bool QVGallery::MsgPrint(bool query) { return iContactSheets->Print(query); }
// True from the moment PrintSheets changes the grid's shape until it puts the screen's shape back.
bool QVGallery::IsPrinting() const { return iGrid->IsPrinting(); }
