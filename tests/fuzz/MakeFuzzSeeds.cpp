// Writes a seed corpus for every fuzz harness: one folder per harness under
// the folder given, each holding small sound files of the kind it reads, made
// with the tests' byte builders and the program's own writers (and the
// program's object resources as they ship). scripts/fuzz.sh runs it.
//
//   MakeFuzzSeeds <folder>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/QVXmpBridge.h"
#include "editor/QVClipboardFile.h"
#include "editor/QVPopupFile.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVTiffEntry.h"
#include "foundation/QVByteWriter.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/xmp/QVXmpModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusText.h"
#include "thesaurus/QVThesaurusXml.h"

namespace {
using Bytes = std::vector<uint8_t>;

QDir gOut;
int gWritten = 0;

void Seed(const char* harness, const QString& name, const QByteArray& bytes) {
    gOut.mkpath(QString::fromLatin1(harness));
    QFile file(gOut.filePath(QString::fromLatin1(harness) + '/' + name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) ++gWritten;
}

void Seed(const char* harness, const QString& name, const Bytes& bytes) {
    Seed(harness, name,
         QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

Bytes Iim() {
    QVIimBuilder b;
    b.Number16(1, 0, 4).Text(1, 90, "\x1B%G").Number16(2, 0, 4);
    b.Text(2, 120, "A caption \xC3\xA9").Text(2, 5, "Title").Text(2, 25, "one").Text(2, 25, "two");
    b.Text(2, 80, "By-line").Text(2, 55, "20240517").Text(2, 60, "143000+0200");
    return b.Bytes();
}

std::string XmpPacket() {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"><dc:title><rdf:Alt>"
           "<rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
           "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
           "<photoshop:DateCreated>2024-05-17T14:30:00+02:00</photoshop:DateCreated>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

Bytes Tiff(bool big, bool tiles) {
    QVTiffBuilder b(big);
    const int ifd0 = b.AddDirectory();
    const int exif = b.AddDirectory();
    const int gps = b.AddDirectory();
    if (tiles)
        b.GrayTiles(ifd0, 32, 16, 16, 16);
    else
        b.GrayStrips(ifd0, 24, 12, 5);
    b.Ascii(ifd0, QVTiffTag::kImageDescription, "Description");
    b.Bytes(ifd0, QVTiffTag::kIptc, kTiffUndefined, Iim());
    const std::string xmp = XmpPacket();
    b.Bytes(ifd0, QVTiffTag::kXmp, kTiffByte, Bytes(xmp.begin(), xmp.end()));
    b.Pointer(ifd0, QVTiffTag::kExifIfd, exif);
    b.Pointer(ifd0, QVTiffTag::kGpsIfd, gps);
    b.Ascii(exif, 36867, "2024:05:17 14:30:00");
    b.Bytes(exif, QVTiffTag::kMakerNote, kTiffUndefined, {'N', 'o', 't', 'e', 0, 1, 2, 3});
    b.Rationals(gps, 2, {{48, 1}, {8, 1}, {30, 1}});
    return b.Build();
}

Bytes RawLike() {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int raw = b.AddDirectory();
    const int next = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Ascii(ifd0, QVTiffTag::kMake, "NIKON CORPORATION");
    b.Pointer(ifd0, QVTiffTag::kSubIfds, raw);
    b.GrayStrips(raw, 32, 8, 4);
    b.JpegThumbnail(next, {0xFF, 0xD8, 0xFF, 0xD9});
    b.SetNext(ifd0, next);
    return b.Build();
}

void Put32(Bytes& out, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * (bigEndian ? 3 - i : i))));
}

// The file with an AFCP trailer behind its image: the index, one entry whose
// absolute offset leads to its text, and the end mark giving the index's offset.
Bytes WithAfcpTrailer(Bytes file, bool bigEndian) {
    const char mark[] = {'A', 'X', 'S', bigEndian ? '!' : '*'};
    const std::string text = "afcp text";
    const uint32_t start = uint32_t(file.size());
    file.insert(file.end(), mark, mark + 4);
    file.insert(file.end(), {1, 0, uint8_t(bigEndian ? 0 : 1), uint8_t(bigEndian ? 1 : 0)});
    Put32(file, 0, bigEndian);
    file.insert(file.end(), {'T', 'E', 'X', 'T'});
    Put32(file, uint32_t(text.size()), bigEndian);
    Put32(file, start + 24, bigEndian);
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), mark, mark + 4);
    Put32(file, start, bigEndian);
    Put32(file, 0, bigEndian);
    return file;
}

// The file with a FotoStation trailer block: data, then its whole length and A1 B2 C3 D4.
Bytes WithFotoStationTrailer(Bytes file) {
    const std::string data = "fotostation record";
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, uint32_t(data.size() + 8), true);
    file.insert(file.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    return file;
}

void FormatSeeds() {
    const Bytes iim = Iim();
    Seed("IimFuzz", "caption.iim", iim);
    Bytes irb = QVIrbBuilder().Add(0x0404, iim).Add(0x040B, "https://example.org/c").Bytes();
    Seed("ImageResourceBlockFuzz", "iptc-and-url.8bim", irb);
    const Bytes tiff = Tiff(false, false);
    Seed("TiffFuzz", "strips-ii.tif", tiff);
    Seed("TiffFuzz", "tiles-mm.tif", Tiff(true, true));
    Seed("TiffFuzz", "raw-like.tif", RawLike());
    Seed("ExifFuzz", "exif-ii.tif", tiff);
    Seed("ExifFuzz", "exif-mm.tif", Tiff(true, false));
    QVJpegBuilder jpeg;
    jpeg.SetImage(32, 24).AddJfif().AddExif(Tiff(false, false)).AddXmp(XmpPacket());
    jpeg.AddPhotoshop(irb);
    const Bytes jpegBytes = jpeg.Build();
    Seed("JpegFuzz", "jfif-exif-xmp-iptc.jpg", jpegBytes);
    Seed("JpegFuzz", "afcp-trailer.jpg", WithAfcpTrailer(jpegBytes, true));
    Seed("JpegFuzz", "afcp-le-and-fotostation-trailer.jpg",
         WithFotoStationTrailer(WithAfcpTrailer(jpegBytes, false)));
    for (const QString& name :
         QDir(QStringLiteral(QV_SOURCE_DIR "/samples")).entryList(QDir::Files)) {
        QFile file(QStringLiteral(QV_SOURCE_DIR "/samples/") + name);
        if (file.open(QIODevice::ReadOnly)) Seed("JpegFuzz", name, file.readAll());
    }
}

void DescriptionSeeds() {
    QVClipboard::Contents contents;
    contents.description = QStringLiteral("Agency \u00e9");
    contents.standard = contents.multiEdit = contents.last = true;
    QVClipboard::Entry caption;
    caption.record = 2;
    caption.dataset = 120;
    caption.kind = 0;
    caption.text = QStringLiteral("Caption");
    QVClipboard::Entry today;
    today.record = 2;
    today.dataset = 55;
    today.kind = 3;
    QVClipboard::Entry info;
    info.record = 2;
    info.dataset = 5;
    info.kind = 6;
    info.infoName = "Filesystem: Name";
    contents.entries = {caption, today, info};
    Seed("DescriptionFuzz", "current.desc", QVClipboardFile::Write(contents));
    // An old file: version 2, one plain and one special entry.
    Bytes old;
    QVByteWriter out(old);
    const auto i32 = [&out](int32_t v) { out.PutU32(uint32_t(v), false); };
    const auto narrow = [&](const std::string& text) {
        i32(int32_t(text.size()));
        out.PutText(text);
    };
    i32(2);
    narrow("");
    narrow("Old description");
    out.PutU8(1);
    out.PutU8(0);
    i32(2);
    for (int special : {0, 1}) {
        i32(2);
        i32(special ? 55 : 120);
        i32(4);
        out.PutU8(uint8_t(special));
        i32(special ? 3 : 0);
        narrow(special ? "" : "Plain text");
    }
    Seed("DescriptionFuzz", "version-2.desc", old);
}

void PopupSeeds() {
    QVPopupItemList items = {
        QVPopupItem(QVPopupItem::kKindText, QStringLiteral("Berlin")), QVPopupItem::Separator(),
        QVPopupItem(QVPopupItem::kKindToday, {}),
        QVPopupItem(QVPopupItem::kKindAssetInfo, QStringLiteral("Name"), "Filesystem: Name"),
        QVPopupItem(QVPopupItem::kKindEdit, {})};
    Seed("PopupFileFuzz", "code-page.txt", QVPopupFile::WriteItems(items));
    items.emplace_back(QVPopupItem::kKindText, QStringLiteral("\u6771\u4eac"));
    Seed("PopupFileFuzz", "utf-8.txt", QVPopupFile::WriteItems(items));
    Seed("PopupFileFuzz", "version-0.txt", QByteArray("Berlin\r\n-\r\nToday\r\nEdit...\r\n"));
    Seed("PopupFileFuzz", "version-1.txt", QByteArray("Version\t1\r\nCustom\tBerlin\r\n"));
}

void ThesaurusSeeds() {
    QVThesaurusObj root;
    QVThesaurusObj* animals = root.AddNewChild(QStringLiteral("Animals"));
    QVThesaurusObj* cat = animals->AddNewChild(QStringLiteral("Cat"));
    cat->AddSynonym(QStringLiteral("kitty"));
    cat->AddSynonym(QStringLiteral("Katze"));
    animals->AddNewChild(QStringLiteral("Dog"))->SetDisabled(true);
    root.AddNewChild(QStringLiteral("Places \u00e9"))->AddNewChild(QStringLiteral("Berlin"));
    Seed("ThesaurusBinaryFuzz", "tree.bin", QVThesaurusBinary::Write(root, {}));
    using Encoding = QVThesaurusText::Encoding;
    for (auto [encoding, name] :
         {std::pair{Encoding::kUtf8, "utf-8.txt"}, std::pair{Encoding::kWindows1252, "1252.txt"},
          std::pair{Encoding::kMacRoman, "mac.txt"}}) {
        QByteArray text;
        QString badText, badPath;
        if (QVThesaurusText::Write(root, encoding, QStringLiteral(", "), text, badText, badPath) ==
            kNoErr)
            Seed("ThesaurusTextFuzz", QString::fromLatin1(name), text);
    }
    QByteArray xml;
    QString badText;
    if (QVThesaurusXml::Write(root, xml, badText) == kNoErr)
        Seed("ThesaurusXmlFuzz", QStringLiteral("tree.xml"), xml);
}

void StructureSeeds() {
    QVPortlingStructure structure;
    structure.items = {{QVPortlingStructure::kFileNameRecord, QVPortlingStructure::kFileNameOffset,
                        true, QVPortlingStructure::kReplace},
                       {2, 120, true, QVPortlingStructure::kAdd},
                       {2, 55, false, QVPortlingStructure::kInsertIfEmpty}};
    structure.fieldSeparator = QStringLiteral("\u00A7\t");
    structure.encoding = QVPortlingStructure::kEncodingWindows;
    const QByteArray seven = QVStructureFile::Write(structure);
    Seed("StructureFileFuzz", "version-7.qv", seven);
    // Version 6 ends before the encoding and carries its own number.
    QByteArray six = seven.left(seven.size() - 4);
    const qsizetype versionAt = 4 + 2 * qsizetype(std::string_view(QVStructureFile::kMagic).size());
    six[versionAt + 3] = char(QVStructureFile::kVersionWithoutEncoding);
    Seed("StructureFileFuzz", "version-6.qv", six);
    // Version 5: 8-bit texts, no encoding.
    Bytes old;
    QVByteWriter out(old);
    const auto text = [&out](const std::string& bytes) {
        out.PutU32(uint32_t(bytes.size()), true);
        out.PutText(bytes);
    };
    text(QVStructureFile::kMagic);
    out.PutU32(uint32_t(QVStructureFile::kOldVersion), true);
    out.PutU32(2, true);
    for (const auto& item : {std::pair{2u, 120u}, std::pair{2u, 5u}}) {
        out.PutU32(item.first, true);
        out.PutU32(item.second, true);
        out.PutU8(1);
        out.PutU32(0, true);
    }
    text("\xC2\xA7");
    text("\r\n");
    out.PutU32(uint32_t(QVPortlingStructure::kDateSlashed), true);
    Seed("StructureFileFuzz", "version-5.qv", old);
    Seed("StructureFileFuzz", "batch.txt",
         QByteArray("pic.jpg<-->\tA caption<-->\tTitle<--->\r\nother.jpg<-->\tB<--->\r\n"));
}

void PreferenceSeeds(const QString& scratch) {
    auto prefs = MakeNimb<NimbPrefSpace>();
    prefs->SetPath(scratch + QStringLiteral("/PrefFile.prf"));
    prefs->SetBool("flag", true);
    prefs->SetInt("number", -42);
    prefs->SetFloat("scale", 0.75f);
    prefs->SetString("name", "Caf\xE9");
    prefs->SetWString("title", QStringLiteral("Gr\u00fc\u00dfe"));
    prefs->SetBytes("blob", QByteArray("\x00\x01\xFF", 3));
    NimbObjStream stream;
    (void)stream.WriteInt32("iCount", 3);
    (void)prefs->SetObject("object", stream);
    if (prefs->Save() != kNoErr) return;
    QFile file(prefs->GetPath());
    if (file.open(QIODevice::ReadOnly))
        Seed("PrefSpaceFuzz", QStringLiteral("prefs.prf"), file.readAll());
}

void ResourceSeeds() {
    const QDir shipped(QStringLiteral(":/objects"));
    for (const QString& name : shipped.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(shipped.filePath(name));
        if (file.open(QIODevice::ReadOnly)) Seed("ObjectResourceFuzz", name, file.readAll());
    }
}

void XmpSeeds() {
    const std::string packet = XmpPacket();
    Seed("XmpPacketFuzz", "title-subject-date.xmp", Bytes(packet.begin(), packet.end()));
    InitXmpToolkit();
    if (!IsXmpToolkitAvailable()) return;
    auto module = MakeNimb<QVXmpModule>();
    if (module->Init() != kNoErr) return;
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    (void)record->ReadIIM(Iim());
    QVXmpPtr xmp = module->NewXmpMeta();
    if (!xmp) return;
    module->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);
    if (std::unique_ptr<Bytes> written = module->XmpToStream(xmp.get()))
        Seed("XmpPacketFuzz", "module-written.xmp", *written);
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeFuzzSeeds <folder>\n");
        return 2;
    }
    gOut = QDir(QString::fromLocal8Bit(argv[1]));
    if (!gOut.mkpath(QStringLiteral("."))) return 1;
    QTemporaryDir scratch;
    FormatSeeds();
    DescriptionSeeds();
    PopupSeeds();
    ThesaurusSeeds();
    StructureSeeds();
    PreferenceSeeds(scratch.path());
    ResourceSeeds();
    XmpSeeds();
    std::printf("%d seeds in %s\n", gWritten, argv[1]);
    return gWritten > 0 ? 0 : 1;
}
