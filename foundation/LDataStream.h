#pragma once
// A stream over the caller's memory block, which it never allocates, grows or
// frees. Transfers past the end are cut short (kStreamCutShort); writing never
// extends the stream, and its length never exceeds the block.

#include "foundation/LStream.h"

class LDataStream : public LStream {
public:
    LDataStream();
    LDataStream(void* buffer, int64_t length);
    ~LDataStream() override;

    // The length may only shrink below the block's size: a longer one throws
    // kErrParam, since the stream would reach past the caller's memory.
    void SetLength(int64_t length) override;
    int32_t WriteBytes(const void* buffer, int64_t& count) override;
    int32_t ReadBytes(void* buffer, int64_t& count) override;

    // A null block counts as an empty one.
    virtual void SetBuffer(void* buffer, int64_t length);
    virtual void* GetBuffer() const;

private:
    uint8_t* iBuffer = nullptr;
    int64_t iCapacity = 0;
};
