#pragma once
// A file layer over a disk with little free room: writes that make files
// longer take room, and past the last byte of it they fail with ENOSPC
// (after the bytes that still fit). A file's room comes back as a disk
// gives it back: once it has no name left, at the close through the layer
// of a descriptor of it (a replaced original frees its blocks only then),
// or at the removal of its last name. Every other call behaves as
// QVFailingFileLayer's. Closes may come from any thread.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include "tests/support/QVFailingFileLayer.h"

class QVSmallDiskLayer : public QVFailingFileLayer {
public:
    explicit QVSmallDiskLayer(int64_t room) : iRoom(room) {}

    int64_t Room() const;

    ssize_t Write(int fd, const void* buffer, size_t count) override;
    ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override;
    ssize_t CopyRange(int fdIn, off_t* offsetIn, int fdOut, off_t* offsetOut,
                      size_t count) override;
    int Close(int fd) override;
    int Unlink(const char* path) override;

private:
    using Inode = std::pair<dev_t, ino_t>;
    // With the lock held: how many of `count` bytes written at `at` fit, or
    // -1 with ENOSPC when none; `outSize` is the file's length before.
    ssize_t Fit(int fd, off_t at, size_t count, off_t& outSize);
    // With the lock held: takes the room the file grew by from `before`.
    void Take(int fd, off_t before);
    // Runs one write through `write` once it fits.
    template <typename WriteCall>
    ssize_t Grow(int fd, off_t at, size_t count, WriteCall write);

    mutable std::mutex iMutex;
    int64_t iRoom;
    // Files whose room came back (until a write takes some again: the
    // system gives their numbers to new files).
    std::set<Inode> iFreed;
};
