#pragma once
// While a scope is open on a thread, Dispose on that thread runs FreeMembers
// at once but deletes the object only when the outermost scope closes.
//
// Building objects from a stream opens one: a build that fails part-way
// frees what it built while objects built before still hold references to
// it, and their own FreeMembers may still reach it (to unregister, to clear
// a back pointer). With the deletes held back, every FreeMembers of a failed
// build meets objects that are freed at worst, never deleted. Scopes nest;
// they are never shared between threads.

#include <vector>

class NimbObject;

class NimbDisposeScope {
public:
    NimbDisposeScope();
    ~NimbDisposeScope();
    NimbDisposeScope(const NimbDisposeScope&) = delete;
    NimbDisposeScope& operator=(const NimbDisposeScope&) = delete;

    // Takes the delete of an object whose members are freed; false when no
    // scope is open on this thread (the caller deletes it now).
    static bool Defer(NimbObject* object);
};
