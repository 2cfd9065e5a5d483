#pragma once
// An object that answers commands. HandleMessage switches over the codes it
// knows and passes the rest to its base; the base answers false.
//
// When a handler is destroyed every message still queued for it is dropped and
// it leaves every broadcast and the idle list, so nothing reaches a freed object.

#include "nimb/NimbIdleTime.h"
#include "nimb/NimbObject.h"

class NimbMessage;

class NimbMessageHandler : public NimbObject {
    NIMB_DECLARE_CLASS(NimbMessageHandler)
public:
    // The placeholder command: answered at once, without action (true in
    // most handlers), by whoever it reaches.
    static constexpr uint32_t kCmdPlaceholder = FourCC("AAAA");
    // Asks whether a handler of a kind is there: the kinds that are answer true.
    static constexpr uint32_t kCmdPresent = FourCC("WWWW");

    NimbMessageHandler();
    ~NimbMessageHandler() override;

    // Periodic work; answers whether the handler is still busy.
    virtual bool Idle();
    // When Idle next has work; the run loop asks after each call of Idle and
    // when the handler is woken, and sleeps until the earliest time of all
    // idlers. The default, Now, calls Idle at every tick: an idler that waits
    // for a time or an event says so, and wakes itself when work comes.
    virtual NimbIdleTime GetNextIdleTime();
    virtual NimbErr MsgSave();
    virtual NimbErr MsgSaveAs();
    // Answers the message: true when it acted (or, for an enable query, would act).
    virtual bool HandleMessage(NimbMessage& message);

    bool ReceiveMessage(NimbMessage& message) override;

    // The target chain: commands a handler does not take go to its next handler.
    NimbMessageHandler* GetNextHandler() const { return iNextHandler; }
    void SetNextHandler(NimbMessageHandler* next) { iNextHandler = next; }

private:
    NimbMessageHandler* iNextHandler = nullptr;
};
