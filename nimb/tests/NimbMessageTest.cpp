/*
 * Checks how messages travel: posted through the queue, sent at once, passed along a chain of
 * handlers, or broadcast to listeners. Recorder handlers write what reaches them into the
 * fixture's iLog, so each test compares one list that shows both who was reached and in which
 * order. The queue is shared, so the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"

namespace {
// Records what reaches it as "name:CODE".
class Recorder : public NimbMessageHandler {
public:
    Recorder(std::vector<std::string>& log, std::string name, uint32_t handles = 0)
        : iLog(log), iName(std::move(name)), iHandles(handles) {}
    bool HandleMessage(NimbMessage& message) override {
        // With iHandles 0 the recorder takes every code; otherwise it refuses the others, which
        // lets a chain walk go on to the next handler.
        if (iHandles != 0 && message.GetCode() != iHandles) return false;
        if (message.IsEnableQuery()) return true;  // would act, but does not
        iLog.push_back(iName + ":" + FourCCText(message.GetCode()));
        // The log entry is written first, so it stands whatever the callback does, such as
        // deleting another handler or leaving the broadcaster.
        if (iOnMessage) iOnMessage(message);
        return true;
    }
    std::function<void(NimbMessage&)> iOnMessage;

private:
    std::vector<std::string>& iLog;
    std::string iName;
    uint32_t iHandles;
};

class NimbMessageTest : public ::testing::Test {
protected:
    void SetUp() override { NimbMessageQueue::Get().Clear(); }
    void TearDown() override { NimbMessageQueue::Get().Clear(); }
    std::vector<std::string> iLog;
};
}  // namespace

TEST_F(NimbMessageTest, PostedMessagesArriveInOrderAndRemovalIsPerTarget) {
    NimbApplication app;
    Recorder a(iLog, "a"), b(iLog, "b");
    NimbMessage::Post(nullptr, &a, FourCC("one "));
    NimbMessage::Post(nullptr, &b, FourCC("two "));
    NimbMessage::Post(nullptr, &a, FourCC("thre"));
    NimbMessage::Post(nullptr, &b, FourCC("four"));
    EXPECT_TRUE(iLog.empty());  // nothing arrives before delivery

    // Both of a's messages go in one call, so the second call finds none and returns false. The
    // two for b keep their order.
    EXPECT_TRUE(app.RemovePostedMessages(&a));
    EXPECT_FALSE(app.RemovePostedMessages(&a));
    EXPECT_EQ(app.DeliverPostedMessages(), 2u);
    EXPECT_EQ(iLog, (std::vector<std::string>{"b:two ", "b:four"}));

    iLog.clear();
    NimbMessage::Post(nullptr, &a, FourCC("one "));
    NimbMessage::Post(nullptr, &b, FourCC("two "));
    NimbMessage::Post(nullptr, &a, FourCC("thre"));
    app.DeliverPostedMessages();
    EXPECT_EQ(iLog, (std::vector<std::string>{"a:one ", "b:two ", "a:thre"}));
}

TEST_F(NimbMessageTest, FreedHandlerGetsNoPostedMessage) {
    Recorder survivor(iLog, "s");
    auto doomed = std::make_unique<Recorder>(iLog, "d");
    // A plain pointer, because its callback runs inside delivery and the test deletes it only
    // after DeliverPending has returned.
    auto* killer = new Recorder(iLog, "k");
    // Freed before delivery, and freed during delivery by an earlier message.
    NimbMessage::Post(nullptr, doomed.get(), FourCC("gone"));
    NimbMessage::Post(nullptr, killer, FourCC("kill"));
    NimbMessage::Post(nullptr, doomed.get(), FourCC("late"));
    NimbMessage::Post(nullptr, &survivor, FourCC("live"));
    Recorder* second = new Recorder(iLog, "x");
    NimbMessage::Post(nullptr, second, FourCC("miss"));
    // When "kill" is delivered, "miss" is still queued for second; its deletion must drop that
    // message, so no "x:miss" is logged.
    killer->iOnMessage = [&](NimbMessage&) { delete second; };

    doomed.reset();
    NimbMessageQueue::Get().DeliverPending();
    delete killer;
    EXPECT_EQ(iLog, (std::vector<std::string>{"k:kill", "s:live"}));
    EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 0u);
}

TEST_F(NimbMessageTest, EnableQueryAnswersWithoutActing) {
    Recorder handler(iLog, "h", FourCC("Save"));
    EXPECT_TRUE(NimbMessage::SendForResult(nullptr, &handler, FourCC("Save"), true));
    // The recorder handles only "Save", so the query for "Othr" is refused; neither query may
    // leave a log entry.
    EXPECT_FALSE(NimbMessage::SendForResult(nullptr, &handler, FourCC("Othr"), true));
    EXPECT_TRUE(iLog.empty());
    EXPECT_TRUE(NimbMessage::Send(nullptr, &handler, FourCC("Save")));
    EXPECT_EQ(iLog, (std::vector<std::string>{"h:Save"}));
    EXPECT_FALSE(NimbMessage::Send(nullptr, nullptr, FourCC("Save")));
}

TEST_F(NimbMessageTest, SendToTargetWalksTheChainToTheApplication) {
    NimbApplication app;
    Recorder view(iLog, "view", FourCC("View")), window(iLog, "window", FourCC("Wind"));
    view.SetNextHandler(&window);
    app.SetTarget(&view);

    // view refuses "Wind", so the message moves on to window. An unknown code passes both and the
    // application as well, hence false.
    NimbMessage toWindow(FourCC("Wind"));
    EXPECT_TRUE(app.SendToTarget(toWindow));
    NimbMessage unknown(FourCC("None"));
    EXPECT_FALSE(app.SendToTarget(unknown));
    EXPECT_EQ(iLog, (std::vector<std::string>{"window:Wind"}));

    // A loop in the chain ends the walk instead of spinning.
    window.SetNextHandler(&view);
    EXPECT_FALSE(app.SendToTarget(unknown));
    window.SetNextHandler(nullptr);

    // A freed target is forgotten: commands go to the application again.
    {
        Recorder focused(iLog, "focused");
        app.SetTarget(&focused);
    }
    EXPECT_EQ(app.GetTarget(), &app);
}

TEST_F(NimbMessageTest, BroadcastReachesEveryListenerWhileOneLeaves) {
    const uint32_t code = FourCC("FiCh");
    NimbBroadcaster& broadcaster = NimbBroadcaster::GetBroadcaster();
    Recorder first(iLog, "1"), leaving(iLog, "2"), last(iLog, "3");
    // The listener takes itself off in the middle of the walk; "3" comes after it and must still
    // be reached in this same broadcast.
    leaving.iOnMessage = [&](NimbMessage&) { broadcaster.RemoveListener(code, &leaving); };
    for (Recorder* r : {&first, &leaving, &last}) broadcaster.AddListener(code, r);

    broadcaster.Broadcast(code, nullptr);
    EXPECT_EQ(iLog, (std::vector<std::string>{"1:FiCh", "2:FiCh", "3:FiCh"}));
    EXPECT_FALSE(broadcaster.IsListening(code, &leaving));

    iLog.clear();
    broadcaster.Broadcast(code, nullptr);
    EXPECT_EQ(iLog, (std::vector<std::string>{"1:FiCh", "3:FiCh"}));
    // The broadcaster outlives this test's local recorders, so the two still listed are taken off
    // before they go.
    broadcaster.RemoveListener(&first);
    broadcaster.RemoveListener(&last);
}
