#include "assets/QVXmpBridgeScan.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr char kBegin[] = "<?xpacket begin";
constexpr char kEnd[] = "<?xpacket end";
constexpr char kClose[] = "?>";

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) QVFileLayer::Get().Close(fd);
    }
};

// Scans [start, end) of the file for packets; the last whole one found
// replaces outPacket. A packet may run past `end` by at most the packet cap.
NimbErr ScanRange(int fd, uint64_t start, uint64_t end, uint64_t fileSize, QByteArray& outPacket) {
    const qsizetype keep = qsizetype(sizeof kBegin) - 1;
    QByteArray buffer;
    uint64_t bufferStart = start;
    uint64_t next = start;
    while (next < end || !buffer.isEmpty()) {
        if (next < end) {
            const size_t want = size_t(std::min<uint64_t>(kChunkBytes, end - next));
            const qsizetype old = buffer.size();
            buffer.resize(old + qsizetype(want));
            size_t done = 0;
            const NimbErr err = ReadFullyAt(fd, buffer.data() + old, want, next, &done);
            if (err != kNoErr && err != kErrEOF) return err;
            buffer.resize(old + qsizetype(done));
            next += done;
            if (done < want) next = end;
        }
        const qsizetype begin = buffer.indexOf(kBegin);
        if (begin < 0) {
            // Only the tail that could hold the start of a mark goes on.
            const qsizetype drop = std::max<qsizetype>(0, buffer.size() - keep);
            buffer.remove(0, drop);
            bufferStart += uint64_t(drop);
            if (next >= end) break;
            continue;
        }
        buffer.remove(0, begin);
        bufferStart += uint64_t(begin);
        // Read on past the range's end only as far as the packet cap allows.
        const uint64_t limit = std::min(fileSize, bufferStart + QVXmpBridgeScan::kMaxPacketBytes);
        qsizetype endMark = buffer.indexOf(kEnd);
        while (endMark < 0 || buffer.indexOf(kClose, endMark) < 0) {
            const uint64_t have = bufferStart + uint64_t(buffer.size());
            if (have >= limit) break;
            const size_t want = size_t(std::min<uint64_t>(kChunkBytes, limit - have));
            const qsizetype old = buffer.size();
            buffer.resize(old + qsizetype(want));
            size_t done = 0;
            const NimbErr err = ReadFullyAt(fd, buffer.data() + old, want, have, &done);
            if (err != kNoErr && err != kErrEOF) return err;
            buffer.resize(old + qsizetype(done));
            if (done == 0) break;
            next = std::max(next, have + done);
            endMark = buffer.indexOf(kEnd);
        }
        const qsizetype close = endMark < 0 ? -1 : buffer.indexOf(kClose, endMark);
        if (close < 0) return kNoErr;  // an unfinished packet: nothing more to find
        const qsizetype length = close + qsizetype(sizeof kClose) - 1;
        outPacket = buffer.left(length);
        buffer.remove(0, length);
        bufferStart += uint64_t(length);
        if (bufferStart >= end && next >= end) break;
    }
    return kNoErr;
}

}  // namespace

NimbErr QVXmpBridgeScan::FindLastPacket(const QByteArray& nativePath, QByteArray& outPacket,
                                        uint64_t windowBytes) {
    outPacket.clear();
    FdGuard file;
    if (const NimbErr err = QVSafeOpen::ForReading(nativePath, file.fd); err != kNoErr) return err;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return QVErrFromErrno(errno);
    const uint64_t size = uint64_t(info.st_size);

    const uint64_t headEnd = std::min(size, windowBytes);
    if (const NimbErr err = ScanRange(file.fd, 0, headEnd, size, outPacket); err != kNoErr)
        return err;
    if (size <= headEnd) return kNoErr;
    // The tail starts where the head ended when the two overlap.
    const uint64_t tailStart = std::max(headEnd, size - std::min(size, windowBytes));
    QByteArray tailPacket;
    if (const NimbErr err = ScanRange(file.fd, tailStart, size, size, tailPacket); err != kNoErr)
        return err;
    if (!tailPacket.isEmpty()) outPacket = tailPacket;
    return kNoErr;
}
