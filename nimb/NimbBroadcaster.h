#pragma once
// The notification centre: listeners per code; Broadcast(code, sender) reaches
// each listener's HandleMessage. Listeners may add or remove listeners while a
// broadcast runs: every listener registered when it started and still
// registered when its turn comes is reached exactly once.

#include <cstdint>
#include <map>
#include <vector>

class NimbObject;
class NimbMessage;
class NimbMessageHandler;

class NimbBroadcaster {
public:
    static NimbBroadcaster& GetBroadcaster();

    void AddListener(uint32_t code, NimbMessageHandler* listener);
    void RemoveListener(uint32_t code, NimbMessageHandler* listener);
    // Removes the listener from every code.
    void RemoveListener(NimbMessageHandler* listener);
    bool IsListening(uint32_t code, const NimbMessageHandler* listener) const;
    // A payload, when given, is set on the message each listener receives.
    void Broadcast(uint32_t code, NimbObject* sender);
    template <class T>
    void BroadcastWith(uint32_t code, NimbObject* sender, const T& payload);

private:
    void Deliver(uint32_t code, NimbMessage& message);
    std::map<uint32_t, std::vector<NimbMessageHandler*>> iListeners;
};

#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

template <class T>
void NimbBroadcaster::BroadcastWith(uint32_t code, NimbObject* sender, const T& payload) {
    NimbMessage message(code, sender);
    message.SetPayload(payload);
    Deliver(code, message);
}
