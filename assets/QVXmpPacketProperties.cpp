#include "assets/QVXmpPacketProperties.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace {

constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool IsRdfDescription(const QXmlStreamReader& xml) {
    return xml.namespaceUri() == QStringView(kRdfNs) && xml.name() == QStringView(u"Description");
}

// An attribute of the description that is a property: the reader keeps
// namespace declarations apart, and the RDF's own attributes (rdf:about,
// rdf:ID) name the resource rather than describe it.
bool HasPropertyAttribute(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& attribute : xml.attributes())
        if (attribute.namespaceUri() != QStringView(kRdfNs)) return true;
    return false;
}

}  // namespace

bool QVXmpPacketProperties::HoldsProperty(std::span<const char> packet) {
    QXmlStreamReader xml(QByteArray(packet.data(), qsizetype(packet.size())));
    bool inDescription = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Any element inside a description is a property (or holds one).
            if (inDescription) return true;
            if (!IsRdfDescription(xml)) continue;
            if (HasPropertyAttribute(xml)) return true;
            inDescription = true;
        } else if (token == QXmlStreamReader::EndElement) {
            inDescription = false;
        }
    }
    return false;
}
