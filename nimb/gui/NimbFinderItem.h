#pragma once
// One row of a finder view, bound to a data object (owned or not, as the row
// was told), with its child rows (owned). The view's root row is not shown;
// its children are the top rows.

#include <vector>

#include "nimb/NimbObject.h"

class NimbFinderView;
class QTreeWidgetItem;

class NimbFinderItem : public NimbObject {
    NIMB_DECLARE_CLASS(NimbFinderItem)
public:
    // Row options.
    static constexpr uint32_t kOptionExpandable = 0x1;  // may have children not made yet

    NimbFinderItem();
    ~NimbFinderItem() override;
    NimbErr InitWithData(NimbObject* data, bool ownsData);
    void FreeMembers() override;

    NimbObject* GetData() const { return iData; }
    void SetData(NimbObject* data, bool ownsData);
    void SetOption(uint32_t option, bool on = true);
    bool HasOption(uint32_t option) const { return (iOptions & option) != 0; }
    // A value the view's handler keeps with the row (what it learnt of the
    // data when it made the row); 0 until set.
    void SetKind(int32_t kind) { iKind = kind; }
    int32_t GetKind() const { return iKind; }

    // Inserts before the index (-1: at the end); answers the child.
    NimbFinderItem* AddChild(NimbPtr<NimbFinderItem> child, int32_t index = -1);
    // Takes a child out; the caller owns it. Null when it is not a child.
    NimbPtr<NimbFinderItem> RemoveChild(NimbFinderItem* child);
    void DeleteAllChildren();
    int32_t CountChildren() const { return int32_t(iChildren.size()); }
    NimbFinderItem* GetChild(int32_t index) const;
    const std::vector<NimbFinderItem*>& GetChildren() const { return iChildren; }
    NimbFinderItem* GetParent() const { return iParent; }
    NimbFinderView* GetView() const { return iView; }

    bool IsOpen() const;
    void SetOpen(bool open);

    static NimbFinderItem* FromTreeItem(const QTreeWidgetItem* treeItem);
    QTreeWidgetItem* GetTreeItem() const { return iTreeItem; }

private:
    friend class NimbFinderView;
    class TreeItem;
    // Where the children's tree items hang: the tree's own root for the view's root row.
    QTreeWidgetItem* ChildAnchor() const;
    void SetView(NimbFinderView* view);
    void UpdateIndicator();

    NimbObject* iData = nullptr;
    bool iOwnsData = false;
    uint32_t iOptions = 0;
    int32_t iKind = 0;
    int32_t iSortRank = 0;  // the row's place among its siblings at the view's last sort
    NimbFinderItem* iParent = nullptr;
    NimbFinderView* iView = nullptr;
    std::vector<NimbFinderItem*> iChildren;  // owned
    QTreeWidgetItem* iTreeItem = nullptr;    // owned
};
