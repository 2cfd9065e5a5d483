/*
 * Builds the tick list of texts for a set of thesaurus entries and hands the ticked ones on.
 * Whenever the entries, the layout box or the tree change, the rows are thrown away and made
 * again: the old rows' infos are harvested with their ticks, then matched against the new rows, so
 * iEntries plus the harvested infos are all that a rebuild carries over. While rows are shown, the
 * live tick is in the tree item, not in the info. Applying sends a command to the module and then
 * closes the window.
 */
#include "thesaurus/QVThesaurusSelectionDialog.h"

#include <QFont>
#include <QTreeWidget>
#include <algorithm>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbWindow.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusObj.h"

NIMB_DEFINE_CLASS(QVThesaurusSelectionDialog, NimbFinderViewHandler)

namespace {

using Info = QVThesaurusSelectionInfo;

// The tick column is as wide as its boxes need (and the branches of the
// structured layout).
constexpr int kTickColumnWidth = 56;

NimbPrefSpace* Prefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

// An entry counts as within itself, so the subtree's top is matched too. A null subtree contains
// nothing, which lets a plain Rebuild filter nothing out; a null entry, as folder infos have, lies
// in no subtree.
bool IsWithin(const QVThesaurusObj* entry, const QVThesaurusObj* subtree) {
    if (!subtree) return false;
    for (; entry; entry = entry->GetParent())
        if (entry == subtree) return true;
    return false;
}

QString FolderLabel(Info::Kind kind) {
    switch (kind) {
        case Info::kKindEntry:
            return NimbLocalizer::Localize(
                "$$$/QVThesaurusSelectionDialogSelectedFolderName=Selected");
        case Info::kKindPath:
            return NimbLocalizer::Localize("$$$/QVThesaurusSelectionDialogPathFolderName=Path");
        case Info::kKindChild:
            return NimbLocalizer::Localize(
                "$$$/QVThesaurusSelectionDialogChildrenFolderName=Children");
        case Info::kKindSynonym:
            return NimbLocalizer::Localize(
                "$$$/QVThesaurusSelectionDialogSynonymsFolderName=Synonyms");
    }
    return {};
}

}  // namespace

QVThesaurusSelectionDialog::QVThesaurusSelectionDialog() = default;
QVThesaurusSelectionDialog::~QVThesaurusSelectionDialog() { FreeMembersOnce(); }

NimbErr QVThesaurusSelectionDialog::InitFromStream(NimbObjStream& stream) {
    // The base class reads its own members first, so the references below start at the right place
    // in the stream.
    if (const NimbErr err = NimbFinderViewHandler::InitFromStream(stream); err != kNoErr)
        return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbView>("iAllContainingView", iAllContainingView);
    (void)stream.ReadReferenceAs<NimbCheckBox>("iStructueredButton", iStructueredButton);
    (void)stream.ReadReferenceAs<NimbWindow>("iDialogWindow", iDialogWindow);
    (void)stream.ReadReferenceAs<NimbCheckBox>("iCheckAll", iCheckAll);
    // The single reads drop their results; a failure among them is reported here through the
    // stream's own error.
    return stream.GetError();
}

NimbErr QVThesaurusSelectionDialog::FinishCreate() {
    if (const NimbErr err = NimbFinderViewHandler::FinishCreate(); err != kNoErr) return err;
    if (iFinderView) {
        iFinderView->SetHandler(this);
        if (QTreeWidget* tree = iFinderView->GetTree())
            tree->setColumnWidth(kColumnTick, kTickColumnWidth);
    }
    // The window's buttons and boxes send their commands here first.
    if (iDialogWindow) iDialogWindow->SetNextHandler(this);
    // Needs the box pointers, and comes before any entries are set, so the first rows are already
    // built with the stored layout and tick default.
    ReadPrefs();
    return kNoErr;
}

void QVThesaurusSelectionDialog::FreeMembers() {
    // Detaches only where this object is still the registered handler, so one installed later by
    // someone else stays in place.
    if (iFinderView && iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    if (iDialogWindow && iDialogWindow->GetNextHandler() == this)
        iDialogWindow->SetNextHandler(nullptr);
    iFinderView = nullptr;
    iAllContainingView = nullptr;
    iStructueredButton = nullptr;
    iDialogWindow = nullptr;
    iCheckAll = nullptr;
    iThesaurus = nullptr;
    iEntries.clear();
    NimbFinderViewHandler::FreeMembers();
}

bool QVThesaurusSelectionDialog::HandleMessage(NimbMessage& message) {
    // An enable query asks only whether the command is available: the cases below answer it
    // without acting.
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        case kCmdApply:
            if (!query) Apply();
            return true;
        case kCmdCancel:
            // Closes without sending anything to the module. The rows and their ticks stay as they
            // are.
            if (!query && iDialogWindow) iDialogWindow->Close();
            return true;
        case kCmdInvertSelection:
            if (!query) InvertSelection();
            return true;
        case kCmdStructured:
            // The layout is taken from the box itself during the rebuild, not from the message.
            // Unlike the other commands this one answers false.
            if (!query) Rebuild();
            return false;
        default:
            return NimbFinderViewHandler::HandleMessage(message);
    }
}

// ---- Entries and rows ----

void QVThesaurusSelectionDialog::SetEntries(std::vector<QVThesaurusObj*> entries) {
    // The rebuild dereferences each listed entry without a test, so nulls must be gone before the
    // list is stored.
    std::erase(entries, nullptr);
    iEntries = std::move(entries);
    Rebuild();
}

void QVThesaurusSelectionDialog::SetEntry(QVThesaurusObj* entry) {
    // A null entry gives an empty list, which clears the rows.
    SetEntries(entry ? std::vector<QVThesaurusObj*>{entry} : std::vector<QVThesaurusObj*>());
}

void QVThesaurusSelectionDialog::Rebuild() { RebuildWithout(nullptr); }

void QVThesaurusSelectionDialog::RebuildWithout(const QVThesaurusObj* leaving) {
    if (!iFinderView) return;
    NimbFinderItem* root = iFinderView->MakeRoot();
    // The root's info only fills the slot: harvesting, collecting and inverting all start at the
    // root's children and never look at it.
    if (!root->GetData()) root->SetData(MakeNimb<Info>().release(), true);
    Info::ReuseList reuse;
    // Must come before the rows are deleted: they own their infos, and the ticks would be lost
    // with them.
    HarvestRowInfos(*root, reuse);
    root->DeleteAllChildren();

    // Indexed by Kind, 0 to 3. In the flat layout all four slots are the root; the structured
    // layout replaces slots 1 to 3, so the rows of the entries themselves (slot 0) stay directly
    // under the root.
    NimbFinderItem* folders[4] = {root, root, root, root};
    if (iStructueredButton && iStructueredButton->IsChecked()) {
        for (Info::Kind kind : {Info::kKindPath, Info::kKindChild, Info::kKindSynonym}) {
            auto info = MakeNimb<Info>();
            info->Set(nullptr, kind, true, -1);
            folders[kind] = CreateRow(*root, std::move(info));
        }
    }
    auto add = [&](QVThesaurusObj* entry, Info::Kind kind, int32_t synonymIndex) {
        // Checked for each row, not just for each listed entry: a child of a remaining entry may
        // be the one that is leaving.
        if (IsWithin(entry, leaving)) return;
        (void)CreateRow(*folders[kind],
                        Info::FindOrCreate(reuse, entry, kind, false, synonymIndex));
    };
    auto addSynonyms = [&](QVThesaurusObj* entry) {
        for (int32_t i = 0; i < entry->CountSynonyms(); ++i) add(entry, Info::kKindSynonym, i);
    };
    for (QVThesaurusObj* entry : iEntries) {
        if (IsWithin(entry, leaving)) continue;
        // Nearest ancestor first, without the tree's root. For root > A > B > C, entry C gives B,
        // then A.
        std::vector<QVThesaurusObj*> ancestors;
        for (QVThesaurusObj* up = entry->GetParent(); up && !up->IsRoot(); up = up->GetParent())
            ancestors.push_back(up);
        add(entry, Info::kKindEntry, -1);
        for (QVThesaurusObj* ancestor : ancestors) add(ancestor, Info::kKindPath, -1);
        for (int i = 0; i < entry->CountChildren(); ++i)
            add(entry->GetChild(i), Info::kKindChild, -1);
        // Synonyms come after all titles of this entry's group, in the same order as the titles:
        // the entry's, its ancestors', its children's. Two listed entries with a common ancestor
        // each add a row for it.
        addSynonyms(entry);
        for (QVThesaurusObj* ancestor : ancestors) addSynonyms(ancestor);
        for (int i = 0; i < entry->CountChildren(); ++i) addSynonyms(entry->GetChild(i));
    }
    // What is left in `reuse` belonged to rows that are not shown any more.
    reuse.clear();
    ExpandAll();
}

NimbFinderItem* QVThesaurusSelectionDialog::CreateRow(NimbFinderItem& parent,
                                                      NimbPtr<QVThesaurusSelectionInfo> info) {
    // The info is only read up to the point where it is released to the row, which then owns it;
    // the parent in turn takes over the row.
    auto row = MakeNimb<NimbFinderItem>();
    QTreeWidgetItem* item = row->GetTreeItem();
    if (info->IsFolder()) {
        row->SetOption(NimbFinderItem::kOptionExpandable);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        QFont font = item->font(kColumnText);
        font.setBold(true);
        item->setFont(kColumnText, font);
    } else {
        const int32_t state = info->GetRowState();
        // "Never shown" is -1, which has every bit set, so it must be tested before the mask: -1 &
        // 1 would read as ticked. Otherwise state 3 (ticked and open) gives a tick and state 2
        // (open only) gives none.
        const bool ticked = state == Info::kStateNeverShown ? iCheckAll && iCheckAll->IsChecked()
                                                            : (state & Info::kStateTicked) != 0;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(kColumnTick, ticked ? Qt::Checked : Qt::Unchecked);
    }
    (void)row->InitWithData(info.release(), true);
    return parent.AddChild(std::move(row));
}

void QVThesaurusSelectionDialog::HarvestRowInfos(NimbFinderItem& row,
                                                 QVThesaurusSelectionInfo::ReuseList& reuse) {
    for (NimbFinderItem* child : row.GetChildren()) {
        Info* info = InfoOf(*child);
        if (!info) continue;
        if (info->IsFolder()) {
            // Only the rows inside a folder are harvested. The folder's own info stays with its
            // row, since folder rows are made afresh on each rebuild.
            HarvestRowInfos(*child, reuse);
            continue;
        }
        info->SetRowState((IsTicked(*child) ? Info::kStateTicked : 0) |
                          (child->IsOpen() ? Info::kStateOpen : 0));
        // The row lets go of its info without freeing it.
        child->SetData(info, false);
        child->SetData(nullptr, false);
        // From here the list owns the info; whatever no new row claims is freed with the list.
        reuse.emplace_back(info);
    }
}

void QVThesaurusSelectionDialog::ExpandAll() {
    NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr;
    if (!root) return;
    for (NimbFinderItem* row : root->GetChildren())
        if (const Info* info = InfoOf(*row); info && info->IsFolder()) row->SetOpen(true);
}

QVThesaurusSelectionInfo* QVThesaurusSelectionDialog::InfoOf(const NimbFinderItem& row) {
    return dynamic_cast<Info*>(row.GetData());
}

bool QVThesaurusSelectionDialog::IsTicked(const NimbFinderItem& row) {
    return row.GetTreeItem() && row.GetTreeItem()->checkState(kColumnTick) == Qt::Checked;
}

NimbWString QVThesaurusSelectionDialog::TextOf(const QVThesaurusSelectionInfo& info) const {
    // Folders are handled first because their entry is null and their text comes from the kind
    // alone.
    if (info.IsFolder()) return FolderLabel(info.GetKind());
    if (!info.GetEntry()) return {};
    // An index beyond the synonyms shows and applies the empty text.
    if (info.GetKind() == Info::kKindSynonym)
        return info.GetEntry()->GetSynonym(info.GetSynonymIndex());
    return info.GetEntry()->GetTitle();
}

bool QVThesaurusSelectionDialog::GetCellData(NimbFinderView& view, NimbFinderItem& row,
                                             int32_t column, NimbWString& outText, QIcon& outIcon) {
    outIcon = QIcon();
    outText.clear();
    const Info* info = InfoOf(row);
    if (!info) return false;
    // The tick column has no text; its box is drawn from the item's check state.
    if (column == kColumnTick) return true;
    if (column != kColumnText) return false;
    outText = TextOf(*info);
    if (!info->IsFolder()) {
        // Set on each request from the tree's current font, so a change of the entry's disabled
        // state shows when the cell is next asked for. Folder rows are left out to keep their bold
        // font.
        QFont font = view.GetTree()->font();
        font.setItalic(info->GetEntry() && info->GetEntry()->IsDisabled());
        row.GetTreeItem()->setFont(kColumnText, font);
    }
    return true;
}

NimbWString QVThesaurusSelectionDialog::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    const Info* info = InfoOf(row);
    return info ? TextOf(*info) : NimbWString();
}

int32_t QVThesaurusSelectionDialog::CompareRows(NimbFinderView&, NimbFinderItem&, NimbFinderItem&) {
    // All rows count as equal, so comparing gives no reason to move one.
    return 0;
}

bool QVThesaurusSelectionDialog::CanDeleteRows(NimbFinderView&) { return true; }
void QVThesaurusSelectionDialog::DeleteRows(NimbFinderView&) {}

// ---- Ticks and text ----

void QVThesaurusSelectionDialog::InvertRows(NimbFinderItem& row) {
    for (NimbFinderItem* child : row.GetChildren()) {
        const Info* info = InfoOf(*child);
        // A folder row has no box of its own, so only its children are toggled.
        if (info && info->IsFolder()) {
            InvertRows(*child);
            continue;
        }
        child->GetTreeItem()->setCheckState(kColumnTick,
                                            IsTicked(*child) ? Qt::Unchecked : Qt::Checked);
    }
}

void QVThesaurusSelectionDialog::InvertSelection() {
    if (NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr) InvertRows(*root);
}

void QVThesaurusSelectionDialog::CollectText(const NimbFinderItem& row,
                                             const NimbWString& separator, NimbWString& text) {
    for (const NimbFinderItem* child : row.GetChildren()) {
        const Info* info = InfoOf(*child);
        if (!info) continue;
        if (info->IsFolder()) {
            CollectText(*child, separator, text);
            continue;
        }
        if (!IsTicked(*child)) continue;
        const NimbWString piece = TextOf(*info);
        if (piece.isEmpty()) continue;
        // The separator goes in only between non-empty pieces: ticked texts "a", "" and "b" with
        // ", " give "a, b".
        if (!text.isEmpty()) text += separator;
        text += piece;
    }
}

NimbWString QVThesaurusSelectionDialog::GetText(const NimbWString& separator) {
    NimbWString text;
    if (NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr)
        CollectText(*root, separator, text);
    return text;
}

void QVThesaurusSelectionDialog::Apply() {
    // Sent before the window closes, while the rows and their ticks are still there to be read.
    // Without a module the window just closes.
    if (iThesaurus)
        (void)NimbMessage::Send(this, iThesaurus, QVThesaurus2::kCmdApplySelectionDialog);
    if (iDialogWindow) iDialogWindow->Close();
}

// ---- Tree changes ----

void QVThesaurusSelectionDialog::EntryRemoving(QVThesaurusObj& entry) {
    const size_t before = iEntries.size();
    // Also drops listed entries that lie deeper inside the leaving subtree, not just the entry
    // itself.
    std::erase_if(iEntries,
                  [&entry](const QVThesaurusObj* shown) { return IsWithin(shown, &entry); });
    bool shown = iEntries.size() != before;
    if (NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr) {
        std::vector<NimbFinderItem*> pending(root->GetChildren().begin(),
                                             root->GetChildren().end());
        // Searches the rows only if no listed entry was dropped. It catches an entry shown merely
        // as a child of a listed one, or through a synonym row; if nothing is found, the rows are
        // left alone.
        while (!shown && !pending.empty()) {
            const NimbFinderItem* row = pending.back();
            pending.pop_back();
            const Info* info = InfoOf(*row);
            shown = info && IsWithin(info->GetEntry(), &entry);
            pending.insert(pending.end(), row->GetChildren().begin(), row->GetChildren().end());
        }
    }
    // The tree still holds the entry: it is left out by name, not by absence.
    if (shown) RebuildWithout(&entry);
}

void QVThesaurusSelectionDialog::ChildrenReordered(QVThesaurusObj& entry) {
    // Only a listed entry has its children shown in their order, so reordering below any other
    // entry, even an ancestor in the path, changes no row.
    if (std::find(iEntries.begin(), iEntries.end(), &entry) != iEntries.end()) Rebuild();
}

// ---- Settings ----

void QVThesaurusSelectionDialog::ReadPrefs() {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs) return;
    // Both settings count as off until they have been stored.
    if (iStructueredButton) iStructueredButton->SetChecked(prefs->GetBool(kKeyStructured, false));
    if (iCheckAll) iCheckAll->SetChecked(prefs->GetBool(kKeyCheckAll, false));
}

void QVThesaurusSelectionDialog::WritePrefs() {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs) return;
    if (iStructueredButton) prefs->SetBool(kKeyStructured, iStructueredButton->IsChecked());
    if (iCheckAll) prefs->SetBool(kKeyCheckAll, iCheckAll->IsChecked());
}
