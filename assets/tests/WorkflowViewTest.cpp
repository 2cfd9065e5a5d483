/*
 * Registers workflow buttons with a manager and checks which of them a view shows, in what order
 * and at what position. The view starts empty and fills its row once the shared message queue is
 * delivered. After that, a broadcast from the manager makes it rebuild.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include "assets/QVAssetMgr.h"
#include "assets/QVWorkflowView.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbButton.h"

TEST(WorkflowView, ButtonsFromTheRightEdgeGroupOneFirst) {
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        // QApplication keeps references to argc and argv, so they are static to outlive it.
        static int argc = 1;
        static char name[] = "assets_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    auto manager = MakeNimb<QVAssetMgr>();
    ASSERT_EQ(manager->Init(), kNoErr);
    ASSERT_EQ(manager->FinishCreate(), kNoErr);
    manager->AddWorkflowButton({FourCC("wfA0"), 0, nullptr, 1, "A", "first of group 0"});
    manager->AddWorkflowButton({FourCC("wfB1"), 1, nullptr, 2, "B", "group 1"});
    manager->AddWorkflowButton({FourCC("wfC7"), 7, nullptr, 3, "C", "never shown"});
    manager->AddWorkflowButton({FourCC("wfD0"), 0, nullptr, 4, "D", "last of group 0"});

    auto view = MakeNimb<QVWorkflowView>();
    ASSERT_EQ(view->Init(), kNoErr);
    view->SetFrame(QRect(0, 0, 400, 50));
    ASSERT_EQ(view->FinishCreate(), kNoErr);
    EXPECT_TRUE(view->GetButtons().empty());
    NimbMessageQueue::Get().DeliverPending();  // the view posted 'AMwc' to itself

    // Group 1 first, then group 0, each from its last record to its first.
    std::vector<uint32_t> commands;
    std::vector<int> lefts;
    for (NimbButton* button : view->GetButtons()) {
        commands.push_back(button->GetCommand());
        // The position is read from the button's superview, the part placed in the row.
        lefts.push_back(button->GetSuperview()->GetFrame().left());
    }
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("wfB1"), FourCC("wfD0"), FourCC("wfA0")}));
    // Slots are 64 wide behind a 16 margin, with no gap between groups: 320, 256, 192.
    EXPECT_EQ(lefts, (std::vector<int>{400 - 16 - 64, 400 - 16 - 128, 400 - 16 - 192}));
    auto* first = qobject_cast<QAbstractButton*>(view->GetButtons().front()->GetWidget());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toolTip(), "group 1");

    // A change rebuilds the row instead of adding to it.
    manager->RemoveAllWorkflowButtons();
    manager->AddWorkflowButton({FourCC("wfE1"), 1, nullptr, 5, "E", ""});
    manager->BroadcastWorkflowChanged();
    // No delivery is pumped here, so the rebuild must finish inside the broadcast.
    ASSERT_EQ(view->GetButtons().size(), 1u);
    EXPECT_EQ(view->GetSubviews().size(), 1u);

    view.reset();
    manager.reset();
    // The queue outlives this test, so leftover messages are dropped.
    NimbMessageQueue::Get().Clear();
}
