/*
 * Moves bytes between callers and one borrowed block, using the position and length kept by
 * LStream. iCapacity remembers the block's full size, so SetLength can shorten the stream and
 * later lengthen it again up to that size.
 */
#include "foundation/LDataStream.h"

#include <cstring>

LDataStream::LDataStream() = default;

LDataStream::LDataStream(void* buffer, int64_t length) { SetBuffer(buffer, length); }

LDataStream::~LDataStream() = default;

void LDataStream::SetBuffer(void* buffer, int64_t length) {
    iBuffer = static_cast<uint8_t*>(buffer);
    iCapacity = (buffer && length > 0) ? length : 0;
    // The position is not rewound: it stays where it was unless it lies past the new block's end.
    LStream::SetLength(iCapacity);
}

void* LDataStream::GetBuffer() const { return iBuffer; }

void LDataStream::SetLength(int64_t length) {
    if (length > iCapacity) ThrowIfError(kErrParam);
    LStream::SetLength(length);
}

int32_t LDataStream::WriteBytes(const void* buffer, int64_t& count) {
    if (count < 0 || (count > 0 && !buffer)) {
        count = 0;
        return kErrParam;
    }
    int32_t result = kNoErr;
    if (count > iLength - iPosition) {
        count = iLength - iPosition;
        result = kStreamCutShort;
    }
    if (count > 0) std::memmove(iBuffer + iPosition, buffer, size_t(count));
    iPosition += count;
    return result;
}

int32_t LDataStream::ReadBytes(void* buffer, int64_t& count) {
    return ReadFromBlock(iBuffer, iLength, iPosition, buffer, count);
}
