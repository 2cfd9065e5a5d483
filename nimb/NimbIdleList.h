#pragma once
// Handlers that want periodic work. The application's run loop calls RunIdlers
// at a bounded rate (once per tick), so an idler that always answers "busy"
// does not keep the processor spinning.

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
    // Calls Idle once on each idler; idlers may add or remove idlers meanwhile.
    // Answers whether any idler reported it is still busy.
    bool RunIdlers();
    // Called after every add and remove (the run loop starts or stops its idle
    // timer); empty: none.
    void SetChangeCallback(std::function<void()> callback) {
        iChangeCallback = std::move(callback);
    }

private:
    std::vector<NimbMessageHandler*> iIdlers;
    std::function<void()> iChangeCallback;
};
