// Writes a seed corpus for every fuzz harness: one folder per harness under
// the folder given, each holding small sound files of the kind it reads, made
// with the tests' byte builders and the program's own writers (and the
// program's object resources as they ship). scripts/fuzz.sh runs it.
//
//   MakeFuzzSeeds <folder>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/QVDecodeEstimate.h"
#include "assets/QVThumbnailMgr.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVClipboardFile.h"
#include "editor/QVMacroSettings.h"
#include "editor/QVPopupFile.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVPngRawProfile.h"
#include "formats/QVTiffEntry.h"
#include "formats/QVXmpNesting.h"
#include "foundation/QVByteWriter.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/vigilo/QVVigilo.h"
#include "modules/vigilo/QVVigiloItem.h"
#include "modules/xmp/QVXmpModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVFormatForms.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/QVThesaurusText.h"
#include "thesaurus/QVThesaurusXml.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Set once by main before the first seed is written; Seed resolves its paths against it.
QDir gOut;
// Counts the seeds written in full. The exit code of main depends on it.
int gWritten = 0;

// Creates the harness's folder when needed. A seed of the same name is overwritten, and a failed
// write is passed over without a message and not counted.
void Seed(const char* harness, const QString& name, const QByteArray& bytes) {
    gOut.mkpath(QString::fromLatin1(harness));
    QFile file(gOut.filePath(QString::fromLatin1(harness) + '/' + name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) ++gWritten;
}

void Seed(const char* harness, const QString& name, const Bytes& bytes) {
    Seed(harness, name,
         QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// A small IIM record that most of the carriers below take in, so a change here alters many seeds.
Bytes Iim() {
    QVIimBuilder b;
    // Dataset 1:90 holds the escape sequence ESC % G, which declares UTF-8; the accented letter in
    // the caption is therefore written as the two bytes C3 A9.
    b.Number16(1, 0, 4).Text(1, 90, "\x1B%G").Number16(2, 0, 4);
    // Dataset 2:25 comes twice on purpose, as keywords are repeated datasets and not one list.
    b.Text(2, 120, "A caption \xC3\xA9").Text(2, 5, "Title").Text(2, 25, "one").Text(2, 25, "two");
    b.Text(2, 80, "By-line").Text(2, 55, "20240517").Text(2, 60, "143000+0200");
    return b.Bytes();
}

// A complete packet with its wrapper, a title, two subjects and a date with a time zone. XmpSeeds
// searches it for "<dc:title><rdf:Alt>" as one unbroken text to insert nested elements there, so
// that spelling has to stay.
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

// The first flag sets the byte order ("ii" or "mm" in the seed names), the second chooses tiles or
// strips for the pixels. IPTC and XMP lie in the main directory, while the Exif and GPS
// directories are reached through pointers.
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
    // Tag 2 of the GPS directory is the latitude, here 48 degrees, 8 minutes and 30 seconds as
    // three fractions.
    b.Rationals(gps, 2, {{48, 1}, {8, 1}, {30, 1}});
    return b.Build();
}

// Laid out like a camera raw file: a small image in the main directory, a larger one in a
// sub-directory, and a thumbnail in the directory chained behind.
Bytes RawLike() {
    QVTiffBuilder b(false);
    const int ifd0 = b.AddDirectory();
    const int raw = b.AddDirectory();
    const int next = b.AddDirectory();
    b.GrayStrips(ifd0, 16, 8, 8);
    b.Ascii(ifd0, QVTiffTag::kMake, "NIKON CORPORATION");
    b.Pointer(ifd0, QVTiffTag::kSubIfds, raw);
    b.GrayStrips(raw, 32, 8, 4);
    // The thumbnail is a JPEG of nothing but its start and end marks.
    b.JpegThumbnail(next, {0xFF, 0xD8, 0xFF, 0xD9});
    b.SetNext(ifd0, next);
    return b.Build();
}

// Writes the highest byte first for big-endian and the lowest first otherwise: 0x01020304 becomes
// 01 02 03 04 or 04 03 02 01.
void Put32(Bytes& out, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * (bigEndian ? 3 - i : i))));
}

// The file with an AFCP trailer behind its image: the index, one entry whose
// absolute offset leads to its text, and the end mark giving the index's offset.
Bytes WithAfcpTrailer(Bytes file, bool bigEndian) {
    // The last character of the mark tells the byte order in which the trailer's numbers are
    // written.
    const char mark[] = {'A', 'X', 'S', bigEndian ? '!' : '*'};
    const std::string text = "afcp text";
    // The trailer begins where the file ended. Its offsets count from the start of the file, so
    // this has to be taken before anything is appended.
    const uint32_t start = uint32_t(file.size());
    file.insert(file.end(), mark, mark + 4);
    // The second pair of bytes is the number of entries, 1, in the trailer's byte order.
    file.insert(file.end(), {1, 0, uint8_t(bigEndian ? 0 : 1), uint8_t(bigEndian ? 1 : 0)});
    Put32(file, 0, bigEndian);
    file.insert(file.end(), {'T', 'E', 'X', 'T'});
    Put32(file, uint32_t(text.size()), bigEndian);
    // The text begins 24 bytes into the trailer: mark, version with count, a zero field, the
    // entry's name, its size and this offset, four bytes each.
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
    // The length covers the data and also itself and the end mark, so 18 bytes of text give 26.
    Put32(file, uint32_t(data.size() + 8), true);
    file.insert(file.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    return file;
}

void FormatSeeds() {
    const Bytes iim = Iim();
    Seed("IimFuzz", "caption.iim", iim);
    // The block holds the IPTC record and a URL; the JPEG seeds below carry the same block.
    Bytes irb = QVIrbBuilder().Add(0x0404, iim).Add(0x040B, "https://example.org/c").Bytes();
    Seed("ImageResourceBlockFuzz", "iptc-and-url.8bim", irb);
    const Bytes tiff = Tiff(false, false);
    Seed("TiffFuzz", "strips-ii.tif", tiff);
    Seed("TiffFuzz", "tiles-mm.tif", Tiff(true, true));
    Seed("TiffFuzz", "raw-like.tif", RawLike());
    Seed("ExifFuzz", "exif-ii.tif", tiff);
    Seed("ExifFuzz", "exif-mm.tif", Tiff(true, false));
    Seed("ExifInfoTextsFuzz", "exif-ii.tif", tiff);
    Seed("ExifInfoTextsFuzz", "exif-mm.tif", Tiff(true, false));
    {
        // Captions in IFD0 and IFD1, one twice, one in a form of its own.
        QVTiffBuilder b(false);
        const int ifd0 = b.AddDirectory();
        const int ifd1 = b.AddDirectory();
        // Keeps the entries as they are added. Sorting by tag would move tag 315 behind the
        // descriptions, and the order is part of what this seed tests.
        b.SetSortEntries(false);
        b.Ascii(ifd0, 315, "Al");
        b.Ascii(ifd0, QVTiffTag::kImageDescription, "first");
        b.Ascii(ifd0, QVTiffTag::kImageDescription, "second");
        // The comment begins with an eight-byte character code, "ASCII" filled up with zeros; with
        // the four letters of "note" that makes the count of 12.
        b.Raw(ifd0, QVTiffTag::kUserComment, kTiffUndefined, 12,
              {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'n', 'o', 't', 'e'});
        // Tag 33432 is given as numbers here, though the same tag holds text in the second
        // directory.
        b.Shorts(ifd0, 33432, {1, 2});
        b.SetNext(ifd0, ifd1);
        b.Ascii(ifd1, 33432, "only in IFD1");
        Seed("ExifInfoTextsFuzz", "chain-duplicates-comment.tif", b.Build());
    }
    QVJpegBuilder jpeg;
    jpeg.SetImage(32, 24).AddJfif().AddExif(Tiff(false, false)).AddXmp(XmpPacket());
    jpeg.AddPhotoshop(irb);
    const Bytes jpegBytes = jpeg.Build();
    Seed("JpegFuzz", "jfif-exif-xmp-iptc.jpg", jpegBytes);
    Seed("JpegFuzz", "afcp-trailer.jpg", WithAfcpTrailer(jpegBytes, true));
    // With the second block behind it, the AFCP end mark no longer stands at the end of the file,
    // so a reader has to get past the outer trailer first.
    Seed("JpegFuzz", "afcp-le-and-fotostation-trailer.jpg",
         WithFotoStationTrailer(WithAfcpTrailer(jpegBytes, false)));
    // The sample pictures go in under their own names. If the folder is not there the list is
    // empty and the loop adds nothing.
    for (const QString& name :
         QDir(QStringLiteral(QV_SOURCE_DIR "/samples")).entryList(QDir::Files)) {
        QFile file(QStringLiteral(QV_SOURCE_DIR "/samples/") + name);
        if (file.open(QIODevice::ReadOnly)) Seed("JpegFuzz", name, file.readAll());
    }
}

void DescriptionSeeds() {
    // Three entries of different kinds: a plain text, one of kind 3 without a text, and one that
    // names the file information it takes its value from.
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
    // Numbers are little-endian in this form, unlike those in StructureSeeds.
    const auto i32 = [&out](int32_t v) { out.PutU32(uint32_t(v), false); };
    // A text is its length in bytes followed by the bytes, with no zero at the end.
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
    // The first round writes dataset 120 with kind 0 and a text, the second dataset 55 with kind 3
    // and an empty text. The count of 2 written above must match the number of rounds.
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
    // One item of each kind named here, with a separator in between, so the seed shows the reader
    // several line forms at once.
    QVPopupItemList items = {
        QVPopupItem(QVPopupItem::kKindText, QStringLiteral("Berlin")), QVPopupItem::Separator(),
        QVPopupItem(QVPopupItem::kKindToday, {}),
        QVPopupItem(QVPopupItem::kKindAssetInfo, QStringLiteral("Name"), "Filesystem: Name"),
        QVPopupItem(QVPopupItem::kKindEdit, {})};
    Seed("PopupFileFuzz", "code-page.txt", QVPopupFile::WriteItems(items));
    // These two characters have no place in the Windows code page, so the longer list serves as
    // the seed for the UTF-8 form.
    items.emplace_back(QVPopupItem::kKindText, QStringLiteral("\u6771\u4eac"));
    Seed("PopupFileFuzz", "utf-8.txt", QVPopupFile::WriteItems(items));
    // The two older forms are spelled out by hand: bare lines in version 0, a version line and
    // then kind and text with a tab between them in version 1.
    Seed("PopupFileFuzz", "version-0.txt", QByteArray("Berlin\r\n-\r\nToday\r\nEdit...\r\n"));
    Seed("PopupFileFuzz", "version-1.txt", QByteArray("Version\t1\r\nCustom\tBerlin\r\n"));
}

void ThesaurusSeeds() {
    // A small tree with what the three formats have to carry: nested terms, two synonyms on one
    // term, a disabled term and a letter outside ASCII.
    QVThesaurusObj root;
    QVThesaurusObj* animals = root.AddNewChild(QStringLiteral("Animals"));
    QVThesaurusObj* cat = animals->AddNewChild(QStringLiteral("Cat"));
    cat->AddSynonym(QStringLiteral("kitty"));
    cat->AddSynonym(QStringLiteral("Katze"));
    animals->AddNewChild(QStringLiteral("Dog"))->SetDisabled(true);
    root.AddNewChild(QStringLiteral("Places \u00e9"))->AddNewChild(QStringLiteral("Berlin"));
    Seed("ThesaurusBinaryFuzz", "tree.bin", QVThesaurusBinary::Write(root, {}));
    using Encoding = QVThesaurusText::Encoding;
    // The accented letter exists in all three encodings, but as different bytes, so the three
    // seeds are not the same.
    for (auto [encoding, name] :
         {std::pair{Encoding::kUtf8, "utf-8.txt"}, std::pair{Encoding::kWindows1252, "1252.txt"},
          std::pair{Encoding::kMacRoman, "mac.txt"}}) {
        QByteArray text;
        QString badText, badPath;
        // A tree the writer cannot express yields no seed instead of half a file.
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
    // The current form comes from the program's own writer and is also the raw material for
    // version 6 below.
    const QByteArray seven = QVStructureFile::Write(structure);
    Seed("StructureFileFuzz", "version-7.qv", seven);
    // Version 6 ends before the encoding and carries its own number.
    QByteArray six = seven.left(seven.size() - 4);
    // The magic text lies behind a four-byte length and takes two bytes per character, so the
    // version number follows at 4 + 2 * its length.
    const qsizetype versionAt = 4 + 2 * qsizetype(std::string_view(QVStructureFile::kMagic).size());
    // The number is big-endian, so its lowest byte is the fourth; changing that one is enough
    // while the versions are below 256.
    six[versionAt + 3] = char(QVStructureFile::kVersionWithoutEncoding);
    Seed("StructureFileFuzz", "version-6.qv", six);
    // Version 5: 8-bit texts, no encoding.
    Bytes old;
    QVByteWriter out(old);
    // Here a text has a big-endian length and one byte per unit, where the current form has two.
    const auto text = [&out](const std::string& bytes) {
        out.PutU32(uint32_t(bytes.size()), true);
        out.PutText(bytes);
    };
    text(QVStructureFile::kMagic);
    out.PutU32(uint32_t(QVStructureFile::kOldVersion), true);
    out.PutU32(2, true);
    // Two items, as the count above says: record, dataset, a byte of 1 and a zero number, 13 bytes
    // for each.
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
    // The batch text goes to the same harness: "<-->" with a tab parts the columns, "<--->" with a
    // line end closes a record.
    Seed("StructureFileFuzz", "batch.txt",
         QByteArray("pic.jpg<-->\tA caption<-->\tTitle<--->\r\nother.jpg<-->\tB<--->\r\n"));
}

// The store is saved into the scratch folder and its file read back, so the seed has exactly the
// form that Save writes. Nothing is seeded when saving fails.
void PreferenceSeeds(const QString& scratch) {
    auto prefs = MakeNimb<NimbPrefSpace>();
    prefs->SetPath(scratch + QStringLiteral("/PrefFile.prf"));
    prefs->SetBool("flag", true);
    prefs->SetInt("number", -42);
    prefs->SetFloat("scale", 0.75f);
    // An 8-bit string with a byte that is not valid UTF-8, beside a wide string with letters
    // outside ASCII.
    prefs->SetString("name", "Caf\xE9");
    prefs->SetWString("title", QStringLiteral("Gr\u00fc\u00dfe"));
    // The length is given because the first byte is zero, which would otherwise end the array at
    // once.
    prefs->SetBytes("blob", QByteArray("\x00\x01\xFF", 3));
    NimbObjStream stream;
    (void)stream.WriteInt32("iCount", 3);
    (void)prefs->SetObject("object", stream);
    if (prefs->Save() != kNoErr) return;
    QFile file(prefs->GetPath());
    if (file.open(QIODevice::ReadOnly))
        Seed("PrefSpaceFuzz", QStringLiteral("prefs.prf"), file.readAll());
}

// Reads the objects from the resources built into this program, so none are found if it was linked
// without them. OstelSeeds reads its own from the source tree instead.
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
    // Nesting as deep as a hostile picture brings it, for the depth check.
    const int levels = 100000;
    std::string nested =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:q=\"http://example.org/q/\">";
    // At 11 bytes for a pair of tags this comes to about 1.1 MB, nearly all of it nesting.
    for (int i = 0; i < levels; ++i) nested += "<q:n>";
    for (int i = 0; i < levels; ++i) nested += "</q:n>";
    nested += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    Seed("XmpPacketFuzz", "nested-100000.xmp", Bytes(nested.begin(), nested.end()));
    // The same in the wide encodings the check reads by their characters:
    // UTF-16 either way round (with a byte order mark and without), UTF-32,
    // and nesting just past the check's limit and just within it.
    const auto wide = [](const std::string& utf8, int unit, bool big, bool mark) {
        // Writes each character as one unit of two or four bytes: "<" becomes 00 3C in big-endian
        // UTF-16. Surrogate pairs are not made, which is enough as the packets given to it stay
        // below U+10000.
        Bytes out;
        const auto put = [&](uint32_t c) {
            for (int i = 0; i < unit; ++i)
                out.push_back(uint8_t(c >> (8 * (big ? unit - 1 - i : i))));
        };
        if (mark) put(0xFEFF);
        for (const char32_t c : QString::fromStdString(utf8).toUcs4()) put(uint32_t(c));
        return out;
    };
    Seed("XmpPacketFuzz", "title-utf-16le-mark.xmp", wide(packet, 2, false, true));
    Seed("XmpPacketFuzz", "title-utf-16be.xmp", wide(packet, 2, true, false));
    Seed("XmpPacketFuzz", "title-utf-32le.xmp", wide(packet, 4, false, false));
    // The nested elements sit inside four others (x:xmpmeta, rdf:RDF, rdf:Description and q:s), so
    // kMaxDepth - 4 of them bring the element depth to exactly kMaxDepth, and kMaxDepth + 1 go
    // past it.
    for (int depth : {QVXmpNesting::kMaxDepth - 4, QVXmpNesting::kMaxDepth + 1}) {
        std::string deep = XmpPacket();
        const std::string open = "<dc:title><rdf:Alt>";
        const size_t at = deep.find(open);
        std::string inner;
        for (int i = 0; i < depth; ++i) inner += "<q:n>";
        for (int i = 0; i < depth; ++i) inner += "</q:n>";
        // The new property goes in front of the title as its sibling. Were the title not found,
        // insert would throw, so the text in "open" must match XmpPacket.
        deep.insert(at, "<q:s xmlns:q=\"http://example.org/q/\">" + inner + "</q:s>");
        Seed("XmpPacketFuzz", QStringLiteral("nested-%1-utf-16be.xmp").arg(depth),
             wide(deep, 2, true, false));
    }
    // Properties over the total in array items (fields as attributes, the
    // smallest spelling), and items of 4,999 fields, the form that once went
    // around the count.
    using QVXmpCrashForms::Shape;
    // No item gets more fields than one parent may have, so it is the sum over the items that this
    // seed is about.
    const int under = QVXmpNesting::kMaxSiblings;
    const std::string total = QVXmpCrashForms::ShapePacket(
        Shape::kAttributeFields, QVXmpNesting::kMaxProperties / under, under);
    Seed("XmpPacketFuzz", "attribute-fields-over-total.xmp", Bytes(total.begin(), total.end()));
    const std::string items = QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, 3, 4999);
    Seed("XmpPacketFuzz", "items-of-4999-fields.xmp", Bytes(items.begin(), items.end()));
    // The seeds above are plain text and need no toolkit. Just the last one does, so it comes at
    // the end, where a missing toolkit costs no other seed.
    InitXmpToolkit();
    if (!IsXmpToolkitAvailable()) return;
    auto module = MakeNimb<QVXmpModule>();
    if (module->Init() != kNoErr) return;
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    (void)record->ReadIIM(Iim());
    QVXmpPtr xmp = module->NewXmpMeta();
    if (!xmp) return;
    // Turns the IIM record into XMP by the program's own mapping, so this packet has the spelling
    // the toolkit produces and not that of the hand-written ones.
    module->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);
    if (std::unique_ptr<Bytes> written = module->XmpToStream(xmp.get()))
        Seed("XmpPacketFuzz", "module-written.xmp", *written);
}

// The save road reads the length of a file as the kind of save (raw file,
// whole rewrite): each layout with every remainder by four.
// A fixture of a folder's tests, named after the fault it shows, as a seed.
void FixtureSeed(const char* harness, const char* fixture) {
    // The path is relative to the source folder, and the seed keeps the fixture's file name. A
    // fixture that cannot be read is passed over.
    QFile file(QStringLiteral(QV_SOURCE_DIR "/") + QString::fromLatin1(fixture));
    if (file.open(QIODevice::ReadOnly))
        Seed(harness, QFileInfo(file.fileName()).fileName(), file.readAll());
}

void TiffSaveSeeds() {
    const std::pair<const char*, Bytes> files[] = {
        {"strips-ii", Tiff(false, false)}, {"tiles-mm", Tiff(true, true)}, {"raw-like", RawLike()}};
    for (const auto& [name, file] : files) {
        // Appends at most three zero bytes. A file with a remainder of 2 gets two bytes for pad 0,
        // three for pad 1, none for pad 2 and one for pad 3. The zeros lie behind all else, so the
        // offsets in the file stay right.
        for (size_t pad = 0; pad < 4; ++pad) {
            Bytes padded = file;
            while (padded.size() % 4 != pad) padded.push_back(0);
            Seed("TiffSaveFuzz", QStringLiteral("%1-%2.tif").arg(name).arg(pad), padded);
        }
    }
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/next-directory-past-end.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/thumbnail-length-in-header.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/chain-loops-to-first-directory.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/subifds-without-values.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/subifd-next-past-end.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/subifd-overlaps-next-directory.tif");
    FixtureSeed("TiffSaveFuzz", "formats/tests/data/strip-offsets-of-doubles.tif");
}

// The CRC that PNG prescribes, worked out bit by bit: it starts with all ones and is inverted at
// the end. Speed does not matter for files this small.
uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied in just the first case without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the CRC covers the four type letters as well; a mix-up
// of the two would make the chunk invalid.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    Put32(png, uint32_t(data.size()), true);
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, Crc32(body), true);
}

// A PNG whose XMP sits in an iTXt chunk, as the toolkit's handler writes it.
Bytes PngWithXmp(const std::string& packet) {
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    // Qt makes a plain valid picture in memory, into which the XMP chunk is then spliced.
    QImage(4, 3, QImage::Format_RGB32).save(&buffer, "PNG");
    Bytes png(plain.begin(), plain.end());
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13 and CRC 4. IHDR has to
    // stay the first chunk, so the new one goes right behind it, ahead of the image data.
    const size_t end = 8 + 25;  // behind the signature and IHDR
    // Copied before the resize below cuts it off.
    Bytes tail(png.begin() + qsizetype(end), png.end());
    png.resize(end);
    const std::string keyword = "XML:com.adobe.xmp";
    Bytes text(keyword.begin(), keyword.end());
    // The five zeros end the keyword, say "not compressed" with method 0, and stand for an empty
    // language tag and an empty translated keyword.
    text.insert(text.end(), {0, 0, 0, 0, 0});
    text.insert(text.end(), packet.begin(), packet.end());
    PutChunk(png, "iTXt", text);
    png.insert(png.end(), tail.begin(), tail.end());
    return png;
}

// A Photoshop file head with its XMP as resource 0x0424.
Bytes PsdWithXmp(const std::string& packet) {
    // Signature, version 1, six reserved bytes and three channels; height 3, width 4, eight bits
    // and RGB mode follow, 26 bytes in all.
    Bytes psd = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    Put32(psd, 3, true);
    Put32(psd, 4, true);
    psd.insert(psd.end(), {0, 8, 0, 3});
    Put32(psd, 0, true);  // colour mode data
    const Bytes resources =
        QVIrbBuilder::NoHeader().Add(0x0424, Bytes(packet.begin(), packet.end())).Bytes();
    // Sections are preceded by their length, so the resources are built first and measured.
    Put32(psd, uint32_t(resources.size()), true);
    psd.insert(psd.end(), resources.begin(), resources.end());
    Put32(psd, 0, true);  // layers
    // Two zero bytes mean uncompressed pixels; then come 3 rows of 4 pixels in 3 channels, 36
    // bytes.
    psd.insert(psd.end(), {0, 0});
    psd.insert(psd.end(), size_t(3 * 4 * 3), 0x80);
    return psd;
}

// A JPEG whose packet names Extended XMP, carried in two pieces.
Bytes JpegWithExtendedXmp() {
    const std::string extended =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt>"
        "<rdf:li xml:lang=\"x-default\">" +
        std::string(600, 'd') +
        "</rdf:li></rdf:Alt></dc:description></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>";
    // The identifier is the MD5 of the whole extended packet in 32 upper-case hex digits. The main
    // packet names it and both pieces repeat it, so any change to the extended text has to come
    // before this line.
    const QByteArray guid =
        QCryptographicHash::hash(QByteArray::fromStdString(extended), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    const std::string main =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
        "xmpNote:HasExtendedXMP=\"" +
        guid.toStdString() + "\"/></rdf:RDF></x:xmpmeta>";
    QVJpegBuilder jpeg;
    jpeg.SetImage(16, 8).AddJfif().AddXmp(main);
    // The length of 35 includes the zero byte behind the 34 characters, which belongs to the
    // signature.
    const std::string signature("http://ns.adobe.com/xmp/extension/\0", 35);
    const size_t half = extended.size() / 2;
    // Both pieces carry the full length of the packet and their own offset, 0 and half, so a
    // reader can put them together. For an odd length the second is one byte longer.
    for (size_t from : {size_t(0), half}) {
        Bytes segment(signature.begin(), signature.end());
        segment.insert(segment.end(), guid.begin(), guid.end());
        Put32(segment, uint32_t(extended.size()), true);
        Put32(segment, uint32_t(from), true);
        const size_t to = from == 0 ? half : extended.size();
        segment.insert(segment.end(), extended.begin() + qsizetype(from),
                       extended.begin() + qsizetype(to));
        jpeg.AddSegment(0xFFE1, segment);
    }
    return jpeg.Build();
}

// Gives the harness one file for each kind of carrier: JPEG, TIFF, PNG and Photoshop. The first
// JPEG holds XMP, IPTC and Exif side by side.
void XmpFileSeeds() {
    const std::string packet = XmpPacket();
    QVJpegBuilder jpeg;
    jpeg.SetImage(16, 8).AddJfif().AddExif(Tiff(false, false)).AddXmp(packet);
    jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Iim()).Bytes());
    Seed("XmpFileFuzz", "xmp-iptc-exif.jpg", jpeg.Build());
    Seed("XmpFileFuzz", "extended-xmp.jpg", JpegWithExtendedXmp());
    Seed("XmpFileFuzz", "strips-ii.tif", Tiff(false, false));
    Seed("XmpFileFuzz", "itxt.png", PngWithXmp(packet));
    Seed("XmpFileFuzz", "resources.psd", PsdWithXmp(packet));
    FixtureSeed("XmpFileFuzz", "assets/tests/data/xmp-value-overlaps-iptc.tif");
}

// A small Exif record, a PNG with it in an eXIf chunk (behind a JPEG
// segment's header in one) and a Photoshop document with it as resource
// 0x0422 behind another. ContainerExifFuzz takes a first byte that steers it
// (the new record's length in its low bits; 0x80 and 0xC0 put the PNG
// signature or the Photoshop header in front of the rest).
// The seven ways a packet once passed the XMP check to the toolkit's parse,
// each with a packet too deep and a sound one, and a bare rdf:RDF packet
// alone and in each carrier; GIFs whose XMP block holds no mark, and other
// files the toolkit's handlers once opened (JPEG 2000, a UCF zip).
void XmpCheckDiffSeeds() {
    // It has neither the packet wrapper nor the x:xmpmeta element, so a search for either of those
    // marks does not find it.
    const std::string bare =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">Bare</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>";
    const std::pair<const char*, std::string> packets[] = {
        {"deep-", QVXmpCrashForms::DeepPacket(1200)},
        {"sound-", QVXmpBombs::NestedPacket(20, true)},
        {"bare-", bare},
    };
    // Puts the three packets into all the forms; the seed's name is the prefix with the form's own
    // name behind it.
    for (const auto& [prefix, packet] : packets)
        for (const QVXmpCrashForms::Form& form : QVXmpCrashForms::Forms(packet))
            Seed("XmpCheckDiffFuzz", QString::fromLatin1(prefix) + QLatin1String(form.name),
                 form.bytes);
    Seed("XmpCheckDiffFuzz", "bare-rdf.xmp", QByteArray::fromStdString(bare));
    for (const auto& [prefix, packet] : packets)
        Seed("XmpCheckDiffFuzz", QString::fromLatin1(prefix) + "xmp-block.gif",
             QVFormatForms::GifWithXmp(packet));
    Seed("XmpCheckDiffFuzz", "unmarked-deep.gif",
         QVFormatForms::GifWithXmp(QVFormatForms::UnmarkedDeepPacket(1200)));
    Seed("XmpCheckDiffFuzz", "sound.jp2", QVFormatForms::Jp2WithXmp(XmpPacket()));
    Seed("XmpCheckDiffFuzz", "ucf-claims-3-gib.zip", QVFormatForms::UcfClaiming());
    // Counts and causes: a structure in an array item of one field more than
    // a parent may hold, alone and in a JPEG's Extended XMP; a JPEG of two
    // standard packets, the second deep; an XMP segment cut short; a document
    // type declaration.
    using QVXmpCrashForms::Shape;
    // A single array item with one field more than kMaxSiblings, the smallest step over the limit
    // for one parent.
    const std::string wide =
        QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, 1, QVXmpNesting::kMaxSiblings + 1);
    Seed("XmpCheckDiffFuzz", "fields-over-one-parent.xmp", QByteArray::fromStdString(wide));
    Seed("XmpCheckDiffFuzz", "fields-over-one-parent.jpg", QVXmpBombs::JpegWithExtendedXmp(wide));
    Seed("XmpCheckDiffFuzz", "two-standard-second-deep.jpg",
         QVXmpCrashForms::JpegWithTwoStandardPackets(XmpPacket(),
                                                     QVXmpCrashForms::DeepPacket(1200)));
    Seed("XmpCheckDiffFuzz", "segment-cut-short.jpg",
         QVXmpCrashForms::JpegWithXmpSegmentCut(XmpPacket(), 30));
    // Declares an entity that the packet does not use, so the declaration itself is what counts
    // here.
    Seed("XmpCheckDiffFuzz", "doctype.xmp",
         QByteArray::fromStdString("<!DOCTYPE x:xmpmeta [<!ENTITY e \"x\">]>" + bare));
    Seed("XmpCheckDiffFuzz", "extended-xmp.jpg", JpegWithExtendedXmp());
    Seed("XmpCheckDiffFuzz", "itxt.png", PngWithXmp(XmpPacket()));
}

void ContainerExifSeeds() {
    QVTiffBuilder tiff(true);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, QVTiffTag::kImageDescription, "Caption");
    tiff.Ascii(ifd0, 315, "Artist");
    const Bytes record = tiff.Build();
    // Splices the chunk in right behind IHDR as PngWithXmp does, here as eXIf and into a picture
    // of 2 x 2.
    const auto png = [](const Bytes& exif) {
        QByteArray plain;
        QBuffer buffer(&plain);
        buffer.open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_RGB32).save(&buffer, "PNG");
        Bytes file(plain.begin(), plain.end());
        const size_t end = 8 + 25;  // behind the signature and IHDR
        Bytes tail(file.begin() + qsizetype(end), file.end());
        file.resize(end);
        PutChunk(file, "eXIf", exif);
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    // The six bytes that precede the TIFF data in a JPEG's Exif segment. A PNG chunk normally goes
    // without them, and this seed has them nonetheless.
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), record.begin(), record.end());
    // after the header: colour mode data, resources (the record of odd length), layers, pixels
    Bytes odd = record;
    // An odd length makes the resource need a filler byte behind it; the added zero lies after the
    // record's own data.
    if (odd.size() % 2 == 0) odd.push_back(0);
    // Starts with the empty colour mode section, because the header is kept apart in psdHeader and
    // put in front only where a seed wants it.
    Bytes psd = {0, 0, 0, 0};
    // The Exif resource comes second, behind one with a name of its own, so a reader has to step
    // over that one correctly to find it.
    const Bytes resources =
        QVIrbBuilder::NoHeader().Add(0x0404, Iim(), "abc").Add(0x0422, odd).Bytes();
    Put32(psd, uint32_t(resources.size()), true);
    psd.insert(psd.end(), resources.begin(), resources.end());
    Put32(psd, 0, true);
    psd.insert(psd.end(), {0, 0});
    psd.insert(psd.end(), size_t(3 * 4 * 3), 0x80);
    const Bytes psdHeader = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                             3,   0,   0,   0,   3, 0, 0, 0, 4, 0, 8, 0, 3};
    // Builds one harness input: the steering byte, a header that may be empty, and the rest.
    const auto steered = [](uint8_t steer, const Bytes& head, const Bytes& rest) {
        Bytes seed = {steer};
        seed.insert(seed.end(), head.begin(), head.end());
        seed.insert(seed.end(), rest.begin(), rest.end());
        return seed;
    };
    const Bytes pngFile = png(record);
    // Going by the seed names, the low bits 0 to 3 stand for a new record that is absent, half as
    // long, as long, or longer.
    Seed("ContainerExifFuzz", "longer.png", steered(3, {}, pngFile));
    // 0x81 has the harness supply the PNG signature, so the eight bytes of it are cut off here.
    Seed("ContainerExifFuzz", "half-no-signature.png",
         steered(0x81, {}, Bytes(pngFile.begin() + 8, pngFile.end())));
    Seed("ContainerExifFuzz", "none-behind-jpeg-header.png", steered(0, {}, png(prefixed)));
    Seed("ContainerExifFuzz", "same.psd", steered(2, psdHeader, psd));
    // 0xC3 asks the harness for the Photoshop header, so psd goes in without psdHeader; the low
    // bits still say "longer".
    Seed("ContainerExifFuzz", "longer-no-header.psd", steered(0xC3, {}, psd));
}

// Raw profile chunks as the program writes them, each with the first byte
// PngRawProfileFuzz steers by (form, keyword, whether it compresses the rest
// itself) and the data behind the keyword.
void PngRawProfileSeeds() {
    QVTiffBuilder tiff(false);
    tiff.Ascii(tiff.AddDirectory(), QVTiffTag::kImageDescription, "Caption");
    using Form = QVPngRawProfile::Form;
    struct Row {
        const char* name;
        // The form takes the two lowest bits and the keyword's number starts at bit 2: iptc.ztxt
        // is 1 | 2 << 2 = 9, and 8bim.itxt-plain is 2 | 3 << 2 = 14.
        uint8_t steer;  // form | keyword << 2
        Form form;
        bool compressed;
        std::string keyword;
        std::string profileName;
        Bytes profile;
    };
    const Row rows[] = {
        {"exif.text", 0, Form::kText, false, "Raw profile type exif", "exif", tiff.Build()},
        {"iptc.ztxt", 1 | 2 << 2, Form::kCompressedText, true, "Raw profile type iptc", "iptc",
         Iim()},
        {"app1.itxt", 2 | 1 << 2, Form::kInternationalText, true, "Raw profile type APP1", "APP1",
         tiff.Build()},
        {"8bim.itxt-plain", 2 | 3 << 2, Form::kInternationalText, false, "Raw profile type 8bim",
         "8bim", QVIrbBuilder::NoHeader().Add(0x0404, Iim()).Bytes()},
    };
    for (const Row& row : rows) {
        QVPngRawProfile::Chunk chunk;
        chunk.form = row.form;
        chunk.compressed = row.compressed;
        chunk.keyword = row.keyword;
        chunk.name = row.profileName;
        // The international form has four more bytes behind the keyword: the compression flag, the
        // method and the ends of two empty texts.
        if (row.form == Form::kInternationalText)
            chunk.internationalHeader = {uint8_t(row.compressed), 0, 0, 0};
        Bytes written;
        if (QVPngRawProfile::Encode(chunk, row.profile, written) != kNoErr) continue;
        // the data behind the keyword and its NUL, without the CRC
        Bytes seed = {row.steer};
        // Leaves out the length and type (8 bytes), the keyword and its zero, and the CRC at the
        // end. "Raw profile type exif" has 21 characters, so its data begins at byte 30.
        seed.insert(seed.end(), written.begin() + qsizetype(8 + row.keyword.size() + 1),
                    written.end() - 4);
        Seed("PngRawProfileFuzz", QString::fromLatin1(row.name), seed);
        // the text alone, for the harness to compress
        if (!row.compressed) {
            // Bit 0x10 tells the harness to compress. The plain text form has no compressed
            // variant, so it is turned into form 1: exif.text changes from 0 to 0x11, while
            // 8bim.itxt-plain goes from 14 to 0x1E and keeps its form.
            seed[0] = uint8_t(row.steer | 0x10 | (row.form == Form::kText ? 1 : 0));
            // Takes out the four bytes of the international header behind the steering byte, so
            // that just the text is left to compress.
            if (row.form == Form::kInternationalText)
                seed.erase(seed.begin() + 1, seed.begin() + 5);
            Seed("PngRawProfileFuzz", QString::fromLatin1(row.name) + QStringLiteral("-packed"),
                 seed);
        }
    }
}

void MacroSeeds() {
    // Begins with the UTF-8 byte order mark. The lines differ in purpose: a plain pair, one with a
    // third column, and one whose key is empty; the last ends without a carriage return.
    Seed("MacroFileFuzz", "utf-8.txt",
         QByteArray("\xEF\xBB\xBF"
                    "ap\tAssociated Press\r\nbln\tBerlin\t\xC3\xA9\r\n\tno key\n"));
    // E9 on its own is not valid UTF-8, and the two lines end in a lone carriage return and a lone
    // line feed.
    Seed("MacroFileFuzz", "code-page.txt", QByteArray("caf\tCaf\xE9\rx\ty\n"));
    QVMacroSettings::Contents contents;
    contents.delimiter = QLatin1Char('%');
    // The second path has characters that XML must escape and one outside ASCII, so the writer's
    // escaping is in the seed.
    contents.files = {QStringLiteral("macros.txt"), QStringLiteral("/desk/a&b <\u00e9>.txt")};
    Seed("MacroFileFuzz", "Macros.xml", QVMacroSettings::Build(contents));
    FixtureSeed("MacroFileFuzz", "editor/tests/data/macros-path-with-noncharacter.xml");
    // The form older programs wrote, with the values as they were.
    Seed("MacroFileFuzz", "Macros-old.xml",
         QByteArray("<macros><delimiter value=\"#\"/><files><file path=\"a&b.txt\"/>"
                    "</files></macros>"));
}

void BatchSeeds() {
    // The file name, then the columns of the harness: caption, keywords,
    // date, urgency, title, an inactive column, reference, a field of our
    // own, country.
    Seed("BatchFileFuzz", "utf-8.txt",
         QByteArray("pic.jpg<-->\tA caption \xC3\xA9<-->\tone, two<-->\t23.11.2002<-->\t3<-->\t"
                    "Title<-->\tref<-->\town<-->\tGermany<--->\r\n"
                    "b.jpg<-->\t<-->\t<-->\t2002/11/23<-->\tx<--->\r\n"
                    "c.jpg<-->\tC<-->\tk<-->\t20021123<--->\r\n"));
    // The accented letters are single bytes of the code page, in the file name too, and the date
    // has one-digit parts.
    Seed("BatchFileFuzz", "code-page.txt",
         QByteArray("caf\xE9.jpg<-->\tCaf\xE9<-->\t<-->\t1.2.03<--->\r\n"));
}

void VigiloSeeds() {
    // The first folder has its settings changed, the second keeps what InitWith gives it, so the
    // list holds both sorts of entry.
    auto one = MakeNimb<QVVigiloItem>();
    (void)one->Init();
    one->InitWith(QStringLiteral("/pictures/in"), nullptr);
    one->SetWarnIfRemoved(true);
    one->SetApplyActions(true);
    one->SetDescriptionPath(QStringLiteral("/desk/tasks.desc"));
    one->SetInterval(90);
    auto two = MakeNimb<QVVigiloItem>();
    (void)two->Init();
    two->InitWith(QStringLiteral("/pictures/out \u00e9"), nullptr);
    // The list takes bare pointers, so both items must live until the encoding is done.
    Seed("VigiloListFuzz", "two-folders.bin", QVVigilo::EncodeItems({one.get(), two.get()}));
}

void OstelSeeds() {
    // Taken from the source folder, so this program need not have the module's resources built in.
    const QDir shipped(QStringLiteral(QV_SOURCE_DIR "/modules/ostel/resources/objects"));
    for (const QString& name : shipped.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(shipped.filePath(name));
        if (file.open(QIODevice::ReadOnly)) Seed("OstelResourceFuzz", name, file.readAll());
    }
}

// Inputs a harness found a fault with that is not mended yet, kept under
// tests/fuzz/seeds/HARNESS so every run meets them first.
void FoundSeeds() {
    const QDir found(QStringLiteral(QV_SOURCE_DIR "/tests/fuzz/seeds"));
    // The folder's name is the harness's name, so a new input needs no change here, just a file in
    // the right place.
    for (const QString& harness : found.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir folder(found.filePath(harness));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                Seed(harness.toLatin1().constData(), name, file.readAll());
        }
    }
}

// Headers of every kind the decode budget reads, and a progressive JPEG with
// scans just past the limit.
void DecodeEstimateSeeds() {
    const QSize size(64, 48);
    Seed("DecodeEstimateFuzz", "baseline.jpg", QVPictureFixtures::Jpeg(size, false));
    Seed("DecodeEstimateFuzz", "progressive.jpg", QVPictureFixtures::Jpeg(size, true));
    // The number of scans follows the limit in QVDecodeEstimate, so the seed keeps its place at
    // the limit when that changes.
    Seed("DecodeEstimateFuzz", "empty-scans.jpg",
         QVPictureFixtures::EmptyScansJpeg(size, int(QVDecodeEstimate::kMaxJpegScans)));
    Seed("DecodeEstimateFuzz", "picture.png", QVPictureFixtures::Png(size, Qt::darkCyan));
    Seed("DecodeEstimateFuzz", "many-samples.tif", QVPictureFixtures::ManySamplesTiff());
    Seed("DecodeEstimateFuzz", "picture.psd", QVPictureFixtures::Psd(size, Qt::darkCyan));
}

// Padded files in their compact form, a little under each cap of the XMP
// check's walks and one past it: a JPEG with fill bytes, with empty segments
// before and after its frame, a PNG with empty chunks and a Photoshop file
// with empty resources, each before a deep, a sound and (for the check
// against the toolkit) a 50,000-field packet. For the decode estimate, the
// same around its own caps before a progressive JPEG's scans.
void PaddedSeeds() {
    using QVPaddedCarriers::Padding;
    using QVXmpCrashForms::Shape;
    // Structures 1,200 deep with a value at the bottom, which the toolkit
    // keeps whole: its tree shows the depth the check missed.
    std::string deep = QVXmpBombs::NestedPacket(1200, true);
    // The last such opening tag is the deepest one, as all the opening tags come before the
    // closing ones; the value goes right behind it.
    const std::string innermost = "<xmpNote:n rdf:parseType=\"Resource\">";
    deep.insert(deep.rfind(innermost) + innermost.size(), "<xmpNote:v>Leaf</xmpNote:v>");
    const std::pair<const char*, std::string> packets[] = {
        {"deep", deep},
        {"sound", QVXmpBombs::NestedPacket(20, true)},
        {"wide", QVXmpCrashForms::ShapePacket(Shape::kFieldsInItems, 1, 50000)},
    };
    const auto fill = uint32_t(QVXmpPacketCheck::kMaxFillBytes);
    // Ties a kind of padding to the cap it is measured against and to the function that builds the
    // picture. That function is a plain pointer, so the lambdas in the table must not capture
    // anything.
    struct Form {
        const char* name;
        Padding padding;
        uint32_t cap;
        Bytes (*carrier)(std::string_view);
    };
    const Form forms[] = {
        {"fill.jpg", Padding::kFillBytes, fill,
         [](std::string_view packet) { return QVXmpBombs::JpegWithExtendedXmp(packet); }},
        {"segments.jpg", Padding::kEmptySegments, QVXmpPacketCheck::kMaxJpegSegments,
         [](std::string_view packet) { return QVXmpBombs::JpegWithExtendedXmp(packet); }},
        {"after-frame.jpg", Padding::kSegmentsAfterFrame, QVXmpPacketCheck::kMaxJpegSegments,
         [](std::string_view packet) { return QVXmpBombs::JpegWithExtendedXmp(packet); }},
        {"chunks.png", Padding::kEmptyChunks, QVXmpPacketCheck::kMaxPngChunks,
         &QVXmpBombs::PngWithXmp},
        {"resources.psd", Padding::kEmptyResources, QVXmpPacketCheck::kMaxPsdResources,
         &QVXmpBombs::PsdWithXmp},
    };
    for (const Form& form : forms) {
        for (const auto& [packetName, packet] : packets) {
            // Built once for each packet and used for both counts; the padding is added by
            // Compact.
            const Bytes picture = form.carrier(packet);
            for (const auto& [at, count] :
                 {std::pair{"under", form.cap - 20}, std::pair{"past", form.cap + 1}}) {
                // For example "padded-under-deep-fill.jpg.qvpad". The parts keep the 30 names
                // apart: five forms, three packets and two counts.
                const QString name = QStringLiteral("padded-%1-%2-%3.qvpad")
                                         .arg(QLatin1String(at), QLatin1String(packetName),
                                              QLatin1String(form.name));
                const Bytes compact = QVPaddedCarriers::Compact(form.padding, count, picture);
                Seed("XmpCheckDiffFuzz", name, compact);
                // The wide packet goes to the check against the toolkit alone, so XmpFileFuzz gets
                // 20 of the 30.
                if (std::string_view(packetName) != "wide") Seed("XmpFileFuzz", name, compact);
            }
        }
    }
    const QSize size(64, 48);
    // Asks for nine scans fewer than the limit, so that the scans do not use up their own cap and
    // the padding in front of them is what matters.
    const QByteArray scans =
        QVPictureFixtures::EmptyScansJpeg(size, int(QVDecodeEstimate::kMaxJpegScans) - 9);
    const Bytes picture(scans.begin(), scans.end());
    const auto segments = uint32_t(QVDecodeEstimate::kMaxJpegSegments);
    const auto estimateFill = uint32_t(QVXmpPacketCheck::kMaxFillBytes);
    // The picture is made already, so these forms have no carrier function and the loop must not
    // call one.
    for (const Form& form :
         {Form{"fill.jpg", Padding::kFillBytes, estimateFill, nullptr},
          Form{"segments.jpg", Padding::kEmptySegments, segments, nullptr},
          Form{"after-frame.jpg", Padding::kSegmentsAfterFrame, segments, nullptr}}) {
        // Twenty below the cap leaves some room for the segments the picture has itself; one above
        // it is too many whatever the picture holds.
        for (const auto& [at, count] :
             {std::pair{"under", form.cap - 20}, std::pair{"past", form.cap + 1}})
            Seed("DecodeEstimateFuzz",
                 QStringLiteral("padded-%1-%2.qvpad")
                     .arg(QLatin1String(at), QLatin1String(form.name)),
                 QVPaddedCarriers::Compact(form.padding, count, picture));
    }
}

void ThumbnailSeeds() {
    QVThumbnailMgr manager;
    auto picture = MakeNimb<NimbPixMap>();
    if (!picture->Create32(12, 8)) return;
    // Half transparent, so the record has an alpha channel to keep and not just colours.
    picture->GetImage().fill(qRgba(200, 10, 30, 128));
    Seed("ThumbnailRecordFuzz", "record.QVCache", manager.PictureToStream(picture.get()));
}
}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is made, which picks its platform then. Offscreen lets
    // the program run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after the QApplication has been made, since that takes Qt's own options out of argc
    // and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeFuzzSeeds <folder>\n");
        return 2;
    }
    gOut = QDir(QString::fromLocal8Bit(argv[1]));
    if (!gOut.mkpath(QStringLiteral("."))) return 1;
    // Holds the preference file for a moment and is deleted with its contents when main returns.
    QTemporaryDir scratch;
    FormatSeeds();
    DescriptionSeeds();
    PopupSeeds();
    ThesaurusSeeds();
    StructureSeeds();
    PreferenceSeeds(scratch.path());
    ResourceSeeds();
    XmpSeeds();
    TiffSaveSeeds();
    XmpFileSeeds();
    XmpCheckDiffSeeds();
    ContainerExifSeeds();
    PngRawProfileSeeds();
    MacroSeeds();
    BatchSeeds();
    VigiloSeeds();
    OstelSeeds();
    ThumbnailSeeds();
    DecodeEstimateSeeds();
    PaddedSeeds();
    // Comes last, so a kept input replaces a generated seed of the same harness and name.
    FoundSeeds();
    std::printf("%d seeds in %s\n", gWritten, argv[1]);
    // Seeds that were skipped or could not be written do not fail the run; it fails when not a
    // single one was written.
    return gWritten > 0 ? 0 : 1;
}
