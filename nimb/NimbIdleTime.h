#pragma once
// When an idler next has work (NimbMessageHandler::GetNextIdleTime): at the
// next tick, once the tick clock (NimbSystem::GetTicks) reaches a given tick,
// or only after something wakes it (NimbApplication::WakeIdler). The run loop
// sleeps until the earliest time of all its idlers, so an idler that waits
// for an event costs nothing until the event comes.

#include <cstdint>

class NimbIdleTime {
public:
    // Work that goes on step by step: one step every tick.
    static constexpr NimbIdleTime Now() { return NimbIdleTime(Kind::kNow, 0); }
    // Due once the tick count reaches `tick`; a tick already passed is due now.
    static constexpr NimbIdleTime AtTick(uint32_t tick) { return NimbIdleTime(Kind::kAt, tick); }
    // Nothing to do until the idler is woken.
    static constexpr NimbIdleTime WhenWoken() { return NimbIdleTime(Kind::kWhenWoken, 0); }

    static constexpr int64_t kNever = -1;
    // Ticks from `now` until the time is due: 0 when due, kNever when only a
    // wake makes it due. The tick clock wraps: a tick less than half its range
    // behind `now` has passed.
    constexpr int64_t TicksFrom(uint32_t now) const {
        switch (iKind) {
            case Kind::kNow:
                return 0;
            case Kind::kAt: {
                const auto ahead = int32_t(iTick - now);
                return ahead > 0 ? ahead : 0;
            }
            case Kind::kWhenWoken:
                break;
        }
        return kNever;
    }
    constexpr bool IsDue(uint32_t now) const { return TicksFrom(now) == 0; }
    constexpr bool IsWhenWoken() const { return iKind == Kind::kWhenWoken; }

private:
    enum class Kind { kNow, kAt, kWhenWoken };
    constexpr NimbIdleTime(Kind kind, uint32_t tick) : iKind(kind), iTick(tick) {}

    Kind iKind;
    uint32_t iTick;
};
