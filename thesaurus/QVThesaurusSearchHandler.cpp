/*
 * Searches the thesaurus tree in idle-time slices and keeps a flat list of rows in step with the
 * matches. A changed control only stamps the time and joins the idlers; Idle later builds iFinder,
 * tests entries from iCursor on and has RefreshRows bind iResults to rows. The results, the cursor
 * and the rows refer to entries they do not own, so EntryRemoving has to run while the entry still
 * hangs in the tree. Apply commands take the opposite way: the entries of selected rows go to the
 * module one at a time, through SetApplyEntry.
 */
#include "thesaurus/QVThesaurusSearchHandler.h"

#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbTextField.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusSelectionInfo.h"

NIMB_DEFINE_CLASS(QVThesaurusSearchHandler, NimbFinderViewHandler)

namespace {

// How long one step of a search may take: about a tick, so typing and
// drawing go on between steps, and a thesaurus of 100,000 terms is searched
// in one or two of them.
constexpr qint64 kStepMilliseconds = 20;
// The clock is read once per this many entries.
constexpr int32_t kEntriesPerClockRead = 256;
// The first widths of the title and path columns, in pixels.
constexpr int kTitleColumnWidth = 180;
constexpr int kPathColumnWidth = 280;

NimbPrefSpace* Prefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

// An entry lies within itself, and a null entry lies within nothing, so rows without an entry are
// passed over by the callers.
bool IsWithin(const QVThesaurusObj* entry, const QVThesaurusObj& subtree) {
    for (; entry; entry = entry->GetParent())
        if (entry == &subtree) return true;
    return false;
}

// The entry after the subtree in depth-first order; null when none.
QVThesaurusObj* NextAfter(const QVThesaurusObj& subtree) {
    // Climbs until an ancestor has a next sibling. With root children A (A1, A2) and B, the entry
    // after A2 is B: A has no child 2, but the root has a child 1. The subtree must still be
    // attached, as its index is looked up in its parent.
    for (const QVThesaurusObj* entry = &subtree; entry->GetParent(); entry = entry->GetParent()) {
        QVThesaurusObj* parent = entry->GetParent();
        if (QVThesaurusObj* next = parent->GetChild(parent->IndexOfChild(entry) + 1)) return next;
    }
    return nullptr;
}

// Walks the tree depth first from an entry, keeping the child index at each
// level, so that a step over a wide tree does not look each entry up among
// its siblings again. Valid while the tree does not change (within a step).
class TreeWalker {
public:
    // Rebuilds the path from the start entry up to the root, then reverses it so that the deepest
    // level is last, where Advance works. Starting at A2, the second child of the root's first
    // child A, gives {root, 0}, {A, 1}. A null start gives a walker that is already at its end.
    explicit TreeWalker(QVThesaurusObj* start) : iEntry(start) {
        for (const QVThesaurusObj* entry = start; entry && entry->GetParent();
             entry = entry->GetParent())
            iLevels.push_back({entry->GetParent(), entry->GetParent()->IndexOfChild(entry)});
        std::reverse(iLevels.begin(), iLevels.end());
    }
    QVThesaurusObj* Current() const { return iEntry; }
    void Advance() {
        if (!iEntry) return;
        // Children come before siblings, which makes the order depth first.
        if (iEntry->CountChildren() > 0) {
            iLevels.push_back({iEntry, 0});
            iEntry = iEntry->GetChild(0);
            return;
        }
        while (!iLevels.empty()) {
            Level& level = iLevels.back();
            // The index is raised for good, so a level resumes where it stood once the levels
            // below it are used up. From {root, 0}, {A, 1} at A2, child 2 of A is missing, that
            // level is popped, and child 1 of the root comes next.
            if (QVThesaurusObj* next = level.parent->GetChild(++level.index)) {
                iEntry = next;
                return;
            }
            iLevels.pop_back();
        }
        iEntry = nullptr;
    }

private:
    // One level of the path to the current entry: index is the place in parent of the entry the
    // walk is at or below.
    struct Level {
        QVThesaurusObj* parent;
        int index;
    };
    QVThesaurusObj* iEntry;
    std::vector<Level> iLevels;
};

}  // namespace

QVThesaurusSearchHandler::QVThesaurusSearchHandler() = default;
QVThesaurusSearchHandler::~QVThesaurusSearchHandler() { FreeMembersOnce(); }

NimbErr QVThesaurusSearchHandler::InitFromStream(NimbObjStream& stream) {
    if (const NimbErr err = NimbFinderViewHandler::InitFromStream(stream); err != kNoErr)
        return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbView>("iAllContainingView", iAllContainingView);
    (void)stream.ReadReferenceAs<NimbTextField>("iSearchTextField", iSearchTextField);
    (void)stream.ReadReferenceAs<NimbCheckBox>("iCaseSensitiveButton", iCaseSensitiveButton);
    (void)stream.ReadReferenceAs<NimbCheckBox>("iMatchWholeWordButton", iMatchWholeWordButton);
    // Single read results are dropped in favour of the stream's error after the last one. A
    // control may thus be null, and the other methods test for that.
    return stream.GetError();
}

NimbErr QVThesaurusSearchHandler::FinishCreate() {
    if (const NimbErr err = NimbFinderViewHandler::FinishCreate(); err != kNoErr) return err;
    if (iFinderView) {
        iFinderView->SetHandler(this);
        // A flat list: no room kept for branches; the path gets the most room.
        if (QTreeWidget* tree = iFinderView->GetTree()) {
            tree->setRootIsDecorated(false);
            tree->setColumnWidth(kColumnTitle, kTitleColumnWidth);
            tree->setColumnWidth(kColumnPath, kPathColumnWidth);
        }
    }
    // The check boxes were bound by InitFromStream, so the stored options can be put into them
    // now.
    ReadPrefs();
    return kNoErr;
}

void QVThesaurusSearchHandler::FreeMembers() {
    // Leaving the idlers comes first, so that no idle step is asked of a handler whose members are
    // gone.
    LeaveIdle();
    // The view is released only if it still points here; a handler set since then stays.
    if (iFinderView && iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    iFinderView = nullptr;
    iAllContainingView = nullptr;
    iSearchTextField = nullptr;
    iCaseSensitiveButton = nullptr;
    iMatchWholeWordButton = nullptr;
    iThesaurus = nullptr;
    iResults.clear();
    iCursor = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

// ---- Searching ----

void QVThesaurusSearchHandler::JoinIdle() {
    if (NimbApplication* app = NimbApplication::GetApplication()) app->AddIdler(this);
}

void QVThesaurusSearchHandler::LeaveIdle() {
    if (NimbApplication* app = NimbApplication::GetApplication()) app->RemoveIdler(this);
}

bool QVThesaurusSearchHandler::BeginSearch() {
    const QString text = iSearchTextField ? iSearchTextField->GetText() : QString();
    // The text and options are copied here. A restart after a reordering uses this copy, not what
    // the controls hold by then.
    iFinder = QVTextFinder(text, iCaseSensitiveButton && iCaseSensitiveButton->IsChecked(),
                           iMatchWholeWordButton && iMatchWholeWordButton->IsChecked());
    StartFromFirstEntry();
    return !iFinder.IsEmpty();
}

void QVThesaurusSearchHandler::StartFromFirstEntry() {
    // Only the vector is emptied; the rows stay until RefreshRows runs. After an empty search text
    // it does not run, so the list can show entries that iResults no longer holds.
    iResults.clear();
    QVThesaurusObj* root = iThesaurus ? iThesaurus->GetRoot() : nullptr;
    // The root itself is never tested.
    iCursor = root && !iFinder.IsEmpty() ? root->GetNext() : nullptr;
}

bool QVThesaurusSearchHandler::MatchEntry(QVThesaurusObj& entry) {
    // Synonyms are tried only until something matches, so an entry is listed once however many of
    // its texts hold the search text.
    bool matched = iFinder.IsIn(entry.GetTitle());
    for (qsizetype i = 0; !matched && i < entry.GetSynonyms().size(); ++i)
        matched = iFinder.IsIn(entry.GetSynonyms()[i]);
    if (matched) iResults.push_back(&entry);
    return matched;
}

// Tests at least one entry, since both limits are checked after the test. Without a step limit the
// clock is read after entries 256, 512 and so on, and the step ends at the first of these readings
// that shows 20 ms or more. A step limit of 3 ends it after three entries at the latest.
bool QVThesaurusSearchHandler::RunStep() {
    QElapsedTimer clock;
    clock.start();
    bool found = false;
    TreeWalker walker(iCursor);
    for (int32_t tested = 1; walker.Current(); ++tested) {
        // MatchEntry stands on the left of the "or": the other way round, it would be skipped for
        // the rest of the step after the first match.
        found = MatchEntry(*walker.Current()) || found;
        walker.Advance();
        if (iStepLimit > 0 && tested >= iStepLimit) break;
        if (tested % kEntriesPerClockRead == 0 && clock.elapsed() >= kStepMilliseconds) break;
    }
    // The cursor is the next untested entry, or null at the end of the tree. The walker's indices
    // are not kept, since the tree may change before the next step.
    iCursor = walker.Current();
    return found;
}

bool QVThesaurusSearchHandler::Idle() {
    bool began = false;
    // A pending search goes before a restart, as it begins at the first entry anyway and takes up
    // the new text as well.
    if (iSearchPending) {
        // Typing goes on: the search waits for a pause.
        if (NimbSystem::GetTicks() - iLastChange < NimbSystem::GetDoubleClickTicks()) return true;
        iSearchPending = false;
        iRestart = false;
        if (!BeginSearch()) {
            // An empty text ends the search; the matches shown stay.
            LeaveIdle();
            return false;
        }
        began = true;
    } else if (iRestart) {
        iRestart = false;
        StartFromFirstEntry();
        began = true;
    }
    const bool found = iCursor && RunStep();
    if (!iCursor) LeaveIdle();
    // A search that has just begun refreshes the list even without a match, as the rows of the
    // previous search have to go.
    if (found || began) RefreshRows();
    return iCursor != nullptr;
}

// ---- Tree changes ----

void QVThesaurusSearchHandler::EntryRemoving(QVThesaurusObj& entry) {
    // Descent is found by climbing the parents, which is why the entry must still be linked here.
    // With the cursor at A2 and A being removed, the search goes on at B, the next sibling of A;
    // removing the root ends it.
    std::erase_if(iResults,
                  [&entry](const QVThesaurusObj* match) { return IsWithin(match, entry); });
    // The search goes on behind the subtree, never into it.
    if (iCursor && IsWithin(iCursor, entry)) iCursor = entry.IsRoot() ? nullptr : NextAfter(entry);
    // The rows are searched on their own, because after an empty search text they outlive
    // iResults.
    UnbindRowsWithin(entry);
}

void QVThesaurusSearchHandler::ChildrenReordered(QVThesaurusObj&) {
    // Matches in the old order would no longer be the tree's order, and a
    // running search could pass entries twice or not at all.
    if (iFinder.IsEmpty() || iSearchPending) return;
    iRestart = true;
    // A search that has finished has left the idlers, so it must join again for the restart to
    // happen.
    JoinIdle();
}

void QVThesaurusSearchHandler::UnbindRowsWithin(const QVThesaurusObj& entry) {
    NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr;
    if (!root) return;
    // Runs backwards, so that a removal does not shift the rows still to be looked at.
    for (int32_t i = root->CountChildren() - 1; i >= 0; --i) {
        NimbFinderItem* row = root->GetChild(i);
        if (IsWithin(EntryOf(*row), entry)) root->RemoveChild(row).reset();
    }
}

// ---- The list ----

QVThesaurusObj* QVThesaurusSearchHandler::EntryOf(const NimbFinderItem& row) const {
    const auto* info = dynamic_cast<const QVThesaurusSelectionInfo*>(row.GetData());
    return info ? info->GetEntry() : nullptr;
}

void QVThesaurusSearchHandler::RefreshRows() {
    if (!iFinderView) return;
    NimbFinderItem* root = iFinderView->MakeRoot();
    QTreeWidget* tree = iFinderView->GetTree();
    std::unordered_set<const QVThesaurusObj*> selected;
    // The selection is remembered by entry, because a row may be bound to a different match below.
    for (const QVThesaurusObj* entry : GetSelectedMatches()) selected.insert(entry);
    // Holds back the tree's signals, so that restoring the selection is not taken for a choice
    // made by the user.
    const QSignalBlocker blocker(tree);
    for (size_t i = 0; i < iResults.size(); ++i) {
        QVThesaurusObj* match = iResults[i];
        NimbFinderItem* row = root->GetChild(int32_t(i));
        // Rows already bound to the right match are left alone, with their selection. When a step
        // lengthens the matches from 5 to 7, rows 0 to 4 are skipped and only two are made.
        if (row && EntryOf(*row) == match) continue;
        auto info = MakeNimb<QVThesaurusSelectionInfo>();
        info->Set(match, QVThesaurusSelectionInfo::kKindEntry, false, -1);
        if (row) {
            row->SetData(info.release(), true);
        } else {
            auto made = MakeNimb<NimbFinderItem>();
            (void)made->InitWithData(info.release(), true);
            row = root->AddChild(std::move(made));
        }
        // Also clears the selection of a rebound row whose former entry was selected but whose new
        // one is not.
        row->GetTreeItem()->setSelected(selected.count(match) > 0);
    }
    // Drops what is left of a longer list: with 5 rows and 2 matches, rows 4, 3 and 2 go, in that
    // order.
    while (root->CountChildren() > int32_t(iResults.size()))
        root->RemoveChild(root->GetChild(root->CountChildren() - 1)).reset();
}

std::vector<QVThesaurusObj*> QVThesaurusSearchHandler::GetSelectedMatches() const {
    std::vector<QVThesaurusObj*> matches;
    NimbFinderItem* root = iFinderView ? iFinderView->GetRoot() : nullptr;
    if (!root) return matches;
    for (NimbFinderItem* row : root->GetChildren())
        if (row->GetTreeItem()->isSelected())
            if (QVThesaurusObj* entry = EntryOf(*row)) matches.push_back(entry);
    return matches;
}

bool QVThesaurusSearchHandler::GetCellData(NimbFinderView& view, NimbFinderItem& row,
                                           int32_t column, NimbWString& outText, QIcon& outIcon) {
    outIcon = QIcon();
    outText.clear();
    QVThesaurusObj* entry = EntryOf(row);
    if (!entry || column < kColumnTitle || column > kColumnSynonyms) return false;
    // The font is set on the tree item whenever a cell is asked for, so a disabled entry gets its
    // look when its cells are next fetched.
    if (QVBrowserView* browser = iThesaurus ? iThesaurus->GetThesaurusView() : nullptr)
        row.GetTreeItem()->setFont(
            column, entry->IsDisabled() ? browser->GetDisabledFont() : browser->GetNormalFont());
    else
        row.GetTreeItem()->setFont(column, view.GetTree()->font());
    switch (column) {
        case kColumnTitle:
            outText = entry->GetTitle();
            break;
        case kColumnPath:
            // Empty for a top-level entry; else every ancestor, disabled ones too.
            if (entry->GetParent() && !entry->GetParent()->IsRoot())
                outText = entry->GetPath(QStringLiteral("->"), true);
            break;
        case kColumnSynonyms:
            outText = entry->GetSynonymsText(QStringLiteral(", "));
            break;
        default:
            break;
    }
    return true;
}

// Ranks all rows equal: their order comes from iResults alone, and RefreshRows relies on row i
// belonging to match i.
int32_t QVThesaurusSearchHandler::CompareRows(NimbFinderView&, NimbFinderItem&, NimbFinderItem&) {
    return 0;
}

void QVThesaurusSearchHandler::SelectionChanged(NimbFinderView& view) {
    const std::vector<QVThesaurusObj*> matches = GetSelectedMatches();
    // The browser follows a single selected match only; with none or several it stays where it is.
    if (matches.size() == 1 && iThesaurus) iThesaurus->SelectEntry(matches.front());
    view.Refresh();
}

void QVThesaurusSearchHandler::DoubleClickRow(NimbFinderView&, NimbFinderItem&) {
    const std::vector<QVThesaurusObj*> matches = GetSelectedMatches();
    if (matches.size() != 1 || !iThesaurus) return;
    // The apply entry is set just for the time of the call, so that the module acts on this match,
    // and is cleared afterwards. ApplyMatches does the same for each match.
    iThesaurus->SetApplyEntry(matches.front());
    (void)NimbMessage::Send(this, iThesaurus, QVBrowserView::kMsgDoubleClick);
    iThesaurus->SetApplyEntry(nullptr);
}

bool QVThesaurusSearchHandler::CanDeleteRows(NimbFinderView&) { return true; }
void QVThesaurusSearchHandler::DeleteRows(NimbFinderView&) {}

void QVThesaurusSearchHandler::BuildContextMenu(NimbFinderView& view, NimbMenu& menu,
                                                NimbFinderItem*) {
    if (iThesaurus && &view == iFinderView) (void)iThesaurus->AddApplyMenuItems(menu, this);
}

void QVThesaurusSearchHandler::FocusSearchField() {
    if (iSearchTextField) iSearchTextField->Focus();
}

// ---- Commands ----

bool QVThesaurusSearchHandler::QueryApply() {
    const std::vector<QVThesaurusObj*> matches = GetSelectedMatches();
    // One enabled match is enough: with a disabled and an enabled one selected the command is
    // offered, and ApplyMatches skips the disabled one.
    const bool any = std::any_of(matches.begin(), matches.end(),
                                 [](const QVThesaurusObj* entry) { return !entry->IsDisabled(); });
    return any && iThesaurus && iThesaurus->HasApplyReceiver();
}

// Needs iThesaurus, which HandleMessage checks beforehand. Disabled matches are skipped before
// firstOnly is looked at, so with a disabled X followed by Y and Z selected, it is Y that is
// applied. The answer is false when nothing was applied.
bool QVThesaurusSearchHandler::ApplyMatches(NimbMessage& message, bool firstOnly) {
    bool answer = false;
    for (QVThesaurusObj* match : GetSelectedMatches()) {
        // A disabled entry is never applied, wherever it is chosen.
        if (match->IsDisabled()) continue;
        iThesaurus->SetApplyEntry(match);
        answer = iThesaurus->HandleMessage(message);
        iThesaurus->SetApplyEntry(nullptr);
        if (firstOnly) break;
    }
    return answer;
}

bool QVThesaurusSearchHandler::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    const bool query = message.IsEnableQuery();
    if (code == kCmdSearchChanged) {
        if (query) return true;
        iLastChange = NimbSystem::GetTicks();
        // While this is set, Idle returns before RunStep, so a search still running for the older
        // text tests no more entries.
        iSearchPending = true;
        JoinIdle();
        return false;
    }
    const bool popup =
        code == QVThesaurus2::kCmdApplyPopup || code == QVThesaurus2::kCmdApplyPopupTimed;
    if (QVThesaurus2::IsApplyCommand(code) || code == QVThesaurus2::kCmdChooseKeywords || popup) {
        if (query) return QueryApply();
        if (!iThesaurus) return false;
        // One choose-keywords window and one popup: for the first match.
        return ApplyMatches(message, code == QVThesaurus2::kCmdChooseKeywords || popup);
    }
    switch (code) {
        case QVThesaurus2::kCmdSelectionDialog:
            if (query) return QueryApply();
            // The dialog is given all selected matches, disabled ones included, unlike
            // ApplyMatches.
            if (iThesaurus) iThesaurus->ShowSelectionDialog(GetSelectedMatches());
            return false;
        default:
            return NimbFinderViewHandler::HandleMessage(message);
    }
}

// ---- Settings ----

void QVThesaurusSearchHandler::ReadPrefs() {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs) return;
    // The box's present state serves as the default, so a setting never stored leaves it as it is.
    if (iCaseSensitiveButton)
        iCaseSensitiveButton->SetChecked(
            prefs->GetBool(kKeyCaseSensitive, iCaseSensitiveButton->IsChecked()));
    if (iMatchWholeWordButton)
        iMatchWholeWordButton->SetChecked(
            prefs->GetBool(kKeyWholeWord, iMatchWholeWordButton->IsChecked()));
}

// Stores what the check boxes show, not the options copied into iFinder, so a change counts even
// if no search has begun with it.
void QVThesaurusSearchHandler::WritePrefs() {
    NimbPrefSpace* prefs = Prefs();
    if (!prefs) return;
    if (iCaseSensitiveButton) prefs->SetBool(kKeyCaseSensitive, iCaseSensitiveButton->IsChecked());
    if (iMatchWholeWordButton) prefs->SetBool(kKeyWholeWord, iMatchWholeWordButton->IsChecked());
}
