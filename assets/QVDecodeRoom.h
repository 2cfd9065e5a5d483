#pragma once
// The memory every picture decode of the process holds at once, kept under
// one total: each decode reserves what its estimate says (QVDecodeEstimate)
// before it allocates, and a decode that does not fit beside those running
// waits until they give their room back. Nothing polls: a waiting decode
// sleeps on a condition that a released reservation signals.
//
// Decodes are let in in the order they asked, so a large one is not passed
// for ever by small ones, and the window's thread (a picture opened in the
// editor) waits at most for the decodes that asked before it, each bounded
// by the per-picture budget. A reservation
// larger than the total is held alone: it waits until nothing else runs.
//
// Thread-safe. A reservation is released by its destructor, on any thread.

#include <cstdint>

class QVDecodeRoom {
public:
    // The room all decodes share: two pictures at the per-picture budget
    // (QVDecodeBudget::kMaxPictureBytes, 512 MiB) at once, more smaller ones.
    static constexpr uint64_t kTotalBytes = uint64_t(1) << 30;

    // Waits until `bytes` fit, then holds them.
    explicit QVDecodeRoom(uint64_t bytes);
    ~QVDecodeRoom();
    QVDecodeRoom(const QVDecodeRoom&) = delete;
    QVDecodeRoom& operator=(const QVDecodeRoom&) = delete;

    // What every reservation holds now, and the most it held since the last
    // ResetPeak (for tests and the benchmark).
    static uint64_t GetHeldBytes();
    static uint64_t GetPeakBytes();
    static void ResetPeak();

private:
    uint64_t iBytes;
};
