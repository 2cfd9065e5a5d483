/*
 * Holds posted messages in one first-in, first-out queue and sends them on demand. The queue owns
 * each message until DeliverPending takes it out or it is dropped.
 */
#include "nimb/NimbMessageQueue.h"

#include <algorithm>

#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

NimbMessageQueue& NimbMessageQueue::Get() {
    static NimbMessageQueue queue;
    return queue;
}

void NimbMessageQueue::Post(std::unique_ptr<NimbMessage> message) {
    if (!message || !message->GetTarget()) return;
    iQueue.push_back(std::move(message));
    // Runs after the message is in the queue, so the callback already sees it counted.
    if (iPostCallback) iPostCallback();
}

bool NimbMessageQueue::RemovePostedMessages(const NimbMessageHandler* target) {
    const size_t before = iQueue.size();
    std::erase_if(iQueue, [target](const auto& m) { return m->GetTarget() == target; });
    return iQueue.size() != before;
}

bool NimbMessageQueue::HasPostedMessage(const NimbMessageHandler* target, uint32_t code) const {
    return std::any_of(iQueue.begin(), iQueue.end(), [&](const auto& m) {
        return m->GetTarget() == target && m->GetCode() == code;
    });
}

size_t NimbMessageQueue::DeliverPending() {
    // The starting size bounds the loop, so handlers that keep posting cannot hold it forever:
    // with three queued and the first handler posting a fourth, three are delivered and the fourth
    // waits.
    size_t budget = iQueue.size();
    size_t delivered = 0;
    // Each message is taken off the queue before delivery: a handler that frees
    // another handler removes that one's messages, never the one being delivered.
    while (budget-- > 0 && !iQueue.empty()) {
        std::unique_ptr<NimbMessage> message = std::move(iQueue.front());
        iQueue.pop_front();
        message->Send();
        ++delivered;
    }
    return delivered;
}
