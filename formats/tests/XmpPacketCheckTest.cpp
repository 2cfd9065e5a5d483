// The check takes a GIF's packet as the toolkit's GIF handler frames it,
// whatever the packet holds, and holds every packet the toolkit's packet
// scan would take to the byte cap.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <string>

#include "formats/QVFormatSniff.h"
#include "formats/QVXmpPacketCheck.h"
#include "formats/QVXmpPacketMarks.h"
#include "tests/support/QVFormatForms.h"
#include "tests/support/QVPaddedCarriers.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Result = QVXmpPacketCheck::Result;
using QVXmpBombs::Bytes;

// Where GifWithXmp puts the XMP application extension: behind the header,
// the logical screen with its colour table and the image.
constexpr size_t kGifXmpBlock = 6 + 7 + 6 + 15;

Result CheckBytes(const QVTestDir& dir, const Bytes& bytes, bool searchWhole,
                  uint32_t* outWalked = nullptr) {
    const QString path = dir.Write(QStringLiteral("file.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return Result::kReadFailed;
    const Result result = QVXmpPacketCheck::CheckFile(fd, bytes.size(), searchWhole, outWalked);
    ::close(fd);
    return result;
}

// An extension block: introducer, label, then `data` in sub-blocks.
Bytes Extension(uint8_t label, std::string_view head, std::string_view data) {
    Bytes out = {0x21, label};
    if (!head.empty()) {
        out.push_back(uint8_t(head.size()));
        out.insert(out.end(), head.begin(), head.end());
    }
    for (size_t at = 0; at < data.size(); at += 255) {
        const std::string_view piece = data.substr(at, 255);
        out.push_back(uint8_t(piece.size()));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.push_back(0x00);
    return out;
}

Bytes Inserted(Bytes bytes, size_t at, const Bytes& block) {
    bytes.insert(bytes.begin() + ptrdiff_t(at), block.begin(), block.end());
    return bytes;
}

constexpr std::string_view kBegin = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";

// A packet the toolkit's scan takes whole: its marks around `body`.
std::string Scanned(std::string_view body) {
    return std::string(kBegin) + std::string(body) + "<?xpacket end=\"w\"?>";
}

}  // namespace

TEST(XmpPacketCheck, AGifsPacketIsTakenAsTheToolkitFramesIt) {
    QVTestDir dir;
    const std::string unmarked = QVFormatForms::UnmarkedDeepPacket(5000);
    const std::string open = QVXmpBombs::NestedPacket(20, false);
    const std::string fine = QVXmpBombs::NestedPacket(20, true);
    const std::string deep = QVXmpBombs::NestedPacket(5000, true);
    const Bytes sound = QVFormatForms::GifWithXmp(fine);
    Bytes withoutTrailer = QVFormatForms::GifWithXmp(unmarked);
    withoutTrailer.pop_back();
    // A looping animation's block after the packet: the handler's packet runs
    // on to its end.
    const Bytes looping =
        Extension(0xFF, "NETSCAPE2.0", std::string(QVXmpPacketCheck::kMaxPacketBytes, ' '));
    struct Case {
        const char* name;
        Bytes bytes;
        bool searchWhole;
        Result result;
    };
    const Case cases[] = {
        {"unmarked elements never closed", QVFormatForms::GifWithXmp(unmarked), false,
         Result::kTooDeep},
        {"a packet never closed", QVFormatForms::GifWithXmp(open), false, Result::kUnclosed},
        {"a sound packet", sound, false, Result::kFine},
        {"a sound packet, for the toolkit's scan", sound, true, Result::kFine},
        {"no trailer: the handler takes nothing", withoutTrailer, false, Result::kFine},
        {"a deep packet in a comment, for the handler",
         Inserted(sound, kGifXmpBlock, Extension(0xFE, {}, deep)), false, Result::kFine},
        {"a deep packet in a comment, for the toolkit's scan",
         Inserted(sound, kGifXmpBlock, Extension(0xFE, {}, deep)), true, Result::kTooDeep},
        // Its bytes, read as sub-block lengths, make sub-blocks of 255 bytes:
        // the fewest the byte cap holds, under the cap of blocks.
        {"a packet past the byte cap",
         QVFormatForms::GifWithXmp(std::string(QVXmpPacketCheck::kMaxPacketBytes + 1, '\xFE')),
         false, Result::kTooLarge},
        {"one-byte sub-blocks past the cap of blocks",
         QVFormatForms::GifWithXmp(fine, QVXmpPacketCheck::kMaxGifStructures), false,
         Result::kTooManyStructures},
        {"a later application block carries the packet past the byte cap",
         Inserted(sound, sound.size() - 1, looping), false, Result::kTooLarge},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        uint32_t walked = 0;
        EXPECT_EQ(CheckBytes(dir, tc.bytes, tc.searchWhole, &walked), tc.result);
        EXPECT_EQ(walked, QVFormatSniff::kGif);
    }
}

TEST(XmpPacketCheck, PacketsTheToolkitsScanTakesAreHeldToTheByteCap) {
    QVTestDir dir;
    const Bytes head = {'I', 'D', '3', 0x04, 0x00, 0x00};
    // Its root closes at once and spaces nest nothing: only the length counts.
    const std::string root = "<x:xmpmeta/>";
    const size_t atCap = QVXmpPacketCheck::kMaxPacketBytes - Scanned(root).size();
    auto file = [&head](const std::string& text) {
        Bytes bytes = head;
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        Result result;
    };
    const Case cases[] = {
        {"a packet as long as the cap", file(Scanned(root + std::string(atCap, ' '))),
         Result::kFine},
        {"a byte longer", file(Scanned(root + std::string(atCap + 1, ' '))), Result::kTooLarge},
        {"a begin without an end: no packet",
         file(std::string(kBegin) + root + std::string(atCap, ' ')), Result::kFine},
        {"a begin inside a packet checked already, its end past the cap",
         file("<x:xmpmeta>" + Scanned("</x:xmpmeta>" + std::string(atCap + 1, ' '))),
         Result::kTooLarge},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        uint32_t walked = 1;
        EXPECT_EQ(CheckBytes(dir, tc.bytes, false, &walked), tc.result);
        EXPECT_EQ(walked, 0u);
    }
}

// The whole search reads the file forward in blocks: what lies across the
// edge of its first block is found and checked as anywhere else.
TEST(XmpPacketCheck, TheWholeSearchChecksWhatLiesAcrossTheEdgeOfItsReads) {
    QVTestDir dir;
    const Bytes head = {'I', 'D', '3', 0x04, 0x00, 0x00};
    constexpr size_t kEdge = QVXmpPacketMarks::kBlockBytes;
    // `text` from `at` on, behind filler that holds no mark.
    auto at = [&head](size_t place, const std::string& text) {
        Bytes bytes = head;
        bytes.resize(place, 'a');
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    const std::string root = "<x:xmpmeta/>";
    const size_t atCap = QVXmpPacketCheck::kMaxPacketBytes - Scanned(root).size();
    const std::string endMark = "<?xpacket end=\"w\"?>";
    struct Case {
        const char* name;
        Bytes bytes;
        Result result;
    };
    const Case cases[] = {
        {"a sound packet's begin across the edge", at(kEdge - 5, QVXmpBombs::PlainPacket("Across")),
         Result::kFine},
        {"a deep packet's begin across the edge",
         at(kEdge - 5, QVXmpBombs::NestedPacket(5000, true)), Result::kTooDeep},
        {"a deep packet running across the edge",
         at(kEdge - 1000, QVXmpBombs::NestedPacket(5000, true)), Result::kTooDeep},
        {"a root in the file's last bytes, across the edge", at(kEdge - 5, "<rdf:RDF"),
         Result::kUnclosed},
        {"a root cut short by the file's end", at(kEdge - 5, "<rdf:RD"), Result::kFine},
        {"a begin across the edge, its packet as long as the cap",
         at(kEdge - 5, Scanned(root + std::string(atCap, ' '))), Result::kFine},
        {"a begin across the edge, its packet a byte longer",
         at(kEdge - 5, Scanned(root + std::string(atCap + 1, ' '))), Result::kTooLarge},
        {"an end mark across the edge ends its packet there",
         at(kEdge - 200, Scanned(root + std::string(200 - Scanned(root).size() + 12, ' ')) +
                             std::string(QVXmpPacketCheck::kMaxPacketBytes, ' ') + endMark),
         Result::kFine},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(CheckBytes(dir, tc.bytes, false), tc.result);
    }
}

// The JPEG, PNG and Photoshop walks count the structures before the place
// the toolkit's handler stops, at the real caps: up to them the packet
// behind is checked (here found too deep), one past them the file is
// refused unchecked. Fill bytes are skipped a run at a time and count only
// against their own cap, however many more they are than the structures.
TEST(XmpPacketCheck, AWalkThatReachesItsCapRefusesTheFile) {
    using QVPaddedCarriers::Padded;
    using QVPaddedCarriers::Padding;
    QVTestDir dir;
    const std::string deep = QVXmpCrashForms::DeepPacket(5000);
    const Bytes jpeg = QVXmpBombs::JpegWithXmp(deep);
    const Bytes png = QVXmpBombs::PngWithXmp(deep);
    const Bytes psd = QVXmpBombs::PsdWithXmp(deep);
    const Bytes soundJpeg = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain"));
    const uint32_t segments = QVXmpPacketCheck::kMaxJpegSegments;
    const uint32_t chunks = QVXmpPacketCheck::kMaxPngChunks;
    const uint32_t resources = QVXmpPacketCheck::kMaxPsdResources;
    const auto fill = uint32_t(QVXmpPacketCheck::kMaxFillBytes);
    // A margin for the structures the pictures hold of their own.
    constexpr uint32_t kOwn = 20;
    Bytes endingInFill = Padded(Padding::kFillBytes, 1000, soundJpeg);
    endingInFill.resize(900);
    struct Case {
        const char* name;
        Bytes bytes;
        Result result;
    };
    const Case cases[] = {
        {"JPEG, as many fill bytes as the cap, more than the segments' cap",
         Padded(Padding::kFillBytes, fill, jpeg), Result::kTooDeep},
        {"JPEG, a fill byte more", Padded(Padding::kFillBytes, fill + 1, jpeg),
         Result::kTooManyStructures},
        {"JPEG, ending in fill bytes", endingInFill, Result::kFine},
        {"JPEG, segments under the cap", Padded(Padding::kEmptySegments, segments - kOwn, jpeg),
         Result::kTooDeep},
        {"JPEG, segments past the cap", Padded(Padding::kEmptySegments, segments, jpeg),
         Result::kTooManyStructures},
        {"JPEG, segments past the cap after its frame",
         Padded(Padding::kSegmentsAfterFrame, segments, soundJpeg), Result::kTooManyStructures},
        {"PNG, chunks under the cap", Padded(Padding::kEmptyChunks, chunks - kOwn, png),
         Result::kTooDeep},
        {"PNG, chunks past the cap", Padded(Padding::kEmptyChunks, chunks, png),
         Result::kTooManyStructures},
        {"Photoshop, resources under the cap",
         Padded(Padding::kEmptyResources, resources - kOwn, psd), Result::kTooDeep},
        {"Photoshop, resources past the cap", Padded(Padding::kEmptyResources, resources + 1, psd),
         Result::kTooManyStructures},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(CheckBytes(dir, tc.bytes, false), tc.result);
    }
}
