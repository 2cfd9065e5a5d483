/*
 * Keeps idlers in the order they were added and runs those that are due. Each idler is asked for
 * its time afresh at every pass, and the callback tells the run loop when to ask again. The
 * pointers are not owned: an idler must be removed before it is deleted.
 */
#include "nimb/NimbIdleList.h"

#include <algorithm>

#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbSystem.h"

NimbIdleList& NimbIdleList::Get() {
    static NimbIdleList list;
    return list;
}

void NimbIdleList::AddIdler(NimbMessageHandler* idler) {
    if (!idler || IsIdler(idler)) return;
    iIdlers.push_back(idler);
    if (iChangeCallback) iChangeCallback(nullptr);
}

void NimbIdleList::RemoveIdler(const NimbMessageHandler* idler) {
    if (std::erase(iIdlers, idler) != 0 && iChangeCallback) iChangeCallback(nullptr);
}

bool NimbIdleList::IsIdler(const NimbMessageHandler* idler) const {
    return std::find(iIdlers.begin(), iIdlers.end(), idler) != iIdlers.end();
}

void NimbIdleList::Wake(NimbMessageHandler* idler) {
    if (iChangeCallback && IsIdler(idler)) iChangeCallback(idler);
}

bool NimbIdleList::RunIdlers() {
    const uint32_t now = NimbSystem::GetTicks();
    bool busy = false;
    // Idle may change iIdlers, which would invalidate a loop over it. An idler added during the
    // round waits for the next one.
    const std::vector<NimbMessageHandler*> snapshot = iIdlers;
    for (NimbMessageHandler* idler : snapshot) {
        if (!IsIdler(idler)) continue;  // removed by an earlier idler this round
        if (!idler->GetNextIdleTime().IsDue(now)) continue;
        // Idle stands left of || so that it runs even when busy is already true.
        busy = idler->Idle() || busy;
    }
    return busy;
}

int64_t NimbIdleList::GetTicksToNextIdle(uint32_t now) const {
    int64_t first = NimbIdleTime::kNever;
    for (NimbMessageHandler* idler : iIdlers) {
        const int64_t ticks = idler->GetNextIdleTime().TicksFrom(now);
        if (ticks == 0) return 0;
        // Negative times (waiting to be woken) are skipped: 5, never and 3 give 3.
        if (ticks > 0 && (first < 0 || ticks < first)) first = ticks;
    }
    return first;
}
