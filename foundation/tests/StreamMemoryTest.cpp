/*
 * Drives the in-memory streams through the edges of their position and length, then checks byte
 * blocks and byte compares. An LDataStream works on a block the test owns and cannot outgrow it,
 * while an LHandleStream holds its own bytes and grows as it is written. Both keep one position
 * that Seek sets and reads and writes advance, so the tests seek back before reading what they
 * wrote. Some calls return a status and others throw NimbException; CodeOf turns the second kind
 * into a number, so both are compared with the same constants.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "foundation/LByteBlock.h"
#include "foundation/LByteCompare.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"

namespace {

// Gives 0 when the call returns normally, which the tests below compare with kNoErr. Only
// NimbException is caught; another exception type escapes and fails the test.
int32_t CodeOf(auto&& call) {
    try {
        call();
    } catch (const NimbException& e) {
        return e.GetCode();
    }
    return 0;
}

TEST(StreamMemory, SeekClampsAndCountsFromTheEnd) {
    struct Case {
        const char* name;
        int64_t start, offset;
        int32_t origin;
        int64_t expected;
    };
    // The stream is 20 bytes long. An offset from the end counts backwards, so 5 gives 20 - 5 = 15
    // and a negative one points past the end and is clamped to 20. The INT64_MAX and INT64_MIN
    // rows would overflow a plain 10 + offset or 20 - offset, so the clamp has to come before the
    // arithmetic can wrap.
    const Case cases[] = {
        {"from end", 0, 5, kStreamFromEnd, 15},
        {"from end past start", 0, 30, kStreamFromEnd, 0},
        {"negative from start", 10, -3, kStreamFromStart, 0},
        {"past end", 0, 30, kStreamFromStart, 20},
        {"from mark", 10, 4, kStreamFromMark, 14},
        {"from mark below 0", 10, -11, kStreamFromMark, 0},
        {"from mark huge", 10, INT64_MAX, kStreamFromMark, 20},
        {"from end most negative", 0, INT64_MIN, kStreamFromEnd, 20},
        {"unknown origin", 7, 4, 7, 7},
    };
    std::vector<uint8_t> block(20);
    for (const Case& c : cases) {
        LDataStream stream(block.data(), int64_t(block.size()));
        // Sets the mark that the second seek starts from; an unknown origin must leave it where it
        // is.
        stream.Seek(c.start, kStreamFromStart);
        stream.Seek(c.offset, c.origin);
        EXPECT_EQ(stream.GetPosition(), c.expected) << c.name;
    }
}

TEST(StreamMemory, ShorteningMovesThePositionBack) {
    LHandleStream stream;
    stream.SetLength(20);
    stream.Seek(18, kStreamFromStart);
    // Position 18 would lie outside the ten remaining bytes, so it is pulled back to the new end.
    stream.SetLength(10);
    EXPECT_EQ(stream.GetPosition(), 10);
}

TEST(StreamMemory, DataStreamCutsShortWritesAndReads) {
    std::vector<uint8_t> block(100, 0xEE);
    LDataStream stream(block.data(), 100);
    const std::array<uint8_t, 10> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    stream.Seek(95, kStreamFromStart);
    // The count goes in as the bytes wanted and comes out as the bytes moved: from 95 only 5 of
    // the 10 fit in the block.
    int64_t count = 10;
    EXPECT_EQ(stream.WriteBytes(ten.data(), count), kStreamCutShort);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(stream.GetPosition(), 100);
    EXPECT_EQ(stream.GetLength(), 100);
    // Offset 99 is the fifth byte written from 95, so it holds the fifth value of ten.
    EXPECT_EQ(block[99], 5);
    stream.Seek(95, kStreamFromStart);
    // WriteBlock throws the code that WriteBytes returns. It also stores 1 to 5 at 95 to 99 again,
    // which the read below relies on.
    EXPECT_EQ(CodeOf([&] { stream.WriteBlock(ten.data(), 10); }), kStreamCutShort);

    // The bytes that were there arrive; the rest of the output is zeroed.
    stream.Seek(97, kStreamFromStart);
    std::array<uint8_t, 6> out;
    // A filler other than zero shows that the tail was really cleared: from 97 the values 3, 4, 5
    // arrive and three zeros follow.
    out.fill(0xAA);
    count = 6;
    EXPECT_EQ(stream.ReadBytes(out.data(), count), kStreamCutShort);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out, (std::array<uint8_t, 6>{3, 4, 5, 0, 0, 0}));

    // The length can never reach past the caller's block.
    EXPECT_EQ(CodeOf([&] { stream.SetLength(101); }), kErrParam);
}

TEST(StreamMemory, HandleStreamGrowsToExactlyTheEndWritten) {
    LHandleStream stream;
    std::vector<uint8_t> hundred(100, 7);
    stream.SetData(hundred.data(), 100);
    // Writing 10 bytes from 95 ends at 105, and the length must be exactly that, with no spare
    // capacity counted in.
    stream.Seek(95, kStreamFromStart);
    const std::array<uint8_t, 10> ten = {};
    int64_t count = 10;
    EXPECT_EQ(stream.WriteBytes(ten.data(), count), kNoErr);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(stream.GetLength(), 105);
    EXPECT_EQ(stream.GetPosition(), 105);
}

TEST(StreamMemory, TypedReadsZeroTheValueWhenShort) {
    const uint8_t bytes[3] = {1, 2, 3};
    // The cast is needed because the stream takes a writable pointer; this test only reads through
    // it.
    LDataStream stream(const_cast<uint8_t*>(bytes), 3);
    // Starts at 99 so that a 0 afterwards can only come from the failed read, not from the three
    // bytes present or the old value.
    int32_t value32 = 99;
    EXPECT_EQ(CodeOf([&] { stream.ReadInt32(value32); }), kStreamCutShort);
    EXPECT_EQ(value32, 0);
    stream.Seek(0, kStreamFromStart);
    int64_t value64 = 99;
    EXPECT_EQ(CodeOf([&] { stream.ReadInt64(value64); }), kStreamCutShort);
    EXPECT_EQ(value64, 0);

    stream.Seek(0, kStreamFromStart);
    uint8_t peeked[2] = {};
    // Peek answers how many bytes it copied and leaves the position, so ReadInt8 still gets the
    // first byte.
    EXPECT_EQ(stream.Peek(peeked, 2), 2);
    EXPECT_EQ(stream.GetPosition(), 0);
    int8_t value8 = 0;
    stream.ReadInt8(value8);
    EXPECT_EQ(value8, 1);
}

TEST(StreamMemory, CStringRoundTrip) {
    LHandleStream stream;
    // Four length bytes, lowest first, plus three characters make 7; no terminator is stored.
    // ReadCString adds it in the caller's buffer, yet returns the 7 bytes it consumed.
    EXPECT_EQ(stream.WriteCString("abc"), 7);
    const uint8_t expected[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(stream.GetLength(), 7);
    EXPECT_TRUE(BytesEqual(stream.GetBuffer(), expected, 7));

    stream.Seek(0, kStreamFromStart);
    char text[8];
    EXPECT_EQ(stream.ReadCString(text, sizeof text), 7);
    EXPECT_STREQ(text, "abc");

    const uint8_t empty[1] = {0};
    LHandleStream pascal;
    // An empty Pascal string is still one byte, its zero length.
    EXPECT_EQ(pascal.WritePString(empty), 1);
    EXPECT_EQ(pascal.GetLength(), 1);
}

// A length prefix is checked against the caller's buffer and the bytes left
// before anything is copied; a refused read leaves the position and an empty text.
TEST(StreamMemory, LengthPrefixedReadsRejectBadLengths) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool pascal;
        size_t capacity;
        int32_t expected;
    };
    // Capacity counts the terminator of a C string (3 + 1 = 4) and the length byte of a Pascal
    // string (1 + 2 = 3). The prefix of 200 breaks both limits and expects kErrTooLarge, so
    // capacity is tested before the bytes left. Four 0xFF bytes read as length -1.
    const Case cases[] = {
        {"c fits exactly", {3, 0, 0, 0, 'a', 'b', 'c'}, false, 4, kNoErr},
        {"c no room for the terminator", {3, 0, 0, 0, 'a', 'b', 'c'}, false, 3, kErrTooLarge},
        {"c longer than the data", {9, 0, 0, 0, 'a', 'b', 'c'}, false, 64, kErrEOF},
        {"c negative length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, 64, kErrCorrupt},
        {"c prefix cut short", {3, 0}, false, 64, kStreamCutShort},
        {"p fits exactly", {2, 'a', 'b'}, true, 3, kNoErr},
        {"p beyond capacity", {200, 'a', 'b'}, true, 3, kErrTooLarge},
        {"p longer than the data", {5, 'a', 'b'}, true, 64, kErrEOF},
        {"p no prefix", {}, true, 64, kStreamCutShort},
    };
    for (const Case& c : cases) {
        // The stream needs writable memory and the cases are const, so each run works on a copy.
        std::vector<uint8_t> bytes = c.bytes;
        LDataStream stream(bytes.data(), int64_t(bytes.size()));
        std::vector<uint8_t> out(c.capacity, 0xAA);
        const int32_t code = CodeOf([&] {
            if (c.pascal)
                stream.ReadPString(out.data(), out.size());
            else
                stream.ReadCString(reinterpret_cast<char*>(out.data()), out.size());
        });
        EXPECT_EQ(code, c.expected) << c.name;
        if (code != kNoErr) {
            EXPECT_EQ(stream.GetPosition(), 0) << c.name;
            // The whole output must be zero, not just its first byte, so none of the 0xAA filler
            // may remain.
            EXPECT_EQ(out, std::vector<uint8_t>(c.capacity, 0)) << c.name;
        }
    }
}

TEST(StreamMemory, ByteBlocksAndCompares) {
    // When one range is the start of the other, the shorter one sorts first; CompareBytes instead
    // returns the difference of the first unequal bytes, here 120 - 98 = 22.
    EXPECT_EQ(CompareByteRanges(reinterpret_cast<const uint8_t*>("ab"),
                                reinterpret_cast<const uint8_t*>("abc"), 2, 3),
              -1);
    EXPECT_EQ(CompareBytes(reinterpret_cast<const uint8_t*>("ax"),
                           reinterpret_cast<const uint8_t*>("ab"), 2),
              'x' - 'b');
    EXPECT_TRUE(BytesEqual(nullptr, nullptr, 0));

    LByteBlock block(4, true, true);
    block.Get()[0] = 42;
    LByteBlock copy(block);
    EXPECT_EQ(copy.GetLength(), 4);
    EXPECT_EQ(copy.Get()[0], 42);
    // Different addresses show that the copy owns its own bytes.
    EXPECT_NE(copy.Get(), block.Get());
    const LByteBlock empty(0, false, false);
    // An empty block may exist but cannot be copied from, neither by construction nor by
    // assignment.
    EXPECT_EQ(CodeOf([&] { LByteBlock fromEmpty(empty); }), kLErrAssert);
    EXPECT_EQ(CodeOf([&] { copy = empty; }), kLErrAssert);
    EXPECT_EQ(copy.Get()[0], 42);  // a failed assignment keeps the old bytes
}

}  // namespace
