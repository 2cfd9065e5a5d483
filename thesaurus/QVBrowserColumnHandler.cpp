/*
 * Fills one column's list from the browser's answers and passes what the user does there back to
 * the browser. Each row carries a QVBrowserDataInfo, reached through InfoOf, whose index is at
 * once the sort key and the item's position below its parent. Refill brings rows and data up to
 * date, the list then draws from that data, and a selection, rename or deletion sends the index
 * back. The browser sets its own pointer after the handler is loaded; until then a refill empties
 * the list and the user's actions reach no target.
 */
#include "thesaurus/QVBrowserColumnHandler.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "editor/QVEditor.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbFinderItem.h"
#include "thesaurus/QVBrowserDataInfo.h"
#include "thesaurus/QVBrowserFinderView.h"
#include "thesaurus/QVBrowserView.h"

NIMB_DEFINE_CLASS(QVBrowserColumnHandler, NimbFinderViewHandler)

namespace {

enum CellColumn : int32_t { kColumnName = 0, kColumnIcon = 1 };

}  // namespace

QVBrowserColumnHandler::QVBrowserColumnHandler() = default;
QVBrowserColumnHandler::~QVBrowserColumnHandler() { FreeMembersOnce(); }

NimbErr QVBrowserColumnHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    // Each read runs only if the one before it succeeded, so the first error is the one returned.
    // The browser is not part of the stream: QVBrowserView::GetColumnHandler sets it after
    // loading.
    if (err == kNoErr) err = stream.ReadReferenceAs("iFinderView", iFinderView);
    if (err == kNoErr) err = stream.ReadReferenceAs("iAllContainingView", iAllContainingView);
    iBrowserView = nullptr;
    return err;
}

void QVBrowserColumnHandler::FreeMembers() {
    // The list and its container belong to the views that hold them.
    iFinderView = nullptr;
    iAllContainingView = nullptr;
    iBrowserView = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

bool QVBrowserColumnHandler::HandleMessage(NimbMessage& message) {
    // Reported as not handled, and kept from the base class. The column's list answers true to the
    // same code.
    if (message.GetCode() == QVEditor::kMsgNothing) return false;
    return NimbFinderViewHandler::HandleMessage(message);
}

QVBrowserDataInfo* QVBrowserColumnHandler::InfoOf(NimbFinderItem* row) {
    // The cast gives null for a row without data as well as for data of another class, so callers
    // need only one test.
    return row ? dynamic_cast<QVBrowserDataInfo*>(row->GetData()) : nullptr;
}

std::vector<QVBrowserDataInfo*> QVBrowserColumnHandler::GetSelectedInfos() {
    std::vector<QVBrowserDataInfo*> infos;
    if (!iFinderView) return infos;
    for (NimbFinderItem* row : iFinderView->GetSelectedRows())
        if (QVBrowserDataInfo* info = InfoOf(row)) infos.push_back(info);
    // Callers get the rows in column order whatever order the list gives them in: rows 4 and 1
    // come back as 1 and 4.
    std::sort(infos.begin(), infos.end(), [](QVBrowserDataInfo* a, QVBrowserDataInfo* b) {
        return a->GetIndex() < b->GetIndex();
    });
    return infos;
}

// ---- What the list shows ----

NimbWString QVBrowserColumnHandler::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    const QVBrowserDataInfo* info = InfoOf(&row);
    return info ? info->GetText() : NimbWString();
}

bool QVBrowserColumnHandler::GetCellData(NimbFinderView&, NimbFinderItem& row, int32_t column,
                                         NimbWString& outText, QIcon& outIcon) {
    const QVBrowserDataInfo* info = InfoOf(&row);
    if (!info) return false;
    switch (column) {
        case kColumnName:
            outText = info->GetText();
            return true;
        case kColumnIcon:
            // Only an item with children shows an icon. AskCell takes an item to have children
            // when its icon is not null, so the two agree.
            if (!info->GetHasChildren()) return false;
            outIcon = info->GetIcon();
            return true;
        default:
            return false;
    }
}

void QVBrowserColumnHandler::ApplyRowFont(NimbFinderItem& row) {
    const QVBrowserDataInfo* info = InfoOf(&row);
    QTreeWidgetItem* item = row.GetTreeItem();
    // Both fonts come from the browser, and the font is set on the tree item, so the row must
    // already be in the tree.
    if (!info || !item || !iBrowserView) return;
    // Disabled items stay visible, in the italic form of the normal font.
    // A font is no rename: the list must not report it as a changed row.
    const QSignalBlocker blocker(item->treeWidget());
    item->setFont(kColumnName, info->GetDisabled() ? iBrowserView->GetDisabledFont()
                                                   : iBrowserView->GetNormalFont());
}

int32_t QVBrowserColumnHandler::CompareRows(NimbFinderView&, NimbFinderItem& a, NimbFinderItem& b) {
    const QVBrowserDataInfo* first = InfoOf(&a);
    const QVBrowserDataInfo* second = InfoOf(&b);
    if (!first || !second) return 0;
    // Gives -1, 0 or 1: index 2 against 5 gives -1, 5 against 2 gives 1. A row without data counts
    // as equal to any other.
    return first->GetIndex() < second->GetIndex() ? -1 : first->GetIndex() > second->GetIndex();
}

// ---- Filling ----

NimbFinderItem* QVBrowserColumnHandler::AddRow(NimbFinderItem* parent,
                                               NimbPtr<QVBrowserDataInfo> data) {
    if (!iFinderView) return nullptr;
    if (!parent) parent = iFinderView->MakeRoot();
    // The data passes to the row and the row to its parent, so the pointer returned is only
    // borrowed and ends with the row's removal.
    auto row = MakeNimb<NimbFinderItem>();
    (void)row->InitWithData(data.release(), true);
    return parent->AddChild(std::move(row));
}

void QVBrowserColumnHandler::Refill(int32_t selectedIndex, bool keepSelection) {
    if (!iFinderView) return;
    // Without a browser the count is 0: the loop below, which uses the browser unchecked, does not
    // run, and all old rows are removed.
    const int32_t count = iBrowserView ? iBrowserView->AskChildCount(*this) : 0;
    if (iBrowserView) iBrowserView->SetShowNextColumn(true);
    // Drawing stays off until the last line, so the user does not see a half-filled list. Every
    // path from here must reach the call that turns it on again.
    iFinderView->SetUpdates(false);
    NimbFinderItem* root = iFinderView->MakeRoot();
    NimbFinderItem* remembered = nullptr;
    // Rows are reused by position. With five old rows and a count of 3, rows 0 to 2 get new data
    // and the other two are removed after the loop; with a count of 7, two rows are added.
    for (int32_t i = 0; i < count; ++i) {
        NimbFinderItem* row = root->GetChild(i);
        QVBrowserDataInfo* info = InfoOf(row);
        NimbPtr<QVBrowserDataInfo> fresh;
        if (!info) {
            fresh = MakeNimb<QVBrowserDataInfo>();
            info = fresh.get();
        }
        // The value is asked for first because AskCell hands it back to the target along with the
        // question about the cell. It is null when the browser does not ask for data.
        void* value = iBrowserView->AskData(*this, i);
        NimbWString text;
        QIcon icon;
        bool hasChildren = false;
        bool disabled = false;
        (void)iBrowserView->AskCell(*this, i, value, text, icon, hasChildren, disabled);
        // The data is complete before the row is added or refreshed, since the list reads its text
        // and icon from there through GetRowText and GetCellData.
        info->InitInfo(i, hasChildren);
        info->SetValue(value);
        info->SetText(text);
        info->SetIcon(icon);
        info->SetDisabled(disabled);
        if (fresh)
            row = AddRow(root, std::move(fresh));
        else
            iFinderView->RefreshRow(*row);
        if (row) ApplyRowFont(*row);
        // The selected item decides whether a further column is due: without children there is
        // nothing to show to its right.
        if (i == selectedIndex) {
            remembered = row;
            iBrowserView->SetShowNextColumn(hasChildren);
        }
    }
    // Rows beyond the count go (with their data) as they are taken out.
    while (root->CountChildren() > count) (void)root->RemoveChild(root->GetChild(count));
    iFinderView->SortRows();
    // Null when `selectedIndex` is -1 or lies beyond the count. The old selection then goes,
    // unless the caller asked to keep it.
    if (remembered) {
        iFinderView->SelectRow(remembered);
        // Keys go on from the selected row.
        if (QTreeWidget* tree = iFinderView->GetTree())
            tree->setCurrentItem(remembered->GetTreeItem(), 0, QItemSelectionModel::NoUpdate);
    } else if (!keepSelection) {
        iFinderView->ClearSelection();
    }
    iFinderView->SetUpdates(true);
}

// ---- What the user does ----

bool QVBrowserColumnHandler::CanSelectRow(NimbFinderView& view, NimbFinderItem& row) {
    // The list asks after the selection changed; SelectionChanged selects
    // the path.
    return NimbFinderViewHandler::CanSelectRow(view, row);
}

// One selected row extends the path to that item. None or several give index -1, which ends the
// path at this column's parent. Selections made by a refill come here too, and SelectPath ignores
// them while the browser is busy.
void QVBrowserColumnHandler::SelectionChanged(NimbFinderView&) {
    if (!iBrowserView) return;
    const std::vector<QVBrowserDataInfo*> selected = GetSelectedInfos();
    if (selected.size() == 1)
        iBrowserView->SelectPath(*this, selected.front()->GetIndex(),
                                 selected.front()->GetHasChildren());
    else
        iBrowserView->SelectPath(*this, -1, true);
}

void QVBrowserColumnHandler::DoubleClickRow(NimbFinderView& view, NimbFinderItem& row) {
    NimbFinderViewHandler::DoubleClickRow(view, row);
    if (iBrowserView) iBrowserView->SendDoubleClick();
}

bool QVBrowserColumnHandler::RenameRow(NimbFinderView&, NimbFinderItem& row,
                                       const NimbWString& name) {
    QVBrowserDataInfo* info = InfoOf(&row);
    if (!info || !iBrowserView) return false;
    // An unchanged name counts as done without asking the target.
    if (name == info->GetText()) return true;
    return iBrowserView->RenameItem(*this, info->GetIndex(), info->GetValue(), name);
}

bool QVBrowserColumnHandler::CanDeleteRows(NimbFinderView&) {
    return iBrowserView && iBrowserView->CanDeleteItems(*this, GetSelectedInfos());
}

void QVBrowserColumnHandler::DeleteRows(NimbFinderView&) {
    if (iBrowserView) iBrowserView->DeleteItems(*this, GetSelectedInfos());
}

// True means the key is used up. Left gives false in the first column, which has no parent level,
// while Right is used up even when the item has nothing to open.
bool QVBrowserColumnHandler::HandleViewKey(NimbFinderView& view, int32_t key, uint32_t modifiers) {
    if (!iBrowserView) return NimbFinderViewHandler::HandleViewKey(view, key, modifiers);
    switch (key) {
        case Qt::Key_Tab:
            iBrowserView->SendTabKey();
            return true;
        case Qt::Key_Left:
            return iBrowserView->SelectPreviousLevel(*this);
        case Qt::Key_Right:
            iBrowserView->SelectFirstChild(*this);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // As a double click: the chosen item is applied.
            if (GetSelectedInfos().size() != 1) return false;
            iBrowserView->SendDoubleClick();
            return true;
        default:
            return NimbFinderViewHandler::HandleViewKey(view, key, modifiers);
    }
}

void QVBrowserColumnHandler::BuildContextMenu(NimbFinderView& view, NimbMenu& menu,
                                              NimbFinderItem* row) {
    NimbFinderViewHandler::BuildContextMenu(view, menu, row);
    if (&view != iFinderView || !iBrowserView) return;
    // The menu acts on the selection: a right click on another row chooses it first.
    if (row && InfoOf(row)) {
        // A row that is already selected is left alone, so several chosen rows stay chosen for the
        // menu.
        const std::vector<NimbFinderItem*> selected = iFinderView->GetSelectedRows();
        if (std::find(selected.begin(), selected.end(), row) == selected.end())
            iFinderView->SelectRow(row);
    }
    // Comes last because the browser copies its selection into the query before the target sees
    // the menu.
    iBrowserView->ShowContextMenu(menu);
}
