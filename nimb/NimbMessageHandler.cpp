/*
 * Supplies the neutral defaults for handlers and takes a dying handler out of everything that
 * refers to it. ReceiveMessage leads to the virtual HandleMessage, so a derived class needs to
 * override only the latter.
 */
#include "nimb/NimbMessageHandler.h"

#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"

NIMB_DEFINE_CLASS(NimbMessageHandler, NimbObject)

NimbMessageHandler::NimbMessageHandler() = default;

NimbMessageHandler::~NimbMessageHandler() {
    NimbMessageQueue::Get().RemovePostedMessages(this);
    NimbBroadcaster::GetBroadcaster().RemoveListener(this);
    NimbIdleList::Get().RemoveIdler(this);
    // There may be no application, for instance when handlers are used without one.
    if (NimbApplication* app = NimbApplication::GetApplication()) app->ForgetHandler(this);
}

bool NimbMessageHandler::Idle() { return false; }
NimbIdleTime NimbMessageHandler::GetNextIdleTime() { return NimbIdleTime::Now(); }
NimbErr NimbMessageHandler::MsgSave() { return kNoErr; }
NimbErr NimbMessageHandler::MsgSaveAs() { return kNoErr; }
bool NimbMessageHandler::HandleMessage(NimbMessage&) { return false; }
bool NimbMessageHandler::ReceiveMessage(NimbMessage& message) { return HandleMessage(message); }
