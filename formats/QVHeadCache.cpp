#include "formats/QVHeadCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

struct KeptHead {
    std::string path;
    QVFileIdentity identity;
    NimbPtr<CJFIFHeader> head;
};

// A head read on past its first bytes may have grown large: not kept.
constexpr size_t kMaxSpareCapacity = 64 * 1024;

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

std::deque<KeptHead>::iterator FindHead(const std::string& path) {
    std::deque<KeptHead>& heads = Heads();
    return std::find_if(heads.begin(), heads.end(),
                        [&path](const KeptHead& kept) { return kept.path == path; });
}

}  // namespace

void QVHeadCache::Keep(const std::string& nativePath, const QVFileIdentity& identity,
                       NimbPtr<CJFIFHeader> head) {
    if (nativePath.empty() || !identity.IsValid() || !head) return;
    if (head->GetImageDataOffset() > kMaxKeptHeadBytes) return;
    NimbPtr<CJFIFHeader> dropped;  // let go outside the lock
    const std::lock_guard<std::mutex> guard(Lock());
    std::deque<KeptHead>& heads = Heads();
    if (auto found = FindHead(nativePath); found != heads.end()) {
        dropped = std::move(found->head);
        heads.erase(found);
    }
    if (heads.size() >= kMaxHeads) heads.pop_front();
    heads.push_back({nativePath, identity, std::move(head)});
}

NimbPtr<CJFIFHeader> QVHeadCache::Take(const std::string& nativePath,
                                       const QVFileIdentity* current) {
    KeptHead kept;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        auto found = FindHead(nativePath);
        if (found == Heads().end()) return nullptr;
        kept = std::move(*found);
        Heads().erase(found);
    }
    // The name may hold another file now, or the same one written since: only
    // the version that was read may be answered from its head. Only a regular
    // file was ever kept, and an unchanged identity keeps it one.
    if (current) {
        if (!current->IsValid() || current->ChangedSince(kept.identity)) return nullptr;
        return std::move(kept.head);
    }
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (QVFileIdentity(st).ChangedSince(kept.identity)) return nullptr;
    return std::move(kept.head);
}

void QVHeadCache::Clear() {
    std::deque<KeptHead> heads;
    const std::lock_guard<std::mutex> guard(Lock());
    heads.swap(Heads());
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
