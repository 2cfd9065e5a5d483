#pragma once
// Whether a packet's text holds a property at all, read with Qt's XML reader
// and not the toolkit's: the toolkit answers an empty tree for a packet whose
// descriptions lie where it does not look for them (no rdf:RDF around them),
// and such a packet must not be taken for an empty one, or a save would write
// a new packet over everything it holds.

#include <span>

class QVXmpPacketProperties {
public:
    // True when some rdf:Description holds an element or an attribute other
    // than the RDF's own (rdf:about) and namespace declarations. Text that is
    // not well-formed XML is read up to its first fault.
    static bool HoldsProperty(std::span<const char> packet);
};
