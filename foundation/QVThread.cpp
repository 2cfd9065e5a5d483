#include "foundation/QVThread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <system_error>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVThread, NimbMessageHandler)

namespace {
// Only the user-interface thread starts, stops and deletes workers, so the
// list itself needs no lock; only the busy flag is shared with worker threads.
NimbList* gWorkers = nullptr;
std::atomic_flag gBusy = ATOMIC_FLAG_INIT;
std::atomic<uint32_t> gNextThreadId{1};

// A worker that finds the busy flag taken waits this long before its next try,
// so it does not spin while another worker steps.
constexpr auto kBusyRetryDelay = std::chrono::milliseconds(1);
}  // namespace

QVThread::QVThread() = default;

QVThread::~QVThread() {
    // Reached without FreeMembers only when deleted directly; the thread must
    // still not outlive the object.
    Stop();
    RemoveFromList(this);
}

void QVThread::FreeMembers() {
    Stop();
    RemoveFromList(this);
    NimbMessageHandler::FreeMembers();
}

NimbErr QVThread::Init() { return Start(false); }

bool QVThread::TryStep(bool& stepped) {
    stepped = false;
    if (gBusy.test_and_set(std::memory_order_acquire)) return true;
    stepped = true;
    const bool more = Step();
    gBusy.clear(std::memory_order_release);
    return more;
}

bool QVThread::Idle() {
    bool stepped = false;
    return TryStep(stepped);
}

bool QVThread::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPlaceholder) return false;
    return NimbMessageHandler::HandleMessage(message);
}

NimbErr QVThread::Start(bool asIdleTask) {
    // A second Start must not drop a running thread's handle: that thread
    // would keep stepping an object nobody waits for.
    Stop();
    iThreadId = 0;
    iState.store(kStateNew);
    AddToList(this);

    if (asIdleTask) {
        NimbIdleList& idlers = NimbIdleList::Get();
        if (!idlers.IsIdler(this)) idlers.AddIdler(this);
        iState.store(kStateRunning);
        return kNoErr;
    }

    // Running before the thread exists, so a Stop right after Start is seen
    // by the loop's first check and cannot be overwritten by the thread.
    iState.store(kStateRunning);
    try {
        iThreadHandle = std::thread(&QVThread::ThreadProc, this);
    } catch (const std::system_error&) {
        iState.store(kStateStopped);
        return kErrMemFull;
    }
    iThreadId = gNextThreadId.fetch_add(1);
    if (iThreadId == 0) iThreadId = gNextThreadId.fetch_add(1);  // 0 means idle task
    return kNoErr;
}

void QVThread::ThreadProc(QVThread* worker) {
    // Idle priority: the worker only gets the processor when nothing else wants it.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);

    while (worker->GetState() == kStateRunning) {
        bool stepped = false;
        if (!worker->TryStep(stepped)) break;
        if (!stepped) {
            std::this_thread::sleep_for(kBusyRetryDelay);
            continue;
        }
        worker->AfterStep();
    }
    worker->SetState(kStateStopped);
}

void QVThread::Stop() {
    iState.store(kStateStopped);
    NimbIdleList& idlers = NimbIdleList::Get();
    if (idlers.IsIdler(this)) idlers.RemoveIdler(this);
    JoinThread();
}

void QVThread::JoinThread() {
    if (!iThreadHandle.joinable()) return;
    // A step that stops its own worker cannot wait for itself; the loop ends
    // on its next check and a later Stop from another thread collects it.
    if (iThreadHandle.get_id() == std::this_thread::get_id()) return;
    iThreadHandle.join();
}

void QVThread::AfterStep() {}

bool QVThread::Step() { return true; }

void QVThread::AddToList(QVThread* worker) {
    if (!worker) return;
    if (!gWorkers) gWorkers = new NimbList();
    if (!gWorkers->Contains(worker)) gWorkers->Append(worker);
}

void QVThread::RemoveFromList(QVThread* worker) {
    if (!gWorkers) return;
    gWorkers->Remove(worker);
    if (gWorkers->IsEmpty()) {
        NimbList* list = gWorkers;
        gWorkers = nullptr;
        list->Dispose();
    }
}

void QVThread::StopAll() {
    while (gWorkers && !gWorkers->IsEmpty()) {
        auto* worker = static_cast<QVThread*>(gWorkers->GetItem(0));
        worker->Stop();
        // Dispose takes the worker out of the list, and the list goes with the last one.
        worker->Dispose();
    }
}

const NimbList* QVThread::GetWorkerList() { return gWorkers; }

bool QVThread::IsBusy() {
    // test() is C++20; reading without taking keeps the flag as it was.
    return gBusy.test(std::memory_order_acquire);
}
