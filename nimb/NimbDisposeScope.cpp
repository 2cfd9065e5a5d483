#include "nimb/NimbDisposeScope.h"

#include <unordered_set>

#include "nimb/NimbObject.h"

namespace {
struct ThreadScopes {
    int depth = 0;
    std::vector<NimbObject*> deferred;  // in the order they were disposed
    std::unordered_set<NimbObject*> held;
};
thread_local ThreadScopes tScopes;
}  // namespace

NimbDisposeScope::NimbDisposeScope() { ++tScopes.depth; }

NimbDisposeScope::~NimbDisposeScope() {
    if (--tScopes.depth > 0) return;
    // A destructor runs no FreeMembers any more (they ran at Dispose), but
    // whatever it does dispose goes straight away now.
    std::vector<NimbObject*> deferred;
    deferred.swap(tScopes.deferred);
    tScopes.held.clear();
    for (NimbObject* object : deferred) delete object;
}

bool NimbDisposeScope::Defer(NimbObject* object) {
    if (tScopes.depth == 0) return false;
    // Disposed twice while held (an owner and a holder of a reference both
    // let go of it): still deleted once.
    if (tScopes.held.insert(object).second) tScopes.deferred.push_back(object);
    return true;
}
