#pragma once
// The exported byte-stream family for plug-ins: an abstract base with typed
// and length-prefixed transfers over WriteBytes/ReadBytes. Unlike the
// program's own streams (QVFileStream, QVMapStream, QVStream), these throw:
// a failing transfer throws NimbException with its code. Values are copied in
// the host's byte order.
//
// Positions and lengths are 64-bit; after every Seek and SetLength
// 0 <= position <= length.

#include <cstddef>
#include <cstdint>

#include "nimb/NimbException.h"
#include "nimb/NimbTypes.h"

// Seek origins.
inline constexpr int32_t kStreamFromStart = 0;
inline constexpr int32_t kStreamFromEnd = 1;  // position = length - offset
inline constexpr int32_t kStreamFromMark = 2;
// The code of a memory transfer cut short at the stream's end.
inline constexpr int32_t kStreamCutShort = -1;

// Reads up to `count` bytes of a memory block at `position` into `buffer`
// (both memory streams share it): `count` becomes what was read, `position`
// moves past it, the rest of the buffer is zeroed. kErrParam for a negative
// count or a null buffer, kStreamCutShort when the block ends first.
int32_t ReadFromBlock(const uint8_t* block, int64_t length, int64_t& position, void* buffer,
                      int64_t& count);

class LStream {
public:
    LStream();
    virtual ~LStream();
    LStream(const LStream&) = delete;
    LStream& operator=(const LStream&) = delete;

    // Any other origin leaves the position alone; the result is clamped to
    // 0..length.
    virtual void Seek(int64_t offset, int32_t origin);
    virtual int64_t GetPosition() const;
    // Stores the length; a position past it moves back to it.
    virtual void SetLength(int64_t length);
    virtual int64_t GetLength() const;
    // `count` is in/out: asked for, then actually transferred. A read that
    // finds fewer bytes zeroes the rest of the buffer. The base transfers
    // nothing and answers kStreamCutShort.
    virtual int32_t WriteBytes(const void* buffer, int64_t& count);
    virtual int32_t ReadBytes(void* buffer, int64_t& count);
    // The number of bytes read; never throws.
    virtual int64_t ReadSome(void* buffer, int64_t count);

    void WriteBlock(const void* buffer, int64_t count);
    void ReadBlock(void* buffer, int64_t count);
    // Reads up to `count` bytes and moves back; never throws.
    int64_t Peek(void* buffer, int64_t count);

    // `text` is length-prefixed (text[0] is the length). Answers n + 1.
    int64_t WritePString(const uint8_t* text);
    // Reads a length byte n and n bytes into buffer[0..n]. A length that does
    // not fit the capacity (n + 1 bytes) throws kErrTooLarge, one beyond the
    // stream's end kErrEOF; either leaves the position and an empty text.
    int64_t ReadPString(uint8_t* buffer, size_t capacity);
    // A 4-byte length n, then the text without its terminator. Answers n + 4.
    int64_t WriteCString(const char* text);
    // Reads a 4-byte length n and n bytes, then stores a terminator. Lengths
    // as ReadPString: the capacity must hold n + 1 bytes.
    int64_t ReadCString(char* buffer, size_t capacity);

    // A failed read stores 0 and throws.
    LStream& WriteInt32(int32_t value);
    LStream& ReadInt32(int32_t& value);
    LStream& ReadInt8(int8_t& value);
    LStream& WriteInt64(int64_t value);
    LStream& ReadInt64(int64_t& value);

protected:
    // The position an origin names, clamped to 0..length (no overflow).
    static int64_t TargetPosition(int64_t position, int64_t length, int64_t offset, int32_t origin);
    // Throws unless the code is 0.
    static void ThrowIfError(int32_t code);

    int64_t iPosition = 0;
    int64_t iLength = 0;

private:
    // Reads a length prefix and checks it against capacity and what remains;
    // restores the position and throws when it does not fit.
    int64_t ReadCheckedLength(int64_t start, int64_t prefixSize, size_t capacity);
};
