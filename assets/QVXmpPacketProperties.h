#pragma once
// Whether a packet's text holds a property at all, read with Qt's XML reader
// and not the toolkit's: the toolkit answers an empty tree for a packet whose
// descriptions lie where it does not look for them (no rdf:RDF around them,
// or an rdf prefix that names another namespace), and such a packet must not
// be taken for an empty one, or a save would write a new packet over
// everything it holds.

#include <span>

class QVXmpPacketProperties {
public:
    // True when an element named Description (in any namespace) holds an
    // element or an attribute other than the RDF's own (rdf:about), xml:lang
    // and namespace declarations, or an element named RDF holds one not named
    // Description (a typed node). Empty descriptions, as the toolkit writes
    // them once the last property is gone, hold none. Text that is not
    // well-formed XML is read up to its first fault.
    static bool HoldsProperty(std::span<const char> packet);
};
