// The thesaurus module's editing commands on the selected entry.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusBinary.h"

// Carries out editing commands on the selected thesaurus entry and keeps the browser and edit
// fields in step with the tree. A message enters through HandleEditCommand, which hands the
// browser's rename and delete to HandleBrowserEdit and checks the other commands with
// QueryEditCommand before running one editing method. The editing methods test the selection and
// CanEdit() again, so they also hold when called directly. Changes to the tree's shape end in a
// new selection, while a changed title only needs a refresh. When iApplyEntry names the entry
// being removed, it is cleared before the removal.
QString QVThesaurus2::SynonymSeparator() {
    const QString separator = QVAppGlobals::GetInstance()->GetSynonymSeparator();
    return separator.isEmpty() ? QStringLiteral(", ") : separator;
}

// A purely local thesaurus needs no lock; with the thesaurus folder in use, the lock must be held.
bool QVThesaurus2::LockAllows() const {
    return !QVAppGlobals::GetInstance()->GetUseThesaurusFolder() || IsLockHeld();
}

// The root may receive new or pasted children and have them sorted, but it cannot itself be
// renamed, deleted, copied or cut.
bool QVThesaurus2::QueryEditCommand(uint32_t code) const {
    QVThesaurusObj* selected = GetSelectedEntry();
    const bool entry = selected && !selected->IsRoot();
    if (!CanEdit()) return false;
    switch (code) {
        case kCmdNewEntry:
            // A child sits one level below its parent, so a parent at kMaxDepth - 1 still
            // qualifies and one at kMaxDepth does not.
            return selected && selected->GetDepth() < QVThesaurusObj::kMaxDepth;
        case kCmdPasteEntry:
            // The clipboard is not examined here; MsgPaste checks its format and returns false
            // when it does not fit.
            return selected != nullptr;
        case kCmdAddEntryFromTitle:
            return selected && selected->GetDepth() < QVThesaurusObj::kMaxDepth && iTextField &&
                   !iTextField->GetText().isEmpty();
        case kCmdDeleteEntry:
        case kCmdUpdateEntry:
        case kCmdCopyEntry:
        case kCmdCutEntry:
            return entry;
        case kCmdRenameEntry:
            return entry && iTextField && iTextField->GetText() != selected->GetTitle();
        case kCmdSetSynonyms:
            // The stored synonyms are joined with the same separator UpdateEditFields uses, so an
            // untouched field compares equal and the command stays off.
            return entry && iSynonymsTextField &&
                   iSynonymsTextField->GetText() != selected->GetSynonymsText(SynonymSeparator());
        case kCmdSortUp:
        case kCmdSortDown:
        case kCmdRecursiveSort:
            return selected && selected->CountChildren() > 0;
        default:
            return false;
    }
}

bool QVThesaurus2::HandleBrowserEdit(NimbMessage& message) {
    QVThesaurusObj* entry = BrowserSubject(message.GetSender());
    // Renaming and deleting from the browser follow the lock rule like
    // every other edit: the shared thesaurus changes only under its lock.
    const bool enabled = CanEdit() && entry && !entry->IsRoot();
    if (message.IsEnableQuery()) return enabled;
    // A disabled request counts as handled, so it goes no further and changes nothing.
    if (!enabled) return true;
    const bool fromBrowser = iThesaurusView && message.GetSender() == iThesaurusView;
    if (message.GetCode() == QVBrowserView::kMsgDelete) {
        if (!fromBrowser) {
            RemoveSelectedEntry();
            return true;
        }
        // One of several items the browser names and then repairs its
        // selection for: the tree changes, the browser refills after.
        if (iApplyEntry == entry) iApplyEntry = nullptr;
        entry->GetParent()->RemoveChild(entry);
        return true;
    }
    // The new title comes from the browser view's cell, so a rename sent by anything else is taken
    // as handled without a change.
    if (!fromBrowser) return true;
    if (entry->GetTitle() != iThesaurusView->GetCellTextRef())
        entry->SetTitle(iThesaurusView->GetCellTextRef());
    UpdateEditFields();
    return true;
}

// For an enable query the result is the enabled state; for a command it tells whether the code was
// recognised, even if nothing was done.
bool QVThesaurus2::HandleEditCommand(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    if (code == QVBrowserView::kMsgDelete || code == QVBrowserView::kMsgRename)
        return HandleBrowserEdit(message);
    // Unknown codes must leave here: past this point a command that is not enabled is reported as
    // handled.
    switch (code) {
        case kCmdNewEntry:
        case kCmdAddEntryFromTitle:
        case kCmdDeleteEntry:
        case kCmdUpdateEntry:
        case kCmdRenameEntry:
        case kCmdSetSynonyms:
        case kCmdCopyEntry:
        case kCmdCutEntry:
        case kCmdPasteEntry:
        case kCmdSortUp:
        case kCmdSortDown:
        case kCmdRecursiveSort:
            break;
        default:
            return false;
    }
    const bool enabled = QueryEditCommand(code);
    if (message.IsEnableQuery() || !enabled) return message.IsEnableQuery() ? enabled : true;
    // QueryEditCommand has already ensured a selection, and the text field each case needs, except
    // for kCmdUpdateEntry, which therefore tests its widgets itself.
    switch (code) {
        case kCmdNewEntry:
            AddEntryFromTitle(NimbLocalizer::Localize("$$$/QVThesaurus_NewItemName=untitled"));
            break;
        case kCmdAddEntryFromTitle:
            AddEntryFromTitle(iTextField->GetText());
            break;
        case kCmdDeleteEntry:
            DeleteSelectedEntry();
            break;
        case kCmdUpdateEntry:
            UpdateSelectedEntry(iTextField ? iTextField->GetText() : GetSelectedEntry()->GetTitle(),
                                iDisableButton && iDisableButton->IsChecked());
            break;
        case kCmdRenameEntry:
            RenameSelectedEntry(iTextField->GetText());
            break;
        case kCmdSetSynonyms:
            ApplySynonymsField(iSynonymsTextField->GetText());
            break;
        case kCmdCopyEntry:
            (void)MsgCopy();
            break;
        case kCmdCutEntry:
            (void)MsgCut();
            break;
        case kCmdPasteEntry:
            (void)MsgPaste();
            break;
        case kCmdSortUp:
        case kCmdSortDown:
            SortSelectedEntry(code == kCmdSortUp);
            break;
        // kCmdRecursiveSort ends here without touching the tree; SortSelectedEntry asks
        // IsRecursiveSort() when a sort runs.
        default:
            break;
    }
    return true;
}

void QVThesaurus2::SelectAfterChange(QVThesaurusObj* entry) {
    // Selecting refills the browser's columns from the changed tree.
    SelectEntry(entry);
}

void QVThesaurus2::AddEntryFromTitle(const QString& title) {
    QVThesaurusObj* parent = GetSelectedEntry();
    // No deeper than the files can hold.
    if (!parent || !CanEdit() || parent->GetDepth() >= QVThesaurusObj::kMaxDepth) return;
    // The new child becomes the selection and so the parent of the next addition: with A selected,
    // adding B and then C gives C under B, not beside it.
    SelectAfterChange(parent->AddNewChild(title));
}

void QVThesaurus2::DeleteSelectedEntry() {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->IsRoot() || !CanEdit()) return;
    QVThesaurusObj* parent = entry->GetParent();
    // The position has to be read before the removal, while the entry is still among the children.
    const int index = parent->IndexOfChild(entry);
    if (iApplyEntry == entry) iApplyEntry = nullptr;
    parent->RemoveChild(entry);
    // The sibling that took its place, else the new last one, else the parent.
    const int remaining = parent->CountChildren();
    // With three children, deleting index 1 leaves two and selects the former third, now at 1;
    // deleting index 2 selects index 1; deleting an only child selects the parent.
    QVThesaurusObj* next = parent;
    if (index < remaining)
        next = parent->GetChild(index);
    else if (remaining > 0)
        next = parent->GetChild(remaining - 1);
    SelectAfterChange(next);
}

void QVThesaurus2::UpdateSelectedEntry(const QString& title, bool disabled) {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->IsRoot() || !CanEdit()) return;
    entry->SetTitle(title);
    entry->SetDisabled(disabled);
    RefreshView();
}

void QVThesaurus2::ApplySynonymsField(const QString& text) {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->IsRoot() || !CanEdit()) return;
    entry->SetSynonymsText(text, SynonymSeparator());
}

void QVThesaurus2::SortSelectedEntry(bool ascending) {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->CountChildren() == 0 || !CanEdit()) return;
    entry->SortChildren(ascending, IsRecursiveSort());
    SelectAfterChange(entry);
}

// Unlike DeleteSelectedEntry, this moves the selection to the parent even when siblings remain.
void QVThesaurus2::RemoveSelectedEntry() {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->IsRoot() || !CanEdit()) return;
    if (iApplyEntry == entry) iApplyEntry = nullptr;
    QVThesaurusObj* parent = entry->GetParent();
    parent->RemoveChild(entry);
    SelectAfterChange(parent);
}

void QVThesaurus2::RenameSelectedEntry(const QString& title) {
    QVThesaurusObj* entry = GetSelectedEntry();
    if (!entry || entry->IsRoot() || !CanEdit() || entry->GetTitle() == title) return;
    entry->SetTitle(title);
    RefreshView();
    UpdateEditFields();
}

bool QVThesaurus2::MsgCopy() {
    QVThesaurusObj* entry = GetSelectedEntry();
    // Copying follows the editing rule too: without CanEdit() the clipboard keeps what it had.
    if (!entry || entry->IsRoot() || !CanEdit()) return false;
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(kClipboardType), QVThesaurusBinary::Write(*entry, iOtherRecords));
    // The clipboard takes ownership of the data, hence the release().
    QApplication::clipboard()->setMimeData(data.release());
    return true;
}

bool QVThesaurus2::MsgCut() {
    // The entry is deleted only after a successful copy, so a refused one loses nothing.
    if (!MsgCopy()) return false;
    DeleteSelectedEntry();
    return true;
}

bool QVThesaurus2::MsgPaste() {
    QVThesaurusObj* target = GetSelectedEntry();
    if (!target || !CanEdit()) return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QLatin1String(kClipboardType))) return false;
    // Pasted entries are appended, so this count is the index of the first one: with 3 children
    // before, it lands at index 3 and is selected below.
    const int before = target->CountChildren();
    // The pasted data's own file-level records are not this thesaurus's.
    std::vector<QVThesaurusRecord> pastedRecords;
    const NimbErr err =
        QVThesaurusBinary::Read(data->data(QLatin1String(kClipboardType)), *target, pastedRecords);
    // Only this failure is told to the user; the others just return false.
    if (err == kErrTooLarge)
        TellTooDeep(NimbLocalizer::Localize("$$$/QVThesaurus2/Clipboard=the clipboard"));
    if (err != kNoErr) return false;
    if (target->CountChildren() > before)
        SelectAfterChange(target->GetChild(before));
    else
        RefreshView();
    return true;
}

// With nothing or the root selected, both text fields are emptied but the check box keeps its
// state. Widgets already showing the right value are not written again.
void QVThesaurus2::UpdateEditFields() {
    QVThesaurusObj* entry = GetSelectedEntry();
    const bool shown = entry && !entry->IsRoot();
    const QString title = shown ? entry->GetTitle() : QString();
    const QString synonyms = shown ? entry->GetSynonymsText(SynonymSeparator()) : QString();
    if (iTextField && iTextField->GetText() != title) iTextField->SetText(title);
    if (iSynonymsTextField && iSynonymsTextField->GetText() != synonyms)
        iSynonymsTextField->SetText(synonyms);
    if (iDisableButton && shown && iDisableButton->IsChecked() != entry->IsDisabled())
        iDisableButton->SetChecked(entry->IsDisabled());
}

// Widgets do not follow CanEdit() by themselves, so this must run again whenever loading or the
// lock changes its answer.
void QVThesaurus2::UpdateEditEnabling() {
    const bool editable = CanEdit();
    if (iTextField) iTextField->SetEnabled(editable);
    if (iSynonymsTextField) iSynonymsTextField->SetEnabled(editable);
    if (iRecursiveButton) iRecursiveButton->SetEnabled(editable);
    if (iDisableButton) iDisableButton->SetEnabled(editable);
    if (iThesaurusView) iThesaurusView->SetRenameAllowed(editable);
}
