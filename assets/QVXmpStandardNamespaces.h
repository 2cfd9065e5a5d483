#pragma once
// The namespaces the XMP Toolkit registers when it starts, told to the
// namespace bound (QVXmpNamespaceBound) so that a packet declaring them is
// never counted nor refused, however crowded a hostile file left their
// prefixes. exempi gives no way to list its table (its iterator refuses the
// namespace table), so the URIs its start registers are written here and
// each is looked up in the toolkit when it starts: only those the toolkit
// really holds are told, and a URI a later toolkit no longer registers is
// left out by itself (and named by the namespace road test).

#include <cstddef>
#include <span>
#include <string_view>

class QVXmpStandardNamespaces {
public:
    // The URIs the toolkit registers when it starts (exempi 2.6).
    static std::span<const std::string_view> Listed();
    // The program's own namespace, which its XMP plug-in registers when it
    // first reads or writes a caption (the plug-in keeps the same text).
    static constexpr std::string_view kProgramNamespace = "http://ns.quorvel.org/caption/1.0/";
    // Tells the bound every listed URI the started toolkit holds, and the
    // program's own namespace; answers how many listed URIs it held.
    static size_t TellBound();
};
