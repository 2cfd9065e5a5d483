/*
 * Exercises the worker base class in its two modes, Start(false) for a thread of its own and
 * Start(true) for a task on the idle list. ProbeWorker supplies the step, and its counters show
 * how often it ran and whether it was deleted. All workers share one list and one busy flag, so
 * the tests also look at that common state. A worker left registered by one test would upset the
 * list checks of another, which is why each test stops or frees what it started.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/QVThread.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbList.h"

namespace {

// A worker whose step is a test's function; counts its steps and deletions.
class ProbeWorker : public QVThread {
public:
    // Without a step function the worker answers true for ever and runs until something stops it.
    // The deleted counter is optional and must outlive the worker.
    explicit ProbeWorker(std::function<bool(int)> step = nullptr, int* deleted = nullptr)
        : iStep(std::move(step)), iDeleted(deleted) {}
    ~ProbeWorker() override {
        if (iDeleted) ++*iDeleted;
    }
    bool Step() override {
        // Counted before the function runs, so the function sees 1 on its first call. The counter
        // is atomic because a worker thread raises it while the test thread reads it.
        const int n = ++iSteps;
        return iStep ? iStep(n) : true;
    }
    std::atomic<int> iSteps{0};

private:
    std::function<bool(int)> iStep;
    int* iDeleted;
};

// Waits (without a time limit that could fail a slow machine's run) until the
// condition holds or a generous number of rounds has passed.
bool WaitFor(const std::function<bool()>& condition) {
    // 20000 sleeps of at least 1 ms give a condition some 20 seconds or more before the wait gives
    // up.
    for (int round = 0; round < 20000; ++round) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(QVThreadTest, StopRightAfterStartReturns) {
    // Stop may come before the new thread has made its first step; many rounds give that timing a
    // chance to occur.
    for (int round = 0; round < 200; ++round) {
        NimbPtr<ProbeWorker> worker(new ProbeWorker());
        ASSERT_EQ(worker->Start(false), kNoErr);
        EXPECT_NE(worker->GetThreadId(), 0u);
        worker->Stop();
        EXPECT_EQ(worker->GetState(), QVThread::kStateStopped);
    }
    // With the last worker gone the list itself is null, not merely empty, so callers have to test
    // the pointer before asking for a count.
    EXPECT_EQ(QVThread::GetWorkerList(), nullptr);
}

TEST(QVThreadTest, StepAnsweringFalseEndsTheThreadLoop) {
    // Steps 1 to 4 answer true and step 5 answers false, so exactly five steps are made. The later
    // Stop on a thread that ended by itself must add none.
    NimbPtr<ProbeWorker> worker(new ProbeWorker([](int n) { return n < 5; }));
    ASSERT_EQ(worker->Start(false), kNoErr);
    ASSERT_TRUE(WaitFor([&] { return worker->GetState() == QVThread::kStateStopped; }));
    worker->Stop();
    EXPECT_EQ(worker->iSteps.load(), 5);
}

TEST(QVThreadTest, IdleTaskRegistersOnceAndLeavesOnStop) {
    NimbPtr<ProbeWorker> worker(new ProbeWorker());
    ASSERT_EQ(worker->Start(true), kNoErr);
    ASSERT_EQ(worker->Start(true), kNoErr);
    // An idle task has no thread, which shows as thread id 0.
    EXPECT_EQ(worker->GetThreadId(), 0u);
    EXPECT_EQ(worker->GetState(), QVThread::kStateRunning);
    EXPECT_TRUE(NimbIdleList::Get().IsIdler(worker.get()));

    // One idle round steps the worker exactly once, even after two Starts.
    EXPECT_TRUE(NimbIdleList::Get().RunIdlers());
    EXPECT_EQ(worker->iSteps.load(), 1);
    ASSERT_NE(QVThread::GetWorkerList(), nullptr);
    EXPECT_EQ(QVThread::GetWorkerList()->GetCount(), 1);

    worker->Stop();
    EXPECT_FALSE(NimbIdleList::Get().IsIdler(worker.get()));
    EXPECT_EQ(worker->GetState(), QVThread::kStateStopped);
}

TEST(QVThreadTest, IdleDuringAnotherWorkersStepSkipsTheStep) {
    // The step function refers to this variable, not to its value, so it can be filled in once the
    // second worker exists and before the first one steps.
    ProbeWorker* other = nullptr;
    bool otherAnswer = false;
    NimbPtr<ProbeWorker> first(new ProbeWorker([&](int) {
        EXPECT_TRUE(QVThread::IsBusy());
        otherAnswer = other->Idle();
        return false;
    }));
    // Its own step would answer false, so a true from its Idle can only mean that the step was
    // skipped.
    NimbPtr<ProbeWorker> second(new ProbeWorker([](int) { return false; }));
    other = second.get();

    EXPECT_FALSE(first->Idle());
    EXPECT_TRUE(otherAnswer);  // "try again", not "done"
    EXPECT_EQ(second->iSteps.load(), 0);
    EXPECT_FALSE(QVThread::IsBusy());
    EXPECT_FALSE(second->Idle());  // the flag is free again
    EXPECT_EQ(second->iSteps.load(), 1);
}

TEST(QVThreadTest, ThreadWorkersNeverStepAtTheSameTime) {
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    auto step = [&](int n) {
        const int now = ++inside;
        int seen = maxInside.load();
        // Raises maxInside to now unless it is already as high. A failed exchange reloads seen, so
        // a higher value stored by the other thread is kept. Two overlapping steps would leave 2
        // here.
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        // Giving up the processor while still counted as inside invites the other worker to
        // overlap if nothing holds it back.
        std::this_thread::yield();
        --inside;
        return n < 300;
    };
    NimbPtr<ProbeWorker> a(new ProbeWorker(step));
    NimbPtr<ProbeWorker> b(new ProbeWorker(step));
    ASSERT_EQ(a->Start(false), kNoErr);
    ASSERT_EQ(b->Start(false), kNoErr);
    ASSERT_TRUE(WaitFor([&] {
        return a->GetState() == QVThread::kStateStopped && b->GetState() == QVThread::kStateStopped;
    }));
    a->Stop();
    b->Stop();
    EXPECT_EQ(maxInside.load(), 1);
    // Each worker numbers its own steps and ends at its 300th, hence 600 together.
    EXPECT_EQ(a->iSteps.load() + b->iSteps.load(), 600);
}

TEST(QVThreadTest, StopAllStopsAndDeletesEveryWorker) {
    int deleted = 0;
    // Plain pointers on purpose: StopAll deletes the workers, and an owning pointer here would
    // delete them a second time.
    auto* idle = new ProbeWorker(nullptr, &deleted);
    auto* threaded = new ProbeWorker(nullptr, &deleted);
    auto* another = new ProbeWorker(nullptr, &deleted);
    ASSERT_EQ(idle->Start(true), kNoErr);
    ASSERT_EQ(threaded->Start(false), kNoErr);
    ASSERT_EQ(another->Start(false), kNoErr);
    ASSERT_EQ(QVThread::GetWorkerList()->GetCount(), 3);

    QVThread::StopAll();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(QVThread::GetWorkerList(), nullptr);
    EXPECT_TRUE(NimbIdleList::Get().IsEmpty());
}

TEST(QVThreadTest, DeletingAWorkerNeverStartedLeavesTheListAlone) {
    NimbPtr<ProbeWorker> started(new ProbeWorker());
    ASSERT_EQ(started->Start(true), kNoErr);
    // This worker is freed at once without a Start, so the count below must still be the 1 of the
    // started worker.
    NimbPtr<ProbeWorker>(new ProbeWorker()).reset();
    ASSERT_NE(QVThread::GetWorkerList(), nullptr);
    EXPECT_EQ(QVThread::GetWorkerList()->GetCount(), 1);
    started.reset();
    EXPECT_EQ(QVThread::GetWorkerList(), nullptr);
}

TEST(QVThreadTest, RestartingARunningThreadStopsTheOldOne) {
    NimbPtr<ProbeWorker> worker(new ProbeWorker());
    ASSERT_EQ(worker->Start(false), kNoErr);
    ASSERT_EQ(worker->Start(true), kNoErr);
    EXPECT_EQ(worker->GetThreadId(), 0u);
    EXPECT_EQ(worker->GetState(), QVThread::kStateRunning);
    // The count can be read as a fixed base, whatever it is, because the second Start returns only
    // after the old thread has ended.
    const int steps = worker->iSteps.load();
    // Only the idle task steps now: the thread loop has ended.
    EXPECT_TRUE(worker->Idle());
    EXPECT_EQ(worker->iSteps.load(), steps + 1);
}

}  // namespace
