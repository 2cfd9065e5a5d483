#include "assets/QVXmpBridgeAltText.h"

#include <exempi/xmp.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <vector>

namespace {

constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char16_t kXmlNs[] = u"http://www.w3.org/XML/1998/namespace";
constexpr char kDefaultLanguage[] = "x-default";
// A packet with more alternatives than this is not worth the walk.
constexpr size_t kMaxAlternatives = 256;

struct LanguageItem {
    QString language;
    QString text;
};

// One two-item alternative of the packet: its property and the item that is
// not x-default.
struct LoneLanguage {
    QByteArray ns;
    QByteArray name;
    LanguageItem item;
};

bool IsRdf(const QXmlStreamReader& xml, const char16_t* name) {
    return xml.namespaceUri() == QStringView(kRdfNs) && xml.name() == QStringView(name);
}

// Reads the items of an rdf:Alt the reader stands on; false when one of them
// is not a plain text with a language.
bool ReadAlternative(QXmlStreamReader& xml, std::vector<LanguageItem>& out) {
    bool plain = true;
    while (xml.readNextStartElement()) {
        if (!IsRdf(xml, u"li")) {
            xml.skipCurrentElement();
            plain = false;
            continue;
        }
        const QString language =
            xml.attributes().value(QStringView(kXmlNs), QStringLiteral("lang")).toString();
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (language.isEmpty()) plain = false;
        out.push_back({language, text});
    }
    return plain && !xml.hasError();
}

// The two-item alternatives directly under rdf:Description, in packet order.
std::vector<LoneLanguage> FindLoneLanguages(std::span<const char> packet) {
    std::vector<LoneLanguage> found;
    QXmlStreamReader xml(QByteArray(packet.data(), qsizetype(packet.size())));
    int depthInDescription = -1;  // element depth below rdf:Description, -1 outside
    QString propertyNs;
    QString propertyName;
    while (!xml.atEnd() && found.size() < kMaxAlternatives) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depthInDescription < 0) {
                if (IsRdf(xml, u"Description")) depthInDescription = 0;
                continue;
            }
            ++depthInDescription;
            if (depthInDescription == 1) {
                propertyNs = xml.namespaceUri().toString();
                propertyName = xml.name().toString();
            } else if (depthInDescription == 2 && IsRdf(xml, u"Alt")) {
                std::vector<LanguageItem> items;
                const bool plain = ReadAlternative(xml, items);
                --depthInDescription;  // the reader now stands on the end of rdf:Alt
                const auto isDefault = [](const LanguageItem& item) {
                    return item.language.compare(QLatin1String(kDefaultLanguage),
                                                 Qt::CaseInsensitive) == 0;
                };
                if (!plain || items.size() != 2 || isDefault(items[0]) == isDefault(items[1]))
                    continue;
                found.push_back({propertyNs.toUtf8(), propertyName.toUtf8(),
                                 isDefault(items[0]) ? items[1] : items[0]});
            }
        } else if (token == QXmlStreamReader::EndElement && depthInDescription >= 0) {
            --depthInDescription;
        }
    }
    return found;
}

// The 1-based index of the item of the property with the language; 0 when
// the object has none.
uint32_t FindItemIndex(_Xmp* xmp, const LoneLanguage& lone) {
    XmpIteratorPtr iterator = xmp_iterator_new(xmp, lone.ns.constData(), lone.name.constData(),
                                               XMP_ITER_JUSTLEAFNODES);
    if (!iterator) return 0;
    XmpStringPtr schema = xmp_string_new();
    XmpStringPtr path = xmp_string_new();
    XmpStringPtr value = xmp_string_new();
    uint32_t options = 0;
    uint32_t index = 0;
    const QByteArray language = lone.item.language.toUtf8();
    while (index == 0 && xmp_iterator_next(iterator, schema, path, value, &options)) {
        // Qualifier paths read "prefix:name[n]/?xml:lang".
        const QByteArray at(xmp_string_cstr(path));
        if (!at.endsWith("]/?xml:lang") ||
            QByteArray(xmp_string_cstr(value)).compare(language, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype open = at.lastIndexOf('[');
        const qsizetype close = at.lastIndexOf(']');
        bool ok = false;
        const uint32_t n = at.mid(open + 1, close - open - 1).toUInt(&ok);
        if (open > 0 && ok) index = n;
    }
    xmp_string_free(value);
    xmp_string_free(path);
    xmp_string_free(schema);
    xmp_iterator_free(iterator);
    return index;
}

}  // namespace

int32_t QVXmpBridgeAltText::RestoreSecondLanguages(_Xmp* xmp, std::span<const char> packet) {
    if (!xmp || packet.empty()) return 0;
    int32_t restored = 0;
    XmpStringPtr current = xmp_string_new();
    for (const LoneLanguage& lone : FindLoneLanguages(packet)) {
        const uint32_t index = FindItemIndex(xmp, lone);
        if (index == 0) continue;
        const QByteArray text = lone.item.text.toUtf8();
        if (xmp_get_array_item(xmp, lone.ns.constData(), lone.name.constData(), int32_t(index),
                               current, nullptr) &&
            text == QByteArray(xmp_string_cstr(current)))
            continue;
        // The item keeps its language qualifier: only its value is replaced.
        if (xmp_set_array_item(xmp, lone.ns.constData(), lone.name.constData(), int32_t(index),
                               text.constData(), 0))
            ++restored;
    }
    xmp_string_free(current);
    return restored;
}
