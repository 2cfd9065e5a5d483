#pragma once
// System services: the tick clock (1/60 s) and the beep. The clock can be
// replaced so that tests decide when a tick passes; the beep is the GUI's
// (NimbGui::Install sets it), since the core of the class library has no widgets.

#include <cstdint>
#include <functional>

class NimbSystem {
public:
    // Ticks of 1/60 s since the class library started (wraps after about 2 years).
    static uint32_t GetTicks();
    // Installs a clock; an empty function restores the system clock.
    static void SetTickSource(std::function<uint32_t()> source);
    // The double-click interval in ticks.
    static uint32_t GetDoubleClickTicks();
    // Beeps through the installed beeper; silent without one.
    static void Beep();
    // Installs the beeper; an empty function makes Beep silent.
    static void SetBeeper(std::function<void()> beeper);
};
