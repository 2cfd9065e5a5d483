#include "assets/QVXmpBridgeScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <string_view>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileSettle.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

constexpr std::string_view kBegin = "<?xpacket begin";
constexpr std::string_view kEnd = "<?xpacket end";
constexpr std::string_view kClose = "?>";

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) QVFileLayer::Get().Close(fd);
    }
};

// The offset of the first `needle` in [from, size) of `bytes`, or -1. The
// skip table lets the search step over most bytes of a large file without
// looking at them.
qsizetype Find(const QByteArray& bytes, qsizetype from, std::string_view needle) {
    static const std::boyer_moore_horspool_searcher kBeginSearcher(kBegin.begin(), kBegin.end());
    from = std::max<qsizetype>(from, 0);
    if (from >= bytes.size()) return -1;
    const char* first = bytes.constData() + from;
    const char* last = bytes.constData() + bytes.size();
    const char* found =
        needle == kBegin
            ? std::search(first, last, kBeginSearcher)
            : std::search(first, last,
                          std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return found == last ? -1 : qsizetype(found - bytes.constData());
}

// The bytes of one stretch of the file, read in few large reads: a stretch
// moved forward keeps what it already holds.
class Stretch {
public:
    Stretch(int fd, uint64_t fileSize) : iFd(fd), iFileSize(fileSize) {}

    uint64_t Start() const { return iStart; }
    uint64_t End() const { return iStart + uint64_t(iBytes.size()); }
    const QByteArray& Bytes() const { return iBytes; }

    // Makes the stretch [from, to), `to` cut at the file's end; less when the
    // file turns out shorter. Codes: those of reading (kErrIO, ...).
    [[nodiscard]] NimbErr Cover(uint64_t from, uint64_t to) {
        to = std::min(to, iFileSize);
        if (from < iStart || from > End()) {
            iBytes.clear();
            iStart = from;
        } else {
            iBytes.remove(0, qsizetype(from - iStart));
            iStart = from;
        }
        if (to <= End()) return kNoErr;
        const uint64_t have = End();
        const qsizetype old = iBytes.size();
        iBytes.resize(old + qsizetype(to - have));
        size_t done = 0;
        const NimbErr err = ReadFullyAt(iFd, iBytes.data() + old, size_t(to - have), have, &done);
        iBytes.resize(old + qsizetype(done));
        return err == kErrEOF ? kNoErr : err;
    }

private:
    int iFd;
    uint64_t iFileSize;
    uint64_t iStart = 0;
    QByteArray iBytes;
};

// Scans [start, end) of the file for packets that begin there; the last
// whole one found replaces outPacket. A packet may run past `end` by at most
// the packet cap.
NimbErr ScanRange(int fd, uint64_t start, uint64_t end, uint64_t fileSize, uint64_t chunkBytes,
                  QByteArray& outPacket) {
    Stretch stretch(fd, fileSize);
    uint64_t next = start;  // where the search for the next packet starts
    while (next < end) {
        const uint64_t chunkEnd = std::min(end, next + chunkBytes);
        if (const NimbErr err = stretch.Cover(next, chunkEnd); err != kNoErr) return err;
        // A mark that starts before the range's end lies wholly inside it.
        const qsizetype seen = qsizetype(std::min(stretch.End(), end) - stretch.Start());
        qsizetype begin = Find(stretch.Bytes(), 0, kBegin);
        if (begin >= 0 && begin + qsizetype(kBegin.size()) > seen) begin = -1;
        if (begin < 0) {
            if (stretch.End() < chunkEnd || chunkEnd >= end) return kNoErr;
            // Only the tail that could hold the start of a mark goes on.
            next = std::max(next + 1, chunkEnd - (kBegin.size() - 1));
            continue;
        }
        const uint64_t packetStart = stretch.Start() + uint64_t(begin);
        // From here the stretch starts at the packet (nothing is read for it).
        if (const NimbErr err = stretch.Cover(packetStart, stretch.End()); err != kNoErr)
            return err;
        // Read on past the range's end only as far as the packet cap allows.
        const uint64_t limit = std::min(fileSize, packetStart + QVXmpBridgeScan::kMaxPacketBytes);
        qsizetype endMark = -1;
        qsizetype close = -1;
        qsizetype searched = 0;
        for (;;) {
            const QByteArray& bytes = stretch.Bytes();
            if (endMark < 0) {
                endMark = Find(bytes, searched, kEnd);
                if (endMark >= 0) searched = endMark;
            }
            if (endMark >= 0) close = Find(bytes, searched, kClose);
            if (close >= 0) break;
            // A mark cut by the end of what was read is searched again whole.
            const qsizetype keep = qsizetype(endMark < 0 ? kEnd.size() : kClose.size()) - 1;
            searched = std::max(searched, bytes.size() - keep);
            const uint64_t have = stretch.End();
            if (have >= limit) break;
            if (const NimbErr err = stretch.Cover(packetStart, std::min(limit, have + chunkBytes));
                err != kNoErr)
                return err;
            if (stretch.End() == have) break;
        }
        if (close < 0) return kNoErr;  // an unfinished packet: nothing more to find
        const qsizetype length = close + qsizetype(kClose.size());
        outPacket = stretch.Bytes().left(length);
        next = packetStart + uint64_t(length);
    }
    return kNoErr;
}

// The files a scan found no packet in, by their identity as opened: a file
// unchanged since is not read again (a read and the save after it ask alike).
class NoPacketMemo {
public:
    static NoPacketMemo& Get() {
        static NoPacketMemo memo;
        return memo;
    }
    bool Holds(const QVFileIdentity& identity, uint64_t windowBytes) {
        const std::lock_guard lock(iMutex);
        return std::ranges::any_of(iEntries, [&](const Entry& entry) {
            return entry.windowBytes == windowBytes && entry.identity.IsValid() &&
                   !identity.ChangedSince(entry.identity);
        });
    }
    // `opened`: the file's status as it was opened, before the scan read it.
    void Keep(const struct stat& opened, uint64_t windowBytes) {
        // An identity whose times a change now could leave as they are says
        // nothing about what comes next.
        if (!QVFileSettle::IsSettled(opened)) return;
        const QVFileIdentity identity(opened);
        const std::lock_guard lock(iMutex);
        iEntries[iNext] = Entry{identity, windowBytes};
        iNext = (iNext + 1) % iEntries.size();
    }
    void Forget() {
        const std::lock_guard lock(iMutex);
        iEntries = {};
    }

private:
    struct Entry {
        QVFileIdentity identity;
        uint64_t windowBytes = 0;
    };
    std::mutex iMutex;
    // A folder's read is followed by the saves of a batch: enough for the
    // files a user selects at once, small enough to look through.
    std::array<Entry, 64> iEntries{};
    size_t iNext = 0;
};

}  // namespace

void QVXmpBridgeScan::ForgetFilesWithoutPacket() { NoPacketMemo::Get().Forget(); }

NimbErr QVXmpBridgeScan::FindLastPacket(const QByteArray& nativePath, QByteArray& outPacket,
                                        uint64_t windowBytes, uint64_t chunkBytes) {
    outPacket.clear();
    FdGuard file;
    if (const NimbErr err = QVSafeOpen::ForReading(nativePath, file.fd); err != kNoErr) return err;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return QVErrFromErrno(errno);
    const uint64_t size = uint64_t(info.st_size);
    chunkBytes = std::max<uint64_t>(chunkBytes, kBegin.size());
    const QVFileIdentity identity(info);
    if (NoPacketMemo::Get().Holds(identity, windowBytes)) return kNoErr;

    const uint64_t headEnd = std::min(size, windowBytes);
    if (const NimbErr err = ScanRange(file.fd, 0, headEnd, size, chunkBytes, outPacket);
        err != kNoErr)
        return err;
    if (size <= headEnd) {
        if (outPacket.isEmpty()) NoPacketMemo::Get().Keep(info, windowBytes);
        return kNoErr;
    }
    // The tail starts where the head ended when the two overlap.
    const uint64_t tailStart = std::max(headEnd, size - std::min(size, windowBytes));
    QByteArray tailPacket;
    if (const NimbErr err = ScanRange(file.fd, tailStart, size, size, chunkBytes, tailPacket);
        err != kNoErr)
        return err;
    if (!tailPacket.isEmpty()) outPacket = tailPacket;
    if (outPacket.isEmpty()) NoPacketMemo::Get().Keep(info, windowBytes);
    return kNoErr;
}
