#pragma once
// Gives the pages a large run freed back to the system, after the run.
//
// The allocator keeps the pages of what a run of hundreds of saves freed for
// its next allocations: a desk that goes on for hours would hold the run's
// peak. Giving them back (glibc's malloc_trim) walks every free block of
// every arena and advises the system of each page range, which costs about
// as much as a tenth of the run it follows. So it is not done at the end of
// the run, inside the command the user waits for: the run asks for it, and
// it is done once the command has returned and the event loop has handled
// what was already waiting (the report, the windows drawn again), by one
// single-shot timer of no delay. Asks before it ran are the same give-back.
// Where there is no event loop (a tool without an application object) it
// is done at once.

#include <functional>

class QVFreedMemory {
public:
    // Asks for the give-back after the current command. Call on the thread
    // of the event loop (the user-interface thread).
    static void GiveBackAfterCommand();
    // Whether a give-back was asked for and has not been done yet.
    static bool IsGiveBackPending();

    // Test hook: `giveBack` runs in place of the allocator's trim (an empty
    // function restores it).
    static void SetGiveBackForTest(std::function<void()> giveBack);
};
