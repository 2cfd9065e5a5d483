/*
 * A constructor draws a ticket under the one mutex, sleeps until that ticket is served and its
 * bytes fit, then books them; the destructor gives them back and wakes the sleepers.
 */
#include "assets/QVDecodeRoom.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

struct Room {
    std::mutex lock;
    std::condition_variable released;
    uint64_t held = 0;
    uint64_t peak = 0;
    // Tickets: the next one given and the one let in next.
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
};

Room& TheRoom() {
    static Room room;
    return room;
}

}  // namespace

// Capping keeps a larger request from waiting for ever: it gets in once held is 0.
QVDecodeRoom::QVDecodeRoom(uint64_t bytes) : iBytes(std::min(bytes, kTotalBytes)) {
    Room& room = TheRoom();
    std::unique_lock<std::mutex> locked(room.lock);
    const uint64_t ticket = room.nextTicket++;
    room.released.wait(locked, [&] {
        // The subtraction cannot wrap, as held never exceeds the total: with 700 MiB held, up to
        // 324 MiB fit.
        return ticket == room.serving && (room.held == 0 || iBytes <= kTotalBytes - room.held);
    });
    ++room.serving;
    room.held += iBytes;
    room.peak = std::max(room.peak, room.held);
    // The next in line may fit beside this one.
    room.released.notify_all();
}

QVDecodeRoom::~QVDecodeRoom() {
    Room& room = TheRoom();
    {
        std::lock_guard<std::mutex> locked(room.lock);
        room.held -= iBytes;
    }
    // Wakes all, since notify_one could pick a waiter whose ticket is not being served.
    room.released.notify_all();
}

uint64_t QVDecodeRoom::GetHeldBytes() {
    std::lock_guard<std::mutex> locked(TheRoom().lock);
    return TheRoom().held;
}

uint64_t QVDecodeRoom::GetPeakBytes() {
    std::lock_guard<std::mutex> locked(TheRoom().lock);
    return TheRoom().peak;
}

void QVDecodeRoom::ResetPeak() {
    std::lock_guard<std::mutex> locked(TheRoom().lock);
    TheRoom().peak = TheRoom().held;
}
