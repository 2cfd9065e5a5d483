// The nesting check every XMP packet passes before the toolkit parses it:
// the scan over one packet, and the search for every packet the toolkit
// would parse in a file of each kind it walks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <string>

#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Verdict = QVXmpNesting::Verdict;
using Result = QVXmpPacketCheck::Result;
using QVXmpBombs::Bytes;

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

Verdict Scan(std::string_view text) {
    return QVXmpNesting::Check(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result CheckBytes(const QVTestDir& dir, const Bytes& bytes, bool searchWhole = false) {
    const QString path = dir.Write(QStringLiteral("file.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return Result::kReadFailed;
    const Result result = QVXmpPacketCheck::CheckFile(fd, bytes.size(), searchWhole);
    ::close(fd);
    return result;
}

// `count` pieces made by `piece` from their number, one after another.
template <typename Piece>
std::string Numbered(int count, Piece piece) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece(std::to_string(i));
    return out;
}

}  // namespace

// Every property counts toward the total, wherever it stands (inside array
// items too), and toward its parent; array items and other elements count
// only as elements. Each packet carries a caption: two properties, one of
// them top-level.
TEST(XmpNestingTest, EveryPropertyCountsInOneTotalAndUnderItsParent) {
    using QVXmpCrashForms::Shape;
    using QVXmpCrashForms::ShapePacket;
    const int total = QVXmpNesting::kMaxProperties;
    const int under = QVXmpNesting::kMaxSiblings;
    const int top = QVXmpNesting::kMaxTopLevel;
    const int nodes = QVXmpNesting::kMaxNodes;
    const std::string description = "<rdf:RDF><rdf:Description rdf:about=\"\" xmlns:ns=\"n:\"";
    const std::string end = "</rdf:Description></rdf:RDF>";
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
    };
    const Case cases[] = {
        {"top-level properties at their cap", ShapePacket(Shape::kTopLevel, 1, top - 1),
         Verdict::kFine},
        {"one top-level property over", ShapePacket(Shape::kTopLevel, 1, top),
         Verdict::kTooManyProperties},
        // The toolkit puts the properties of one namespace together however
        // many descriptions carry them.
        {"top-level properties spread over descriptions", ShapePacket(Shape::kTopLevel, top, 1),
         Verdict::kTooManyProperties},
        {"properties as attributes",
         description +
             Numbered(top + 1, [](const std::string& n) { return " ns:a" + n + "=\"v\""; }) + "/>" +
             end.substr(end.find("</rdf:RDF>")),
         Verdict::kTooManyProperties},
        {"long names are counted too",
         description + ">" +
             Numbered(top + 1,
                      [](const std::string& n) { return "<ns:aVeryLongPropertyName" + n + "/>"; }) +
             end,
         Verdict::kTooManyProperties},
        {"fields of one structure in an item at the cap",
         ShapePacket(Shape::kFieldsInItems, 1, under), Verdict::kFine},
        {"one field over", ShapePacket(Shape::kFieldsInItems, 1, under + 1),
         Verdict::kTooManyProperties},
        {"attribute fields of an item, one over",
         ShapePacket(Shape::kAttributeFields, 1, under + 1), Verdict::kTooManyProperties},
        {"qualifiers of one property, one over", ShapePacket(Shape::kQualifiers, 1, under + 1),
         Verdict::kTooManyProperties},
        // Items of one field each, the array and the caption: the total.
        {"structures in array items at the total", ShapePacket(Shape::kFieldsInItems, total - 3, 1),
         Verdict::kFine},
        {"one field over the total", ShapePacket(Shape::kFieldsInItems, total - 2, 1),
         Verdict::kTooManyProperties},
        {"structures of many fields in array items over the total",
         ShapePacket(Shape::kFieldsInItems, total / under, under), Verdict::kTooManyProperties},
        // The form that went around the count of one structure's fields.
        {"items of 4,999 fields", ShapePacket(Shape::kFieldsInItems, 3, 4999),
         Verdict::kTooManyProperties},
        {"nested structures over the total",
         ShapePacket(Shape::kNestedStructures, total / 900 + 1, 900), Verdict::kTooManyProperties},
        {"a history of 2,000 entries of five fields", ShapePacket(Shape::kFieldsInItems, 2000, 5),
         Verdict::kFine},
        {"items of an array are no properties", ShapePacket(Shape::kItems, 1, 2 * total),
         Verdict::kFine},
        {"but elements of any kind are counted", ShapePacket(Shape::kItems, 1, nodes),
         Verdict::kTooManyProperties},
        {"empty descriptions", ShapePacket(Shape::kDescriptions, 1, nodes),
         Verdict::kTooManyProperties},
        // The packet declares five.
        {"namespaces at the cap", ShapePacket(Shape::kNamespaces, 1, under - 5), Verdict::kFine},
        {"one namespace over", ShapePacket(Shape::kNamespaces, 1, under - 4),
         Verdict::kTooManyProperties},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(Scan(tc.text), tc.verdict);
    }
}

// Each of the ways a packet once reached the toolkit's parse unseen: the walk
// now takes the packet as the toolkit's handler does.
TEST(XmpNestingTest, WalksTakeThePacketsTheToolkitsHandlersTake) {
    QVTestDir dir;
    const std::string deep = QVXmpCrashForms::DeepPacket(5000);
    const std::string fine = QVXmpBombs::NestedPacket(20, true);
    const auto deepForms = QVXmpCrashForms::Forms(deep);
    const auto fineForms = QVXmpCrashForms::Forms(fine);
    for (size_t i = 0; i < deepForms.size(); ++i) {
        SCOPED_TRACE(deepForms[i].name);
        EXPECT_EQ(CheckBytes(dir, deepForms[i].bytes), Result::kTooDeep);
        EXPECT_EQ(CheckBytes(dir, fineForms[i].bytes), Result::kFine);
    }
    // A packet longer than any the toolkit is given.
    const std::string longPacket =
        QVXmpBombs::PlainPacket(std::string(QVXmpPacketCheck::kMaxPacketBytes, 'x'));
    EXPECT_EQ(CheckBytes(dir, QVXmpBombs::TiffWithXmp(longPacket)), Result::kTooLarge);
    EXPECT_EQ(QVXmpPacketCheck::CheckPacket(std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>(longPacket.data()), longPacket.size())),
              Result::kTooLarge);
    // An Extended XMP claiming more than its file.
    EXPECT_EQ(CheckBytes(dir, QVXmpBombs::JpegWithExtendedXmp(fine, false, 0xFE000000u)),
              Result::kClaimsMoreThanFile);
}

TEST(XmpNestingTest, PacketsAreRefusedOnlyForDepthUnclosedPartsAndDeclarations) {
    const int limit = QVXmpNesting::kMaxDepth;
    // The packet wraps the nesting in three levels of its own.
    const int inner = limit - 3;
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
    };
    const Case cases[] = {
        {"a real packet", QVXmpBombs::PlainPacket("Harbour"), Verdict::kFine},
        {"nesting at the limit", QVXmpBombs::NestedPacket(inner, true), Verdict::kFine},
        {"one level over", QVXmpBombs::NestedPacket(inner + 1, true), Verdict::kTooDeep},
        {"100,000 levels", QVXmpBombs::NestedPacket(100000, true), Verdict::kTooDeep},
        {"100,000 levels never closed", QVXmpBombs::NestedPacket(100000, false), Verdict::kTooDeep},
        {"a few elements never closed", "<a><b><c></c>", Verdict::kUnclosed},
        {"an end tag with nothing open", "<a></a></a><b>", Verdict::kUnclosed},
        {"a tag cut off", "<a><b x=\"1\"", Verdict::kUnclosed},
        {"a comment never closed", "<a><!-- <b> </a>", Verdict::kUnclosed},
        {"a declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", Verdict::kDeclaration},
        // More elements than the depth limit, within the caps.
        {"empty elements do not nest", "<a>" + Repeat("<b/><c x='1' />", 700) + "</a>",
         Verdict::kFine},
        {"tags inside comments, sections and values do not count",
         "<a><!--" + Repeat("<b>", 5000) + "--><![CDATA[" + Repeat("<c>", 5000) + "]]><d v=\"" +
             Repeat("<e>", 5000) + "\" w='/>'/></a>",
         Verdict::kFine},
        {"instructions do not count", "<?pi <a><b> ?><a>text > and ]]> </a>", Verdict::kFine},
        {"quotes of the other kind inside values and text",
         "<a v='\"<b>\"' w=\"'<c>'\">\"text\" 'more' > <d x=''/></a>", Verdict::kFine},
        {"a value never closed", "<a v='<b>\"></a>", Verdict::kUnclosed},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(Scan(tc.text), tc.verdict);
        // Fed a byte at a time, the scan comes to the same verdict.
        QVXmpNesting pieces;
        for (char c : tc.text) (void)pieces.Feed(std::span<const char>(&c, 1));
        EXPECT_EQ(pieces.Finish(), tc.verdict);
    }
}

TEST(XmpNestingTest, EveryPacketTheToolkitWouldParseInAFileIsChecked) {
    QVTestDir dir;
    const std::string deep = QVXmpBombs::NestedPacket(100000, true);
    const std::string open = QVXmpBombs::NestedPacket(20, false);
    const std::string fine = QVXmpBombs::NestedPacket(20, true);
    Bytes generic = {'I', 'D', '3', 0x04, 0, 0, 0, 0};
    generic.insert(generic.end(), deep.begin(), deep.end());
    generic.insert(generic.end(), {0, 1, 2, '<', 3});
    Bytes unwrapped = {0, 0, 0, 0};
    const std::string rdf = "<rdf:RDF>" + Repeat("<e>", 5000) + Repeat("</e>", 5000) + "</rdf:RDF>";
    unwrapped.insert(unwrapped.end(), rdf.begin(), rdf.end());
    const Bytes inComment =
        QVJpegBuilder().SetImage(16, 16).AddSegment(QVJpegBuilder::kCOM, open).Build();
    struct Case {
        const char* name;
        Bytes bytes;
        bool searchWhole;
        Result result;
    };
    const Case cases[] = {
        {"JPEG, Extended XMP of 100,000 levels", QVXmpBombs::JpegWithExtendedXmp(deep), false,
         Result::kTooDeep},
        {"JPEG, Extended XMP chunks out of order", QVXmpBombs::JpegWithExtendedXmp(deep, true),
         false, Result::kTooDeep},
        {"JPEG, sound Extended XMP", QVXmpBombs::JpegWithExtendedXmp(fine), false, Result::kFine},
        {"JPEG, standard packet never closed", QVXmpBombs::JpegWithXmp(open), false,
         Result::kUnclosed},
        {"JPEG, sound packet", QVXmpBombs::JpegWithXmp(fine), false, Result::kFine},
        {"TIFF, tag 700 of 100,000 levels", QVXmpBombs::TiffWithXmp(deep), false, Result::kTooDeep},
        {"TIFF, tag 700 never closed", QVXmpBombs::TiffWithXmp(open), false, Result::kUnclosed},
        {"TIFF, sound tag 700", QVXmpBombs::TiffWithXmp(fine), false, Result::kFine},
        {"PNG, iTXt of 100,000 levels", QVXmpBombs::PngWithXmp(deep), false, Result::kTooDeep},
        {"PNG, sound iTXt", QVXmpBombs::PngWithXmp(fine), false, Result::kFine},
        {"Photoshop, resource 1060 of 100,000 levels", QVXmpBombs::PsdWithXmp(deep), false,
         Result::kTooDeep},
        {"Photoshop, sound resource 1060", QVXmpBombs::PsdWithXmp(fine), false, Result::kFine},
        {"another format, searched whole", generic, false, Result::kTooDeep},
        {"an unwrapped packet inside other data", unwrapped, false, Result::kTooDeep},
        {"JPEG, packet in a comment, for the smart handler", inComment, false, Result::kFine},
        {"JPEG, packet in a comment, for the toolkit's scan", inComment, true, Result::kUnclosed},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(CheckBytes(dir, tc.bytes, tc.searchWhole), tc.result);
    }
}

// The walk takes a file's first 16 KB in one read and the rest from the file:
// a packet before that edge, across it or past it is found and scanned all
// the same, as is one whose segment head lies just before the edge.
TEST(XmpNestingTest, PacketsAreCheckedWhereverTheyLieInTheHead) {
    QVTestDir dir;
    const std::string open = QVXmpBombs::NestedPacket(20, false);
    const std::string fine = QVXmpBombs::NestedPacket(20, true);
    constexpr size_t kEdge = 16 * 1024;
    // SOI, a comment of `padding` bytes (4 bytes of marker and length), then
    // the XMP segment.
    auto withPaddingOf = [](size_t padding, const std::string& packet) {
        return QVJpegBuilder()
            .SetImage(16, 16)
            .AddSegment(QVJpegBuilder::kCOM, std::string(padding, 'c'))
            .AddXmp(packet)
            .Build();
    };
    struct Case {
        const char* name;
        size_t padding;
    };
    const Case cases[] = {
        {"packet within the head", 100},
        {"segment head just before the edge", kEdge - 2 - 4 - 2},
        {"packet across the edge", kEdge - 2 - 4 - 200},
        {"packet past the edge", kEdge + 5000},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(CheckBytes(dir, withPaddingOf(tc.padding, open)), Result::kUnclosed);
        EXPECT_EQ(CheckBytes(dir, withPaddingOf(tc.padding, fine)), Result::kFine);
    }
}

// A packet in UTF-16 or UTF-32, of either byte order, with or without a byte
// order mark, is scanned by its characters under the same limits, also when
// it comes in the chunks of a JPEG's Extended XMP.
TEST(XmpNestingTest, WidePacketsAreScannedByTheirCharacters) {
    using Encoding = QVXmpNesting::Encoding;
    struct Form {
        const char* name;
        int unitBytes;
        bool bigEndian;
        bool mark;
        Encoding encoding;
    };
    const Form forms[] = {
        {"UTF-16BE", 2, true, false, Encoding::kUtf16BE},
        {"UTF-16BE with a mark", 2, true, true, Encoding::kUtf16BE},
        {"UTF-16LE", 2, false, false, Encoding::kUtf16LE},
        {"UTF-16LE with a mark", 2, false, true, Encoding::kUtf16LE},
        {"UTF-32BE", 4, true, false, Encoding::kUtf32BE},
        {"UTF-32LE with a mark", 4, false, true, Encoding::kUtf32LE},
    };
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
    };
    const Case cases[] = {
        {"a real packet", QVXmpBombs::PlainPacket("Hafen \xC3\xA0 midi \xF0\x9F\x9A\xA2"),
         Verdict::kFine},
        {"one level over the limit", QVXmpBombs::NestedPacket(QVXmpNesting::kMaxDepth, true),
         Verdict::kTooDeep},
        {"a few elements never closed", QVXmpBombs::NestedPacket(3, false), Verdict::kUnclosed},
    };
    QVTestDir dir;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (const Case& tc : cases) {
            SCOPED_TRACE(tc.name);
            const std::string wide =
                QVXmpBombs::Widened(tc.text, form.unitBytes, form.bigEndian, form.mark);
            QVXmpNesting whole;
            (void)whole.Feed(std::span<const char>(wide.data(), wide.size()));
            EXPECT_EQ(whole.Finish(), tc.verdict);
            EXPECT_EQ(whole.GetEncoding(), form.encoding);
            // Fed in pieces that split characters, the verdict is the same.
            QVXmpNesting pieces;
            for (size_t at = 0; at < wide.size(); at += 3)
                (void)pieces.Feed(
                    std::span<const char>(wide.data() + at, std::min<size_t>(3, wide.size() - at)));
            EXPECT_EQ(pieces.Finish(), tc.verdict);
            EXPECT_EQ(CheckBytes(dir, QVXmpBombs::JpegWithExtendedXmp(wide)),
                      tc.verdict == Verdict::kFine      ? Result::kFine
                      : tc.verdict == Verdict::kTooDeep ? Result::kTooDeep
                                                        : Result::kUnclosed);
        }
    }
    // Fewer than four bytes are UTF-8 as before.
    EXPECT_EQ(Scan("<a>"), Verdict::kUnclosed);
    EXPECT_EQ(Scan("<a/"), Verdict::kUnclosed);
}
