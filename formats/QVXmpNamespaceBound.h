#pragma once
// The namespaces the XMP Toolkit takes in over the life of the process. The
// toolkit keeps one table of namespaces for the whole process and never
// forgets one; a namespace whose prefix is taken by another URI gets a
// numbered prefix ("ns_1_", "ns_2_", ...), tried one after the other. So
// each fresh URI under a crowded prefix costs as many tries as the prefix
// already holds URIs, and a run of packets bringing fresh URIs under one
// prefix makes every later file slower than the one before. What is bounded
// is what makes that cost grow, the URIs under one prefix root (the prefix
// without its numbered tails), not the table's size: a desk running for days
// meets many namespaces under many prefixes, and those stay cheap.
//
// Every packet's declarations pass here as the nesting check meets them
// (QVXmpNesting), before the toolkit parses the packet. The first
// kMaxUrisPerRoot URIs of a root are taken in; a packet that brings one more
// is refused, its XMP left out with a note naming the reason.

#include <cstddef>
#include <string>
#include <string_view>

class QVXmpNamespaceBound {
public:
    // The most URIs under one prefix root. Real packets declare each URI
    // under its own prefix, and the few programs that reuse a prefix for
    // another URI do so a handful of times; filling a root to the bound
    // costs the toolkit some 33,000 tries in all, a few milliseconds (200
    // fresh URIs under one prefix read in 2.6 ms, xmp_shapes_bench --crowded).
    static constexpr size_t kMaxUrisPerRoot = 256;

    // Whether the toolkit may take in `uri` declared under `prefix`. True
    // for a URI the root holds already; a fresh one is counted.
    static bool Admit(std::string_view prefix, std::string_view uri);
    // The prefix without the numbered tails the toolkit adds ("ns_1_" and
    // "ns_1__2_" are both under "ns").
    static std::string_view RootOf(std::string_view prefix);

    // For tests: forgets every URI counted.
    static void ForgetAll();
};
