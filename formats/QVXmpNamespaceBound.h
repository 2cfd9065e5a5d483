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
// Only a fresh URI counts. A URI the toolkit holds already costs it nothing
// whatever prefix a packet gives it (the toolkit keeps the prefix it has):
// those it registers when it starts (the bridge tells them here, AdmitKnown)
// and those a packet before brought are never counted nor refused. So a
// crowded root refuses only a packet that brings a fresh URI to it, never a
// later packet of URIs the toolkit knows, and one hostile file cannot take
// the XMP of the ordinary pictures after it.
//
// Every packet's declarations pass here as the nesting check meets them
// (QVXmpNesting), before the toolkit parses the packet. One object holds one
// packet's fresh URIs: they are counted at once (so that packets checked at
// the same time cannot together pass the bound), taken in for good when the
// packet is found sound (TakeIn), and given back when it is refused, as the
// toolkit then registers none of them. A packet that brings one URI past
// the bound is refused, its XMP left out with a note naming the reason.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

class QVXmpNamespaceBound {
public:
    // The most fresh URIs under one prefix root. Real packets declare each
    // URI under its own prefix, and the few programs that reuse a prefix for
    // another URI do so a handful of times; filling a root to the bound
    // costs the toolkit some 33,000 tries in all, a few milliseconds (200
    // fresh URIs under one prefix read in 2.6 ms, xmp_shapes_bench --crowded).
    static constexpr size_t kMaxUrisPerRoot = 256;
    // The prefix the toolkit registers a default declaration (xmlns="...")
    // under, numbered on like any other: those count under this root. Real
    // packets declare none (none of the pictures other programs wrote with
    // XMP that the tests read does).
    static constexpr std::string_view kDefaultPrefix = "_dflt_";

    QVXmpNamespaceBound() = default;
    // A copy holds the same URIs as one more packet would.
    QVXmpNamespaceBound(const QVXmpNamespaceBound& other);
    QVXmpNamespaceBound& operator=(const QVXmpNamespaceBound& other);
    QVXmpNamespaceBound(QVXmpNamespaceBound&& other) noexcept;
    QVXmpNamespaceBound& operator=(QVXmpNamespaceBound&& other) noexcept;
    // Gives back the fresh URIs not taken in.
    ~QVXmpNamespaceBound();

    // Whether the toolkit may take in `uri`, declared in this packet under
    // `prefix` (empty for a default declaration). True for a URI the
    // toolkit knows or another packet holds; a fresh one is counted, and
    // refused when its root holds kMaxUrisPerRoot already.
    [[nodiscard]] bool Admit(std::string_view prefix, std::string_view uri);
    // The packet is sound: its fresh URIs stay counted for good.
    void TakeIn();

    // A URI the toolkit holds already (one it registers when it starts, or
    // the program registers itself): never counted, never refused.
    static void AdmitKnown(std::string_view uri);
    // The prefix without the numbered tails the toolkit adds ("ns_1_" and
    // "ns_1__2_" are both under "ns").
    static std::string_view RootOf(std::string_view prefix);

    // For tests: forgets every URI counted (those the toolkit knows from its
    // start stay known).
    static void ForgetAll();

private:
    void Release();
    void HoldAgain();

    // The fresh URIs this packet counted and holds.
    std::set<std::string, std::less<>> iHeld;
};
