#include "nimb/NimbIdleList.h"

#include <algorithm>

#include "nimb/NimbMessageHandler.h"

NimbIdleList& NimbIdleList::Get() {
    static NimbIdleList list;
    return list;
}

void NimbIdleList::AddIdler(NimbMessageHandler* idler) {
    if (!idler || IsIdler(idler)) return;
    iIdlers.push_back(idler);
    if (iChangeCallback) iChangeCallback();
}

void NimbIdleList::RemoveIdler(const NimbMessageHandler* idler) {
    if (std::erase(iIdlers, idler) != 0 && iChangeCallback) iChangeCallback();
}

bool NimbIdleList::IsIdler(const NimbMessageHandler* idler) const {
    return std::find(iIdlers.begin(), iIdlers.end(), idler) != iIdlers.end();
}

bool NimbIdleList::RunIdlers() {
    bool busy = false;
    const std::vector<NimbMessageHandler*> snapshot = iIdlers;
    for (NimbMessageHandler* idler : snapshot) {
        if (!IsIdler(idler)) continue;  // removed by an earlier idler this round
        busy = idler->Idle() || busy;
    }
    return busy;
}
