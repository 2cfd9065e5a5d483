#pragma once
// Messages posted for later delivery, in order. The application's run loop
// delivers them; tests can deliver them by hand.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

class NimbMessage;
class NimbMessageHandler;

class NimbMessageQueue {
public:
    static NimbMessageQueue& Get();

    // Takes the message; its target must be set.
    void Post(std::unique_ptr<NimbMessage> message);
    // Drops every queued message addressed to the target; answers whether any was.
    bool RemovePostedMessages(const NimbMessageHandler* target);
    bool HasPostedMessage(const NimbMessageHandler* target, uint32_t code) const;
    size_t GetCount() const { return iQueue.size(); }
    // Delivers the messages queued at the time of the call (not those they post).
    // Answers how many were delivered.
    size_t DeliverPending();
    void Clear() { iQueue.clear(); }
    // Called after every Post (the run loop schedules a delivery); empty: none.
    void SetPostCallback(std::function<void()> callback) { iPostCallback = std::move(callback); }

private:
    std::deque<std::unique_ptr<NimbMessage>> iQueue;
    std::function<void()> iPostCallback;
};
