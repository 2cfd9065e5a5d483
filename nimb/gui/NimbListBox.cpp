/*
 * Shows rows of text in a QTreeWidget and turns the user's selection into the control's value.
 * Reload asks the handler for a row count and then for the text of each row; the cells live in the
 * tree alone, with no second copy here. Selection runs two ways: SetValue moves the highlight with
 * the tree's signals blocked, while a click or ChooseRow lets the signal through to
 * UserChangedValue.
 */
#include "nimb/gui/NimbListBox.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbListBox, NimbControl)

NimbListBox::NimbListBox() {
    iValue = -1;
    SetCommand(kCmdSelect);
}
NimbListBox::~NimbListBox() { FreeMembersOnce(); }

QWidget* NimbListBox::MakeWidget() {
    auto* tree = new QTreeWidget();
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setColumnCount(1);
    tree->header()->hide();
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this, tree] {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        // An empty selection reports -1, the same value that stands for no row elsewhere in the
        // class.
        UserChangedValue(selected.isEmpty() ? -1 : tree->indexOfTopLevelItem(selected.front()));
    });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this] {
        NimbMessage message(kCmdDoubleClick, this);
        (void)SendToHandler(message);
    });
    return tree;
}

QTreeWidget* NimbListBox::GetTree() { return static_cast<QTreeWidget*>(GetWidget()); }

NimbErr NimbListBox::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString titles;
    (void)ReadOptionalWString(stream, "iColumnTitles", titles);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetColumnTitles(SplitLines(titles));
    return kNoErr;
}

void NimbListBox::SetColumnTitles(const QStringList& titles) {
    QTreeWidget* tree = GetTree();
    if (!tree) return;
    // The tree keeps at least one column: three titles give three columns, while an empty list
    // gives one column with the header hidden.
    tree->setColumnCount(std::max<int>(int(titles.size()), 1));
    tree->setHeaderLabels(titles);
    tree->header()->setVisible(!titles.isEmpty());
}

int32_t NimbListBox::CountColumns() { return GetTree() ? GetTree()->columnCount() : 0; }

void NimbListBox::Reload() {
    NimbMessage count(kMsgCountItems, this);
    (void)SendToHandler(count);
    const int32_t rows = GetRowCount();
    // The count is read back from the tree, so a handler that sets no count is asked to fill the
    // rows already there. A handler may free the list while filling a row, hence the check on each
    // pass.
    for (int32_t row = 0; row < rows && !IsFreed(); ++row) {
        NimbMessage fill(kMsgFillItem, this);
        fill.SetPayload<int32_t>(row);
        (void)SendToHandler(fill);
    }
}

void NimbListBox::SetRowCount(int32_t count) {
    QTreeWidget* tree = GetTree();
    if (!tree) return;
    count = std::clamp(count, 0, kMaxRows);
    // Deleting a selected row would otherwise be reported as a choice by the user. Rows come off
    // the end, so those that stay keep their index and text.
    const QSignalBlocker blocker(tree);
    while (tree->topLevelItemCount() > count)
        delete tree->takeTopLevelItem(tree->topLevelItemCount() - 1);
    while (tree->topLevelItemCount() < count) tree->addTopLevelItem(new QTreeWidgetItem());
    // Cut from 5 rows to 3, a selected row 4 is gone and the value becomes -1; a selected row 1
    // stays as it is.
    if (iValue >= count) SetValue(-1);
}

int32_t NimbListBox::GetRowCount() { return GetTree() ? GetTree()->topLevelItemCount() : 0; }

void NimbListBox::SetCellText(int32_t row, int32_t column, const NimbWString& text) {
    QTreeWidget* tree = GetTree();
    if (!tree || row < 0 || row >= tree->topLevelItemCount() || column < 0 ||
        column >= tree->columnCount())
        return;
    tree->topLevelItem(row)->setText(column, text);
}

NimbWString NimbListBox::GetCellText(int32_t row, int32_t column) {
    QTreeWidget* tree = GetTree();
    if (!tree || row < 0 || row >= tree->topLevelItemCount() || column < 0 ||
        column >= tree->columnCount())
        return {};
    return tree->topLevelItem(row)->text(column);
}

void NimbListBox::SetValue(int32_t row) {
    QTreeWidget* tree = GetTree();
    // A row outside the list clears the selection instead of being ignored.
    if (!tree || row < 0 || row >= tree->topLevelItemCount()) row = -1;
    NimbControl::SetValue(row);
    if (!tree) return;
    // Without the blocker, clearing and selecting below would come back through UserChangedValue
    // as if the user had done it.
    const QSignalBlocker blocker(tree);
    tree->clearSelection();
    if (row >= 0) {
        tree->topLevelItem(row)->setSelected(true);
        tree->setCurrentItem(tree->topLevelItem(row));
    }
}

// Signals stay on here, unlike in SetValue, so the tree itself reports the new row. A row outside
// the list leaves the selection alone.
void NimbListBox::ChooseRow(int32_t row) {
    QTreeWidget* tree = GetTree();
    if (!tree || row < 0 || row >= tree->topLevelItemCount()) return;
    tree->clearSelection();
    tree->topLevelItem(row)->setSelected(true);
}
