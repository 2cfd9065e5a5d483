/*
 * Keeps a vector's size equal to the stream length, so growing and shrinking both go through
 * SetLength. WriteBytes grows first and copies afterwards; SetData replaces the content the same
 * way and rewinds.
 */
#include "foundation/LHandleStream.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

LHandleStream::LHandleStream() = default;
LHandleStream::~LHandleStream() = default;

void LHandleStream::SetLength(int64_t length) {
    if (length < 0) length = 0;
    if (uint64_t(length) > iData.max_size()) ThrowIfError(kErrMemFull);
    try {
        iData.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        ThrowIfError(kErrMemFull);
    } catch (const std::length_error&) {
        ThrowIfError(kErrMemFull);
    }
    // Reached only after the resize worked, so a failure leaves the old length, position and bytes
    // in place.
    LStream::SetLength(length);
}

int32_t LHandleStream::WriteBytes(const void* buffer, int64_t& count) {
    if (count < 0 || (count > 0 && !buffer)) {
        count = 0;
        return kErrParam;
    }
    int32_t result = kNoErr;
    if (count > iLength - iPosition) {
        try {
            // Checked by subtraction because iPosition + count would overflow; the throw lands in
            // the catch below like a failed resize.
            if (count > std::numeric_limits<int64_t>::max() - iPosition) ThrowIfError(kErrMemFull);
            SetLength(iPosition + count);
        } catch (const NimbException& e) {
            result = e.GetCode();
            // With length 10 and position 8, a write of 5 bytes that cannot grow the buffer still
            // stores 2.
            count = iLength - iPosition;
        }
    }
    if (count > 0) {
        std::memcpy(iData.data() + iPosition, buffer, size_t(count));
        iPosition += count;
    }
    return result;
}

int32_t LHandleStream::ReadBytes(void* buffer, int64_t& count) {
    return ReadFromBlock(iData.data(), iLength, iPosition, buffer, count);
}

void LHandleStream::SetData(const void* source, int64_t count) {
    if (count < 0 || (count > 0 && !source)) ThrowIfError(kErrParam);
    SetLength(count);
    if (count > 0) std::memcpy(iData.data(), source, size_t(count));
    iPosition = 0;
}

uint8_t* LHandleStream::GetBuffer() { return iData.empty() ? nullptr : iData.data(); }
