/*
 * Keeps its own position and passes it along with each read and write, so the descriptor's own
 * offset does not matter. InitWithFile comes first, then Open; Read and Write move iPosition by
 * the bytes really transferred, even when they end in an error. GetLength and SetLength also work
 * on a closed stream, through a descriptor they close again.
 */
#include "foundation/QVFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"

NIMB_DEFINE_CLASS(QVFileStream, NimbObject)

namespace {
QByteArray Native(const NimbWString& path) { return NimbFileName::Encode(path); }

// 9 is 1001 in binary and lacks bit 1, so it opens read-only; 11 is 1011 and has it.
bool WantsWrite(int32_t permission) { return (permission & 2) != 0; }

// The length of an open file; -1 with errno set on failure.
int64_t LengthOf(int fd) {
    // This moves the descriptor's offset to the end, which disturbs nothing because transfers are
    // given iPosition.
    const off_t end = QVFileLayer::Get().Seek(fd, 0, SEEK_END);
    return end < 0 ? -1 : int64_t(end);
}
}  // namespace

QVFileStream::QVFileStream() = default;

QVFileStream::~QVFileStream() {
    if (!IsFreed()) FreeMembersOnce();
}

void QVFileStream::FreeMembers() {
    (void)Close();
    iFile.reset();
    NimbObject::FreeMembers();
}

NimbErr QVFileStream::InitWithFile(const NimbFile& file) {
    (void)Close();
    iFile = file.Clone();
    iPosition = 0;
    iWrittenEnd = 0;
    return file.GetPath().isEmpty() ? kErrParam : kNoErr;
}

NimbErr QVFileStream::Create() {
    if (!iFile || iFile->GetPath().isEmpty()) return kErrParam;
    QVFileLayer& layer = QVFileLayer::Get();
    // The exclusive flag makes the check and the creation one step, so an existing file is never
    // opened or emptied here.
    const int fd =
        layer.Open(Native(iFile->GetPath()).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return QVErrFromErrno(errno);
    return layer.Close(fd) == 0 ? kNoErr : QVErrFromErrno(errno);
}

NimbErr QVFileStream::Open(int32_t permission) {
    if (IsOpen()) return kNoErr;
    if (!iFile || iFile->GetPath().isEmpty()) return kErrParam;
    const int flags = WantsWrite(permission) ? O_RDWR : O_RDONLY;
    const int fd = QVFileLayer::Get().Open(Native(iFile->GetPath()).constData(), flags, 0);
    if (fd < 0) return QVErrFromErrno(errno);
    iFd = fd;
    iPosition = 0;
    return kNoErr;
}

NimbErr QVFileStream::Close() {
    if (!IsOpen()) return kNoErr;
    const int fd = iFd;
    // Cleared before the close, so the stream counts as closed even when the close reports an
    // error, and a later Close cannot hit a descriptor number that has been reused.
    iFd = -1;
    return QVFileLayer::Get().Close(fd) == 0 ? kNoErr : QVErrFromErrno(errno);
}

NimbErr QVFileStream::SetPosition(int64_t offset) {
    if (!IsOpen()) return kErrNotOpen;
    if (offset < 0) return kErrParam;
    iPosition = offset;
    return kNoErr;
}

int64_t QVFileStream::GetLength(NimbErr* outErr) const {
    if (outErr) *outErr = kNoErr;
    QVFileLayer& layer = QVFileLayer::Get();
    int fd = iFd;
    if (!IsOpen()) {
        if (!iFile || iFile->GetPath().isEmpty()) {
            if (outErr) *outErr = kErrParam;
            return 0;
        }
        fd = layer.Open(Native(iFile->GetPath()).constData(), O_RDONLY, 0);
        if (fd < 0) {
            if (outErr) *outErr = QVErrFromErrno(errno);
            return 0;
        }
    }
    int64_t length = LengthOf(fd);
    if (length < 0) {
        // Taken before the close below, which could change errno.
        if (outErr) *outErr = QVErrFromErrno(errno);
        length = 0;
    }
    // They differ only when the descriptor was opened above, since iFd is then -1; the stream's
    // own descriptor stays open.
    if (fd != iFd) layer.Close(fd);
    return length;
}

NimbErr QVFileStream::SetLength(int64_t length) {
    if (length < 0) return kErrParam;
    const bool wasOpen = IsOpen();
    if (!wasOpen) {
        const NimbErr err = Open(kPermReadWrite);
        if (err != kNoErr) return err;
    }
    NimbErr err =
        QVFileLayer::Get().Truncate(iFd, off_t(length)) == 0 ? kNoErr : QVErrFromErrno(errno);
    if (!wasOpen) {
        const NimbErr closeErr = Close();
        // An error of the resize wins over one of the close.
        if (err == kNoErr) err = closeErr;
    }
    return err;
}

NimbErr QVFileStream::Read(void* buffer, int64_t count, int64_t* outRead) {
    if (outRead) *outRead = 0;
    if (count < 0 || (count > 0 && !buffer)) return kErrParam;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!IsOpen()) {
        if (count > 0) std::memset(bytes, 0, size_t(count));
        return kErrNotOpen;
    }
    size_t done = 0;
    const NimbErr err = ReadFullyAt(iFd, bytes, size_t(count), uint64_t(iPosition), &done);
    // With 10 bytes asked and 4 read, bytes 4 to 9 of the buffer become 0.
    if (int64_t(done) < count) std::memset(bytes + done, 0, size_t(count) - done);
    iPosition += int64_t(done);
    if (outRead) *outRead = int64_t(done);
    return err;
}

NimbErr QVFileStream::Write(const void* buffer, int64_t count, int64_t* outWritten) {
    if (outWritten) *outWritten = 0;
    if (count < 0 || (count > 0 && !buffer)) return kErrParam;
    if (!IsOpen()) return kErrNotOpen;
    // Subtracting keeps the test itself from overflowing, as iPosition is never negative; the sum
    // below then fits.
    if (count > std::numeric_limits<int64_t>::max() - iPosition) return kErrParam;
    QVFileLayer& layer = QVFileLayer::Get();
    const int64_t end = iPosition + count;
    if (iWrittenEnd < end) iWrittenEnd = end;
    const int64_t length = LengthOf(iFd);
    if (length < 0) return QVErrFromErrno(errno);
    // With a file of 100 bytes, position 150 and count 10, the file first grows to 160, and bytes
    // 100 to 149 read as zeros. The target is the written end, which lies beyond this write when
    // an earlier one reached further, so a file cut since then grows back to it. A count of 0 at
    // position 150 still extends the file to 150.
    if (length < iWrittenEnd && layer.Truncate(iFd, off_t(iWrittenEnd)) != 0)
        return QVErrFromErrno(errno);
    size_t done = 0;
    const NimbErr err = WriteFullyAt(iFd, buffer, size_t(count), uint64_t(iPosition), &done);
    iPosition += int64_t(done);
    if (outWritten) *outWritten = int64_t(done);
    return err;
}
