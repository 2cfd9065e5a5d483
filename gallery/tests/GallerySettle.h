#pragma once
// Runs posted messages, widget events and the thumbnail worker's jobs until
// nothing is left to do (at most 200 rounds).

#include <QCoreApplication>

#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbMessageQueue.h"

inline void SettleGallery() {
    for (int round = 0; round < 200; ++round) {
        QCoreApplication::processEvents();
        const size_t delivered = NimbMessageQueue::Get().DeliverPending();
        bool work = false;
        if (QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance()) {
            work = !worker->GetRedrawQueue().empty() || !worker->GetLoadQueue().empty() ||
                   !worker->GetCreateQueue().empty();
            if (work) (void)worker->Step();
        }
        if (delivered == 0 && !work) return;
    }
}
