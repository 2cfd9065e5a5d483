#pragma once
// Whole transfers at an offset, and the status code for a failed system call.
// Every file path of the program reads and writes through these, so the rules
// that keep image data whole live in one place: a short transfer goes on from
// where it stopped, an interrupted call is retried, the end of the file is
// told apart from a failure, and every call goes through the installed file
// layer (foundation/QVFileLayer.h) so tests can fail any of them.
//
// `outDone` (optional) receives the number of bytes moved in every case, so a
// caller can account for what a failed transfer left behind.

#include <cstddef>
#include <cstdint>

#include "nimb/NimbTypes.h"

// Reads `length` bytes at `offset`. kNoErr when all arrived; kErrEOF when the
// file ended first (the bytes before it are in the buffer); else the code for
// the failure.
[[nodiscard]] NimbErr ReadFullyAt(int fd, void* buffer, size_t length, uint64_t offset,
                                  size_t* outDone = nullptr);

// Writes `length` bytes at `offset`. kNoErr when all were taken; else the code
// for the failure (kErrIO when the system took nothing and named no error).
[[nodiscard]] NimbErr WriteFullyAt(int fd, const void* buffer, size_t length, uint64_t offset,
                                   size_t* outDone = nullptr);

// Writes `length` bytes at the end of the file open as `fd`, wherever that
// end lies when the system takes them: through a second descriptor of the
// same file opened to append, so `fd` keeps its flags and offset. A program
// that made the file longer meanwhile keeps its bytes; ours follow them.
// kErrUnsupported, nothing written, where no such descriptor can be had;
// else as WriteFullyAt. `outAt` (optional) receives the offset at which the
// first byte landed, or UINT64_MAX when none did (or the system cannot say).
[[nodiscard]] NimbErr AppendFully(int fd, const void* buffer, size_t length,
                                  size_t* outDone = nullptr, uint64_t* outAt = nullptr);

// Copies `length` bytes from `fdIn` at `offsetIn` to `fdOut` at `offsetOut`:
// inside the kernel where the file systems allow it, else through a buffer.
// kErrEOF when the source ends first; else as WriteFullyAt.
[[nodiscard]] NimbErr CopyFullyAt(int fdIn, uint64_t offsetIn, int fdOut, uint64_t offsetOut,
                                  uint64_t length, uint64_t* outDone = nullptr);

// The status code for the errno of a failed call. A failure that left errno
// unset is still a failure: 0 gives kErrIO, never kNoErr.
NimbErr QVErrFromErrno(int error);
