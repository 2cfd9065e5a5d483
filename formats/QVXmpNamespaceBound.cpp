#include "formats/QVXmpNamespaceBound.h"

#include <map>
#include <mutex>
#include <set>

namespace {

struct Table {
    std::mutex mutex;
    // The URIs counted under each root. Both sets are as large as the
    // toolkit's own table, which never shrinks either.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> roots;
};

Table& Counted() {
    static Table table;
    return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view QVXmpNamespaceBound::RootOf(std::string_view prefix) {
    // "_N_" at the end, as often as it is there.
    while (prefix.size() >= 3 && prefix.back() == '_') {
        size_t at = prefix.size() - 1;
        while (at > 0 && IsDigit(prefix[at - 1])) --at;
        // Digits between two underscores, with a name before them.
        if (at == prefix.size() - 1 || at < 2 || prefix[at - 1] != '_') break;
        prefix.remove_suffix(prefix.size() - (at - 1));
    }
    return prefix;
}

bool QVXmpNamespaceBound::Admit(std::string_view prefix, std::string_view uri) {
    Table& table = Counted();
    const std::scoped_lock lock(table.mutex);
    const std::string_view root = RootOf(prefix);
    auto at = table.roots.find(root);
    if (at == table.roots.end())
        at = table.roots.emplace(std::string(root), std::set<std::string, std::less<>>{}).first;
    std::set<std::string, std::less<>>& uris = at->second;
    if (uris.contains(uri)) return true;
    if (uris.size() >= kMaxUrisPerRoot) return false;
    uris.emplace(uri);
    return true;
}

void QVXmpNamespaceBound::ForgetAll() {
    Table& table = Counted();
    const std::scoped_lock lock(table.mutex);
    table.roots.clear();
}
