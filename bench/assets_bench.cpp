// Reads the captions of a folder of JPEGs the way a gallery does (a folder
// asset handler lists it, every asset's supplier reads its caption with the
// scan's listing answering its sidecar lookups, as a gallery's cells do), and
// makes the captioned JPEGs the caption, thumbnail and gallery benchmarks read.
//
//   assets_bench --generate DIR COUNT WIDTH HEIGHT   make COUNT captioned JPEGs in DIR
//                                                    (a bare head: the gallery's pictures)
//   assets_bench --generate-camera DIR COUNT WIDTH HEIGHT
//                                                    the same with the head a camera and
//                                                    a captioning program leave: a filled
//                                                    Exif record with a thumbnail, a few
//                                                    KB of XMP, IPTC, all in step
//   assets_bench --captions DIR                      read every caption of DIR,
//                                                    after the program's start
//   assets_bench --any-captions DIR                  the same over any pictures (a
//                                                    camera's raw files), with or
//                                                    without a caption
// The reading mode prints "ms_per_file=X" (the read alone) on standard output
// and what it read on standard error, so a run that read nothing cannot pass
// for a fast one; the benchmark times the whole process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVFolderAssetHandler.h"
#include "assets/QVSidecarListing.h"
#include "bench/BenchApp.h"
#include "bench/BenchJpeg.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"

namespace {
using Bytes = std::vector<uint8_t>;
// Distinct pictures; the files cycle through them with different captions.
constexpr int kBasePictures = 6;
constexpr int kQuality = 85;
// Largest picture the generator makes (a sanity bound on its arguments).
constexpr int kMaxSide = 10000;
// The Exif thumbnail of a camera's file.
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
constexpr int kThumbnailQuality = 92;

// Smooth shading with a little noise: compresses like a photograph, neither
// like a flat test card nor like pure noise.
Bytes Encode(int width, int height, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 7;
    return BenchEncodeJpeg(width, height, kQuality, [&](uint32_t y, Bytes& row) {
        for (size_t x = 0; x < size_t(width); ++x) {
            state = state * 1664525u + 1013904223u;
            const uint32_t noise = state >> 28;
            row[x * 3] = uint8_t((x * 255 / size_t(width)) + noise + seed * 40);
            row[x * 3 + 1] = uint8_t((y * 255 / uint32_t(height)) + noise);
            row[x * 3 + 2] = uint8_t(((x + y) / 16) % 64 + noise * 2 + 96);
        }
    });
}

// A camera's small preview: smooth, at the quality cameras use for it.
Bytes EncodeThumbnail(uint32_t seed) {
    return BenchEncodeJpeg(kThumbnailWidth, kThumbnailHeight, kThumbnailQuality,
                           [&](uint32_t y, Bytes& row) {
                               for (size_t x = 0; x < size_t(kThumbnailWidth); ++x) {
                                   row[x * 3] = uint8_t(x * 255 / kThumbnailWidth + seed * 40);
                                   row[x * 3 + 1] = uint8_t(y * 255 / kThumbnailHeight);
                                   row[x * 3 + 2] = uint8_t((x + y) / 4 % 64 + 96);
                               }
                           });
}

void PutSegment(Bytes& out, uint16_t marker, const Bytes& data) {
    out.push_back(uint8_t(marker >> 8));
    out.push_back(uint8_t(marker));
    out.push_back(uint8_t((data.size() + 2) >> 8));
    out.push_back(uint8_t(data.size() + 2));
    out.insert(out.end(), data.begin(), data.end());
}

void PutDataset(Bytes& out, uint8_t dataset, const std::string& value) {
    for (uint8_t byte :
         {uint8_t(0x1C), uint8_t(2), dataset, uint8_t(value.size() >> 8), uint8_t(value.size())})
        out.push_back(byte);
    out.insert(out.end(), value.begin(), value.end());
}

std::string CaptionFor(int index) {
    return "Caption of bench picture " + std::to_string(index) +
           ": a harbour at dusk, boats moored along the quay, lights coming on in the town.";
}

// A camera-like head (Exif, a small XMP packet) and a caption block with
// the record version, a headline, keywords and the caption.
Bytes WithCaption(const Bytes& picture, int index) {
    Bytes out = {0xFF, 0xD8};
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    exif.resize(exif.size() + 6000, 0);
    PutSegment(out, 0xFFE1, exif);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    PutSegment(out, 0xFFE1, Bytes(xmp.begin(), xmp.end()));

    Bytes iim = {0x1C, 2, 0, 0, 2, 0, 4};
    PutDataset(iim, 105, "Harbour " + std::to_string(index));
    PutDataset(iim, 25, "harbour");
    PutDataset(iim, 25, "dusk");
    PutDataset(iim, 120, CaptionFor(index));
    Bytes irb = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o',  'p',  ' ', '3',
                 '.', '0', 0,   '8', 'B', 'I', 'M', 0x04, 0x04, 0,   0};
    for (int shift = 24; shift >= 0; shift -= 8) irb.push_back(uint8_t(iim.size() >> shift));
    irb.insert(irb.end(), iim.begin(), iim.end());
    if (irb.size() % 2) irb.push_back(0);
    PutSegment(out, 0xFFED, irb);
    // the picture without its own SOI (its JFIF header stays)
    out.insert(out.end(), picture.begin() + 2, picture.end());
    return out;
}

// ---- the camera's head ----------------------------------------------------------
// Big-endian TIFF pieces for the Exif record: one entry of an IFD with its
// value in file order.
struct Tag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes value;
};
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                   kSRational = 10;

void PutBE(Bytes& out, uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

Tag Ascii(uint16_t tag, const std::string& text) {
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return {tag, kAscii, uint32_t(value.size()), value};
}
Tag Short(uint16_t tag, uint16_t number) {
    Bytes value;
    PutBE(value, number, 2);
    return {tag, kShort, 1, value};
}
Tag Long(uint16_t tag, uint32_t number) {
    Bytes value;
    PutBE(value, number, 4);
    return {tag, kLong, 1, value};
}
Tag Rationals(uint16_t tag, std::initializer_list<std::pair<int32_t, int32_t>> numbers,
              uint16_t type = kRational) {
    Bytes value;
    for (const auto& [numerator, denominator] : numbers) {
        PutBE(value, uint32_t(numerator), 4);
        PutBE(value, uint32_t(denominator), 4);
    }
    return {tag, type, uint32_t(numbers.size()), value};
}
Tag Raw(uint16_t tag, uint16_t type, const Bytes& value) {
    return {tag, type, uint32_t(value.size()), value};
}

size_t IfdSize(const std::vector<Tag>& tags) {
    size_t size = 2 + 12 * tags.size() + 4;
    for (const Tag& tag : tags)
        if (tag.value.size() > 4) size += tag.value.size() + tag.value.size() % 2;
    return size;
}

// Appends an IFD at out.size() (an offset from the TIFF header, which starts
// out): the entries in tag order, then the values longer than four bytes.
void PutIfd(Bytes& out, std::vector<Tag> tags, uint32_t next) {
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    uint32_t data = uint32_t(out.size() + 2 + 12 * tags.size() + 4);
    PutBE(out, uint32_t(tags.size()), 2);
    for (const Tag& tag : tags) {
        PutBE(out, tag.tag, 2);
        PutBE(out, tag.type, 2);
        PutBE(out, tag.count, 4);
        if (tag.value.size() <= 4) {
            Bytes inline_ = tag.value;
            inline_.resize(4, 0);
            out.insert(out.end(), inline_.begin(), inline_.end());
        } else {
            PutBE(out, data, 4);
            data += uint32_t(tag.value.size() + tag.value.size() % 2);
        }
    }
    PutBE(out, next, 4);
    for (const Tag& tag : tags) {
        if (tag.value.size() <= 4) continue;
        out.insert(out.end(), tag.value.begin(), tag.value.end());
        if (tag.value.size() % 2) out.push_back(0);
    }
}

const char* const kCreators[] = {"Ana Lindqvist", "Ben Okafor"};
const char* const kSubjects[] = {"harbour", "dusk",    "boats",  "quay",     "lights",
                                 "town",    "evening", "travel", "seascape", "Bonn"};
const char kRights[] = "(c) 2024 Ana Lindqvist, all rights reserved";
const char kWhen[] = "2024:06:01 19:42:10";
const char kWhenXmp[] = "2024-06-01T19:42:10+01:00";

// A camera's Exif record: IFD0 with the caption, artist and rights, the Exif
// IFD with the exposure and a maker note, a GPS IFD, and IFD1 with a JPEG
// thumbnail of 160 x 120.
Bytes CameraExif(int index, int width, int height, const Bytes& thumbnail) {
    std::string artist = std::string(kCreators[0]) + "; " + kCreators[1];
    // The maker's own IFD (a hundred private settings, each value inside its
    // entry), as cameras write it: readers that know the make walk it.
    std::vector<Tag> makerTags;
    for (uint16_t i = 0; i < 100; ++i)
        makerTags.push_back(Long(uint16_t(0x7000 + i), uint32_t(index * 7 + i)));
    Bytes makerNote;
    PutIfd(makerNote, makerTags, 0);
    Bytes userComment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    userComment.resize(userComment.size() + 64, ' ');
    const std::vector<Tag> exif = {
        Rationals(0x829A, {{1, 250}}),
        Rationals(0x829D, {{56, 10}}),
        Short(0x8822, 3),
        Short(0x8827, 400),
        Raw(0x9000, kUndefined, {'0', '2', '3', '1'}),
        Ascii(0x9003, kWhen),
        Ascii(0x9004, kWhen),
        Ascii(0x9010, "+01:00"),
        Raw(0x9101, kUndefined, {1, 2, 3, 0}),
        Rationals(0x9201, {{7965784, 1000000}}, kSRational),
        Rationals(0x9202, {{4970854, 1000000}}),
        Rationals(0x9204, {{0, 3}}, kSRational),
        Rationals(0x9205, {{4, 1}}),
        Short(0x9207, 5),
        Short(0x9209, 16),
        Rationals(0x920A, {{50, 1}}),
        Raw(0x927C, kUndefined, makerNote),
        Raw(0x9286, kUndefined, userComment),
        Ascii(0x9291, "42"),
        Raw(0xA000, kUndefined, {'0', '1', '0', '0'}),
        Short(0xA001, 1),
        Long(0xA002, uint32_t(width)),
        Long(0xA003, uint32_t(height)),
        Rationals(0xA20E, {{6000000, 1467}}),
        Rationals(0xA20F, {{4000000, 980}}),
        Short(0xA210, 2),
        Short(0xA401, 0),
        Short(0xA402, 0),
        Short(0xA403, 0),
        Short(0xA406, 0),
        Ascii(0xA431, "0123456789" + std::to_string(index % 3)),
        Rationals(0xA432, {{24, 1}, {105, 1}, {4, 1}, {4, 1}}),
        Ascii(0xA434, "EF24-105mm f/4L IS USM"),
    };
    const std::vector<Tag> gps = {
        Raw(0x0000, kByte, {2, 3, 0, 0}),
        Ascii(0x0001, "N"),
        Rationals(0x0002, {{50, 1}, {44, 1}, {1234, 100}}),
        Ascii(0x0003, "E"),
        Rationals(0x0004, {{7, 1}, {5, 1}, {5678, 100}}),
        Raw(0x0005, kByte, {0}),
        Rationals(0x0006, {{60, 1}}),
        Rationals(0x0007, {{17, 1}, {42, 1}, {10, 1}}),
        Ascii(0x001D, "2024:06:01"),
    };
    std::vector<Tag> ifd0 = {
        Ascii(0x010E, CaptionFor(index)),
        Ascii(0x010F, "Canon"),
        Ascii(0x0110, "Canon EOS 5D Mark IV"),
        Short(0x0112, 1),
        Rationals(0x011A, {{300, 1}}),
        Rationals(0x011B, {{300, 1}}),
        Short(0x0128, 2),
        Ascii(0x0131, "Adobe Photoshop Lightroom Classic 13.3 (Windows)"),
        Ascii(0x0132, kWhen),
        Ascii(0x013B, artist),
        Short(0x0213, 2),
        Ascii(0x8298, kRights),
        Long(0x8769, 0),
        Long(0x8825, 0),
    };
    std::vector<Tag> ifd1 = {
        Short(0x0103, 6),
        Rationals(0x011A, {{72, 1}}),
        Rationals(0x011B, {{72, 1}}),
        Short(0x0128, 2),
        Long(0x0201, 0),
        Long(0x0202, uint32_t(thumbnail.size())),
    };
    // The IFDs one after the other, then the thumbnail; the pointers are known
    // from the sizes, which do not depend on them.
    const uint32_t ifd0At = 8;
    const uint32_t exifAt = ifd0At + uint32_t(IfdSize(ifd0));
    const uint32_t gpsAt = exifAt + uint32_t(IfdSize(exif));
    const uint32_t ifd1At = gpsAt + uint32_t(IfdSize(gps));
    const uint32_t thumbnailAt = ifd1At + uint32_t(IfdSize(ifd1));
    for (Tag& tag : ifd0) {
        if (tag.tag == 0x8769) tag = Long(0x8769, exifAt);
        if (tag.tag == 0x8825) tag = Long(0x8825, gpsAt);
    }
    ifd1[4] = Long(0x0201, thumbnailAt);
    Bytes tiff = {'M', 'M', 0, 42};
    PutBE(tiff, ifd0At, 4);
    PutIfd(tiff, ifd0, ifd1At);
    PutIfd(tiff, exif, 0);
    PutIfd(tiff, gps, 0);
    PutIfd(tiff, ifd1, 0);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    Bytes segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The XMP packet a captioning program leaves: creators, subjects, the
// description, rights, place and history, and the usual padding.
Bytes CameraXmp(int index) {
    std::string lines;
    for (const char* creator : kCreators)
        lines += "     <rdf:li>" + std::string(creator) + "</rdf:li>\n";
    std::string subjects;
    for (const char* subject : kSubjects)
        subjects += "     <rdf:li>" + std::string(subject) + "</rdf:li>\n";
    const std::string id = std::to_string(100000 + index);
    std::string xmp =
        std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "    xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
        "    xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\"\n"
        "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
        "    xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
        "   xmp:CreatorTool=\"Adobe Photoshop Lightroom Classic 13.3 (Windows)\"\n"
        "   xmp:CreateDate=\"" +
        kWhenXmp +
        "\"\n"
        "   xmp:ModifyDate=\"" +
        kWhenXmp +
        "\"\n"
        "   xmp:MetadataDate=\"" +
        kWhenXmp +
        "\"\n"
        "   xmp:Rating=\"3\"\n"
        "   photoshop:Headline=\"Harbour " +
        std::to_string(index) +
        "\"\n"
        "   photoshop:City=\"Bonn\"\n"
        "   photoshop:State=\"North Rhine-Westphalia\"\n"
        "   photoshop:Country=\"Germany\"\n"
        "   photoshop:Credit=\"Lindqvist Pictures\"\n"
        "   photoshop:Source=\"Own work\"\n"
        "   photoshop:DateCreated=\"" +
        kWhenXmp +
        "\"\n"
        "   Iptc4xmpCore:Location=\"Rheinufer\"\n"
        "   Iptc4xmpCore:CountryCode=\"DE\"\n"
        "   xmpRights:Marked=\"True\"\n"
        "   xmpMM:DocumentID=\"xmp.did:5b1c2d3e-" +
        id +
        "\"\n"
        "   xmpMM:OriginalDocumentID=\"xmp.did:5b1c2d3e-" +
        id +
        "\"\n"
        "   xmpMM:InstanceID=\"xmp.iid:9f8e7d6c-" +
        id +
        "\">\n"
        "   <dc:creator>\n    <rdf:Seq>\n" +
        lines +
        "    </rdf:Seq>\n   </dc:creator>\n"
        "   <dc:subject>\n    <rdf:Bag>\n" +
        subjects +
        "    </rdf:Bag>\n   </dc:subject>\n"
        "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Harbour " +
        std::to_string(index) +
        "</rdf:li>\n    </rdf:Alt>\n   </dc:title>\n"
        "   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">" +
        CaptionFor(index) +
        "</rdf:li>\n    </rdf:Alt>\n   </dc:description>\n"
        "   <dc:rights>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">" +
        kRights +
        "</rdf:li>\n    </rdf:Alt>\n   </dc:rights>\n"
        "   <xmpMM:History>\n    <rdf:Seq>\n"
        "     <rdf:li stEvt:action=\"derived\" stEvt:parameters=\"converted from image/x-canon-cr2 "
        "to image/jpeg\"/>\n"
        "     <rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:9f8e7d6c-" +
        id + "\" stEvt:when=\"" + kWhenXmp +
        "\" stEvt:softwareAgent=\"Adobe Photoshop Lightroom Classic 13.3 (Windows)\" "
        "stEvt:changed=\"/metadata\"/>\n"
        "    </rdf:Seq>\n   </xmpMM:History>\n"
        "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
    // The padding writers leave so a later edit fits in place.
    for (int i = 0; i < 4; ++i) xmp += std::string(99, ' ') + '\n';
    xmp += "<?xpacket end=\"w\"?>";
    return Bytes(xmp.begin(), xmp.end());
}

// The caption block in step with the XMP: UTF-8 marked, title, keywords,
// creators, place, headline, credit, rights and the caption.
Bytes CameraIptc(int index) {
    Bytes iim = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G', 0x1C, 2, 0, 0, 2, 0, 4};
    PutDataset(iim, 5, "Harbour " + std::to_string(index));
    for (const char* subject : kSubjects) PutDataset(iim, 25, subject);
    PutDataset(iim, 55, "20240601");
    PutDataset(iim, 60, "194210+0100");
    for (const char* creator : kCreators) PutDataset(iim, 80, creator);
    PutDataset(iim, 90, "Bonn");
    PutDataset(iim, 92, "Rheinufer");
    PutDataset(iim, 95, "North Rhine-Westphalia");
    PutDataset(iim, 100, "DE");
    PutDataset(iim, 101, "Germany");
    PutDataset(iim, 105, "Harbour " + std::to_string(index));
    PutDataset(iim, 110, "Lindqvist Pictures");
    PutDataset(iim, 115, "Own work");
    PutDataset(iim, 116, kRights);
    PutDataset(iim, 120, CaptionFor(index));
    return iim;
}

Bytes PhotoshopBlock(const Bytes& iim) {
    Bytes irb = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o',  'p',  ' ', '3',
                 '.', '0', 0,   '8', 'B', 'I', 'M', 0x04, 0x04, 0,   0};
    for (int shift = 24; shift >= 0; shift -= 8) irb.push_back(uint8_t(iim.size() >> shift));
    irb.insert(irb.end(), iim.begin(), iim.end());
    if (irb.size() % 2) irb.push_back(0);
    return irb;
}

// A file as a camera and a captioning program leave it: Exif (with its
// thumbnail), XMP and IPTC, all saying the same.
Bytes WithCameraHead(const Bytes& picture, const Bytes& thumbnail, int index, int width,
                     int height) {
    Bytes out = {0xFF, 0xD8};
    PutSegment(out, 0xFFE1, CameraExif(index, width, height, thumbnail));
    PutSegment(out, 0xFFE1, CameraXmp(index));
    PutSegment(out, 0xFFED, PhotoshopBlock(CameraIptc(index)));
    out.insert(out.end(), picture.begin() + 2, picture.end());
    return out;
}

bool WriteFile(const QString& path, const Bytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size()) &&
           file.flush();
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int Generate(const QString& folder, int count, int width, int height, bool camera) {
    if (count <= 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        std::fprintf(stderr, "bad count or size\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) return 1;
    std::vector<Bytes> pictures;
    std::vector<Bytes> thumbnails;
    for (int i = 0; i < kBasePictures; ++i) {
        pictures.push_back(Encode(width, height, uint32_t(i + 1)));
        if (camera) thumbnails.push_back(EncodeThumbnail(uint32_t(i + 1)));
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench-%04d.jpg", i);
        const size_t base = size_t(i % kBasePictures);
        const Bytes file = camera
                               ? WithCameraHead(pictures[base], thumbnails[base], i, width, height)
                               : WithCaption(pictures[base], i);
        if (!WriteFile(folder + "/" + name, file)) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}

// The caption and status read of every file of the folder, as a gallery's
// cells read them; `generated`: the folder holds the generated captioned
// files, each read back as made (else files without a caption may be there).
int Captions(const QString& folder, bool generated) {
    const auto start = std::chrono::steady_clock::now();
    auto* handler = new QVFolderAssetHandler();
    handler->InitWithFolder(MakeNimb<NimbFile>(folder));
    handler->Retain();
    handler->Update();
    const int32_t count = handler->GetCount();
    int32_t captions = 0;
    int32_t expected = 0;
    // The cells read under the listing of the scan that showed them.
    const QVSidecarListing::Scope listing(handler->GetSidecarListing());
    for (int32_t i = 0; i < count; ++i) {
        QVAsset* asset = handler->GetItem(i);
        QVAssetSupplier* supplier = asset ? asset->GetSupplier() : nullptr;
        QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
        // The status mark a gallery cell shows comes from the same read.
        if (supplier && supplier->GetCaptionStatus() == QVCaptionStatus::kNone) continue;
        if (!record || record->GetCaption().isEmpty()) continue;
        ++captions;
        // The generated names carry the index the caption was made from.
        const QString name = asset->GetName();
        const int index = name.mid(6, 4).toInt();
        if (record->GetCaption() == QString::fromStdString(CaptionFor(index))) ++expected;
    }
    const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
    (void)handler->Release();
    std::fprintf(stderr, "assets %d, captions %d, as generated %d\n", int(count), int(captions),
                 int(expected));
    if (count == 0 || (generated && captions != count)) return 1;
    std::printf("ms_per_file=%.3f\n", ms / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "--generate" || mode == "--generate-camera") && argc == 6) {
        QCoreApplication app(argc, argv);
        return Generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]), mode == "--generate-camera");
    }
    if ((mode == "--captions" || mode == "--any-captions") && argc == 3) {
        // The program's start with its plug-ins, then the read.
        BenchApp app(argc, argv);
        return app.IsReady() ? Captions(QString::fromLocal8Bit(argv[2]), mode == "--captions") : 1;
    }
    std::fprintf(stderr,
                 "usage: %s --generate[-camera] DIR COUNT WIDTH HEIGHT | --[any-]captions DIR\n",
                 argv[0]);
    return 2;
}
