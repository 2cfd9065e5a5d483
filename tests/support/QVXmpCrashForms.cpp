#include "tests/support/QVXmpCrashForms.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <iterator>

#include "formats/QVXmpNesting.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVPngChunks.h"
#include "tests/support/QVTiffBuilder.h"

namespace QVXmpCrashForms {

namespace {

constexpr std::string_view kGuid = "FEDCBA9876543210FEDCBA9876543210";
constexpr std::string_view kExtensionMark{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr size_t kChunkBytes = 65000;

void Put32(Bytes& out, uint32_t value, bool bigEndian = true) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

void Set32(Bytes& out, size_t at, uint32_t value, bool bigEndian = true) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

Bytes ExtendedChunk(uint32_t fullLength, uint32_t offset, std::string_view piece) {
    Bytes data(kExtensionMark.begin(), kExtensionMark.end());
    data.insert(data.end(), kGuid.begin(), kGuid.end());
    Put32(data, fullLength);
    Put32(data, offset);
    data.insert(data.end(), piece.begin(), piece.end());
    return data;
}

// A first chunk of spaces at offset 0, then the packet in chunks that all
// claim offset 0 too: the toolkit appends each to the first, while a check
// that puts chunks together by offset takes them for repeats of it.
Bytes JpegExtendedBehindSpaces(std::string_view packet) {
    const std::string spaces(kChunkBytes, ' ');
    const uint32_t full = uint32_t(spaces.size() + packet.size());
    QVJpegBuilder builder;
    builder.SetImage(32, 16);
    // The standard packet names the Extended XMP: only then is it parsed.
    std::string standard = QVXmpBombs::PlainPacket("Standard caption");
    standard.insert(standard.find("><dc:description>"),
                    " xmpNote:HasExtendedXMP=\"" + std::string(kGuid) + "\"");
    builder.AddXmp(standard);
    builder.AddSegment(QVJpegBuilder::kAPP1, ExtendedChunk(full, 0, spaces));
    for (size_t at = 0; at < packet.size(); at += kChunkBytes)
        builder.AddSegment(QVJpegBuilder::kAPP1,
                           ExtendedChunk(full, 0, packet.substr(at, kChunkBytes)));
    return builder.Build();
}

// Tag 700 of `type` (4: LONG, 12: DOUBLE) whose count times the type's size
// is 2^32 plus the packet's length: in 32 bits, the packet's length.
Bytes TiffWrapped(std::string_view packet, uint16_t type, uint32_t typeBytes) {
    std::string padded(packet);
    padded.append((typeBytes - padded.size() % typeBytes) % typeBytes, ' ');
    Bytes tiff = QVXmpBombs::TiffWithXmp(padded);
    // Little-endian: the first directory's entries follow its count.
    const uint32_t ifd = uint32_t(tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24);
    const uint16_t count = uint16_t(tiff[ifd] | tiff[ifd + 1] << 8);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if ((tiff[entry] | tiff[entry + 1] << 8) != 700) continue;
        tiff[entry + 2] = uint8_t(type);
        tiff[entry + 3] = 0;
        const uint64_t values = ((uint64_t(1) << 32) + padded.size()) / typeBytes;
        Set32(tiff, entry + 4, uint32_t(values), false);
    }
    return tiff;
}

QByteArray XmpChunk(std::string_view packet) {
    QByteArray data("XML:com.adobe.xmp\0\0\0\0\0", 22);
    data.append(packet.data(), qsizetype(packet.size()));
    return QVPngChunks::Chunk("iTXt", data);
}

Bytes ToBytes(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The XMP chunk in place of IEND, its CRC cut off.
Bytes PngCrcCutOff(std::string_view packet) {
    QByteArray png = QVPictureFixtures::Png(QSize(16, 8), Qt::darkMagenta);
    png.chop(12);  // IEND
    QByteArray chunk = XmpChunk(packet);
    chunk.chop(4);
    return ToBytes(png + chunk);
}

Bytes PngAfterIend(std::string_view packet) {
    return ToBytes(QVPictureFixtures::Png(QSize(16, 8), Qt::darkMagenta) + XmpChunk(packet));
}

// The image resource section's length, after the header and the empty
// colour mode data.
constexpr size_t kPsdSectionLength = 26 + 4;

Bytes PsdSectionPastFile(std::string_view packet) {
    Bytes psd = QVXmpBombs::PsdWithXmp(packet);
    Set32(psd, kPsdSectionLength, 0x7FFFFFF0u);
    return psd;
}

// The section claims as many bytes as the packet has, so the resource (its
// head of 12 bytes, then the packet) runs on past its end; the toolkit takes
// a packet no longer than the section.
Bytes PsdResourcePastSection(std::string_view packet) {
    Bytes psd = QVXmpBombs::PsdWithXmp(packet);
    Set32(psd, kPsdSectionLength, uint32_t(packet.size()));
    return psd;
}

constexpr std::string_view kShapeNamespace = " xmlns:s=\"http://ns.example.com/shape/\"";

std::string Numbered(std::string_view stem, int n) { return std::string(stem) + std::to_string(n); }

// `<s:NAME>value</s:NAME>`
std::string Element(const std::string& name, std::string_view value) {
    return "<s:" + name + ">" + std::string(value) + "</s:" + name + ">";
}

// What goes into the packet's description, behind the caption.
std::string ShapeBody(Shape shape, int parents, int perParent) {
    std::string body;
    int next = 0;
    for (int p = 0; p < parents; ++p) {
        switch (shape) {
            case Shape::kTopLevel: {
                // The first description is the packet's own; the others
                // follow it (ShapePacket).
                std::string properties;
                for (int i = 0; i < perParent; ++i)
                    properties += Element(Numbered("p", next++), "v");
                body += p == 0 ? properties
                               : "</rdf:Description><rdf:Description rdf:about=\"\">" + properties;
                break;
            }
            case Shape::kFieldsInItems:
            case Shape::kAttributeFields: {
                if (p == 0) body += "<s:list><rdf:Seq>";
                std::string fields;
                for (int i = 0; i < perParent; ++i)
                    fields += shape == Shape::kFieldsInItems ? Element(Numbered("f", i), "v")
                                                             : " s:" + Numbered("f", i) + "=\"v\"";
                body += shape == Shape::kFieldsInItems
                            ? "<rdf:li rdf:parseType=\"Resource\">" + fields + "</rdf:li>"
                            : "<rdf:li" + fields + "/>";
                if (p == parents - 1) body += "</rdf:Seq></s:list>";
                break;
            }
            case Shape::kQualifiers: {
                const std::string name = Numbered("q", p);
                body += "<s:" + name + " rdf:parseType=\"Resource\"><rdf:value>v</rdf:value>";
                for (int i = 0; i < perParent; ++i) body += Element(Numbered("u", i), "v");
                body += "</s:" + name + ">";
                break;
            }
            case Shape::kNestedStructures: {
                const std::string name = Numbered("n", p);
                for (int i = 0; i < perParent; ++i)
                    body += "<s:" + name + " rdf:parseType=\"Resource\">";
                for (int i = 0; i < perParent; ++i) body += "</s:" + name + ">";
                break;
            }
            case Shape::kItems:
                body += "<s:" + Numbered("b", p) + "><rdf:Bag>";
                for (int i = 0; i < perParent; ++i)
                    body += "<rdf:li>" + Numbered("k", i) + "</rdf:li>";
                body += "</rdf:Bag></s:" + Numbered("b", p) + ">";
                break;
            case Shape::kDescriptions:
                for (int i = 0; i < perParent; ++i) body += "<rdf:Description/>";
                break;
            case Shape::kNamespaces:
                for (int i = 0; i < perParent; ++i) {
                    const std::string n = std::to_string(next++);
                    body += " xmlns:n" + n + "=\"http://ns.example.com/" + n + "/\"";
                }
                break;
            case Shape::kLongValues:
                body += Element(Numbered("l", p), std::string(size_t(perParent), 'x'));
                break;
        }
    }
    return body;
}

}  // namespace

Bytes JpegWithTwoStandardPackets(std::string_view first, std::string_view second) {
    return QVJpegBuilder().SetImage(32, 16).AddXmp(first).AddXmp(second).Build();
}

Bytes JpegWithXmpSegmentCut(std::string_view packet, size_t cut) {
    std::string data(QVJpegBuilder::kXmpSignature);
    data.push_back('\0');
    data += packet;
    // The length field counts itself.
    const size_t length = data.size() + 2 - std::min(cut, data.size());
    return QVJpegBuilder()
        .SetImage(32, 16)
        .AddRawSegment(
            QVJpegBuilder::kAPP1, uint16_t(length),
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        .Build();
}

Bytes TiffTagsOverOneBlock(std::string_view packet, uint16_t tags, uint32_t blockBytes,
                           bool inExif) {
    // Stands for the block's offset until it is known.
    constexpr uint8_t kPlaceholder[4] = {0xEF, 0xBE, 0xAD, 0x7E};
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 16);
    if (!packet.empty()) tiff.Bytes(ifd0, 700, 1, Bytes(packet.begin(), packet.end()));
    int dir = ifd0;
    if (inExif) {
        dir = tiff.AddDirectory();
        tiff.Pointer(ifd0, 34665, dir);
    }
    // Built as four bytes each in the entry; the count and the offset are
    // set once the block's place is known.
    for (uint16_t i = 0; i < tags; ++i)
        tiff.Raw(dir, uint16_t(40000 + i), 7, 4,
                 Bytes(std::begin(kPlaceholder), std::end(kPlaceholder)));
    Bytes file = tiff.Build();
    const size_t structure = file.size();
    const uint32_t at = QVTiffBuilder::AppendBlock(file, Bytes(blockBytes, 0x5A));
    const auto end = file.begin() + ptrdiff_t(structure);
    for (auto it = file.begin();
         (it = std::search(it, end, std::begin(kPlaceholder), std::end(kPlaceholder))) != end;) {
        for (int shift = 0; shift < 32; shift += 8)
            *(it - 4 + shift / 8) = uint8_t(blockBytes >> shift);
        for (int shift = 0; shift < 32; shift += 8) *it++ = uint8_t(at >> shift);
    }
    return file;
}

namespace {

// One empty description each: an element declares a prefix once.
std::string NamespaceDeclarations(std::string_view prefix, int first, int count) {
    std::string declarations;
    const std::string under = prefix.empty() ? "default" : std::string(prefix);
    for (int i = first; i < first + count; ++i) {
        const std::string spelled =
            prefix.empty()
                ? ""
                : ":" + std::string(prefix) + (i % 2 ? "_" + std::to_string(i) + "_" : "");
        declarations += "<rdf:Description rdf:about=\"\" xmlns" + spelled +
                        "=\"http://ns.example.com/fresh/" + under + "/" + std::to_string(i) +
                        "/\"/>";
    }
    return declarations;
}

}  // namespace

std::string PacketWithNamespaces(std::string_view caption, std::string_view prefix, int first,
                                 int count) {
    std::string packet = QVXmpBombs::PlainPacket(caption);
    packet.insert(packet.find("</rdf:RDF>"), NamespaceDeclarations(prefix, first, count));
    return packet;
}

std::string BarePacketWithNamespaces(std::string_view prefix, int first, int count) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           NamespaceDeclarations(prefix, first, count) + "</rdf:RDF><?xpacket end=\"w\"?>";
}

std::span<const ShapeName> Shapes() {
    static constexpr ShapeName kShapes[] = {
        {Shape::kTopLevel, "top-level properties"},
        {Shape::kFieldsInItems, "structures in array items"},
        {Shape::kAttributeFields, "attribute fields in array items"},
        {Shape::kQualifiers, "qualifiers"},
        {Shape::kNestedStructures, "nested structures"},
        {Shape::kItems, "plain array items"},
        {Shape::kDescriptions, "empty descriptions"},
        {Shape::kNamespaces, "namespaces"},
        {Shape::kLongValues, "long values"},
    };
    return kShapes;
}

std::string ShapePacket(Shape shape, int parents, int perParent, std::string_view caption) {
    std::string packet = QVXmpBombs::PlainPacket(caption);
    const std::string body = ShapeBody(shape, parents, perParent);
    if (shape == Shape::kNamespaces)
        packet.insert(packet.find("><dc:description>"), body);
    else if (shape == Shape::kDescriptions)
        packet.insert(packet.find("</rdf:RDF>"), body);
    else
        packet.insert(packet.find("</rdf:Description>"), body);
    // Declared once, for every description.
    constexpr std::string_view kRdf = "<rdf:RDF";
    packet.insert(packet.find(kRdf) + kRdf.size(), kShapeNamespace);
    return packet;
}

std::vector<Form> Forms(std::string_view packet) {
    std::vector<Form> forms;
    forms.push_back({"extended-behind-spaces.jpg", JpegExtendedBehindSpaces(packet)});
    forms.push_back({"tag700-long-wraps.tif", TiffWrapped(packet, 4, 4)});
    forms.push_back({"tag700-double-wraps.tif", TiffWrapped(packet, 12, 8)});
    forms.push_back({"itxt-crc-cut-off.png", PngCrcCutOff(packet)});
    forms.push_back({"itxt-after-iend.png", PngAfterIend(packet)});
    forms.push_back({"section-past-file.psd", PsdSectionPastFile(packet)});
    forms.push_back({"resource-past-section.psd", PsdResourcePastSection(packet)});
    return forms;
}

std::string DeepPacket(int levels) {
    // The tightest nesting: the toolkit builds the elements into a tree and,
    // as they are never closed, frees it again, 65 bytes of stack a level.
    constexpr std::string_view kOpen = "<a>";
    std::string out =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\">";
    out.reserve(out.size() + size_t(levels) * kOpen.size());
    for (int i = 0; i < levels; ++i) out += kOpen;
    return out;
}

QStringList WriteCrashForms(const QString& folder, int levels) {
    return WriteForms(folder, DeepPacket(levels));
}

QStringList WriteCapForms(const QString& folder, int atCaps) {
    if (!QDir().mkpath(folder)) return {};
    const int total = QVXmpNesting::kMaxProperties;
    const int under = QVXmpNesting::kMaxSiblings;
    const std::string over = ShapePacket(Shape::kFieldsInItems, total / under + 1, under);
    // Each qualified property and its qualifiers, beside the caption's two.
    const std::string atCapsPacket =
        ShapePacket(Shape::kQualifiers, (total - 2) / under, under - 2);
    std::vector<Form> forms;
    forms.push_back({"properties-over-total.jpg", QVXmpBombs::JpegWithExtendedXmp(over)});
    const Bytes plain = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain caption"));
    forms.push_back({"properties-over-total-sidecar.jpg", plain});
    forms.push_back({"properties-over-total-sidecar.xmp", Bytes(over.begin(), over.end())});
    std::vector<std::string> names;
    for (int i = 0; i < atCaps; ++i)
        names.push_back("properties-at-caps-" + std::to_string(i) + ".jpg");
    const Bytes atCapsJpeg = QVXmpBombs::JpegWithExtendedXmp(atCapsPacket);
    for (const std::string& name : names) forms.push_back({name.c_str(), atCapsJpeg});
    return WriteInto(folder, forms);
}

QStringList WriteInto(const QString& folder, const std::vector<Form>& forms) {
    if (!QDir().mkpath(folder)) return {};
    QStringList written;
    for (const Form& form : forms) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(form.name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(form.bytes.data()),
                       qint64(form.bytes.size())) != qint64(form.bytes.size()))
            return {};
        written << path;
    }
    return written;
}

QStringList WriteForms(const QString& folder, std::string_view packet) {
    return WriteInto(folder, Forms(packet));
}

}  // namespace QVXmpCrashForms
