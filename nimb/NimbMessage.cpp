/*
 * Carries a command to its target, either at once or through the queue. The static senders build
 * the message on the stack, so a handler must not keep a pointer to it after HandleMessage
 * returns. Post allocates the message instead and gives up its ownership.
 */
#include "nimb/NimbMessage.h"

#include "nimb/NimbApplication.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbMessageQueue.h"

NimbMessage::NimbMessage(uint32_t code, NimbObject* sender, NimbMessageHandler* target)
    : iCode(code), iSender(sender), iTarget(target) {}

bool NimbMessage::Send() { return iTarget ? iTarget->HandleMessage(*this) : false; }

bool NimbMessage::Send(NimbObject* sender, NimbMessageHandler* target, uint32_t code) {
    NimbMessage message(code, sender, target);
    return message.Send();
}

bool NimbMessage::SendForResult(NimbObject* sender, NimbMessageHandler* target, uint32_t code,
                                bool enableQuery) {
    NimbMessage message(code, sender, target);
    message.SetEnableQuery(enableQuery);
    return message.Send();
}

void NimbMessage::Post(NimbObject* sender, NimbMessageHandler* target, uint32_t code) {
    // Without a target nobody could receive the message, so nothing is allocated or queued.
    if (!target) return;
    auto message = std::make_unique<NimbMessage>(code, sender, target);
    // Through the application when there is one: it may keep its own books.
    if (NimbApplication* app = NimbApplication::GetApplication())
        app->QueueMessage(std::move(message));
    else
        NimbMessageQueue::Get().Post(std::move(message));
}
