#pragma once
// Background work done in small steps, either as one of the application's idle
// tasks (steps on the user-interface thread) or on an operating-system thread
// at idle priority that calls the same steps in a loop.
//
// One program-wide busy flag keeps the steps of all workers from overlapping;
// it is taken with an atomic test-and-set, so two threads never step at once.
// Workers are stopped cooperatively: Stop asks the loop to end and waits for
// the step in progress, it never kills a thread.
//
// Every started worker joins one program-wide worker list; StopAll, called at
// quit, stops and deletes them all. Delete workers through Dispose (NimbPtr):
// FreeMembers stops the thread before the derived parts of the object go.

#include <atomic>
#include <cstdint>
#include <thread>

#include "nimb/NimbMessageHandler.h"

class NimbList;

class QVThread : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVThread)
public:
    enum : uint32_t {
        kStateNew = 0,
        kStateRunning = 1,
        kStateStopped = 3,
    };

    QVThread();
    ~QVThread() override;

    void FreeMembers() override;
    // Starts on an operating-system thread; workers that want the idle task
    // override this and call Start(true).
    NimbErr Init() override;
    // One step, unless another worker's step holds the busy flag: then true
    // at once (try again later) without stepping.
    bool Idle() override;
    bool HandleMessage(NimbMessage& message) override;

    // Joins the worker list and starts. A worker still running is stopped
    // first. kErrMemFull when the system refuses a new thread.
    virtual NimbErr Start(bool asIdleTask);
    // 0 for an idle task.
    virtual uint32_t GetThreadId() const { return iThreadId; }
    virtual uint32_t GetState() const { return iState.load(); }
    virtual void SetState(uint32_t state) { iState.store(state); }
    // Ends the loop after the step in progress and waits for the thread.
    virtual void Stop();
    // Called on the worker's thread after each step of the thread loop.
    virtual void AfterStep();
    // One unit of work; answers true while there is more to do.
    virtual bool Step();

    // Where a worker on its own thread would guard its access to views; all
    // steps run on the user-interface thread, so they do nothing.
    static void LockShared() {}
    static void UnlockShared() {}

    static void AddToList(QVThread* worker);
    static void RemoveFromList(QVThread* worker);
    // Stops and deletes every worker of the list (the list goes with the last).
    static void StopAll();
    // The worker list; null while no worker is in it.
    static const NimbList* GetWorkerList();
    // Whether some worker is inside its step.
    static bool IsBusy();

private:
    static void ThreadProc(QVThread* worker);
    // Takes the busy flag and steps; `stepped` tells whether the flag was free.
    bool TryStep(bool& stepped);
    void JoinThread();

    uint32_t iThreadId = 0;
    std::atomic<uint32_t> iState{kStateNew};
    std::thread iThreadHandle;
};
