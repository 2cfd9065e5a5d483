#pragma once
// Handlers that want work done at idle time. Each idler says when it next has
// work (NimbMessageHandler::GetNextIdleTime); the application's run loop
// sleeps until the earliest of those times and then calls RunIdlers, at most
// once per tick, so an idler that always answers "busy" does not keep the
// processor spinning and one that waits costs nothing.

#include <cstdint>
#include <functional>
#include <vector>

class NimbMessageHandler;

class NimbIdleList {
public:
    static NimbIdleList& Get();

    void AddIdler(NimbMessageHandler* idler);
    void RemoveIdler(const NimbMessageHandler* idler);
    bool IsIdler(const NimbMessageHandler* idler) const;
    bool IsEmpty() const { return iIdlers.empty(); }
    // The idler has new work: its next idle time is asked again. Nothing for
    // a handler that is not an idler.
    void Wake(NimbMessageHandler* idler);
    // Calls Idle once on each idler whose time has come; idlers may add or
    // remove idlers meanwhile. Answers whether any idler reported it is still busy.
    bool RunIdlers();
    // Ticks from `now` until the first idler has work: 0 at once, negative
    // (NimbIdleTime::kNever) when every idler waits to be woken.
    int64_t GetTicksToNextIdle(uint32_t now) const;
    // Called after every add and remove with null, after a wake with the idler
    // (the run loop arms its idle timer); empty: none.
    using ChangeCallback = std::function<void(NimbMessageHandler* woken)>;
    void SetChangeCallback(ChangeCallback callback) { iChangeCallback = std::move(callback); }

private:
    std::vector<NimbMessageHandler*> iIdlers;
    ChangeCallback iChangeCallback;
};
