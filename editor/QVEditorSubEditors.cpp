/*
 * Attaches sub-editors to an editor, passes editor events on to them and takes them off again.
 * AddSubEditor moves a sub-editor's root view into the Exif page and puts its entries into the
 * editor's own iEntryList, so that whatever walks that list reaches them too. DeleteSubEditors
 * undoes the sharing before it disposes of each sub-editor. The lists hold raw pointers, so an
 * entry has to leave iEntryList before its sub-editor frees it.
 */
#include <algorithm>

#include "editor/QVEditor.h"
#include "editor/QVEditorInternal.h"
#include "editor/QVEntry.h"
#include "editor/QVSubEditor.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbTabView.h"
#include "nimb/gui/NimbWindow.h"

using namespace QVEditorInternal;

// ---- multi-file mode and sub-editors -----------------------------------------------------

void QVEditor::SetMultipleFiles(bool multiple) {
    if (multiple == iMultipleFiles) return;
    iMultipleFiles = multiple;
    UpdateTitles();
    NotifySubEditors(kMsgSubMultipleFiles, false);
}

void QVEditor::AnnounceLoaded() { NimbBroadcaster::GetBroadcaster().Broadcast(kMsgLoaded, this); }

void QVEditor::NotifySubEditors(uint32_t code, bool ask) {
    // A copy: a sub-editor answering may not change whom the others reach.
    const std::vector<QVSubEditor*> subEditors = iSubEditors;
    for (QVSubEditor* subEditor : subEditors) {
        // Both ways drop the answer, so a refusal by one sub-editor does not keep the message from
        // the next.
        if (ask)
            (void)NimbMessage::SendForResult(this, subEditor, code, true);
        else
            (void)NimbMessage::Send(this, subEditor, code);
    }
}

void QVEditor::DeleteSubEditors() {
    while (!iSubEditors.empty()) {
        QVSubEditor* subEditor = iSubEditors.front();
        // Taken out of the list before Dispose runs, so nothing called from there finds a
        // half-freed sub-editor in it.
        iSubEditors.erase(iSubEditors.begin());
        // Its entries leave the editor's list and its undo history with it:
        // the sub-editor frees them, and nothing of the editor may reach them.
        auto detach = [this](QVEntry* entry) {
            if (!entry) return;
            // Compares pointers without touching the entry, so this works for a freed entry as
            // well; the setters below need a live one.
            std::erase(iEntryList, entry);
            if (!entry->IsFreed()) {
                entry->SetEntryMask(nullptr);
                entry->SetEditor(nullptr);
            }
        };
        // The same two sources AddSubEditor gathers from. An entry found in both is detached
        // twice, which changes nothing the second time.
        if (NimbList* entries = subEditor->GetEntryList()) {
            for (int32_t i = 0; i < entries->GetCount(); ++i)
                detach(dynamic_cast<QVEntry*>(entries->GetItem(i)));
        }
        if (NimbView* root = subEditor->GetRootView()) {
            for (NimbView* view : root->GetSubviews()) detach(dynamic_cast<QVEntry*>(view));
        }
        subEditor->SetEditor(nullptr);
        subEditor->Dispose();
    }
}

QVSubEditor* QVEditor::GetSubEditor(int32_t index) const {
    if (index < 0 || index >= GetSubEditorCount()) return nullptr;
    return iSubEditors[size_t(index)];
}

void QVEditor::AddSubEditor(QVSubEditor* subEditor) {
    if (!subEditor) return;
    iSubEditors.push_back(subEditor);
    subEditor->SetEditor(this);

    NimbView* exifArea = nullptr;
    // Without an Exif page, or with an empty one, exifArea stays null: the root view is left where
    // it is, but its entries still join the editor.
    if (iTabView && iTabView->CountPages() > kExifTab) {
        NimbView* page = iTabView->GetPage(kExifTab);
        if (page && !page->GetSubviews().empty()) exifArea = page->GetSubviews().front();
    }
    NimbWindow* window = GetEditorWindow();
    // Choosing pages below can move the focus, so it is noted here and put back at the end.
    NimbView* focus = FocusedViewIn(window);
    if (iTabView && iTabView->CountPages() > kExifTab) iTabView->ChoosePage(kExifTab);
    NimbView* root = subEditor->GetRootView();
    if (exifArea) {
        if (!exifArea->GetSubviews().empty()) exifArea->GetSubviews().front()->Hide();
        if (root && root != exifArea) {
            NimbPtr<NimbView> taken;
            if (NimbView* parent = root->GetSuperview()) taken = parent->RemoveSubview(root);
            if (taken) {
                exifArea->AddSubview(std::move(taken));
            } else if (!root->GetSuperview()) {
                // A root view the sub-editor's module holds at top level.
                if (NimbPtr<NimbObject> object = subEditor->TakeObject(root)) {
                    exifArea->AddSubview(
                        NimbPtr<NimbView>(static_cast<NimbView*>(object.release())));
                }
            }
            root->MoveTo(0, 0);
            const QSize size = exifArea->GetSize();
            root->SetSize(size.width(), size.height());
            root->Show();
        }
    }
    if (NimbList* entries = subEditor->GetEntryList()) {
        for (int32_t i = 0; i < entries->GetCount(); ++i) {
            auto* entry = dynamic_cast<QVEntry*>(entries->GetItem(i));
            // An entry can be both in the list and under the root view; a second copy would make
            // every walk over iEntryList handle it twice.
            if (entry && std::find(iEntryList.begin(), iEntryList.end(), entry) == iEntryList.end())
                iEntryList.push_back(entry);
        }
    }
    if (root) {
        for (NimbView* view : root->GetSubviews()) {
            auto* entry = dynamic_cast<QVEntry*>(view);
            if (entry && std::find(iEntryList.begin(), iEntryList.end(), entry) == iEntryList.end())
                iEntryList.push_back(entry);
        }
    }
    // Ends on the IPTC page whichever page was chosen before the call.
    if (iTabView && iTabView->CountPages() > kIptcTab) iTabView->ChoosePage(kIptcTab);
    RestoreFocus(focus);
}

bool QVEditor::IsIptcRiderShown() const { return !iTabView || iTabView->GetValue() == kIptcTab; }

void QVEditor::ClearUndo() {
    if (!iUndoManager) return;
    // Covers the entries listed at this moment, so one taken off the list earlier is not forgotten
    // here.
    for (QVEntry* entry : iEntryList)
        if (QVEntryModel* model = entry->GetModel()) iUndoManager->ForgetEntry(model);
}
