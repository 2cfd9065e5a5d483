/*
 * Checks file, memory and mapped streams, and the byte order and stream array helpers that work on
 * them. File streams start closed and reach the disk through a file layer, which some tests
 * replace with a failing one for as long as a scope object lives; the scope is declared after its
 * layer so that it goes first. Several buffers and out values start with filler, which shows
 * whether a failed read really cleared them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "foundation/LFileStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/QVByteOrder.h"
#include "foundation/QVFileStream.h"
#include "foundation/QVMapStream.h"
#include "foundation/QVStream.h"
#include "foundation/QVStreamArray.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fails resizing and closing on demand (the shared failing layer covers writes).
class ResizeFailingLayer : public QVFileLayer {
public:
    bool iFailTruncate = false;
    bool iFailClose = false;
    int Truncate(int fd, off_t length) override {
        if (!iFailTruncate) return QVFileLayer::Truncate(fd, length);
        errno = ENOSPC;
        return -1;
    }
    // The descriptor is really closed before the failure is reported, so a test leaks none. errno
    // is set last because the real close may change it.
    int Close(int fd) override {
        const int rc = QVFileLayer::Close(fd);
        if (!iFailClose) return rc;
        errno = EIO;
        return -1;
    }
};

// Leaves the stream closed and does not need the file to exist, which the test of a missing file
// relies on.
NimbPtr<QVFileStream> StreamOn(const QString& path) {
    auto stream = MakeNimb<QVFileStream>();
    EXPECT_EQ(stream->InitWithFile(NimbFile(path)), kNoErr);
    return stream;
}

QByteArray AsBytes(const NimbStream& stream) { return stream.GetData(); }

TEST(StreamFile, WriteExtendsToTheWrittenEnd) {
    QVTestDir dir;
    const QString path = dir.Write("f.bin", Bytes(50, 1));
    auto stream = StreamOn(path);
    ASSERT_EQ(stream->Open(QVFileStream::kPermReadWrite), kNoErr);
    // Position 100 lies past the 50 bytes of the file. Writing 10 there makes the length 110, and
    // bytes 50 to 99 become a gap that reads as zero.
    ASSERT_EQ(stream->SetPosition(100), kNoErr);
    const Bytes ten(10, 9);
    EXPECT_EQ(stream->Write(ten.data(), 10), kNoErr);
    EXPECT_EQ(stream->GetWrittenEnd(), 110);
    EXPECT_EQ(stream->GetLength(), 110);

    // Below the written end nothing moves.
    ASSERT_EQ(stream->SetPosition(20), kNoErr);
    EXPECT_EQ(stream->Write(ten.data(), 10), kNoErr);
    EXPECT_EQ(stream->GetWrittenEnd(), 110);
    EXPECT_EQ(stream->GetLength(), 110);
    EXPECT_EQ(stream->Close(), kNoErr);
    const Bytes back = QVTestDir::ReadBytes(path);
    ASSERT_EQ(back.size(), 110u);
    EXPECT_EQ(back[60], 0);
    EXPECT_EQ(back[105], 9);
}

TEST(StreamFile, ShortReadReportsTheCountAndZeroesTheRest) {
    QVTestDir dir;
    auto stream = StreamOn(dir.Write("f.bin", Bytes{1, 2, 3, 4, 5}));
    Bytes out(4, 0xAA);
    int64_t read = -1;
    // Closed: nothing is read.
    EXPECT_EQ(stream->Read(out.data(), 4, &read), kErrNotOpen);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(out, Bytes(4, 0));

    ASSERT_EQ(stream->Open(QVFileStream::kPermRead), kNoErr);
    // From position 3 of 5 two bytes are left, so a read of 4 delivers 4 and 5, zeroes the other
    // two and stops at position 5.
    ASSERT_EQ(stream->SetPosition(3), kNoErr);
    out.assign(4, 0xAA);
    EXPECT_EQ(stream->Read(out.data(), 4, &read), kErrEOF);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(out, (Bytes{4, 5, 0, 0}));
    EXPECT_EQ(stream->GetPosition(), 5);
}

TEST(StreamFile, LengthOfAClosedStreamLeavesItClosed) {
    QVTestDir dir;
    auto stream = StreamOn(dir.Write("f.bin", Bytes(7, 0)));
    EXPECT_EQ(stream->GetLength(), 7);
    EXPECT_FALSE(stream->IsOpen());
    ASSERT_EQ(stream->Open(QVFileStream::kPermRead), kNoErr);
    EXPECT_EQ(stream->GetLength(), 7);
    EXPECT_TRUE(stream->IsOpen());

    auto missing = StreamOn(dir.File("missing.bin"));
    // A length of 0 would also fit an empty file, so the error has to tell a missing one apart.
    NimbErr err = kNoErr;
    EXPECT_EQ(missing->GetLength(&err), 0);
    EXPECT_EQ(err, kErrFileNotFound);
    EXPECT_EQ(missing->Open(QVFileStream::kPermRead), kErrFileNotFound);
    EXPECT_FALSE(missing->IsOpen());
}

TEST(StreamFile, FailuresAreReportedNotSwallowed) {
    QVTestDir dir;
    const QString path = dir.Write("f.bin", Bytes(10, 1));

    // A write that fails halfway reports the error and what was written.
    {
        auto stream = StreamOn(path);
        ASSERT_EQ(stream->Open(QVFileStream::kPermReadWrite), kNoErr);
        QVFailingFileLayer layer;
        layer.iFailAfterBytes = 4;
        // Installed after Open and gone before the stream is destroyed, so neither passes through
        // the failing layer. Of the 8 bytes 4 get through, and the position follows what was
        // written.
        QVFileLayerScope scope(&layer);
        const Bytes eight(8, 2);
        int64_t written = -1;
        EXPECT_EQ(stream->Write(eight.data(), 8, &written), kErrDiskFull);
        EXPECT_EQ(written, 4);
        EXPECT_EQ(stream->GetPosition(), 4);
    }
    // Resizing a closed stream: a failed resize is not hidden by the close
    // that follows, and a failed close is not hidden by a good resize.
    struct Case {
        const char* name;
        bool failTruncate, failClose;
        NimbErr expected;
    };
    // The two faults give different errors, ENOSPC a full disk and EIO an I/O error, so the result
    // shows which one was kept.
    const Case cases[] = {
        {"resize fails", true, false, kErrDiskFull},
        {"close fails", false, true, kErrIO},
        {"both fail: the first counts", true, true, kErrDiskFull},
    };
    for (const Case& c : cases) {
        auto stream = StreamOn(path);
        ResizeFailingLayer layer;
        layer.iFailTruncate = c.failTruncate;
        layer.iFailClose = c.failClose;
        QVFileLayerScope scope(&layer);
        // The stream is opened just for the resize and must end closed, even when the close itself
        // reports a failure.
        EXPECT_EQ(stream->SetLength(3), c.expected) << c.name;
        EXPECT_FALSE(stream->IsOpen()) << c.name;
    }
}

// Memory and file streams agree on every origin, "from the end" included.
TEST(StreamFile, FileAndMemoryStreamsSeekAlike) {
    QVTestDir dir;
    const Bytes twenty(20, 3);
    LFileStream file{NimbFile(dir.Write("f.bin", twenty))};
    ASSERT_EQ(file.Open(QVFileStream::kPermRead), kNoErr);
    LHandleStream memory;
    memory.SetData(twenty.data(), 20);
    // Each seek starts where the last one ended, which matters for offsets from the mark. Some
    // offsets point beyond an end; the loop asks only that both streams agree, not where they
    // land.
    const std::pair<int64_t, int32_t> seeks[] = {{5, kStreamFromEnd},    {30, kStreamFromStart},
                                                 {-3, kStreamFromStart}, {4, kStreamFromMark},
                                                 {-50, kStreamFromMark}, {-2, kStreamFromEnd}};
    for (const auto& [offset, origin] : seeks) {
        file.Seek(offset, origin);
        memory.Seek(offset, origin);
        EXPECT_EQ(file.GetPosition(), memory.GetPosition()) << offset << " " << origin;
    }
    // From the end a positive offset counts backwards: 5 in 20 bytes gives 15.
    file.Seek(5, kStreamFromEnd);
    EXPECT_EQ(file.GetPosition(), 15);
}

TEST(StreamFile, FileStreamTransfersAndWholeFileWrites) {
    QVTestDir dir;
    const QString path = dir.Write("f.bin", Bytes(100, 1));
    // The braces matter: with parentheses this would declare a function that takes a NimbFile
    // named path.
    LFileStream stream{NimbFile(path)};
    try {
        stream.Seek(0, kStreamFromStart);
        FAIL() << "a closed stream must throw";
    } catch (const NimbException& e) {
        EXPECT_EQ(e.GetCode(), kErrNotOpen);
    }
    ASSERT_EQ(stream.Open(QVFileStream::kPermReadWrite), kNoErr);
    stream.WriteCString("abc");
    stream.Seek(0, kStreamFromStart);
    char text[4];
    EXPECT_EQ(stream.ReadCString(text, sizeof text), 7);
    EXPECT_STREQ(text, "abc");

    // Shorter content replaces the whole file.
    const Bytes three = {7, 8, 9};
    // None of the old 100 bytes may survive behind the new 3, so the content is checked through
    // the stream and, after Close, on disk.
    EXPECT_EQ(stream.WriteAll(three.data(), 3), 3);
    EXPECT_EQ(stream.GetLength(), 3);
    EXPECT_EQ(stream.ReadAll(), three);
    stream.Close();
    EXPECT_EQ(QVTestDir::ReadBytes(path), three);

    LFile created{NimbFile(dir.File("new.bin"))};
    EXPECT_EQ(created.Create(), kNoErr);
    EXPECT_EQ(created.Create(), kErrDuplicateFile);
}

TEST(StreamFile, MapStreamOverMemoryAndFile) {
    QVTestDir dir;
    QVMapStream none;
    Bytes out(4, 0xAA);
    EXPECT_EQ(none.Read(out.data(), 4), kErrNotOpen);
    EXPECT_EQ(out, Bytes(4, 0));
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_FALSE(none.IsOpen());

    QVMapStream memory;
    ASSERT_EQ(memory.InitWithStreams(nullptr, MakeNimb<QVStream>()), kNoErr);
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(memory.Write(ten.data(), 10), kNoErr);
    ASSERT_EQ(memory.SetPosition(6), kNoErr);
    Bytes eight(8, 0xAA);
    int64_t read = -1;
    EXPECT_EQ(memory.Read(eight.data(), 8, &read), kErrEOF);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(memory.GetPosition(), 10);
    EXPECT_EQ(eight, (Bytes{6, 7, 8, 9, 0, 0, 0, 0}));
    // Replacing a stream frees the old one (the sanitizer sees a leak otherwise).
    memory.SetMemoryStream(MakeNimb<QVStream>());
    EXPECT_EQ(memory.GetLength(), 0);
    // Taking hands the stream to the caller and leaves the map stream without one.
    NimbPtr<NimbStream> taken = memory.TakeMemoryStream();
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(memory.GetMemoryStream(), nullptr);

    QVMapStream file;
    ASSERT_EQ(file.InitWithStreams(StreamOn(dir.Write("f.bin", ten)), nullptr), kNoErr);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetLength(), 10);
    ASSERT_EQ(file.Open(QVFileStream::kPermReadWrite), kNoErr);
    // Only two bytes remain from 8, so the four-byte read fails and clears the value instead of
    // keeping 99 or half a number. From 2, the bytes 2, 3, 4, 5 with the high byte first give
    // 0x02030405.
    ASSERT_EQ(file.SetPosition(8), kNoErr);
    uint32_t value = 99;
    EXPECT_EQ(ReadUInt32(file, value, true), kErrEOF);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(file.SetPosition(2), kNoErr);
    EXPECT_EQ(ReadUInt32(file, value, true), kNoErr);
    EXPECT_EQ(value, 0x02030405u);
    EXPECT_NE(file.GetFile(), nullptr);
}

TEST(StreamFile, ByteOrderHelpers) {
    struct Case {
        const char* name;
        void (*write)(NimbStream&);
        QByteArray expected;
    };
    // True puts the high byte first: 0x1234 becomes 12 34, and with false 34 12. The row with zero
    // bytes states its size, since a plain literal would end at the first zero.
    const Case cases[] = {
        {"16 big", [](NimbStream& s) { (void)AppendUInt16(s, 0x1234, true); }, "\x12\x34"},
        {"16 little", [](NimbStream& s) { (void)AppendUInt16(s, 0x1234, false); }, "\x34\x12"},
        {"32 little", [](NimbStream& s) { (void)AppendUInt32(s, 0x01020304, false); },
         "\x04\x03\x02\x01"},
        {"big-endian 32", [](NimbStream& s) { (void)WriteBigEndian32(s, 1); },
         QByteArray("\0\0\0\1", 4)},
        {"two newlines", [](NimbStream& s) { (void)WriteNewlines(s, 2); }, "\r\n\r\n"},
        {"no newlines", [](NimbStream& s) { (void)WriteNewlines(s, 0); }, ""},
        {"tabs", [](NimbStream& s) { (void)WriteTabs(s, 3); }, "\t\t\t"},
    };
    for (const Case& c : cases) {
        QVStream stream;
        c.write(stream);
        EXPECT_EQ(AsBytes(stream), c.expected) << c.name;
    }

    QVStream source;
    source.SetData(QByteArray("\x12\x34\x56", 3));
    uint16_t value16 = 0;
    EXPECT_EQ(ReadUInt16FromMemory(source, value16, true), kNoErr);
    EXPECT_EQ(value16, 0x1234);
    // The first read took two of the three bytes. The one left is too few, so the value is cleared
    // rather than left at 0x1234.
    EXPECT_EQ(ReadUInt16FromMemory(source, value16, false), kErrEOF);
    EXPECT_EQ(value16, 0);

    QVStream copy;
    // Moves the source off its start to show that the copy takes all three bytes whatever the
    // position, and itself begins at 0.
    ASSERT_EQ(source.SetPosition(2), kNoErr);
    EXPECT_EQ(copy.InitWithStream(&source), kNoErr);
    EXPECT_EQ(AsBytes(copy), AsBytes(source));
    EXPECT_EQ(copy.GetPosition(), 0);
    // A null source is accepted and empties the copy, which held three bytes.
    EXPECT_EQ(copy.InitWithStream(nullptr), kNoErr);
    EXPECT_EQ(copy.GetLength(), 0);
}

TEST(StreamFile, StreamArrayRecords) {
    // Starts null; the first AddStreamEntry creates the array.
    std::unique_ptr<QVStreamArray> array;
    auto first = MakeNimb<QVStream>();
    first->SetData("ab");
    AddStreamEntry(array, std::move(first), 0x41424344);
    AddStreamEntry(array, MakeNimb<QVStream>(), 7);
    QVStream out;
    ASSERT_EQ(WriteStreamArray(*array, out), kNoErr);
    // Each entry is its tag, its length and its data, with both numbers in four bytes, high byte
    // first. That is 4 + 4 + 2 for the first and 4 + 4 for the empty one, 18 in all; the explicit
    // size keeps the zero bytes.
    EXPECT_EQ(AsBytes(out), QByteArray("ABCD\0\0\0\2ab\0\0\0\7\0\0\0\0", 18));
    DeleteStreamArray(array);
    EXPECT_EQ(array, nullptr);
}

}  // namespace
