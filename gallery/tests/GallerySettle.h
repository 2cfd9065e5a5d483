#pragma once
// Runs posted messages, widget events and the thumbnail worker's jobs until
// nothing is left to do (at most 200 rounds of work), waiting for pictures the
// worker threads are still making; or, for what comes from outside (the folder
// watcher's notices), until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <array>
#include <functional>

#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbMessageQueue.h"

inline void SettleGallery() {
    // A bound for a pool that never answers: the test then fails on what is
    // missing instead of hanging.
    constexpr qint64 kLongestWaitMs = 30000;
    QElapsedTimer clock;
    clock.start();
    int round = 0;
    while (round < 200 && clock.elapsed() < kLongestWaitMs) {
        QCoreApplication::processEvents();
        const size_t delivered = NimbMessageQueue::Get().DeliverPending();
        bool progress = delivered > 0;
        bool decoding = false;
        if (QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance()) {
            // A load job may turn into a create job: each count on its own.
            auto queued = [worker] {
                return std::array<size_t, 4>{
                    worker->GetRedrawQueue().size(), worker->GetLoadQueue().size(),
                    worker->GetCreateQueue().size(), size_t(worker->GetJobsInPool())};
            };
            const std::array<size_t, 4> before = queued();
            if (before != std::array<size_t, 4>{}) (void)worker->Step();
            progress = progress || queued() != before;
            decoding = worker->GetJobsInPool() > 0;
        }
        if (!progress) {
            // Create jobs wait while the pool is full: only its pictures
            // move things on.
            if (!decoding) return;
            QThread::msleep(1);
            continue;
        }
        ++round;
    }
}

// Lets the program run, the folder watcher's notices included, until the
// condition holds or ten seconds have passed; answers whether it holds.
inline bool SettleUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        SettleGallery();
    }
    return done();
}
