// The thesaurus module's search chapter and selection dialog: placing the
// search panel, opening the dialog, the apply items of their menus, and
// telling both what leaves the tree.

#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppServices.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusReceiver.h"
#include "thesaurus/QVThesaurusSearchHandler.h"
#include "thesaurus/QVThesaurusSelectionDialog.h"

namespace {

// Frees a handler the module holds in its object list.
template <class T>
void Free(NimbModule& module, T*& handler) {
    if (!handler) return;
    NimbPtr<NimbObject> owned = module.TakeObject(handler);
    handler = nullptr;
    owned.reset();
}

}  // namespace

void QVThesaurus2::AddSearchPanel() {
    if (iSearchHandler) return;
    // The search comes with the Find & Replace module; until it is there the
    // chapter shows its note.
    QVAppServices* app = QVAppServices::Get();
    if (!app || !(app->GetModuleFlags() & kFindReplaceModule) || !iSearchChapterView) {
        if (iSearchNote) iSearchNote->Show();
        return;
    }
    NimbPtr<NimbModule> loaded = NimbModule::Load(QVThesaurusSearchHandler::kModuleName,
                                                  QVThesaurusSearchHandler::kModuleCode);
    auto* handler = loaded ? loaded->FindObject<QVThesaurusSearchHandler>() : nullptr;
    NimbView* panel = handler ? handler->GetAllContainingView() : nullptr;
    if (!panel) {
        if (iSearchNote) iSearchNote->Show();
        return;
    }
    // The panel leaves the resource's window (freed with the loaded module)
    // for the search chapter; the handler becomes the module's.
    NimbPtr<NimbView> view =
        panel->GetSuperview() ? panel->GetSuperview()->RemoveSubview(panel) : nullptr;
    if (!view) return;
    AdoptObject(loaded->TakeObject(handler));
    iSearchHandler = handler;
    iSearchHandler->SetThesaurus(this);
    loaded.reset();
    if (iSearchNote) iSearchNote->Hide();
    view->SetFrame(QRect(QPoint(0, 0), iSearchChapterView->GetSize()));
    view->SetAutoResize(true, true);
    iSearchChapterView->AddSubview(std::move(view));
}

QVThesaurusSelectionDialog* QVThesaurus2::CreateSelectionDialog() {
    if (iSelectionDialog) return iSelectionDialog;
    NimbPtr<NimbModule> loaded = NimbModule::Load(QVThesaurusSelectionDialog::kModuleName,
                                                  QVThesaurusSelectionDialog::kModuleCode);
    auto* dialog = loaded ? loaded->FindObject<QVThesaurusSelectionDialog>() : nullptr;
    NimbWindow* window = dialog ? dialog->GetDialogWindow() : nullptr;
    if (!window) return nullptr;
    // The dialog and its window become the module's; commands the dialog
    // does not take go on to the module.
    AdoptObject(loaded->TakeObject(dialog));
    AdoptObject(loaded->TakeObject(window));
    iSelectionDialog = dialog;
    iSelectionDialog->SetThesaurus(this);
    iSelectionDialog->SetNextHandler(this);
    return iSelectionDialog;
}

void QVThesaurus2::ShowSelectionDialog(std::vector<QVThesaurusObj*> entries) {
    QVThesaurusSelectionDialog* dialog = CreateSelectionDialog();
    if (!dialog) return;
    dialog->SetEntries(std::move(entries));
    if (NimbWindow* window = dialog->GetDialogWindow()) {
        window->Show();
        window->BringToFront();
    }
}

void QVThesaurus2::FreeSearchAndDialog() {
    // Both hold entries of the tree and views of the windows: they go first.
    Free(*this, iSearchHandler);
    if (iSelectionDialog) {
        NimbWindow* window = iSelectionDialog->GetDialogWindow();
        Free(*this, iSelectionDialog);
        if (window) {
            NimbPtr<NimbObject> owned = TakeObject(window);
            owned.reset();
        }
    }
}

bool QVThesaurus2::HandleSearchCommand(NimbMessage& message) {
    if (message.GetCode() != kCmdSelectionDialog) return false;
    if (message.IsEnableQuery()) return CanApply();
    QVThesaurusObj* selected = GetSelectedEntry();
    ShowSelectionDialog(selected && !selected->IsRoot() ? std::vector<QVThesaurusObj*>{selected}
                                                        : std::vector<QVThesaurusObj*>());
    return true;
}

bool QVThesaurus2::AddApplyMenuItems(NimbMenu& menu, NimbMessageHandler* target) {
    bool more = false;
    for (const auto& [text, code] : ApplyMenuItems()) {
        const bool plain = code == kCmdApply;
        if (!plain && code != kCmdApplyWithPath && code != kCmdApplyWithChildren &&
            code != kCmdApplyWithSynonyms && code != kCmdSelectionDialog)
            continue;
        if (!NimbMessage::SendForResult(this, target, code, true)) continue;
        (void)menu.AppendItem(text, code, target);
        more = more || !plain;
    }
    return more;
}

// ---- Where applied texts go ----

bool QVThesaurus2::SendToReceiver(NimbMessage& message) {
    if (iReceiver) return iReceiver->Send(message);
    NimbApplication* app = NimbApplication::GetApplication();
    return app && app->SendToTarget(message);
}

bool QVThesaurus2::IsOwnHandler(const NimbMessageHandler* handler) const {
    if (!handler) return false;
    if (handler == this || handler == iSearchHandler || handler == iSelectionDialog) return true;
    auto* view = dynamic_cast<NimbView*>(const_cast<NimbMessageHandler*>(handler));
    const NimbWindow* window = view ? view->GetWindow() : nullptr;
    return window && (window == iWindow || window == iChooseKeywordsWindow ||
                      (iSelectionDialog && window == iSelectionDialog->GetDialogWindow()));
}

// ---- Tree changes ----

void QVThesaurus2::EntryRemoving(QVThesaurusObj& entry) {
    for (const QVThesaurusObj* up = iApplyEntry; up; up = up->GetParent())
        if (up == &entry) iApplyEntry = nullptr;
    if (iSearchHandler) iSearchHandler->EntryRemoving(entry);
    if (iSelectionDialog) iSelectionDialog->EntryRemoving(entry);
}

void QVThesaurus2::ChildrenReordered(QVThesaurusObj& entry) {
    if (iSearchHandler) iSearchHandler->ChildrenReordered(entry);
    if (iSelectionDialog) iSelectionDialog->ChildrenReordered(entry);
}
