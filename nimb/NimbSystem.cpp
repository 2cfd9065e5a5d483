/*
 * Tells time in ticks and beeps through functions that can be installed from outside. Both are
 * held in function-local statics, created on first use.
 */
#include "nimb/NimbSystem.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>
#include <cstdio>

namespace {
std::function<uint32_t()>& TickSource() {
    static std::function<uint32_t()> source;
    return source;
}

std::function<void()>& Beeper() {
    static std::function<void()> beeper;
    return beeper;
}

// Starts at the first call, so the first GetTicks without an installed source answers about 0.
QElapsedTimer& StartTimer() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

constexpr uint32_t kDefaultDoubleClickTicks = 30;  // half a second
}  // namespace

uint32_t NimbSystem::GetTicks() {
    if (TickSource()) return TickSource()();
    // Milliseconds to ticks without overflow for the first 4.9 million years.
    return uint32_t(uint64_t(StartTimer().elapsed()) * 60 / 1000);
}

void NimbSystem::SetTickSource(std::function<uint32_t()> source) {
    TickSource() = std::move(source);
}

uint32_t NimbSystem::GetDoubleClickTicks() {
    // Style hints need a QGuiApplication; without one the default holds. An interval of 400 ms
    // gives 24 ticks.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (ms > 0) return uint32_t(ms) * 60 / 1000;
    }
    return kDefaultDoubleClickTicks;
}

void NimbSystem::Beep() {
    if (Beeper()) Beeper()();
}

void NimbSystem::SetBeeper(std::function<void()> beeper) { Beeper() = std::move(beeper); }
