/*
 * Keeps a tree of rows and, beside it, a matching tree of Qt items, one for each row. AddChild and
 * RemoveChild change both together, at the same index, and hand the view pointer down to the whole
 * branch. The link runs both ways: a row holds its Qt item, and the item holds the row's address
 * for FromTreeItem. Changes to a row's data or view make the view refresh its cells.
 */
#include "nimb/gui/NimbFinderItem.h"

#include <QTreeWidget>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/gui/NimbFinderView.h"

NIMB_DEFINE_CLASS(NimbFinderItem, NimbObject)

namespace {
constexpr int kItemRole = Qt::UserRole + 1;
}  // namespace

// Ordered by the place the view's sort gave its row, so that the tree's own
// sort moves the rows inside its model instead of taking them out and back.
class NimbFinderItem::TreeItem final : public QTreeWidgetItem {
public:
    explicit TreeItem(const NimbFinderItem& row) : iRow(row) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        // Ranks mean something only among siblings the view has just sorted; an item of another
        // class falls back to Qt's comparison.
        const auto* otherItem = dynamic_cast<const TreeItem*>(&other);
        return otherItem ? iRow.iSortRank < otherItem->iRow.iSortRank
                         : QTreeWidgetItem::operator<(other);
    }

private:
    const NimbFinderItem& iRow;
};

NimbFinderItem::NimbFinderItem() : iTreeItem(new TreeItem(*this)) {
    iTreeItem->setData(0, kItemRole, QVariant::fromValue(quintptr(this)));
}

NimbFinderItem::~NimbFinderItem() { FreeMembersOnce(); }

NimbErr NimbFinderItem::InitWithData(NimbObject* data, bool ownsData) {
    SetData(data, ownsData);
    return kNoErr;
}

void NimbFinderItem::FreeMembers() {
    // Children go first, while this row's Qt item still exists: deleting that item would delete
    // the child items under it, which the child rows still point to.
    DeleteAllChildren();
    if (iData && iOwnsData) iData->Dispose();
    iData = nullptr;
    // The view must move its current row away while the Qt item is still alive.
    if (iView) iView->LetGoOf(*this);
    // Its children's tree items are gone already, so this takes only its own.
    delete iTreeItem;
    iTreeItem = nullptr;
    NimbObject::FreeMembers();
}

void NimbFinderItem::SetData(NimbObject* data, bool ownsData) {
    // Passing the same object again changes only who owns it, so it must not be disposed here.
    if (iData && iOwnsData && iData != data) iData->Dispose();
    iData = data;
    iOwnsData = ownsData;
    if (iView) iView->RefreshRow(*this);
}

void NimbFinderItem::SetOption(uint32_t option, bool on) {
    iOptions = on ? (iOptions | option) : (iOptions & ~option);
    UpdateIndicator();
}

void NimbFinderItem::UpdateIndicator() {
    if (!iTreeItem) return;
    // An expandable row shows its indicator even with no children, so the user can open it and
    // have them requested.
    iTreeItem->setChildIndicatorPolicy(HasOption(kOptionExpandable)
                                           ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* NimbFinderItem::ChildAnchor() const {
    if (iView && iView->GetRoot() == this && iView->GetTree())
        return iView->GetTree()->invisibleRootItem();
    return iTreeItem;
}

NimbFinderItem* NimbFinderItem::AddChild(NimbPtr<NimbFinderItem> child, int32_t index) {
    // A row that already has a parent is refused, since two parents would both own it.
    if (!child || child->iParent || child.get() == this) return nullptr;
    NimbFinderItem* added = child.release();
    // With 3 children, an index of -1 or 5 becomes 3, the end; 1 stays and puts the child second.
    if (index < 0 || index > CountChildren()) index = CountChildren();
    iChildren.insert(iChildren.begin() + index, added);
    added->iParent = this;
    if (QTreeWidgetItem* anchor = ChildAnchor()) anchor->insertChild(index, added->iTreeItem);
    // Comes after the parent is set, because SetView refreshes only a row that has one.
    added->SetView(iView);
    return added;
}

NimbPtr<NimbFinderItem> NimbFinderItem::RemoveChild(NimbFinderItem* child) {
    auto it = std::find(iChildren.begin(), iChildren.end(), child);
    if (it == iChildren.end()) return nullptr;
    if (iView) iView->LetGoOf(*child);
    iChildren.erase(it);
    if (QTreeWidgetItem* anchor = ChildAnchor()) anchor->removeChild(child->iTreeItem);
    child->iParent = nullptr;
    child->SetView(nullptr);
    return NimbPtr<NimbFinderItem>(child);
}

void NimbFinderItem::DeleteAllChildren() {
    std::vector<NimbFinderItem*> children;
    // The list is emptied before the first Dispose, so nothing that runs meanwhile can find a
    // half-freed child through this row.
    children.swap(iChildren);
    for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->Dispose();
}

NimbFinderItem* NimbFinderItem::GetChild(int32_t index) const {
    return index >= 0 && index < CountChildren() ? iChildren[size_t(index)] : nullptr;
}

void NimbFinderItem::SetView(NimbFinderView* view) {
    iView = view;
    for (NimbFinderItem* child : iChildren) child->SetView(view);
    if (iView && iParent) iView->RefreshRow(*this);
}

bool NimbFinderItem::IsOpen() const { return iTreeItem && iTreeItem->isExpanded(); }

void NimbFinderItem::SetOpen(bool open) {
    if (iTreeItem) iTreeItem->setExpanded(open);
}

NimbFinderItem* NimbFinderItem::FromTreeItem(const QTreeWidgetItem* treeItem) {
    if (!treeItem) return nullptr;
    return reinterpret_cast<NimbFinderItem*>(treeItem->data(0, kItemRole).value<quintptr>());
}
