#include "assets/QVXmpPacketProperties.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <vector>

namespace {

constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char16_t kXmlNs[] = u"http://www.w3.org/XML/1998/namespace";

// What an open element is to the elements inside it. Only the local name
// counts: a packet whose rdf prefix names another namespace holds its
// properties where any reader that goes by names finds them, while the
// toolkit's parse finds none.
enum class Kind { kRdf, kDescription, kOther };

Kind KindOf(const QXmlStreamReader& xml) {
    if (xml.name() == QStringView(u"Description")) return Kind::kDescription;
    if (xml.name() == QStringView(u"RDF")) return Kind::kRdf;
    return Kind::kOther;
}

// The toolkit takes an unqualified about or ID for the RDF's own, as old
// packets wrote them.
bool IsLegacyRdfTerm(const QXmlStreamAttribute& attribute) {
    return attribute.namespaceUri().isEmpty() &&
           (attribute.name() == QStringView(u"about") || attribute.name() == QStringView(u"ID"));
}

// An attribute of a description that is a property: the reader keeps
// namespace declarations apart; the RDF's own attributes (rdf:about,
// rdf:ID, whatever namespace the rdf prefix names) name the resource and
// xml:lang its language, rather than describe it.
bool HasPropertyAttribute(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        if (attribute.namespaceUri() == QStringView(kRdfNs) ||
            attribute.prefix() == QStringView(u"rdf") ||
            attribute.namespaceUri() == QStringView(kXmlNs) || IsLegacyRdfTerm(attribute))
            continue;
        return true;
    }
    return false;
}

}  // namespace

bool QVXmpPacketProperties::HoldsProperty(std::span<const char> packet) {
    QXmlStreamReader xml(QByteArray(packet.data(), qsizetype(packet.size())));
    // The kinds of the open elements; the packet check bounds how deep they nest.
    std::vector<Kind> open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const Kind parent = open.empty() ? Kind::kOther : open.back();
            const Kind kind = KindOf(xml);
            // Any element inside a description is a property (or holds one),
            // and a typed node straight below the RDF is a description.
            if (parent == Kind::kDescription) return true;
            if (parent == Kind::kRdf && kind != Kind::kDescription) return true;
            if (kind == Kind::kDescription && HasPropertyAttribute(xml)) return true;
            open.push_back(kind);
        } else if (token == QXmlStreamReader::EndElement && !open.empty()) {
            open.pop_back();
        }
    }
    return false;
}
