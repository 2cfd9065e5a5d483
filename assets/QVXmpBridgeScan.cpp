#include "assets/QVXmpBridgeScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/QVXmpPacketMarks.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileSettle.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

constexpr uint64_t kBeginBytes = 15;  // "<?xpacket begin"
constexpr std::string_view kEnd = "<?xpacket end";
constexpr std::string_view kClose = "?>";

using ScannedPacket = QVXmpPacketCheck::ScannedPacket;

// Where a packet lies in a file.
struct PacketPlace {
    uint64_t begin = 0;
    uint64_t length = 0;
};

struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) QVFileLayer::Get().Close(fd);
    }
};

// Scans [start, end) of the file for packets that begin there; the last
// whole one found replaces outPacket. A packet may run past `end` by at most
// the packet cap.
NimbErr ScanRange(QVXmpPacketMarks& marks, uint64_t start, uint64_t end, QByteArray& outPacket) {
    for (uint64_t next = start; next < end;) {
        uint64_t begin = 0;
        QVXmpPacketMarks::Kind kind = QVXmpPacketMarks::kBegin;
        bool found = false;
        // A mark that starts before the range's end lies wholly inside it.
        if (const NimbErr err =
                marks.NextMark(next, end, QVXmpPacketMarks::kBegin, begin, kind, found);
            err != kNoErr || !found)
            return err;
        // Read on past the range's end only as far as the packet cap allows.
        const uint64_t limit =
            begin + std::min(marks.FileSize() - begin, QVXmpBridgeScan::kMaxPacketBytes);
        uint64_t endMark = 0;
        if (const NimbErr err = marks.Find(kEnd, begin, limit, endMark, found);
            err != kNoErr || !found)
            return err;  // an unfinished packet: nothing more to find
        uint64_t close = 0;
        if (const NimbErr err = marks.Find(kClose, endMark, limit, close, found);
            err != kNoErr || !found)
            return err;
        const uint64_t length = close + kClose.size() - begin;
        // Mostly in the block still; a long packet is read once more.
        if (const std::span<const uint8_t> held = marks.Held(begin, length); !held.empty()) {
            outPacket = QByteArray(reinterpret_cast<const char*>(held.data()), qsizetype(length));
        } else {
            QByteArray packet(qsizetype(length), Qt::Uninitialized);
            if (const NimbErr err = ReadFullyAt(marks.Fd(), packet.data(), size_t(length), begin);
                err != kNoErr)
                return err == kErrEOF ? kNoErr : err;  // the file ended meanwhile
            outPacket = std::move(packet);
        }
        next = begin + length;
    }
    return kNoErr;
}

// What a file held when it was last looked through, by its identity as
// opened, for the last N files: a file unchanged since is not read again (a
// read and the save after it ask alike). An identity whose times a change
// now could leave as they are says nothing about what comes next: it is not
// kept.
template <typename Value, size_t N>
class IdentityMemo {
public:
    template <typename Matches>
    std::optional<Value> Find(const QVFileIdentity& identity, Matches matches) {
        const std::lock_guard lock(iMutex);
        for (const Entry& entry : iEntries)
            if (entry.identity.IsValid() && !identity.ChangedSince(entry.identity) &&
                matches(entry.value))
                return entry.value;
        return std::nullopt;
    }
    // `opened`: the file's status as it was opened, before it was read.
    void Keep(const struct stat& opened, Value value) {
        if (!QVFileSettle::IsSettled(opened)) return;
        const std::lock_guard lock(iMutex);
        iEntries[iNext] = Entry{QVFileIdentity(opened), std::move(value)};
        iNext = (iNext + 1) % N;
    }
    void Forget() {
        const std::lock_guard lock(iMutex);
        iEntries = {};
    }

private:
    struct Entry {
        QVFileIdentity identity;
        Value value{};
    };
    std::mutex iMutex;
    std::array<Entry, N> iEntries{};
    size_t iNext = 0;
};

// The files a scan found no packet in, with the window it looked through. A
// folder's read is followed by the saves of a batch: enough for the files a
// user selects at once, small enough to look through.
IdentityMemo<uint64_t, 64>& NoPacketMemo() {
    static IdentityMemo<uint64_t, 64> memo;
    return memo;
}

// The packets the whole-file check met in files: the scan of a file
// unchanged since takes its packet from them. The check and the scan of one
// read follow each other closely.
IdentityMemo<std::vector<ScannedPacket>, 8>& ScannedMemo() {
    static IdentityMemo<std::vector<ScannedPacket>, 8> memo;
    return memo;
}

// The last packet ScanRange takes from [start, end), taken from the packets
// the whole-file check met: the same begins, end marks and closes, under
// the same rules.
std::optional<PacketPlace> LastPacketOf(const std::vector<ScannedPacket>& packets, uint64_t start,
                                        uint64_t end, uint64_t fileSize) {
    std::optional<PacketPlace> last;
    uint64_t next = start;
    for (const ScannedPacket& packet : packets) {
        if (packet.begin < next) continue;
        if (packet.begin >= end || end - packet.begin < kBeginBytes) break;
        const uint64_t limit =
            packet.begin + std::min(fileSize - packet.begin, QVXmpBridgeScan::kMaxPacketBytes);
        if (packet.end == QVXmpPacketCheck::kNoMark || packet.end > limit ||
            limit - packet.end < kEnd.size())
            break;  // an unfinished packet: nothing more to find
        if (packet.close == QVXmpPacketCheck::kNoMark || packet.close > limit ||
            limit - packet.close < kClose.size())
            break;
        last = PacketPlace{packet.begin, packet.close + kClose.size() - packet.begin};
        next = packet.close + kClose.size();
    }
    return last;
}

}  // namespace

void QVXmpBridgeScan::ForgetFilesWithoutPacket() {
    NoPacketMemo().Forget();
    ScannedMemo().Forget();
}

void QVXmpBridgeScan::KeepScannedPackets(const struct stat& opened,
                                         const QVXmpPacketCheck::ScannedPackets& scanned) {
    if (scanned.complete) ScannedMemo().Keep(opened, scanned.packets);
}

NimbErr QVXmpBridgeScan::FindLastPacket(const QByteArray& nativePath, QByteArray& outPacket,
                                        uint64_t windowBytes, uint64_t chunkBytes) {
    outPacket.clear();
    FdGuard file;
    struct stat info {};
    if (const NimbErr err = QVSafeOpen::ForReading(nativePath, file.fd, info); err != kNoErr)
        return err;
    const uint64_t size = uint64_t(info.st_size);
    const QVFileIdentity identity(info);
    if (NoPacketMemo().Find(identity, [&](uint64_t looked) { return looked == windowBytes; }))
        return kNoErr;
    const uint64_t headEnd = std::min(size, windowBytes);
    // The tail starts where the head ended when the two overlap.
    const uint64_t tailStart = std::max(headEnd, size - std::min(size, windowBytes));

    if (const std::optional<std::vector<ScannedPacket>> scanned =
            ScannedMemo().Find(identity, [](const std::vector<ScannedPacket>&) { return true; })) {
        // The check searched the file whole just before: only the packet is read.
        std::optional<PacketPlace> place = LastPacketOf(*scanned, 0, headEnd, size);
        if (size > headEnd)
            if (std::optional<PacketPlace> tail = LastPacketOf(*scanned, tailStart, size, size))
                place = tail;
        if (!place) return kNoErr;
        QByteArray packet(qsizetype(place->length), Qt::Uninitialized);
        if (const NimbErr err =
                ReadFullyAt(file.fd, packet.data(), size_t(place->length), place->begin);
            err != kNoErr)
            return err;
        outPacket = std::move(packet);
        return kNoErr;
    }

    QVXmpPacketMarks marks(file.fd, size, size_t(chunkBytes));
    if (const NimbErr err = ScanRange(marks, 0, headEnd, outPacket); err != kNoErr) return err;
    if (size <= headEnd) {
        if (outPacket.isEmpty()) NoPacketMemo().Keep(info, windowBytes);
        return kNoErr;
    }
    QByteArray tailPacket;
    if (const NimbErr err = ScanRange(marks, tailStart, size, tailPacket); err != kNoErr)
        return err;
    if (!tailPacket.isEmpty()) outPacket = tailPacket;
    if (outPacket.isEmpty()) NoPacketMemo().Keep(info, windowBytes);
    return kNoErr;
}
