#include "formats/QVXmpNamespaceBound.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

struct Counted {
    std::string root;
    // The packets being checked that brought the URI; it is given back
    // when the last of them is refused, unless one was taken in.
    int32_t holders = 0;
    bool takenIn = false;
};

struct Table {
    std::mutex mutex;
    // What the toolkit registers when it starts. As large as its own table,
    // which never shrinks either.
    std::set<std::string, std::less<>> known;
    // Every fresh URI counted, and how many are counted under each root.
    std::map<std::string, Counted, std::less<>> counted;
    std::map<std::string, size_t, std::less<>> perRoot;
};

Table& Namespaces() {
    static Table table;
    return table;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One holder fewer of `uri`; the URI is no longer counted when none is left
// and no packet took it in. The table's mutex is held.
void Unhold(Table& table, const std::string& uri) {
    const auto at = table.counted.find(uri);
    // Forgotten meanwhile (ForgetAll).
    if (at == table.counted.end()) return;
    if (--at->second.holders > 0 || at->second.takenIn) return;
    const auto root = table.perRoot.find(at->second.root);
    if (root != table.perRoot.end() && --root->second == 0) table.perRoot.erase(root);
    table.counted.erase(at);
}

}  // namespace

QVXmpNamespaceBound::QVXmpNamespaceBound(const QVXmpNamespaceBound& other) : iHeld(other.iHeld) {
    HoldAgain();
}

QVXmpNamespaceBound& QVXmpNamespaceBound::operator=(const QVXmpNamespaceBound& other) {
    if (this == &other) return *this;
    Release();
    iHeld = other.iHeld;
    HoldAgain();
    return *this;
}

QVXmpNamespaceBound::QVXmpNamespaceBound(QVXmpNamespaceBound&& other) noexcept
    : iHeld(std::exchange(other.iHeld, {})) {}

QVXmpNamespaceBound& QVXmpNamespaceBound::operator=(QVXmpNamespaceBound&& other) noexcept {
    if (this == &other) return *this;
    Release();
    iHeld = std::exchange(other.iHeld, {});
    return *this;
}

QVXmpNamespaceBound::~QVXmpNamespaceBound() { Release(); }

void QVXmpNamespaceBound::Release() {
    if (iHeld.empty()) return;
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    for (const std::string& uri : iHeld) Unhold(table, uri);
    iHeld.clear();
}

void QVXmpNamespaceBound::HoldAgain() {
    if (iHeld.empty()) return;
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    std::erase_if(iHeld, [&table](const std::string& uri) {
        const auto at = table.counted.find(uri);
        if (at == table.counted.end()) return true;
        ++at->second.holders;
        return false;
    });
}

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
    // An empty one undeclares the default namespace and registers nothing;
    // one this packet holds already is declared again in another element.
    if (uri.empty() || iHeld.contains(uri)) return true;
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    if (table.known.contains(uri)) return true;
    const auto at = table.counted.find(uri);
    if (at != table.counted.end()) {
        if (!at->second.takenIn) {
            ++at->second.holders;
            iHeld.emplace(uri);
        }
        return true;
    }
    const std::string_view root = RootOf(prefix.empty() ? kDefaultPrefix : prefix);
    auto count = table.perRoot.find(root);
    if (count == table.perRoot.end()) count = table.perRoot.emplace(std::string(root), 0).first;
    if (count->second >= kMaxUrisPerRoot) return false;
    ++count->second;
    table.counted.emplace(std::string(uri), Counted{std::string(root), 1, false});
    iHeld.emplace(uri);
    return true;
}

void QVXmpNamespaceBound::TakeIn() {
    if (iHeld.empty()) return;
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    for (const std::string& uri : iHeld) {
        const auto at = table.counted.find(uri);
        if (at == table.counted.end()) continue;
        at->second.takenIn = true;
        --at->second.holders;
    }
    iHeld.clear();
}

void QVXmpNamespaceBound::AdmitKnown(std::string_view uri) {
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    table.known.emplace(uri);
}

void QVXmpNamespaceBound::ForgetAll() {
    Table& table = Namespaces();
    const std::scoped_lock lock(table.mutex);
    table.counted.clear();
    table.perRoot.clear();
}
