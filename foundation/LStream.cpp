/*
 * Builds typed, length-prefixed and peeking transfers on the virtual ReadBytes and WriteBytes, so
 * a derived stream supplies the raw transfer and inherits the rest. The raw calls report failure
 * by code; WriteBlock and ReadBlock turn that code into an exception, while ReadSome and Peek
 * swallow a NimbException and answer a count. Strings are read in two steps, a checked length and
 * then the body.
 */
#include "foundation/LStream.h"

#include <cstring>
#include <limits>

LStream::LStream() = default;
LStream::~LStream() = default;

void LStream::ThrowIfError(int32_t code) { NimbException::ThrowIfError(code); }

int32_t ReadFromBlock(const uint8_t* block, int64_t length, int64_t& position, void* buffer,
                      int64_t& count) {
    if (count < 0 || (count > 0 && !buffer)) {
        count = 0;
        return kErrParam;
    }
    const int64_t asked = count;
    int32_t result = kNoErr;
    if (count > length - position) {
        count = length - position;
        result = kStreamCutShort;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    if (count > 0) std::memmove(out, block + position, size_t(count));
    // A read of 8 bytes with 5 left copies 5 and clears the last 3, so no stale bytes remain.
    if (asked > count) std::memset(out + count, 0, size_t(asked - count));
    position += count;
    return result;
}

int64_t LStream::TargetPosition(int64_t position, int64_t length, int64_t offset, int32_t origin) {
    int64_t target = position;
    switch (origin) {
        case kStreamFromStart:
            target = offset;
            break;
        case kStreamFromEnd:
            // With length 100, an offset of 30 gives 70 and 150 gives 0; zero and negative offsets
            // give the end.
            if (offset <= 0)
                target = length;
            else
                target = offset >= length ? 0 : length - offset;
            break;
        case kStreamFromMark:
            // Comparing with the room left avoids overflow in the sum: at position 90 of 100, an
            // offset of 20 exceeds 10 and gives 100.
            if (offset >= 0)
                target = offset > length - position ? length : position + offset;
            else
                target = offset < -position ? 0 : position + offset;
            break;
        default:
            break;
    }
    if (target < 0) return 0;
    return target > length ? length : target;
}

void LStream::Seek(int64_t offset, int32_t origin) {
    iPosition = TargetPosition(iPosition, iLength, offset, origin);
}

int64_t LStream::GetPosition() const { return iPosition; }

void LStream::SetLength(int64_t length) {
    if (length < 0) length = 0;
    const int64_t old = iLength;
    iLength = length;
    // iLength must already hold the new value, because Seek clamps against it.
    if (old > length) Seek(iPosition, kStreamFromStart);
}

int64_t LStream::GetLength() const { return iLength; }

int32_t LStream::WriteBytes(const void*, int64_t& count) {
    count = 0;
    return kStreamCutShort;
}

int32_t LStream::ReadBytes(void* buffer, int64_t& count) {
    if (buffer && count > 0) std::memset(buffer, 0, size_t(count));
    count = 0;
    return kStreamCutShort;
}

// count is a local copy that ReadBytes overwrites with the number moved; the code itself is
// dropped, so a short read is not an error here.
int64_t LStream::ReadSome(void* buffer, int64_t count) {
    try {
        (void)ReadBytes(buffer, count);
    } catch (const NimbException&) {
        return 0;
    }
    return count;
}

void LStream::WriteBlock(const void* buffer, int64_t count) {
    // A transfer cut short also throws, since kStreamCutShort is not 0.
    ThrowIfError(WriteBytes(buffer, count));
}

void LStream::ReadBlock(void* buffer, int64_t count) { ThrowIfError(ReadBytes(buffer, count)); }

int64_t LStream::Peek(void* buffer, int64_t count) {
    try {
        const int64_t start = GetPosition();
        (void)ReadBytes(buffer, count);
        Seek(start, kStreamFromStart);
    } catch (const NimbException&) {
        return 0;
    }
    return count;
}

int64_t LStream::WritePString(const uint8_t* text) {
    if (!text) ThrowIfError(kErrParam);
    const int64_t n = text[0];
    WriteBlock(text, n + 1);
    return n + 1;
}

// Gathers the first fault before acting, so one place restores the position. A capacity of 256
// accepts n up to 255, leaving one byte for the prefix or terminator, and the remaining bytes are
// counted after the prefix has been read.
int64_t LStream::ReadCheckedLength(int64_t start, int64_t prefixSize, size_t capacity) {
    uint8_t prefix[4] = {};
    int64_t got = prefixSize;
    const int32_t err = ReadBytes(prefix, got);
    int64_t n = 0;
    if (prefixSize == 1) {
        n = prefix[0];
    } else {
        int32_t value = 0;
        std::memcpy(&value, prefix, sizeof value);
        n = value;
    }
    int32_t fault = kNoErr;
    if (err != kNoErr)
        fault = err;
    else if (n < 0)
        fault = kErrCorrupt;
    else if (uint64_t(n) >= capacity)
        fault = kErrTooLarge;  // n bytes and the prefix or NUL
    else if (n > GetLength() - GetPosition())
        fault = kErrEOF;
    if (fault != kNoErr) {
        Seek(start, kStreamFromStart);
        ThrowIfError(fault);
    }
    return n;
}

int64_t LStream::ReadPString(uint8_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0) ThrowIfError(kErrParam);
    std::memset(buffer, 0, capacity);
    const int64_t start = GetPosition();
    const int64_t n = ReadCheckedLength(start, 1, capacity);
    try {
        ReadBlock(buffer + 1, n);
    } catch (...) {
        // The body can still fail after its length passed the checks, and no partial text may
        // remain then.
        std::memset(buffer, 0, capacity);
        throw;
    }
    buffer[0] = uint8_t(n);
    return n + 1;
}

int64_t LStream::WriteCString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // ReadCheckedLength treats a negative prefix as corrupt, so a length beyond int32_t is refused
    // before a byte is written.
    if (length > size_t(std::numeric_limits<int32_t>::max())) ThrowIfError(kErrTooLarge);
    const int32_t n = int32_t(length);
    WriteBlock(&n, sizeof n);
    WriteBlock(text, n);
    return int64_t(n) + 4;
}

int64_t LStream::ReadCString(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) ThrowIfError(kErrParam);
    std::memset(buffer, 0, capacity);
    const int64_t start = GetPosition();
    const int64_t n = ReadCheckedLength(start, 4, capacity);
    try {
        ReadBlock(buffer, n);
    } catch (...) {
        std::memset(buffer, 0, capacity);
        throw;
    }
    // ReadCheckedLength has ensured that n is below capacity, so this index is in range.
    buffer[n] = '\0';
    return n + 4;
}

LStream& LStream::WriteInt32(int32_t value) {
    WriteBlock(&value, sizeof value);
    return *this;
}

LStream& LStream::ReadInt32(int32_t& value) {
    value = 0;
    // Reading into a local keeps a partial value from reaching the caller, who sees 0 after a
    // failure.
    int32_t read = 0;
    ReadBlock(&read, sizeof read);
    value = read;
    return *this;
}

LStream& LStream::ReadInt8(int8_t& value) {
    value = 0;
    int8_t read = 0;
    ReadBlock(&read, sizeof read);
    value = read;
    return *this;
}

LStream& LStream::WriteInt64(int64_t value) {
    WriteBlock(&value, sizeof value);
    return *this;
}

LStream& LStream::ReadInt64(int64_t& value) {
    value = 0;
    int64_t read = 0;
    ReadBlock(&read, sizeof read);
    value = read;
    return *this;
}
