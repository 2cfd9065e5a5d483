#include "nimb/gui/NimbFinderView.h"

#include <QHeaderView>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderTree.h"
#include "nimb/gui/NimbFinderViewHandler.h"

NIMB_DEFINE_CLASS(NimbFinderView, NimbView)

namespace {
constexpr int kIndentation = 12;
}  // namespace

NimbFinderView::NimbFinderView() = default;
NimbFinderView::~NimbFinderView() { FreeMembersOnce(); }

QWidget* NimbFinderView::MakeWidget() {
    auto* tree = new NimbFinderTree(this);
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows start a drag as Qt's views do (pressed and moved beyond the drag
    // distance) and take drops; the handler says which rows go and which take.
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    // A long name keeps its start and its end (where a number or an
    // extension tells it apart); the tooltip shows it whole.
    tree->setTextElideMode(Qt::ElideMiddle);
    // A narrow pane several folders deep still leaves room for the names.
    tree->setIndentation(kIndentation);
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree,
                     [this] { OnSelectionChanged(); });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem* item) {
        NimbFinderItem* row = NimbFinderItem::FromTreeItem(item);
        if (row && iHandler) iHandler->DoubleClickRow(*this, *row);
    });
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [this](QTreeWidgetItem* item) {
        NimbFinderItem* row = NimbFinderItem::FromTreeItem(item);
        if (!row || !iHandler) return;
        if (row->CountChildren() == 0 && row->HasOption(NimbFinderItem::kOptionExpandable))
            iHandler->RequestRowChildren(*this, *row);
        iHandler->RowOpenedOrClosed(*this, *row, true);
    });
    QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, [this](QTreeWidgetItem* item) {
        NimbFinderItem* row = NimbFinderItem::FromTreeItem(item);
        if (row && iHandler) iHandler->RowOpenedOrClosed(*this, *row, false);
    });
    QObject::connect(tree, &QTreeWidget::itemChanged, tree,
                     [this](QTreeWidgetItem* item, int column) {
                         NimbFinderItem* row = NimbFinderItem::FromTreeItem(item);
                         if (iRefreshing || column != 0 || !row || !iHandler) return;
                         // A refused name goes back to what the handler shows.
                         if (!iHandler->RenameRow(*this, *row, item->text(0))) RefreshRow(*row);
                     });
    return tree;
}

QTreeWidget* NimbFinderView::GetTree() { return static_cast<QTreeWidget*>(GetWidget()); }

NimbErr NimbFinderView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString titles;
    bool multiSelect = false;
    NimbFinderViewHandler* handler = nullptr;
    (void)ReadOptionalWString(stream, "iColumnTitles", titles);
    (void)ReadOptionalBool(stream, "iRenamable", iRenamable);
    (void)ReadOptionalBool(stream, "iMultiSelect", multiSelect);
    if (stream.NextMemberName() == "iHandler")
        (void)stream.ReadReferenceAs<NimbFinderViewHandler>("iHandler", handler);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetColumnTitles(SplitLines(titles));
    if (multiSelect) GetTree()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (iRenamable)
        GetTree()->setEditTriggers(QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::SelectedClicked);
    if (handler) SetHandler(handler);
    return kNoErr;
}

void NimbFinderView::FreeMembers() {
    if (auto* tree = static_cast<NimbFinderTree*>(PeekWidget())) {
        tree->Detach();
        tree->blockSignals(true);
    }
    if (iRoot) iRoot->Dispose();
    iRoot = nullptr;
    iHandler = nullptr;
    NimbView::FreeMembers();
}

void NimbFinderView::SetHandler(NimbFinderViewHandler* handler) {
    iHandler = handler;
    RefreshAllRows();
}

void NimbFinderView::SetColumnTitles(const QStringList& titles) {
    QTreeWidget* tree = GetTree();
    if (!tree) return;
    tree->setColumnCount(std::max<int>(int(titles.size()), 1));
    tree->setHeaderLabels(titles);
    tree->header()->setVisible(!titles.isEmpty());
}

int32_t NimbFinderView::CountColumns() { return GetTree() ? GetTree()->columnCount() : 0; }

void NimbFinderView::SetRoot(NimbPtr<NimbFinderItem> root) {
    QTreeWidget* tree = GetTree();
    if (!tree || (root && root->GetParent())) return;
    if (iRoot) iRoot->Dispose();
    iRoot = root.release();
    if (!iRoot) return;
    // The root's rows hang from the tree itself; the root shows no row of its own.
    for (NimbFinderItem* child : iRoot->GetChildren()) {
        iRoot->GetTreeItem()->removeChild(child->GetTreeItem());
        tree->addTopLevelItem(child->GetTreeItem());
    }
    iRoot->SetView(this);
}

NimbFinderItem* NimbFinderView::MakeRoot() {
    if (!iRoot) SetRoot(MakeNimb<NimbFinderItem>());
    return iRoot;
}

void NimbFinderView::RefreshRow(NimbFinderItem& row) {
    QTreeWidgetItem* item = row.GetTreeItem();
    if (!item || &row == iRoot) return;
    iRefreshing = true;
    {
        QTreeWidget* tree = GetTree();
        const QSignalBlocker blocker(tree);
        Qt::ItemFlags flags = item->flags();
        const bool renamable = iRenamable && iHandler && iHandler->CanRenameRow(*this, row);
        item->setFlags(renamable ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
        for (int32_t column = 0; column < CountColumns(); ++column) {
            NimbWString text;
            QIcon icon;
            if (!iHandler || !iHandler->GetCellData(*this, row, column, text, icon)) {
                text.clear();
                icon = QIcon();
            }
            item->setText(column, text);
            item->setToolTip(column, text);
            item->setIcon(column, icon);
        }
        row.UpdateIndicator();
    }
    iRefreshing = false;
}

void NimbFinderView::RefreshAllRows() {
    if (!iRoot) return;
    std::vector<NimbFinderItem*> pending(iRoot->GetChildren().begin(), iRoot->GetChildren().end());
    while (!pending.empty()) {
        NimbFinderItem* row = pending.back();
        pending.pop_back();
        RefreshRow(*row);
        pending.insert(pending.end(), row->GetChildren().begin(), row->GetChildren().end());
    }
}

void NimbFinderView::SortRows(NimbFinderItem* parent) {
    if (!parent) parent = iRoot;
    if (!parent || !iHandler) return;
    std::vector<NimbFinderItem*> pending{parent};
    while (!pending.empty()) {
        NimbFinderItem* row = pending.back();
        pending.pop_back();
        SortChildren(*row);
        pending.insert(pending.end(), row->GetChildren().begin(), row->GetChildren().end());
    }
}

void NimbFinderView::SortChildren(NimbFinderItem& parent) {
    std::vector<NimbFinderItem*> sorted = parent.iChildren;
    std::stable_sort(sorted.begin(), sorted.end(), [this](NimbFinderItem* a, NimbFinderItem* b) {
        return iHandler->CompareRows(*this, *a, *b) < 0;
    });
    if (sorted == parent.iChildren) return;
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i]->iSortRank = int32_t(i);
    parent.iChildren = sorted;
    QTreeWidgetItem* anchor = parent.ChildAnchor();
    if (!anchor) return;
    if (anchor->treeWidget()) {
        // The tree moves its rows inside its model: the selection, the
        // current row, the rows open below, a name being typed and the rename
        // a slow second click has started all stay with their rows. Rows
        // taken out and put back lost the last two whenever another program
        // changed a listed folder.
        const QSignalBlocker blocker(GetTree());
        anchor->sortChildren(0, Qt::AscendingOrder);
    }
    // Qt sorts no rows outside a tree, nor any while its model is inserting
    // or removing rows: those are put in order by hand, so that the tree
    // always shows the rows in the order the view holds them.
    bool inOrder = anchor->childCount() == int(sorted.size());
    for (size_t i = 0; inOrder && i < sorted.size(); ++i)
        inOrder = anchor->child(int(i)) == sorted[i]->GetTreeItem();
    if (inOrder) return;
    for (NimbFinderItem* row : sorted) anchor->removeChild(row->GetTreeItem());
    for (NimbFinderItem* row : sorted) anchor->addChild(row->GetTreeItem());
}

std::vector<NimbFinderItem*> NimbFinderView::GetSelectedRows() {
    std::vector<NimbFinderItem*> rows;
    QTreeWidget* tree = GetTree();
    if (!tree) return rows;
    for (QTreeWidgetItem* item : tree->selectedItems())
        if (NimbFinderItem* row = NimbFinderItem::FromTreeItem(item)) rows.push_back(row);
    return rows;
}

void NimbFinderView::SelectRow(NimbFinderItem* row, bool extend) {
    QTreeWidget* tree = GetTree();
    if (!tree || !row || row->GetView() != this || row == iRoot) return;
    {
        // One change, one notification to the handler.
        const QSignalBlocker blocker(tree);
        if (!extend) tree->clearSelection();
        row->GetTreeItem()->setSelected(true);
        tree->setCurrentItem(row->GetTreeItem(), 0, QItemSelectionModel::NoUpdate);
    }
    tree->scrollToItem(row->GetTreeItem());
    OnSelectionChanged();
}

void NimbFinderView::ClearSelection() {
    if (QTreeWidget* tree = GetTree()) tree->clearSelection();
}

void NimbFinderView::EditRow(NimbFinderItem& row) {
    QTreeWidget* tree = GetTree();
    if (!tree || row.GetView() != this || &row == iRoot) return;
    // After the event that asked: a context menu that chose Rename gives the
    // focus back as it closes, which would close an editor opened before.
    // The tree is the timer's context: a view gone by then cancels it.
    NimbFinderItem* wanted = &row;
    QTimer::singleShot(0, tree, [this, tree, wanted] {
        std::vector<NimbFinderItem*> pending{iRoot};
        while (!pending.empty() && pending.back() != wanted) {
            NimbFinderItem* at = pending.back();
            pending.pop_back();
            if (at)
                pending.insert(pending.end(), at->GetChildren().begin(), at->GetChildren().end());
        }
        // The row went meanwhile: nothing to rename.
        if (pending.empty()) return;
        QTreeWidgetItem* item = wanted->GetTreeItem();
        if (!item || !(item->flags() & Qt::ItemIsEditable)) return;
        tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        tree->scrollToItem(item);
        tree->editItem(item, 0);
    });
}

void NimbFinderView::LetGoOf(NimbFinderItem& row) {
    auto* tree = static_cast<QTreeWidget*>(PeekWidget());
    QTreeWidgetItem* going = row.GetTreeItem();
    if (!tree || !going) return;
    for (QTreeWidgetItem* at = tree->currentItem(); at; at = at->parent()) {
        if (at != going) continue;
        // Leaving the current row commits an open editor: that name is for
        // a row that is going, so it is not taken (iRefreshing).
        const bool wasRefreshing = iRefreshing;
        iRefreshing = true;
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        iRefreshing = wasRefreshing;
        return;
    }
}

void NimbFinderView::OnSelectionChanged() {
    if (!iHandler) return;
    QTreeWidget* tree = GetTree();
    {
        const QSignalBlocker blocker(tree);
        for (NimbFinderItem* row : GetSelectedRows())
            if (!iHandler->CanSelectRow(*this, *row)) row->GetTreeItem()->setSelected(false);
    }
    iHandler->SelectionChanged(*this);
}
