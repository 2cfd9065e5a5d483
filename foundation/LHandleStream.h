#pragma once
// A stream over a heap buffer that it owns and grows: the buffer always holds
// exactly `length` bytes. Writing past the end grows the stream; a growth that
// fails (kErrMemFull) cuts the write to the space left.

#include <vector>

#include "foundation/LStream.h"

class LHandleStream : public LStream {
public:
    LHandleStream();
    ~LHandleStream() override;

    // Throws kErrMemFull when the buffer cannot take the length; content is
    // kept up to the smaller size, new bytes are 0.
    void SetLength(int64_t length) override;
    int32_t WriteBytes(const void* buffer, int64_t& count) override;
    int32_t ReadBytes(void* buffer, int64_t& count) override;

    // Replaces the content with `count` bytes of `source`; the position goes to 0.
    void SetData(const void* source, int64_t count);
    // Null while empty; valid until the length changes.
    uint8_t* GetBuffer();

private:
    std::vector<uint8_t> iData;
};
