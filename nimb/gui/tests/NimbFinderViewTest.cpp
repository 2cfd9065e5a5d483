/*
 * Puts a finder view between a small handler and a QTreeWidget and checks both sides. The handler
 * supplies cell text, sort order, selection rules, children and renames from the Panel held by
 * each row. The tests then read the Qt tree to see what reached the screen, and the handler's own
 * records to see what the view asked or reported. A handler is detached before its test ends,
 * because it is destroyed ahead of the view.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbFinderViewHandler.h"

namespace {
// A row's data: a name and an order number, as preference panels have.
class Panel : public NimbObject {
public:
    Panel(QString name, int order) : iName(std::move(name)), iOrder(order) {}
    QString iName;
    int iOrder;
};

class PanelHandler : public NimbFinderViewHandler {
public:
    // The cast gives null for a row whose data is no Panel. The two text methods check for that,
    // while the others dereference at once, so rows that are sorted, selected or renamed must
    // carry a Panel.
    static Panel* PanelOf(NimbFinderItem& row) { return dynamic_cast<Panel*>(row.GetData()); }
    NimbWString GetRowText(NimbFinderView&, NimbFinderItem& row) override {
        Panel* panel = PanelOf(row);
        return panel ? panel->iName : NimbWString();
    }
    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override {
        Panel* panel = PanelOf(row);
        if (!panel || column > 1) return false;
        outIcon = QIcon();
        outText = column == 0 ? GetRowText(view, row) : QString::number(panel->iOrder);
        return true;
    }
    int32_t CompareRows(NimbFinderView&, NimbFinderItem& a, NimbFinderItem& b) override {
        // A negative result puts a first: Gallery (0) against Locked (5) gives -5. Save and
        // Thesaurus both have 10 and give 0, a tie that leaves their order to the sort.
        return PanelOf(a)->iOrder - PanelOf(b)->iOrder;
    }
    bool CanSelectRow(NimbFinderView&, NimbFinderItem& row) override {
        return PanelOf(row)->iName != QLatin1String("Locked");
    }
    void SelectionChanged(NimbFinderView& view) override {
        const auto rows = view.GetSelectedRows();
        // Each change adds one entry. An empty string stands for no row or several rows, so a
        // cleared selection is recorded too.
        iSelections.push_back(rows.size() == 1 ? PanelOf(*rows.front())->iName : QString());
    }
    void RequestRowChildren(NimbFinderView&, NimbFinderItem& row) override {
        auto child = MakeNimb<NimbFinderItem>();
        (void)child->InitWithData(new Panel(QStringLiteral("Child"), 0), true);
        row.AddChild(std::move(child));
        // Counting the requests shows whether the view asks again for a row that already has its
        // child.
        ++iRequests;
    }
    bool RenameRow(NimbFinderView&, NimbFinderItem& row, const NimbWString& name) override {
        // Refusing leaves iName untouched, so the old name is still there for the cell to be drawn
        // from again.
        if (name.isEmpty()) return false;
        PanelOf(row)->iName = name;
        return true;
    }
    std::vector<QString> iSelections;
    int iRequests = 0;
};

NimbFinderItem* AddPanel(NimbFinderItem& parent, const char* name, int order) {
    auto row = MakeNimb<NimbFinderItem>();
    (void)row->InitWithData(new Panel(QString::fromLatin1(name), order), true);
    // The parent takes ownership, and the returned pointer is only borrowed from it.
    return parent.AddChild(std::move(row));
}

std::vector<QString> TopTexts(NimbFinderView& view) {
    std::vector<QString> texts;
    QTreeWidget* tree = view.GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.push_back(tree->topLevelItem(i)->text(0) + u':' + tree->topLevelItem(i)->text(1));
    return texts;
}
}  // namespace

TEST(NimbFinderViewTest, RowsShowSortAndSelectThroughTheHandler) {
    auto view = MakeNimb<NimbFinderView>();
    ASSERT_EQ(view->Init(), kNoErr);
    view->SetColumnTitles({QStringLiteral("Name"), QStringLiteral("Order")});
    PanelHandler handler;
    view->SetHandler(&handler);
    NimbFinderItem* root = view->MakeRoot();
    AddPanel(*root, "Save", 10);
    NimbFinderItem* gallery = AddPanel(*root, "Gallery", 0);
    AddPanel(*root, "Thesaurus", 10);
    NimbFinderItem* locked = AddPanel(*root, "Locked", 5);
    EXPECT_EQ(TopTexts(*view),
              (std::vector<QString>{"Save:10", "Gallery:0", "Thesaurus:10", "Locked:5"}));

    view->SortRows();  // equal orders keep their places
    EXPECT_EQ(TopTexts(*view),
              (std::vector<QString>{"Gallery:0", "Locked:5", "Save:10", "Thesaurus:10"}));

    view->SelectRow(gallery);
    view->SelectRow(locked);  // refused by the handler
    // The refused row still causes a report: selecting Locked leaves nothing selected, which gives
    // the empty second entry.
    EXPECT_EQ(handler.iSelections, (std::vector<QString>{"Gallery", QString()}));
    EXPECT_TRUE(view->GetSelectedRows().empty());

    // A refused rename shows the old name again.
    gallery->GetTreeItem()->setText(0, QString());
    EXPECT_EQ(gallery->GetTreeItem()->text(0), QStringLiteral("Gallery"));
    view->SetHandler(nullptr);
}

TEST(NimbFinderViewTest, ExpandableRowAsksForChildrenOnce) {
    auto view = MakeNimb<NimbFinderView>();
    ASSERT_EQ(view->Init(), kNoErr);
    PanelHandler handler;
    view->SetHandler(&handler);
    NimbFinderItem* folder = AddPanel(*view->MakeRoot(), "Folder", 0);
    folder->SetOption(NimbFinderItem::kOptionExpandable);
    // The row has no children yet, so Qt shows an expander only because the policy forces one.
    EXPECT_EQ(folder->GetTreeItem()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    folder->SetOpen(true);
    folder->SetOpen(false);
    // Opening again after closing must find the child from the first time, so the count below
    // stays at 1.
    folder->SetOpen(true);
    EXPECT_EQ(handler.iRequests, 1);
    ASSERT_EQ(folder->CountChildren(), 1);
    EXPECT_EQ(folder->GetTreeItem()->child(0)->text(0), QStringLiteral("Child"));
    // Taking a row out leaves the tree and hands the row to the caller.
    NimbPtr<NimbFinderItem> taken = view->GetRoot()->RemoveChild(folder);
    EXPECT_EQ(view->GetTree()->topLevelItemCount(), 0);
    EXPECT_EQ(taken->GetView(), nullptr);
    view->SetHandler(nullptr);
}
