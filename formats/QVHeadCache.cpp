#include "formats/QVHeadCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

namespace {

struct KeptHead {
    std::string path;
    QVFileIdentity identity;
    std::vector<uint8_t> bytes;
};

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::deque<KeptHead>& Heads() {
    static std::deque<KeptHead> heads;
    return heads;
}

std::vector<uint8_t>& Spare() {
    static std::vector<uint8_t> spare;
    return spare;
}

// A head read on past its first bytes may have grown large: not kept.
constexpr size_t kMaxSpareCapacity = 64 * 1024;

std::deque<KeptHead>::iterator FindHead(const std::string& path) {
    std::deque<KeptHead>& heads = Heads();
    return std::find_if(heads.begin(), heads.end(),
                        [&path](const KeptHead& head) { return head.path == path; });
}

}  // namespace

void QVHeadCache::Keep(const std::string& nativePath, const QVFileIdentity& identity,
                       std::vector<uint8_t> head) {
    if (nativePath.empty() || !identity.IsValid()) return;
    const std::lock_guard<std::mutex> guard(Lock());
    std::deque<KeptHead>& heads = Heads();
    if (auto found = FindHead(nativePath); found != heads.end()) heads.erase(found);
    if (heads.size() >= kMaxHeads) heads.pop_front();
    heads.push_back({nativePath, identity, std::move(head)});
}

bool QVHeadCache::Take(const std::string& nativePath, std::vector<uint8_t>& outHead,
                       int64_t& outSize) {
    KeptHead kept;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        auto found = FindHead(nativePath);
        if (found == Heads().end()) return false;
        kept = std::move(*found);
        Heads().erase(found);
    }
    // The name may hold another file now, or the same one written since: only
    // the version that was read may be answered from its bytes. Only a
    // regular file was ever kept, and an unchanged identity keeps it one.
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (QVFileIdentity(st).ChangedSince(kept.identity)) return false;
    outHead = std::move(kept.bytes);
    outSize = kept.identity.GetSize();
    return true;
}

void QVHeadCache::Clear() {
    const std::lock_guard<std::mutex> guard(Lock());
    Heads().clear();
    Spare() = {};
}

std::vector<uint8_t> QVHeadCache::TakeSpare() {
    const std::lock_guard<std::mutex> guard(Lock());
    std::vector<uint8_t> buffer = std::move(Spare());
    Spare() = {};
    buffer.clear();
    return buffer;
}

void QVHeadCache::GiveBack(std::vector<uint8_t> buffer) {
    if (buffer.capacity() > kMaxSpareCapacity) return;
    const std::lock_guard<std::mutex> guard(Lock());
    if (buffer.capacity() > Spare().capacity()) Spare() = std::move(buffer);
}
