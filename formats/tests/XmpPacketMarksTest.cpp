// The one forward search for packet marks: it finds every mark a look at
// each byte finds, wherever the edges of its reads fall, reads each byte
// once, and takes no mark that runs past the end it is given.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formats/QVXmpPacketMarks.h"
#include "foundation/QVFileLayer.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVTestDir.h"

namespace {

using Kind = QVXmpPacketMarks::Kind;

// The defaulted equality compares offset and kind together, so comparing two lists of these checks
// what was found, where and in what order.
struct Found {
    uint64_t at = 0;
    Kind kind = QVXmpPacketMarks::kBegin;
    bool operator==(const Found&) const = default;
};

// The kinds serve as bits of a mask; the plain search tries them one by one at each offset.
constexpr std::array<Kind, 5> kKinds = {QVXmpPacketMarks::kBegin, QVXmpPacketMarks::kEnd,
                                        QVXmpPacketMarks::kXmpMeta, QVXmpPacketMarks::kXapMeta,
                                        QVXmpPacketMarks::kRdf};

// Marks, their near misses and the bytes they start with, between stretches
// of filler of every length up to 22: across any size of read, some mark
// falls on the edge at every place. The file ends in a mark cut short.
std::string MarkedText() {
    // Whole marks stand beside texts that break off a byte or more early, and beside ones with
    // extra opening brackets in front, where a search that skips too far after a false start would
    // miss the real mark.
    constexpr std::array<std::string_view, 14> kPieces = {
        "<?xpacket begin", "<?xpacket end",  "<x:xmpmeta", "<x:xapmeta",
        "<rdf:RDF",        "<?xpacket beg",  "<?xpacket",  "<x:xmpmet",
        "<rdf:RD",         "<<?xpacket end", "?>",         "<?>",
        "<x:xapmeta?>",    "<r<x<?"};
    std::string text;
    for (size_t i = 0; i < 400; ++i) {
        // The filler's length steps by 7 modulo 23, giving 0, 7, 14, 21, 5 and so on. As 23 and 14
        // share no factor, each piece meets each length within 322 rounds, and 400 are made. The
        // filler's own bytes include starts such as "<?x".
        for (size_t k = 0; k < (i * 7) % 23; ++k) text += "ab<?x>r\xff"[(i + k) % 8];
        text += kPieces[i % kPieces.size()];
    }
    // The last byte of the end mark is missing, so a search that matches on what is left of the
    // file would report one mark too many.
    return text + "<?xpacket en";
}

// The reference answer: it tries each wanted kind at each offset, so the list comes out in rising
// order. Near the end the remaining text is shorter than a mark and does not match.
std::vector<Found> MarksByLooking(std::string_view text, uint32_t kinds) {
    std::vector<Found> out;
    for (size_t at = 0; at < text.size(); ++at)
        for (Kind kind : kKinds)
            if ((kinds & kind) && text.substr(at).starts_with(QVXmpPacketMarks::TextOf(kind)))
                out.push_back({at, kind});
    return out;
}

// Owns the descriptor for the length of a test. A failed open leaves it negative, which the
// destructor does not close.
class OpenFile {
public:
    OpenFile(const QVTestDir& dir, const std::string& text)
        : iFd(::open(QFile::encodeName(
                         dir.Write(QStringLiteral("marks.bin"), QByteArray::fromStdString(text)))
                         .constData(),
                     O_RDONLY)) {}
    ~OpenFile() {
        if (iFd >= 0) ::close(iFd);
    }
    int Fd() const { return iFd; }

private:
    int iFd;
};

}  // namespace

TEST(XmpPacketMarks, FindsEveryMarkWhereverTheReadsEnd) {
    QVTestDir dir;
    const std::string text = MarkedText();
    const OpenFile file(dir, text);
    ASSERT_GE(file.Fd(), 0);
    const std::vector<Found> all = MarksByLooking(text, QVXmpPacketMarks::kAll);
    // Guards against a comparison of two nearly empty lists, which would pass without showing
    // anything.
    ASSERT_GT(all.size(), 100u);
    // The smallest block is a single byte longer than the 15 bytes of "<?xpacket begin", so marks
    // often straddle two reads.
    for (const size_t block : {size_t(16), size_t(17), size_t(31), size_t(64), size_t(1000),
                               QVXmpPacketMarks::kBlockBytes}) {
        for (const uint32_t kinds : {QVXmpPacketMarks::kAll, uint32_t(QVXmpPacketMarks::kBegin),
                                     QVXmpPacketMarks::kStarts, uint32_t(QVXmpPacketMarks::kRdf)}) {
            SCOPED_TRACE(::testing::Message() << "blocks of " << block << ", kinds " << kinds);
            QVFailingFileLayer layer;  // counts, never fails
            std::vector<Found> found;
            {
                // The search is built and run inside this scope, so its reads go through the
                // counting layer; a new layer for each set of kinds starts the count afresh.
                QVFileLayerScope scope(&layer);
                QVXmpPacketMarks marks(file.Fd(), text.size(), block);
                for (uint64_t pos = 0;;) {
                    Found mark;
                    bool more = false;
                    ASSERT_EQ(marks.NextMark(pos, text.size(), kinds, mark.at, mark.kind, more),
                              kNoErr);
                    if (!more) break;
                    found.push_back(mark);
                    // Going on one byte after the mark's start, not after its end, matches the
                    // plain search, which looks at every offset.
                    pos = mark.at + 1;
                }
            }
            EXPECT_EQ(found, MarksByLooking(text, kinds));
            EXPECT_EQ(layer.iBytesRead, int64_t(text.size())) << "each byte is read once";
        }
        SCOPED_TRACE(::testing::Message() << "blocks of " << block);
        // A text's search and the end a mark must keep to.
        QVXmpPacketMarks marks(file.Fd(), text.size(), block);
        std::vector<uint64_t> closes;
        for (uint64_t pos = 0;;) {
            uint64_t at = 0;
            bool more = false;
            ASSERT_EQ(marks.Find("?>", pos, text.size(), at, more), kNoErr);
            if (!more) break;
            closes.push_back(at);
            pos = at + 1;
        }
        std::vector<uint64_t> looked;
        for (size_t at = text.find("?>"); at != std::string::npos; at = text.find("?>", at + 1))
            looked.push_back(at);
        EXPECT_EQ(closes, looked);
        // These places lie behind the one the searches above ended at, so the same object must
        // also answer for earlier offsets.
        for (const Found& mark : {all.front(), all[all.size() / 2], all.back()}) {
            const uint64_t length = QVXmpPacketMarks::TextOf(mark.kind).size();
            Found seen;
            bool found = false;
            // The end is exclusive: a 15-byte mark at 100 needs an end of 115, and here it would
            // get 114.
            ASSERT_EQ(marks.NextMark(mark.at, mark.at + length - 1, QVXmpPacketMarks::kAll, seen.at,
                                     seen.kind, found),
                      kNoErr);
            EXPECT_FALSE(found) << "a mark past the end given";
            ASSERT_EQ(marks.NextMark(mark.at, mark.at + length, QVXmpPacketMarks::kAll, seen.at,
                                     seen.kind, found),
                      kNoErr);
            EXPECT_TRUE(found && seen == mark);
        }
    }
}

TEST(XmpPacketMarks, AFileThatEndsEarlyIsSearchedAsFarAsItGoes) {
    QVTestDir dir;
    const std::string text = std::string(100, 'a') + "<?xpacket begin";
    const OpenFile file(dir, text);
    // Opened at a size the file no longer has.
    QVXmpPacketMarks marks(file.Fd(), text.size() + 50, 32);
    uint64_t at = 0;
    // Starts as a different kind from the one expected, so the check below passes only if the
    // search sets it.
    Kind kind = QVXmpPacketMarks::kEnd;
    bool found = false;
    // With no useful end given, only the file itself can stop the search.
    ASSERT_EQ(marks.NextMark(0, UINT64_MAX, QVXmpPacketMarks::kAll, at, kind, found), kNoErr);
    EXPECT_TRUE(found);
    EXPECT_EQ(at, 100u);
    EXPECT_EQ(kind, QVXmpPacketMarks::kBegin);
    // Nothing follows the mark, so this search has to run into the early end before the size is
    // asked for.
    ASSERT_EQ(marks.NextMark(at + 1, UINT64_MAX, QVXmpPacketMarks::kAll, at, kind, found), kNoErr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(marks.Shortened());
    // The size given was 165; the file holds 100 filler bytes and a 15-byte mark, so 115 is
    // expected.
    EXPECT_EQ(marks.FileSize(), text.size());
}
