#include "assets/QVExtendedXmp.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <QCryptographicHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "assets/QVXmpForSave.h"

namespace {

constexpr char kNoteNs[] = "http://ns.adobe.com/xmp/note/";
constexpr char kGuidProperty[] = "HasExtendedXMP";
// Stands for the digest while the standard part is measured: as long as one.
constexpr char kGuidPlaceholder[] = "00000000000000000000000000000000";

// The namespaces of the properties the caption fields map.
constexpr const char* kCaptionNamespaces[] = {
    NS_DC,
    NS_PHOTOSHOP,
    NS_XAP,
    NS_XAP_RIGHTS,
    NS_TIFF,
    "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/",
    "http://iptc.org/std/Iptc4xmpExt/2008-02-29/",
};

class Text {
public:
    Text() : iString(xmp_string_new()) {}
    ~Text() { xmp_string_free(iString); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    XmpStringPtr Get() const { return iString; }
    std::string_view View() const { return xmp_string_cstr(iString); }

private:
    XmpStringPtr iString;
};

// One top-level property and what it weighs in a serialisation, about.
struct Property {
    std::string ns;
    std::string name;  // with its prefix, as paths give it
    size_t weight = 0;
    int order = 0;     // the lower, the sooner it moves
    size_t place = 0;  // where the tree holds it
};

int MoveOrder(const std::string& ns, const std::string& name) {
    if (ns == NS_CAMERA_RAW_SETTINGS) return 0;
    if (ns == NS_PHOTOSHOP && name.ends_with(":History")) return 1;
    const bool caption = std::ranges::any_of(
        kCaptionNamespaces, [&ns](const char* captionNs) { return ns == captionNs; });
    return caption ? 3 : 2;
}

// Calls `visit(ns, topName, path, value, options)` for every node of every
// top-level property of `xmp`, a property's own node first.
template <typename Visit>
void ForEachPropertyNode(_Xmp* xmp, Visit&& visit) {
    XmpIteratorPtr iterator = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_PROPERTIES);
    if (!iterator) return;
    Text schema;
    Text path;
    Text value;
    uint32_t options = 0;
    while (xmp_iterator_next(iterator, schema.Get(), path.Get(), value.Get(), &options)) {
        const std::string_view full = path.View();
        if (full.empty()) continue;  // a namespace's own node
        visit(schema.View(), full.substr(0, full.find_first_of("[/")), full, value.View(), options);
    }
    xmp_iterator_free(iterator);
}

// The top-level properties of `xmp` in the order they move.
std::vector<Property> PropertiesToMove(_Xmp* xmp) {
    std::vector<Property> properties;
    std::map<std::pair<std::string, std::string>, size_t> index;
    ForEachPropertyNode(xmp, [&](std::string_view ns, std::string_view top, std::string_view full,
                                 std::string_view value, uint32_t) {
        const std::string name(top);
        auto key = std::make_pair(std::string(ns), name);
        auto [at, added] = index.try_emplace(key, properties.size());
        if (added)
            properties.push_back(
                {key.first, name, 0, MoveOrder(key.first, name), properties.size()});
        // Names open and close their elements; a node's markup adds some.
        properties[at->second].weight += 2 * full.size() + value.size() + 16;
    });
    std::ranges::stable_sort(properties, [](const Property& a, const Property& b) {
        return a.order != b.order ? a.order < b.order : a.weight > b.weight;
    });
    return properties;
}

// The names of the top-level properties `xmp` gives itself. The toolkit's
// own look-up takes an alias (pdf:Author) for the property it stands for
// (dc:creator); here each is only itself.
std::set<std::pair<std::string, std::string>> NamesOf(_Xmp* xmp) {
    std::set<std::pair<std::string, std::string>> names;
    for (Property& property : PropertiesToMove(xmp))
        names.emplace(std::move(property.ns), std::move(property.name));
    return names;
}

// Deletes `properties` from `xmp`. The toolkit looks a property up from the
// first its namespace holds: taken in the order the tree holds them, each
// is found at once.
void Delete(_Xmp* xmp, std::vector<Property> properties) {
    std::ranges::sort(properties, {}, &Property::place);
    for (const Property& property : properties)
        (void)xmp_delete_property(xmp, property.ns.c_str(), property.name.c_str());
}

QVExtendedXmp::Bytes BytesOf(const QByteArray& text) {
    return QVExtendedXmp::Bytes(text.begin(), text.end());
}

// The x:xmpmeta element of a serialisation: the Extended XMP carries no
// packet wrapper (a packet scan would take it for a packet of its own) and
// no padding.
QByteArray WithoutWrapper(const QByteArray& text) {
    const qsizetype start = text.indexOf("<x:xmpmeta");
    static constexpr std::string_view kEnd = "</x:xmpmeta>";
    const qsizetype end = text.lastIndexOf(QByteArrayView(kEnd.data(), qsizetype(kEnd.size())));
    if (start < 0 || end < start) return text;
    return text.mid(start, end + qsizetype(kEnd.size()) - start);
}

// The continuation's properties that `xmp` lacks, put into it: the
// continuation keeps only those, and its descriptions join the packet's
// inside its rdf:RDF, which the parse merges into one tree.
QVXmpPtr JoinContinuation(_Xmp* xmp, std::span<const uint8_t> continuation) {
    QVXmpPtr rest = ParseXmpStream(continuation);
    if (!rest) return nullptr;
    (void)xmp_delete_property(rest.get(), kNoteNs, kGuidProperty);
    const auto names = NamesOf(xmp);
    std::vector<Property> given;
    for (Property& property : PropertiesToMove(rest.get()))
        if (names.contains({property.ns, property.name})) given.push_back(std::move(property));
    Delete(rest.get(), std::move(given));
    const QByteArray base = SerializeXmp(xmp);
    const QByteArray more = SerializeXmp(rest.get());
    const qsizetype baseEnd = base.lastIndexOf("</rdf:RDF>");
    const qsizetype moreRdf = more.indexOf("<rdf:RDF");
    const qsizetype moreStart = moreRdf < 0 ? -1 : more.indexOf('>', moreRdf);
    const qsizetype moreEnd = more.lastIndexOf("</rdf:RDF>");
    if (baseEnd < 0 || moreStart < 0 || moreEnd < moreStart) return nullptr;
    QByteArray joined = base;
    joined.insert(baseEnd, more.mid(moreStart + 1, moreEnd - moreStart - 1));
    return ParseXmpStream(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(joined.constData()), size_t(joined.size())));
}

}  // namespace

namespace {

// The top-level properties a packet's text gives, by namespace and local
// name, as written: the toolkit's parse takes an alias (pdf:Author) for the
// property it stands for (dc:creator), which other readers keep apart.
std::set<std::pair<QString, QString>> NamesInText(std::span<const uint8_t> text) {
    static constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    std::set<std::pair<QString, QString>> names;
    QXmlStreamReader xml(QByteArray::fromRawData(reinterpret_cast<const char*>(text.data()),
                                                 qsizetype(text.size())));
    int depthInDescription = 0;  // 0: outside any description
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depthInDescription > 0) {
                if (depthInDescription++ == 1)
                    names.emplace(xml.namespaceUri().toString(), xml.name().toString());
            } else if (xml.namespaceUri() == QStringView(kRdfNs) &&
                       xml.name() == QStringView(u"Description")) {
                depthInDescription = 1;
                for (const QXmlStreamAttribute& attribute : xml.attributes())
                    if (attribute.namespaceUri() != QStringView(kRdfNs))
                        names.emplace(attribute.namespaceUri().toString(),
                                      attribute.name().toString());
            }
        } else if (token == QXmlStreamReader::EndElement && depthInDescription > 0) {
            --depthInDescription;
        }
    }
    return names;
}

}  // namespace

namespace {

// A top-level property as the toolkit names it: namespace, prefixed name.
using Name = std::pair<std::string, std::string>;
// A top-level property as a text writes it: namespace, local name.
using WrittenName = std::pair<QString, QString>;

WrittenName Written(const Name& name) {
    const std::string_view local = std::string_view(name.second).substr(name.second.find(':') + 1);
    return {QString::fromStdString(name.first),
            QString::fromUtf8(local.data(), qsizetype(local.size()))};
}

// Every node of each top-level property (path, value, options) as one
// text: two trees give a property alike when their texts are equal.
std::map<Name, std::string> SignaturesOf(_Xmp* xmp) {
    std::map<Name, std::string> signatures;
    ForEachPropertyNode(xmp, [&](std::string_view ns, std::string_view top, std::string_view full,
                                 std::string_view value, uint32_t options) {
        std::string& signature = signatures[{std::string(ns), std::string(top)}];
        signature.append(full).append(1, '\x1f').append(value).append(1, '\x1f');
        signature.append(std::to_string(options)).append(1, '\x1e');
    });
    return signatures;
}

QString Escaped(QStringView text) {
    return text.toString()
        .replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'"', QStringLiteral("&quot;"));
}

// `bytes` without the top-level properties `drop` names, every other byte
// as it was; `left` tells whether a property remains. None when the text
// does not read as XML.
std::optional<QByteArray> WithoutProperties(std::span<const uint8_t> bytes,
                                            const std::set<WrittenName>& drop, bool& left) {
    static constexpr char16_t kRdfNs[] = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    struct Cut {
        qsizetype from;
        qsizetype to;
        QString with;
    };
    left = false;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QXmlStreamReader xml(text);
    std::vector<Cut> cuts;
    qsizetype tokenStart = 0;
    int depth = 0;  // 1 in a description, more in its properties
    // Where the property being dropped began; -1 outside one (text offsets
    // are never negative).
    qsizetype skipFrom = -1;
    int skipDepth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        const qsizetype end = xml.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            const WrittenName name{xml.namespaceUri().toString(), xml.name().toString()};
            if (skipFrom >= 0) {
                ++skipDepth;
            } else if (depth == 1 && drop.contains(name)) {
                skipFrom = tokenStart;
                skipDepth = 1;
            } else if (depth > 0) {
                left = left || depth == 1;
                ++depth;
            } else if (name.first == QStringView(kRdfNs) && name.second == u"Description") {
                depth = 1;
                // Properties written as attributes: the start tag is written
                // again without those that go.
                QString tag = u'<' + xml.qualifiedName().toString();
                for (const QXmlStreamNamespaceDeclaration& declaration :
                     xml.namespaceDeclarations())
                    tag += (declaration.prefix().isEmpty()
                                ? QStringLiteral(" xmlns")
                                : QStringLiteral(" xmlns:") + declaration.prefix().toString()) +
                           QStringLiteral("=\"") + Escaped(declaration.namespaceUri()) + u'"';
                bool dropped = false;
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.namespaceUri() != QStringView(kRdfNs)) {
                        if (drop.contains({attribute.namespaceUri().toString(),
                                           attribute.name().toString()})) {
                            dropped = true;
                            continue;
                        }
                        left = true;
                    }
                    tag += u' ' + attribute.qualifiedName().toString() + QStringLiteral("=\"") +
                           Escaped(attribute.value()) + u'"';
                }
                if (dropped) {
                    const bool empty = QStringView(text)
                                           .mid(tokenStart, end - tokenStart)
                                           .trimmed()
                                           .endsWith(u"/>");
                    cuts.push_back({tokenStart, end,
                                    tag + (empty ? QStringLiteral("/>") : QStringLiteral(">"))});
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipFrom >= 0) {
                if (--skipDepth == 0) {
                    cuts.push_back({skipFrom, end, {}});
                    skipFrom = -1;
                }
            } else if (depth > 0) {
                --depth;
            }
        }
        tokenStart = end;
    }
    if (xml.hasError()) return std::nullopt;
    QString result = text;
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut)
        result.replace(cut->from, cut->to - cut->from, cut->with);
    return result.toUtf8();
}

}  // namespace

NimbErr QVExtendedXmp::Resplit(_Xmp* standard, _Xmp* joined, _Xmp* edited,
                               std::span<const uint8_t> continuation, const std::string& oldGuid,
                               size_t room, Parts& out) {
    out = {};
    if (!standard || !joined || !edited) return kErrCorrupt;
    QVXmpPtr rest = ParseXmpStream(continuation);
    if (!rest) return kErrCorrupt;
    // What the save changed, added or removed.
    const auto before = SignaturesOf(joined);
    const auto after = SignaturesOf(edited);
    std::set<Name> leaving;
    for (const auto& [name, signature] : after)
        if (const auto it = before.find(name); it == before.end() || it->second != signature)
            leaving.insert(name);
    for (const auto& [name, signature] : before)
        if (!after.contains(name)) leaving.insert(name);

    const auto own = NamesOf(standard);
    const auto continued = NamesOf(rest.get());
    QVXmpPtr first = QVXmpForSave::Clone(edited);
    if (!first) return kErrMemFull;
    std::vector<Property> staying;
    for (Property& property : PropertiesToMove(first.get())) {
        const Name name{property.ns, property.name};
        if (continued.contains(name) && !own.contains(name) && !leaving.contains(name))
            staying.push_back(std::move(property));
    }
    Delete(first.get(), std::move(staying));

    std::set<WrittenName> drop;
    for (const Name& name : NamesOf(first.get())) drop.insert(Written(name));
    for (const Name& name : leaving) drop.insert(Written(name));
    bool left = false;
    const std::optional<QByteArray> kept = WithoutProperties(continuation, drop, left);
    if (!kept) return kErrCorrupt;
    QByteArray guid;
    if (!left) {
        (void)xmp_delete_property(first.get(), kNoteNs, kGuidProperty);
    } else {
        out.continuationKept = std::ranges::equal(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kept->constData()),
                                     size_t(kept->size())),
            continuation);
        guid = out.continuationKept
                   ? QByteArray::fromStdString(oldGuid)
                   : QCryptographicHash::hash(*kept, QCryptographicHash::Md5).toHex().toUpper();
        if (!xmp_set_property(first.get(), kNoteNs, kGuidProperty, guid.constData(), 0))
            return kErrMemFull;
    }
    const QByteArray text = SerializeXmp(first.get());
    if (size_t(text.size()) > room) return kErrTooLarge;
    out.standard = BytesOf(text);
    if (left && !out.continuationKept) out.extended = BytesOf(*kept);
    out.guid = guid.toStdString();
    return kNoErr;
}

bool QVExtendedXmp::Overlaps(_Xmp* packet, std::span<const uint8_t> continuation) {
    if (!packet) return false;
    const auto written = NamesInText(continuation);
    return std::ranges::any_of(PropertiesToMove(packet), [&written](const Property& property) {
        const std::string_view local =
            std::string_view(property.name).substr(property.name.find(':') + 1);
        return written.contains({QString::fromStdString(property.ns),
                                 QString::fromUtf8(local.data(), qsizetype(local.size()))});
    });
}

QVXmpPtr QVExtendedXmp::Join(_Xmp* standard, std::span<const uint8_t> continuation) {
    return standard ? JoinContinuation(standard, continuation) : nullptr;
}

std::string QVExtendedXmp::NamedGuid(_Xmp* xmp) {
    Text value;
    if (!xmp || !xmp_get_property(xmp, kNoteNs, kGuidProperty, value.Get(), nullptr)) return {};
    return std::string(value.View());
}

NimbErr QVExtendedXmp::Split(QVXmpPtr whole, size_t room, std::span<const uint8_t> continuation,
                             Parts& out) {
    out = {};
    if (whole && !continuation.empty()) whole = JoinContinuation(whole.get(), continuation);
    if (!whole) return kErrCorrupt;
    (void)xmp_delete_property(whole.get(), kNoteNs, kGuidProperty);
    if (const QByteArray alone = SerializeXmp(whole.get()); size_t(alone.size()) <= room) {
        out.standard = BytesOf(alone);
        return kNoErr;
    }

    const std::vector<Property> properties = PropertiesToMove(whole.get());
    QVXmpPtr standard = QVXmpForSave::Clone(whole.get());
    if (!standard || !xmp_set_property(standard.get(), kNoteNs, kGuidProperty, kGuidPlaceholder, 0))
        return kErrMemFull;
    size_t total = 0;
    for (const Property& property : properties) total += property.weight;
    size_t size = size_t(SerializeXmp(standard.get()).size());
    // The weights guess at the serialisation: each round moves what they
    // say the overflow is, the serialisation tells how much is left.
    const double bytesPerWeight = total ? double(size) / double(total) : 1.0;
    size_t moved = 0;
    while (size > room && moved < properties.size()) {
        const double overflow = double(size - room);
        double freed = 0;
        std::vector<Property> round;
        while (moved < properties.size() && freed < overflow) {
            freed += double(properties[moved].weight) * bytesPerWeight;
            round.push_back(properties[moved++]);
        }
        Delete(standard.get(), std::move(round));
        size = size_t(SerializeXmp(standard.get()).size());
    }
    if (size > room) return kErrTooLarge;

    // The rest is what the standard part does not keep.
    QVXmpPtr extended = std::move(whole);
    Delete(extended.get(),
           std::vector<Property>(properties.begin() + std::ptrdiff_t(moved), properties.end()));
    const QByteArray rest = WithoutWrapper(SerializeXmp(extended.get()));
    const QByteArray guid =
        QCryptographicHash::hash(rest, QCryptographicHash::Md5).toHex().toUpper();
    if (!xmp_set_property(standard.get(), kNoteNs, kGuidProperty, guid.constData(), 0))
        return kErrMemFull;
    const QByteArray first = SerializeXmp(standard.get());
    // The digest is as long as what stood for it.
    if (size_t(first.size()) > room) return kErrTooLarge;
    out.standard = BytesOf(first);
    out.extended = BytesOf(rest);
    out.guid = guid.toStdString();
    return kNoErr;
}
