#include "assets/QVXmpBridgeAltText.h"

#include <exempi/xmp.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kXmlNs[] = "http://www.w3.org/XML/1998/namespace";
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
            xml.attributes().value(QLatin1StringView(kXmlNs), QLatin1StringView("lang")).toString();
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (language.isEmpty()) plain = false;
        out.push_back({language, text});
    }
    return plain && !xml.hasError();
}

// The two-item alternatives directly under rdf:Description, in packet order.
std::vector<LoneLanguage> FindLoneLanguages(std::span<const char> packet) {
    std::vector<LoneLanguage> found;
    if (!QVXmpBridgeAltText::MayHoldOtherLanguage(packet)) return found;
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

bool SameLanguage(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The noted item of the property with the language, or null.
const QVXmpBridgeAltText::Item* FindItem(const QVXmpBridgeAltText::Items& items,
                                         const QByteArray& ns, const QByteArray& property,
                                         const QByteArray& language) {
    for (const QVXmpBridgeAltText::Item& item : items) {
        const qsizetype colon = item.property.indexOf(':');
        if (item.ns == ns && item.property.mid(colon + 1) == property &&
            SameLanguage(item.language, language))
            return &item;
    }
    return nullptr;
}

// Element text as the toolkit escapes it.
QByteArray EscapeText(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

bool QVXmpBridgeAltText::MayHoldOtherLanguage(std::span<const char> packet) {
    const std::string_view text(packet.data(), packet.size());
    // A packet in UTF-16 or UTF-32 (the toolkit reads both) has a zero byte
    // beside every ASCII character: no byte scan can rule anything out.
    if (text.find('\0') != std::string_view::npos) return true;
    constexpr std::string_view kAttribute = "xml:lang";
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (size_t at = text.find(kAttribute); at != std::string_view::npos;
         at = text.find(kAttribute, at + 1)) {
        size_t i = at + kAttribute.size();
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') return true;
        ++i;
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return true;
        const size_t end = text.find(text[i], i + 1);
        if (end == std::string_view::npos) return true;
        const std::string_view value = text.substr(i + 1, end - i - 1);
        if (value.size() != std::strlen(kDefaultLanguage) ||
            !std::equal(value.begin(), value.end(), kDefaultLanguage, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return true;
    }
    return false;
}

QVXmpBridgeAltText::Items QVXmpBridgeAltText::TakeItems(_Xmp* xmp) {
    Items items;
    if (!xmp) return items;
    XmpIteratorPtr iterator = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_JUSTLEAFNODES);
    if (!iterator) return items;
    // Every leaf of the object passes through here, at every serialisation:
    // the leaf before stays in the second pair of strings, which the next
    // step then fills, so that no leaf is copied that is not an item.
    XmpStringPtr schema = xmp_string_new();
    XmpStringPtr paths[2] = {xmp_string_new(), xmp_string_new()};
    XmpStringPtr values[2] = {xmp_string_new(), xmp_string_new()};
    int now = 0;
    bool hasLast = false;
    uint32_t options = 0;
    constexpr std::string_view kQualifier = "]/?xml:lang";
    // An item's value comes just before its qualifier: "prefix:name[n]",
    // then "prefix:name[n]/?xml:lang".
    while (items.size() < kMaxAlternatives * 4 &&
           xmp_iterator_next(iterator, schema, paths[now], values[now], &options)) {
        const std::string_view at = xmp_string_cstr(paths[now]);
        const int last = 1 - now;
        if (!at.ends_with(kQualifier)) {
            hasLast = true;
            now = last;
            continue;
        }
        const size_t open = at.rfind('[');
        const size_t close = at.size() - kQualifier.size();
        const std::string_view owner = at.substr(0, open == std::string_view::npos ? 0 : open);
        bool ok = false;
        const uint32_t index =
            open == std::string_view::npos
                ? 0
                : QByteArray(at.data() + open + 1, qsizetype(close - open - 1)).toUInt(&ok);
        // Only properties of their own: no structure or array above them.
        if (open == std::string_view::npos || open == 0 || !ok || !hasLast ||
            std::string_view(xmp_string_cstr(paths[last])) != at.substr(0, close + 1) ||
            owner.find_first_of("/[") != std::string_view::npos)
            continue;
        items.push_back({QByteArray(xmp_string_cstr(schema)),
                         QByteArray(owner.data(), qsizetype(owner.size())), index,
                         QByteArray(xmp_string_cstr(values[now])),
                         QByteArray(xmp_string_cstr(values[last]))});
    }
    for (XmpStringPtr text : {schema, paths[0], paths[1], values[0], values[1]})
        xmp_string_free(text);
    xmp_iterator_free(iterator);
    return items;
}

void QVXmpBridgeAltText::PutBackItems(_Xmp* xmp, const Items& items) {
    // Only an item in another language than x-default can have been given
    // the x-default text; without one there is nothing to put back, and the
    // object is not walked again.
    const bool otherLanguage = std::ranges::any_of(items, [](const Item& item) {
        return !SameLanguage(item.language, QByteArray(kDefaultLanguage));
    });
    if (!xmp || !otherLanguage) return;
    const Items now = TakeItems(xmp);
    for (const Item& item : items) {
        const auto same = std::find_if(now.begin(), now.end(), [&](const Item& current) {
            return current.ns == item.ns && current.property == item.property &&
                   current.index == item.index;
        });
        if (same == now.end() || same->text == item.text) continue;
        const QByteArray name = item.property.mid(item.property.indexOf(':') + 1);
        (void)xmp_set_array_item(xmp, item.ns.constData(), name.constData(), int32_t(item.index),
                                 item.text.constData(), 0);
    }
}

int32_t QVXmpBridgeAltText::RestoreSecondLanguages(_Xmp* xmp, std::span<const char> packet) {
    if (!xmp || packet.empty()) return 0;
    const std::vector<LoneLanguage> lones = FindLoneLanguages(packet);
    if (lones.empty()) return 0;
    const Items items = TakeItems(xmp);
    int32_t restored = 0;
    for (const LoneLanguage& lone : lones) {
        const QByteArray text = lone.item.text.toUtf8();
        const Item* item = FindItem(items, lone.ns, lone.name, lone.item.language.toUtf8());
        if (!item || item->text == text) continue;
        // The item keeps its language qualifier: only its value is replaced.
        if (xmp_set_array_item(xmp, lone.ns.constData(), lone.name.constData(),
                               int32_t(item->index), text.constData(), 0))
            ++restored;
    }
    return restored;
}

void QVXmpBridgeAltText::PatchSerialized(const Items& items, QByteArray& serialized) {
    if (items.empty() || serialized.isEmpty()) return;
    for (const LoneLanguage& lone :
         FindLoneLanguages(std::span<const char>(serialized.constData(), serialized.size()))) {
        const QByteArray language = lone.item.language.toUtf8();
        const Item* item = FindItem(items, lone.ns, lone.name, language);
        if (!item || item->text == lone.item.text.toUtf8()) continue;
        // The toolkit writes the property as an element of its own, the item
        // with its language in double quotes.
        const qsizetype start = serialized.indexOf("<" + item->property + ">");
        const qsizetype end =
            start < 0 ? -1 : serialized.indexOf("</" + item->property + ">", start);
        const QByteArray open = "xml:lang=\"" + language + "\">";
        const qsizetype at = end < 0 ? -1 : serialized.indexOf(open, start);
        const qsizetype atEnd = at < 0 ? -1 : serialized.indexOf("</rdf:li>", at);
        if (at < 0 || atEnd < 0 || atEnd > end) continue;
        const qsizetype from = at + open.size();
        serialized.replace(from, atEnd - from, EscapeText(item->text));
    }
}
