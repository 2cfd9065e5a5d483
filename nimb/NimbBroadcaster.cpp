/*
 * Keeps a list of listeners for each code and passes a message to them in order of registration.
 * Both broadcast forms build one message and hand it to Deliver. Listeners are not owned, so they
 * must be removed before they are freed.
 */
#include "nimb/NimbBroadcaster.h"

#include <algorithm>

NimbBroadcaster& NimbBroadcaster::GetBroadcaster() {
    static NimbBroadcaster broadcaster;
    return broadcaster;
}

void NimbBroadcaster::AddListener(uint32_t code, NimbMessageHandler* listener) {
    if (!listener) return;
    auto& list = iListeners[code];
    // A listener is held once per code, so adding it twice still gives one call and needs one
    // removal.
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void NimbBroadcaster::RemoveListener(uint32_t code, NimbMessageHandler* listener) {
    auto it = iListeners.find(code);
    if (it != iListeners.end()) std::erase(it->second, listener);
}

void NimbBroadcaster::RemoveListener(NimbMessageHandler* listener) {
    for (auto& [code, list] : iListeners) std::erase(list, listener);
}

bool NimbBroadcaster::IsListening(uint32_t code, const NimbMessageHandler* listener) const {
    auto it = iListeners.find(code);
    return it != iListeners.end() &&
           std::find(it->second.begin(), it->second.end(), listener) != it->second.end();
}

void NimbBroadcaster::Broadcast(uint32_t code, NimbObject* sender) {
    NimbMessage message(code, sender);
    Deliver(code, message);
}

void NimbBroadcaster::Deliver(uint32_t code, NimbMessage& message) {
    auto it = iListeners.find(code);
    if (it == iListeners.end()) return;
    // Work on a snapshot: listeners may change the list while it runs.
    const std::vector<NimbMessageHandler*> snapshot = it->second;
    for (NimbMessageHandler* listener : snapshot) {
        if (!IsListening(code, listener)) continue;  // removed (or freed) meanwhile
        message.SetTarget(listener);
        // The result is ignored: a listener that handles the message does not keep it from the
        // rest, unlike in SendToTarget.
        listener->HandleMessage(message);
    }
}
